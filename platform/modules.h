// Modules loaded by name, and their exports resolved by name.
//
// The system loads the object libraries as modules of the platform's own
// table: "COMPOBJ.DLL", "OLE2.DLL", "OLE2DISP.DLL" and "WIN87EM.DLL". No
// module is ever searched for on the host; a name that is not in the table
// does not load.
//
//   HMODULE ole2 = modules->LoadLibrary("OLE2.DLL");
//   auto init = reinterpret_cast<OleInitializeFn>(modules->GetProcAddress(ole2, "OLEINITIALIZE"));
//   ...
//   modules->FreeLibrary(ole2);
//
// TestModules takes a module or an export away, or replaces an export, so
// that a test reaches every failure of a caller.
#ifndef TARVELLE_PLATFORM_MODULES_H_
#define TARVELLE_PLATFORM_MODULES_H_

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <tarvelle/types.h>

namespace tarvelle::platform {

typedef struct HMODULE__* HMODULE;  // handle of a loaded module; nullptr for none

// Error mode bit: no message box when a module or file cannot be opened.
inline constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

class Modules {
 public:
  Modules() = default;
  Modules(const Modules&) = delete;
  Modules& operator=(const Modules&) = delete;
  virtual ~Modules() = default;

  // The platform's own table; never destroyed.
  static Modules* Builtin();

  // Loads the module name (compared without regard to case) and counts one
  // load. Returns its handle, or nullptr when no such module exists.
  virtual HMODULE LoadLibrary(const char* name) = 0;
  // Drops one load of module; nullptr and unknown handles are ignored.
  virtual void FreeLibrary(HMODULE module) = 0;
  // The address of the export name of module (names compare exactly): a
  // function, to be cast to its signature, or a data item. nullptr when the
  // module has no such export or the handle is not loaded.
  virtual void* GetProcAddress(HMODULE module, const char* name) = 0;
  // Sets the error mode and returns the previous one.
  virtual UINT SetErrorMode(UINT mode) = 0;
};

// The table of modules with load counts and the error mode; what
// Modules::Builtin() is. Safe to call from several threads.
class ModuleTable : public Modules {
 public:
  // A table holding the object libraries' modules.
  ModuleTable();

  HMODULE LoadLibrary(const char* name) override;
  void FreeLibrary(HMODULE module) override;
  void* GetProcAddress(HMODULE module, const char* name) override;
  UINT SetErrorMode(UINT mode) override;

  // Loads of module name not yet freed.
  int load_count(const std::string& name) const;

 private:
  struct Module {
    std::string name;                       // upper case
    std::map<std::string, void*> exports;  // name -> address
    int loads = 0;
  };
  Module* Find(HMODULE module);

  mutable std::mutex mu_;
  std::vector<Module> modules_;  // never resized after construction
  UINT error_mode_ = 0;
};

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

  std::set<std::string> removed_modules_;                        // upper case
  std::set<std::pair<std::string, std::string>> removed_exports_;  // module, export
  std::map<std::pair<std::string, std::string>, void*> replaced_;
  std::map<HMODULE, std::string> names_;  // handles seen, with their names
  std::vector<std::string> log_;
  UINT mode_ = 0;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_MODULES_H_
