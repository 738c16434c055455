// The COM-like object layer: GUIDs, status codes, IUnknown, IClassFactory,
// IDispatch, system strings, variants and the object services over the
// platform's class registry.
//
// Texts are 8-bit (an OLECHAR is a char), as in the 16-bit object library.
// Callers reach the services either directly or, as the event delivery does,
// through the exports of the modules "COMPOBJ.DLL", "OLE2.DLL" and
// "OLE2DISP.DLL" (objects/modules.h):
//
//   OleInitialize(nullptr);
//   CLSID clsid;
//   IUnknown* unk = nullptr;
//   if (SUCCEEDED(CLSIDFromProgID("Tarvelle.NAS_Batch", &clsid)) &&
//       SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
//                                  reinterpret_cast<void**>(&unk)))) {
//     ...
//     unk->Release();
//   }
//   OleUninitialize();
//
// The types and the inline helpers need no code of the library, so that a
// server module (a shared object that exports DllGetClassObject) can be built
// from this header alone.
#ifndef TARVELLE_OBJECTS_COM_H_
#define TARVELLE_OBJECTS_COM_H_

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include <tarvelle/types.h>

namespace tarvelle::platform {

typedef LONG HRESULT;  // status code: negative for failure
typedef LONG SCODE;
typedef DWORD ULONG;
typedef DWORD LCID;   // locale identifier
typedef LONG DISPID;  // dispatch identifier
typedef char OLECHAR;
typedef OLECHAR* BSTR;  // system string: length-prefixed, NUL-terminated

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool operator==(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal.
std::string GuidToString(const GUID& guid);
// Parses that form (hexadecimal digits of either case, braces required).
// Returns false and leaves *out unchanged for anything else.
bool GuidFromString(const std::string& text, GUID* out);

// Status codes of the 16-bit object library.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80000001);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x80000002);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80000003);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80000004);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80000005);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80000008);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000F);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Server contexts of CoCreateInstance.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 4;

// Flags of IDispatch::Invoke.
inline constexpr WORD DISPATCH_METHOD = 1;
inline constexpr WORD DISPATCH_PROPERTYGET = 2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 8;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// The base of every object interface. Objects count references; the last
// Release destroys the object.
class IUnknown {
 public:
  // On success stores the interface iid of the object in *object with a
  // reference added and returns S_OK; otherwise stores nullptr and returns
  // E_NOINTERFACE.
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  // Adds a reference; returns the new count.
  virtual ULONG AddRef() = 0;
  // Drops a reference; returns the new count (0: the object is gone).
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// The class object of an in-process server.
class IClassFactory : public IUnknown {
 public:
  // Creates an object and stores its interface iid in *object (nullptr on
  // failure). outer is the controlling object of an aggregate.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  // Keeps the server loaded while lock is non-zero.
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

typedef WORD VARTYPE;
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
};

class IDispatch;

// A typed value: vt says which member of the union holds it.
struct VARIANT {
  VARTYPE vt;  // VT_* of the value
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    SHORT iVal;           // VT_I2
    LONG lVal;            // VT_I4
    SHORT boolVal;        // VT_BOOL: -1 true, 0 false
    SCODE scode;          // VT_ERROR
    BSTR bstrVal;         // VT_BSTR, owned by the variant
    IUnknown* punkVal;    // VT_UNKNOWN, one reference held
    IDispatch* pdispVal;  // VT_DISPATCH, one reference held
  };
};
typedef VARIANT VARIANTARG;

// The arguments of an Invoke, the last positional one first.
struct DISPPARAMS {
  VARIANTARG* rgvarg;         // cArgs arguments, in reverse order
  DISPID* rgdispidNamedArgs;  // identifiers of the first cNamedArgs arguments
  UINT cArgs;
  UINT cNamedArgs;
};

// What a failing Invoke reports; the caller frees the strings.
struct EXCEPINFO {
  WORD wCode;  // error code of the server, or 0
  WORD wReserved;
  BSTR bstrSource;       // source of the error, or nullptr
  BSTR bstrDescription;  // description, or nullptr
  BSTR bstrHelpFile;     // help file, or nullptr
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;  // status code, when wCode is 0
};

// An object whose members are called by name.
class IDispatch : public IUnknown {
 public:
  // Stores the number of type descriptions the object offers (0 or 1).
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  // The object's type description; objects without one return E_NOTIMPL.
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, void** info) = 0;
  // Maps a member name and its parameter names to dispatch identifiers in
  // ids (DISPID_UNKNOWN for a name that is not found, then
  // DISP_E_UNKNOWNNAME). iid must be GUID_NULL.
  virtual HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID lcid,
                                DISPID* ids) = 0;
  // Calls member id with params; result and exception may be null.
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* arg_error) = 0;

 protected:
  ~IDispatch() = default;
};

// An object that offers interface I, known as kIid, besides IUnknown, and
// counts its references; the last Release deletes it. A derived class
// implements the members of I and may turn I down through Offers().
// Header-only, for server modules that link none of the library.
template <typename I, const IID& kIid>
class SingleInterfaceObject : public I {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || (iid == kIid && Offers())) {
      *object = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~SingleInterfaceObject() = default;
  // Whether QueryInterface hands out kIid; IUnknown it always does.
  virtual bool Offers() const { return true; }

 private:
  std::atomic<ULONG> refs_{0};
};

// Hands out interface iid of a new object with no references yet: on
// success *object holds the only reference, otherwise the object is gone.
inline HRESULT QueryNewObject(IUnknown* fresh, REFIID iid, void** object) {
  fresh->AddRef();
  HRESULT hr = fresh->QueryInterface(iid, object);
  fresh->Release();
  return hr;
}

// The number of characters of a system string (0 for nullptr).
inline UINT SysStringLen(BSTR s) {
  if (s == nullptr) return 0;
  uint32_t n;
  std::memcpy(&n, s - sizeof n, sizeof n);
  return n;
}

// The signatures of the services, as modules export them.
typedef HRESULT (*DllGetClassObjectFn)(REFCLSID clsid, REFIID iid, void** object);
typedef HRESULT (*DllCanUnloadNowFn)();
typedef HRESULT (*CoCreateInstanceFn)(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                      void** object);
typedef HRESULT (*CLSIDFromProgIDFn)(const OLECHAR* prog_id, CLSID* clsid);
typedef HRESULT (*OleInitializeFn)(void* allocator);
typedef void (*OleUninitializeFn)();
typedef BSTR (*SysAllocStringFn)(const OLECHAR* text);
typedef void (*SysFreeStringFn)(BSTR s);

// The object services. They work on the class registry and the memory of
// the current library context.

// Initialises the object library for the context: S_OK the first time,
// S_FALSE when it already was (each success needs one OleUninitialize).
// allocator must be null (E_INVALIDARG otherwise).
HRESULT OleInitialize(void* allocator);
// Undoes one successful OleInitialize; ignored when there is none.
void OleUninitialize();
// Stores the class identifier registered for prog_id in *clsid. Fails with
// CO_E_CLASSSTRING when prog_id is null or not registered.
HRESULT CLSIDFromProgID(const OLECHAR* prog_id, CLSID* clsid);
// Creates an object of class clsid through the class object of its
// in-process server and stores its interface iid in *object (nullptr on
// failure). Fails with CO_E_NOTINITIALIZED before OleInitialize,
// REGDB_E_CLASSNOTREG when context has no CLSCTX_INPROC_SERVER or the class
// is not registered, and with the codes of the registry, the class object and
// the creation otherwise.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// A new system string holding a copy of text; nullptr for a null text or
// when memory runs out. SysFreeString frees it.
BSTR SysAllocString(const OLECHAR* text);
// A new system string of length characters: a copy of text's first length
// bytes, or zero bytes for a null text. nullptr when memory runs out.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Frees a system string; nullptr is ignored.
void SysFreeString(BSTR s);

// Makes v empty without looking at what it held.
void VariantInit(VARIANT* v);
// Frees what v holds (string, reference) and makes it empty.
HRESULT VariantClear(VARIANT* v);
// Clears dest and makes it a deep copy of src (a new string, a new
// reference); E_OUTOFMEMORY leaves dest empty.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Stores src converted to type vt in dest (dest may be src). Converts
// between the numbers, booleans and strings (decimal text), from empty to
// every type, and between VT_UNKNOWN and VT_DISPATCH by QueryInterface.
// DISP_E_TYPEMISMATCH for anything else, leaving dest unchanged.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, WORD flags, VARTYPE vt);
// The parameter-fetch service: stores positional argument position (0 is
// the first) of params, converted to vt, in *result. DISP_E_PARAMNOTFOUND
// when there is no such argument; a failed conversion returns
// DISP_E_TYPEMISMATCH and stores the argument's index in *arg_error (which
// may be null).
HRESULT DispGetParam(DISPPARAMS* params, UINT position, VARTYPE vt, VARIANT* result,
                     UINT* arg_error);
// The value of a property put: params must hold exactly one argument
// (DISP_E_BADPARAMCOUNT otherwise, a null params included), and it must be
// the named argument DISPID_PROPERTYPUT (DISP_E_PARAMNOTOPTIONAL otherwise).
// Stores it converted to vt in *result; a failed conversion returns
// DISP_E_TYPEMISMATCH and stores 0 in *arg_error (which may be null).
HRESULT DispGetPropertyPutParam(DISPPARAMS* params, VARTYPE vt, VARIANT* result, UINT* arg_error);

// Fills an exception record for a server's failure: every field zero, then
// wCode = code (or scode = scode when code is 0) and a new empty description
// string (nullptr when memory runs out). The caller frees it with
// ClearExcepInfo.
void FillExcepInfo(EXCEPINFO* e, WORD code, SCODE scode);
// Frees the strings of an exception record and zeroes it; nullptr is ignored.
void ClearExcepInfo(EXCEPINFO* e);

}  // namespace tarvelle::platform

#endif  // TARVELLE_OBJECTS_COM_H_
