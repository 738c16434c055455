#include "ui/resources.h"

#include <algorithm>
#include <cstdio>

#include "platform/dos_path.h"

namespace tarvelle::platform {
namespace {

bool EndsWithTxt(std::string_view name) {
  return name.size() > 4 && DosNamesEqual(name.substr(name.size() - 4), ".txt");
}

struct Library {
  ResourceSet set;
  Status status;
};

const Library& TheLibrary() {
  static const Library* library = [] {
    auto* lib = new Library;
    for (size_t i = 0; i < kEmbeddedFileCount; ++i) {
      const EmbeddedFile& f = kEmbeddedFiles[i];
      if (!EndsWithTxt(f.name)) continue;
      std::string_view text(reinterpret_cast<const char*>(f.data), f.size);
      Status s = ParseResources(text, f.name, &lib->set);
      if (!s.ok() && lib->status.ok()) {
        lib->status = s;
        std::fprintf(stderr, "tarvelle: built-in resources: %s\n", s.ToString().c_str());
      }
    }
    return lib;
  }();
  return *library;
}

}  // namespace

std::string_view EmbeddedFileData(std::string_view name) {
  for (size_t i = 0; i < kEmbeddedFileCount; ++i) {
    const EmbeddedFile& f = kEmbeddedFiles[i];
    if (DosNamesEqual(f.name, name)) {
      return std::string_view(reinterpret_cast<const char*>(f.data), f.size);
    }
  }
  return std::string_view();
}

const ResourceSet& LibraryResources() { return TheLibrary().set; }
Status LibraryResourcesStatus() { return TheLibrary().status; }

ResourceLookup::ResourceLookup(LibraryContext&) { sets_.push_back(&LibraryResources()); }

void ResourceLookup::Add(const ResourceSet* set) { sets_.push_back(set); }

void ResourceLookup::Remove(const ResourceSet* set) {
  auto it = std::find(sets_.rbegin(), sets_.rend(), set);
  if (it != sets_.rend() && *it != &LibraryResources()) sets_.erase(std::next(it).base());
}

const DialogTemplate* ResourceLookup::FindDialog(int id) const {
  for (auto it = sets_.rbegin(); it != sets_.rend(); ++it) {
    auto found = (*it)->dialogs.find(id);
    if (found != (*it)->dialogs.end()) return &found->second;
  }
  return nullptr;
}

const std::string* ResourceLookup::FindString(UINT id) const {
  for (auto it = sets_.rbegin(); it != sets_.rend(); ++it) {
    auto found = (*it)->strings.find(id);
    if (found != (*it)->strings.end()) return &found->second;
  }
  return nullptr;
}

const BitmapResource* ResourceLookup::FindBitmap(int id) const {
  for (auto it = sets_.rbegin(); it != sets_.rend(); ++it) {
    auto found = (*it)->bitmaps.find(id);
    if (found != (*it)->bitmaps.end()) return &found->second;
  }
  return nullptr;
}

ScopedResources::ScopedResources(const ResourceSet* set)
    : lookup_(&LibraryContext::Current().Get<ResourceLookup>()), set_(set) {
  lookup_->Add(set_);
}

ScopedResources::~ScopedResources() { lookup_->Remove(set_); }

}  // namespace tarvelle::platform
