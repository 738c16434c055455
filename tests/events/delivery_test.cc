// Delivery of event records to the batch object through the object libraries
// loaded by name: the calls it makes, and every way it can fail silently.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tarvelle/license_data.h>

#include "objects/com.h"
#include "support/fake_batch_helpers.h"
#include "support/test_platform.h"

namespace tarvelle::testing {
namespace {

using platform::HRESULT;

HRESULT FailingInitialize(void*) { return platform::E_OUTOFMEMORY; }
platform::BSTR NoString(const platform::OLECHAR*) { return nullptr; }

class DeliveryTest : public ::testing::Test {
 protected:
  DeliveryTest() : batch_(&tp_) {
    product_ = db_.Products.Add("Editor");
    product_->Description = "Editor";
    tp_.messages.AddReceiver(nullptr, [this](HWND, UINT, platform::WPARAM w, platform::LPARAM) {
      broadcasts_.push_back(static_cast<int>(w));
      return platform::LRESULT{0};
    });
  }

  // Raises a type 3 event, which the default masks deliver.
  void Raise() { db_.Event(3, product_, "C:\\APP.EXE|2A3F|PC1|ANN", 0x2F000000); }

  // Whether the object library was left initialised: creation fails
  // without it.
  bool OleLeftInitialised() {
    void* object = nullptr;
    HRESULT hr = platform::CoCreateInstance(
        kFakeBatchClsid, nullptr, platform::CLSCTX_INPROC_SERVER, platform::IID_IUnknown, &object);
    if (object != nullptr) static_cast<platform::IUnknown*>(object)->Release();
    return hr != platform::CO_E_NOTINITIALIZED;
  }

  TestPlatform tp_;
  FakeBatch batch_;
  CLicenseData db_;
  CProduct* product_ = nullptr;
  std::vector<int> broadcasts_;
};

TEST_F(DeliveryTest, LoadsCallsAndUnloadsInOrder) {
  long blocks = tp_.memory.live_blocks();
  Raise();
  ASSERT_EQ(batch_.records().size(), 1u);
  EXPECT_EQ(batch_.records()[0], "01003|2F000000||Editor|PC1|ANN|");
  EXPECT_EQ(batch_.invokes, 1);
  EXPECT_EQ(batch_.last_id, 7);  // as GetIDsOfNames said
  EXPECT_EQ(batch_.last_flags, platform::DISPATCH_METHOD);
  EXPECT_EQ(batch_.last_args, 1u);
  EXPECT_EQ(batch_.last_named, 0u);
  EXPECT_FALSE(batch_.last_had_result);
  EXPECT_TRUE(batch_.last_had_exception);
  EXPECT_EQ(batch_.last_lcid, platform::LOCALE_SYSTEM_DEFAULT);
  EXPECT_EQ(batch_.names_lcid, platform::LOCALE_SYSTEM_DEFAULT);
  std::vector<std::string> expected = {
      "mode 8000",
      "load COMPOBJ.DLL mode 8000",
      "load OLE2.DLL mode 8000",
      "load OLE2DISP.DLL mode 8000",
      "mode 0",
      "free COMPOBJ.DLL",
      "free OLE2.DLL",
      "load WIN87EM.DLL mode 0",
      "free OLE2DISP.DLL",
      "free WIN87EM.DLL",
  };
  EXPECT_EQ(tp_.modules.log(), expected);
  EXPECT_EQ(tp_.modules.outstanding_loads(), 0);
  EXPECT_EQ(batch_.live(), 0);
  EXPECT_EQ(tp_.memory.live_blocks(), blocks);  // the argument string was freed
  EXPECT_FALSE(OleLeftInitialised());
  EXPECT_EQ(broadcasts_, std::vector<int>{1003});
}

TEST(DeliveryFailureTest, EveryMissingPieceDropsTheRecordSilently) {
  struct Case {
    const char* what;
    std::function<void(TestPlatform&, FakeBatch&)> take_away;
  } cases[] = {
      {"COMPOBJ.DLL", [](TestPlatform& tp, FakeBatch&) { tp.modules.RemoveModule("COMPOBJ.DLL"); }},
      {"OLE2.DLL", [](TestPlatform& tp, FakeBatch&) { tp.modules.RemoveModule("ole2.dll"); }},
      {"OLE2DISP.DLL",
       [](TestPlatform& tp, FakeBatch&) { tp.modules.RemoveModule("OLE2DISP.DLL"); }},
      {"COCREATEINSTANCE",
       [](TestPlatform& tp, FakeBatch&) {
         tp.modules.RemoveExport("COMPOBJ.DLL", "COCREATEINSTANCE");
       }},
      {"CLSIDFROMPROGID",
       [](TestPlatform& tp, FakeBatch&) {
         tp.modules.RemoveExport("COMPOBJ.DLL", "CLSIDFROMPROGID");
       }},
      {"_IID_IUNKNOWN",
       [](TestPlatform& tp, FakeBatch&) {
         tp.modules.RemoveExport("COMPOBJ.DLL", "_IID_IUNKNOWN");
       }},
      {"_GUID_NULL",
       [](TestPlatform& tp, FakeBatch&) { tp.modules.RemoveExport("COMPOBJ.DLL", "_GUID_NULL"); }},
      {"OLEINITIALIZE",
       [](TestPlatform& tp, FakeBatch&) { tp.modules.RemoveExport("OLE2.DLL", "OLEINITIALIZE"); }},
      {"OLEUNINITIALIZE",
       [](TestPlatform& tp, FakeBatch&) {
         tp.modules.RemoveExport("OLE2.DLL", "OLEUNINITIALIZE");
       }},
      {"SYSALLOCSTRING",
       [](TestPlatform& tp, FakeBatch&) {
         tp.modules.RemoveExport("OLE2DISP.DLL", "SYSALLOCSTRING");
       }},
      {"SYSFREESTRING",
       [](TestPlatform& tp, FakeBatch&) {
         tp.modules.RemoveExport("OLE2DISP.DLL", "SYSFREESTRING");
       }},
      {"_IID_IDISPATCH",
       [](TestPlatform& tp, FakeBatch&) {
         tp.modules.RemoveExport("OLE2DISP.DLL", "_IID_IDISPATCH");
       }},
      {"initialisation fails",
       [](TestPlatform& tp, FakeBatch&) {
         tp.modules.ReplaceExport("OLE2.DLL", "OLEINITIALIZE",
                                  reinterpret_cast<void*>(&FailingInitialize));
       }},
      {"no system string",
       [](TestPlatform& tp, FakeBatch&) {
         tp.modules.ReplaceExport("OLE2DISP.DLL", "SYSALLOCSTRING",
                                  reinterpret_cast<void*>(&NoString));
       }},
      {"program identifier",
       [](TestPlatform& tp, FakeBatch&) { tp.classes.RemoveProgID("TARVELLE.NAS_BATCH"); }},
      {"server module",
       [](TestPlatform& tp, FakeBatch&) { tp.classes.RemoveServer(kFakeBatchClsid); }},
      {"DllGetClassObject",
       [](TestPlatform& tp, FakeBatch&) {
         tp.classes.Register("Tarvelle.NAS_Batch", kFakeBatchClsid, nullptr);
       }},
      {"class object", [](TestPlatform&, FakeBatch& b) { b.fail_class_object = true; }},
      {"creation", [](TestPlatform&, FakeBatch& b) { b.fail_create = true; }},
      {"IDispatch", [](TestPlatform&, FakeBatch& b) { b.no_dispatch = true; }},
      {"member Event", [](TestPlatform&, FakeBatch& b) { b.unknown_name = true; }},
      {"call fails", [](TestPlatform&, FakeBatch& b) { b.fail_invoke = true; }},
  };
  for (const Case& c : cases) {
    TestPlatform tp;
    FakeBatch batch(&tp);
    CLicenseData db;
    CProduct* product = db.Products.Add("Editor");
    int broadcasts = 0;
    tp.messages.AddReceiver(nullptr, [&](HWND, UINT, platform::WPARAM, platform::LPARAM) {
      ++broadcasts;
      return platform::LRESULT{0};
    });
    c.take_away(tp, batch);
    long blocks = tp.memory.live_blocks();
    db.Event(3, product, "C:\\APP.EXE|2A3F|PC1|ANN", 0x2F000000);
    EXPECT_TRUE(batch.records().empty()) << c.what;
    EXPECT_EQ(broadcasts, 1) << c.what;
    EXPECT_EQ(tp.modules.outstanding_loads(), 0) << c.what;
    EXPECT_EQ(tp.modules.SetErrorMode(0), 0u) << c.what;
    EXPECT_EQ(batch.live(), 0) << c.what;
    EXPECT_EQ(tp.memory.live_blocks(), blocks) << c.what;  // strings of the exception too
    void* object = nullptr;
    EXPECT_EQ(platform::CoCreateInstance(kFakeBatchClsid, nullptr, platform::CLSCTX_INPROC_SERVER,
                                         platform::IID_IUnknown, &object),
              platform::CO_E_NOTINITIALIZED)
        << c.what;
  }
}

TEST_F(DeliveryTest, MissingEmulatorStillDeliversAndFreesTheRest) {
  tp_.modules.RemoveModule("WIN87EM.DLL");
  Raise();
  EXPECT_EQ(batch_.records().size(), 1u);
  EXPECT_EQ(tp_.modules.outstanding_loads(), 0);
  ASSERT_FALSE(tp_.modules.log().empty());
  EXPECT_EQ(tp_.modules.log().back(), "free OLE2DISP.DLL");
}

TEST_F(DeliveryTest, KeepsTheProcessesOwnInitialisation) {
  ASSERT_EQ(platform::OleInitialize(nullptr), platform::S_OK);
  Raise();
  Raise();
  EXPECT_EQ(batch_.records().size(), 2u);
  EXPECT_TRUE(OleLeftInitialised());
  platform::OleUninitialize();
  EXPECT_FALSE(OleLeftInitialised());
}

TEST_F(DeliveryTest, SwitchedOffTypesLoadNothing) {
  db_.Event(8, product_, "C:\\APP.EXE|2A3F|PC1|ANN", 0);
  EXPECT_TRUE(tp_.modules.log().empty());
  EXPECT_TRUE(batch_.records().empty());
  EXPECT_EQ(broadcasts_, std::vector<int>{1008});
}

}  // namespace
}  // namespace tarvelle::testing
