// The shared instances: AddRef creates and loads on first use and counts,
// names match without regard to case, the last Release destroys, a
// reference taken and given back during the first Load keeps the instance,
// an exception during that Load leaves nothing registered, and GetStatic
// instances stay outside the registry until FreeStatic.
#include "collection/instance_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tarvelle/exceptions.h>
#include <tarvelle/license_data.h>

#include "database/definition_file.h"
#include "support/network_helpers.h"
#include "support/test_platform.h"

namespace tarvelle::database {
namespace {

using platform::CursorShape;
using platform::FaultKind;
using testing::FixtureNetwork;
using testing::KeysOf;
using testing::MeterRecord;
using testing::TestPlatform;
using testing::U32;
using testing::WriteFileAt;
using Keys = std::vector<std::string>;

constexpr char kSelfPath[] = "F:\\DATA\\\xC9T\xC9.PDT";  // "ÉTÉ" in code page 1252

// Writes a self-contained file holding one product, description.
void WriteSelfContained(const char* path, const char* description) {
  CLicenseData db;
  CProduct* p = db.Products.Add(description);
  p->Description = description;
  db.UserNames.Add("_SELF");
  ASSERT_TRUE(WriteDefinitionFile(db, path, true));
}

int RegisteredCount() {
  int n = 0;
  for (CLicenseData* d = CurrentRegistry().head(); d != nullptr; d = d->Next) ++n;
  return n;
}

class InstanceRegistryTest : public ::testing::Test {
 protected:
  InstanceRegistryTest() {
    testing::MakeDirectories(tp_, "F:\\DATA");
    WriteSelfContained(kSelfPath, "Summer");
  }

  TestPlatform tp_;
  FixtureNetwork net_{tp_};
};

TEST_F(InstanceRegistryTest, NullAndEmptyNameShareTheLoadedMainDatabase) {
  CLicenseData* a = CLicenseData::AddRef(nullptr);
  CLicenseData* b = CLicenseData::AddRef("");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->RefCount, 2);
  EXPECT_STREQ(a->Name, "");
  EXPECT_EQ(KeysOf(a->Products), Keys{"Editor"});
  EXPECT_EQ(KeysOf(a->UserNames), Keys{"_ANN"}) << "the agents were collected";
  EXPECT_EQ(RegisteredCount(), 1);
  b->Release();
  EXPECT_EQ(a->RefCount, 1);
  EXPECT_EQ(RegisteredCount(), 1);
  a->Release();
  EXPECT_EQ(RegisteredCount(), 0);
}

TEST_F(InstanceRegistryTest, NamesMatchWithoutRegardToCaseInTheCodePage) {
  CLicenseData* a = CLicenseData::AddRef(kSelfPath);
  CLicenseData* b = CLicenseData::AddRef("f:\\data\\\xE9t\xE9.pdt");  // "été"
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->RefCount, 2);
  EXPECT_STREQ(a->Name, kSelfPath) << "the first spelling is kept";
  EXPECT_EQ(KeysOf(a->Products), Keys{"Summer"});
  EXPECT_EQ(KeysOf(a->UserNames), Keys{"_SELF"}) << "the file alone, no agents";
  EXPECT_STREQ(a->ProductDir, "");

  CLicenseData* other = CLicenseData::AddRef("F:\\DATA\\ETE.PDT");
  EXPECT_NE(other, a) << "a different name";
  EXPECT_EQ(RegisteredCount(), 2);
  other->Release();
  a->Release();
  a->Release();
}

TEST_F(InstanceRegistryTest, ReleasingOneKeepsTheOtherAndANewAddRefLoadsAgain) {
  CLicenseData* main_db = CLicenseData::AddRef(nullptr);
  CLicenseData* self = CLicenseData::AddRef(kSelfPath);
  self->Release();
  EXPECT_EQ(RegisteredCount(), 1);
  EXPECT_EQ(CLicenseData::AddRef(""), main_db);
  main_db->Release();

  WriteSelfContained(kSelfPath, "Autumn");
  tp_.clock.Advance(10);
  CLicenseData* again = CLicenseData::AddRef(kSelfPath);
  EXPECT_EQ(KeysOf(again->Products), Keys{"Autumn"});
  EXPECT_EQ(again->LoadTime, net_.now + 10);
  EXPECT_EQ(again->RefCount, 1);
  again->Release();
  main_db->Release();
  EXPECT_EQ(RegisteredCount(), 0);
}

// The first Load raises a product-not-used event; its receiver takes and
// gives back a reference of the instance being loaded (and of another
// name). The instance survives with the caller's one reference.
TEST_F(InstanceRegistryTest, AReferenceTakenAndGivenBackDuringTheFirstLoadKeepsTheInstance) {
  WriteFileAt(
      tp_, std::string(FixtureNetwork::kUsers) + "\\_ANN\\WSAGENT.MET",
      U32(0) + MeterRecord("F:\\APPS\\EDIT.EXE", 0x2F000000, net_.now - 8 * 86400, 1, 0x01));
  UINT msg = tp_.messages.RegisterWindowMessage("Tarvelle License Event");
  int receipts = 0;
  CLicenseData* seen = nullptr;
  int id = tp_.messages.AddReceiver(nullptr, [&](HWND, UINT m, platform::WPARAM, platform::LPARAM) {
    if (m != msg) return platform::LRESULT{0};
    ++receipts;
    seen = CLicenseData::AddRef(nullptr);
    CLicenseData* other = CLicenseData::AddRef(kSelfPath);
    other->Release();
    seen->Release();
    return platform::LRESULT{0};
  });

  CLicenseData* db = CLicenseData::AddRef(nullptr);
  tp_.messages.RemoveReceiver(id);
  ASSERT_GT(receipts, 0) << "the load raised no event";
  EXPECT_EQ(seen, db);
  EXPECT_EQ(db->RefCount, 1);
  EXPECT_EQ(RegisteredCount(), 1);
  EXPECT_EQ(KeysOf(db->Products), Keys{"Editor"}) << "the load went on to its end";
  EXPECT_EQ(CLicenseData::AddRef(nullptr), db);
  db->Release();
  db->Release();
  EXPECT_EQ(RegisteredCount(), 0);
}

// An allocation that fails at any point of the first Load: either AddRef
// returns a counted instance, or the exception reaches the caller and no
// instance is left registered or allocated, and the cursor is back.
TEST_F(InstanceRegistryTest, AnExceptionDuringTheFirstLoadLeavesNothingBehind) {
  CLicenseData::AddRef(nullptr)->Release();  // the library's lasting state, made once
  const long live = tp_.memory.live_blocks();
  int thrown = 0;
  for (int n = 1; n < 5000; ++n) {
    tp_.faults.FailNth(FaultKind::kAllocate, n);
    CLicenseData* db = nullptr;
    try {
      db = CLicenseData::AddRef(nullptr);
    } catch (const CMemoryException&) {
      ++thrown;
    }
    bool fired = tp_.faults.fired();
    tp_.faults.Clear();
    EXPECT_EQ(tp_.cursor.current(), CursorShape::kArrow) << "allocation " << n;
    if (db == nullptr) {
      EXPECT_TRUE(fired);
      EXPECT_EQ(RegisteredCount(), 0) << "allocation " << n;
      EXPECT_EQ(tp_.memory.live_blocks(), live) << "allocation " << n;
      continue;
    }
    EXPECT_EQ(db->RefCount, 1);
    db->Release();
    EXPECT_EQ(RegisteredCount(), 0);
    if (!fired) break;
  }
  EXPECT_GT(thrown, 0);
}

TEST_F(InstanceRegistryTest, GetStaticGivesAPrivateInstanceThatFreeStaticDestroys) {
  EXPECT_EQ(CLicenseData::GetStatic("F:\\DATA\\MISSING.PDT"), nullptr);
  EXPECT_EQ(CLicenseData::GetStatic(nullptr), nullptr);
  WriteFileAt(tp_, "F:\\DATA\\CUT.PDT", FixtureNetwork::Definitions().substr(0, 20));
  EXPECT_EQ(CLicenseData::GetStatic("F:\\DATA\\CUT.PDT"), nullptr);

  CLicenseData* mine = CLicenseData::GetStatic(FixtureNetwork::kPdt);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(RegisteredCount(), 0);
  EXPECT_EQ(mine->RefCount, 0);
  EXPECT_STREQ(mine->Name, "");
  EXPECT_STREQ(mine->ProductDir, "");
  EXPECT_EQ(KeysOf(mine->UserNames), Keys{}) << "no agent data";
  CProduct* editor = nullptr;
  ASSERT_TRUE(mine->Products.Lookup("Editor", editor));
  EXPECT_EQ(editor->Meter.FineSlot, 3600) << "a fresh hourly summary meter";
  EXPECT_EQ(KeysOf(editor->Meters), (Keys{"#GONE", "#STAFF", "_OLD"})) << "as the file has them";

  CLicenseData* shared = CLicenseData::AddRef(FixtureNetwork::kPdt);
  EXPECT_NE(shared, mine);
  mine->Release();  // not counted: no effect
  EXPECT_EQ(mine->RefCount, 0);
  CLicenseData::FreeStatic(shared);  // the registry's: left alone
  EXPECT_EQ(RegisteredCount(), 1);
  shared->Release();
  CLicenseData::FreeStatic(mine);
  CLicenseData::FreeStatic(nullptr);
}

}  // namespace
}  // namespace tarvelle::database
