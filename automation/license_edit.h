// The automation object CLicenseEdit, which the suite's batch engine drives
// with string commands, and its class factory CLicenseEditCF. The engine
// reaches them through the library's exports:
//
//   IClassFactory* cf = nullptr;
//   DllGetClassObject(kLicenseEditClsid, IID_IClassFactory, reinterpret_cast<void**>(&cf));
//   IDispatch* edit = nullptr;
//   cf->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&edit));
//   cf->Release();
//   ... edit->GetIDsOfNames(GUID_NULL, ...), edit->Invoke(id, GUID_NULL, ...) ...
//   edit->Release();
//
// An object works on the main database of the library context that was
// current when it was made (CLicenseData::AddRef of a null name), and makes
// that context current while it runs a call or goes away.
#ifndef TARVELLE_AUTOMATION_LICENSE_EDIT_H_
#define TARVELLE_AUTOMATION_LICENSE_EDIT_H_

#include <string>

#include <tarvelle/license_data.h>
#include <tarvelle/string_dll.h>

#include "objects/com.h"
#include "platform/library_context.h"

namespace tarvelle::runtime {

// {7D2E5B10-3A41-11CE-9F21-00AA00C4D7E3}
inline constexpr platform::CLSID kLicenseEditClsid = {
    0x7D2E5B10, 0x3A41, 0x11CE, {0x9F, 0x21, 0x00, 0xAA, 0x00, 0xC4, 0xD7, 0xE3}};
// The client's interfaces that a put of CLIENT asks for, in this order.
inline constexpr platform::IID kClientIidA = {
    0x5C83D201, 0x7F6E, 0x11CE, {0x8B, 0x4D, 0x00, 0xAA, 0x00, 0x60, 0xF1, 0xC2}};
inline constexpr platform::IID kClientIidB = {
    0x5C83D203, 0x7F6E, 0x11CE, {0x8B, 0x4D, 0x00, 0xAA, 0x00, 0x60, 0xF1, 0xC2}};
inline constexpr platform::IID kClientIidC = {
    0x5C83D205, 0x7F6E, 0x11CE, {0x8B, 0x4D, 0x00, 0xAA, 0x00, 0x60, 0xF1, 0xC2}};

// The exception code of Translate called with an empty text.
inline constexpr WORD kTranslateExceptionCode = 100;

// The automation objects and class factories alive in a library context.
// Only the objects decide whether the library may be unloaded; factories
// are counted so that a leak shows.
struct EditCounts {
  explicit EditCounts(platform::LibraryContext&) {}
  WORD objects = 0;    // live CLicenseEdit objects
  long factories = 0;  // live CLicenseEditCF objects
};

// The counts of the current context.
EditCounts& CurrentEditCounts();

}  // namespace tarvelle::runtime

// The automation object. Made only by Create; the last Release destroys it.
class CLicenseEdit final : public tarvelle::platform::IDispatch {
 public:
  // A new object with no references, holding a reference of the current
  // context's main database (taken with CLicenseData::AddRef(nullptr), which
  // loads it on first use) and counted as alive. Returns null when memory
  // runs out; passes on what AddRef raises.
  static CLicenseEdit* Create();

  CLicenseEdit(const CLicenseEdit&) = delete;
  CLicenseEdit& operator=(const CLicenseEdit&) = delete;

  // IUnknown and IDispatch; with no type description.
  tarvelle::platform::HRESULT QueryInterface(tarvelle::platform::REFIID iid,
                                             void** object) override;
  tarvelle::platform::ULONG AddRef() override;
  // At 0 releases the client interfaces, gives the database back and
  // destroys the object.
  tarvelle::platform::ULONG Release() override;
  tarvelle::platform::HRESULT GetTypeInfoCount(UINT* count) override;
  tarvelle::platform::HRESULT GetTypeInfo(UINT index, tarvelle::platform::LCID lcid,
                                          void** info) override;
  // SEditGetIDsOfNames over the names table; DISP_E_UNKNOWNINTERFACE unless
  // iid is GUID_NULL.
  tarvelle::platform::HRESULT GetIDsOfNames(tarvelle::platform::REFIID iid,
                                            tarvelle::platform::OLECHAR** names, UINT count,
                                            tarvelle::platform::LCID lcid,
                                            tarvelle::platform::DISPID* ids) override;
  // Runs member id with one string argument (positional argument 0; for a
  // put of CLIENT or LOCALNAME the single named DISPID_PROPERTYPUT argument)
  // and stores its result, a new system string or nothing, in *result
  // (which may be null). Fails with E_INVALIDARG for flags above the lowest
  // four bits, DISP_E_UNKNOWNINTERFACE for an iid other than GUID_NULL, the
  // fetch's own code when the argument is missing or not convertible,
  // DISP_E_MEMBERNOTFOUND for an identifier not in the table, E_FAIL from a
  // VerifyVersion of another version, DISP_E_EXCEPTION from Translate with
  // an empty text (code 100 in the record) and, with an exception record,
  // from a property called as neither get nor put (DISP_E_PARAMNOTFOUND
  // without one), and E_OUTOFMEMORY when memory runs out. An exception
  // record is filled only in those two exception cases.
  tarvelle::platform::HRESULT Invoke(tarvelle::platform::DISPID id, tarvelle::platform::REFIID iid,
                                     tarvelle::platform::LCID lcid, WORD flags,
                                     tarvelle::platform::DISPPARAMS* params,
                                     tarvelle::platform::VARIANT* result,
                                     tarvelle::platform::EXCEPINFO* exception,
                                     UINT* arg_error) override;

  // Stores a copy of text (null: empty) as the local name.
  void put_LOCALNAME(LPCSTR text);
  // A new system string holding the local name; null when memory runs out.
  // The caller frees it.
  tarvelle::platform::BSTR get_LOCALNAME();

  // What the object holds, for those who must look.
  tarvelle::platform::IDispatch* client() const { return client_; }
  tarvelle::platform::IUnknown* client_interface(int i) const { return client_if_[i]; }
  CLicenseData* database() const { return database_; }

 private:
  CLicenseEdit(CLicenseData* database, tarvelle::platform::LibraryContext* context);
  ~CLicenseEdit();

  tarvelle::platform::HRESULT InvokeMember(tarvelle::platform::DISPID id, WORD flags,
                                           tarvelle::platform::DISPPARAMS* params,
                                           tarvelle::platform::VARIANT* result,
                                           tarvelle::platform::EXCEPINFO* exception,
                                           UINT* arg_error);
  tarvelle::platform::HRESULT RunMember(tarvelle::platform::DISPID id, WORD flags, bool put,
                                        tarvelle::platform::VARIANT* arg,
                                        tarvelle::platform::VARIANT* result, std::string* failure);
  // Keeps client (whose reference the object takes over) and the interfaces
  // A, B and C it grants, releasing those held before.
  void PutClient(tarvelle::platform::IDispatch* client);

  tarvelle::platform::IDispatch* client_ = nullptr;  // the CLIENT property
  tarvelle::platform::IUnknown* client_if_[3] = {};  // its interfaces A, B, C
  CStringDll local_name_;                            // the LOCALNAME property
  LONG refs_ = 0;
  CLicenseData* database_;                       // one reference held
  tarvelle::platform::LibraryContext* context_;  // where database_ lives
  tarvelle::runtime::EditCounts* counts_;        // of context_
};

// The class factory of CLicenseEdit. Made by DllGetClassObject; the last
// Release destroys it.
class CLicenseEditCF final : public tarvelle::platform::IClassFactory {
 public:
  // A new factory with no references, counted in the current context;
  // null when memory runs out.
  static CLicenseEditCF* Create();

  CLicenseEditCF(const CLicenseEditCF&) = delete;
  CLicenseEditCF& operator=(const CLicenseEditCF&) = delete;

  // Answers IUnknown and IClassFactory.
  tarvelle::platform::HRESULT QueryInterface(tarvelle::platform::REFIID iid,
                                             void** object) override;
  tarvelle::platform::ULONG AddRef() override;
  tarvelle::platform::ULONG Release() override;
  // Makes a CLicenseEdit and stores its interface iid in *object (nullptr on
  // failure): E_OUTOFMEMORY when it cannot be made, otherwise the result of
  // its QueryInterface (an object that answers no interface is destroyed).
  // outer is not looked at.
  tarvelle::platform::HRESULT CreateInstance(tarvelle::platform::IUnknown* outer,
                                             tarvelle::platform::REFIID iid,
                                             void** object) override;
  // E_NOTIMPL: a lock does not keep the library loaded.
  tarvelle::platform::HRESULT LockServer(BOOL lock) override;

 private:
  explicit CLicenseEditCF(tarvelle::runtime::EditCounts* counts);
  ~CLicenseEditCF();

  LONG refs_ = 0;
  tarvelle::runtime::EditCounts* counts_;
};

// Stores nullptr in *object, then for kLicenseEditClsid a new class
// factory's interface iid: the result of its QueryInterface (a factory that
// answers no such interface is destroyed), or E_OUTOFMEMORY. E_FAIL for
// any other class; E_POINTER for a null object.
extern "C" TARVELLE_EXPORT tarvelle::platform::HRESULT DllGetClassObject(
    tarvelle::platform::REFCLSID clsid, tarvelle::platform::REFIID iid, void** object);
// S_OK (the library may be unloaded) when no CLicenseEdit of the current
// context is alive, else S_FALSE.
extern "C" TARVELLE_EXPORT tarvelle::platform::HRESULT DllCanUnloadNow();

#endif  // TARVELLE_AUTOMATION_LICENSE_EDIT_H_
