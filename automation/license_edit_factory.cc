// The class factory of the automation object and the library's exports that
// serve it.
#include <new>

#include <tarvelle/exceptions.h>

#include "automation/license_edit.h"

using namespace tarvelle::platform;

CLicenseEditCF* CLicenseEditCF::Create() {
  return new (std::nothrow) CLicenseEditCF(&tarvelle::runtime::CurrentEditCounts());
}

CLicenseEditCF::CLicenseEditCF(tarvelle::runtime::EditCounts* counts) : counts_(counts) {
  ++counts_->factories;
}

CLicenseEditCF::~CLicenseEditCF() { --counts_->factories; }

HRESULT CLicenseEditCF::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CLicenseEditCF::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG CLicenseEditCF::Release() {
  LONG n = --refs_;
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT CLicenseEditCF::CreateInstance(IUnknown*, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  CLicenseEdit* edit = nullptr;
  try {
    edit = CLicenseEdit::Create();
  } catch (const CMemoryException&) {
    return E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  if (edit == nullptr) return E_OUTOFMEMORY;
  // The object's own reference covers the query: when the query fails, the
  // Release destroys the object.
  edit->AddRef();
  HRESULT hr = edit->QueryInterface(iid, object);
  edit->Release();
  return hr;
}

HRESULT CLicenseEditCF::LockServer(BOOL) { return E_NOTIMPL; }

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid != tarvelle::runtime::kLicenseEditClsid) return E_FAIL;
  CLicenseEditCF* factory = CLicenseEditCF::Create();
  if (factory == nullptr) return E_OUTOFMEMORY;
  // Held across the query, so that a factory that answers no such interface
  // is destroyed rather than left behind.
  factory->AddRef();
  HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}

extern "C" HRESULT DllCanUnloadNow() {
  return tarvelle::runtime::CurrentEditCounts().objects == 0 ? S_OK : S_FALSE;
}
