#include <tarvelle/meter_data.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

constexpr LONG kMinTime = std::numeric_limits<LONG>::min();
constexpr LONG kMaxTime = std::numeric_limits<LONG>::max();

// Little-endian record bytes, written by hand.
struct Bytes {
  Bytes& U8(unsigned v) {
    data.push_back(static_cast<BYTE>(v));
    return *this;
  }
  Bytes& U16(unsigned v) { return U8(v & 0xFF).U8(v >> 8 & 0xFF); }
  Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Bytes& Text(const std::string& s) {
    for (char c : s) U8(static_cast<BYTE>(c));
    return *this;
  }
  Bytes& Append(const Bytes& other) {
    data.insert(data.end(), other.data.begin(), other.data.end());
    return *this;
  }
  std::vector<BYTE> data;
};

// The 26 bytes before the path: HeaderSize and the six header words.
Bytes Header(unsigned header_size, LONG file_date, LONG end, LONG fine_slot, LONG coarse_slot,
             LONG options = 0, LONG state = 0) {
  Bytes b;
  b.U16(header_size).U32(file_date).U32(end).U32(fine_slot).U32(coarse_slot);
  b.U32(options).U32(state);
  return b;
}

// A bit-array record: Count, Defined, Width, packed bytes.
Bytes ArrayRecord(uint32_t count, uint32_t defined, unsigned width, std::vector<BYTE> packed) {
  Bytes b;
  b.U32(count).U32(defined).U8(width);
  for (BYTE p : packed) b.U8(p);
  return b;
}

void Fill(CMemFile& f, const Bytes& b) {
  if (!b.data.empty()) f.Write(b.data.data(), static_cast<UINT>(b.data.size()));
  f.SeekToBegin();
}

std::vector<BYTE> Contents(const CMemFile& f) {
  return std::vector<BYTE>(f.GetData(), f.GetData() + f.GetLength());
}

std::vector<BYTE> Saved(CMeterData& m) {
  CMemFile f;
  EXPECT_EQ(m.Save(f), 1);
  return Contents(f);
}

std::vector<LONG> Slots(CBitData& a) {
  std::vector<LONG> v;
  for (LONG i = 0; i < a.Count; ++i) v.push_back(a[i]);
  return v;
}

void SetSlots(CBitData& a, const std::vector<LONG>& values) {
  for (size_t i = 0; i < values.size(); ++i) a[static_cast<LONG>(i)] = values[i];
}

std::string PathOf(CMeterData& m) {
  char buf[260];
  m.GetPath(buf, sizeof buf);
  return buf;
}

// Seconds that fn takes. Scans over long spans of time must cost in slots,
// not in seconds of the span: a scan that steps through the span takes
// several seconds here, a bounded one microseconds.
template <class F>
double SecondsOf(F fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
constexpr double kBoundedScan = 1.0;

// A meter with every slot defined.
void InitMeter(CMeterData& m, LONG end, LONG fine_count, LONG fine_slot, BYTE width,
               LONG coarse_count = 0, LONG coarse_slot = 0, LPCSTR path = nullptr) {
  ASSERT_EQ(m.Init(path, 0, kMinTime, end, fine_count, fine_slot, coarse_count, coarse_slot, width),
            1);
}

// Every test runs on a fresh pool whose memory can fail, and must give back
// every block it took.
class MeterDataTest : public ::testing::Test {
 protected:
  static Platform MemoryOnly(Memory* memory) {
    Platform p;
    p.memory = memory;
    return p;
  }
  void TearDown() override { EXPECT_EQ(ctx_.Get<MeterPool>().GetStats().live_blocks, 0u); }

  FaultInjector faults_;
  FaultInjectionMemory memory_{Memory::Host(), &faults_};
  LibraryContext ctx_{MemoryOnly(&memory_)};
  ScopedLibraryContext use_{&ctx_};
};

// --- time mapping and the proxy read -------------------------------------

TEST_F(MeterDataTest, ReadMapsTimesOntoSlotsWithFloorDivision) {
  CMeterData m;
  InitMeter(m, 3600, 6, 600, 8);
  SetSlots(m.Fine, {10, 11, 12, 13, 14, 15});
  struct Case {
    LONG t;
    LONG want;
  } cases[] = {
      {3599, 10},     {3000, 10},    {2999, 11},
      {599, 15},      {0, 15},       {3600, 0},  // End itself lies after the newest slot
      {3601, 0},      {kMaxTime, 0},             //
      {-1, -1},       {-600, -1},                // before slot 5, and no coarse array
      {kMinTime, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<LONG>(m[c.t]), c.want) << "t=" << c.t;
}

TEST_F(MeterDataTest, ReadFallsBackToCoarseSlotsAndNegativeTimesFloor) {
  CMeterData m;
  // End below zero: d = End - t - 1 and the slot starts are negative.
  InitMeter(m, -1200, 6, 600, 8, 4, 3600);
  SetSlots(m.Fine, {1, 2, 3, 4, 5, 6});
  SetSlots(m.Coarse, {20, 21, 22, 23});
  struct Case {
    LONG t;
    LONG want;
  } cases[] = {
      {-1201, 1},
      {-1800, 1},
      {-1801, 2},
      {-4800, 6},
      {-1200, 0},   // End
      {-4801, 21},  // fine slot 6: coarse slot 1
      {-1200 - 4 * 3600, 23},
      {-1201 - 4 * 3600, -1},  // past the last coarse slot
      {kMinTime, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<LONG>(m[c.t]), c.want) << "t=" << c.t;

  CMeterData none;
  EXPECT_EQ(static_cast<LONG>(none[0]), -1);  // no slots at all
}

// --- the proxy write -------------------------------------------------------

TEST_F(MeterDataTest, WriteAtAndAfterEndReanchorsWithoutCoarseArray) {
  struct Case {
    const char* what;
    LONG t;
    LONG want_end;
    std::vector<LONG> want;
  } cases[] = {
      {"End - 1", 3599, 3600, {9, 2, 3, 4, 5, 6}},
      {"End", 3600, 3601, {9, 1, 2, 3, 4, 5}},
      {"End + 1200: three slots", 4800, 4801, {9, 0, 0, 1, 2, 3}},
      {"End + 599: one slot", 4199, 4200, {9, 1, 2, 3, 4, 5}},
      {"far past End", 3600 + 10 * 86400, 3601 + 10 * 86400, {9, 0, 0, 0, 0, 0}},
      {"End would overflow", kMaxTime, 3600, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    CMeterData m;
    InitMeter(m, 3600, 6, 600, 8);
    SetSlots(m.Fine, {1, 2, 3, 4, 5, 6});
    m[c.t] = 9;
    EXPECT_EQ(m.End, c.want_end) << c.what;
    EXPECT_EQ(Slots(m.Fine), c.want) << c.what;
  }
}

TEST_F(MeterDataTest, WriteAfterEndWithCoarseArrayMovesEndByWholeCoarseSlots) {
  struct Case {
    LONG t;
    LONG want_end;
    std::vector<LONG> want_fine;
    std::vector<LONG> want_coarse;
  } cases[] = {
      // Overshoot 1: one coarse slot, six fine slots, value in fine slot 5.
      {3600, 7200, {0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5, 6}, {5, 40, 41, 42}},
      // Overshoot exactly 3,600: two coarse slots, value in fine slot 6.
      {7199, 10800, {0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0}, {5, 0, 40, 41}},
      // End would pass 2^31 - 1: ignored.
      {kMaxTime, 3600, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {40, 41, 42, 43}},
  };
  for (const Case& c : cases) {
    CMeterData m;
    InitMeter(m, 3600, 12, 600, 8, 4, 3600);
    SetSlots(m.Fine, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    SetSlots(m.Coarse, {40, 41, 42, 43});
    m[c.t] = 5;
    EXPECT_EQ(m.End, c.want_end) << "t=" << c.t;
    EXPECT_EQ(Slots(m.Fine), c.want_fine) << "t=" << c.t;
    EXPECT_EQ(Slots(m.Coarse), c.want_coarse) << "t=" << c.t;
  }
}

TEST_F(MeterDataTest, WriteInsideTheRangeSetsBothResolutions) {
  CMeterData m;
  InitMeter(m, 7200, 6, 600, 8, 2, 3600);
  m[3000] = 7;  // fine slot 7 does not exist; coarse slot 1 does
  m[7000] = 3;
  m[6000] = -1;   // negative values are ignored
  m[6001] = 300;  // cut to the slot width
  EXPECT_EQ(Slots(m.Fine), (std::vector<LONG>{3, 44, 0, 0, 0, 0}));
  EXPECT_EQ(Slots(m.Coarse), (std::vector<LONG>{44, 7}));
  EXPECT_EQ(m.End, 7200);
}

TEST_F(MeterDataTest, WriteToMeterWithoutSlotsOnlyMovesEnd) {
  CMeterData m;
  ASSERT_EQ(m.Init("X", 0, 0, 1000, 0, 0, 0, 0, 1), 1);
  m[500] = 1;
  EXPECT_EQ(m.End, 1000);
  m[2000] = -7;  // even a negative value moves End
  EXPECT_EQ(m.End, 2001);
  m[kMaxTime] = 1;  // End + 1 would not fit
  EXPECT_EQ(m.End, 2001);
  EXPECT_EQ(static_cast<LONG>(m[1500]), -1);
}

// --- Init, Define, Compress -----------------------------------------------

TEST_F(MeterDataTest, InitExchangesPairsSoFineHasTheShorterSlots) {
  CMeterData m;
  // 4 slots of 3,600 s given as fine, 12 of 600 s as coarse; the interval
  // 0..2,400 defines 5 of the short slots and 1 of the long ones.
  ASSERT_EQ(m.Init("EDITOR.EXE", 77, 0, 2400, 4, 3600, 12, 600, 16), 1);
  EXPECT_EQ(m.FineSlot, 600);
  EXPECT_EQ(m.CoarseSlot, 3600);
  EXPECT_EQ(m.Fine.Count, 12);
  EXPECT_EQ(m.Fine.Defined, 5);
  EXPECT_EQ(m.Coarse.Count, 4);
  EXPECT_EQ(m.Coarse.Defined, 1);
  EXPECT_EQ(m.Fine.Width, 16);
  EXPECT_EQ(m.End, 2400);
  EXPECT_EQ(m.FileDate, 77);
  EXPECT_EQ(m.HeaderSize, 24 + 11);
  EXPECT_EQ(PathOf(m), "EDITOR.EXE");
}

TEST_F(MeterDataTest, InitDefinedCountsAndPathCap) {
  CMeterData m;
  // An end before the start defines nothing rather than being refused.
  ASSERT_EQ(m.Init("", 0, 100000, 0, 6, 600, 0, 0, 1), 1);
  EXPECT_EQ(m.Fine.Defined, 0);
  EXPECT_EQ(m.HeaderSize, 24);
  EXPECT_EQ(m.Path, 0u);

  std::string long_path(300, 'P');
  ASSERT_EQ(m.Init(long_path.c_str(), 0, 0, 3600, 6, 600, 0, 0, 1), 1);
  EXPECT_EQ(m.Fine.Defined, 6);
  EXPECT_EQ(m.HeaderSize, 24 + 260);
  EXPECT_EQ(PathOf(m), std::string(259, 'P'));
  // A second Init replaces the path; no path gives header size 24.
  ASSERT_EQ(m.Init(nullptr, 0, 0, 3600, 6, 600, 0, 0, 1), 1);
  EXPECT_EQ(m.HeaderSize, 24);
  EXPECT_EQ(PathOf(m), "");
}

TEST_F(MeterDataTest, InitDropsAnArrayThatCannotBeHad) {
  struct Case {
    const char* what;
    LONG fine_count, fine_slot, coarse_count, coarse_slot;
    BYTE width;
    LONG want_fine_slot, want_coarse_slot;
  } cases[] = {
      {"zero fine count", 0, 600, 0, 0, 1, 0, 0},
      {"width 26", 6, 600, 0, 0, 26, 0, 0},
      {"too many slots for a block", 400000, 600, 0, 0, 1, 0, 0},
      {"span past 2^31 seconds", 4, 0x40000000, 0, 0, 1, 0, 0},
      {"bad coarse count keeps fine", 6, 600, -1, 3600, 1, 600, 0},
      {"negative slot length is none", 6, -600, 0, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    CMeterData m;
    EXPECT_EQ(
        m.Init("A", 0, 0, 3600, c.fine_count, c.fine_slot, c.coarse_count, c.coarse_slot, c.width),
        1)
        << c.what;
    EXPECT_EQ(m.FineSlot, c.want_fine_slot) << c.what;
    EXPECT_EQ(m.CoarseSlot, c.want_coarse_slot) << c.what;
    if (m.FineSlot == 0) {
      EXPECT_EQ(m.Fine.Storage, 0u) << c.what;
    }
    m[100] = 1;  // nothing maps onto a missing block
    EXPECT_EQ(static_cast<LONG>(m[100]), m.FineSlot ? 1 : -1) << c.what;
  }
}

TEST_F(MeterDataTest, InitWithoutPoolMemoryLeavesAMeterWithoutSlotsOrPath) {
  faults_.FailNth(FaultKind::kAllocate, 1, /*persistent=*/true);
  CMeterData m;
  EXPECT_EQ(m.Init("EDITOR.EXE", 5, 0, 3600, 6, 600, 2, 3600, 1), 1);
  EXPECT_EQ(m.FineSlot, 0);
  EXPECT_EQ(m.CoarseSlot, 0);
  EXPECT_EQ(m.Path, 0u);
  EXPECT_EQ(m.HeaderSize, 24);
  EXPECT_EQ(m.End, 3600);
  m[100] = 1;
  EXPECT_EQ(static_cast<LONG>(m[100]), -1);
  EXPECT_EQ(m.GetUsage(0, 3600), 0);
  EXPECT_EQ(Saved(m).size(), 26u);  // the header alone
}

TEST_F(MeterDataTest, DefineSetsDefinedCountsFromStartToEnd) {
  CMeterData m;
  InitMeter(m, 7200, 12, 600, 1, 2, 3600);
  EXPECT_EQ(m.Define(4200), 1);
  EXPECT_EQ(m.Fine.Defined, 5);
  EXPECT_EQ(m.Coarse.Defined, 0);
  EXPECT_EQ(m.Define(0), 1);  // 12 fine and 2 coarse slots fit exactly
  // One fine slot too far back: refused, and neither array changes.
  EXPECT_EQ(m.Define(-600), 0);
  EXPECT_EQ(m.Fine.Defined, 12);
  EXPECT_EQ(m.Coarse.Defined, 2);
  EXPECT_EQ(m.Define(7800), 0);  // a slot after End: a negative count
  EXPECT_EQ(m.Define(kMinTime), 0);

  CMeterData none;
  EXPECT_EQ(none.Define(0), 0);
}

TEST_F(MeterDataTest, CompressMultipliesSlotLengthOnlyWhenSlotsMerged) {
  CMeterData m;
  InitMeter(m, 3600, 6, 600, 8);
  SetSlots(m.Fine, {0, 2, 1, 0, 0, 7});
  m.Compress(1);
  EXPECT_EQ(m.FineSlot, 600);
  m.Compress(3);
  EXPECT_EQ(m.FineSlot, 1800);
  EXPECT_EQ(Slots(m.Fine), (std::vector<LONG>{2, 7}));
  EXPECT_EQ(static_cast<LONG>(m[0]), 7);
  // A factor above Count leaves both the slots and their length.
  m.Compress(3);
  EXPECT_EQ(m.FineSlot, 1800);
  EXPECT_EQ(Slots(m.Fine), (std::vector<LONG>{2, 7}));
  EXPECT_EQ(static_cast<LONG>(m[0]), 7);  // the mapping still matches the slots
}

// --- operator+= ------------------------------------------------------------

TEST_F(MeterDataTest, MergeAddsOneBitPeaksIntoSixteenBitSlotsAndSaturates) {
  CMeterData sum;
  InitMeter(sum, 14400, 4, 3600, 16);
  SetSlots(sum.Fine, {65535, 3, 0, 0});
  CMeterData use;
  InitMeter(use, 14400, 24, 600, 1);
  use[14000] = 1;  // hour 0
  use[10000] = 1;  // hour 1
  use[9000] = 1;   // hour 1 again: the peak counts once
  sum += use;
  EXPECT_EQ(Slots(sum.Fine), (std::vector<LONG>{65535, 4, 0, 0}));
}

TEST_F(MeterDataTest, MergeCountsNamesPerSlotAcrossDifferentEnds) {
  CMeterData sum;
  InitMeter(sum, 4 * 3600, 4, 3600, 16);
  // Three one-bit meters; the last ends an hour early and one after End.
  struct Use {
    LONG end;
    std::vector<LONG> times;
  } uses[] = {
      {4 * 3600, {4 * 3600 - 1, 2 * 3600 + 5}},
      {3 * 3600, {3 * 3600 - 1, 5000, 100}},
      {5 * 3600, {4 * 3600 + 100, 3 * 3600 + 1}},  // its first use is after sum's End
  };
  for (const Use& u : uses) {
    CMeterData m;
    InitMeter(m, u.end, 36, 600, 1);
    for (LONG t : u.times) m[t] = 1;
    sum += m;
  }
  EXPECT_EQ(Slots(sum.Fine), (std::vector<LONG>{2, 2, 1, 1}));
  EXPECT_EQ(sum.End, 4 * 3600);
}

TEST_F(MeterDataTest, MergeFromMeterWithoutValidSlotLengthChangesNothing) {
  for (LONG bad_slot : {0, -600}) {
    CMeterData sum;
    InitMeter(sum, 3600, 6, 600, 16);
    SetSlots(sum.Fine, {1, 2, 3, 4, 5, 6});
    CMeterData other;
    InitMeter(other, 3600, 6, 600, 1);
    SetSlots(other.Fine, {1, 1, 1, 1, 1, 1});
    other.FineSlot = bad_slot;
    sum += other;
    EXPECT_EQ(Slots(sum.Fine), (std::vector<LONG>{1, 2, 3, 4, 5, 6})) << bad_slot;
  }
}

TEST_F(MeterDataTest, MergeFillsCoarseSlotsAndSamplesOtherCoarseArray) {
  // Target: six fine 600 s slots, six coarse 3,600 s slots, ending 21,600.
  CMeterData sum;
  InitMeter(sum, 21600, 6, 600, 16, 6, 3600);
  // Source: one hour of fine slots, then nine coarse hours.
  CMeterData use;
  InitMeter(use, 21600, 6, 600, 1, 9, 3600);
  use.Fine[2] = 1;    // 19,800..20,399: target fine slot 2 and coarse slot 0
  use.Coarse[3] = 1;  // 7,200..10,799: target coarse slot 3
  sum += use;
  EXPECT_EQ(Slots(sum.Fine), (std::vector<LONG>{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(Slots(sum.Coarse), (std::vector<LONG>{1, 0, 0, 1, 0, 0}));
  // The coarse phase saturates too.
  sum.Coarse[3] = 65535;
  sum += use;
  EXPECT_EQ(static_cast<LONG>(sum.Coarse[3]), 65535);
}

TEST_F(MeterDataTest, MergeNearTheEndsOfTimeFinishesQuickly) {
  // Slots of 2^29 s ending at 2^31 - 1; the source's one-second slots end
  // near the target's oldest second, so a scan in the source's steps over the
  // time after its End would take some 1.6e9 reads.
  CMeterData sum;
  InitMeter(sum, kMaxTime, 3, 1 << 29, 16);
  CMeterData use;
  const LONG use_end = kMaxTime - 3 * (1 << 29) + 2000;
  InitMeter(use, use_end, 1000, 1, 1);
  use[use_end - 10] = 1;
  EXPECT_LT(SecondsOf([&] { sum += use; }), kBoundedScan);
  EXPECT_EQ(Slots(sum.Fine), (std::vector<LONG>{0, 0, 1}));
}

// --- GetUsage and GetRange -------------------------------------------------

TEST_F(MeterDataTest, UsageFromFineSlotsCountsUsedSlots) {
  CMeterData m;
  InitMeter(m, 3600, 6, 600, 1);
  m[3000] = 1;  // slot 0
  m[1200] = 1;  // slot 3
  struct Case {
    LONG from, to, want;
  } cases[] = {
      {0, 3600, 1200},
      {2400, 100000, 600},         // a range past End still counts the newest slots
      {0, 2400, 600},              //
      {3600, 7200, 0},             // from End on: nothing
      {kMinTime, kMaxTime, 1200},  //
      {1800, 1200, 0},             // reversed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.GetUsage(c.from, c.to), c.want) << c.from << ".." << c.to;
  }
  // Slots no longer defined hold no data and count as no use.
  m.Fine.Define(3);
  EXPECT_EQ(m.GetUsage(0, 3600), 600);
}

TEST_F(MeterDataTest, RangeReportsPeakOverTheInterval) {
  CMeterData m;
  InitMeter(m, 3600, 6, 600, 8);
  SetSlots(m.Fine, {1, 2, 3, 4, 5, 6});
  struct Case {
    LONG from, to, want;
  } cases[] = {
      {0, 3600, 6},
      {3000, 3600, 1},
      {1800, 3000, 3},
      {3600, 7200, 0},     // after End
      {-5000, -1000, -1},  // before the first slot
      {1800, 1800, -1},    // empty
      {kMinTime, kMaxTime, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.GetRange(c.from, c.to), c.want) << c.from << ".." << c.to;
  }
  m.GetRange(0, 3600);
  EXPECT_EQ(m.Cursor, 3000);  // the last time read

  CMeterData none;
  EXPECT_EQ(none.GetRange(0, 3600), -1);
}

TEST_F(MeterDataTest, RangeAndUsageOverAllOfTimeAreBounded) {
  // One-second fine slots and coarse slots of 2^20 s: a scan in fine steps
  // over all of time would read 2^32 times.
  CMeterData m;
  InitMeter(m, kMaxTime, 100, 1, 8, 1000, 1 << 20);
  m[kMaxTime - 5] = 3;
  m.Coarse[700] = 9;
  LONG peak = 0;
  EXPECT_LT(SecondsOf([&] { peak = m.GetRange(kMinTime, kMaxTime); }), kBoundedScan);
  EXPECT_EQ(peak, 9);
  EXPECT_EQ(m.GetRange(kMinTime, kMaxTime - 1000), 9);
  EXPECT_EQ(m.GetRange(kMaxTime - 50, kMaxTime), 3);
  EXPECT_EQ(m.GetUsage(kMinTime, kMaxTime), 1);
  EXPECT_EQ(m.Cursor, kMaxTime - 1);
}

// --- GetPath ---------------------------------------------------------------

TEST_F(MeterDataTest, GetPathCopiesAndPadsWithNuls) {
  CMeterData m;
  ASSERT_EQ(m.Init("EDITOR.EXE", 0, 0, 0, 0, 0, 0, 0, 1), 1);
  char buf[8];
  std::fill(buf, buf + 8, 'x');
  m.GetPath(buf, 5);
  EXPECT_EQ(std::string(buf, 8), std::string("EDIT\0xxx", 8));
  m.GetPath(buf, 0);  // nothing written
  EXPECT_EQ(buf[0], 'E');
  std::fill(buf, buf + 8, 'x');
  CMeterData none;
  none.GetPath(buf, 8);
  EXPECT_EQ(std::string(buf, 8), std::string(8, '\0'));
}

// --- BuildUsage ------------------------------------------------------------

TEST_F(MeterDataTest, BuildUsageCountsTenMinutePeriodsPerDay) {
  CMeterData m;
  InitMeter(m, 2 * 86400, 288, 600, 1);
  for (LONG t : {2 * 86400 - 1, 2 * 86400 - 601, 86400, 86399, 100}) m[t] = 1;
  m.BuildUsage(86400, 600);
  EXPECT_EQ(m.UsageSlot, 86400);
  EXPECT_EQ(m.UsageUnit, 600);
  EXPECT_EQ(Slots(m.Usage), (std::vector<LONG>{3, 2}));
  EXPECT_EQ(m.GetUsage(0, 2 * 86400), 5 * 600);
  EXPECT_EQ(m.GetUsage(86400, 2 * 86400), 3 * 600);
  EXPECT_EQ(m.GetUsage(kMinTime, kMaxTime), 5 * 600);
}

TEST_F(MeterDataTest, BuildUsageSumsSaturateAt255OnBothPaths) {
  // Whole fine slots per day: 1,440 one-minute slots used, unit 60 s.
  CMeterData whole;
  InitMeter(whole, 2 * 86400, 2880, 60, 1);
  for (LONG i = 0; i < 1440; ++i) whole.Fine[i] = 1;
  whole.Fine[1440] = 1;
  whole.BuildUsage(86400, 60);
  EXPECT_EQ(Slots(whole.Usage), (std::vector<LONG>{255, 1}));  // not 1,440 mod 256

  // Usage slots of 900 s over 600 s slots, counted by time: slot i goes to
  // usage slot (1 + 600 i) / 900, each value times 600 / 300.
  CMeterData by_time;
  InitMeter(by_time, 3600, 6, 600, 8);
  SetSlots(by_time.Fine, {5, 3, 1, 200, 0, 0});
  by_time.BuildUsage(900, 300);
  EXPECT_EQ(Slots(by_time.Usage), (std::vector<LONG>{16, 2, 255, 0}));
}

TEST_F(MeterDataTest, BuildUsageOverLessThanOneUsageSlotKeepsFineUsage) {
  CMeterData m;
  InitMeter(m, 3600, 6, 600, 1);
  m[3000] = 1;
  m.BuildUsage(86400, 600);
  EXPECT_EQ(m.UsageSlot, 0);
  EXPECT_EQ(m.Usage.Storage, 0u);
  EXPECT_EQ(m.GetUsage(0, 3600), 600);
  m.BuildUsage(0, 600);  // refused lengths change nothing
  m.BuildUsage(600, 0);
  EXPECT_EQ(m.UsageSlot, 0);
}

// --- stored records ----------------------------------------------------------

// "AB", file date 0x01020304, End 7,200, twelve one-bit 600 s slots and two
// one-bit 3,600 s slots; uses at 7,199 and 1,799.
Bytes SampleRecord() {
  Bytes b = Header(27, 0x01020304, 7200, 600, 3600, 0x11, 0x22);
  b.Text("AB").U8(0);
  b.Append(ArrayRecord(12, 12, 1, {0x01, 0x02}));
  b.Append(ArrayRecord(2, 2, 1, {0x03}));
  return b;
}

TEST_F(MeterDataTest, SaveWritesTheRecordByteForByte) {
  CMeterData m;
  ASSERT_EQ(m.Init("AB", 0x01020304, 0, 7200, 12, 600, 2, 3600, 1), 1);
  m.Options = 0x11;
  m.State = 0x22;
  m[7199] = 1;
  m[1799] = 1;
  EXPECT_EQ(Saved(m), SampleRecord().data);

  CMeterData bare;
  ASSERT_EQ(bare.Init(nullptr, -2, 0, 0, 0, 0, 0, 0, 1), 1);
  EXPECT_EQ(Saved(bare), Header(24, -2, 0, 0, 0).data);
}

TEST_F(MeterDataTest, LoadReadsTheRecordAndOnlyItsBytes) {
  // Two records in one file: an accented path and sixteen-bit slots, then
  // the sample record.
  Bytes first = Header(24 + 6, 1, 3600, 1800, 0, 5, 6);
  first.Text("Caf\xE9!").U8(0);
  first.Append(ArrayRecord(2, 1, 16, {0x34, 0x12, 0xFF, 0xFF}));
  Bytes file = first;
  file.Append(SampleRecord());
  CMemFile f;
  Fill(f, file);

  CMeterData m;
  m.UsageSlot = 86400;  // untouched by Load
  ASSERT_EQ(m.Load(f), 1);
  EXPECT_EQ(f.GetPosition(), first.data.size());
  EXPECT_EQ(m.HeaderSize, 30);
  EXPECT_EQ(PathOf(m), "Caf\xE9!");
  EXPECT_EQ(m.FileDate, 1);
  EXPECT_EQ(m.End, 3600);
  EXPECT_EQ(m.FineSlot, 1800);
  EXPECT_EQ(m.Options, 5);
  EXPECT_EQ(m.State, 6);
  EXPECT_EQ(m.UsageSlot, 86400);
  EXPECT_EQ(static_cast<LONG>(m[3000]), 0x1234);
  EXPECT_EQ(static_cast<LONG>(m[0]), -1);  // slot 1 is not defined
  EXPECT_EQ(Saved(m), first.data);

  ASSERT_EQ(m.Load(f), 1);
  EXPECT_EQ(PathOf(m), "AB");
  EXPECT_EQ(static_cast<LONG>(m[1799]), 1);
  EXPECT_EQ(static_cast<LONG>(m[1800]), 0);
  EXPECT_EQ(Saved(m), SampleRecord().data);
  EXPECT_EQ(m.Load(f), 0);  // the end of the file
}

TEST_F(MeterDataTest, LoadAcceptsEdgeRecords) {
  struct Case {
    const char* what;
    Bytes record;
    std::string path;
  } cases[] = {
      {"header size 24: no path", Header(24, 0, 0, 0, 0), ""},
      {"259 characters", Header(24 + 260, 0, 0, 0, 0).Text(std::string(259, 'a')).U8(0),
       std::string(259, 'a')},
      {"bytes 0x7F to 0xFF", Header(27, 0, 0, 0, 0).Text("\x7F\xFF").U8(0), "\x7F\xFF"},
      {"coarse array alone", Header(24, 0, 3600, 0, 3600).Append(ArrayRecord(1, 1, 1, {1})), ""},
  };
  for (const Case& c : cases) {
    CMemFile f;
    Fill(f, c.record);
    CMeterData m;
    ASSERT_EQ(m.Load(f), 1) << c.what;
    EXPECT_EQ(PathOf(m), c.path) << c.what;
    EXPECT_EQ(Saved(m), c.record.data) << c.what;
  }
}

TEST_F(MeterDataTest, HostileRecordsFailAndLeaveTheMeterAsItWas) {
  const Bytes one_slot = ArrayRecord(12, 12, 1, {0, 0});
  struct Case {
    const char* what;
    Bytes record;
  } cases[] = {
      {"empty file", Bytes()},
      {"cut in the header size", Bytes().U8(24)},
      {"header size 23", Header(23, 0, 0, 0, 0)},
      {"cut in the header words", Bytes().U16(24).U32(0).U32(0)},
      {"path without terminator", Header(27, 0, 0, 0, 0).Text("ABC")},
      {"path with a control byte", Header(27, 0, 0, 0, 0).Text("A\t").U8(0)},
      {"path with an early NUL", Header(27, 0, 0, 0, 0).Text("A").U8(0).Text("B")},
      {"path of 260 characters", Header(24 + 261, 0, 0, 0, 0).Text(std::string(260, 'a')).U8(0)},
      {"cut in the path", Header(30, 0, 0, 0, 0).Text("AB")},
      {"negative fine slot", Header(24, 0, 7200, -600, 0).Append(one_slot)},
      {"negative coarse slot", Header(24, 0, 7200, 600, -3600).Append(one_slot)},
      {"fine record missing", Header(24, 0, 7200, 600, 0)},
      {"fine slots cut", Header(24, 0, 7200, 600, 0).Append(ArrayRecord(12, 12, 1, {0}))},
      {"fine width 26", Header(24, 0, 7200, 600, 0).Append(ArrayRecord(1, 1, 26, {0, 0, 0, 0}))},
      {"fine defined above count",
       Header(24, 0, 7200, 600, 0).Append(ArrayRecord(12, 13, 1, {0, 0}))},
      {"coarse record missing", Header(24, 0, 7200, 600, 3600).Append(one_slot)},
      {"span of 2^32 s", Header(24, 0, 0, 0x40000000, 0).Append(ArrayRecord(4, 4, 1, {0}))},
      {"slots before 1901", Header(24, 0, kMinTime + 100, 600, 0).Append(one_slot)},
  };
  for (const Case& c : cases) {
    CMeterData m;
    {
      CMemFile good;
      Fill(good, SampleRecord());
      ASSERT_EQ(m.Load(good), 1);
    }
    CMemFile f;
    Fill(f, c.record);
    EXPECT_EQ(m.Load(f), 0) << c.what;
    // The meter still works on what it held.
    EXPECT_EQ(Saved(m), SampleRecord().data) << c.what;
    EXPECT_EQ(PathOf(m), "AB") << c.what;
    m[7200] = 1;
    EXPECT_EQ(static_cast<LONG>(m[7199]), 1) << c.what;
  }
}

TEST_F(MeterDataTest, LoadWithoutPoolMemoryFailsCleanly) {
  CMeterData m;
  for (int n = 1;; ++n) {
    // Each pool segment is one platform allocation; fail the first.
    faults_.FailNth(FaultKind::kAllocate, n);
    CMemFile f;
    Fill(f, SampleRecord());
    BOOL ok = m.Load(f);
    if (!faults_.fired()) {
      EXPECT_EQ(ok, 1);
      break;
    }
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(m.FineSlot, 0);
    EXPECT_EQ(m.Path, 0u);
    EXPECT_EQ(Saved(m), Header(24, 0, 0, 0, 0).data);
  }
  EXPECT_EQ(Saved(m), SampleRecord().data);
}

// --- usage records -----------------------------------------------------------

TEST_F(MeterDataTest, SaveUsageWritesTheRecordByteForByte) {
  CMeterData m;
  InitMeter(m, 2 * 86400, 288, 600, 1);
  {
    CMemFile none;
    ASSERT_EQ(m.SaveUsage(none), 1);
    EXPECT_EQ(Contents(none), Bytes().U32(0).data);
  }
  m[100] = 1;
  m[2 * 86400 - 1] = 1;
  m.BuildUsage(86400, 600);
  CMemFile f;
  ASSERT_EQ(m.SaveUsage(f), 1);
  EXPECT_EQ(Contents(f), Bytes().U32(86400).U32(600).Append(ArrayRecord(2, 2, 8, {1, 1})).data);
}

TEST_F(MeterDataTest, LoadUsageReadsSummaryAndUsageSaturates) {
  CMeterData m;
  InitMeter(m, 3 * 86400, 6, 600, 1);
  CMemFile f;
  Fill(f, Bytes().U32(86400).U32(600).Append(ArrayRecord(3, 2, 8, {2, 3, 9})));
  ASSERT_EQ(m.LoadUsage(f), 1);
  EXPECT_EQ(m.GetUsage(0, 3 * 86400), 5 * 600);  // slot 2 is not defined

  CMemFile huge;
  Fill(huge, Bytes().U32(86400).U32(0x7FFFFFFF).Append(ArrayRecord(2, 2, 8, {255, 255})));
  ASSERT_EQ(m.LoadUsage(huge), 1);
  EXPECT_EQ(m.GetUsage(0, 3 * 86400), kMaxTime);

  // One-second usage slots over all of time: only the defined slots cost.
  CMemFile seconds;
  Fill(seconds, Bytes().U32(1).U32(1).Append(ArrayRecord(3, 3, 8, {1, 2, 4})));
  ASSERT_EQ(m.LoadUsage(seconds), 1);
  LONG used = 0;
  EXPECT_LT(SecondsOf([&] { used = m.GetUsage(kMinTime, kMaxTime); }), kBoundedScan);
  EXPECT_EQ(used, 7);

  // A slot length of 0 ends the record and leaves the array alone.
  const DWORD storage = m.Usage.Storage;
  CMemFile none;
  Fill(none, Bytes().U32(0).U32(0xDEAD));
  ASSERT_EQ(m.LoadUsage(none), 1);
  EXPECT_EQ(none.GetPosition(), 4u);
  EXPECT_EQ(m.UsageSlot, 0);
  EXPECT_EQ(m.Usage.Storage, storage);

  // So does a summary over less than one usage slot, written with an array of
  // no slots; the whole record is consumed.
  m.UsageSlot = 86400;
  CMemFile no_slots;
  Fill(no_slots, Bytes().U32(86400).U32(600).Append(ArrayRecord(0, 0, 0, {})).U32(0xDEAD));
  ASSERT_EQ(m.LoadUsage(no_slots), 1);
  EXPECT_EQ(no_slots.GetPosition(), 17u);
  EXPECT_EQ(m.UsageSlot, 0);
  EXPECT_EQ(m.Usage.Storage, storage);
}

TEST_F(MeterDataTest, HostileUsageRecordsFailAndKeepTheSummary) {
  struct Case {
    const char* what;
    Bytes record;
  } cases[] = {
      {"empty", Bytes()},
      {"cut in the slot length", Bytes().U16(1)},
      {"cut after the slot length", Bytes().U32(86400)},
      {"negative slot length", Bytes().U32(-86400).U32(600).Append(ArrayRecord(1, 1, 8, {1}))},
      {"zero unit", Bytes().U32(86400).U32(0).Append(ArrayRecord(1, 1, 8, {1}))},
      {"array cut", Bytes().U32(86400).U32(600).Append(ArrayRecord(3, 3, 8, {1}))},
      {"width 26", Bytes().U32(86400).U32(600).Append(ArrayRecord(1, 1, 26, {1, 0, 0, 0}))},
      {"span of 2^32 s", Bytes().U32(0x40000000).U32(1).Append(ArrayRecord(4, 4, 8, {1, 1, 1, 1}))},
      {"no slots, cut", Bytes().U32(86400).U32(600).U32(0).U32(0)},
      {"no slots, zero unit", Bytes().U32(86400).U32(0).Append(ArrayRecord(0, 0, 0, {}))},
      {"no slots but one defined", Bytes().U32(86400).U32(600).Append(ArrayRecord(0, 1, 0, {}))},
      {"no slots of width 8", Bytes().U32(86400).U32(600).Append(ArrayRecord(0, 0, 8, {}))},
  };
  for (const Case& c : cases) {
    CMeterData m;
    InitMeter(m, 2 * 86400, 288, 600, 1);
    m[100] = 1;
    m.BuildUsage(86400, 600);
    CMemFile f;
    Fill(f, c.record);
    EXPECT_EQ(m.LoadUsage(f), 0) << c.what;
    EXPECT_EQ(m.UsageSlot, 86400) << c.what;
    EXPECT_EQ(m.UsageUnit, 600) << c.what;
    EXPECT_EQ(m.GetUsage(0, 2 * 86400), 600) << c.what;
  }
}

}  // namespace
}  // namespace tarvelle::metering
