// The automation object that the batch engine drives: its exports, class
// factory, names table, Invoke with every member and status code, the
// properties, the running-user bookkeeping with its events, the import and
// export of definitions, and `tarvelle batch` end to end on the host.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tarvelle/license_data.h>

#include "automation/license_edit.h"
#include "automation/license_edit_members.h"
#include "automation/license_edit_names.h"
#include "collection/instance_registry.h"
#include "database/definition_file.h"
#include "objects/com.h"
#include "objects/host_services.h"
#include "platform/library_context.h"
#include "platform/platform.h"
#include "support/command_helpers.h"
#include "support/fake_batch_helpers.h"
#include "support/test_platform.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
using runtime::kLicenseEditClsid;

constexpr char kEditorText[] = "C:\\APPS\\EDITOR.EXE|2F5A3C00|PC1|_ANN";  // two products
constexpr char kCalcText[] = "C:\\TOOLS\\CALC.EXE|2F5A3C00|PC2|_BOB";     // one product
constexpr char kNoProductText[] = "C:\\GAMES\\SOL.EXE|2F5A3C00|PC1|_ANN";
constexpr char kProductDir[] = "F:\\TARVELLE";
constexpr char kMainPdt[] = "F:\\TARVELLE\\TARVELL.PDT";

// The result of one Invoke.
struct Reply {
  HRESULT hr = S_OK;
  VARTYPE vt = VT_EMPTY;
  std::string text;        // of a string result
  WORD code = 0;           // of the exception record
  bool described = false;  // the record got a description
};

// A string argument, owned by the caller.
VARIANT Str(const char* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

// The text of a string of the library.
std::string StrOf(const CStringDll& s) { return static_cast<LPCSTR>(s); }

// A client object that grants the client interfaces it is told to.
class TestClient final : public IDispatch {
 public:
  explicit TestClient(std::vector<IID> grants) : grants_(std::move(grants)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    bool granted = iid == IID_IUnknown || iid == IID_IDispatch;
    for (const IID& g : grants_) granted = granted || g == iid;
    if (!granted) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the test's stack
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  ULONG refs = 0;

 private:
  std::vector<IID> grants_;
};

// Writes a definition file of products through the library, in the form
// asked for.
void WriteProducts(const char* path, bool self_contained,
                   std::vector<std::pair<std::string, std::string>> products, DWORD mask) {
  CLicenseData db;
  db.EventMask = mask;
  for (const auto& [description, file_name] : products) {
    CProduct* p = db.Products.Add(description.c_str());
    p->Description = description.c_str();
    p->FileName = file_name.c_str();
  }
  CProduct* editor = nullptr;
  if (db.Products.Lookup("Editor", editor)) editor->Owner = "Sales";
  ASSERT_TRUE(database::WriteDefinitionFile(db, path, self_contained)) << path;
}

class AutomationTest : public ::testing::Test {
 protected:
  AutomationTest() : batch_(&tp_) {
    tp_.mem_fs.MakeDirectory("C:\\WINDOWS");
    tp_.mem_fs.MakeDirectory(kProductDir);
    tp_.WriteFile("C:\\WINDOWS\\TARVELL.INI", "[Tarvelle]\r\nProductDir=F:\\TARVELLE\r\n");
    // Starts and closes are switched on, so that every event reaches the
    // batch object as well as the broadcast.
    WriteProducts(kMainPdt, false,
                  {{"Editor", "EDITOR.EXE"},
                   {"Editor Suite", "APPS\\EDITOR.EXE"},
                   {"Calculator", "CALC.EXE"}},
                  0x0308);
    message_ = tp_.messages.RegisterWindowMessage("Tarvelle License Event");
    receiver_ = tp_.messages.AddReceiver(nullptr, [this](HWND, UINT msg, WPARAM w, LPARAM l) {
      if (msg != message_) return LRESULT{0};
      HGLOBAL h = LOWORD(l);
      broadcasts_.push_back(std::to_string(w) + " " +
                            (h != 0 ? static_cast<const char*>(tp_.global_blocks.Lock(h)) : ""));
      if (h != 0) tp_.global_blocks.Unlock(h);
      if (on_broadcast_) on_broadcast_();
      return LRESULT{0};
    });
  }

  ~AutomationTest() override {
    tp_.messages.RemoveReceiver(receiver_);
    if (edit_ != nullptr) edit_->Release();
  }

  // Makes an object as the engine does, through the class object, and
  // stores its interface iid in *object.
  static void MakeObject(REFIID iid, IDispatch** object) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        DllGetClassObject(kLicenseEditClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(object)), S_OK);
    factory->Release();
    ASSERT_NE(*object, nullptr);
  }
  void Make() { MakeObject(IID_IDispatch, &edit_); }

  CLicenseEdit* object() const { return static_cast<CLicenseEdit*>(edit_); }
  CLicenseData& db() const { return *object()->database(); }

  // Invoke with the given arguments (the last positional one first, as the
  // engine lays them out) and, optionally, an exception record.
  Reply InvokeWith(DISPID id, WORD flags, std::vector<VARIANT> args, UINT named = 0,
                   bool with_exception = true, const IID& iid = GUID_NULL) {
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params = {args.data(), named > 0 ? &put : nullptr, static_cast<UINT>(args.size()),
                         named};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT arg_error = 99;
    Reply r;
    r.hr = edit_->Invoke(id, iid, LOCALE_SYSTEM_DEFAULT, flags, &params, &result,
                         with_exception ? &exception : nullptr, &arg_error);
    r.vt = result.vt;
    if (result.vt == VT_BSTR) r.text.assign(result.bstrVal, SysStringLen(result.bstrVal));
    r.code = exception.wCode;
    r.described = exception.bstrDescription != nullptr && *exception.bstrDescription == '\0';
    ClearExcepInfo(&exception);
    VariantClear(&result);
    for (VARIANT& v : args) VariantClear(&v);
    return r;
  }

  // A call by name with one string argument, as `tarvelle batch` makes it.
  Reply Call(const char* member, const char* arg, WORD flags = DISPATCH_METHOD) {
    std::string name = member;
    OLECHAR* names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = edit_->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (FAILED(hr)) {
      Reply r;
      r.hr = hr;
      return r;
    }
    return InvokeWith(id, flags, {Str(arg)});
  }

  CUser* InUse(const char* product, const char* key) {
    CProduct* p = nullptr;
    CUser* u = nullptr;
    if (!db().Products.Lookup(product, p) || !p->InUse.Lookup(key, u)) return nullptr;
    return u;
  }

  TestPlatform tp_;
  FakeBatch batch_;
  UINT message_ = 0;
  int receiver_ = 0;
  std::vector<std::string> broadcasts_;  // "wParam text"
  std::function<void()> on_broadcast_;
  IDispatch* edit_ = nullptr;
};

// --- The names table ---------------------------------------------------------

TEST(NamesTableTest, EveryMemberWithItsParameterInOrder) {
  struct Row {
    const char* member;
    DISPID id;
    const char* param;
  };
  const Row rows[] = {
      {"CLIENT", 0, "IUnknown"},
      {"LOCALNAME", 2, "LOCALNAME"},
      {"Translate", 4, "License Object Script"},
      {"VerifyVersion", 5, "\"script version\""},
      {"GetTargetFiles", 6, "\"method, -data\""},
      {"GetBackupFiles", 7, "\"method, -data\""},
      {"GetUndoScript", 8, "\"method, -data\""},
      {"IsWorkstationOnly", 9, "\"method, -data\""},
      {"GetLicense", 10, "\"Exe|FileTime|User\""},
      {"UpdateLicense", 12, "\"Exe|FileTime|User\""},
      {"ReleaseLicense", 13, "\"Exe|FileTime|User\""},
      {"Event", 14, "\"Type|Time|Exe|FileTime|User\""},
      {"ReadProduct", 15, "\"File\""},
      {"WriteProduct", 16, "\"File\""},
      {"GetCurrentTime", 17, "\"\""},
  };
  ASSERT_EQ(runtime::kEditNameCount, std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Copies: the byte-packed fields cannot be bound to references.
    const runtime::EditMemberEntry e = runtime::kEditNames[i];
    const runtime::EditParamEntry param = e.params[0];
    const DISPID id = e.id, param_id = param.id;
    const WORD param_count = e.param_count;
    EXPECT_STREQ(e.name, rows[i].member);
    EXPECT_EQ(id, rows[i].id) << rows[i].member;
    ASSERT_EQ(param_count, 1) << rows[i].member;
    EXPECT_STREQ(param.name, rows[i].param) << rows[i].member;
    EXPECT_EQ(param_id, rows[i].id) << rows[i].member;
  }
}

TEST(NamesTableTest, ResolvesMembersAndTheirQuotedParameterNames) {
  struct Case {
    std::vector<std::string> names;
    std::vector<DISPID> ids;
    HRESULT hr;
  };
  const Case cases[] = {
      {{"getlicense"}, {10}, S_OK},
      {{"GETCURRENTTIME", "\"\""}, {17, 17}, S_OK},
      {{"VerifyVersion", "\"script version\""}, {5, 5}, S_OK},
      {{"verifyversion", "\"SCRIPT VERSION\""}, {5, 5}, S_OK},
      {{"VerifyVersion", "script version"}, {5, -1}, DISP_E_UNKNOWNNAME},  // quotes missing
      {{"Event", "\"type|time|exe|filetime|user\""}, {14, 14}, S_OK},
      {{"UpdateLicense", "\"File\"", "\"Exe|FileTime|User\""},
       {12, -1, 12},
       DISP_E_UNKNOWNNAME},  // another member's parameter
      {{"CLIENT", "iunknown"}, {0, 0}, S_OK},
      {{"NoSuchMember"}, {-1}, DISP_E_UNKNOWNNAME},
      {{"NoSuchMember", "\"File\""}, {-1, -1}, DISP_E_UNKNOWNNAME},
      {{"GetLicense "}, {-1}, DISP_E_UNKNOWNNAME},  // a trailing blank
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts = c.names;
    std::vector<OLECHAR*> names;
    for (std::string& t : texts) names.push_back(t.data());
    std::vector<DISPID> ids(names.size(), 1234);
    EXPECT_EQ(SEditGetIDsOfNames(runtime::kEditNames, runtime::kEditNameCount, names.data(),
                                 static_cast<UINT>(names.size()), 0, ids.data()),
              c.hr)
        << c.names[0];
    EXPECT_EQ(ids, c.ids) << c.names[0];
  }
}

TEST(NamesTableTest, ZeroOrNullNamesAreRefusedWithoutStoring) {
  DISPID id = 1234;
  char name[] = "Event";
  OLECHAR* names[] = {name};
  EXPECT_EQ(SEditGetIDsOfNames(runtime::kEditNames, runtime::kEditNameCount, names, 0, 0, &id),
            E_INVALIDARG);
  EXPECT_EQ(id, 1234);
  EXPECT_EQ(SEditGetIDsOfNames(runtime::kEditNames, runtime::kEditNameCount, nullptr, 1, 0, &id),
            E_INVALIDARG);
  EXPECT_EQ(SEditGetIDsOfNames(runtime::kEditNames, runtime::kEditNameCount, names, 1, 0, nullptr),
            E_INVALIDARG);
  OLECHAR* null_name[] = {nullptr};
  EXPECT_EQ(SEditGetIDsOfNames(runtime::kEditNames, runtime::kEditNameCount, null_name, 1, 0, &id),
            DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
}

// --- Exports and the class factory --------------------------------------------

TEST_F(AutomationTest, ClassObjectOnlyForItsClassAndNothingLeftBehind) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(kFakeBatchClsid, IID_IClassFactory, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  // A factory asked for an interface it does not have is destroyed.
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(kLicenseEditClsid, IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(runtime::CurrentEditCounts().factories, 0);
  EXPECT_EQ(DllGetClassObject(kLicenseEditClsid, IID_IClassFactory, nullptr), E_POINTER);

  IUnknown* unknown = nullptr;
  ASSERT_EQ(DllGetClassObject(kLicenseEditClsid, IID_IUnknown, reinterpret_cast<void**>(&unknown)),
            S_OK);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(factory->LockServer(TRUE), E_NOTIMPL);
  // An object asked for an interface it does not have is destroyed, and the
  // database it took is given back.
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(runtime::CurrentEditCounts().objects, 0);
  EXPECT_EQ(database::CurrentRegistry().head(), nullptr);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(runtime::CurrentEditCounts().factories, 0);
}

TEST_F(AutomationTest, ObjectsShareTheMainDatabaseAndDecideUnloading) {
  Make();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  CLicenseData* main = object()->database();
  EXPECT_EQ(main, database::CurrentRegistry().Find(""));
  EXPECT_EQ(main->RefCount, 1);
  EXPECT_EQ(StrOf(main->ProductDir), kProductDir);
  EXPECT_EQ(main->Products.GetCount(), 3);

  IDispatch* second = nullptr;
  ASSERT_NO_FATAL_FAILURE(MakeObject(IID_IUnknown, &second));
  EXPECT_EQ(static_cast<CLicenseEdit*>(second)->database(), main);
  EXPECT_EQ(main->RefCount, 2);
  EXPECT_EQ(runtime::CurrentEditCounts().objects, 2);

  UINT count = 7;
  EXPECT_EQ(edit_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  void* info = reinterpret_cast<void*>(1);
  EXPECT_EQ(edit_->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  void* other = nullptr;
  EXPECT_EQ(edit_->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  second->Release();
  EXPECT_EQ(main->RefCount, 1);
  edit_->Release();
  edit_ = nullptr;
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(database::CurrentRegistry().head(), nullptr);
}

// --- Invoke: argument handling and status codes -------------------------------

TEST_F(AutomationTest, InvokeStatusCodes) {
  Make();
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    bool with_argument;
    const IID* iid;
    HRESULT hr;
  };
  const GUID other_iid = IID_IDispatch;
  const Case cases[] = {
      {"flag above the lowest four", runtime::kDispGetCurrentTime, 0x0011, true, &GUID_NULL,
       E_INVALIDARG},
      {"interface not null", runtime::kDispGetCurrentTime, DISPATCH_METHOD, true, &other_iid,
       DISP_E_UNKNOWNINTERFACE},
      {"identifier 1", 1, DISPATCH_METHOD, true, &GUID_NULL, DISP_E_MEMBERNOTFOUND},
      {"identifier 3", 3, DISPATCH_METHOD, true, &GUID_NULL, DISP_E_MEMBERNOTFOUND},
      {"identifier 11", 11, DISPATCH_METHOD, true, &GUID_NULL, DISP_E_MEMBERNOTFOUND},
      {"identifier 18", 18, DISPATCH_METHOD, true, &GUID_NULL, DISP_E_MEMBERNOTFOUND},
      // The argument is fetched before the member is looked for.
      {"identifier 18 without argument", 18, DISPATCH_METHOD, false, &GUID_NULL,
       DISP_E_PARAMNOTFOUND},
      {"GetCurrentTime without argument", runtime::kDispGetCurrentTime, DISPATCH_METHOD, false,
       &GUID_NULL, DISP_E_PARAMNOTFOUND},
      {"property get without argument", 2, DISPATCH_PROPERTYGET, false, &GUID_NULL,
       DISP_E_PARAMNOTFOUND},
  };
  for (const Case& c : cases) {
    std::vector<VARIANT> args;
    if (c.with_argument) args.push_back(Str("x"));
    Reply r = InvokeWith(c.id, c.flags, args, 0, true, *c.iid);
    EXPECT_EQ(r.hr, c.hr) << c.what;
    EXPECT_EQ(r.vt, VT_EMPTY) << c.what;
    EXPECT_EQ(r.code, 0) << c.what;
  }

  // An argument that is no string: the fetch's code and the argument's index.
  VARIANT client;
  VariantInit(&client);
  TestClient c({});
  client.vt = VT_DISPATCH;
  client.pdispVal = &c;
  c.AddRef();
  DISPPARAMS params = {&client, nullptr, 1, 0};
  UINT arg_error = 99;
  EXPECT_EQ(edit_->Invoke(12, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &arg_error),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_error, 0u);
  VariantClear(&client);
  EXPECT_EQ(c.refs, 0u);
  // Without a result variant, string results are freed all the same.
  const long blocks = tp_.memory.live_blocks();
  VARIANT arg = Str("x");
  params = {&arg, nullptr, 1, 0};
  EXPECT_EQ(edit_->Invoke(runtime::kDispGetCurrentTime, GUID_NULL, 0, DISPATCH_METHOD, &params,
                          nullptr, nullptr, nullptr),
            S_OK);
  VariantClear(&arg);
  EXPECT_EQ(tp_.memory.live_blocks(), blocks);
}

TEST_F(AutomationTest, SimpleMembers) {
  Make();
  struct Case {
    const char* member;
    const char* arg;
    HRESULT hr;
    VARTYPE vt;
    const char* text;
  };
  const Case cases[] = {
      {"VerifyVersion", "1.00.00", S_OK, VT_EMPTY, ""},
      {"VerifyVersion", "1.00.01", E_FAIL, VT_EMPTY, ""},
      {"VerifyVersion", "1.0", E_FAIL, VT_EMPTY, ""},
      {"VerifyVersion", "1.00.00 ", E_FAIL, VT_EMPTY, ""},
      {"VerifyVersion", "", E_FAIL, VT_EMPTY, ""},
      {"Translate", "License Object Script", S_OK, VT_BSTR, "License Object Script"},
      {"GetTargetFiles", "copy, -a", S_OK, VT_BSTR, ""},
      {"GetBackupFiles", "copy, -a", S_OK, VT_BSTR, ""},
      {"GetUndoScript", "copy, -a", S_OK, VT_BSTR, ""},
      {"IsWorkstationOnly", "copy, -a", S_OK, VT_EMPTY, ""},
      {"GetCurrentTime", "", S_OK, VT_BSTR, "f4240"},              // 1,000,000
      {"GetLicense", kEditorText, S_OK, VT_BSTR, "Y|2147483647"},  // once for two products
      {"GetLicense", kNoProductText, S_OK, VT_BSTR, "?"},
  };
  for (const Case& c : cases) {
    Reply r = Call(c.member, c.arg);
    EXPECT_EQ(r.hr, c.hr) << c.member << " " << c.arg;
    EXPECT_EQ(r.vt, c.vt) << c.member << " " << c.arg;
    EXPECT_EQ(r.text, c.text) << c.member << " " << c.arg;
  }
  tp_.clock.Set(0x2F000000);
  EXPECT_EQ(Call("GetCurrentTime", "anything").text, "2f000000");
  EXPECT_TRUE(broadcasts_.empty());  // GetLicense raises nothing
  EXPECT_EQ(InUse("Editor", "PC1|_ANN"), nullptr);
}

TEST_F(AutomationTest, TranslateOfAnEmptyTextRaisesException100) {
  Make();
  Reply r = Call("Translate", "");
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.code, runtime::kTranslateExceptionCode);
  EXPECT_TRUE(r.described);
  EXPECT_EQ(r.vt, VT_EMPTY);
  // Without an exception record the code is the same.
  r = InvokeWith(runtime::kDispTranslate, DISPATCH_METHOD, {Str("")}, 0, false);
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  // A null string is an empty value, not an exception.
  VARIANT null_string;
  VariantInit(&null_string);
  null_string.vt = VT_BSTR;
  r = InvokeWith(runtime::kDispTranslate, DISPATCH_METHOD, {null_string});
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.vt, VT_EMPTY);
}

// --- Properties --------------------------------------------------------------

TEST_F(AutomationTest, LocalNameGetAndPut) {
  Make();
  Reply r = Call("LOCALNAME", "", DISPATCH_PROPERTYGET);  // before any put
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(InvokeWith(2, DISPATCH_PROPERTYPUT, {Str("PC-7")}, 1).hr, S_OK);
  EXPECT_EQ(Call("localname", "ignored", DISPATCH_PROPERTYGET).text, "PC-7");
  EXPECT_EQ(InvokeWith(2, DISPATCH_PROPERTYPUT, {Str("")}, 1).hr, S_OK);
  r = Call("LOCALNAME", "", DISPATCH_PROPERTYGET);
  EXPECT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(r.text, "");

  // A put needs exactly one argument, the named property-put one.
  EXPECT_EQ(InvokeWith(2, DISPATCH_PROPERTYPUT, {Str("a"), Str("b")}, 1).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(InvokeWith(2, DISPATCH_PROPERTYPUT, {}, 0).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(InvokeWith(2, DISPATCH_PROPERTYPUT, {Str("a")}, 0).hr, DISP_E_PARAMNOTOPTIONAL);
  BSTR name = object()->get_LOCALNAME();
  EXPECT_STREQ(name, "");  // nothing was stored
  SysFreeString(name);

  // Called as neither get nor put.
  r = Call("LOCALNAME", "x", DISPATCH_METHOD);
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(InvokeWith(2, DISPATCH_METHOD, {Str("x")}, 0, false).hr, DISP_E_PARAMNOTFOUND);
}

TEST_F(AutomationTest, ClientKeepsTheInterfacesItGrantsUntilReplaced) {
  Make();
  // A get before any put gives no object, and nothing to release.
  {
    VARIANT arg = Str("");
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(
        edit_->Invoke(0, GUID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
    EXPECT_EQ(result.pdispVal, nullptr);
    VariantClear(&result);
    VariantClear(&arg);
  }
  auto put = [&](IDispatch* client, WORD flags = DISPATCH_PROPERTYPUTREF) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = client;
    if (client != nullptr) client->AddRef();
    return InvokeWith(0, flags, {v}, 1).hr;
  };

  TestClient first({runtime::kClientIidA, runtime::kClientIidC});
  ASSERT_EQ(put(&first), S_OK);
  EXPECT_EQ(object()->client(), &first);
  EXPECT_EQ(object()->client_interface(0), &first);
  EXPECT_EQ(object()->client_interface(1), nullptr);
  EXPECT_EQ(object()->client_interface(2), &first);
  EXPECT_EQ(first.refs, 3u);  // the client, A and C

  // Putting the same client again keeps the same references.
  ASSERT_EQ(put(&first, DISPATCH_PROPERTYPUT), S_OK);
  EXPECT_EQ(first.refs, 3u);

  // A get hands out a reference of its own.
  {
    VARIANT arg = Str("");
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(
        edit_->Invoke(0, GUID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result.pdispVal, &first);
    EXPECT_EQ(first.refs, 4u);
    VariantClear(&result);
    VariantClear(&arg);
  }

  TestClient second({runtime::kClientIidB});
  ASSERT_EQ(put(&second), S_OK);
  EXPECT_EQ(first.refs, 0u);
  EXPECT_EQ(second.refs, 2u);
  EXPECT_EQ(object()->client_interface(1), &second);

  // A null client lets go of everything.
  ASSERT_EQ(put(nullptr), S_OK);
  EXPECT_EQ(second.refs, 0u);
  EXPECT_EQ(object()->client(), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(object()->client_interface(i), nullptr);
  // An empty value is no client either; a string cannot become one.
  VARIANT empty;
  VariantInit(&empty);
  EXPECT_EQ(InvokeWith(0, DISPATCH_PROPERTYPUT, {empty}, 1).hr, S_OK);
  EXPECT_EQ(InvokeWith(0, DISPATCH_PROPERTYPUT, {Str("client")}, 1).hr, DISP_E_TYPEMISMATCH);

  // The last Release gives back what the object holds.
  ASSERT_EQ(put(&second), S_OK);
  EXPECT_EQ(second.refs, 2u);
  edit_->Release();
  edit_ = nullptr;
  EXPECT_EQ(second.refs, 0u);
}

// --- Running users and their events -------------------------------------------

TEST_F(AutomationTest, UpdateTwiceGivesOneStartAndReleaseTwiceTwoCloses) {
  Make();
  // Two products match: one "Y", one start for each.
  Reply r = Call("UpdateLicense", kEditorText);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.text, "Y");
  const std::string started = std::string("1008 ") + kEditorText;
  EXPECT_EQ(broadcasts_, (std::vector<std::string>{started, started}));
  std::vector<std::string> records = batch_.records();
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<std::string>{"01008|F4240||Editor Suite|PC1|_ANN|",
                                               "01008|F4240||Editor(Sales)|PC1|_ANN|"}));
  for (const char* product : {"Editor", "Editor Suite"}) {
    CUser* u = InUse(product, "PC1|_ANN");
    ASSERT_NE(u, nullptr) << product;
    EXPECT_EQ(u->Start, 1000000);
    EXPECT_EQ(u->LastSeen, 1000000);
    EXPECT_EQ(StrOf(u->Program), "C:\\APPS\\EDITOR.EXE");
  }
  EXPECT_EQ(InUse("Calculator", "PC1|_ANN"), nullptr);

  // Already running: no event, only LastSeen moves.
  tp_.clock.Advance(600);
  EXPECT_EQ(Call("UpdateLicense", kEditorText).text, "Y");
  EXPECT_EQ(broadcasts_.size(), 2u);
  ASSERT_NE(InUse("Editor", "PC1|_ANN"), nullptr);
  EXPECT_EQ(InUse("Editor", "PC1|_ANN")->Start, 1000000);
  EXPECT_EQ(InUse("Editor", "PC1|_ANN")->LastSeen, 1000600);

  // Each release raises a close for each product, running or not.
  broadcasts_.clear();
  EXPECT_EQ(Call("ReleaseLicense", kEditorText).text, "Y");
  EXPECT_EQ(InUse("Editor", "PC1|_ANN"), nullptr);
  EXPECT_EQ(InUse("Editor Suite", "PC1|_ANN"), nullptr);
  EXPECT_EQ(Call("ReleaseLicense", kEditorText).text, "Y");
  const std::string closed = std::string("1009 ") + kEditorText;
  EXPECT_EQ(broadcasts_, (std::vector<std::string>(4, closed)));
  EXPECT_EQ(batch_.records().size(), 6u);

  // A user on another computer is another running user.
  EXPECT_EQ(Call("UpdateLicense", kCalcText).text, "Y");
  EXPECT_NE(InUse("Calculator", "PC2|_BOB"), nullptr);
  broadcasts_.clear();
  for (const char* member : {"UpdateLicense", "ReleaseLicense"}) {
    EXPECT_EQ(Call(member, kNoProductText).text, "?") << member;
  }
  EXPECT_TRUE(broadcasts_.empty());
}

TEST_F(AutomationTest, KeysAndProgramsAreMadeFitForRecords) {
  Make();
  // A CR from a DOS line end, and lower case.
  EXPECT_EQ(Call("UpdateLicense", "c:\\apps\\calc.exe|0|PC1|_ANN\r").text, "Y");
  CUser* u = InUse("Calculator", "PC1|_ANN_");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(StrOf(u->Program), "C:\\APPS\\CALC.EXE");

  struct Case {
    const char* text;
    const char* key;
  };
  const Case cases[] = {
      {"C:\\APP.EXE|2A3F|PC-7|_ANN", "PC-7|_ANN"},
      {"C:\\APP.EXE|2A3F|_ANN", "_ANN"},  // one key: the last field present
      {"C:\\APP.EXE|2A3F", "2A3F"},
      {"C:\\APP.EXE", "C:\\APP.EXE"},
      {"C:\\APP.EXE|2A3F||_ANN", "|_ANN"},  // no computer
      {"C:\\APP.EXE|2A3F|PC1|_ANN|more", "PC1|_ANN_more"},
      {"C:\\APP.EXE|2A3F|PC\t1|_A\x01N", "PC_1|_A_N"},
  };
  for (const Case& c : cases) EXPECT_EQ(runtime::ProductUserKey(c.text), c.key) << c.text;
}

TEST_F(AutomationTest, EventMemberRaisesTheGivenTypeForEveryMatchingProduct) {
  Make();
  struct Case {
    const char* spec;
    const char* reply;
    std::vector<std::string> records;  // sorted
  };
  const Case cases[] = {
      {"8|0|C:\\APPS\\EDITOR.EXE|2A3F|U1",
       "Y",
       {"01008|F4240||Editor Suite|U1|U1|", "01008|F4240||Editor(Sales)|U1|U1|"}},
      {" \t-247|2F000000|C:\\TOOLS\\CALC.EXE|2A3F|PC1|_ANN|more",
       "Y",
       {"01009|2F000000||Calculator|PC1|_ANN|more"}},  // -247 is 9 in 8 bits
      {"120|2f0000zz|C:\\TOOLS\\CALC.EXE|0|PC1|_ANN", "Y", {"01120|2F0000||Calculator|PC1|_ANN|"}},
      {"8|0|C:\\GAMES\\SOL.EXE|2A3F|U1", "?", {}},
      {"8", "?", {}},
  };
  for (const Case& c : cases) {
    size_t before = batch_.records().size();
    EXPECT_EQ(Call("Event", c.spec).text, c.reply) << c.spec;
    std::vector<std::string> records(batch_.records().begin() + static_cast<long>(before),
                                     batch_.records().end());
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, c.records) << c.spec;
  }
  EXPECT_EQ(InUse("Editor", "U1"), nullptr);  // events change no running users
}

TEST_F(AutomationTest, ReceiversMayReloadTheDatabaseOrDropTheObject) {
  Make();
  // A receiver that reloads the database replaces every product while the
  // first event is being broadcast; the second product still gets its event.
  int reloads = 0;
  on_broadcast_ = [&] {
    if (reloads++ == 0) db().Load(nullptr);
  };
  EXPECT_EQ(Call("UpdateLicense", kEditorText).text, "Y");
  EXPECT_EQ(broadcasts_.size(), 2u);
  EXPECT_EQ(db().Products.GetCount(), 3);
  // The reload dropped the first product's entry, not the second's.
  EXPECT_EQ(
      (InUse("Editor", "PC1|_ANN") != nullptr) + (InUse("Editor Suite", "PC1|_ANN") != nullptr), 1);

  // A receiver that gives back the engine's reference: the call still ends
  // well, and the object goes when it does.
  on_broadcast_ = [&] {
    if (edit_ != nullptr) {
      IDispatch* e = edit_;
      edit_ = nullptr;
      e->Release();
    }
  };
  IDispatch* e = edit_;
  VARIANT arg = Str(kEditorText);
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(e->Invoke(runtime::kDispReleaseLicense, GUID_NULL, 0, DISPATCH_METHOD, &params, &result,
                      nullptr, nullptr),
            S_OK);
  EXPECT_STREQ(result.bstrVal, "Y");
  VariantClear(&result);
  VariantClear(&arg);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(database::CurrentRegistry().head(), nullptr);
}

// --- Import and export of definitions ------------------------------------------

TEST_F(AutomationTest, ReadProductImportsAWholeFileAndDeletesIt) {
  Make();
  WriteProducts("C:\\IMPORT.PDT", true, {{"Imported", "NEW.EXE"}}, 0x0008);
  EXPECT_EQ(Call("ReadProduct", "C:\\IMPORT.PDT").hr, S_OK);
  EXPECT_EQ(tp_.ReadFile("C:\\IMPORT.PDT"), "<missing>");
  // The product directory's definitions are the imported ones, and so is
  // the reloaded database.
  CProduct* p = nullptr;
  EXPECT_TRUE(db().Products.Lookup("Imported", p));
  EXPECT_EQ(db().Products.GetCount(), 1);
  EXPECT_EQ(StrOf(db().ProductDir), kProductDir);
  CLicenseData* saved = CLicenseData::GetStatic(kMainPdt);
  ASSERT_NE(saved, nullptr);
  EXPECT_TRUE(saved->Products.Lookup("Imported", p));
  EXPECT_EQ(saved->Products.GetCount(), 1);
  CLicenseData::FreeStatic(saved);
  EXPECT_EQ(Call("UpdateLicense", "C:\\NEW.EXE|0|PC1|_ANN").text, "Y");
}

TEST_F(AutomationTest, ReadProductOfAFileThatCannotBeReadChangesNothing) {
  Make();
  WriteProducts("C:\\GOOD.PDT", true, {{"Imported", "NEW.EXE"}, {"Other", "OTHER.EXE"}}, 0x0008);
  const std::string good = tp_.ReadFile("C:\\GOOD.PDT");
  const std::string main_before = tp_.ReadFile(kMainPdt);
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"cut inside the options", good.substr(0, 3)},
      {"not a definition file", std::string(40, '\xFF')},
  };
  for (const Case& c : cases) {
    tp_.WriteFile("C:\\BAD.PDT", c.content);
    EXPECT_TRUE(FAILED(Call("ReadProduct", "C:\\BAD.PDT").hr)) << c.what;
    EXPECT_EQ(tp_.ReadFile("C:\\BAD.PDT"), c.content) << c.what;
    EXPECT_EQ(tp_.ReadFile(kMainPdt), main_before) << c.what;
    EXPECT_EQ(db().Products.GetCount(), 3) << c.what;
  }
  // A file that is missing fails; no file at all names nothing to do.
  EXPECT_TRUE(FAILED(Call("ReadProduct", "C:\\MISSING.PDT").hr));
  EXPECT_EQ(Call("ReadProduct", "").hr, S_OK);
  EXPECT_EQ(tp_.ReadFile(kMainPdt), main_before);
  EXPECT_EQ(db().Products.GetCount(), 3);
  // A deletion that fails after a whole read: the import is saved, the file
  // stays.
  tp_.WriteFile("C:\\GOOD2.PDT", good);
  tp_.faults.FailNth(FaultKind::kDelete, 1);
  EXPECT_FALSE(runtime::ReadProduct(db(), "C:\\GOOD2.PDT").ok());
  EXPECT_EQ(tp_.ReadFile("C:\\GOOD2.PDT"), good);
  EXPECT_EQ(db().Products.GetCount(), 2);
}

// A full disk fails the save that takes the import in: the import stays,
// the product directory keeps its definitions, and the call says so. Once
// there is room again the same import goes through.
TEST_F(AutomationTest, ReadProductOnAFullDiskKeepsTheImport) {
  Make();
  WriteProducts("C:\\IMPORT.PDT", true, {{"Imported", "NEW.EXE"}}, 0x0008);
  const std::string import = tp_.ReadFile("C:\\IMPORT.PDT");
  const std::string main_before = tp_.ReadFile(kMainPdt);
  tp_.fault_fs.SetDiskFull(10);
  Reply r = Call("ReadProduct", "C:\\IMPORT.PDT");
  tp_.fault_fs.ClearDiskFull();
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(tp_.ReadFile("C:\\IMPORT.PDT"), import);
  EXPECT_EQ(tp_.ReadFile(kMainPdt), main_before);
  EXPECT_EQ(db().Products.GetCount(), 3);
  // The cause, through the members' own result.
  tp_.fault_fs.SetDiskFull(10);
  Status s = runtime::ReadProduct(db(), "C:\\IMPORT.PDT");
  tp_.fault_fs.ClearDiskFull();
  EXPECT_TRUE(s.IsDiskFull()) << s.ToString();
  EXPECT_NE(s.message().find(kMainPdt), std::string::npos) << s.message();

  EXPECT_EQ(Call("ReadProduct", "C:\\IMPORT.PDT").hr, S_OK);
  EXPECT_EQ(tp_.ReadFile("C:\\IMPORT.PDT"), "<missing>");
  EXPECT_EQ(db().Products.GetCount(), 1);
}

// Event replies with a failure when the batch object refused the record (its
// log could not be appended to); a record that went through replies "Y".
TEST_F(AutomationTest, EventThatTheBatchObjectRefusesFails) {
  Make();
  const std::string spec = std::string("101|0|") + kCalcText;  // always delivered
  EXPECT_EQ(Call("Event", spec.c_str()).text, "Y");
  EXPECT_EQ(batch_.records().size(), 1u);
  batch_.fail_invoke = true;
  Reply r = Call("Event", spec.c_str());
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  Status delivery;
  EXPECT_STREQ(runtime::PostEvents(db(), spec.c_str(), &delivery), "Y");
  EXPECT_FALSE(delivery.ok());
  // Nothing to deliver is no failure: a product that matches nothing, and
  // a type that is switched off.
  EXPECT_EQ(Call("Event", (std::string("101|0|") + kNoProductText).c_str()).text, "?");
  EXPECT_EQ(Call("Event", (std::string("40|0|") + kCalcText).c_str()).text, "Y");
}

TEST_F(AutomationTest, WriteProductWritesASelfContainedFile) {
  Make();
  EXPECT_EQ(Call("UpdateLicense", kCalcText).text, "Y");
  Reply r = Call("WriteProduct", "C:\\OUT.PDT");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.vt, VT_EMPTY);
  CLicenseData copy;
  ASSERT_TRUE(database::ReadDefinitionFile(copy, "C:\\OUT.PDT", true));
  EXPECT_EQ(copy.Products.GetCount(), 3);
  EXPECT_EQ(copy.EventMask, 0x0308u);
}

// --- The platform's property-put fetch -----------------------------------------

TEST(PropertyPutParamTest, OnlyTheSingleNamedPutArgument) {
  TestPlatform tp;
  VARIANT arg = Str("12");
  DISPID put = DISPID_PROPERTYPUT, other = 3;
  VARIANT out;
  UINT err = 99;
  DISPPARAMS params = {&arg, &put, 1, 1};
  ASSERT_EQ(DispGetPropertyPutParam(&params, VT_I4, &out, &err), S_OK);
  EXPECT_EQ(out.lVal, 12);
  EXPECT_EQ(DispGetPropertyPutParam(&params, VT_DISPATCH, &out, &err), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(err, 0u);
  params.rgdispidNamedArgs = &other;
  EXPECT_EQ(DispGetPropertyPutParam(&params, VT_BSTR, &out, &err), DISP_E_PARAMNOTOPTIONAL);
  params = {&arg, nullptr, 1, 0};
  EXPECT_EQ(DispGetPropertyPutParam(&params, VT_BSTR, &out, &err), DISP_E_PARAMNOTOPTIONAL);
  params = {&arg, &put, 0, 0};
  EXPECT_EQ(DispGetPropertyPutParam(&params, VT_BSTR, &out, &err), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(DispGetPropertyPutParam(nullptr, VT_BSTR, &out, &err), DISP_E_BADPARAMCOUNT);
  VariantClear(&arg);

  long blocks = tp.memory.live_blocks();
  EXCEPINFO e;
  FillExcepInfo(&e, 100, DISP_E_EXCEPTION);
  EXPECT_EQ(e.wCode, 100);
  EXPECT_EQ(e.scode, 0);
  EXPECT_STREQ(e.bstrDescription, "");
  ClearExcepInfo(&e);
  EXPECT_EQ(e.bstrDescription, nullptr);
  FillExcepInfo(&e, 0, DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(e.scode, DISP_E_PARAMNOTFOUND);
  ClearExcepInfo(&e);
  EXPECT_EQ(tp.memory.live_blocks(), blocks);
}

// --- `tarvelle batch` on the host ---------------------------------------------

// A small network in a temporary directory: drives C and F, "TARVELL.INI",
// a product directory with two products whose starts and closes are logged,
// and the built batch module as the event log's writer.
class BatchCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvelle-batch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directories(dir_ + "/C/WINDOWS");
    std::filesystem::create_directories(dir_ + "/F/TARVELLE");
    std::ofstream(dir_ + "/C/WINDOWS/TARVELL.INI") << "[Tarvelle]\r\nProductDir=F:\\TARVELLE\r\n";
    std::ofstream(dir_ + "/classes.ini")
        << "[Classes]\nTarvelle.NAS_Batch={C4AF0214-C1B7-4D9F-B964-364BBCA80F87},"
        << TARVELLE_BATCH_MODULE << "\n";
    profile_ = dir_ + "/machine.ini";
    std::ofstream(profile_) << "[Drives]\nC=C\nF=F\n[Objects]\nRegistry=classes.ini\n"
                               "EventLog=events.log\n";
    MachineProfile profile;
    ASSERT_TRUE(MachineProfile::LoadFile(profile_, &profile).ok());
    HostServices host(profile);
    LibraryContext context(host.platform());
    ScopedLibraryContext use(&context);
    WriteProducts(kMainPdt, false, {{"Editor", "EDITOR.EXE"}, {"Calculator", "CALC.EXE"}}, 0x0308);
  }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the tool with args, and input, when given, as its standard input.
  std::string Batch(const std::string& args, int* status, const char* input = nullptr) {
    std::string redirect;
    if (input != nullptr) {
      std::ofstream(dir_ + "/input.txt", std::ios::binary) << input;
      redirect = " < " + dir_ + "/input.txt";
    }
    return RunCommand(
        "TARVELLE_MACHINE=" + profile_ + " " + TARVELLE_CLI + " batch " + args + redirect, status);
  }

  // The event codes of the log's records, in order.
  std::vector<std::string> LoggedCodes() {
    std::istringstream log(ReadAll(dir_ + "/events.log"));
    std::vector<std::string> codes;
    for (std::string line; std::getline(log, line);) codes.push_back(line.substr(0, 6));
    return codes;
  }

  std::string dir_, profile_;
};

TEST_F(BatchCommandTest, OneReplyForEachCallFromAFileOrTheStandardInput) {
  const std::string script =
      "VerifyVersion 1.00.00\n"
      "VerifyVersion 1.0\n"
      "\n"
      "# a comment\n"
      "UpdateLicense C:\\APPS\\EDITOR.EXE|2F5A3C00|PC1|_ANN\r\n"
      "UpdateLicense C:\\APPS\\EDITOR.EXE|2F5A3C00|PC1|_ANN\n"
      "GetLicense C:\\APPS\\EDITOR.EXE|2F5A3C00|PC1|_ANN\n"
      "ReleaseLicense C:\\APPS\\EDITOR.EXE|2F5A3C00|PC1|_ANN\n"
      "updatelicense C:\\GAMES\\SOL.EXE|0|PC1|_ANN\n"
      "Translate  two  words\n"
      "Translate\n"
      "NoSuchMember x\n"
      "LOCALNAME PC-7\n"
      "put LOCALNAME PC-7\n"
      "get LOCALNAME\n"
      "WriteProduct C:\\OUT.PDT\n"
      "Event 120|2F000000|C:\\TOOLS\\CALC.EXE|0|PC2|_BOB";  // no line end
  const std::string replies =
      "\n"
      "0x80000008\n"
      "Y\n"
      "Y\n"
      "Y|2147483647\n"
      "Y\n"
      "?\n"
      "two  words\n"
      "0x80020009\n"
      "0x80020006\n"
      "0x80020009\n"
      "\n"
      "PC-7\n"
      "\n"
      "Y\n";
  std::ofstream(dir_ + "/calls.txt", std::ios::binary) << script;
  int status = -1;
  EXPECT_EQ(Batch(dir_ + "/calls.txt", &status), replies);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/C/OUT.PDT"));
  // The start is logged once, the close once, the event of type 120 once.
  EXPECT_EQ(LoggedCodes(), (std::vector<std::string>{"01008|", "01009|", "01120|"}));

  // The same calls through the standard input give the same replies; the
  // start is logged again, since every run begins with no running users.
  EXPECT_EQ(Batch("< " + dir_ + "/calls.txt", &status), replies);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(LoggedCodes().size(), 6u);
  EXPECT_EQ(Batch("- < " + dir_ + "/calls.txt", &status), replies);
  std::string time = Batch("", &status, "GetCurrentTime\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(time.find_first_not_of("0123456789abcdef"), time.size() - 1) << time;
}

TEST_F(BatchCommandTest, ErrorsAndHelp) {
  int status = -1;
  std::string out = Batch(dir_ + "/missing.txt 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("missing.txt"), std::string::npos) << out;

  out = RunCommand(
      "TARVELLE_MACHINE=" + dir_ + "/nothing.ini " + TARVELLE_CLI + " batch </dev/null 2>&1",
      &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;

  // Without a product directory every product text is unknown.
  std::filesystem::remove(dir_ + "/C/WINDOWS/TARVELL.INI");
  out = Batch("2>&1", &status, "GetLicense C:\\APPS\\EDITOR.EXE|0|PC1|_ANN\n");
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("ProductDir"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 2), "?\n") << out;

  out = Batch("--help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("UpdateLicense"), std::string::npos) << out;
}

}  // namespace
}  // namespace tarvelle::testing
