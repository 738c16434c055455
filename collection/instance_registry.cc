// The shared instances of CLicenseData: AddRef, Release, GetStatic and
// FreeStatic over the registry of the library context.
#include "collection/instance_registry.h"

#include <new>
#include <string>

#include <tarvelle/exceptions.h>

#include "database/definition_file.h"
#include "metering/meter_pool.h"

namespace tarvelle::database {

InstanceRegistry::InstanceRegistry(platform::LibraryContext& context) : context_(context) {
  context.Get<metering::MeterPool>();
}

InstanceRegistry::~InstanceRegistry() {
  platform::ScopedLibraryContext use(&context_);
  while (head_ != nullptr) {
    CLicenseData* instance = head_;
    head_ = instance->Next;
    instance->Next = nullptr;
    delete instance;
  }
}

CLicenseData* InstanceRegistry::Find(const char* name) const {
  const platform::Text* text = context_.platform().text;
  for (CLicenseData* d = head_; d != nullptr; d = d->Next) {
    if (text != nullptr ? text->CompareNoCase(d->Name, name) == 0
                        : std::string(static_cast<LPCSTR>(d->Name)) == name) {
      return d;
    }
  }
  return nullptr;
}

void InstanceRegistry::Link(CLicenseData* instance) {
  instance->Next = head_;
  head_ = instance;
}

bool InstanceRegistry::Unlink(CLicenseData* instance) {
  for (CLicenseData** link = &head_; *link != nullptr; link = &(*link)->Next) {
    if (*link == instance) {
      *link = instance->Next;
      instance->Next = nullptr;
      return true;
    }
  }
  return false;
}

bool InstanceRegistry::Contains(const CLicenseData* instance) const {
  for (const CLicenseData* d = head_; d != nullptr; d = d->Next) {
    if (d == instance) return true;
  }
  return false;
}

InstanceRegistry& CurrentRegistry() {
  return platform::LibraryContext::Current().Get<InstanceRegistry>();
}

}  // namespace tarvelle::database

namespace {

using tarvelle::database::CurrentRegistry;
using tarvelle::database::InstanceRegistry;

CLicenseData* NewInstance() {
  try {
    return new CLicenseData();
  } catch (const std::bad_alloc&) {
    throw CMemoryException();
  }
}

}  // namespace

CLicenseData* CLicenseData::AddRef(LPCSTR name) {
  const char* key = name != nullptr ? name : "";
  InstanceRegistry& registry = CurrentRegistry();
  if (CLicenseData* found = registry.Find(key)) {
    ++found->RefCount;
    return found;
  }
  CLicenseData* instance = NewInstance();
  try {
    instance->Name = key;
  } catch (...) {
    delete instance;
    throw;
  }
  // The caller's reference is counted before the load, so that whoever takes
  // and gives back a reference while it runs (an event receiver, say) does
  // not destroy the instance under it.
  registry.Link(instance);
  instance->RefCount = 1;
  try {
    instance->Load(name);
  } catch (...) {
    registry.Unlink(instance);
    delete instance;
    throw;
  }
  return instance;
}

void CLicenseData::Release() {
  // An instance without references (one from GetStatic) is not the
  // registry's to destroy.
  if (RefCount <= 0) return;
  if (--RefCount != 0) return;
  if (CurrentRegistry().Unlink(this)) delete this;
}

CLicenseData* CLicenseData::GetStatic(LPCSTR path) {
  CLicenseData* instance = NewInstance();
  if (tarvelle::database::ReadDefinitionFile(*instance, path != nullptr ? path : "", false)) {
    return instance;
  }
  delete instance;
  return nullptr;
}

void CLicenseData::FreeStatic(CLicenseData* instance) {
  // A registered instance belongs to its references.
  if (instance == nullptr || CurrentRegistry().Contains(instance)) return;
  delete instance;
}
