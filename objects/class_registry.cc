#include "objects/class_registry.h"

#include <dlfcn.h>

#include <utility>

#include "platform/dos_path.h"
#include "platform/host_regular_file.h"
#include "platform/ini_file.h"

namespace tarvelle::platform {
namespace {

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// One line of [Classes]: "{class identifier},module path".
struct Entry {
  CLSID clsid;
  std::string module;
};

bool ParseEntry(const std::string& value, Entry* out) {
  size_t comma = value.find(',');
  if (!GuidFromString(Trim(std::string_view(value).substr(0, comma)), &out->clsid)) return false;
  out->module = comma == std::string::npos ? "" : Trim(std::string_view(value).substr(comma + 1));
  return true;
}

class HostClassRegistry : public ClassRegistry {
 public:
  explicit HostClassRegistry(std::string path) : path_(std::move(path)) {}
  // Modules stay loaded while objects they made may be alive; the process
  // ends with them.
  ~HostClassRegistry() override = default;

  HRESULT FindProgID(const std::string& prog_id, CLSID* clsid) override {
    IniFile ini;
    if (!Read(&ini)) return CO_E_CLASSSTRING;
    Entry e;
    if (!ParseEntry(ini.GetString("Classes", prog_id, ""), &e)) return CO_E_CLASSSTRING;
    *clsid = e.clsid;
    return S_OK;
  }

  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    IniFile ini;
    if (!Read(&ini)) return REGDB_E_CLASSNOTREG;
    for (const std::string& key : ini.Keys("Classes")) {
      Entry e;
      if (!ParseEntry(ini.GetString("Classes", key, ""), &e) || e.clsid != clsid) continue;
      DllGetClassObjectFn get = nullptr;
      HRESULT hr = Resolve(e.module, &get);
      if (FAILED(hr)) return hr;
      return get(clsid, iid, object);
    }
    return REGDB_E_CLASSNOTREG;
  }

 private:
  // Reads the registry file without waiting on a FIFO or a device and
  // without taking more than a registry holds; what is not a regular file,
  // or too large, counts as no registry.
  bool Read(IniFile* out) {
    if (path_.empty()) return false;
    std::string text;
    if (!ReadRegularHostFile(path_, kMaxIniBytes, &text).ok()) return false;
    *out = IniFile::Parse(text);
    return true;
  }

  // The DllGetClassObject of the module at an absolute host path.
  HRESULT Resolve(const std::string& module, DllGetClassObjectFn* get) {
    if (module.empty() || module[0] != '/') return CO_E_DLLNOTFOUND;
    std::lock_guard<std::mutex> lock(mu_);
    void*& handle = handles_[module];
    if (handle == nullptr) handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      handles_.erase(module);
      return CO_E_DLLNOTFOUND;
    }
    void* symbol = dlsym(handle, "DllGetClassObject");
    if (symbol == nullptr) return CO_E_ERRORINDLL;
    *get = reinterpret_cast<DllGetClassObjectFn>(symbol);
    return S_OK;
  }

  std::string path_;
  std::mutex mu_;
  std::map<std::string, void*> handles_;  // module path -> dlopen handle
};

}  // namespace

std::unique_ptr<ClassRegistry> NewHostClassRegistry(const std::string& host_path) {
  return std::make_unique<HostClassRegistry>(host_path);
}

void MemClassRegistry::Register(const std::string& prog_id, const CLSID& clsid,
                                DllGetClassObjectFn get_class_object) {
  std::lock_guard<std::mutex> lock(mu_);
  prog_ids_[DosUpper(prog_id)] = clsid;
  servers_[GuidToString(clsid)] = {get_class_object, true};
}

void MemClassRegistry::RemoveProgID(const std::string& prog_id) {
  std::lock_guard<std::mutex> lock(mu_);
  prog_ids_.erase(DosUpper(prog_id));
}

void MemClassRegistry::RemoveServer(const CLSID& clsid) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = servers_.find(GuidToString(clsid));
  if (it != servers_.end()) it->second.present = false;
}

HRESULT MemClassRegistry::FindProgID(const std::string& prog_id, CLSID* clsid) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = prog_ids_.find(DosUpper(prog_id));
  if (it == prog_ids_.end()) return CO_E_CLASSSTRING;
  *clsid = it->second;
  return S_OK;
}

HRESULT MemClassRegistry::GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  DllGetClassObjectFn get = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = servers_.find(GuidToString(clsid));
    if (it == servers_.end()) return REGDB_E_CLASSNOTREG;
    if (!it->second.present) return CO_E_DLLNOTFOUND;
    get = it->second.get_class_object;
  }
  if (get == nullptr) return CO_E_ERRORINDLL;
  return get(clsid, iid, object);
}

}  // namespace tarvelle::platform
