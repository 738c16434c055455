// The suite's batch object "Tarvelle.NAS_Batch" as an in-process server
// module: its member "Event" appends the event record it is given, as one
// line, to the event log that the machine profile names ([Objects]
// EventLog). Several processes may log at once: every line is appended whole
// under a lock and flushed (platform/record_log.h).
//
// The module exports DllGetClassObject and DllCanUnloadNow. It reads the
// machine profile of its process (TARVELLE_MACHINE, else the default) when an
// object is created.
#include <atomic>
#include <new>
#include <string>
#include <string_view>

#include "objects/com.h"
#include "platform/machine_profile.h"
#include "platform/record_log.h"

using namespace tarvelle::platform;

namespace {

// {C4AF0214-C1B7-4D9F-B964-364BBCA80F87}
constexpr CLSID kBatchClsid = {
    0xC4AF0214, 0xC1B7, 0x4D9F, {0xB9, 0x64, 0x36, 0x4B, 0xBC, 0xA8, 0x0F, 0x87}};
constexpr DISPID kEventId = 1;

std::atomic<long> g_objects{0};  // live objects, for DllCanUnloadNow

bool NameIs(const OLECHAR* name, const char* expected) {
  if (name == nullptr) return false;
  for (; *name != '\0' && *expected != '\0'; ++name, ++expected) {
    char a = *name, b = *expected;
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return *name == *expected;
}

class BatchObject final : public SingleInterfaceObject<IDispatch, IID_IDispatch> {
 public:
  explicit BatchObject(std::string log) : log_(std::move(log)) { ++g_objects; }
  ~BatchObject() override { --g_objects; }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, void** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    if (iid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (!NameIs(names[0], "Event")) return DISP_E_UNKNOWNNAME;
    ids[0] = kEventId;
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO*, UINT* arg_error) override {
    if (iid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (id != kEventId) return DISP_E_MEMBERNOTFOUND;
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr || params->cArgs != 1 || params->cNamedArgs != 0) {
      return DISP_E_BADPARAMCOUNT;
    }
    const VARIANT& arg = params->rgvarg[0];
    if (arg.vt != VT_BSTR) {
      if (arg_error != nullptr) *arg_error = 0;
      return DISP_E_TYPEMISMATCH;
    }
    if (result != nullptr) {
      result->vt = VT_EMPTY;
    }
    std::string_view record(arg.bstrVal != nullptr ? arg.bstrVal : "", SysStringLen(arg.bstrVal));
    return AppendRecord(log_, record).ok() ? S_OK : E_FAIL;
  }

 private:
  std::string log_;  // host path of the event log
};

class BatchFactory final : public SingleInterfaceObject<IClassFactory, IID_IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    MachineProfile profile;
    if (!MachineProfile::FromEnvironment(&profile).ok() || profile.event_log.empty()) {
      return E_FAIL;
    }
    BatchObject* obj = new (std::nothrow) BatchObject(profile.event_log);
    if (obj == nullptr) return E_OUTOFMEMORY;
    return QueryNewObject(obj, iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID iid,
                                                                            void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid != kBatchClsid) return CLASS_E_CLASSNOTAVAILABLE;
  BatchFactory* factory = new (std::nothrow) BatchFactory;
  if (factory == nullptr) return E_OUTOFMEMORY;
  return QueryNewObject(factory, iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return g_objects.load() == 0 ? S_OK : S_FALSE;
}
