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
#ifndef TARVELLE_OBJECTS_MODULES_H_
#define TARVELLE_OBJECTS_MODULES_H_

#include <map>
#include <mutex>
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
    std::string name;                      // upper case
    std::map<std::string, void*> exports;  // name -> address
    int loads = 0;
  };
  Module* Find(HMODULE module);

  mutable std::mutex mu_;
  std::vector<Module> modules_;  // never resized after construction
  UINT error_mode_ = 0;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_OBJECTS_MODULES_H_
