#include "automation/license_edit.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <tarvelle/exceptions.h>

#include "automation/license_edit_members.h"
#include "automation/license_edit_names.h"

using namespace tarvelle::platform;
using tarvelle::runtime::EditCounts;

namespace {

// The flag bits Invoke knows: method, property get, put and put by reference.
constexpr WORD kKnownFlags = 0x000F;

// The text of a string argument; a null string is empty.
const char* ArgText(const VARIANT& v) { return v.bstrVal != nullptr ? v.bstrVal : ""; }

HRESULT StringResult(VARIANT* result, const char* text) {
  BSTR s = SysAllocString(text);
  if (s == nullptr) return E_OUTOFMEMORY;
  result->vt = VT_BSTR;
  result->bstrVal = s;
  return S_OK;
}

// Makes context current for its lifetime when it is not already.
class UseContext {
 public:
  explicit UseContext(LibraryContext* context) {
    if (&LibraryContext::Current() != context) use_.emplace(context);
  }

 private:
  std::optional<ScopedLibraryContext> use_;
};

}  // namespace

namespace tarvelle::runtime {

EditCounts& CurrentEditCounts() { return LibraryContext::Current().Get<EditCounts>(); }

}  // namespace tarvelle::runtime

CLicenseEdit* CLicenseEdit::Create() {
  LibraryContext* context = &LibraryContext::Current();
  CLicenseData* database = CLicenseData::AddRef(nullptr);
  CLicenseEdit* edit = nullptr;
  try {
    edit = new (std::nothrow) CLicenseEdit(database, context);
  } catch (...) {
    database->Release();
    throw;
  }
  if (edit == nullptr) database->Release();
  return edit;
}

CLicenseEdit::CLicenseEdit(CLicenseData* database, LibraryContext* context)
    : database_(database), context_(context), counts_(&context->Get<EditCounts>()) {
  ++counts_->objects;
}

CLicenseEdit::~CLicenseEdit() {
  for (IUnknown*& i : client_if_) {
    if (i != nullptr) i->Release();
    i = nullptr;
  }
  if (client_ != nullptr) client_->Release();
  client_ = nullptr;
  database_->Release();
  --counts_->objects;
}

HRESULT CLicenseEdit::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CLicenseEdit::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG CLicenseEdit::Release() {
  LONG n = --refs_;
  if (n == 0) {
    UseContext use(context_);
    delete this;
  }
  return static_cast<ULONG>(n);
}

HRESULT CLicenseEdit::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_INVALIDARG;
  *count = 0;
  return S_OK;
}

HRESULT CLicenseEdit::GetTypeInfo(UINT, LCID, void** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CLicenseEdit::GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID lcid,
                                    DISPID* ids) {
  if (iid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return SEditGetIDsOfNames(tarvelle::runtime::kEditNames, tarvelle::runtime::kEditNameCount, names,
                            count, lcid, ids);
}

HRESULT CLicenseEdit::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  if ((flags & ~kKnownFlags) != 0) return E_INVALIDARG;
  if (iid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
  // The object stays alive and on its own context while the call runs, even
  // when an event's receiver gives back the caller's reference.
  AddRef();
  HRESULT hr;
  {
    UseContext use(context_);
    hr = InvokeMember(id, flags, params, result, exception, arg_error);
  }
  Release();
  return hr;
}

HRESULT CLicenseEdit::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* arg_error) {
  using namespace tarvelle::runtime;
  VARIANT own;
  if (result == nullptr) result = &own;
  VariantInit(result);

  const bool put = (id == kDispClient || id == kDispLocalName) &&
                   (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  VARIANT arg;
  VariantInit(&arg);
  HRESULT hr;
  if (put) {
    hr =
        DispGetPropertyPutParam(params, id == kDispClient ? VT_DISPATCH : VT_BSTR, &arg, arg_error);
  } else {
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    hr = DispGetParam(params != nullptr ? params : &none, 0, VT_BSTR, &arg, arg_error);
  }
  if (FAILED(hr)) return hr;

  std::string failure;  // what a member that failed could not do
  try {
    hr = RunMember(id, flags, put, &arg, result, &failure);
  } catch (const CMemoryException&) {
    hr = E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_FAIL;
  }
  VariantClear(&arg);  // unless Translate took it over
  if (FAILED(hr)) VariantClear(result);
  if (FAILED(hr) && exception != nullptr) {
    if (hr == DISP_E_PARAMNOTFOUND) {  // a property called as neither get nor put
      FillExcepInfo(exception, 0, hr);
      hr = DISP_E_EXCEPTION;
    } else if (hr == DISP_E_EXCEPTION && id == kDispTranslate) {
      FillExcepInfo(exception, kTranslateExceptionCode, 0);
    } else if (!failure.empty()) {
      // A member that could not do its work says what, in the description.
      FillExcepInfo(exception, 0, hr);
      BSTR what = SysAllocStringLen(failure.data(), static_cast<UINT>(failure.size()));
      if (what != nullptr) {
        SysFreeString(exception->bstrDescription);
        exception->bstrDescription = what;
      }
      hr = DISP_E_EXCEPTION;
    }
  }
  if (result == &own) VariantClear(&own);
  return hr;
}

HRESULT CLicenseEdit::RunMember(DISPID id, WORD flags, bool put, VARIANT* arg, VARIANT* result,
                                std::string* failure) {
  using namespace tarvelle::runtime;
  CLicenseData& db = *database_;
  switch (id) {
    case kDispClient:
      if (put) {
        PutClient(arg->pdispVal);  // the argument's reference is kept
        VariantInit(arg);
        return S_OK;
      }
      if ((flags & DISPATCH_PROPERTYGET) == 0) return DISP_E_PARAMNOTFOUND;
      result->vt = VT_DISPATCH;
      result->pdispVal = client_;  // null before the first put
      if (client_ != nullptr) client_->AddRef();
      return S_OK;
    case kDispLocalName:
      if (put) {
        put_LOCALNAME(arg->bstrVal);
        return S_OK;
      }
      if ((flags & DISPATCH_PROPERTYGET) == 0) return DISP_E_PARAMNOTFOUND;
      result->bstrVal = get_LOCALNAME();
      if (result->bstrVal == nullptr) return E_OUTOFMEMORY;
      result->vt = VT_BSTR;
      return S_OK;
    case kDispTranslate:
      if (arg->bstrVal == nullptr) return S_OK;  // an empty value
      if (SysStringLen(arg->bstrVal) == 0) return DISP_E_EXCEPTION;
      *result = *arg;  // the argument becomes the result
      VariantInit(arg);
      return S_OK;
    case kDispVerifyVersion:
      return std::string_view(ArgText(*arg), SysStringLen(arg->bstrVal)) == kScriptVersion ? S_OK
                                                                                           : E_FAIL;
    case kDispGetTargetFiles:
    case kDispGetBackupFiles:
    case kDispGetUndoScript:
      return StringResult(result, "");
    case kDispIsWorkstationOnly:
      return S_OK;
    case kDispGetLicense:
      return StringResult(result, GetLicense(db, ArgText(*arg)));
    case kDispUpdateLicense:
      return StringResult(result, UpdateLicense(db, ArgText(*arg)));
    case kDispReleaseLicense:
      return StringResult(result, ReleaseLicense(db, ArgText(*arg)));
    case kDispEvent: {
      tarvelle::platform::Status delivery;
      HRESULT hr = StringResult(result, PostEvents(db, ArgText(*arg), &delivery));
      if (SUCCEEDED(hr) && !delivery.ok()) {
        *failure = delivery.message();
        return E_FAIL;
      }
      return hr;
    }
    case kDispReadProduct: {
      tarvelle::platform::Status imported = ReadProduct(db, ArgText(*arg));
      if (imported.ok()) return S_OK;
      *failure = imported.message();
      return E_FAIL;
    }
    case kDispWriteProduct:
      WriteProduct(db, ArgText(*arg));
      return S_OK;
    case kDispGetCurrentTime:
      return StringResult(result, CurrentTimeText().c_str());
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

void CLicenseEdit::PutClient(IDispatch* client) {
  IUnknown* granted[3] = {};
  if (client != nullptr) {
    const IID* iids[3] = {&tarvelle::runtime::kClientIidA, &tarvelle::runtime::kClientIidB,
                          &tarvelle::runtime::kClientIidC};
    for (int i = 0; i < 3; ++i) {
      void* p = nullptr;
      if (SUCCEEDED(client->QueryInterface(*iids[i], &p)) && p != nullptr) {
        granted[i] = static_cast<IUnknown*>(p);
      }
    }
  }
  // The new ones are held before the old ones go, so that putting the same
  // client again never drops its last reference on the way.
  for (int i = 0; i < 3; ++i) {
    if (client_if_[i] != nullptr) client_if_[i]->Release();
    client_if_[i] = granted[i];
  }
  if (client_ != nullptr) client_->Release();
  client_ = client;
}

void CLicenseEdit::put_LOCALNAME(LPCSTR text) { local_name_ = text; }

BSTR CLicenseEdit::get_LOCALNAME() {
  return SysAllocStringLen(local_name_, static_cast<UINT>(local_name_.GetLength()));
}
