#include <tarvelle/maps.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tarvelle/exceptions.h>
#include <tarvelle/license_data.h>

#include "foundation/typed_maps_internal.h"
#include "support/test_platform.h"

namespace {

using tarvelle::foundation::MapInternals;
using tarvelle::platform::FaultKind;
using tarvelle::testing::TestPlatform;

// The keys of a map in iteration order.
std::vector<std::string> KeysOf(const CMapStringToGroupUser& map) {
  std::vector<std::string> keys;
  POSITION pos = map.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CGroupUser* value = nullptr;
    map.GetNextAssoc(pos, key, value);
    keys.emplace_back(static_cast<LPCSTR>(key));
  }
  return keys;
}

// Buckets worked out by hand from h = h * 33 + c (signed bytes, 16 bits):
//   ""            h = 0                       bucket 0
//   "AB"          65 * 33 + 66 = 2211         bucket 1
//   "L"           76                          bucket 8
//   "D\xc9J\xc0"  68, 2189, 6775, 26903       bucket 9 (7 with unsigned bytes,
//                                             11 without the 16-bit wrap)
//   "Q"           81                          bucket 13
//   "Text Editor" ... 55212                   bucket 13 (6 without the wrap)
//   "A", "R"      65, 82                      bucket 14
//   "B"           66                          bucket 15
TEST(TypedMapTest, IteratesBucketsInOrderNewestFirst) {
  TestPlatform tp;
  CMapStringToGroupUser map;
  for (const char* key : {"A", "B", "Text Editor", "R", "AB", "Q", "D\xc9J\xc0", "", "L"}) {
    map.Add(key);
  }
  EXPECT_EQ(KeysOf(map), (std::vector<std::string>{"", "AB", "L", "D\xc9J\xc0", "Q", "Text Editor",
                                                   "R", "A", "B"}));
  // A key inserted again goes to the head of its bucket.
  EXPECT_TRUE(map.RemoveKey("A"));
  map.SetAt("A", new CGroupUser);
  EXPECT_EQ(KeysOf(map), (std::vector<std::string>{"", "AB", "L", "D\xc9J\xc0", "Q", "Text Editor",
                                                   "A", "R", "B"}));
  EXPECT_EQ(map.GetCount(), 9);
}

TEST(TypedMapTest, StartPositionAndEmptyMap) {
  TestPlatform tp;
  CMapStringToGroupUser map;
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_TRUE(KeysOf(map).empty());
  map.Add("X");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(map.GetStartPosition()), ~static_cast<uintptr_t>(0));
  EXPECT_FALSE(map.IsEmpty());
  map.RemoveKey("X");
  EXPECT_EQ(map.GetStartPosition(), nullptr);
}

TEST(TypedMapTest, KeysCompareCaseSensitively) {
  TestPlatform tp;
  CMapStringToGroupUser map;
  CGroupUser* abc = map.Add("abc");
  CGroupUser* found = abc;
  CGroupUser sentinel;
  CGroupUser* value = &sentinel;
  EXPECT_FALSE(map.Lookup("ABC", value));
  EXPECT_EQ(value, &sentinel);  // unchanged on failure
  EXPECT_FALSE(map.Lookup("abc ", value));
  EXPECT_FALSE(map.Lookup("ab", value));
  EXPECT_TRUE(map.Lookup("abc", found));
  EXPECT_EQ(found, abc);
  EXPECT_NE(map.Add("ABC"), abc);
  EXPECT_EQ(map.GetCount(), 2);
  // Bytes at or above 0x80 are kept and compared exactly.
  CGroupUser* accented = map.Add("\xe9t\xe9");
  EXPECT_TRUE(map.Lookup("\xe9t\xe9", found));
  EXPECT_EQ(found, accented);
  EXPECT_FALSE(map.Lookup("\xc9T\xc9", found));
}

// Keys with the same full 16-bit hash, of the same and of other lengths:
//   "A" 65, "\x01 " 1 * 33 + 32 = 65, "\xff" "b" -33 + 98 = 65,
//   "A\x15\x11\x1a" (65 * 35937 + 21 * 1089 + 17 * 33 + 26) mod 65536 = 65
//                                                               bucket 14
//   "Aa" 65 * 33 + 97 = 2242, "B@" 66 * 33 + 64 = 2242          bucket 15
TEST(TypedMapTest, KeysWithTheSameHashStayApart) {
  TestPlatform tp;
  CMapStringToGroupUser map;
  const std::vector<std::string> keys = {"A\x15\x11\x1a",
                                         "A",
                                         "\x01 ",
                                         "\xff"
                                         "b",
                                         "Aa",
                                         "B@"};
  std::vector<CGroupUser*> records;
  for (const std::string& key : keys) records.push_back(map.Add(key.c_str()));
  EXPECT_EQ(KeysOf(map), (std::vector<std::string>{"\xff"
                                                   "b",
                                                   "\x01 ", "A", "A\x15\x11\x1a", "B@", "Aa"}));
  for (size_t i = 0; i < keys.size(); ++i) {
    CGroupUser* found = nullptr;
    EXPECT_TRUE(map.Lookup(keys[i].c_str(), found)) << i;
    EXPECT_EQ(found, records[i]) << i;
    EXPECT_EQ(map.Add(keys[i].c_str()), records[i]) << i;
  }
  EXPECT_TRUE(map.RemoveKey("\x01 "));
  EXPECT_FALSE(map.RemoveKey("\x01 "));
  EXPECT_TRUE(map.RemoveKey("B@"));
  EXPECT_TRUE(map.RemoveKey("A"));  // not its longer namesake
  EXPECT_EQ(KeysOf(map), (std::vector<std::string>{"\xff"
                                                   "b",
                                                   "A\x15\x11\x1a", "Aa"}));
  CGroupUser* found = nullptr;
  EXPECT_FALSE(map.Lookup("A", found));
  EXPECT_TRUE(map.Lookup("A\x15\x11\x1a", found));
  EXPECT_EQ(found, records[0]);
  EXPECT_TRUE(map.Lookup("Aa", found));
  EXPECT_EQ(found, records[4]);
}

TEST(TypedMapTest, AddReturnsTheExistingRecord) {
  TestPlatform tp;
  CMapStringToNameInfo map;
  CName* first = map.Add("PC1");
  first->DisplayName = "Front desk";
  EXPECT_EQ(map.Add("PC1"), first);
  EXPECT_EQ(map.GetCount(), 1);
  EXPECT_STREQ(map.Add("PC1")->DisplayName, "Front desk");
}

TEST(TypedMapTest, SetAtKeepsTheReplacedRecordAlive) {
  TestPlatform tp;
  CMapStringToNameInfo map;
  CName* old_record = map.Add("ANN");
  old_record->DisplayName = "Ann";
  long live = tp.memory.live_blocks();
  CName* replacement = new CName;
  map.SetAt("ANN", replacement);
  EXPECT_EQ(tp.memory.live_blocks(), live);  // nothing was freed
  EXPECT_STREQ(old_record->DisplayName, "Ann");
  CName* found = nullptr;
  ASSERT_TRUE(map.Lookup("ANN", found));
  EXPECT_EQ(found, replacement);
  EXPECT_EQ(map.GetCount(), 1);
  delete old_record;  // still the caller's
  // A null record may be stored; removing it destroys nothing.
  map.SetAt("NOBODY", nullptr);
  EXPECT_TRUE(map.RemoveKey("NOBODY"));
}

TEST(TypedMapTest, RemoveKeyAndRemoveAllDestroyRecords) {
  TestPlatform tp;
  long before = tp.memory.live_blocks();
  {
    CMapStringToNameInfo map;
    map.Add("ANN")->DisplayName = "Ann";
    long with_ann = tp.memory.live_blocks();
    map.Add("BOB")->DisplayName = "Bob";
    EXPECT_FALSE(map.RemoveKey("CAROL"));
    EXPECT_FALSE(map.RemoveKey("bob"));
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_TRUE(map.RemoveKey("BOB"));
    EXPECT_EQ(tp.memory.live_blocks(), with_ann);  // Bob's string is gone
    EXPECT_FALSE(map.RemoveKey("BOB"));
    map.RemoveAll();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetStartPosition(), nullptr);
    EXPECT_EQ(tp.memory.live_blocks(), before);  // records, table and blocks
    // The map is usable again after RemoveAll.
    map.Add("ANN");
    EXPECT_EQ(map.GetCount(), 1);
  }
  EXPECT_EQ(tp.memory.live_blocks(), before);
  CMapStringToGroupUser never_used;
  EXPECT_FALSE(never_used.RemoveKey("X"));
}

TEST(TypedMapTest, NestedRecordsAreDestroyedWithTheirOwner) {
  TestPlatform tp;
  long before = tp.memory.live_blocks();
  {
    CMapStringToProduct products;
    CProduct* p = products.Add("Text Editor");
    p->Description = "Text Editor";
    p->InUse.Add("PC1|ANN")->Program = "C:\\EDIT.EXE";
    p->Meters.Add("ANN");
    CGroup* g = nullptr;
    CMapStringToGroupInfo groups;
    g = groups.Add("#Sales");
    g->Name = "Sales";
    g->Members.Add("ANN");
    EXPECT_GT(tp.memory.live_blocks(), before);
  }
  EXPECT_EQ(tp.memory.live_blocks(), before);
}

// Associations come in blocks of the block size and are reused after
// removal; only the table and the blocks are platform memory here.
TEST(TypedMapTest, AllocatesAssociationsInBlocksAndReusesThem) {
  TestPlatform tp;
  CMapStringToGroupUser map(4);
  auto allocations = [&] { return tp.faults.calls(FaultKind::kAllocate); };
  long start = allocations();
  map.Add("K0");
  EXPECT_EQ(allocations() - start, 2);  // the table and the first block
  for (const char* key : {"K1", "K2", "K3"}) map.Add(key);
  EXPECT_EQ(allocations() - start, 2);
  map.Add("K4");
  EXPECT_EQ(allocations() - start, 3);  // a second block
  EXPECT_TRUE(map.RemoveKey("K1"));
  EXPECT_TRUE(map.RemoveKey("K2"));
  map.Add("K5");
  map.Add("K6");
  EXPECT_EQ(allocations() - start, 3);  // the free list served them
  EXPECT_EQ(map.GetCount(), 5);
}

TEST(TypedMapTest, OutOfMemoryLeavesTheMapUnchanged) {
  TestPlatform tp;
  CMapStringToNameInfo map(2);
  // Fails the table, then the first block.
  for (int n = 1; n <= 2; ++n) {
    tp.faults.FailNth(FaultKind::kAllocate, n);
    EXPECT_THROW(map.Add("ANN"), CMemoryException) << n;
    EXPECT_EQ(map.GetCount(), 0);
    CName* found = nullptr;
    EXPECT_FALSE(map.Lookup("ANN", found));
  }
  tp.faults.Clear();
  map.Add("ANN")->DisplayName = "Ann";
  map.Add("BOB");
  // The third association needs a new block.
  tp.faults.FailNth(FaultKind::kAllocate, 1);
  CName* orphan = new CName;
  EXPECT_THROW(map.SetAt("CAROL", orphan), CMemoryException);
  delete orphan;
  tp.faults.FailNth(FaultKind::kAllocate, 1);
  EXPECT_THROW(map.Add("CAROL"), CMemoryException);
  tp.faults.FailNth(FaultKind::kAllocate, 1);
  bool inserted = false;
  EXPECT_THROW(MapInternals::FindOrInsert(map, "CAROL", &inserted), CMemoryException);
  tp.faults.Clear();
  EXPECT_EQ(map.GetCount(), 2);
  CName* found = nullptr;
  EXPECT_FALSE(map.Lookup("CAROL", found));
  ASSERT_TRUE(map.Lookup("ANN", found));
  EXPECT_STREQ(found->DisplayName, "Ann");
  map.Add("CAROL");
  EXPECT_EQ(map.GetCount(), 3);
}

// A reference of the table: the 17 chains, newest key first.
struct ChainModel {
  static unsigned Bucket(const std::string& key) {
    uint16_t h = 0;
    for (char c : key) h = static_cast<uint16_t>(h * 33 + static_cast<signed char>(c));
    return h % 17;
  }
  void Insert(const std::string& key) {
    auto& chain = chains[Bucket(key)];
    chain.insert(chain.begin(), key);
  }
  void Remove(const std::string& key) {
    auto& chain = chains[Bucket(key)];
    chain.erase(std::find(chain.begin(), chain.end(), key));
  }
  std::vector<std::string> Order() const {
    std::vector<std::string> keys;
    for (const auto& chain : chains) keys.insert(keys.end(), chain.begin(), chain.end());
    return keys;
  }
  std::vector<std::string> chains[17];
};

// Large maps find their keys through a lookup index; random inserts,
// replacements and removals (short keys from few letters, so that many
// share a hash) keep every key found, every removed key gone and the
// iteration order that of the chains, as the map grows and shrinks.
TEST(TypedMapTest, LargeMapsKeepFindingKeysAndTheirOrder) {
  TestPlatform tp;
  CMapStringToGroupUser map;
  ChainModel model;
  std::map<std::string, CGroupUser*> records;
  std::mt19937 random(1234);
  auto key = [&] {
    std::string k(std::uniform_int_distribution<int>(0, 4)(random), ' ');
    for (char& c : k) c = "AB@a\xff\x01 "[std::uniform_int_distribution<int>(0, 6)(random)];
    return k + std::to_string(std::uniform_int_distribution<int>(0, 1500)(random));
  };
  for (int round = 0; round < 40; ++round) {
    // Grow in the first rounds, then mostly shrink.
    const double removing = round < 20 ? 0.25 : 0.7;
    for (int op = 0; op < 200; ++op) {
      const std::string k = key();
      const bool present = records.count(k) != 0;
      if (std::bernoulli_distribution(removing)(random)) {
        EXPECT_EQ(map.RemoveKey(k.c_str()), present ? TRUE : FALSE) << k;
        if (present) {
          records.erase(k);
          model.Remove(k);
        }
      } else if (present) {
        EXPECT_EQ(map.Add(k.c_str()), records[k]) << k;
      } else {
        records[k] = map.Add(k.c_str());
        model.Insert(k);
      }
    }
    ASSERT_EQ(map.GetCount(), static_cast<int>(records.size()));
    for (const auto& [k, record] : records) {
      CGroupUser* found = nullptr;
      ASSERT_TRUE(map.Lookup(k.c_str(), found)) << k;
      ASSERT_EQ(found, record) << k;
    }
    ASSERT_EQ(KeysOf(map), model.Order()) << "round " << round;
  }
  map.RemoveAll();
  CGroupUser* found = nullptr;
  EXPECT_FALSE(map.Lookup(records.begin()->first.c_str(), found));
}

// FindOrInsert against Lookup then SetAt on a second map: random stores
// (each replacing and destroying the record before), removals and Adds on
// keys that often share a hash, across the size at which maps take a lookup
// index. Some stores go through a key readied before a removal, some through
// the in-line path for small maps (which leaves the others to the general
// one: a map with an index, a new block or bucket array), and some
// rounds first reserve the index for more keys, also while the map is
// small. Both maps hold the same keys, records and order throughout, and
// Gather gives what ForEach visits, from the empty map on.
TEST(TypedMapTest, FindOrInsertMatchesLookupThenSetAt) {
  TestPlatform tp;
  CMapStringToGroupUser fast, reference;
  std::mt19937 random(99);
  auto key = [&] {
    std::string k(std::uniform_int_distribution<int>(0, 3)(random), ' ');
    for (char& c : k) c = "AB@a\xff"[std::uniform_int_distribution<int>(0, 4)(random)];
    return k + std::to_string(std::uniform_int_distribution<int>(0, 400)(random));
  };
  auto record = [](DWORD value) {
    auto* r = new CGroupUser;
    r->Value = value;
    return r;
  };
  auto values = [](const CMapStringToGroupUser& map) {
    std::vector<std::pair<std::string, DWORD>> out;
    POSITION pos = map.GetStartPosition();
    while (pos != nullptr) {
      CStringDll k;
      CGroupUser* r = nullptr;
      map.GetNextAssoc(pos, k, r);
      out.emplace_back(static_cast<LPCSTR>(k), r->Value);
    }
    return out;
  };
  using Gathered = std::vector<std::pair<const std::string*, CGroupUser*>>;
  auto gathered = [](const CMapStringToGroupUser& map) {
    Gathered out(static_cast<size_t>(map.GetCount()));
    out.resize(MapInternals::Gather(map, out.data()));
    return out;
  };
  auto visited = [](const CMapStringToGroupUser& map) {
    Gathered out;
    MapInternals::ForEach(map,
                          [&](const std::string& k, CGroupUser* r) { out.emplace_back(&k, r); });
    return out;
  };
  ASSERT_TRUE(gathered(fast).empty());
  DWORD next = 1;
  for (int round = 0; round < 30; ++round) {
    if (round % 3 == 1) {
      MapInternals::Reserve(fast, static_cast<size_t>(fast.GetCount()) +
                                      std::uniform_int_distribution<size_t>(0, 200)(random));
    }
    for (int op = 0; op < 100; ++op) {
      const std::string k = key();
      const int what = std::uniform_int_distribution<int>(0, 9)(random);
      if (what < 6) {
        // The key by its text, by its length inside a longer text, or
        // readied (for this map, or for another and then for this one)
        // with a removal of another key in between.
        bool inserted = false;
        const std::string longer = k + "TAIL";
        const auto readied =
            op % 2 == 0
                ? MapInternals::Ready(fast, longer.data(), k.size())
                : MapInternals::Ready(fast, MapInternals::Ready(reference, longer.data(), k.size()));
        if (what % 3 == 2) {
          const std::string other = key();
          ASSERT_EQ(fast.RemoveKey(other.c_str()), reference.RemoveKey(other.c_str())) << other;
        }
        CGroupUser*& slot =
            what % 3 == 0   ? MapInternals::FindOrInsert(fast, k.c_str(), &inserted)
            : what % 3 == 1
                ? (op % 2 == 0
                       ? MapInternals::FindOrInsert(fast, longer.data(), k.size(), &inserted)
                       : MapInternals::FindOrInsertSmall(fast, longer.data(), k.size(), &inserted))
                : MapInternals::FindOrInsert(fast, readied, &inserted);
        CGroupUser* old = nullptr;
        const bool had = reference.Lookup(k.c_str(), old);
        ASSERT_EQ(inserted, !had) << k;
        ASSERT_EQ(slot == nullptr, inserted) << k;
        if (had) {
          ASSERT_EQ(slot->Value, old->Value) << k;
        }
        delete slot;
        slot = record(next);
        reference.SetAt(k.c_str(), record(next));
        delete old;
        ++next;
      } else if (what < 8) {
        ASSERT_EQ(fast.RemoveKey(k.c_str()), reference.RemoveKey(k.c_str())) << k;
      } else {
        CGroupUser* added = fast.Add(k.c_str());
        CGroupUser* old = nullptr;
        if (!reference.Lookup(k.c_str(), old)) reference.SetAt(k.c_str(), new CGroupUser);
        ASSERT_EQ(added->Value, old != nullptr ? old->Value : 0u) << k;
      }
    }
    ASSERT_EQ(fast.GetCount(), reference.GetCount());
    ASSERT_EQ(values(fast), values(reference)) << "round " << round;
    ASSERT_EQ(gathered(fast), visited(fast)) << "round " << round;
  }
  // A key inserted and not filled holds a null record, as after SetAt(key,
  // nullptr); Add then returns it rather than creating one.
  bool inserted = false;
  EXPECT_EQ(MapInternals::FindOrInsert(fast, "EMPTY", &inserted), nullptr);
  EXPECT_TRUE(inserted);
  EXPECT_EQ(fast.Add("EMPTY"), nullptr);
  EXPECT_TRUE(fast.RemoveKey("EMPTY"));
}

// The in-line path for small maps against Add, key by key as a reader
// fills a meter map: repeated keys, keys that share a bucket, a block size
// that runs out mid-way and a count that passes the index's threshold. Both
// maps give the same records for the same keys, the same iteration order
// and the same platform allocations.
TEST(TypedMapTest, FindOrInsertSmallMatchesAdd) {
  TestPlatform tp;
  auto allocations = [&] { return tp.faults.calls(FaultKind::kAllocate); };
  std::mt19937 random(5);
  for (int block : {1, 3, 10}) {
    CMapStringToMeterInfo fast(block), reference(block);
    long fast_allocations = 0, reference_allocations = 0;
    for (int i = 0; i < 60; ++i) {
      // Up to 184 keys over 17 buckets: chains of several keys.
      const std::string k =
          std::string(1, "AR#\x80"[std::uniform_int_distribution<int>(0, 3)(random)]) +
          std::to_string(std::uniform_int_distribution<int>(0, 45)(random));
      long start = allocations();
      bool inserted = false;
      CMeterData*& slot = MapInternals::FindOrInsertSmall(fast, k.data(), k.size(), &inserted);
      if (inserted) slot = new CMeterData;
      fast_allocations += allocations() - start;
      start = allocations();
      CMeterData* found = nullptr;
      const bool had = reference.Lookup(k.c_str(), found);
      CMeterData* added = reference.Add(k.c_str());
      reference_allocations += allocations() - start;
      ASSERT_EQ(inserted, !had) << k;
      ASSERT_EQ(slot->State, added->State) << k;
      slot->State = added->State = i;
    }
    EXPECT_EQ(fast_allocations, reference_allocations) << block;
    EXPECT_GT(fast.GetCount(), 32) << block;
    std::vector<std::pair<std::string, LONG>> a, b;
    MapInternals::ForEach(fast, [&](const std::string& k, CMeterData* m) { a.emplace_back(k, m->State); });
    MapInternals::ForEach(reference,
                          [&](const std::string& k, CMeterData* m) { b.emplace_back(k, m->State); });
    EXPECT_EQ(a, b) << block;
  }
}

// A lookup index that cannot be had costs nothing but speed.
TEST(TypedMapTest, MapWithoutMemoryForItsIndexStillFindsKeys) {
  TestPlatform tp;
  CMapStringToGroupUser map(1000);  // one block holds every association
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) {
    keys.push_back("KEY" + std::to_string(i));
    // Every allocation fails while the map grows from 20 to 200 keys, past
    // the size at which it takes memory for an index.
    if (i == 20) tp.faults.FailNth(FaultKind::kAllocate, 1, /*persistent=*/true);
    if (i == 200) {
      EXPECT_TRUE(tp.faults.fired());
      tp.faults.Clear();
    }
    map.Add(keys.back().c_str());
  }
  EXPECT_EQ(map.GetCount(), 300);
  for (const std::string& k : keys) {
    CGroupUser* found = nullptr;
    EXPECT_TRUE(map.Lookup(k.c_str(), found)) << k;
    EXPECT_TRUE(map.RemoveKey(k.c_str())) << k;
    EXPECT_FALSE(map.Lookup(k.c_str(), found)) << k;
  }
  EXPECT_TRUE(map.IsEmpty());
}

}  // namespace
