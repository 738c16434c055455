// The module table for tests: TestModules takes a module or an export away,
// or replaces an export, so that a test reaches every failure of a caller.
#ifndef TARVELLE_PLATFORM_TESTING_TEST_MODULES_H_
#define TARVELLE_PLATFORM_TESTING_TEST_MODULES_H_

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "objects/modules.h"

namespace tarvelle::platform {

// A table for tests: modules and exports can be taken away or replaced, and
// every call is recorded.
class TestModules : public ModuleTable {
 public:
  // Makes LoadLibrary of name (any case) fail from now on.
  void RemoveModule(const std::string& name);
  // Makes GetProcAddress of export in module fail from now on.
  void RemoveExport(const std::string& module, const std::string& name);
  // Makes GetProcAddress of export in module return address.
  void ReplaceExport(const std::string& module, const std::string& name, void* address);

  HMODULE LoadLibrary(const char* name) override;
  void FreeLibrary(HMODULE module) override;
  void* GetProcAddress(HMODULE module, const char* name) override;
  UINT SetErrorMode(UINT mode) override;

  // The calls so far, one line each: "load OLE2.DLL mode 8000" (the error
  // mode at the time; "load X failed ..." when it did not load),
  // "free OLE2.DLL", "mode 8000".
  const std::vector<std::string>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Modules loaded and not yet freed, over every name.
  int outstanding_loads() const;

 private:
  std::string NameOf(HMODULE module) const;

  std::set<std::string> removed_modules_;                          // upper case
  std::set<std::pair<std::string, std::string>> removed_exports_;  // module, export
  std::map<std::pair<std::string, std::string>, void*> replaced_;
  std::map<HMODULE, std::string> names_;  // handles seen, with their names
  std::vector<std::string> log_;
  UINT mode_ = 0;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_TESTING_TEST_MODULES_H_
