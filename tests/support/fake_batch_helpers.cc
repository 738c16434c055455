#include "support/fake_batch_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;

FakeBatch* g_current = nullptr;

class FakeObject final : public SingleInterfaceObject<IDispatch, IID_IDispatch> {
 public:
  FakeObject() { ++g_current->live_; }
  ~FakeObject() override { --g_current->live_; }

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID lcid, DISPID* ids) override {
    g_current->names_lcid = lcid;
    if (iid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (g_current->unknown_name || std::string(names[0]) != "Event") return DISP_E_UNKNOWNNAME;
    ids[0] = 7;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT*) override {
    FakeBatch* b = g_current;
    ++b->invokes;
    b->last_id = id;
    b->last_lcid = lcid;
    b->last_flags = flags;
    b->last_args = params->cArgs;
    b->last_named = params->cNamedArgs;
    b->last_had_result = result != nullptr;
    b->last_had_exception = exception != nullptr;
    if (b->fail_invoke) {
      // A server reports its failure with strings the caller must free.
      if (exception != nullptr) {
        exception->bstrSource = SysAllocString("FakeBatch");
        exception->bstrDescription = SysAllocString("refused");
      }
      return DISP_E_EXCEPTION;
    }
    if (params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR) {
      BSTR s = params->rgvarg[0].bstrVal;
      b->Received(std::string(s, SysStringLen(s)));
    }
    return S_OK;
  }

 private:
  bool Offers() const override { return !g_current->no_dispatch; }
};

class FakeFactory final : public SingleInterfaceObject<IClassFactory, IID_IClassFactory> {
 public:
  FakeFactory() { ++g_current->live_; }
  ~FakeFactory() override { --g_current->live_; }
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
    *object = nullptr;
    if (g_current->fail_create) return E_OUTOFMEMORY;
    return QueryNewObject(new FakeObject, iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

HRESULT FakeGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  *object = nullptr;
  if (clsid != kFakeBatchClsid || g_current == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  if (g_current->fail_class_object) return E_FAIL;
  return QueryNewObject(new FakeFactory, iid, object);
}

}  // namespace

FakeBatch::FakeBatch(TestPlatform* tp) {
  g_current = this;
  tp->classes.Register("Tarvelle.NAS_Batch", kFakeBatchClsid, &FakeGetClassObject);
}

FakeBatch::~FakeBatch() { g_current = nullptr; }

FakeBatch* FakeBatch::current() { return g_current; }

}  // namespace tarvelle::testing
