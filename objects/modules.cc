#include "objects/modules.h"

#include <cstdio>

#include "objects/com.h"
#include "platform/dos_path.h"

namespace tarvelle::platform {
namespace {

template <class F>
void* Export(F* function) {
  return reinterpret_cast<void*>(function);
}

void* Data(const GUID& guid) { return const_cast<GUID*>(&guid); }

}  // namespace

ModuleTable::ModuleTable() {
  modules_.push_back({"COMPOBJ.DLL",
                      {{"COCREATEINSTANCE", Export(&CoCreateInstance)},
                       {"CLSIDFROMPROGID", Export(&CLSIDFromProgID)},
                       {"_IID_IUNKNOWN", Data(IID_IUnknown)},
                       {"_IID_ICLASSFACTORY", Data(IID_IClassFactory)},
                       {"_GUID_NULL", Data(GUID_NULL)}}});
  modules_.push_back(
      {"OLE2.DLL",
       {{"OLEINITIALIZE", Export(&OleInitialize)}, {"OLEUNINITIALIZE", Export(&OleUninitialize)}}});
  modules_.push_back({"OLE2DISP.DLL",
                      {{"SYSALLOCSTRING", Export(&SysAllocString)},
                       {"SYSALLOCSTRINGLEN", Export(&SysAllocStringLen)},
                       {"SYSFREESTRING", Export(&SysFreeString)},
                       {"SYSSTRINGLEN", Export(&SysStringLen)},
                       {"VARIANTINIT", Export(&VariantInit)},
                       {"VARIANTCLEAR", Export(&VariantClear)},
                       {"VARIANTCOPY", Export(&VariantCopy)},
                       {"VARIANTCHANGETYPE", Export(&VariantChangeType)},
                       {"DISPGETPARAM", Export(&DispGetParam)},
                       {"_IID_IDISPATCH", Data(IID_IDispatch)}}});
  // The floating-point emulator: loaded, never called.
  modules_.push_back({"WIN87EM.DLL", {}});
}

Modules* Modules::Builtin() {
  static ModuleTable* table = new ModuleTable;
  return table;
}

ModuleTable::Module* ModuleTable::Find(HMODULE module) {
  for (Module& m : modules_) {
    if (reinterpret_cast<HMODULE>(&m) == module) return &m;
  }
  return nullptr;
}

HMODULE ModuleTable::LoadLibrary(const char* name) {
  if (name == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  for (Module& m : modules_) {
    if (DosNamesEqual(m.name, name)) {
      ++m.loads;
      return reinterpret_cast<HMODULE>(&m);
    }
  }
  return nullptr;
}

void ModuleTable::FreeLibrary(HMODULE module) {
  std::lock_guard<std::mutex> lock(mu_);
  Module* m = Find(module);
  if (m != nullptr && m->loads > 0) --m->loads;
}

void* ModuleTable::GetProcAddress(HMODULE module, const char* name) {
  if (name == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  Module* m = Find(module);
  if (m == nullptr || m->loads == 0) return nullptr;
  auto it = m->exports.find(name);
  return it == m->exports.end() ? nullptr : it->second;
}

UINT ModuleTable::SetErrorMode(UINT mode) {
  std::lock_guard<std::mutex> lock(mu_);
  UINT old = error_mode_;
  error_mode_ = mode;
  return old;
}

int ModuleTable::load_count(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const Module& m : modules_) {
    if (DosNamesEqual(m.name, name)) return m.loads;
  }
  return 0;
}

}  // namespace tarvelle::platform
