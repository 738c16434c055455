#include "metering/meter_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "platform/library_context.h"
#include "platform/memory.h"
#include "platform/testing/fault_injector.h"
#include "platform/testing/fault_memory.h"

namespace tarvelle::metering {
namespace {

using platform::FaultInjectionMemory;
using platform::FaultInjector;
using platform::FaultKind;
using platform::LibraryContext;
using platform::Memory;
using platform::Platform;
using platform::ScopedLibraryContext;

WORD SegmentOf(DWORD handle) { return static_cast<WORD>(handle >> 16); }

// A fresh library context whose memory can be made to fail.
class MeterPoolTest : public ::testing::Test {
 protected:
  static Platform MemoryOnly(Memory* memory) {
    Platform p;
    p.memory = memory;
    return p;
  }

  MeterPool::Stats stats() { return ctx_.Get<MeterPool>().GetStats(); }

  // Fills the block with a pattern of its own.
  static void Stamp(DWORD h, WORD size, BYTE seed) {
    BYTE* p = MeterPoolLock(h);
    ASSERT_NE(p, nullptr);
    for (WORD i = 0; i < size; ++i) p[i] = static_cast<BYTE>(seed + i * 7);
    MeterPoolUnlock(h);
  }
  static bool HasStamp(DWORD h, WORD size, BYTE seed) {
    BYTE* p = MeterPoolLock(h);
    if (p == nullptr) return false;
    bool same = true;
    for (WORD i = 0; i < size && same; ++i) same = p[i] == static_cast<BYTE>(seed + i * 7);
    MeterPoolUnlock(h);
    return same;
  }

  FaultInjector faults_;
  FaultInjectionMemory memory_{Memory::Host(), &faults_};
  LibraryContext ctx_{MemoryOnly(&memory_)};
  ScopedLibraryContext use_{&ctx_};
};

TEST_F(MeterPoolTest, NoHandleDoesNothingAndFails) {
  DWORD h = MeterPoolAlloc(kMeterPoolMovable, 16);
  ASSERT_NE(h, 0u);
  const DWORD kNoHandles[] = {
      0,                                       // both halves 0
      h & 0xFFFF0000u,                         // block half 0
      h & 0x0000FFFFu,                         // segment half 0
      h ^ 0x00010000u,                         // a segment that does not exist
      (h & 0xFFFF0000u) | ((h + 1) & 0xFFFF),  // a block that does not exist
  };
  for (DWORD bad : kNoHandles) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(MeterPoolLock(bad), nullptr);
    EXPECT_EQ(MeterPoolUnlock(bad), 0);
    EXPECT_EQ(MeterPoolFree(bad), 0);
  }
  EXPECT_EQ(stats().live_blocks, 1u);
  EXPECT_NE(MeterPoolLock(h), nullptr);
}

TEST_F(MeterPoolTest, StaleHandlesAreRefused) {
  DWORD keep = MeterPoolAlloc(kMeterPoolMovable, 8);
  DWORD freed = MeterPoolAlloc(kMeterPoolMovable, 8);
  ASSERT_EQ(MeterPoolFree(freed), 1);
  // A block allocated afterwards gets a handle of its own.
  DWORD next = MeterPoolAlloc(kMeterPoolMovable, 8);
  EXPECT_NE(next, freed);
  EXPECT_EQ(MeterPoolLock(freed), nullptr);
  EXPECT_EQ(MeterPoolUnlock(freed), 0);
  EXPECT_EQ(MeterPoolFree(freed), 0);

  // A segment given back takes its handles with it; a new segment does not
  // reuse them.
  ASSERT_EQ(MeterPoolFree(keep), 1);
  ASSERT_EQ(MeterPoolFree(next), 1);
  ASSERT_EQ(stats().segments, 0u);
  DWORD fresh = MeterPoolAlloc(kMeterPoolMovable, 8);
  EXPECT_NE(SegmentOf(fresh), SegmentOf(keep));
  for (DWORD gone : {keep, next}) {
    EXPECT_EQ(MeterPoolLock(gone), nullptr);
    EXPECT_EQ(MeterPoolFree(gone), 0);
  }
  EXPECT_EQ(stats().live_blocks, 1u);
}

TEST_F(MeterPoolTest, HandlesOfAnotherContextAreNotThisPoolsBlocks) {
  DWORD here = MeterPoolAlloc(kMeterPoolMovable, 8);
  FaultInjector other_faults;
  FaultInjectionMemory other_memory(Memory::Host(), &other_faults);
  LibraryContext other(MemoryOnly(&other_memory));
  {
    ScopedLibraryContext use(&other);
    DWORD there = MeterPoolAlloc(kMeterPoolMovable, 8);
    ASSERT_NE(there, 0u);
    EXPECT_EQ(MeterPoolLock(here), nullptr);
    EXPECT_EQ(MeterPoolFree(here), 0);
    EXPECT_EQ(other.Get<MeterPool>().GetStats().live_blocks, 1u);
  }
  EXPECT_EQ(stats().live_blocks, 1u);
  EXPECT_EQ(MeterPoolFree(here), 1);
}

TEST_F(MeterPoolTest, BlocksStartZeroAndKeepTheirBytes) {
  DWORD a = MeterPoolAlloc(kMeterPoolMovable, 100);
  Stamp(a, 100, 1);
  ASSERT_EQ(MeterPoolFree(a), 1);
  // The bytes of a freed block do not show through in the next one.
  DWORD b = MeterPoolAlloc(kMeterPoolMovable, 100);
  BYTE* p = MeterPoolLock(b);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
  MeterPoolUnlock(b);
  // A block of no bytes is a block.
  DWORD empty = MeterPoolAlloc(kMeterPoolMovable, 0);
  EXPECT_NE(empty, 0u);
  EXPECT_NE(MeterPoolLock(empty), nullptr);
  EXPECT_EQ(MeterPoolUnlock(empty), 1);
  EXPECT_EQ(MeterPoolFree(empty), 1);
}

TEST_F(MeterPoolTest, UnlockReportsWhenTheBlockIsFree) {
  DWORD h = MeterPoolAlloc(kMeterPoolMovable, 10);
  BYTE* first = MeterPoolLock(h);
  EXPECT_EQ(MeterPoolLock(h), first);
  EXPECT_EQ(MeterPoolUnlock(h), 0);  // one lock left
  EXPECT_EQ(MeterPoolUnlock(h), 1);  // now fully unlocked
  EXPECT_EQ(MeterPoolUnlock(h), 0);  // nothing left to release
}

// Seven 4,096-byte blocks fill all but 4,080 bytes of a segment's heap.
class FullSegmentTest : public MeterPoolTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < 7; ++i) {
      blocks_.push_back(MeterPoolAlloc(kMeterPoolMovable, 4096));
      Stamp(blocks_.back(), 4096, static_cast<BYTE>(i * 31));
    }
    segment_ = SegmentOf(blocks_[0]);
    for (DWORD h : blocks_) ASSERT_EQ(SegmentOf(h), segment_);
  }

  std::vector<DWORD> blocks_;
  WORD segment_ = 0;
};

TEST_F(FullSegmentTest, CompactionJoinsHolesAroundALockedBlock) {
  BYTE* pinned = MeterPoolLock(blocks_[0]);
  for (int i : {1, 3, 5}) ASSERT_EQ(MeterPoolFree(blocks_[i]), 1);
  // Three holes of 4,096 and a tail of 4,080: 16,000 bytes fit only once the
  // unlocked blocks above the pinned one have slid down.
  DWORD big = MeterPoolAlloc(kMeterPoolMovable, 16000);
  ASSERT_NE(big, 0u);
  EXPECT_EQ(SegmentOf(big), segment_);
  EXPECT_EQ(MeterPoolLock(blocks_[0]), pinned);
  MeterPoolUnlock(blocks_[0]);
  for (int i : {0, 2, 4, 6})
    EXPECT_TRUE(HasStamp(blocks_[i], 4096, static_cast<BYTE>(i * 31))) << i;
  MeterPoolUnlock(blocks_[0]);
}

TEST_F(FullSegmentTest, ALockedBlockBoundsTheRoomAndNewBlocksComeFromTheCurrentSegment) {
  BYTE* pinned = MeterPoolLock(blocks_[3]);
  for (int i : {0, 1, 2, 4, 5}) ASSERT_EQ(MeterPoolFree(blocks_[i]), 1);
  // Below the pinned block 12,288 bytes stay free; above it 12,272 once
  // block 6 slid down. 12,292 bytes fit in neither.
  DWORD next = MeterPoolAlloc(kMeterPoolMovable, 12292);
  ASSERT_NE(next, 0u);
  EXPECT_NE(SegmentOf(next), segment_);
  EXPECT_EQ(stats().current_segment, SegmentOf(next));
  EXPECT_EQ(MeterPoolLock(blocks_[3]), pinned);
  EXPECT_EQ(MeterPoolUnlock(blocks_[3]), 0);
  EXPECT_EQ(MeterPoolUnlock(blocks_[3]), 1);
  // The old segment has room again but is no longer current.
  DWORD small = MeterPoolAlloc(kMeterPoolMovable, 64);
  EXPECT_EQ(SegmentOf(small), SegmentOf(next));
  EXPECT_TRUE(HasStamp(blocks_[3], 4096, 3 * 31));
  EXPECT_TRUE(HasStamp(blocks_[6], 4096, 6 * 31));
  EXPECT_EQ(stats().segments, 2u);
}

TEST_F(FullSegmentTest, TheLowestHoleThatFitsTakesTheBlock) {
  ASSERT_NE(MeterPoolLock(blocks_[3]), nullptr);
  for (int i : {0, 1, 2}) ASSERT_EQ(MeterPoolFree(blocks_[i]), 1);
  DWORD h = MeterPoolAlloc(kMeterPoolMovable, 12288);  // exactly the hole below
  ASSERT_EQ(SegmentOf(h), segment_);
  BYTE* p = MeterPoolLock(h);
  BYTE* pinned = MeterPoolLock(blocks_[3]);
  EXPECT_EQ(p + 12288, pinned);
}

TEST_F(FullSegmentTest, EmptiedSegmentsGoBackToThePlatform) {
  DWORD other = MeterPoolAlloc(kMeterPoolMovable, 8000);  // starts a second segment
  ASSERT_NE(SegmentOf(other), segment_);
  ASSERT_EQ(memory_.live_blocks(), 2);
  for (DWORD h : blocks_) ASSERT_EQ(MeterPoolFree(h), 1);
  // The old segment is returned; the current one stays current.
  EXPECT_EQ(stats().segments, 1u);
  EXPECT_EQ(memory_.live_blocks(), 1);
  EXPECT_EQ(stats().current_segment, SegmentOf(other));
  ASSERT_EQ(MeterPoolFree(other), 1);
  EXPECT_EQ(stats().segments, 0u);
  EXPECT_EQ(stats().current_segment, 0);
  EXPECT_EQ(memory_.live_blocks(), 0);
}

// New blocks go after the highest one; what frees below is taken back when
// the tail runs out, so a steady turnover stays in one segment, and a
// pinned block keeps its place through every compaction.
TEST_F(MeterPoolTest, TurnoverStaysInOneSegment) {
  DWORD pinned = MeterPoolAlloc(kMeterPoolMovable, 100);
  Stamp(pinned, 100, 5);
  BYTE* at = MeterPoolLock(pinned);
  DWORD kept = MeterPoolAlloc(kMeterPoolMovable, 3000);
  Stamp(kept, 3000, 7);
  DWORD previous = MeterPoolAlloc(kMeterPoolMovable, 543);
  for (int i = 0; i < 20000; ++i) {
    DWORD next = MeterPoolAlloc(kMeterPoolMovable, static_cast<WORD>(i % 2 == 0 ? 543 : 14));
    ASSERT_NE(next, 0u);
    ASSERT_EQ(MeterPoolFree(previous), 1);
    previous = next;
  }
  EXPECT_EQ(stats().segments, 1u);
  EXPECT_EQ(stats().live_blocks, 3u);
  EXPECT_EQ(MeterPoolLock(pinned), at);
  MeterPoolUnlock(pinned);
  EXPECT_TRUE(HasStamp(pinned, 100, 5));
  EXPECT_TRUE(HasStamp(kept, 3000, 7));
}

TEST_F(MeterPoolTest, FreeingALockedBlockFreesIt) {
  DWORD h = MeterPoolAlloc(kMeterPoolMovable, 10);
  ASSERT_NE(MeterPoolLock(h), nullptr);
  EXPECT_EQ(MeterPoolFree(h), 1);
  EXPECT_EQ(stats().segments, 0u);
  EXPECT_EQ(MeterPoolLock(h), nullptr);
}

TEST_F(MeterPoolTest, BlockSizesUpToOneSegment) {
  DWORD whole = MeterPoolAlloc(kMeterPoolMovable, kMeterPoolMaxBlock);
  ASSERT_NE(whole, 0u);
  BYTE* p = MeterPoolLock(whole);
  p[kMeterPoolMaxBlock - 1] = 0xAA;
  MeterPoolUnlock(whole);
  // One byte more than a segment holds: refused without taking a segment.
  EXPECT_EQ(MeterPoolAlloc(kMeterPoolMovable, kMeterPoolMaxBlock + 1), 0u);
  EXPECT_EQ(MeterPoolAlloc(kMeterPoolMovable, 0xFFFF), 0u);
  EXPECT_EQ(stats().segments, 1u);
  // A segment takes as many 4-byte blocks as its heap has room for.
  ASSERT_EQ(MeterPoolFree(whole), 1);
  DWORD first = MeterPoolAlloc(kMeterPoolMovable, 4);
  for (size_t i = 1; i < kMeterPoolMaxBlock / 4; ++i) {
    ASSERT_EQ(SegmentOf(MeterPoolAlloc(kMeterPoolMovable, 3)), SegmentOf(first)) << i;
  }
  EXPECT_NE(SegmentOf(MeterPoolAlloc(kMeterPoolMovable, 1)), SegmentOf(first));
}

TEST_F(MeterPoolTest, AFailedSegmentLeavesThePoolWhole) {
  DWORD old = MeterPoolAlloc(kMeterPoolMovable, 30000);
  Stamp(old, 30000, 9);
  faults_.FailNth(FaultKind::kAllocate, 1);
  EXPECT_EQ(MeterPoolAlloc(kMeterPoolMovable, 5000), 0u);
  EXPECT_TRUE(faults_.fired());
  // No current segment; the old one still serves its block.
  EXPECT_EQ(stats().current_segment, 0);
  EXPECT_EQ(stats().segments, 1u);
  EXPECT_EQ(stats().live_blocks, 1u);
  EXPECT_TRUE(HasStamp(old, 30000, 9));
  // Even a block that would fit in the old segment now needs a new one.
  faults_.FailNth(FaultKind::kAllocate, 1, /*persistent=*/true);
  EXPECT_EQ(MeterPoolAlloc(kMeterPoolMovable, 16), 0u);
  faults_.Clear();
  DWORD next = MeterPoolAlloc(kMeterPoolMovable, 5000);
  ASSERT_NE(next, 0u);
  EXPECT_NE(SegmentOf(next), SegmentOf(old));
  EXPECT_EQ(memory_.live_blocks(), 2);
  EXPECT_EQ(MeterPoolFree(old), 1);
  EXPECT_EQ(MeterPoolFree(next), 1);
  EXPECT_EQ(memory_.live_blocks(), 0);
}

TEST_F(MeterPoolTest, APoolWithoutMemoryHasNoBlocks) {
  LibraryContext bare{Platform{}};
  ScopedLibraryContext use(&bare);
  EXPECT_EQ(MeterPoolAlloc(kMeterPoolMovable, 8), 0u);
}

TEST_F(MeterPoolTest, DestroyingThePoolReturnsItsSegments) {
  {
    LibraryContext ctx(MemoryOnly(&memory_));
    ScopedLibraryContext use(&ctx);
    for (int i = 0; i < 5; ++i) MeterPoolAlloc(kMeterPoolMovable, 10000);
    EXPECT_EQ(memory_.live_blocks(), 2);
  }
  EXPECT_EQ(memory_.live_blocks(), 0);
}

// Contexts made one after another in the same place each get a pool of
// their own, never the one of the context before.
TEST_F(MeterPoolTest, EachNewContextHasAFreshPool) {
  for (int i = 0; i < 3; ++i) {
    LibraryContext ctx(MemoryOnly(&memory_));
    ScopedLibraryContext use(&ctx);
    DWORD h = MeterPoolAlloc(kMeterPoolMovable, 100);
    ASSERT_NE(MeterPoolLock(h), nullptr);
    EXPECT_EQ(MeterPoolUnlock(h), 1);
    EXPECT_EQ(ctx.Get<MeterPool>().GetStats().live_blocks, 1u) << i;
  }
  EXPECT_EQ(memory_.live_blocks(), 0);
  EXPECT_EQ(stats().live_blocks, 0u);
}

// Random allocations, frees, locks and writes against a model of what each
// block must hold: compaction must never lose a byte or move a locked block,
// and every new block starts zero.
TEST_F(MeterPoolTest, RandomUseKeepsEveryBlock) {
  struct Live {
    std::vector<BYTE> bytes;  // what the block must hold
    int locks = 0;
    BYTE* pinned = nullptr;  // its address while locked
  };
  std::map<DWORD, Live> live;
  std::mt19937 rng(20240601);
  auto pick = [&]() {
    auto it = live.begin();
    std::advance(it, std::uniform_int_distribution<size_t>(0, live.size() - 1)(rng));
    return it;
  };
  for (int step = 0; step < 6000; ++step) {
    int op = std::uniform_int_distribution<int>(0, 9)(rng);
    if (live.empty() || op < 4) {
      WORD size =
          static_cast<WORD>(std::uniform_int_distribution<int>(0, op == 0 ? 9000 : 600)(rng));
      DWORD h = MeterPoolAlloc(kMeterPoolMovable, size);
      ASSERT_NE(h, 0u);
      ASSERT_EQ(live.count(h), 0u);
      Live& b = live[h];
      b.bytes.assign(size, 0);
      BYTE* p = MeterPoolLock(h);
      // Zero whether it lies on bytes never handed out or on those of freed
      // and moved blocks.
      ASSERT_TRUE(std::all_of(p, p + size, [](BYTE c) { return c == 0; })) << "step " << step;
      for (WORD i = 0; i < size; ++i) p[i] = b.bytes[i] = static_cast<BYTE>(rng());
      MeterPoolUnlock(h);
    } else if (op < 7) {
      auto it = pick();
      ASSERT_EQ(MeterPoolFree(it->first), 1);
      live.erase(it);
    } else if (op < 9) {
      auto it = pick();
      BYTE* p = MeterPoolLock(it->first);
      ASSERT_NE(p, nullptr);
      if (it->second.locks > 0) {
        ASSERT_EQ(p, it->second.pinned);
      }
      it->second.pinned = p;
      ++it->second.locks;
    } else {
      auto it = pick();
      if (it->second.locks > 0) {
        --it->second.locks;
        EXPECT_EQ(MeterPoolUnlock(it->first), it->second.locks == 0 ? 1 : 0);
      }
    }
    if (step % 97 == 0) {
      for (auto& [h, b] : live) {
        BYTE* p = MeterPoolLock(h);
        ASSERT_NE(p, nullptr);
        if (b.locks > 0) {
          ASSERT_EQ(p, b.pinned);
        }
        ASSERT_TRUE(b.bytes.empty() || std::memcmp(p, b.bytes.data(), b.bytes.size()) == 0)
            << "step " << step;
        MeterPoolUnlock(h);
      }
      ASSERT_EQ(stats().live_blocks, live.size());
      ASSERT_EQ(static_cast<size_t>(memory_.live_blocks()), stats().segments);
    }
  }
  for (auto& [h, b] : live) ASSERT_EQ(MeterPoolFree(h), 1);
  EXPECT_EQ(stats().segments, 0u);
  EXPECT_EQ(memory_.live_blocks(), 0);
}

}  // namespace
}  // namespace tarvelle::metering
