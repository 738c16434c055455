// The platform's object services that delivery relies on: GUIDs, system
// strings, variants, the parameter fetch, modules by name, the class
// registries (the host one over a registry file and real server modules),
// and global blocks.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "objects/class_registry.h"
#include "objects/com.h"
#include "objects/modules.h"
#include "platform/global_blocks.h"
#include "platform/ini_file.h"
#include "support/fake_batch_helpers.h"
#include "support/test_platform.h"
#include "support/time_limit.h"

namespace tarvelle::testing {
namespace {

using namespace platform;

TEST(GuidTest, TextForms) {
  GUID g;
  ASSERT_TRUE(GuidFromString("{c4af0214-C1B7-4d9f-B964-364BBCA80F87}", &g));
  EXPECT_EQ(GuidToString(g), "{C4AF0214-C1B7-4D9F-B964-364BBCA80F87}");
  EXPECT_EQ(g.Data1, 0xC4AF0214u);
  EXPECT_EQ(g.Data4[7], 0x87);
  EXPECT_EQ(GuidToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
  const char* bad[] = {
      "",
      "C4AF0214-C1B7-4D9F-B964-364BBCA80F87",     // no braces
      "{C4AF0214-C1B7-4D9F-B964-364BBCA80F8}",    // short
      "{C4AF0214-C1B7-4D9F-B964-364BBCA80F870}",  // long
      "{C4AF0214-C1B7-4D9F-B964364BBCA80F87-}",   // dash misplaced
      "{G4AF0214-C1B7-4D9F-B964-364BBCA80F87}",   // not hexadecimal
  };
  for (const char* s : bad) {
    GUID out = GUID_NULL;
    EXPECT_FALSE(GuidFromString(s, &out)) << s;
    EXPECT_EQ(out, GUID_NULL) << s;
  }
}

TEST(SystemStringTest, LengthPrefixedCopiesFromTheContextsMemory) {
  TestPlatform tp;
  long blocks = tp.memory.live_blocks();
  BSTR s = SysAllocString("Event");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "Event");
  EXPECT_EQ(SysStringLen(s), 5u);
  BSTR n = SysAllocStringLen("a\0b", 3);
  EXPECT_EQ(SysStringLen(n), 3u);
  EXPECT_EQ(std::string(n, 3), std::string("a\0b", 3));
  EXPECT_EQ(n[3], '\0');
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(tp.memory.live_blocks(), blocks + 2);
  SysFreeString(s);
  SysFreeString(n);
  SysFreeString(nullptr);
  EXPECT_EQ(tp.memory.live_blocks(), blocks);
  tp.faults.FailNth(FaultKind::kAllocate, 1);
  EXPECT_EQ(SysAllocString("x"), nullptr);
}

// An object that counts its references and answers IDispatch on request.
class Counted final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || (iid == IID_IDispatch && dispatch)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* c) override {
    *c = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  ULONG refs = 1;
  bool dispatch = true;
};

TEST(VariantTest, ConversionsOwnWhatTheyHold) {
  TestPlatform tp;
  long blocks = tp.memory.live_blocks();
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_I4;
  a.lVal = -42;
  ASSERT_EQ(VariantChangeType(&b, &a, 0, VT_BSTR), S_OK);
  EXPECT_EQ(b.vt, VT_BSTR);
  EXPECT_STREQ(b.bstrVal, "-42");
  ASSERT_EQ(VariantChangeType(&a, &b, 0, VT_I2), S_OK);  // back, in place of a
  EXPECT_EQ(a.vt, VT_I2);
  EXPECT_EQ(a.iVal, -42);
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString("12x");
  EXPECT_EQ(VariantChangeType(&a, &text, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(a.vt, VT_I2);  // left as it was
  VARIANT empty;
  VariantInit(&empty);
  ASSERT_EQ(VariantChangeType(&a, &empty, 0, VT_BSTR), S_OK);
  EXPECT_STREQ(a.bstrVal, "");
  VariantClear(&a);
  VariantClear(&b);
  VariantClear(&text);
  EXPECT_EQ(tp.memory.live_blocks(), blocks);

  Counted object;
  VARIANT unk, disp;
  VariantInit(&unk);
  VariantInit(&disp);
  unk.vt = VT_UNKNOWN;
  unk.punkVal = &object;
  object.AddRef();
  ASSERT_EQ(VariantChangeType(&disp, &unk, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(disp.pdispVal, &object);
  EXPECT_EQ(object.refs, 3u);
  VariantClear(&disp);
  VariantClear(&unk);
  EXPECT_EQ(object.refs, 1u);
  object.dispatch = false;
  unk.vt = VT_UNKNOWN;
  unk.punkVal = &object;
  EXPECT_EQ(VariantChangeType(&disp, &unk, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(object.refs, 1u);
}

TEST(DispGetParamTest, PositionsCountFromTheEndOfTheArguments) {
  TestPlatform tp;
  VARIANT args[3];
  for (VARIANT& v : args) VariantInit(&v);
  args[0].vt = VT_I4;  // named argument
  args[0].lVal = 1;
  args[1].vt = VT_I4;  // positional 1
  args[1].lVal = 22;
  args[2].vt = VT_BSTR;  // positional 0
  args[2].bstrVal = SysAllocString("first");
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {args, &named, 3, 1};
  VARIANT out;
  UINT err = 99;
  ASSERT_EQ(DispGetParam(&params, 0, VT_BSTR, &out, &err), S_OK);
  EXPECT_STREQ(out.bstrVal, "first");
  VariantClear(&out);
  ASSERT_EQ(DispGetParam(&params, 1, VT_BSTR, &out, &err), S_OK);
  EXPECT_STREQ(out.bstrVal, "22");
  VariantClear(&out);
  EXPECT_EQ(DispGetParam(&params, 2, VT_BSTR, &out, &err), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(DispGetParam(&params, 0, VT_DISPATCH, &out, &err), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(err, 0u);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(DispGetParam(&none, 0, VT_BSTR, &out, nullptr), DISP_E_PARAMNOTFOUND);
  VariantClear(&args[2]);
}

TEST(ModuleTableTest, ModulesByNameOnly) {
  ModuleTable table;
  EXPECT_EQ(table.LoadLibrary("KERNEL.EXE"), nullptr);
  EXPECT_EQ(table.LoadLibrary("/usr/lib/OLE2.DLL"), nullptr);  // never a host file
  EXPECT_EQ(table.LoadLibrary(nullptr), nullptr);
  HMODULE ole2 = table.LoadLibrary("ole2.dll");
  ASSERT_NE(ole2, nullptr);
  EXPECT_EQ(table.LoadLibrary("OLE2.DLL"), ole2);
  EXPECT_EQ(table.load_count("OLE2.DLL"), 2);
  EXPECT_EQ(table.GetProcAddress(ole2, "OLEINITIALIZE"), reinterpret_cast<void*>(&OleInitialize));
  EXPECT_EQ(table.GetProcAddress(ole2, "OleInitialize"), nullptr);     // names are exact
  EXPECT_EQ(table.GetProcAddress(ole2, "COCREATEINSTANCE"), nullptr);  // another module's
  table.FreeLibrary(ole2);
  table.FreeLibrary(ole2);
  EXPECT_EQ(table.load_count("OLE2.DLL"), 0);
  EXPECT_EQ(table.GetProcAddress(ole2, "OLEINITIALIZE"), nullptr);  // not loaded any more
  table.FreeLibrary(ole2);                                          // ignored
  EXPECT_EQ(table.load_count("OLE2.DLL"), 0);
  HMODULE compobj = table.LoadLibrary("COMPOBJ.DLL");
  EXPECT_EQ(*static_cast<const GUID*>(table.GetProcAddress(compobj, "_IID_IUNKNOWN")),
            IID_IUnknown);
  EXPECT_EQ(table.SetErrorMode(0x8000), 0u);
  EXPECT_EQ(table.SetErrorMode(0), 0x8000u);
  table.FreeLibrary(compobj);
}

// A factory that counts its live instances and may turn its interface down.
class CountedFactory final : public SingleInterfaceObject<IClassFactory, IID_IClassFactory> {
 public:
  CountedFactory(int* live, bool offers) : live_(live), offers_(offers) { ++*live_; }
  ~CountedFactory() override { --*live_; }
  HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  bool Offers() const override { return offers_; }
  int* live_;
  bool offers_;
};

TEST(SingleInterfaceObjectTest, HandsOutItsInterfacesAndDiesWithTheLastReference) {
  struct Case {
    const IID& iid;
    bool offers;
    HRESULT expected;
  };
  const Case cases[] = {
      {IID_IUnknown, true, S_OK},           {IID_IClassFactory, true, S_OK},
      {IID_IUnknown, false, S_OK},          {IID_IClassFactory, false, E_NOINTERFACE},
      {IID_IDispatch, true, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GuidToString(c.iid) + (c.offers ? " offered" : " declined"));
    int live = 0;
    void* out = &live;
    EXPECT_EQ(QueryNewObject(new CountedFactory(&live, c.offers), c.iid, &out), c.expected);
    if (c.expected != S_OK) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(live, 0);
      continue;
    }
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(live, 1);
    auto* unknown = static_cast<IUnknown*>(static_cast<IClassFactory*>(out));
    EXPECT_EQ(unknown->QueryInterface(c.iid, nullptr), E_POINTER);
    EXPECT_EQ(unknown->AddRef(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(live, 1);
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_EQ(live, 0);
  }
}

TEST(ObjectServicesTest, CreationNeedsInitialisationAndAnInProcessContext) {
  TestPlatform tp;
  FakeBatch batch(&tp);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID("tarvelle.nas_batch", &clsid), S_OK);
  EXPECT_EQ(clsid, kFakeBatchClsid);
  EXPECT_EQ(CLSIDFromProgID("Tarvelle.Other", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), CO_E_CLASSSTRING);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(OleInitialize(nullptr), S_OK);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                             IID_IDispatch, &object),
            S_OK);
  EXPECT_EQ(batch.live(), 1);  // the class object is gone, the object lives
  static_cast<IDispatch*>(object)->Release();
  EXPECT_EQ(batch.live(), 0);
  OleUninitialize();
  OleUninitialize();
  OleUninitialize();  // one too many: ignored
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  OleUninitialize();
}

// A registry file in a temporary directory of the host.
class HostRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvelle-registry-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/classes.ini";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  HRESULT Create(ClassRegistry* registry, const char* prog_id) {
    CLSID clsid;
    HRESULT hr = registry->FindProgID(prog_id, &clsid);
    if (FAILED(hr)) return hr;
    IClassFactory* factory = nullptr;
    hr = registry->GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
      EXPECT_EQ(factory, nullptr);
      return hr;
    }
    factory->Release();
    return hr;
  }

  std::string dir_, path_;
};

// The absolute path of a shared object of the host that exports no class
// objects.
std::string SystemLibrary() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&getpid), &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

TEST_F(HostRegistryTest, ServerModulesLoadByAbsolutePathOnly) {
  const std::string module = TARVELLE_BATCH_MODULE;
  std::string system = SystemLibrary();
  ASSERT_EQ(system.substr(0, 1), "/");
  const std::string clsid = "{C4AF0214-C1B7-4D9F-B964-364BBCA80F87}";
  Write(
      "; test classes\r\n[Classes]\r\n"
      "Tarvelle.NAS_Batch=" +
      clsid + "," + module +
      "\r\n"
      "Bare.Name={00000000-0000-0000-0000-000000000001},tarvelle_batch.so\r\n"
      "Relative.Name={00000000-0000-0000-0000-000000000002},./tarvelle_batch.so\r\n"
      "Missing.Module={00000000-0000-0000-0000-000000000003},/nonexistent/x.so\r\n"
      "No.Export={00000000-0000-0000-0000-000000000004}," +
      system +
      "\r\n"
      "Wrong.Class={00000000-0000-0000-0000-000000000005}," +
      module +
      "\r\n"
      "Bad.Line=not a class\r\n");
  std::unique_ptr<ClassRegistry> registry = NewHostClassRegistry(path_);
  // Even from the module's own directory, a bare name is not looked for.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string module_dir = module.substr(0, module.rfind('/'));
  ASSERT_EQ(chdir(module_dir.c_str()), 0);
  struct Case {
    const char* prog_id;
    HRESULT expected;
  } cases[] = {
      {"tarvelle.nas_batch", S_OK},        {"Bare.Name", CO_E_DLLNOTFOUND},
      {"Relative.Name", CO_E_DLLNOTFOUND}, {"Missing.Module", CO_E_DLLNOTFOUND},
      {"No.Export", CO_E_ERRORINDLL},      {"Wrong.Class", CLASS_E_CLASSNOTAVAILABLE},
      {"Bad.Line", CO_E_CLASSSTRING},      {"Not.There", CO_E_CLASSSTRING},
  };
  for (const Case& c : cases) EXPECT_EQ(Create(registry.get(), c.prog_id), c.expected) << c.prog_id;
  ASSERT_EQ(chdir(cwd), 0);
  void* object = nullptr;
  GUID other = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
  EXPECT_EQ(registry->GetClassObject(other, IID_IClassFactory, &object), REGDB_E_CLASSNOTREG);
}

TEST_F(HostRegistryTest, MissingOrEmptyRegistryHasNoClasses) {
  CLSID clsid;
  EXPECT_EQ(NewHostClassRegistry("")->FindProgID("Tarvelle.NAS_Batch", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(NewHostClassRegistry(path_)->FindProgID("Tarvelle.NAS_Batch", &clsid),
            CO_E_CLASSSTRING);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(NewHostClassRegistry(path_)->GetClassObject(clsid, IID_IClassFactory, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
}

// A registry file that is no regular file or larger than a profile may be
// holds no classes, and a lookup never waits for a FIFO's writer or reads a
// device without end.
TEST_F(HostRegistryTest, RefusedRegistryFilesHaveNoClassesAndNeverBlock) {
  const std::string entry =
      "[Classes]\r\nTarvelle.NAS_Batch={C4AF0214-C1B7-4D9F-B964-364BBCA80F87}," +
      std::string(TARVELLE_BATCH_MODULE) + "\r\n";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", path_.c_str()), 0); }},
      // A good entry first: a reader that took the head of the file would find it.
      {"larger than a profile",
       [&] {
         Write(entry);
         ASSERT_EQ(truncate(path_.c_str(), static_cast<off_t>(kMaxIniBytes) + 1), 0);
       }},
  };
  TimeLimit limit(std::chrono::seconds(20), "registry lookups on refused files");
  for (const Case& c : cases) {
    c.make();
    std::unique_ptr<ClassRegistry> registry = NewHostClassRegistry(path_);
    CLSID clsid;
    EXPECT_EQ(registry->FindProgID("Tarvelle.NAS_Batch", &clsid), CO_E_CLASSSTRING) << c.what;
    void* object = nullptr;
    GUID batch;
    ASSERT_TRUE(GuidFromString("{C4AF0214-C1B7-4D9F-B964-364BBCA80F87}", &batch));
    EXPECT_EQ(registry->GetClassObject(batch, IID_IClassFactory, &object), REGDB_E_CLASSNOTREG)
        << c.what;
    ASSERT_EQ(std::remove(path_.c_str()), 0);
  }
  // The same entry in a file of its own size is found.
  Write(entry);
  CLSID clsid;
  EXPECT_EQ(NewHostClassRegistry(path_)->FindProgID("Tarvelle.NAS_Batch", &clsid), S_OK);
}

TEST(GlobalBlocksTest, HandlesAllocateLockAndFree) {
  TestPlatform tp;
  GlobalBlocks& blocks = tp.global_blocks;
  HGLOBAL a = blocks.Alloc(GMEM_MOVEABLE | GMEM_DDESHARE, 6);
  HGLOBAL b = blocks.Alloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(blocks.Size(a), 6u);
  char* p = static_cast<char*>(blocks.Lock(a));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 6), std::string(6, '\0'));
  EXPECT_TRUE(blocks.Unlock(a));
  EXPECT_NE(blocks.Lock(b), nullptr);
  EXPECT_EQ(blocks.Free(a), 0);
  EXPECT_EQ(blocks.Free(a), a);  // twice: refused
  EXPECT_EQ(blocks.Lock(a), nullptr);
  EXPECT_EQ(blocks.Lock(0), nullptr);
  EXPECT_EQ(blocks.Lock(999), nullptr);
  EXPECT_EQ(blocks.live_blocks(), 1u);
  tp.faults.FailNth(FaultKind::kAllocate, 1);
  EXPECT_EQ(blocks.Alloc(GMEM_MOVEABLE, 8), 0);
  EXPECT_EQ(blocks.Free(b), 0);
  EXPECT_EQ(blocks.live_blocks(), 0u);
}

TEST(WindowMessagesTest, RegisteredNumbersAreStablePerName) {
  WindowMessages messages;
  UINT a = messages.RegisterWindowMessage("Tarvelle License Event");
  UINT b = messages.RegisterWindowMessage("Other");
  EXPECT_GE(a, kFirstRegisteredMessage);
  EXPECT_NE(a, b);
  EXPECT_EQ(messages.RegisterWindowMessage("tarvelle license event"), a);
  EXPECT_EQ(messages.RegisterWindowMessage(""), 0u);
  EXPECT_EQ(messages.RegisterWindowMessage(nullptr), 0u);
}

TEST(WindowMessagesTest, ReceiversAddedDuringABroadcastWaitForTheNext) {
  WindowMessages messages;
  int late_calls = 0;
  int first_calls = 0;
  messages.AddReceiver(nullptr, [&](HWND, UINT, WPARAM, LPARAM) {
    if (first_calls++ == 0) {
      messages.AddReceiver(nullptr, [&](HWND, UINT, WPARAM, LPARAM) {
        ++late_calls;
        return LRESULT{0};
      });
    }
    return LRESULT{0};
  });
  messages.Broadcast(0xC000, 1, 2);
  EXPECT_EQ(late_calls, 0);
  messages.Broadcast(0xC000, 1, 2);
  EXPECT_EQ(late_calls, 1);
  EXPECT_EQ(first_calls, 2);
}

}  // namespace
}  // namespace tarvelle::testing
