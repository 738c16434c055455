#include "foundation/record_arena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tarvelle/license_data.h>

namespace {

using tarvelle::foundation::kRecordsInArena;
using tarvelle::foundation::RecordArena;
using tarvelle::foundation::RecordsOf;

constexpr size_t kSlot = 152;  // a record size that is no power of two

// Every live record is filled with its own byte; a record handed out twice,
// overlapping another or scribbled over by the arena's free list shows as a
// changed byte.
class LiveRecords {
 public:
  explicit LiveRecords(RecordArena& arena) : arena_(arena) {}
  void* Add() {
    void* p = arena_.Allocate();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    const unsigned char mark = static_cast<unsigned char>(++next_);
    std::memset(p, mark, kSlot);
    EXPECT_TRUE(live_.emplace(static_cast<char*>(p), mark).second) << "handed out twice";
    return p;
  }
  void Remove(char* p) {
    live_.erase(p);
    arena_.Free(p);
  }
  void Check() const {
    char* last_end = nullptr;
    for (const auto& [p, mark] : live_) {
      ASSERT_GE(p, last_end) << "records overlap";
      last_end = p + kSlot;
      for (size_t i = 0; i < kSlot; ++i) {
        ASSERT_EQ(static_cast<unsigned char>(p[i]), mark) << "record changed at byte " << i;
      }
    }
  }
  std::map<char*, unsigned char>& live() { return live_; }

 private:
  RecordArena& arena_;
  std::map<char*, unsigned char> live_;
  unsigned next_ = 0;
};

// Random allocations and frees, one at a time, growing past many chunks and
// shrinking to nothing: records never overlap or change, and chunks go back
// as they empty.
TEST(RecordArenaTest, RandomAllocateAndFreeKeepRecordsWhole) {
  RecordArena arena(kSlot, 8);
  LiveRecords records(arena);
  std::mt19937 random(5);
  const size_t half_chunk = RecordArena::kChunkBytes / arena.stride() / 2;
  for (int round = 0; round < 30; ++round) {
    const double freeing = round < 15 ? 0.3 : 0.7;
    for (int op = 0; op < 400; ++op) {
      auto& live = records.live();
      if (!live.empty() && std::bernoulli_distribution(freeing)(random)) {
        auto it = live.begin();
        std::advance(it, std::uniform_int_distribution<size_t>(0, live.size() - 1)(random));
        records.Remove(it->first);
      } else {
        records.Add();
      }
    }
    records.Check();
    // No more chunks than the live records need, plus one per chunk that
    // holds a single record at worst.
    EXPECT_LE(arena.chunks(), std::max<size_t>(1, records.live().size()));
  }
  while (!records.live().empty()) records.Remove(records.live().begin()->first);
  EXPECT_LE(arena.chunks(), 1u);
  // The chunk kept, empty, hands out its records in a row again.
  std::vector<char*> run;
  for (size_t i = 0; i < half_chunk; ++i) run.push_back(static_cast<char*>(records.Add()));
  for (size_t i = 1; i < run.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(run[i] - run[i - 1]), arena.stride()) << i;
  }
  records.Check();
  for (char* p : run) records.Remove(p);
}

// Records freed on other threads than the one that allocated them, among
// them records the main thread made while it may have been the only one
// (and so took no lock).
TEST(RecordArenaTest, ThreadsAllocateAndFreeTogether) {
  RecordArena arena(kSlot, 8);
  constexpr int kThreads = 4;
  std::vector<std::vector<unsigned char*>> made_alone(kThreads);
  for (int i = 0; i < 4000; ++i) {
    auto* p = static_cast<unsigned char*>(arena.Allocate());
    std::memset(p, 0x80 + i % kThreads, kSlot);
    made_alone[i % kThreads].push_back(p);
  }
  std::vector<std::thread> threads;
  std::vector<bool> intact(kThreads, false);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&arena, &intact, &made_alone, t] {
      auto holds = [](unsigned char* p, int mark) {
        return std::all_of(p, p + kSlot, [mark](unsigned char c) { return c == mark; });
      };
      std::vector<unsigned char*> mine;
      std::vector<unsigned char*>& inherited = made_alone[t];
      bool ok = true;
      for (int i = 0; i < 20000; ++i) {
        auto* p = static_cast<unsigned char*>(arena.Allocate());
        std::memset(p, t + 1, kSlot);
        mine.push_back(p);
        if (i % 3 == 2) {
          ok = ok && holds(mine.front(), t + 1);
          arena.Free(mine.front());
          mine.erase(mine.begin());
        }
        if (i % 2 == 0 && !inherited.empty()) {
          ok = ok && holds(inherited.back(), 0x80 + t);
          arena.Free(inherited.back());
          inherited.pop_back();
        }
      }
      for (unsigned char* p : mine) {
        ok = ok && holds(p, t + 1);
        arena.Free(p);
      }
      intact[t] = ok && inherited.empty();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(intact, std::vector<bool>(kThreads, true));
  EXPECT_LE(arena.chunks(), 1u);
}

// The meters of a product made one after another lie side by side, and so
// do products; each is destroyed on its own with its map.
TEST(RecordArenaTest, MetersAndProductsMadeInTurnLieTogether) {
  if (!kRecordsInArena) GTEST_SKIP() << "records take the heap in this build";
  CMapStringToProduct products;
  std::vector<CProduct*> made;
  for (int i = 0; i < 3; ++i) made.push_back(products.Add(("P" + std::to_string(i)).c_str()));
  for (size_t i = 1; i < made.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(reinterpret_cast<char*>(made[i]) -
                                  reinterpret_cast<char*>(made[i - 1])),
              RecordsOf<CProduct>::arena().stride());
  }
  std::vector<CMeterData*> meters;
  for (const char* key : {"ANN", "BOB", "#Staff"}) meters.push_back(made[0]->Meters.Add(key));
  for (size_t i = 1; i < meters.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(reinterpret_cast<char*>(meters[i]) -
                                  reinterpret_cast<char*>(meters[i - 1])),
              RecordsOf<CMeterData>::arena().stride());
  }
  EXPECT_TRUE(made[0]->Meters.RemoveKey("BOB"));
  EXPECT_TRUE(products.RemoveKey("P1"));
  // The freed places are taken again.
  EXPECT_EQ(made[2]->Meters.Add("CAROL"), meters[1]);
  EXPECT_EQ(products.Add("P9"), made[1]);
  // Thousands of records over many chunks; once destroyed, the chunks go
  // back but one of each arena.
  for (int i = 0; i < 3000; ++i) {
    CProduct* p = products.Add(("Q" + std::to_string(i)).c_str());
    for (const char* key : {"ANN", "BOB", "#Staff", "PC1"}) p->Meters.Add(key);
  }
  EXPECT_GT(RecordsOf<CMeterData>::arena().chunks(), 10u);
  products.RemoveAll();
  EXPECT_LE(RecordsOf<CMeterData>::arena().chunks(), 1u);
  EXPECT_LE(RecordsOf<CProduct>::arena().chunks(), 1u);
}

// The record classes' own operator new leaves placement in the caller's
// memory to work as before.
TEST(RecordArenaTest, RecordsCanStillBePlacedInTheCallersMemory) {
  alignas(CMeterData) unsigned char room[sizeof(CMeterData)];
  CMeterData* meter = new (room) CMeterData;
  EXPECT_EQ(static_cast<void*>(meter), static_cast<void*>(room));
  EXPECT_EQ(meter->HeaderSize, 24);
  meter->~CMeterData();
  alignas(CProduct) unsigned char product_room[sizeof(CProduct)];
  CProduct* product = new (product_room) CProduct;
  EXPECT_EQ(product->DateTo, 0x7FFFFFFF);
  product->Meters.Add("ANN");
  product->~CProduct();
}

}  // namespace
