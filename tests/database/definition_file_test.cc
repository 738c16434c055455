#include "database/definition_file.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tarvelle/exceptions.h>
#include <tarvelle/file.h>
#include <tarvelle/license_data.h>

#include "platform/testing/manual_clock.h"
#include "support/test_platform.h"

namespace {

using tarvelle::database::FitTextLengths;
using tarvelle::database::NextLocalMidnight;
using tarvelle::database::ReadDefinition;
using tarvelle::database::ReadDefinitionFile;
using tarvelle::database::WriteDefinition;
using tarvelle::database::WriteDefinitionFile;
using tarvelle::platform::FaultKind;
using tarvelle::testing::TestPlatform;
namespace platform = tarvelle::platform;

constexpr char kMainPath[] = "F:\\TARVELL.PDT";
constexpr char kSelfPath[] = "F:\\SELF.PDT";

// The little-endian pieces the files are made of, spelled out by hand.
std::string U16(unsigned v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
std::string T(const std::string& s) { return U16(static_cast<unsigned>(s.size())) + s; }
std::string Global(uint32_t mask = 8, unsigned days = 7) { return U16(6) + U32(mask) + U16(days); }
// Global options and empty name and group sections: what precedes products.
std::string NoGroups() { return Global() + U16(0) + U16(0) + U16(0); }
// A whole product entry of the main form with only a description.
std::string Plain(const std::string& d) {
  return T(d) + U16(static_cast<unsigned>(d.size()) + 26) + T(d) + T("") + T("") + T("") + U32(0) +
         U32(0x7FFFFFFF) + U32(0) + U32(0) + U16(7) + U16(0) + U16(0) + U16(0);
}

std::vector<std::string> ProductKeys(const CLicenseData& db) {
  std::vector<std::string> keys;
  CStringDll key;
  CProduct* p;
  for (POSITION pos = db.Products.GetStartPosition(); pos != nullptr;) {
    db.Products.GetNextAssoc(pos, key, p);
    keys.emplace_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

CProduct* Product(CLicenseData& db, const char* key) {
  CProduct* p = nullptr;
  db.Products.Lookup(key, p);
  return p;
}

// Every product in the map carries its key as its description.
void ExpectDescriptionsAreKeys(const CLicenseData& db) {
  CStringDll key;
  CProduct* p;
  for (POSITION pos = db.Products.GetStartPosition(); pos != nullptr;) {
    db.Products.GetNextAssoc(pos, key, p);
    EXPECT_STREQ(p->Description, key);
    EXPECT_FALSE(key.IsEmpty());
  }
}

// Buckets (h = h * 33 + signed byte, 16 bits, modulo 17) of the keys below:
//   "Calc" 0, "BOB" 1, "#Staff" 2, "#Install" 6, "PC1" 10, "ANN" 13,
//   "Editor" 16; so "Calc" is written before "Editor", "BOB" before "ANN".
void AddSample(CLicenseData& db) {
  db.EventMask = 0x308;
  db.UnusedDays = 14;
  CName* pc = db.ComputerNames.Add("PC1");
  pc->DisplayName = "Pc One";
  pc->GroupName = "Lab";
  pc->AgentDir = "F:\\W\\PC1";
  db.UserNames.Add("ANN")->DisplayName = "Ann";
  db.UserNames.Add("ANN")->GroupName = "Staff";
  db.UserNames.Add("ANN")->AgentDir = "F:\\U\\ANN";
  db.UserNames.Add("BOB")->DisplayName = "Bob";
  CGroup* staff = db.Groups.Add("#Staff");
  staff->Name = "Staff";
  staff->Members.Add("ANN");
  CGroup* install = db.Groups.Add("#Install");
  install->Name = "Install";
  install->Flags = 1;
  install->Members.Add("BOB");

  CProduct* editor = db.Products.Add("Editor");
  editor->Description = "Editor";
  editor->Owner = "IT";
  editor->Vendor = "Acme";
  editor->FileName = "EDIT.EXE";
  editor->DateFrom = 100;
  editor->EventMask = 0x100;
  editor->EventOverride = 8;
  editor->UnusedDays = 3;
  CMeterData* bob = editor->Meters.Add("BOB");
  bob->Init("EDIT.EXE", 0x1234, 0, 3600, 6, 600, 0, 0, 1);
  bob->State = 1;
  (*bob)[3599] = 1;
  editor->Meters.Add("#Staff")->State = 2;
  editor->Meter.Init("", 0, 0, 7200, 2, 3600, 0, 0, 16);
  editor->Meter[7199] = 3;
}

std::string EditorHeader() {
  return T("Editor") + U16(46) + T("Editor") + T("IT") + T("Acme") + T("EDIT.EXE") + U32(100) +
         U32(0x7FFFFFFF) + U32(0x100) + U32(8) + U16(3);
}

// The sample with a product "Calc" added, in the main-database form: no
// names, no installation group, meter keys with their states and no meters.
std::string SampleMain() {
  return Global(0x308, 14) + U16(0) + U16(0) + U16(1) + T("#Staff") + U16(11) + T("Staff") +
         U32(0) + U16(1) + T("ANN") + U16(4) + U32(0) + U16(2) + T("Calc") + U16(30) + T("Calc") +
         T("") + T("") + T("") + U32(0) + U32(0x7FFFFFFF) + U32(0) + U32(0) + U16(7) + U16(0) +
         U16(0) + U16(0) + EditorHeader() + U16(2) + T("BOB") + U32(1) + T("#Staff") + U32(2) +
         U16(0) + U16(0);
}

// The sample in the self-contained form: everything, with the meters; BOB's
// meter ends with the given usage record.
std::string SampleSelf(const std::string& bob_usage = U32(0)) {
  std::string bob_meter = U16(33) + U32(0x1234) + U32(3600) + U32(600) + U32(0) + U32(0) + U32(1) +
                          std::string("EDIT.EXE\0", 9) + U32(6) + U32(6) + "\x01" +
                          "\x01" +  // 6 one-bit slots, slot 0 set
                          bob_usage;
  std::string summary = U16(24) + U32(0) + U32(7200) + U32(3600) + U32(0) + U32(0) + U32(0) +
                        U32(2) + U32(2) + "\x10" + U16(3) + U16(0);  // 2 slots of 16 bits
  return Global(0x308, 14) + U16(1) + T("PC1") + U16(23) + T("Pc One") + T("Lab") +
         T("F:\\W\\PC1") + U16(2) + T("BOB") + U16(9) + T("Bob") + T("") + T("") + T("ANN") +
         U16(22) + T("Ann") + T("Staff") + T("F:\\U\\ANN") + U16(2) + T("#Staff") + U16(11) +
         T("Staff") + U32(0) + U16(1) + T("ANN") + U16(4) + U32(0) + T("#Install") + U16(13) +
         T("Install") + U32(1) + U16(1) + T("BOB") + U16(4) + U32(0) + U16(1) + EditorHeader() +
         U16(1) + T("#Staff") + U32(2) + U16(1) + T("BOB") + bob_meter + U16(1) + summary;
}

class DefinitionFileTest : public ::testing::Test {
 protected:
  // Writes bytes to path, bypassing fault injection, and reads them into db.
  bool ReadBytes(CLicenseData& db, const std::string& bytes, bool self_contained) {
    const char* path = self_contained ? kSelfPath : kMainPath;
    tp.WriteFile(path, bytes);
    return ReadDefinitionFile(db, path, self_contained);
  }
  std::string Written(CLicenseData& db, bool self_contained) {
    const char* path = self_contained ? kSelfPath : kMainPath;
    EXPECT_TRUE(WriteDefinitionFile(db, path, self_contained));
    return tp.ReadFile(path);
  }

  TestPlatform tp;  // now = 1,000,000, UTC; its next midnight is 1,036,800
};

TEST_F(DefinitionFileTest, EmptyDatabaseIsSixteenBytesInBothForms) {
  const std::string empty("\x06\x00\x08\x00\x00\x00\x07\x00\0\0\0\0\0\0\0\0", 16);
  for (bool self_contained : {false, true}) {
    CLicenseData db;
    EXPECT_EQ(Written(db, self_contained), empty) << self_contained;

    CLicenseData full;
    AddSample(full);
    ASSERT_TRUE(ReadBytes(full, empty, self_contained));
    EXPECT_EQ(full.Products.GetCount() + full.Groups.GetCount() + full.UserNames.GetCount() +
                  full.ComputerNames.GetCount(),
              0);
    EXPECT_EQ(full.EventMask, 8u);
    EXPECT_EQ(full.UnusedDays, 7);
  }
}

TEST_F(DefinitionFileTest, MainFormIsWrittenByteForByte) {
  CLicenseData db;
  AddSample(db);
  db.Products.Add("Calc")->Description = "Calc";
  EXPECT_EQ(Written(db, false), SampleMain());
}

TEST_F(DefinitionFileTest, SelfContainedFormIsWrittenByteForByte) {
  CLicenseData db;
  AddSample(db);
  EXPECT_EQ(Written(db, true), SampleSelf());
}

TEST_F(DefinitionFileTest, MainFormReadsDefinitionsAndGivesFreshHourlyMeters) {
  CLicenseData db;
  db.ComputerNames.Add("OLD");
  ASSERT_TRUE(ReadBytes(db, SampleMain(), false));
  EXPECT_EQ(db.EventMask, 0x308u);
  EXPECT_EQ(db.UnusedDays, 14);
  EXPECT_EQ(db.ComputerNames.GetCount(), 0);
  EXPECT_EQ(ProductKeys(db), (std::vector<std::string>{"Calc", "Editor"}));
  CProduct* e = Product(db, "Editor");
  EXPECT_STREQ(e->Owner, "IT");
  EXPECT_STREQ(e->Vendor, "Acme");
  EXPECT_STREQ(e->FileName, "EDIT.EXE");
  EXPECT_EQ(e->DateFrom, 100);
  EXPECT_EQ(e->DateTo, 0x7FFFFFFF);
  EXPECT_EQ(e->EventMask, 0x100u);
  EXPECT_EQ(e->EventOverride, 8u);
  EXPECT_EQ(e->UnusedDays, 3);
  CMeterData* m = nullptr;
  ASSERT_TRUE(e->Meters.Lookup("#Staff", m));
  EXPECT_EQ(m->State, 2);
  ASSERT_TRUE(e->Meters.Lookup("BOB", m));
  EXPECT_EQ(m->State, 1);
  EXPECT_EQ(m->FineSlot, 0);  // no meter data in this form
  for (CProduct* p : {e, Product(db, "Calc")}) {
    EXPECT_EQ(p->Meter.End, 1036800);
    EXPECT_EQ(p->Meter.FineSlot, 3600);
    EXPECT_EQ(p->Meter.CoarseSlot, 0);
    EXPECT_EQ(p->Meter.Fine.Count, 720);
    EXPECT_EQ(p->Meter.Fine.Defined, 720);
    EXPECT_EQ(p->Meter.Fine.Width, 16);
    EXPECT_EQ(p->Meter.HeaderSize, 24);
    EXPECT_EQ(static_cast<LONG>(p->Meter[1036800 - 2592000]), 0);
  }
  CGroup* g = nullptr;
  ASSERT_TRUE(db.Groups.Lookup("#Staff", g));
  CGroupUser* u = nullptr;
  EXPECT_TRUE(g->Members.Lookup("ANN", u));
}

TEST_F(DefinitionFileTest, SelfContainedFormRestoresEverythingAndWritesItBackTheSame) {
  CLicenseData db;
  ASSERT_TRUE(ReadBytes(db, SampleSelf(), true));
  CName* n = nullptr;
  ASSERT_TRUE(db.ComputerNames.Lookup("PC1", n));
  EXPECT_STREQ(n->DisplayName, "Pc One");
  EXPECT_STREQ(n->GroupName, "Lab");
  EXPECT_STREQ(n->AgentDir, "F:\\W\\PC1");
  ASSERT_TRUE(db.UserNames.Lookup("ANN", n));
  EXPECT_STREQ(n->AgentDir, "F:\\U\\ANN");
  CGroup* g = nullptr;
  ASSERT_TRUE(db.Groups.Lookup("#Install", g));
  EXPECT_EQ(g->Flags, 1u);
  EXPECT_EQ(g->Members.GetCount(), 1);

  CProduct* e = Product(db, "Editor");
  ASSERT_NE(e, nullptr);
  CMeterData* bob = nullptr;
  ASSERT_TRUE(e->Meters.Lookup("BOB", bob));
  EXPECT_EQ(bob->FileDate, 0x1234);
  EXPECT_EQ(bob->State, 1);
  EXPECT_EQ(static_cast<LONG>((*bob)[3599]), 1);
  EXPECT_EQ(static_cast<LONG>((*bob)[3000 - 1]), 0);
  char path[260];
  bob->GetPath(path, sizeof path);
  EXPECT_STREQ(path, "EDIT.EXE");
  // The summary meter is the stored one, not a fresh one.
  EXPECT_EQ(e->Meter.End, 7200);
  EXPECT_EQ(static_cast<LONG>(e->Meter[7199]), 3);

  EXPECT_EQ(Written(db, true), SampleSelf());
}

// A summary over less than one usage slot may be stored as a usage record
// whose array has no slots; the product and what follows it are read.
TEST_F(DefinitionFileTest, EmptyUsageSummaryKeepsTheProduct) {
  const std::string no_slots = U32(86400) + U32(600) + U32(0) + U32(0) + std::string(1, '\0');
  CLicenseData db;
  ASSERT_TRUE(ReadBytes(db, SampleSelf(no_slots), true));
  CProduct* e = Product(db, "Editor");
  ASSERT_NE(e, nullptr);
  CMeterData* bob = nullptr;
  ASSERT_TRUE(e->Meters.Lookup("BOB", bob));
  EXPECT_EQ(bob->UsageSlot, 0);
  EXPECT_EQ(static_cast<LONG>((*bob)[3599]), 1);
  EXPECT_EQ(e->Meter.End, 7200);
  EXPECT_EQ(static_cast<LONG>(e->Meter[7199]), 3);
  EXPECT_EQ(Written(db, true), SampleSelf());
}

TEST_F(DefinitionFileTest, OlderShortRecordsKeepDefaults) {
  std::string file = Global() + U16(1) + T("PC1") + U16(5) + T("Pc1") +  // display name only
                     U16(0) + U16(1) + T("#G") + U16(3) + T("G") +       // no flags
                     U16(1) + T("ANN") + U16(0) +  // member record without its value
                     U16(2) + T("Old") + U16(8 + 3 + 1) + T("Old") + T("O") + T("") +
                     T("") +  // no dates
                     U16(0) + U16(0) + U16(0) + Plain("Next");
  CLicenseData db;
  ASSERT_TRUE(ReadBytes(db, file, true));
  CName* n = nullptr;
  ASSERT_TRUE(db.ComputerNames.Lookup("PC1", n));
  EXPECT_STREQ(n->DisplayName, "Pc1");
  EXPECT_STREQ(n->AgentDir, "");
  CGroup* g = nullptr;
  ASSERT_TRUE(db.Groups.Lookup("#G", g));
  EXPECT_EQ(g->Flags, 0u);
  CGroupUser* u = nullptr;
  ASSERT_TRUE(g->Members.Lookup("ANN", u));
  EXPECT_EQ(u->Value, 0u);
  CProduct* old = Product(db, "Old");
  ASSERT_NE(old, nullptr);
  EXPECT_STREQ(old->Owner, "O");
  EXPECT_EQ(old->DateFrom, 0);
  EXPECT_EQ(old->DateTo, 0x7FFFFFFF);
  EXPECT_EQ(old->EventMask, 0u);
  EXPECT_EQ(old->EventOverride, 0u);
  EXPECT_EQ(old->UnusedDays, 7);
  EXPECT_NE(Product(db, "Next"), nullptr);
}

TEST_F(DefinitionFileTest, LongerRecordsHaveTheirExtraBytesSkipped) {
  std::string file = U16(10) + U32(0x208) + U16(9) + "more" + U16(1) + T("PC1") + U16(6 + 3 + 2) +
                     T("Pc1") + T("") + T("") + "xx" + U16(0) + U16(0) + U16(2) + T("Long") +
                     U16(9 + 26 + 5) + T("Long") + T("") + T("") + T("L.EXE") + U32(5) + U32(50) +
                     U32(1) + U32(2) + U16(4) + "extra" + U16(0) + U16(0) + U16(0) + Plain("Next");
  CLicenseData db;
  ASSERT_TRUE(ReadBytes(db, file, true));
  EXPECT_EQ(db.EventMask, 0x208u);
  EXPECT_EQ(db.UnusedDays, 9);
  CName* n = nullptr;
  ASSERT_TRUE(db.ComputerNames.Lookup("PC1", n));
  EXPECT_STREQ(n->DisplayName, "Pc1");
  CProduct* p = Product(db, "Long");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->FileName, "L.EXE");
  EXPECT_EQ(p->DateTo, 50);
  EXPECT_EQ(p->UnusedDays, 4);
  EXPECT_NE(Product(db, "Next"), nullptr);
}

// A damaged product is discarded and the products the file does not hold go
// as usual; a file that ends early ends the section where it stands, and the
// products in memory that it did not replace stay.
TEST_F(DefinitionFileTest, DamagedProductsAreDiscardedAndCutFilesKeepTheRest) {
  const std::string bad = T("Bad");
  const std::string lists = U16(0) + U16(0) + U16(0);
  const std::string cut_text(
      "\x03\x00"
      "Ba",
      4);  // "Bad" cut after two bytes
  const std::string no_dates = T("Bad") + T("") + T("") + T("");
  const std::string header29 = U16(29) + no_dates + U32(0) + U32(0) + U32(0) + U32(0) + U16(0);
  const std::vector<std::string> first{"First"};
  const std::vector<std::string> kept{"First", "Gone"};
  struct Case {
    const char* why;
    std::string products;
    std::vector<std::string> keys;
  } cases[] = {
      {"header ends inside DateFrom",
       U16(2) + Plain("First") + bad + U16(11 + 2) + no_dates + U16(1) + lists, first},
      {"header ends inside a text", U16(2) + Plain("First") + bad + U16(4) + cut_text + lists,
       first},
      {"header ends inside a text count", U16(2) + Plain("First") + bad + U16(1) + "\x03" + lists,
       first},
      {"text longer than a text may be",
       U16(2) + Plain("First") + bad + U16(40) + U16(0x8000) + std::string(38, 'x') + lists, first},
      {"the entry after a damaged one is read",
       U16(3) + Plain("First") + bad + U16(4) + cut_text + lists + Plain("Third"),
       {"First", "Third"}},
      {"meter data that is not a meter",
       U16(2) + Plain("First") + bad + header29 + U16(0) + U16(1) + T("ANN") + U16(3) + U16(0),
       first},
      {"summary marker neither 0 nor 1",
       U16(2) + Plain("First") + bad + header29 + U16(0) + U16(0) + U16(2), first},
      {"header longer than the file", U16(2) + Plain("First") + bad + U16(500) + T("Bad"), kept},
      {"product count past the end", U16(3) + Plain("First"), kept},
      {"key cut short", U16(2) + Plain("First") + U16(10) + "ab", kept},
      {"meter key count past the end",
       U16(2) + Plain("First") + bad + header29 + U16(9) + T("K") + U32(0), kept},
  };
  for (const Case& c : cases) {
    for (bool self_contained : {false, true}) {
      CLicenseData db;
      db.Products.Add("Gone")->Description = "Gone";
      EXPECT_FALSE(ReadBytes(db, NoGroups() + c.products, self_contained)) << c.why;
      EXPECT_EQ(ProductKeys(db), c.keys) << c.why;
      ExpectDescriptionsAreKeys(db);
    }
  }
}

TEST_F(DefinitionFileTest, DamagedEarlierSectionStopsTheReadBeforeProducts) {
  struct Case {
    const char* why;
    std::string file;
  } cases[] = {
      {"global record cut", U16(6) + U32(0x1FF)},
      {"name record ends inside a text", Global(0x1FF) + U16(2) + T("PC1") + U16(9) + T("Pc1") +
                                             T("") + T("") + T("PC2") + U16(4) + T("Pc2")},
      {"name count past the end",
       Global(0x1FF) + U16(3) + T("PC1") + U16(6) + T("") + T("") + T("")},
      {"group member record cut", Global(0x1FF) + U16(0) + U16(0) + U16(1) + T("#G") + U16(7) +
                                      T("G") + U32(0) + U16(1) + T("ANN") + U16(4) + U16(0)},
      {"member count past the end",
       Global(0x1FF) + U16(0) + U16(0) + U16(1) + T("#G") + U16(7) + T("G") + U32(0) + U16(40)},
  };
  for (const Case& c : cases) {
    CLicenseData db;
    db.Products.Add("Kept")->Description = "Kept";
    db.Groups.Add("#Old");
    EXPECT_FALSE(ReadBytes(db, c.file, true)) << c.why;
    EXPECT_EQ(ProductKeys(db), std::vector<std::string>{"Kept"}) << c.why;
    CGroup* g = nullptr;
    EXPECT_FALSE(db.Groups.Lookup("#G", g)) << c.why;  // no unfinished group is stored
  }
}

TEST_F(DefinitionFileTest, MissingFileChangesNothing) {
  CLicenseData db;
  AddSample(db);
  EXPECT_FALSE(ReadDefinitionFile(db, "F:\\NONE.PDT", true));
  EXPECT_EQ(db.EventMask, 0x308u);
  EXPECT_EQ(db.ComputerNames.GetCount(), 1);
  EXPECT_EQ(ProductKeys(db), std::vector<std::string>{"Editor"});
}

TEST_F(DefinitionFileTest, ReadingReplacesTheProductSet) {
  CLicenseData db;
  db.Products.Add("Absent")->Description = "Absent";
  CProduct* editor = db.Products.Add("Editor");
  editor->Description = "Editor";
  editor->Owner = "old owner";
  // "Blank" is stored with an empty description and disappears.
  std::string file = NoGroups() + U16(3) + Plain("Editor") + T("Blank") + U16(26) + T("") + T("") +
                     T("") + T("") + U32(0) + U32(0) + U32(0) + U32(0) + U16(0) + U16(0) + U16(0) +
                     U16(0) + Plain("New");
  ASSERT_TRUE(ReadBytes(db, file, false));
  EXPECT_EQ(ProductKeys(db), (std::vector<std::string>{"Editor", "New"}));
  EXPECT_STREQ(Product(db, "Editor")->Owner, "");
}

// Random files read into random databases against the reading rules applied
// through the maps' own calls: a product read replaces the one under its
// key, a blank one removes it, a damaged one is skipped, and the products
// held before and not read go at the end, unless the file is cut short.
// Keys come from few letters so that files repeat them and the map grows
// past the size at which it takes a lookup index.
TEST_F(DefinitionFileTest, ReadingIntoAHeldDatabaseMatchesTheRules) {
  std::mt19937 random(7);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  auto key = [&] { return std::string(1, "ABC"[pick(3)]) + std::to_string(pick(60)); };
  auto entry = [](const std::string& k, const std::string& d, const std::string& owner) {
    return T(k) + U16(static_cast<unsigned>(d.size() + owner.size()) + 26) + T(d) + T(owner) +
           T("") + T("") + U32(0) + U32(0x7FFFFFFF) + U32(0) + U32(0) + U16(7) + U16(0) + U16(0) +
           U16(0);
  };
  auto state = [](const CLicenseData& db) {
    std::vector<std::string> out;
    CStringDll k;
    CProduct* p;
    for (POSITION pos = db.Products.GetStartPosition(); pos != nullptr;) {
      db.Products.GetNextAssoc(pos, k, p);
      out.push_back(std::string(k) + "=" + std::string(p->Owner));
    }
    return out;
  };
  for (int round = 0; round < 60; ++round) {
    const bool self_contained = round % 2 == 1;
    CLicenseData db, rules;
    for (int i = pick(round < 30 ? 8 : 80); i > 0; --i) {
      const std::string k = key();
      for (CLicenseData* d : {&db, &rules}) {
        CProduct* p = d->Products.Add(k.c_str());
        p->Description = k.c_str();
        p->Owner = ("old " + k).c_str();
      }
    }
    const int count = pick(round < 30 ? 10 : 120);
    const bool cut = pick(4) == 0;
    std::string file = NoGroups() + U16(static_cast<unsigned>(count + (cut ? 1 : 0)));
    std::set<std::string> previous, read;
    for (POSITION pos = rules.Products.GetStartPosition(); pos != nullptr;) {
      CStringDll k;
      CProduct* p;
      rules.Products.GetNextAssoc(pos, k, p);
      previous.insert(std::string(k));
    }
    for (int i = 0; i < count; ++i) {
      const std::string k = key();
      const int kind = pick(8);
      if (kind == 0) {  // damaged: its header ends inside a text
        file += T(k) + U16(4) + std::string("\x03\x00" "Ba", 4) + U16(0) + U16(0) + U16(0);
        continue;
      }
      const bool blank = kind == 1;
      const std::string owner = "new " + std::to_string(i);
      file += entry(k, blank ? "" : k, owner);
      const bool held = !read.insert(k).second || previous.count(k) != 0;
      CProduct* old = nullptr;
      if (blank) {
        if (held) rules.Products.RemoveKey(k.c_str());
        continue;
      }
      const bool had = rules.Products.Lookup(k.c_str(), old);
      auto* p = new CProduct;
      p->Description = k.c_str();
      p->Owner = owner.c_str();
      rules.Products.SetAt(k.c_str(), p);
      if (had) delete old;
    }
    if (cut) {
      file += T("Cut") + U16(2);
    } else {
      for (const std::string& k : previous) {
        if (read.count(k) == 0) rules.Products.RemoveKey(k.c_str());
      }
    }
    ReadBytes(db, file, self_contained);
    ASSERT_EQ(state(db), state(rules)) << "round " << round;
  }
}

TEST_F(DefinitionFileTest, DuplicateKeysKeepTheLastRecord) {
  // Under the leak checker a displaced record that is not destroyed fails.
  std::string file = Global() + U16(2) + T("PC1") + U16(7) + T("A") + T("") + T("") + T("PC1") +
                     U16(7) + T("B") + T("") + T("") + U16(0) + U16(2) + T("#G") + U16(7) + T("1") +
                     U32(0) + U16(0) + T("#G") + U16(7) + T("2") + U32(0) + U16(2) + T("ANN") +
                     U16(4) + U32(1) + T("ANN") + U16(4) + U32(2) + U16(2) + Plain("P") +
                     Plain("P");
  CLicenseData db;
  ASSERT_TRUE(ReadBytes(db, file, true));
  CName* n = nullptr;
  ASSERT_TRUE(db.ComputerNames.Lookup("PC1", n));
  EXPECT_STREQ(n->DisplayName, "B");
  CGroup* g = nullptr;
  ASSERT_TRUE(db.Groups.Lookup("#G", g));
  EXPECT_STREQ(g->Name, "2");
  EXPECT_EQ(db.Groups.GetCount(), 1);
  CGroupUser* u = nullptr;
  ASSERT_TRUE(g->Members.Lookup("ANN", u));
  EXPECT_EQ(u->Value, 2u);
  EXPECT_EQ(g->Members.GetCount(), 1);
  EXPECT_EQ(db.Products.GetCount(), 1);
}

// A memory file that hands out a few bytes a read and fails with a file
// error once a read starts at fail_at.
class FailingFile : public CMemFile {
 public:
  FailingFile(const std::string& bytes, DWORD fail_at) : fail_at_(fail_at) {
    Write(bytes.data(), static_cast<UINT>(bytes.size()));
    SeekToBegin();
  }
  UINT Read(void* buffer, UINT count) override {
    if (position_ >= fail_at_) throw CFileException(CFileException::hardIO);
    return CMemFile::Read(buffer, std::min<UINT>(count, 8));
  }

 private:
  DWORD fail_at_;
};

// Keys are cut at a NUL, as the maps see them, whether the reader finds
// them whole in its buffer or in pieces (a file handing out 8 bytes a read).
TEST_F(DefinitionFileTest, KeysAreCutAtANulWholeOrInPieces) {
  const std::string file =
      NoGroups() + U16(2) + T(std::string("Pad\0dropped", 11)) + U16(29) + T("Pad") + T("") +
      T("") + T("") + U32(0) + U32(0x7FFFFFFF) + U32(0) + U32(0) + U16(7) + U16(3) +
      T(std::string("ANN\0x", 5)) + U32(5) + T("BOB") + U32(1) + T("ANN") + U32(6) + U16(0) +
      U16(0) + Plain("Second product with a long key");
  for (DWORD piece : {0u, 1u}) {
    CLicenseData db;
    if (piece == 0) {
      ASSERT_TRUE(ReadBytes(db, file, false));
    } else {
      FailingFile pieces(file, 0xFFFFFFFF);
      ASSERT_TRUE(ReadDefinition(db, pieces, false));
    }
    EXPECT_EQ(ProductKeys(db), (std::vector<std::string>{"Pad", "Second product with a long key"}));
    CProduct* pad = Product(db, "Pad");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->Meters.GetCount(), 2) << piece;
    CMeterData* ann = nullptr;
    ASSERT_TRUE(pad->Meters.Lookup("ANN", ann));
    EXPECT_EQ(ann->State, 6) << piece;  // the second "ANN" is the same key
    ASSERT_TRUE(pad->Meters.Lookup("BOB", ann));
    EXPECT_EQ(ann->State, 1) << piece;
  }
}

// The reader finds a key's NUL eight bytes at a time: a NUL at every place
// of a word and of the bytes after the last whole word, and no NUL at all,
// cut the key there, in product keys and meter keys alike.
TEST_F(DefinitionFileTest, KeysAreCutAtTheirFirstNulWhereverItFalls) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRS";  // 19: two words and three bytes
  std::string meters = U16(static_cast<unsigned>(letters.size() + 1));
  std::string products;
  for (size_t cut = 0; cut <= letters.size(); ++cut) {
    std::string key = letters;
    if (cut < key.size()) key[cut] = '\0';
    if (cut + 2 < key.size()) key[cut + 2] = '\0';  // a later NUL changes nothing
    meters += T(key) + U32(static_cast<unsigned>(cut));
    if (cut > 0) products += T(key) + U16(static_cast<unsigned>(26 + cut)) + T(letters.substr(0, cut)) +
                             T("") + T("") + T("") + U32(0) + U32(0x7FFFFFFF) + U32(0) + U32(0) +
                             U16(7) + U16(0) + U16(0) + U16(0);
  }
  const std::string file = NoGroups() + U16(static_cast<unsigned>(letters.size() + 1)) +
                           T("Pad") + U16(29) + T("Pad") + T("") + T("") + T("") + U32(0) +
                           U32(0x7FFFFFFF) + U32(0) + U32(0) + U16(7) + meters + U16(0) + U16(0) +
                           products;
  CLicenseData db;
  ASSERT_TRUE(ReadBytes(db, file, false));
  CProduct* pad = Product(db, "Pad");
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->Meters.GetCount(), static_cast<int>(letters.size() + 1));
  EXPECT_EQ(db.Products.GetCount(), static_cast<int>(letters.size() + 1));
  for (size_t cut = 0; cut <= letters.size(); ++cut) {
    const std::string want = letters.substr(0, cut);
    CMeterData* meter = nullptr;
    ASSERT_TRUE(pad->Meters.Lookup(want.c_str(), meter)) << cut;
    EXPECT_EQ(meter->State, static_cast<LONG>(cut)) << cut;
    if (cut > 0) {
      EXPECT_NE(Product(db, want.c_str()), nullptr) << cut;
    }
  }
}

// The reader takes meter keys and product keys in place from its buffer
// when they are whole there, and piece by piece otherwise. A random main-form
// file larger than the buffer (so that some keys straddle its end), with
// repeated product and meter keys and keys cut at a NUL, read whole and read
// from a file handing out 8 bytes a read, into an empty database and into
// one holding some of its products, gives the same database both ways.
TEST_F(DefinitionFileTest, KeysReadInPlaceMatchKeysReadInPieces) {
  std::mt19937 random(7);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  auto key = [&](const char* prefix, int n) {
    std::string k = prefix + std::to_string(pick(n));
    if (pick(8) == 0) k += std::string("\0cut", 4);
    return k;
  };
  constexpr int kProducts = 2500;
  std::string products;
  for (int i = 0; i < kProducts; ++i) {
    const std::string name = key("Product ", 2000);  // some repeat
    const std::string description = name.substr(0, name.find('\0'));
    products += T(name) + U16(static_cast<unsigned>(8 + description.size() + 5 + 18)) +
                T(description) + T("") + T("") + T("P.EXE") + U32(pick(3)) + U32(0x7FFFFFFF) +
                U32(0) + U32(0) + U16(7);
    const int keys = pick(12);
    products += U16(static_cast<unsigned>(keys));
    for (int k = 0; k < keys; ++k) {
      products += T(pick(2) == 0 ? key("#Group ", 15) : key("USER", 40)) + U32(pick(9));
    }
    products += U16(0) + U16(0);
  }
  const std::string file = NoGroups() + U16(kProducts) + products;
  ASSERT_GT(file.size(), 3 * 65536u);
  auto held = [](CLicenseData& db) {
    for (int i = 0; i < 2000; i += 3) {
      const std::string name = "Product " + std::to_string(i);
      db.Products.Add(name.c_str())->Description = name.c_str();
    }
    db.Products.Add("Only held")->Description = "Only held";
  };
  for (bool holding : {false, true}) {
    CLicenseData whole, pieces;
    if (holding) {
      held(whole);
      held(pieces);
    }
    ASSERT_TRUE(ReadBytes(whole, file, false));
    FailingFile piecewise(file, 0xFFFFFFFF);
    ASSERT_TRUE(ReadDefinition(pieces, piecewise, false));
    EXPECT_EQ(ProductKeys(whole), ProductKeys(pieces)) << holding;
    EXPECT_EQ(Written(whole, false), Written(pieces, false)) << holding;
  }
}

TEST_F(DefinitionFileTest, ProductsSectionErrorKeepsTheProductsInMemoryWhole) {
  CLicenseData db;
  db.Products.Add("Old")->Description = "Old";
  db.Products.Add("Editor")->Description = "Editor";
  Product(db, "Editor")->Owner = "old owner";
  std::string before = NoGroups() + U16(3) + Plain("Editor");
  FailingFile file(before + Plain("Calc") + Plain("Paint"), static_cast<DWORD>(before.size() + 9));
  EXPECT_FALSE(ReadDefinition(db, file, false));
  EXPECT_EQ(ProductKeys(db), (std::vector<std::string>{"Editor", "Old"}));
  ExpectDescriptionsAreKeys(db);
  EXPECT_STREQ(Product(db, "Editor")->Owner, "");
  // Kept under their descriptions, they survive the next save and load.
  CMemFile saved;
  ASSERT_TRUE(WriteDefinition(db, saved, false));
  saved.SeekToBegin();
  CLicenseData again;
  ASSERT_TRUE(ReadDefinition(again, saved, false));
  EXPECT_EQ(ProductKeys(again), (std::vector<std::string>{"Editor", "Old"}));
}

TEST_F(DefinitionFileTest, ReadUnderCountdownFaultsNeverLeavesABlankProduct) {
  tp.WriteFile(kMainPath, NoGroups() + U16(3) + Plain("A") + Plain("B") + Plain("C"));
  tp.fault_fs.SetShortReads(5);
  int failed = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 1000);
    CLicenseData db;
    db.Products.Add("Old")->Description = "Old";
    db.Products.Add("B")->Description = "B";
    tp.faults.FailNth(FaultKind::kAny, n);
    bool ok = ReadDefinitionFile(db, kMainPath, false);
    bool fired = tp.faults.fired();
    tp.faults.Clear();
    ExpectDescriptionsAreKeys(db);
    EXPECT_TRUE(ok || fired) << n;
    // A fault may also fall where nothing is lost (the summary meter's
    // storage, closing a file read whole); then the read succeeds whole.
    if (ok) {
      EXPECT_EQ(ProductKeys(db), (std::vector<std::string>{"A", "B", "C"})) << n;
    }
    if (!fired) break;
    failed += !ok;
  }
  EXPECT_GT(failed, 20);
}

TEST_F(DefinitionFileTest, InstallationGroupsOnlySurviveTheSelfContainedForm) {
  for (bool self_contained : {false, true}) {
    CLicenseData db;
    AddSample(db);
    const char* path = self_contained ? kSelfPath : kMainPath;
    ASSERT_TRUE(WriteDefinitionFile(db, path, self_contained));
    CLicenseData back;
    ASSERT_TRUE(ReadDefinitionFile(back, path, self_contained));
    CGroup* g = nullptr;
    EXPECT_TRUE(back.Groups.Lookup("#Staff", g));
    EXPECT_EQ(back.Groups.Lookup("#Install", g), self_contained ? 1 : 0);
    if (self_contained) {
      EXPECT_EQ(g->Flags, 1u);
      EXPECT_EQ(g->Members.GetCount(), 1);
    }
  }
}

TEST_F(DefinitionFileTest, HighBytesRoundTripByteForByte) {
  CLicenseData db;
  const std::string desc =
      "\xC9"
      "diteur \x80\xFF";
  CProduct* p = db.Products.Add(desc.c_str());
  p->Description = desc;
  p->Owner = "Bj\xF6rk";
  p->FileName =
      "C:\\\xC0PPS\\\xE9"
      "DIT.EXE";
  p->Meters.Add("J\xDCRGEN")
      ->Init(
          "\x7F"
          "X",
          0, 0, 600, 1, 600, 0, 0, 1);
  db.UserNames.Add("J\xDCRGEN")->DisplayName = "J\xFCrgen";
  std::string first = Written(db, true);
  EXPECT_NE(first.find(T(desc)), std::string::npos);

  CLicenseData back;
  ASSERT_TRUE(ReadDefinitionFile(back, kSelfPath, true));
  CProduct* q = Product(back, desc.c_str());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::string(q->FileName), std::string(p->FileName));
  CMeterData* m = nullptr;
  EXPECT_TRUE(q->Meters.Lookup("J\xDCRGEN", m));
  EXPECT_EQ(Written(back, true), first);
}

TEST_F(DefinitionFileTest, LongTextsAreCutSoEveryRecordLengthFits) {
  CLicenseData db;
  CProduct* big = db.Products.Add("Big");
  big->Description = "Big";
  big->Owner = std::string(30000, 'o');
  big->Vendor = std::string(30000, 'v');
  big->FileName = std::string(30000, 'f');
  db.Products.Add("Next")->Description = "Next";
  CName* name = db.ComputerNames.Add("PC1");
  name->DisplayName = std::string(30000, 'd');
  name->GroupName = std::string(30000, 'g');
  name->AgentDir = std::string(30000, 'a');
  db.ComputerNames.Add("PC2")->DisplayName = "two";
  std::string bytes = Written(db, true);
  // 3 + 3 * 21835 text bytes + 26 = 65534; 3 * 21843 + 6 = 65535.
  EXPECT_NE(bytes.find(U16(65534) + T("Big") + T(std::string(21835, 'o'))), std::string::npos);
  EXPECT_NE(bytes.find(U16(65535) + T(std::string(21843, 'd'))), std::string::npos);

  CLicenseData back;
  ASSERT_TRUE(ReadDefinitionFile(back, kSelfPath, true));
  EXPECT_EQ(ProductKeys(back), (std::vector<std::string>{"Big", "Next"}));
  EXPECT_EQ(Product(back, "Big")->FileName.GetLength(), 21835);
  CName* n = nullptr;
  ASSERT_TRUE(back.ComputerNames.Lookup("PC2", n));
  EXPECT_STREQ(n->DisplayName, "two");
}

TEST(FitTextLengthsTest, CutsOnlyTheLongestTexts) {
  struct Case {
    std::vector<int> lengths;
    int budget;
    std::vector<int> kept;
  } cases[] = {
      {{10, 20, 30}, 100, {10, 20, 30}},
      {{10, 20, 30}, 60, {10, 20, 30}},
      {{3, 30000, 30000, 30000}, 65509, {3, 21835, 21835, 21835}},
      {{5, 40000, 40000}, 65509, {5, 32752, 32752}},
      {{0, 0, 0}, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int> kept(c.lengths.size());
    FitTextLengths(c.lengths.data(), static_cast<int>(c.lengths.size()), c.budget, kept.data());
    EXPECT_EQ(kept, c.kept) << c.budget;
  }
}

TEST_F(DefinitionFileTest, HourlyCompressFactorNeverDividesByAnEmptySlot) {
  struct Case {
    LONG fine_slot, factor;
  } cases[] = {{600, 6}, {3600, 1}, {7200, 0}, {0, 1}, {-600, 1}};
  for (const Case& c : cases) {
    CMeterData m;
    m.FineSlot = c.fine_slot;
    EXPECT_EQ(tarvelle::database::HourlyCompressFactor(m), c.factor) << c.fine_slot;
  }
}

TEST_F(DefinitionFileTest, SectionsOfMoreThan65535EntriesFailTheSave) {
  const std::string old = NoGroups() + U16(1) + Plain("Old");
  struct Case {
    const char* why;
    void (*fill)(CLicenseData&);
  } cases[] = {
      {"names",
       [](CLicenseData& db) {
         for (int i = 0; i < 65536; ++i) db.UserNames.Add(std::to_string(i).c_str());
       }},
      {"group members",
       [](CLicenseData& db) {
         CGroup* g = db.Groups.Add("#G");
         for (int i = 0; i < 65536; ++i) g->Members.Add(std::to_string(i).c_str());
       }},
      {"products",
       [](CLicenseData& db) {
         for (int i = 0; i < 65536; ++i) {
           std::string key = std::to_string(i);
           db.Products.Add(key.c_str())->Description = key;
         }
       }},
  };
  for (const Case& c : cases) {
    tp.WriteFile(kSelfPath, old);
    CLicenseData db;
    c.fill(db);
    EXPECT_FALSE(WriteDefinitionFile(db, kSelfPath, true)) << c.why;
    EXPECT_EQ(tp.ReadFile(kSelfPath), old) << c.why;
  }
}

// A save that fails at any call leaves the old file as it was and says so;
// only a failure of the directory sync after the rename leaves the new file
// in place. The two calls after it (status and search, which tidy up stale
// temporary files) cannot make the save fail.
TEST_F(DefinitionFileTest, SaveUnderCountdownFaultsKeepsTheOldFileWhole) {
  CLicenseData old_db;
  old_db.Products.Add("Calc")->Description = "Calc";
  ASSERT_TRUE(WriteDefinitionFile(old_db, kSelfPath, true));
  const std::string old_bytes = tp.ReadFile(kSelfPath);
  CLicenseData db;
  AddSample(db);
  long before = tp.faults.calls(FaultKind::kAny);
  ASSERT_TRUE(WriteDefinitionFile(db, kSelfPath, true));
  const long calls = tp.faults.calls(FaultKind::kAny) - before;
  const std::string new_bytes = tp.ReadFile(kSelfPath);
  ASSERT_TRUE(WriteDefinitionFile(old_db, kSelfPath, true));

  for (int n = 1;; ++n) {
    ASSERT_LE(n, calls + 1);
    tp.faults.FailNth(FaultKind::kAny, n);
    bool ok = WriteDefinitionFile(db, kSelfPath, true);
    bool fired = tp.faults.fired();
    tp.faults.Clear();
    std::string now = tp.ReadFile(kSelfPath);
    if (!fired) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(now, new_bytes);
      EXPECT_EQ(n, calls + 1);
      break;
    }
    const long sync = calls - 2;
    EXPECT_EQ(ok, n > sync) << n;
    EXPECT_EQ(now, n >= sync ? new_bytes : old_bytes) << n;
    if (now == new_bytes) {
      ASSERT_TRUE(WriteDefinitionFile(old_db, kSelfPath, true));
    }
    EXPECT_EQ(tp.mem_fs.open_files(), 0) << n;
  }
}

// The process dies at any call of the save: every call from then on fails,
// then the machine crashes. Afterwards the file holds the old or the new
// database whole, and it reads.
TEST_F(DefinitionFileTest, CrashAtAnyStepOfTheSaveLeavesOldOrNewWhole) {
  CLicenseData old_db;
  old_db.Products.Add("Calc")->Description = "Calc";
  CLicenseData db;
  AddSample(db);
  ASSERT_TRUE(WriteDefinitionFile(db, kSelfPath, true));
  const std::string new_bytes = tp.ReadFile(kSelfPath);
  ASSERT_TRUE(WriteDefinitionFile(old_db, kSelfPath, true));
  const std::string old_bytes = tp.ReadFile(kSelfPath);

  bool saw_old = false;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 1000);
    tp.faults.FailNth(FaultKind::kAny, n, true);
    bool ok = WriteDefinitionFile(db, kSelfPath, true);
    bool fired = tp.faults.fired();
    tp.faults.Clear();
    tp.mem_fs.SimulateCrash();
    std::string now = tp.ReadFile(kSelfPath);
    EXPECT_TRUE(now == old_bytes || now == new_bytes) << n;
    if (now == old_bytes) {
      saw_old = true;
      EXPECT_FALSE(ok) << n;
    }
    CLicenseData back;
    EXPECT_TRUE(ReadDefinitionFile(back, kSelfPath, true)) << n;
    EXPECT_EQ(ProductKeys(back), ProductKeys(now == old_bytes ? old_db : db)) << n;
    if (!fired) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(now, new_bytes);
      break;
    }
    ASSERT_TRUE(WriteDefinitionFile(old_db, kSelfPath, true));
  }
  EXPECT_TRUE(saw_old);
}

TEST_F(DefinitionFileTest, WriteToAnUnreachablePathFails) {
  CLicenseData db;
  EXPECT_FALSE(WriteDefinitionFile(db, "F:\\NO\\SUCH\\DIR\\TARVELL.PDT", false));
  EXPECT_FALSE(WriteDefinitionFile(db, "", false));
}

// A clock whose local time switches between two offsets at fixed instants,
// like a zone with daylight saving time.
class SwitchingClock : public platform::Clock {
 public:
  SwitchingClock(int32_t standard, int32_t summer, int32_t summer_from, int32_t summer_to,
                 int32_t now = 0)
      : standard_(0, standard), summer_(0, summer), from_(summer_from), to_(summer_to), now_(now) {}
  int32_t Now() override { return now_; }
  bool ToLocal(int32_t t, platform::LocalTime* out) override {
    bool dst = IsSummer(t);
    (dst ? summer_ : standard_).ToLocal(t, out);
    out->is_dst = dst ? 1 : 0;
    return true;
  }
  int32_t FromLocal(platform::LocalTime* lt) override {
    // Try standard time, then summer time; a local time in the gap of the
    // spring change is taken as standard time, as mktime does.
    platform::LocalTime s = *lt, d = *lt;
    int32_t ts = standard_.FromLocal(&s);
    int32_t td = summer_.FromLocal(&d);
    int32_t t = !IsSummer(ts) ? ts : IsSummer(td) ? td : ts;
    ToLocal(t, lt);
    return t;
  }

 private:
  bool IsSummer(int32_t t) const { return t >= from_ && t < to_; }
  platform::ManualClock standard_, summer_;
  int32_t from_, to_;
  int32_t now_;
};

TEST(NextLocalMidnightTest, FollowsTheLocalCalendar) {
  constexpr int32_t kMarch10 = 1615334400;    // 2021-03-10 00:00 UTC
  constexpr int32_t kMarch28 = 1616889600;    // 2021-03-28 00:00 UTC, spring change at 01:00
  constexpr int32_t kOctober31 = 1635638400;  // 2021-10-31 00:00 UTC, autumn change at 01:00
  platform::ManualClock utc(0, 0);
  platform::ManualClock half_hour(0, 5 * 3600 + 1800);
  SwitchingClock central(3600, 7200, kMarch28 + 3600, kOctober31 + 3600);
  struct Case {
    const char* why;
    platform::Clock* clock;
    int32_t now, midnight;
  } cases[] = {
      {"UTC", &utc, kMarch10 + 5 * 3600, kMarch10 + 86400},
      {"UTC at midnight", &utc, kMarch10, kMarch10 + 86400},
      // 10:45 at +5:30; the hour arithmetic would give 00:30.
      {"half-hour zone", &half_hour, kMarch10 + 5 * 3600 + 900, kMarch10 + 18 * 3600 + 1800},
      // 00:30 at +1 on the 23-hour day: midnight is 00:00 at +2.
      {"day of the spring change", &central, kMarch28 - 1800, kMarch28 + 22 * 3600},
      // 00:30 at +2 on the 25-hour day: midnight is 00:00 at +1.
      {"day of the autumn change", &central, kOctober31 - 5400, kOctober31 + 23 * 3600},
      {"summer", &central, kMarch28 + 86400 + 12 * 3600, kMarch28 + 2 * 86400 - 2 * 3600},
  };
  for (const Case& c : cases) {
    TestPlatform tp;
    platform::Platform p = tp.context.platform();
    p.clock = c.clock;
    platform::LibraryContext context(p);
    platform::ScopedLibraryContext use(&context);
    EXPECT_EQ(NextLocalMidnight(c.now), c.midnight) << c.why;
  }
}

TEST(NextLocalMidnightTest, SummaryMetersEndThereInTheMainForm) {
  constexpr int32_t kMarch28 = 1616889600;
  TestPlatform tp;
  tp.WriteFile(kMainPath, NoGroups() + U16(1) + Plain("Editor"));
  // 00:30 at +1 on the day of the spring change.
  SwitchingClock clock(3600, 7200, kMarch28 + 3600, kMarch28 + 200 * 86400, kMarch28 - 1800);
  platform::Platform p = tp.context.platform();
  p.clock = &clock;
  platform::LibraryContext context(p);
  platform::ScopedLibraryContext use(&context);
  CLicenseData db;
  ASSERT_TRUE(ReadDefinitionFile(db, kMainPath, false));
  CProduct* e = Product(db, "Editor");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Meter.End, kMarch28 + 22 * 3600);
  EXPECT_EQ(e->Meter.Fine.Count, 720);
}

}  // namespace

namespace tarvelle::database {
namespace {

using platform::FaultKind;
using platform::Status;

// A file that cannot be read whole gives 0 and a one-line cause naming the
// file, its code telling a missing file (a new network) from a bad one.
TEST(DefinitionFileCauseTest, EveryBadFileSaysWhy) {
  testing::TestPlatform tp;
  tp.mem_fs.MakeDirectory("F:\\TARVELLE");
  constexpr char kPath[] = "F:\\TARVELLE\\TARVELL.PDT";
  CLicenseData good;
  CProduct* calc = good.Products.Add("Calc");
  calc->Description = "Calc";
  calc->FileName = "CALC.EXE";
  ASSERT_TRUE(WriteDefinitionFile(good, kPath, false));
  const std::string whole = tp.ReadFile(kPath);
  std::string random(3000, '\0');
  uint32_t x = 12345;
  for (char& c : random) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  struct Case {
    const char* what;
    std::function<void()> make;  // puts the bad file in place
    Status::Code code;
    const char* says;  // part of the message after the file's name
  };
  const Case cases[] = {
      {"missing", [&] { tp.mem_fs.Delete(kPath); }, Status::Code::kNotFound, "no such file"},
      {"empty", [&] { tp.WriteFile(kPath, ""); }, Status::Code::kIOError, "global options"},
      {"cut in the products", [&] { tp.WriteFile(kPath, whole.substr(0, whole.size() - 5)); },
       Status::Code::kIOError, "products section"},
      {"random bytes", [&] { tp.WriteFile(kPath, random); }, Status::Code::kIOError, "damaged"},
      {"a directory",
       [&] {
         tp.mem_fs.Delete(kPath);
         tp.mem_fs.MakeDirectory(kPath);
       },
       Status::Code::kAccessDenied, "directory"},
      {"unreadable", [&] { tp.faults.FailNth(FaultKind::kRead, 1, true); }, Status::Code::kIOError,
       "injected fault"},
      {"cannot be opened", [&] { tp.faults.FailNth(FaultKind::kOpen, 1); }, Status::Code::kIOError,
       "injected fault"},
  };
  for (const Case& c : cases) {
    tp.mem_fs.RemoveDirectory(kPath);
    tp.WriteFile(kPath, whole);
    c.make();
    CLicenseData db;
    Status cause;
    EXPECT_FALSE(ReadDefinitionFile(db, kPath, false, &cause)) << c.what;
    tp.faults.Clear();
    EXPECT_EQ(cause.code(), c.code) << c.what << ": " << cause.ToString();
    const std::string prefix = std::string("could not read ") + kPath + ": ";
    EXPECT_EQ(cause.message().rfind(prefix, 0), 0u) << c.what << ": " << cause.message();
    EXPECT_NE(cause.message().find(c.says), std::string::npos) << c.what << ": " << cause.message();
    EXPECT_EQ(cause.message().find('\n'), std::string::npos) << c.what;
  }
  CLicenseData db;
  Status cause;
  tp.mem_fs.RemoveDirectory(kPath);
  tp.WriteFile(kPath, whole);
  EXPECT_TRUE(ReadDefinitionFile(db, kPath, false, &cause));
  EXPECT_TRUE(cause.ok()) << cause.ToString();
}

// Running out of memory inside the reader counts as a failed read, as the
// reader documents, and its cause says so instead of vanishing.
TEST(DefinitionFileCauseTest, OutOfMemoryIsTheCause) {
  testing::TestPlatform tp;
  CLicenseData good;
  for (int i = 0; i < 20; ++i) {
    std::string name = "Product " + std::to_string(i);
    good.Products.Add(name.c_str())->Description = name.c_str();
  }
  ASSERT_TRUE(WriteDefinitionFile(good, "C:\\SELF.PDT", true));
  bool saw = false;
  for (int n = 1; n < 200 && !saw; ++n) {
    tp.faults.FailNth(FaultKind::kAllocate, n);
    CLicenseData db;
    Status cause;
    bool ok = ReadDefinitionFile(db, "C:\\SELF.PDT", true, &cause);
    bool fired = tp.faults.fired();
    tp.faults.Clear();
    if (!fired) break;
    EXPECT_FALSE(ok) << n;
    EXPECT_EQ(cause.code(), Status::Code::kOutOfMemory) << n << ": " << cause.ToString();
    saw = true;
  }
  EXPECT_TRUE(saw) << "no allocation of the reader goes through the platform's memory";
}

// A save that fails says which file and why.
TEST(DefinitionFileCauseTest, FullDiskSaveSaysWhy) {
  testing::TestPlatform tp;
  CLicenseData db;
  db.Products.Add("Calc")->Description = "Calc";
  tp.fault_fs.SetDiskFull(4);
  Status cause;
  EXPECT_FALSE(WriteDefinitionFile(db, "C:\\SELF.PDT", true, &cause));
  EXPECT_TRUE(cause.IsDiskFull()) << cause.ToString();
  EXPECT_EQ(cause.message().rfind("could not write C:\\SELF.PDT: ", 0), 0u) << cause.message();
  EXPECT_EQ(tp.ReadFile("C:\\SELF.PDT"), "<missing>");
}

}  // namespace
}  // namespace tarvelle::database
