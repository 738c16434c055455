// The class registry: which program identifiers name which classes, and
// which in-process server module serves each class.
//
// On the host the registry is a file that the machine profile names:
//
//   ; program identifier = class identifier, server module (absolute host path)
//   [Classes]
//   Tarvelle.NAS_Batch={C4AF0214-C1B7-4D9F-B964-364BBCA80F87},/usr/lib/tarvelle/tarvelle_batch.so
//
// A server module is a shared object that exports DllGetClassObject. It is
// loaded with the host's dynamic loader by its absolute path only: a bare or
// relative module name is refused, never searched for. Modules stay loaded
// until the registry is destroyed.
//
// MemClassRegistry holds classes served by functions of the test itself, and
// lets a test take a class or its server away.
#ifndef TARVELLE_OBJECTS_CLASS_REGISTRY_H_
#define TARVELLE_OBJECTS_CLASS_REGISTRY_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "objects/com.h"

namespace tarvelle::platform {

class ClassRegistry {
 public:
  ClassRegistry() = default;
  ClassRegistry(const ClassRegistry&) = delete;
  ClassRegistry& operator=(const ClassRegistry&) = delete;
  virtual ~ClassRegistry() = default;

  // Stores the class identifier of prog_id (compared without regard to case)
  // in *clsid and returns S_OK; CO_E_CLASSSTRING when it is not registered.
  virtual HRESULT FindProgID(const std::string& prog_id, CLSID* clsid) = 0;
  // Asks the server module of clsid for its class object's interface iid
  // and stores it in *object (nullptr on failure). REGDB_E_CLASSNOTREG when
  // the class is not registered, CO_E_DLLNOTFOUND when its module cannot be
  // loaded, CO_E_ERRORINDLL when the module has no DllGetClassObject;
  // otherwise the result of DllGetClassObject.
  virtual HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) = 0;
};

// The registry file at host_path (empty: no classes). The file is read at
// every lookup, so that a class registered meanwhile is found; what is not a
// regular file (a FIFO, a device), or is larger than a profile file may be
// (platform::kMaxIniBytes), holds no classes and is never waited for.
std::unique_ptr<ClassRegistry> NewHostClassRegistry(const std::string& host_path);

// Classes whose servers are functions in the process.
class MemClassRegistry : public ClassRegistry {
 public:
  // Registers prog_id for clsid, served by get_class_object (nullptr: a
  // server module without DllGetClassObject).
  void Register(const std::string& prog_id, const CLSID& clsid,
                DllGetClassObjectFn get_class_object);
  // Takes prog_id away; its class stays served.
  void RemoveProgID(const std::string& prog_id);
  // Makes the server of clsid go missing (CO_E_DLLNOTFOUND).
  void RemoveServer(const CLSID& clsid);

  HRESULT FindProgID(const std::string& prog_id, CLSID* clsid) override;
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) override;

 private:
  struct Server {
    DllGetClassObjectFn get_class_object = nullptr;
    bool present = true;
  };
  std::mutex mu_;
  std::map<std::string, CLSID> prog_ids_;  // upper case -> class
  std::map<std::string, Server> servers_;  // GuidToString(class) -> server
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_OBJECTS_CLASS_REGISTRY_H_
