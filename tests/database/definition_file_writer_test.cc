// The definition file's writer against a straightforward one, on random
// databases, and the keys that no file can hold.
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <tarvelle/file.h>
#include <tarvelle/license_data.h>

#include "database/definition_file.h"
#include "support/network_helpers.h"
#include "support/test_platform.h"

namespace {

using tarvelle::platform::Status;
using tarvelle::database::WriteDefinition;
using tarvelle::database::WriteDefinitionFile;
using tarvelle::database::WriteGroupsSection;
using tarvelle::testing::TestPlatform;
using tarvelle::testing::Text;
using tarvelle::testing::U16;
using tarvelle::testing::U32;

constexpr char kPath[] = "F:\\TARVELL.PDT";

std::string T(const CStringDll& s) { return Text(std::string(s, s.GetLength())); }

std::string Bytes(CMemFile& f) {
  return std::string(reinterpret_cast<const char*>(f.GetData()), f.GetLength());
}
std::string SavedMeter(CMeterData& m, bool usage) {
  CMemFile f;
  EXPECT_TRUE(m.Save(f));
  if (usage) {
    EXPECT_TRUE(m.SaveUsage(f));
  }
  return Bytes(f);
}

std::string ReferenceGroups(CMapStringToGroupInfo& groups, bool self_contained) {
  std::string records;
  int count = 0;
  CStringDll key, member_key;
  CGroup* g;
  CGroupUser* member;
  for (POSITION pos = groups.GetStartPosition(); pos != nullptr;) {
    groups.GetNextAssoc(pos, key, g);
    if (g == nullptr || (!self_contained && (g->Flags & 1) != 0)) continue;
    ++count;
    records += T(key) + U16(g->Name.GetLength() + 6) + T(g->Name) + U32(g->Flags) +
               U16(g->Members.GetCount());
    for (POSITION m = g->Members.GetStartPosition(); m != nullptr;) {
      g->Members.GetNextAssoc(m, member_key, member);
      records += T(member_key) + U16(4) + U32(member != nullptr ? member->Value : 0);
    }
  }
  return U16(count) + records;
}

// The file as a plain writer makes it: every map walked with GetNextAssoc,
// every record spelled out piece by piece. Its texts are short enough that
// none is cut.
std::string Reference(CLicenseData& db, bool self_contained) {
  std::string out = U16(6) + U32(db.EventMask) + U16(db.UnusedDays);
  CStringDll key;
  for (CMapStringToNameInfo* names : {&db.ComputerNames, &db.UserNames}) {
    if (!self_contained) {
      out += U16(0);
      continue;
    }
    out += U16(names->GetCount());
    CName* n;
    CName blank;
    for (POSITION pos = names->GetStartPosition(); pos != nullptr;) {
      names->GetNextAssoc(pos, key, n);
      if (n == nullptr) n = &blank;
      out +=
          T(key) +
          U16(n->DisplayName.GetLength() + n->GroupName.GetLength() + n->AgentDir.GetLength() + 6) +
          T(n->DisplayName) + T(n->GroupName) + T(n->AgentDir);
    }
  }
  out += ReferenceGroups(db.Groups, self_contained);
  out += U16(db.Products.GetCount());
  CProduct* p;
  CProduct blank;
  CStringDll meter_key;
  CMeterData* m;
  for (POSITION pos = db.Products.GetStartPosition(); pos != nullptr;) {
    db.Products.GetNextAssoc(pos, key, p);
    if (p == nullptr) p = &blank;
    out += T(key) +
           U16(p->Description.GetLength() + p->Owner.GetLength() + p->Vendor.GetLength() +
               p->FileName.GetLength() + 26) +
           T(p->Description) + T(p->Owner) + T(p->Vendor) + T(p->FileName) + U32(p->DateFrom) +
           U32(p->DateTo) + U32(p->EventMask) + U32(p->EventOverride) + U16(p->UnusedDays);
    std::string keyed, stored;
    int keyed_count = 0, stored_count = 0;
    for (POSITION q = p->Meters.GetStartPosition(); q != nullptr;) {
      p->Meters.GetNextAssoc(q, meter_key, m);
      if (self_contained && (meter_key.IsEmpty() || meter_key[0] != '#')) {
        CMeterData empty;
        ++stored_count;
        stored += T(meter_key) + SavedMeter(m != nullptr ? *m : empty, true);
      } else {
        ++keyed_count;
        keyed += T(meter_key) + U32(m != nullptr ? m->State : 0);
      }
    }
    out += U16(keyed_count) + keyed + U16(stored_count) + stored;
    out += self_contained ? U16(1) + SavedMeter(p->Meter, false) : U16(0);
  }
  return out;
}

// Random keys and texts of any non-zero byte; keys start with "#" half of
// the time.
class RandomDatabase {
 public:
  explicit RandomDatabase(unsigned seed) : rng_(seed) {}

  void Fill(CLicenseData& db, int products) {
    db.EventMask = Next();
    db.UnusedDays = static_cast<WORD>(Next());
    for (CMapStringToNameInfo* names : {&db.ComputerNames, &db.UserNames}) {
      for (int i = Below(30); i > 0; --i) {
        CName* n = Record(*names, 8);
        if (n == nullptr) continue;
        n->DisplayName = Text(10).c_str();
        n->GroupName = Text(6).c_str();
        n->AgentDir = Text(20).c_str();
      }
    }
    for (int i = Below(8); i > 0; --i) {
      CGroup* g = Record(db.Groups, 8);
      if (g == nullptr) continue;
      g->Name = Text(10).c_str();
      g->Flags = Below(4);
      for (int j = Below(8); j > 0; --j) {
        if (CGroupUser* u = Record(g->Members, 8)) u->Value = Next();
      }
    }
    for (int i = 0; i < products; ++i) {
      CProduct* p = Record(db.Products, 16);
      if (p == nullptr) continue;
      p->Description = Text(12).c_str();
      p->Owner = Text(8).c_str();
      p->Vendor = Text(8).c_str();
      p->FileName = Text(30).c_str();
      p->DateFrom = static_cast<LONG>(Next());
      p->DateTo = static_cast<LONG>(Next());
      p->EventMask = Next();
      p->EventOverride = Next();
      p->UnusedDays = static_cast<WORD>(Next());
      if (OneIn(2)) p->Meter.Init("", 0, 0, 7200, 2, 3600, 0, 0, 16);
      for (int j = Below(13); j > 0; --j) {
        CMeterData* m = Record(p->Meters, 10);
        if (m == nullptr) continue;
        m->State = static_cast<LONG>(Next());
        if (OneIn(3)) {
          m->Init("APP.EXE", static_cast<LONG>(Next()), 0, 3600, 6, 600, 0, 0, 1);
          (*m)[3599] = 1;
        }
      }
      // A key removed again: a map whose buckets hold fewer keys, or none.
      if (OneIn(4)) {
        p->Meters.Add("#gone");
        p->Meters.RemoveKey("#gone");
      }
    }
  }

 private:
  DWORD Next() { return static_cast<DWORD>(rng_()); }
  int Below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }
  std::string Text(int most) {
    std::string s(static_cast<size_t>(Below(most + 1)), '\0');
    for (char& c : s) c = static_cast<char>(1 + Below(255));
    return s;
  }
  std::string Key() { return (OneIn(2) ? "#" : "") + Text(12); }
  // Adds a random key and returns its new record; one time in null_one_in
  // the key gets a null record instead. Null when the key was there before
  // or is null.
  template <class T>
  T* Record(CTypedStringMap<T>& map, int null_one_in) {
    const std::string key = Key();
    T* old = nullptr;
    if (map.Lookup(key.c_str(), old)) return nullptr;
    if (OneIn(null_one_in)) {
      map.SetAt(key.c_str(), nullptr);
      return nullptr;
    }
    return map.Add(key.c_str());
  }

  std::mt19937 rng_;
};

// Product counts around the writer's pipeline depth of 8 and its 16 slots,
// enough products for several buffers of 64 KiB, then random ones.
TEST(DefinitionFileWriterTest, WritesWhatAPlainWriterWritesForRandomDatabases) {
  TestPlatform tp;
  const int counts[] = {0, 1, 7, 8, 9, 16, 17, 33, 100, 1500};
  for (unsigned seed = 0; seed < 24; ++seed) {
    const int products = seed < std::size(counts) ? counts[seed] : static_cast<int>(seed * 7 % 90);
    CLicenseData db;
    RandomDatabase(seed).Fill(db, products);
    for (bool self_contained : {false, true}) {
      const std::string expected = Reference(db, self_contained);
      ASSERT_TRUE(WriteDefinitionFile(db, kPath, self_contained)) << seed;
      EXPECT_EQ(tp.ReadFile(kPath), expected) << seed << " " << self_contained;
      CMemFile open;
      ASSERT_TRUE(WriteDefinition(db, open, self_contained)) << seed;
      EXPECT_EQ(Bytes(open), expected) << seed << " " << self_contained;
      CMemFile groups;
      ASSERT_TRUE(WriteGroupsSection(groups, db.Groups, self_contained)) << seed;
      EXPECT_EQ(Bytes(groups), ReferenceGroups(db.Groups, self_contained)) << seed;
    }
  }
}

// A product record larger than the writer's buffer of 64 KiB, between
// small ones: the same bytes as a plain writer's, in either form.
TEST(DefinitionFileWriterTest, AProductLargerThanTheBufferIsWrittenWhole) {
  TestPlatform tp;
  CLicenseData db;
  for (int i = 0; i < 40; ++i) {
    CProduct* p = db.Products.Add(("P" + std::to_string(i)).c_str());
    p->Description = "product";
    const int keys = i == 20 ? 6000 : 3;
    for (int k = 0; k < keys; ++k) {
      p->Meters.Add(((k % 2 != 0 ? "#GROUP" : "USER") + std::to_string(k)).c_str())->State = k;
    }
  }
  for (bool self_contained : {false, true}) {
    ASSERT_TRUE(WriteDefinitionFile(db, kPath, self_contained));
    EXPECT_EQ(tp.ReadFile(kPath), Reference(db, self_contained)) << self_contained;
  }
}

// A key longer than a text's 32,767 bytes cannot be written with its
// length: the save fails wherever the key is, and the old file stays.
TEST(DefinitionFileWriterTest, AKeyTooLongForATextFailsTheSave) {
  TestPlatform tp;
  const std::string old = "old file";
  const std::string long_key(40000, 'K');
  const char* key = long_key.c_str();
  struct Case {
    const char* where;
    void (*fill)(CLicenseData&, const char*);
  } cases[] = {
      {"product", [](CLicenseData& db, const char* k) { db.Products.Add(k); }},
      {"meter key", [](CLicenseData& db, const char* k) { db.Products.Add("P")->Meters.Add(k); }},
      {"user name", [](CLicenseData& db, const char* k) { db.UserNames.Add(k); }},
      {"group member",
       [](CLicenseData& db, const char* k) { db.Groups.Add("#G")->Members.Add(k); }},
  };
  for (const Case& c : cases) {
    CLicenseData db;
    c.fill(db, key);
    // Names are written in the self-contained form only.
    for (bool self_contained : {true, false}) {
      if (!self_contained && std::string(c.where) == "user name") continue;
      tp.WriteFile(kPath, old);
      Status cause;
      EXPECT_FALSE(WriteDefinitionFile(db, kPath, self_contained, &cause)) << c.where;
      EXPECT_NE(cause.ToString().find("longer than 32,767 bytes"), std::string::npos)
          << c.where << " " << self_contained << ": " << cause.ToString();
      EXPECT_EQ(tp.ReadFile(kPath), old) << c.where;
    }
  }
}

}  // namespace
