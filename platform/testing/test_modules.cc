#include "platform/testing/test_modules.h"

#include "platform/dos_path.h"

namespace tarvelle::platform {

void TestModules::RemoveModule(const std::string& name) { removed_modules_.insert(DosUpper(name)); }

void TestModules::RemoveExport(const std::string& module, const std::string& name) {
  removed_exports_.insert({DosUpper(module), name});
}

void TestModules::ReplaceExport(const std::string& module, const std::string& name, void* address) {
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
