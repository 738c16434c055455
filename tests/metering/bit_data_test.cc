#include <tarvelle/bit_data.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metering/bit_data_internal.h"
#include "metering/meter_pool.h"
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
using Bytes = std::vector<BYTE>;

Bytes SavedBytes(CBitData& a) {
  CMemFile f;
  EXPECT_EQ(a.Save(f), 1);
  return Bytes(f.GetData(), f.GetData() + f.GetLength());
}

void WriteAll(CMemFile& f, const Bytes& bytes) {
  if (!bytes.empty()) f.Write(bytes.data(), static_cast<UINT>(bytes.size()));
  f.SeekToBegin();
}

// The record header: Count, Defined, Width.
Bytes Header(LONG count, LONG defined, BYTE width) {
  Bytes b;
  for (LONG v : {count, defined}) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(static_cast<uint32_t>(v) >> (8 * i)));
  }
  b.push_back(width);
  return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every slot, read through the proxy (-1 where not defined).
std::vector<LONG> Slots(CBitData& a) {
  std::vector<LONG> v;
  for (LONG i = 0; i < a.Count; ++i) v.push_back(a[i]);
  return v;
}

// Makes an array of the given width with every slot defined and the values
// given, then sets Defined.
void Fill(CBitData& a, BYTE width, const std::vector<LONG>& values, LONG defined) {
  ASSERT_EQ(a.Init(static_cast<LONG>(values.size()), static_cast<LONG>(values.size()), width, 0),
            1);
  for (size_t i = 0; i < values.size(); ++i) a[static_cast<LONG>(i)] = values[i];
  ASSERT_EQ(a.Define(defined), 1);
}

// A fresh library context, so that the pool's blocks and segments can be
// counted and its memory made to fail.
class BitDataTest : public ::testing::Test {
 protected:
  static Platform MemoryOnly(Memory* memory) {
    Platform p;
    p.memory = memory;
    return p;
  }
  size_t live_blocks() { return ctx_.Get<MeterPool>().GetStats().live_blocks; }

  FaultInjector faults_;
  FaultInjectionMemory memory_{Memory::Host(), &faults_};
  LibraryContext ctx_{MemoryOnly(&memory_)};
  ScopedLibraryContext use_{&ctx_};
};

TEST_F(BitDataTest, NewArrayIsEmpty) {
  CBitData a;
  EXPECT_EQ(a.Storage, 0u);
  EXPECT_EQ(a.Locked, nullptr);
  EXPECT_EQ(a.Count, 0);
  EXPECT_EQ(a.Defined, 0);
  EXPECT_EQ(a.Width, 0);
  EXPECT_EQ(a.Allocated, 0);
  EXPECT_EQ(a[0], -1);
  a[0] = 1;
  a <<= 1;
  a >>= 1;
  a.Compress(2);
  EXPECT_EQ(a.Lock(), nullptr);
  EXPECT_EQ(SavedBytes(a), Header(0, 0, 0));
  EXPECT_EQ(live_blocks(), 0u);
}

TEST_F(BitDataTest, InitSizesTheBlock) {
  struct Case {
    LONG count;
    BYTE width;
    LONG allocated;  // packed size + 3
  } cases[] = {
      {12, 1, 5}, {720, 16, 1443}, {4320, 1, 543},        {30, 8, 33}, {1, 25, 7},
      {3, 3, 5},  {8, 1, 4},       {32749 * 8, 1, 32752},  // the largest block one segment holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    CBitData a;
    ASSERT_EQ(a.Init(c.count, c.count, c.width, 0), 1);
    EXPECT_EQ(a.Allocated, c.allocated);
    EXPECT_EQ(a.Count, c.count);
    EXPECT_EQ(a.Defined, c.count);
    EXPECT_EQ(a.Width, c.width);
    EXPECT_EQ(a[c.count - 1], 0);
    EXPECT_EQ(SavedBytes(a).size(), 9u + c.allocated - 3);
  }
}

TEST_F(BitDataTest, InitRefusesBadShapesAndChangesNothing) {
  struct Case {
    LONG count, defined;
    int width;
    const char* why;
  } cases[] = {
      {0, 0, 1, "no slots"},
      {-5, 0, 8, "negative count"},
      {10, 10, 0, "width 0"},
      {10, 10, 26, "wider than the 32-bit window allows"},
      {10, 11, 8, "defined above count"},
      {10, -1, 8, "negative defined"},
      {32749 * 8 + 1, 0, 1, "one byte more than a segment's block"},
      {40000, 0, 16, "far more than a segment"},
      {INT_MAX, 0, 25, "count times width overflows 32 bits"},
  };
  CBitData a;
  Fill(a, 8, {1, 2, 3, 4}, 3);
  const DWORD storage = a.Storage;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(a.Init(c.count, c.defined, static_cast<BYTE>(c.width), 7), 0);
    EXPECT_EQ(a.Storage, storage);
    EXPECT_EQ(a.Count, 4);
    EXPECT_EQ(a.Defined, 3);
    EXPECT_EQ(a.Width, 8);
    EXPECT_EQ(a.Allocated, 7);
    EXPECT_EQ(Slots(a), (std::vector<LONG>{1, 2, 3, -1}));
  }
  EXPECT_EQ(live_blocks(), 1u);
}

TEST_F(BitDataTest, InitTakesANewBlockAndFills) {
  CBitData a;
  ASSERT_EQ(a.Init(4, 4, 8, 9), 1);
  DWORD first = a.Storage;
  ASSERT_EQ(a.Init(4, 2, 3, 5), 1);
  EXPECT_NE(a.Storage, first);
  EXPECT_EQ(live_blocks(), 1u);
  // Every slot gets the fill, defined or not, and nothing past the last.
  ASSERT_EQ(a.Define(4), 1);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{5, 5, 5, 5}));
  ASSERT_EQ(a.Init(3, 3, 3, 7), 1);
  EXPECT_EQ(SavedBytes(a), Concat(Header(3, 3, 3), {0xFF, 0x01}));
  // A fill wider than the slot is cut to its width, as a write is.
  ASSERT_EQ(a.Init(2, 2, 8, 0x1FF), 1);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{0xFF, 0xFF}));
}

TEST_F(BitDataTest, InitWithoutAPoolBlockChangesNothing) {
  CBitData a;
  Fill(a, 16, std::vector<LONG>(15000, 77), 15000);  // most of a segment
  DWORD storage = a.Storage;
  faults_.FailNth(FaultKind::kAllocate, 1);
  EXPECT_EQ(a.Init(15000, 15000, 16, 0), 0);  // needs a second segment
  ASSERT_TRUE(faults_.fired());
  EXPECT_EQ(a.Storage, storage);
  EXPECT_EQ(a.Count, 15000);
  EXPECT_EQ(a.Allocated, 30003);
  EXPECT_EQ(a[14999], 77);
  EXPECT_EQ(live_blocks(), 1u);
}

TEST_F(BitDataTest, OnlyDefinedSlotsReadAndWrite) {
  CBitData a;
  ASSERT_EQ(a.Init(10, 4, 8, 0), 1);
  EXPECT_EQ(a[4], -1);
  a[4] = 9;
  EXPECT_EQ(a[-1], -1);
  a[-1] = 9;
  EXPECT_EQ(a.Define(11), 0);
  EXPECT_EQ(a.Define(-1), 0);
  EXPECT_EQ(a.Defined, 4);
  ASSERT_EQ(a.Define(10), 1);
  EXPECT_EQ(Slots(a), std::vector<LONG>(10, 0));
  EXPECT_EQ(a[10], -1);
  ASSERT_EQ(a.Define(0), 1);
  EXPECT_EQ(a[0], -1);
}

TEST_F(BitDataTest, WritesAreCutToTheSlotAndLeaveNeighboursAlone) {
  struct Case {
    BYTE width;
    LONG value, stored;
  } cases[] = {
      {1, 5, 1},
      {8, 300, 44},
      {3, 7, 7},
      {3, 8, 0},
      {16, 0x12345, 0x2345},
      {25, 0x3FFFFFF, 0x1FFFFFF},
      {25, INT32_MAX, 0x1FFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.width} << " " << c.value);
    CBitData a;
    ASSERT_EQ(a.Init(9, 9, c.width, 0), 1);
    for (LONG i : {0, 4, 8}) a[i] = c.value;
    for (LONG i = 0; i < 9; ++i) EXPECT_EQ(a[i], (i % 4 == 0) ? c.stored : 0) << i;
    a[4] = -1;  // negative: ignored
    EXPECT_EQ(a[4], c.stored);
  }
}

TEST_F(BitDataTest, ProxyCopiesSlotToSlot) {
  CBitData a, b;
  Fill(a, 8, {0, 42}, 2);
  Fill(b, 8, {0, 0}, 2);
  b[0] = a[1];
  EXPECT_EQ(b[0], 42);
}

TEST_F(BitDataTest, ShiftExamples) {
  CBitData a;
  Fill(a, 1, {1, 0, 1, 0, 0}, 3);
  a <<= 1;
  EXPECT_EQ(a.Defined, 4);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{0, 1, 0, 1, -1}));
  a >>= 1;
  EXPECT_EQ(a.Defined, 3);
  ASSERT_EQ(a.Define(4), 1);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{1, 0, 1, 0, -1}));
  // Defined grows only up to Count, and shrinks not below 0.
  a <<= 3;
  EXPECT_EQ(a.Defined, 5);
  a >>= 7;
  EXPECT_EQ(a.Defined, 0);
}

TEST_F(BitDataTest, ShiftsByNothingOrByCountAndMore) {
  for (LONG n : {0, -1, INT32_MIN}) {
    CBitData a;
    Fill(a, 3, {1, 2, 3}, 2);
    a <<= n;
    a >>= n;
    EXPECT_EQ(a.Defined, 2);
    EXPECT_EQ(SavedBytes(a), Concat(Header(3, 2, 3), {0xD1, 0x00}));
  }
  for (LONG n : {3, 4, 1000, INT32_MAX}) {
    SCOPED_TRACE(n);
    CBitData up, down;
    Fill(up, 3, {1, 2, 3}, 2);
    Fill(down, 3, {1, 2, 3}, 2);
    up <<= n;
    down >>= n;
    EXPECT_EQ(up.Defined, 3);
    EXPECT_EQ(down.Defined, 0);
    EXPECT_EQ(SavedBytes(up), Concat(Header(3, 3, 3), {0, 0}));
    EXPECT_EQ(SavedBytes(down), Concat(Header(3, 0, 3), {0, 0}));
  }
}

// Values pushed past the last slot are gone for good: shifting back brings
// zeros, and a shift toward the present leaves the last n slots 0.
TEST_F(BitDataTest, ShiftsLoseWhatLeavesTheArray) {
  struct Shape {
    LONG count;
    BYTE width;
  } shapes[] = {{10, 1}, {3, 3}, {13, 5}, {100, 1}, {70, 3}, {41, 16}, {9, 25}, {33, 8}};
  for (const Shape& s : shapes) {
    const LONG max = (LONG{1} << s.width) - 1;
    for (LONG n : {1, 2, 5, 9, 17}) {
      if (n >= s.count) continue;
      SCOPED_TRACE(testing::Message() << s.count << "x" << int{s.width} << " by " << n);
      CBitData a;
      ASSERT_EQ(a.Init(s.count, s.count, s.width, max), 1);
      a <<= n;
      a >>= n;
      ASSERT_EQ(a.Define(s.count), 1);
      for (LONG i = 0; i < s.count; ++i) ASSERT_EQ(a[i], i < s.count - n ? max : 0) << i;

      ASSERT_EQ(a.Init(s.count, s.count, s.width, max), 1);
      a >>= n;
      ASSERT_EQ(a.Define(s.count), 1);
      for (LONG i = 0; i < s.count; ++i) ASSERT_EQ(a[i], i < s.count - n ? max : 0) << i;
      a <<= n;
      for (LONG i = 0; i < s.count; ++i) ASSERT_EQ(a[i], i < n ? 0 : max) << i;
    }
  }
}

TEST_F(BitDataTest, CompressExamples) {
  CBitData a;
  Fill(a, 8, {0, 2, 1, 0, 0, 0}, 6);
  a.Compress(3);
  EXPECT_EQ(a.Count, 2);
  EXPECT_EQ(a.Defined, 2);
  EXPECT_EQ(a.Allocated, 5);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{2, 0}));

  Fill(a, 8, {3, 1}, 2);
  a.Compress(1);
  a.Compress(0);
  a.Compress(-4);
  EXPECT_EQ(a.Count, 2);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{3, 1}));

  Fill(a, 1, {1, 1, 1, 1}, 0);
  a.Compress(2);
  EXPECT_EQ(a.Count, 2);
  EXPECT_EQ(a.Defined, 1);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{0, -1}));
  EXPECT_EQ(live_blocks(), 1u);
}

TEST_F(BitDataTest, CompressTakesPeaksOfDefinedSlotsOnly) {
  CBitData a;
  // Slots 4 and 5 hold 3 but are not defined: group 1 sees only slot 3.
  Fill(a, 2, {1, 0, 2, 0, 3, 3}, 4);
  a.Compress(3);
  EXPECT_EQ(a.Defined, 2);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{2, 0}));
  // A group that reaches the width's maximum.
  Fill(a, 2, {3, 1, 0, 0, 2, 1, 0, 0}, 8);
  a.Compress(4);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{3, 2}));
}

TEST_F(BitDataTest, CompressByAFactorThatDoesNotDivideCount) {
  CBitData a;
  // 7 slots by 3: two groups; the seventh slot has no coarse slot. The
  // defined count (7-1)/3+1 = 3 is cut to the new count.
  Fill(a, 8, {1, 5, 2, 0, 0, 4, 9}, 7);
  a.Compress(3);
  EXPECT_EQ(a.Count, 2);
  EXPECT_EQ(a.Defined, 2);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{5, 4}));
  // Fewer slots than the factor: unchanged.
  DWORD storage = a.Storage;
  a.Compress(3);
  EXPECT_EQ(a.Storage, storage);
  EXPECT_EQ(a.Count, 2);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{5, 4}));
}

TEST_F(BitDataTest, CompressOfALockedArrayLeavesItUnlocked) {
  CBitData a;
  Fill(a, 16, {7, 300, 0, 65535}, 4);
  ASSERT_NE(a.Lock(), nullptr);
  a.Compress(2);
  EXPECT_EQ(a.Locked, nullptr);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{300, 65535}));
  EXPECT_EQ(live_blocks(), 1u);
  // No lock is left on the new block: one lock and one unlock free it.
  ASSERT_NE(MeterPoolLock(a.Storage), nullptr);
  EXPECT_EQ(MeterPoolUnlock(a.Storage), 1);
}

TEST_F(BitDataTest, CompressWithoutAPoolBlockChangesNothing) {
  CBitData a;
  Fill(a, 16, std::vector<LONG>(16000, 5), 16000);
  DWORD storage = a.Storage;
  faults_.FailNth(FaultKind::kAllocate, 1);
  a.Compress(2);  // the new 16,003 bytes need a second segment
  ASSERT_TRUE(faults_.fired());
  EXPECT_EQ(a.Storage, storage);
  EXPECT_EQ(a.Count, 16000);
  EXPECT_EQ(a[15999], 5);
}

TEST_F(BitDataTest, LockedArraysUseTheHeldPointer) {
  CBitData a;
  Fill(a, 8, {0, 0, 0, 0}, 4);
  BYTE* p = a.Lock();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(a.Lock(), p);  // held already: the same pointer, no second lock
  a[2] = 200;
  EXPECT_EQ(p[2], 200);
  p[1] = 17;
  EXPECT_EQ(a[1], 17);
  a <<= 1;
  EXPECT_EQ(p[3], 200);
  // Other blocks come and go; the held one stays put.
  for (int i = 0; i < 50; ++i) {
    DWORD h = MeterPoolAlloc(kMeterPoolMovable, 500);
    if (i % 2) MeterPoolFree(h);
  }
  EXPECT_EQ(a.Locked, p);
  EXPECT_EQ(a[3], 200);
  a.Unlock();
  EXPECT_EQ(a.Locked, nullptr);
  a.Unlock();  // not held: nothing
  EXPECT_EQ(a[3], 200);
  // Init of a held array lets it go.
  a.Lock();
  ASSERT_EQ(a.Init(4, 4, 8, 0), 1);
  EXPECT_EQ(a.Locked, nullptr);
}

TEST_F(BitDataTest, DestructorFreesTheBlockHeldOrNot) {
  {
    CBitData a, b;
    ASSERT_EQ(a.Init(100, 100, 8, 0), 1);
    ASSERT_EQ(b.Init(100, 100, 8, 0), 1);
    b.Lock();
    EXPECT_EQ(live_blocks(), 2u);
  }
  EXPECT_EQ(live_blocks(), 0u);
  EXPECT_EQ(memory_.live_blocks(), 0);
}

// Records written by hand, in the layout of the stored record.
struct RecordCase {
  BYTE width;
  std::vector<LONG> values;
  LONG defined;
  Bytes record;
};

std::vector<RecordCase> RecordCases() {
  return {
      // 12 one-bit slots, 0, 3, 9 and 11 set: bytes 0x09, 0x0A.
      {1, {1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1}, 12, Concat(Header(12, 12, 1), {0x09, 0x0A})},
      {1, {1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1}, 10, Concat(Header(12, 10, 1), {0x09, 0x0A})},
      // 3-bit slots 5, 2, 7: bits 101 010 111.
      {3, {5, 2, 7}, 3, Concat(Header(3, 3, 3), {0xD5, 0x01})},
      {8, {144, 0, 7}, 3, Concat(Header(3, 3, 8), {0x90, 0x00, 0x07})},
      {16, {0x1234, 0xBEEF, 0}, 2, Concat(Header(3, 2, 16), {0x34, 0x12, 0xEF, 0xBE, 0, 0})},
      // 25-bit slots 0x1ABCDEF, 1: 50 bits in 7 bytes.
      {25, {0x1ABCDEF, 1}, 2, Concat(Header(2, 2, 25), {0xEF, 0xCD, 0xAB, 0x03, 0, 0, 0})},
  };
}

TEST_F(BitDataTest, SaveWritesTheRecord) {
  for (const RecordCase& c : RecordCases()) {
    SCOPED_TRACE(testing::Message() << int{c.width} << "/" << c.defined);
    CBitData a;
    Fill(a, c.width, c.values, c.defined);
    EXPECT_EQ(SavedBytes(a), c.record);
  }
}

TEST_F(BitDataTest, LoadReadsTheRecordAndStopsAtItsEnd) {
  for (const RecordCase& c : RecordCases()) {
    SCOPED_TRACE(testing::Message() << int{c.width} << "/" << c.defined);
    CMemFile f;
    WriteAll(f, Concat(c.record, {0xEE, 0xEE}));
    CBitData a;
    ASSERT_EQ(a.Init(5, 5, 8, 1), 1);
    ASSERT_EQ(a.Load(f), 1);
    EXPECT_EQ(f.GetPosition(), c.record.size());
    EXPECT_EQ(a.Count, static_cast<LONG>(c.values.size()));
    EXPECT_EQ(a.Defined, c.defined);
    EXPECT_EQ(a.Width, c.width);
    EXPECT_EQ(a.Allocated, static_cast<LONG>(c.record.size() - 9 + 3));
    for (LONG i = 0; i < a.Count; ++i) EXPECT_EQ(a[i], i < c.defined ? c.values[i] : -1) << i;
    EXPECT_EQ(SavedBytes(a), c.record);
    EXPECT_EQ(live_blocks(), 1u);
  }
}

TEST_F(BitDataTest, LoadClearsBitsPastTheLastSlot) {
  CMemFile f;
  WriteAll(f, Concat(Header(3, 3, 3), {0xD5, 0xFF}));
  CBitData a;
  ASSERT_EQ(a.Load(f), 1);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{5, 2, 7}));
  EXPECT_EQ(SavedBytes(a), Concat(Header(3, 3, 3), {0xD5, 0x01}));
  // The stray bits do not come back into the array.
  a >>= 1;
  ASSERT_EQ(a.Define(3), 1);
  EXPECT_EQ(Slots(a), (std::vector<LONG>{2, 7, 0}));
}

TEST_F(BitDataTest, HostileRecordsLeaveTheArrayAsItWas) {
  struct Case {
    Bytes record;
    const char* why;
  } cases[] = {
      {{}, "empty"},
      {Bytes(8, 4), "header cut"},
      {Concat(Header(4, 4, 0), {1, 2, 3, 4}), "width 0"},
      {Concat(Header(4, 4, 26), Bytes(13, 0)), "width 26"},
      {Concat(Header(4, 5, 8), {1, 2, 3, 4}), "defined above count"},
      {Concat(Header(4, -1, 8), {1, 2, 3, 4}), "negative defined"},
      {Concat(Header(0, 0, 8), {}), "no slots"},
      {Concat(Header(-4, 0, 8), {1, 2, 3, 4}), "negative count"},
      {Concat(Header(INT_MAX, 0, 25), Bytes(64, 0)), "count times width overflows"},
      {Concat(Header(40000, 0, 8), Bytes(40000, 0)), "more than a segment"},
      {Concat(Header(16, 16, 8), Bytes(15, 1)), "slot bytes cut by one"},
      {Concat(Header(720, 720, 16), Bytes(100, 1)), "slot bytes cut short"},
      {Header(16, 16, 8), "no slot bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CBitData a;
    Fill(a, 8, {1, 2, 3}, 2);
    const DWORD storage = a.Storage;
    CMemFile f;
    WriteAll(f, c.record);
    EXPECT_EQ(a.Load(f), 0);
    EXPECT_EQ(a.Storage, storage);
    EXPECT_EQ(a.Count, 3);
    EXPECT_EQ(a.Defined, 2);
    EXPECT_EQ(a.Width, 8);
    EXPECT_EQ(a.Allocated, 6);
    EXPECT_EQ(Slots(a), (std::vector<LONG>{1, 2, -1}));
    EXPECT_EQ(live_blocks(), 1u);
  }
}

// A file whose reads fail after a number of bytes.
class FailingFile : public CMemFile {
 public:
  explicit FailingFile(UINT good) : good_(good) {}
  UINT Read(void* buffer, UINT count) override {
    if (count > good_) throw CFileException(CFileException::hardIO);
    good_ -= count;
    return CMemFile::Read(buffer, count);
  }

 private:
  UINT good_;
};

TEST_F(BitDataTest, LoadReportsReadErrorsAndKeepsTheArray) {
  Bytes record = Concat(Header(4, 4, 8), {9, 9, 9, 9});
  for (UINT good : {0u, 9u}) {
    SCOPED_TRACE(good);
    CBitData a;
    Fill(a, 8, {1, 2}, 2);
    FailingFile f(good);
    WriteAll(f, record);
    EXPECT_EQ(a.Load(f), 0);
    EXPECT_EQ(a.Count, 2);
    EXPECT_EQ(Slots(a), (std::vector<LONG>{1, 2}));
    EXPECT_EQ(live_blocks(), 1u);
  }
}

TEST_F(BitDataTest, LoadWithoutAPoolBlockChangesNothing) {
  CBitData a;
  Fill(a, 16, std::vector<LONG>(15000, 3), 15000);
  CMemFile f;
  WriteAll(f, Concat(Header(15000, 15000, 16), Bytes(30000, 0)));
  faults_.FailNth(FaultKind::kAllocate, 1);
  EXPECT_EQ(a.Load(f), 0);
  ASSERT_TRUE(faults_.fired());
  EXPECT_EQ(a[0], 3);
  EXPECT_EQ(live_blocks(), 1u);
}

TEST_F(BitDataTest, SaveErrorsSurfaceAsTheFilesException) {
  class FullFile : public CMemFile {
   public:
    void Write(const void*, UINT) override { throw CFileException(CFileException::diskFull); }
  };
  CBitData a;
  Fill(a, 8, {1}, 1);
  FullFile f;
  EXPECT_THROW(a.Save(f), CFileException);
}

// A plain model of the array: every slot's value, defined or not.
struct Model {
  LONG defined = 0;
  int width = 1;
  std::vector<uint32_t> v;

  uint32_t max() const { return (uint32_t{1} << width) - 1; }
  LONG count() const { return static_cast<LONG>(v.size()); }
  LONG Read(LONG i) const { return i < 0 || i >= defined ? -1 : static_cast<LONG>(v[i]); }
  void Write(LONG i, LONG value) {
    if (value >= 0 && i >= 0 && i < defined) v[i] = static_cast<uint32_t>(value) & max();
  }
  void Past(LONG n) {
    if (n <= 0) return;
    defined = static_cast<LONG>(std::min<int64_t>(int64_t{defined} + n, count()));
    std::vector<uint32_t> w(v.size(), 0);
    for (LONG i = 0; n < count() && i + n < count(); ++i) w[i + n] = v[i];
    v = w;
  }
  void Present(LONG n) {
    if (n <= 0) return;
    defined = defined > n ? defined - n : 0;
    std::vector<uint32_t> w(v.size(), 0);
    for (LONG i = 0; n < count() && i + n < count(); ++i) w[i] = v[i + n];
    v = w;
  }
  void Compress(LONG f) {
    if (f < 2 || count() < f) return;
    LONG n = count() / f;
    LONG d = std::min((defined - 1) / f + 1, n);
    std::vector<uint32_t> w(n, 0);
    for (LONG j = 0; j < d; ++j) {
      for (LONG i = j * f; i < j * f + f && i < defined; ++i) w[j] = std::max(w[j], v[i]);
    }
    v = w;
    defined = d;
  }
  // The stored record, packed bit by bit.
  Bytes Record() const {
    Bytes b = Header(count(), defined, static_cast<BYTE>(width));
    Bytes packed((v.size() * width + 7) / 8, 0);
    for (size_t i = 0; i < v.size(); ++i) {
      for (int k = 0; k < width; ++k) {
        size_t bit = i * width + k;
        if (v[i] >> k & 1) packed[bit / 8] |= static_cast<BYTE>(1 << (bit % 8));
      }
    }
    return Concat(b, packed);
  }
};

class BitDataModelTest : public BitDataTest, public ::testing::WithParamInterface<int> {};

TEST_P(BitDataModelTest, RandomOperationsMatchTheModel) {
  const int width = GetParam();
  std::mt19937 rng(1000 + width);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  CBitData a;
  Model m;
  m.width = width;
  auto reinit = [&]() {
    LONG count = static_cast<LONG>(uniform(0, 3) == 0 ? uniform(1, 4400) : uniform(1, 90));
    LONG defined = static_cast<LONG>(uniform(0, count));
    LONG fill = uniform(0, 3) == 0 ? static_cast<LONG>(uniform(0, m.max())) : 0;
    ASSERT_EQ(a.Init(count, defined, static_cast<BYTE>(width), fill), 1);
    m.v.assign(count, static_cast<uint32_t>(fill));
    m.defined = defined;
  };
  reinit();
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    const LONG count = m.count();
    switch (uniform(0, 11)) {
      case 0:
      case 1:
      case 2: {
        LONG i = static_cast<LONG>(uniform(-2, count + 2));
        LONG value = uniform(0, 5) == 0 ? static_cast<LONG>(uniform(-5, INT32_MAX))
                                        : static_cast<LONG>(uniform(0, m.max()));
        a[i] = value;
        m.Write(i, value);
        break;
      }
      case 3: {
        LONG n = static_cast<LONG>(uniform(0, 4) == 0 ? uniform(-1, count + 3) : uniform(1, 9));
        a <<= n;
        m.Past(n);
        break;
      }
      case 4: {
        LONG n = static_cast<LONG>(uniform(0, 4) == 0 ? uniform(-1, count + 3) : uniform(1, 9));
        a >>= n;
        m.Present(n);
        break;
      }
      case 5: {
        LONG d = static_cast<LONG>(uniform(-1, count + 1));
        EXPECT_EQ(a.Define(d), d >= 0 && d <= count ? 1 : 0);
        if (d >= 0 && d <= count) m.defined = d;
        break;
      }
      case 6:
        if (a.Locked != nullptr) {
          a.Unlock();
        } else {
          ASSERT_NE(a.Lock(), nullptr);
        }
        break;
      case 7:
        if (uniform(0, 9) == 0) {
          LONG f = static_cast<LONG>(uniform(1, 7));
          a.Compress(f);
          m.Compress(f);
        }
        break;
      case 8: {
        CMemFile f;
        ASSERT_EQ(a.Save(f), 1);
        f.SeekToBegin();
        CBitData b;
        ASSERT_EQ(b.Load(f), 1);
        ASSERT_EQ(SavedBytes(b), m.Record());
        break;
      }
      case 9:
        if (uniform(0, 19) == 0 || m.count() < 2) reinit();
        break;
      default: {
        LONG i = static_cast<LONG>(uniform(-1, count));
        ASSERT_EQ(a[i], m.Read(i)) << i;
      }
    }
    ASSERT_EQ(a.Count, m.count());
    ASSERT_EQ(a.Defined, m.defined);
    if (step % 50 == 0) {
      ASSERT_EQ(SavedBytes(a), m.Record());
    }
  }
  if (a.Locked != nullptr) a.Unlock();
  ASSERT_EQ(SavedBytes(a), m.Record());
  EXPECT_EQ(live_blocks(), 1u);
}

// Compress of one-bit slots reads many groups per word; against the model
// for factors on both sides of what one word holds, groups cut by Defined
// anywhere, sparse and dense slots, and the last group at the block's end;
// with the processor's bit extract, where it has one, and without.
// A test run with the processor's bit instructions allowed (true) and not.
class BitInstructionsTest : public BitDataTest, public ::testing::WithParamInterface<bool> {
 protected:
  BitInstructionsTest() { UseBitInstructions(GetParam()); }
  ~BitInstructionsTest() override { UseBitInstructions(true); }
};

class OneBitCompressTest : public BitInstructionsTest {};

TEST_P(OneBitCompressTest, MatchesTheModel) {
  std::mt19937 rng(16);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  for (int c = 0; c < 3000; ++c) {
    SCOPED_TRACE(c);
    const LONG count = static_cast<LONG>(uniform(0, 2) == 0 ? uniform(2, 5000) : uniform(2, 200));
    const LONG f = static_cast<LONG>(uniform(0, 3) == 0 ? uniform(50, 70) : uniform(2, 30));
    Model m;
    m.width = 1;
    m.defined = static_cast<LONG>(uniform(0, 3) == 0 ? count : uniform(0, count));
    // Set slots in 1,024ths: none, lone ones, some, half, nearly all.
    const int64_t density = std::vector<int64_t>{0, 8, 64, 512, 1020}[uniform(0, 4)];
    m.v.resize(count);
    for (uint32_t& v : m.v) v = uniform(0, 1023) < density ? 1 : 0;
    CBitData a;
    ASSERT_EQ(a.Init(count, count, 1, 0), 1);
    ASSERT_NE(a.Lock(), nullptr);
    for (LONG i = 0; i < count; ++i) a[i] = static_cast<LONG>(m.v[i]);
    a.Unlock();
    ASSERT_EQ(a.Define(m.defined), 1);
    a.Compress(f);
    m.Compress(f);
    ASSERT_EQ(SavedBytes(a), m.Record()) << "count " << count << " factor " << f;
  }
  // A lone set slot at every place of the first groups, for every factor:
  // every bit of every window is read.
  for (LONG f = 2; f <= 64; ++f) {
    const LONG count = 9 * f + 20;
    for (LONG at = 0; at < count; ++at) {
      Model m;
      m.width = 1;
      m.defined = count - at % 3;
      m.v.assign(count, 0);
      m.v[at] = 1;
      CBitData a;
      ASSERT_EQ(a.Init(count, m.defined, 1, 0), 1);
      a.Define(count);
      a[at] = 1;
      a.Define(m.defined);
      a.Compress(f);
      m.Compress(f);
      ASSERT_EQ(SavedBytes(a), m.Record()) << "factor " << f << " slot " << at;
    }
  }
}

// Shifts against the model for every width, shifts that leave every bit
// offset in a byte and reach across the 32-byte lanes, lengths on both sides
// of where the lanes start, arrays at every 4-byte place of a 32-byte line,
// both ways; with the processor's wide registers, where it has them, and
// without.
class ShiftTest : public BitInstructionsTest {};

TEST_P(ShiftTest, MatchesTheModel) {
  std::mt19937 rng(17);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  for (int width = 1; width <= 25; ++width) {
    for (int c = 0; c < 160; ++c) {
      // Packed lengths up to about 800 bytes, most of them short of or
      // around the first few lanes.
      const int64_t bytes = uniform(0, 3) == 0 ? uniform(1, 800) : uniform(1, 160);
      const LONG count = static_cast<LONG>(std::max<int64_t>(1, bytes * 8 / width));
      const LONG n = static_cast<LONG>(uniform(0, 9) == 0 ? uniform(1, count + 2)
                                                          : uniform(1, std::min(count, 80)));
      const bool toward_present = c % 2 == 1;
      SCOPED_TRACE(testing::Message()
                   << count << "x" << width << " by " << n
                   << (toward_present ? " toward the present" : " toward the past"));
      // A block of 4 to 32 bytes first puts the array at another place.
      CBitData pad;
      ASSERT_EQ(pad.Init(static_cast<LONG>(uniform(1, 8)) * 4 - 3, 0, 8, 0), 1);
      Model m;
      m.width = width;
      m.defined = count;
      m.v.resize(count);
      for (uint32_t& v : m.v) v = static_cast<uint32_t>(uniform(0, m.max()));
      CBitData a;
      ASSERT_EQ(a.Init(count, count, static_cast<BYTE>(width), 0), 1);
      for (LONG i = 0; i < count; ++i) a[i] = static_cast<LONG>(m.v[i]);
      const bool locked = uniform(0, 1) == 1;
      if (locked) {
        ASSERT_NE(a.Lock(), nullptr);
      }
      if (toward_present) {
        a >>= n;
        m.Present(n);
      } else {
        a <<= n;
        m.Past(n);
      }
      if (locked) a.Unlock();
      ASSERT_EQ(a.Defined, m.defined);
      ASSERT_EQ(SavedBytes(a), m.Record());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WideRegisters, ShiftTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

INSTANTIATE_TEST_SUITE_P(BitExtract, OneBitCompressTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

INSTANTIATE_TEST_SUITE_P(Widths, BitDataModelTest, ::testing::Values(1, 3, 8, 16, 25),
                         [](const auto& info) { return "Width" + std::to_string(info.param); });

}  // namespace
}  // namespace tarvelle::metering
