#include "objects/com.h"

#include <cstdio>
#include <cstdlib>

#include "objects/class_registry.h"
#include "platform/library_context.h"

namespace tarvelle::platform {
namespace {

// How often the current context's object library was initialised.
struct OleState {
  explicit OleState(LibraryContext&) {}
  int initialised = 0;
};

Memory* CurrentMemory() {
  Memory* m = LibraryContext::Current().platform().memory;
  return m != nullptr ? m : Memory::Host();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads n hexadecimal digits at text[*pos].
bool ReadHex(const std::string& text, size_t* pos, int n, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    if (*pos >= text.size()) return false;
    int d = HexDigit(text[(*pos)++]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

bool Expect(const std::string& text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

}  // namespace

std::string GuidToString(const GUID& g) {
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

bool GuidFromString(const std::string& text, GUID* out) {
  if (text.size() != 38) return false;
  GUID g;
  size_t pos = 0;
  uint32_t v;
  if (!Expect(text, &pos, '{') || !ReadHex(text, &pos, 8, &v)) return false;
  g.Data1 = v;
  if (!Expect(text, &pos, '-') || !ReadHex(text, &pos, 4, &v)) return false;
  g.Data2 = static_cast<WORD>(v);
  if (!Expect(text, &pos, '-') || !ReadHex(text, &pos, 4, &v)) return false;
  g.Data3 = static_cast<WORD>(v);
  if (!Expect(text, &pos, '-')) return false;
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && !Expect(text, &pos, '-')) return false;
    if (!ReadHex(text, &pos, 2, &v)) return false;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  if (!Expect(text, &pos, '}')) return false;
  *out = g;
  return true;
}

HRESULT OleInitialize(void* allocator) {
  if (allocator != nullptr) return E_INVALIDARG;
  OleState& state = LibraryContext::Current().Get<OleState>();
  return state.initialised++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
  OleState& state = LibraryContext::Current().Get<OleState>();
  if (state.initialised > 0) --state.initialised;
}

HRESULT CLSIDFromProgID(const OLECHAR* prog_id, CLSID* clsid) {
  if (clsid == nullptr) return E_INVALIDARG;
  ClassRegistry* registry = LibraryContext::Current().platform().classes;
  if (prog_id == nullptr || registry == nullptr) return CO_E_CLASSSTRING;
  return registry->FindProgID(prog_id, clsid);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  LibraryContext& ctx = LibraryContext::Current();
  if (ctx.Get<OleState>().initialised == 0) return CO_E_NOTINITIALIZED;
  ClassRegistry* registry = ctx.platform().classes;
  if ((context & CLSCTX_INPROC_SERVER) == 0 || registry == nullptr) return REGDB_E_CLASSNOTREG;
  IClassFactory* factory = nullptr;
  HRESULT hr =
      registry->GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (factory == nullptr) return E_NOINTERFACE;
  hr = factory->CreateInstance(outer, iid, object);
  factory->Release();
  if (FAILED(hr)) *object = nullptr;
  return hr;
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > 0x7FFFFFF0u) return nullptr;
  size_t total = sizeof(uint32_t) + length + 1;
  char* block = static_cast<char*>(CurrentMemory()->Allocate(total));
  if (block == nullptr) return nullptr;
  uint32_t n = length;
  std::memcpy(block, &n, sizeof n);
  if (text != nullptr) std::memcpy(block + sizeof n, text, length);
  block[sizeof n + length] = '\0';
  return block + sizeof n;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::strlen(text)));
}

void SysFreeString(BSTR s) {
  if (s != nullptr) CurrentMemory()->Free(s - sizeof(uint32_t));
}

void VariantInit(VARIANT* v) {
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_UNKNOWN:
      if (v->punkVal != nullptr) v->punkVal->Release();
      break;
    case VT_DISPATCH:
      if (v->pdispVal != nullptr) v->pdispVal->Release();
      break;
    default:
      break;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  if (dest == src) return S_OK;
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (copy.bstrVal == nullptr) {
      VariantClear(dest);
      return E_OUTOFMEMORY;
    }
  } else if (src->vt == VT_UNKNOWN && src->punkVal != nullptr) {
    src->punkVal->AddRef();
  } else if (src->vt == VT_DISPATCH && src->pdispVal != nullptr) {
    src->pdispVal->AddRef();
  }
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, WORD, VARTYPE vt) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  if (src->vt == vt) return VariantCopy(dest, src);
  VARIANT out;
  VariantInit(&out);
  out.vt = vt;
  // Numbers first: every numeric source as a long.
  bool numeric = true;
  LONG number = 0;
  switch (src->vt) {
    case VT_EMPTY:
      number = 0;
      break;
    case VT_I2:
      number = src->iVal;
      break;
    case VT_I4:
      number = src->lVal;
      break;
    case VT_BOOL:
      number = src->boolVal != 0 ? -1 : 0;
      break;
    case VT_BSTR: {
      numeric = false;
      if (vt == VT_I2 || vt == VT_I4 || vt == VT_BOOL) {
        const char* s = src->bstrVal != nullptr ? src->bstrVal : "";
        char* end = nullptr;
        long v = std::strtol(s, &end, 10);
        if (end == s || *end != '\0') return DISP_E_TYPEMISMATCH;
        number = static_cast<LONG>(v);
        numeric = true;
      }
      break;
    }
    default:
      numeric = false;
      break;
  }
  switch (vt) {
    case VT_EMPTY:
      break;
    case VT_I2:
      if (!numeric) return DISP_E_TYPEMISMATCH;
      out.iVal = static_cast<SHORT>(number);
      break;
    case VT_I4:
      if (!numeric) return DISP_E_TYPEMISMATCH;
      out.lVal = number;
      break;
    case VT_BOOL:
      if (!numeric) return DISP_E_TYPEMISMATCH;
      out.boolVal = number != 0 ? -1 : 0;
      break;
    case VT_BSTR: {
      if (!numeric) return DISP_E_TYPEMISMATCH;
      char buf[16] = "";
      if (src->vt != VT_EMPTY) std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(number));
      out.bstrVal = SysAllocString(buf);
      if (out.bstrVal == nullptr) return E_OUTOFMEMORY;
      break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      if (src->vt == VT_EMPTY) {
        out.punkVal = nullptr;
        break;
      }
      if (src->vt != VT_UNKNOWN && src->vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
      IUnknown* from = src->vt == VT_UNKNOWN ? src->punkVal : src->pdispVal;
      if (from == nullptr) {
        out.punkVal = nullptr;
        break;
      }
      void* obtained = nullptr;
      HRESULT hr = from->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &obtained);
      if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
      if (vt == VT_UNKNOWN) {
        out.punkVal = static_cast<IUnknown*>(obtained);
      } else {
        out.pdispVal = static_cast<IDispatch*>(obtained);
      }
      break;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  VariantClear(dest);
  *dest = out;
  return S_OK;
}

HRESULT DispGetParam(DISPPARAMS* params, UINT position, VARTYPE vt, VARIANT* result,
                     UINT* arg_error) {
  if (params == nullptr || result == nullptr) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs || position >= params->cArgs - params->cNamedArgs) {
    return DISP_E_PARAMNOTFOUND;
  }
  UINT index = params->cArgs - 1 - position;
  VariantInit(result);
  HRESULT hr = VariantChangeType(result, &params->rgvarg[index], 0, vt);
  if (FAILED(hr)) {
    if (arg_error != nullptr) *arg_error = position;
    return hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

HRESULT DispGetPropertyPutParam(DISPPARAMS* params, VARTYPE vt, VARIANT* result, UINT* arg_error) {
  if (result == nullptr) return E_INVALIDARG;
  if (params == nullptr || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
  if (params->cNamedArgs != 1 || params->rgdispidNamedArgs == nullptr ||
      params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
    return DISP_E_PARAMNOTOPTIONAL;
  }
  VariantInit(result);
  HRESULT hr = VariantChangeType(result, &params->rgvarg[0], 0, vt);
  if (FAILED(hr)) {
    if (arg_error != nullptr) *arg_error = 0;
    return hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

void FillExcepInfo(EXCEPINFO* e, WORD code, SCODE scode) {
  if (e == nullptr) return;
  std::memset(e, 0, sizeof *e);
  e->wCode = code;
  if (code == 0) e->scode = scode;
  e->bstrDescription = SysAllocString("");
}

void ClearExcepInfo(EXCEPINFO* e) {
  if (e == nullptr) return;
  SysFreeString(e->bstrSource);
  SysFreeString(e->bstrDescription);
  SysFreeString(e->bstrHelpFile);
  std::memset(e, 0, sizeof *e);
}

}  // namespace tarvelle::platform
