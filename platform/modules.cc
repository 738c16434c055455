#include "platform/modules.h"

#include <cstdio>

#include "platform/com.h"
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
  modules_.push_back({"OLE2.DLL",
                      {{"OLEINITIALIZE", Export(&OleInitialize)},
                       {"OLEUNINITIALIZE", Export(&OleUninitialize)}}});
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

void TestModules::RemoveModule(const std::string& name) {
  removed_modules_.insert(DosUpper(name));
}

void TestModules::RemoveExport(const std::string& module, const std::string& name) {
  removed_exports_.insert({DosUpper(module), name});
}

void TestModules::ReplaceExport(const std::string& module, const std::string& name,
                                void* address) {
  replaced_[{DosUpper(module), name}] = address;
}

std::string TestModules::NameOf(HMODULE module) const {
  auto it = names_.find(module);
  return it == names_.end() ? "?" : it->second;
}

HMODULE TestModules::LoadLibrary(const char* name) {
  char mode[16];
  std::snprintf(mode, sizeof mode, " mode %X", mode_);
  std::string upper = DosUpper(name != nullptr ? name : "");
  if (removed_modules_.count(upper) != 0) {
    log_.push_back("load " + upper + " failed" + mode);
    return nullptr;
  }
  HMODULE m = ModuleTable::LoadLibrary(name);
  if (m == nullptr) {
    log_.push_back("load " + upper + " failed" + mode);
    return nullptr;
  }
  names_[m] = upper;
  log_.push_back("load " + upper + mode);
  return m;
}

void TestModules::FreeLibrary(HMODULE module) {
  log_.push_back("free " + NameOf(module));
  ModuleTable::FreeLibrary(module);
}

void* TestModules::GetProcAddress(HMODULE module, const char* name) {
  if (name == nullptr) return nullptr;
  std::pair<std::string, std::string> key{NameOf(module), name};
  void* real = ModuleTable::GetProcAddress(module, name);
  if (real == nullptr && replaced_.count(key) == 0) return nullptr;
  if (removed_exports_.count(key) != 0) return nullptr;
  auto it = replaced_.find(key);
  return it != replaced_.end() ? it->second : real;
}

UINT TestModules::SetErrorMode(UINT mode) {
  char line[16];
  std::snprintf(line, sizeof line, "mode %X", mode);
  log_.push_back(line);
  mode_ = mode;
  return ModuleTable::SetErrorMode(mode);
}

int TestModules::outstanding_loads() const {
  int n = 0;
  for (const char* name : {"COMPOBJ.DLL", "OLE2.DLL", "OLE2DISP.DLL", "WIN87EM.DLL"}) {
    n += load_count(name);
  }
  return n;
}

}  // namespace tarvelle::platform
