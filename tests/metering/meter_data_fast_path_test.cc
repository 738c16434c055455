// The word-wide fast paths of CMeterData::operator+= and BuildUsage against
// the general slot-by-slot algorithms, and Load's reading into the meter's own
// blocks against the general reading, on many random meters: both must leave
// every field and every slot (defined or not) exactly alike.
#include <tarvelle/meter_data.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tarvelle/file.h>

#include "metering/bit_data_internal.h"
#include "metering/meter_data_bits.h"
#include "metering/meter_data_internal.h"
#include "metering/meter_pool.h"
#include "platform/library_context.h"
#include "platform/memory.h"

namespace tarvelle::metering {
namespace {

using platform::LibraryContext;
using platform::Memory;
using platform::Platform;
using platform::ScopedLibraryContext;

constexpr int kCases = 2500;

// The shape and contents of one array, from which identical copies are built.
struct ArraySpec {
  LONG count = 0;
  LONG defined = 0;
  BYTE width = 0;
  std::vector<LONG> values;  // one per slot, defined or not
};

struct MeterSpec {
  LONG end = 0;
  LONG fine_slot = 0;
  LONG coarse_slot = 0;  // 0 = no coarse array
  ArraySpec fine, coarse;
};

// Fills every slot, defined or not, by raising Defined for the writes.
void Fill(CBitData& array, const ArraySpec& spec) {
  ASSERT_TRUE(array.Init(spec.count, spec.count, spec.width, 0));
  ASSERT_NE(array.Lock(), nullptr);
  for (LONG i = 0; i < spec.count; ++i) array[i] = spec.values[i];
  array.Unlock();
  ASSERT_TRUE(array.Define(spec.defined));
}

void Build(const MeterSpec& spec, CMeterData& m) {
  m.Init("", 0, spec.end, spec.end, 1, spec.fine_slot, 0, 0, 1);
  Fill(m.Fine, spec.fine);
  m.FineSlot = spec.fine_slot;
  if (spec.coarse_slot != 0) {
    Fill(m.Coarse, spec.coarse);
    m.CoarseSlot = spec.coarse_slot;
  }
  m.End = spec.end;
}

// Every slot of an array, defined or not; Defined is restored afterwards.
std::vector<LONG> AllSlots(CBitData& array) {
  const LONG defined = array.Defined;
  array.Define(array.Count);
  std::vector<LONG> v;
  array.Lock();
  for (LONG i = 0; i < array.Count; ++i) v.push_back(array[i]);
  array.Unlock();
  array.Define(defined);
  return v;
}

// Everything observable of a meter but the arrays' proxy indexes.
struct Observed {
  LONG end, fine_slot, coarse_slot, usage_slot, usage_unit, cursor;
  LONG counts[3], defined[3], widths[3];
  std::vector<LONG> slots[3];
  bool operator==(const Observed&) const = default;
};

// The fields, and the first slot of each array where a and b differ.
void PrintTo(const Observed& o, std::ostream* os) {
  *os << "End " << o.end << ", FineSlot " << o.fine_slot << ", CoarseSlot " << o.coarse_slot
      << ", UsageSlot " << o.usage_slot << ", UsageUnit " << o.usage_unit;
  const char* names[3] = {"Fine", "Coarse", "Usage"};
  for (int k = 0; k < 3; ++k) {
    *os << "; " << names[k] << " " << o.counts[k] << "/" << o.defined[k] << "/" << o.widths[k]
        << ":";
    for (LONG v : o.slots[k]) *os << " " << v;
  }
}

Observed Observe(CMeterData& m) {
  Observed o{m.End, m.FineSlot, m.CoarseSlot, m.UsageSlot, m.UsageUnit, m.Cursor, {}, {}, {}, {}};
  CBitData* arrays[3] = {&m.Fine, &m.Coarse, &m.Usage};
  for (int k = 0; k < 3; ++k) {
    o.counts[k] = arrays[k]->Count;
    o.defined[k] = arrays[k]->Defined;
    o.widths[k] = arrays[k]->Width;
    o.slots[k] = AllSlots(*arrays[k]);
  }
  return o;
}

std::string Describe(const MeterSpec& s) {
  return "end " + std::to_string(s.end) + " slot " + std::to_string(s.fine_slot) + " count " +
         std::to_string(s.fine.count) + " defined " + std::to_string(s.fine.defined) + " width " +
         std::to_string(s.fine.width) + " coarse " + std::to_string(s.coarse_slot);
}

class MeterDataFastPathTest : public ::testing::Test {
 protected:
  MeterDataFastPathTest() : ctx_(MemoryOnly()), use_(&ctx_) {}

  static Platform MemoryOnly() {
    Platform p;
    p.memory = Memory::Host();
    return p;
  }

  template <class T>
  T Pick(std::initializer_list<T> choices) {
    std::uniform_int_distribution<size_t> d(0, choices.size() - 1);
    return choices.begin()[d(random_)];
  }
  LONG Between(LONG lo, LONG hi) { return std::uniform_int_distribution<LONG>(lo, hi)(random_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }

  // Slot values: runs of zeros and set slots at a random density, or values
  // at and just below the width's maximum.
  ArraySpec RandomArray(LONG count, BYTE width) {
    ArraySpec a;
    a.count = count;
    a.width = width;
    a.defined = Chance(0.5) ? count : Between(0, count);
    const LONG max = static_cast<LONG>((int64_t{1} << width) - 1);
    const double density = Pick({0.0, 0.05, 0.3, 0.9, 1.0});
    const bool near_max = Chance(0.4);
    while (static_cast<LONG>(a.values.size()) < count) {
      if (Chance(0.02)) a.values.resize(a.values.size() + Between(1, 60), 0);  // a quiet stretch
      LONG v = Chance(density) ? Between(1, max) : 0;
      if (near_max && Chance(0.5)) v = max - Between(0, 1);
      a.values.push_back(v);
    }
    a.values.resize(count);
    return a;
  }

  MeterSpec RandomMeter(LONG end, LONG fine_slot, LONG count, BYTE width, bool coarse) {
    MeterSpec m;
    m.end = end;
    m.fine_slot = fine_slot;
    m.fine = RandomArray(count, width);
    if (coarse) {
      m.coarse_slot = fine_slot * Between(2, 8);
      m.coarse = RandomArray(Between(1, 60), width);
    }
    return m;
  }

  LibraryContext ctx_;
  ScopedLibraryContext use_;
  std::mt19937 random_{20240611};
};

// Summary meters of many widths, filled near saturation, against one-bit
// (and some wider) sources of many slot lengths, ends and defined counts;
// the word-wide merge with the processor's bit extract, where it has one,
// and without.
TEST_F(MeterDataFastPathTest, MergeGivesTheGeneralResult) {
  int fast = 0, general = 0;
  for (int c = 0; c < kCases; ++c) {
    UseBitInstructions(c % 2 == 0);
    const LONG end = Pick<LONG>({3600, 820000000, -7200, 1036800});
    const LONG from_slot = Pick<LONG>({1, 60, 600, 900});
    const LONG r = Pick<LONG>({1, 2, 3, 6, 7, 8, 9, 56, 57, 64, 65, 144});
    // Mostly a whole multiple; sometimes not, which must take the general path.
    const LONG into_slot = Chance(0.9) ? from_slot * r : from_slot * r + Between(1, from_slot);
    const BYTE into_width = Pick<BYTE>({1, 2, 3, 7, 8, 12, 16, 16, 16, 25});
    const BYTE from_width = Chance(0.85) ? 1 : Pick<BYTE>({2, 8});
    // The general scan reads r source slots per target slot; the cap keeps
    // the wide groups from dominating the run time.
    const LONG into_count = std::min<LONG>(Pick<LONG>({1, 5, 720, Between(1, 200)}), 20000 / r);
    // Capped so that the packed slots fit one pool block.
    const LONG from_count = std::min<LONG>(
        Chance(0.5) ? into_count * (into_slot / from_slot) : Between(1, 5000), 250000 / from_width);
    const LONG from_end = Chance(0.85) ? end : end - from_slot * Between(-3, 3);
    MeterSpec into = RandomMeter(end, into_slot, into_count, into_width, Chance(0.05));
    MeterSpec from = RandomMeter(from_end, from_slot, from_count, from_width, Chance(0.05));

    CMeterData a_fast, a_general, b;
    ASSERT_NO_FATAL_FAILURE(Build(into, a_fast));
    ASSERT_NO_FATAL_FAILURE(Build(into, a_general));
    ASSERT_NO_FATAL_FAILURE(Build(from, b));
    const Observed b_before = Observe(b);
    MergeHasFastPath(a_fast, b) ? ++fast : ++general;
    MergeMeter(a_fast, b, true);
    ASSERT_EQ(Observe(b), b_before) << "the source changed";
    MergeMeter(a_general, b, false);
    ASSERT_EQ(Observe(a_fast), Observe(a_general))
        << "case " << c << ": into " << Describe(into) << "; from " << Describe(from) << " ending "
        << from_end;
  }
  UseBitInstructions(true);
  // The cases must reach both paths in earnest.
  EXPECT_GT(fast, kCases / 3);
  EXPECT_GT(general, kCases / 10);
}

// A per-name meter summarised as a collection does it (merged into the
// summary, its usage built, compressed), with the merge moved after the
// compression where that fits, against the general merge, usage and
// compression in that order: summaries of many widths and slot lengths,
// meters whose counts and defined counts end inside and outside the kept
// groups, at ends that meet and that do not.
TEST_F(MeterDataFastPathTest, SummariseGivesTheGeneralResult) {
  int moved = 0, in_order = 0;
  for (int c = 0; c < kCases / 2; ++c) {
    UseBitInstructions(c % 2 == 0);
    const LONG end = Pick<LONG>({86400, 1036800, -7200});
    const LONG from_slot = Pick<LONG>({60, 600, 900});
    const LONG factor = Pick<LONG>({1, 2, 6, 6, 6, 7, 57, 60});
    const LONG into_slot = Chance(0.9) ? from_slot * factor : from_slot * (factor + 1);
    const BYTE into_width = Pick<BYTE>({1, 8, 16, 16, 16});
    const LONG into_count = Pick<LONG>({1, 720, Between(1, 800)});
    const LONG groups = Between(1, 800);
    const LONG from_count =
        std::min<LONG>(Chance(0.6) ? groups * factor : groups * factor + Between(1, 5), 20000);
    MeterSpec into = RandomMeter(end, into_slot, into_count, into_width, Chance(0.05));
    MeterSpec from = RandomMeter(Chance(0.9) ? end : end - from_slot, from_slot, from_count,
                                 Chance(0.9) ? 1 : 8, Chance(0.05));
    if (Chance(0.2)) from.fine.defined = Between(0, from_count);

    CMeterData a_fast, a_general, b_fast, b_general;
    ASSERT_NO_FATAL_FAILURE(Build(into, a_fast));
    ASSERT_NO_FATAL_FAILURE(Build(into, a_general));
    ASSERT_NO_FATAL_FAILURE(Build(from, b_fast));
    ASSERT_NO_FATAL_FAILURE(Build(from, b_general));
    SummaryFitsCompressed(a_fast, b_fast, factor) ? ++moved : ++in_order;
    SummariseMeter(a_fast, b_fast, 86400, 600, factor, true);
    SummariseMeter(a_general, b_general, 86400, 600, factor, false);
    ASSERT_EQ(Observe(a_fast), Observe(a_general))
        << "case " << c << ": into " << Describe(into) << "; from " << Describe(from);
    ASSERT_EQ(Observe(b_fast), Observe(b_general))
        << "case " << c << ": into " << Describe(into) << "; from " << Describe(from);
  }
  UseBitInstructions(true);
  EXPECT_GT(moved, kCases / 8);
  EXPECT_GT(in_order, kCases / 20);
}

// Reads at times before, inside and after the fine and coarse slots of
// meters of many shapes, held locked or not, against the proxy's read, and
// runs of them scanned word by word against reading each: the same value
// and the same Cursor.
TEST_F(MeterDataFastPathTest, ReadMeterAtReadsWhatTheProxyReads) {
  for (int c = 0; c < kCases; ++c) {
    const LONG slot = Pick<LONG>({1, 60, 600});
    const BYTE width = Pick<BYTE>({1, 1, 3, 8, 16, 25});
    MeterSpec spec = RandomMeter(Pick<LONG>({86400, 1036800, -7200}), slot,
                                 Pick<LONG>({1, 8, Between(1, 400)}), width, Chance(0.3));
    CMeterData m;
    ASSERT_NO_FATAL_FAILURE(Build(spec, m));
    if (Chance(0.1)) m.FineSlot = 0;
    const bool held = Chance(0.5);
    if (held) {
      m.Fine.Lock();
      m.Coarse.Lock();
    }
    const int64_t reach = int64_t{slot} * spec.fine.count + int64_t{spec.coarse_slot} * 70;
    for (int k = 0; k < 20; ++k) {
      const LONG t = static_cast<LONG>(spec.end - Between(-3 * slot, static_cast<LONG>(reach)));
      const LONG expected = m[t];
      m.Cursor = 0;
      ASSERT_EQ(expected, ReadMeterAt(m, t)) << "case " << c << " at " << t << ": "
                                             << Describe(spec);
      ASSERT_EQ(t, m.Cursor);
    }
    // Runs of reads a step apart, the step mostly the fine slot, word by
    // word against one read at a time.
    for (int k = 0; k < 6; ++k) {
      const LONG step = Chance(0.7) ? slot : Pick<LONG>({1, 7, 3600});
      const LONG t = static_cast<LONG>(spec.end - Between(-12 * slot, static_cast<LONG>(reach)));
      const int64_t reads = Pick<int64_t>({1, 2, 8, Between(1, 200)});
      m.Cursor = 0;
      const bool expected = ReadsOneOrMore(m, t, step, reads, false);
      const LONG cursor = m.Cursor;
      m.Cursor = 0;
      const bool got = ReadsOneOrMore(m, t, step, reads, true);
      ASSERT_TRUE(expected == got && cursor == m.Cursor)
          << "case " << c << " from " << t << " step " << step << " reads " << reads
          << ": read " << expected << " at " << cursor << ", word-wide " << got << " at "
          << m.Cursor << "; " << Describe(spec);
    }
    if (held) {
      m.Fine.Unlock();
      m.Coarse.Unlock();
    }
  }
}

// A meter merged into itself stays on the general path and is unchanged at
// one bit.
TEST_F(MeterDataFastPathTest, MergeIntoItselfTakesTheGeneralPath) {
  MeterSpec spec = RandomMeter(86400, 600, 144, 1, false);
  CMeterData m;
  ASSERT_NO_FATAL_FAILURE(Build(spec, m));
  EXPECT_FALSE(MergeHasFastPath(m, m));
  const Observed before = Observe(m);
  m += m;
  EXPECT_EQ(Observe(m), before);
}

// Usage summaries of many fine slot lengths, widths, defined counts and units,
// including units small enough that daily sums saturate at 255.
TEST_F(MeterDataFastPathTest, BuildUsageGivesTheGeneralResult) {
  int fast = 0, general = 0;
  for (int c = 0; c < kCases; ++c) {
    UseBitInstructions(c % 2 == 0);  // the processor's popcnt, where it has one, and not
    const LONG fine_slot = Pick<LONG>({1, 60, 300, 600, 900});
    const LONG r = Pick<LONG>({1, 2, 6, 63, 64, 65, 144, 300});
    const LONG usage_slot = Chance(0.85) ? fine_slot * r : fine_slot * r + Between(1, 59);
    const LONG unit = Pick<LONG>({1, 2, 60, 600, fine_slot, fine_slot + 1});
    const BYTE width = Chance(0.85) ? 1 : Pick<BYTE>({2, 8, 16});
    const LONG count = Pick<LONG>({r, 4320, Between(1, 3000), r * Between(1, 40) + Between(0, 5)});
    MeterSpec spec = RandomMeter(Pick<LONG>({86400, 1036800}), fine_slot, count, width, false);

    CMeterData m_fast, m_general;
    ASSERT_NO_FATAL_FAILURE(Build(spec, m_fast));
    ASSERT_NO_FATAL_FAILURE(Build(spec, m_general));
    UsageHasFastPath(m_fast, usage_slot) ? ++fast : ++general;
    BuildMeterUsage(m_fast, usage_slot, unit, true);
    BuildMeterUsage(m_general, usage_slot, unit, false);
    ASSERT_EQ(Observe(m_fast), Observe(m_general))
        << "case " << c << ": " << Describe(spec) << " usage slot " << usage_slot << " unit "
        << unit;
  }
  UseBitInstructions(true);
  EXPECT_GT(fast, kCases / 2);
  EXPECT_GT(general, kCases / 10);
}

// The bytes Save writes of a meter.
// The first set defined slot found word by word is the one a walk through
// the slots finds, for arrays of every width, density and defined count.
TEST_F(MeterDataFastPathTest, FirstSetSlotIsTheFirstASlotWalkFinds) {
  for (int c = 0; c < kCases; ++c) {
    const BYTE width = static_cast<BYTE>(Pick({1, 1, 2, 3, 8, 16, 25}));
    const ArraySpec spec = RandomArray(Between(1, 700), width);
    CBitData array;
    Fill(array, spec);
    LONG expected = -1;
    for (LONG i = 0; i < spec.defined && expected < 0; ++i) {
      if (static_cast<LONG>(array[i]) > 0) expected = i;
    }
    LONG found = -1;
    const bool any = FirstSetSlot(array, &found);
    ASSERT_EQ(expected >= 0, any) << "case " << c;
    if (any) {
      ASSERT_EQ(expected, found) << "case " << c;
    }
    EXPECT_EQ(nullptr, array.Locked) << "case " << c;
  }
}

// The product string check eight characters at a time against a check of
// one character at a time, for every byte value at every place of strings of
// every length a record holds, and the word copy against the bytes, with
// nothing written past its count.
TEST_F(MeterDataFastPathTest, ProductTextCheckAndCopyGiveTheBytewiseResult) {
  auto bytewise = [](const std::vector<BYTE>& text) {
    if (text.back() != 0) return false;
    return std::all_of(text.begin(), text.end() - 1, [](BYTE b) { return b >= 0x20; });
  };
  for (size_t bytes = 1; bytes <= 260; bytes += bytes < 40 ? 1 : 37) {
    for (size_t at = 0; at < bytes; ++at) {
      for (int value = 0; value < 256; ++value) {
        std::vector<BYTE> text(bytes, static_cast<BYTE>(Pick<int>({0x20, 0x41, 0x7F, 0xFF})));
        text.back() = 0;
        text[at] = static_cast<BYTE>(value);
        ASSERT_EQ(bytewise(text), meter_bits::ProductTextFits(text.data(), bytes))
            << bytes << " bytes, " << value << " at " << at;
      }
    }
    std::vector<BYTE> from(bytes + 16), to(bytes + 16, 0xEE);
    for (BYTE& b : from) b = static_cast<BYTE>(Between(0, 255));
    meter_bits::CopyShort(to.data() + 8, from.data(), bytes);
    ASSERT_TRUE(std::equal(from.begin(), from.begin() + bytes, to.begin() + 8)) << bytes;
    ASSERT_TRUE(std::all_of(to.begin(), to.begin() + 8, [](BYTE b) { return b == 0xEE; }));
    ASSERT_TRUE(std::all_of(to.begin() + 8 + bytes, to.end(), [](BYTE b) { return b == 0xEE; }));
  }
}

std::vector<BYTE> Saved(CMeterData& m) {
  CMemFile out;
  m.Save(out);
  return std::vector<BYTE>(out.GetData(), out.GetData() + out.GetLength());
}

// Records of the shape of the meter they are read into or of another, with
// product strings of its size or of another, whole, cut short or with a
// byte changed, read into meters held locked or not: Load into the meter's
// own blocks must end exactly as the general reading does, the file
// position included.
TEST_F(MeterDataFastPathTest, LoadGivesTheGeneralResult) {
  int in_place = 0, general = 0;
  auto path_of = [&](LONG length) { return std::string(static_cast<size_t>(length), 'P'); };
  for (int c = 0; c < kCases; ++c) {
    const BYTE width = Pick<BYTE>({1, 1, 1, 2, 8, 16, 25});
    const LONG count = Pick<LONG>({1, 7, 144, 4320, Between(1, 600)});
    const LONG path_length = Pick<LONG>({0, 1, 10, 12, Between(0, 40)});
    MeterSpec before = RandomMeter(Pick<LONG>({86400, 1036800}), 600, count, width, Chance(0.1));
    CMeterData a_fast, a_general;
    for (CMeterData* m : {&a_fast, &a_general}) {
      m->Init(path_of(path_length).c_str(), 5, before.end, before.end, 1, 600, 0, 0, 1);
      ASSERT_NO_FATAL_FAILURE(Fill(m->Fine, before.fine));
      if (before.coarse_slot != 0) {
        ASSERT_NO_FATAL_FAILURE(Fill(m->Coarse, before.coarse));
        m->CoarseSlot = before.coarse_slot;
      }
    }
    // One or two records in the file.
    CMemFile bytes;
    const int records = Chance(0.2) ? 2 : 1;
    for (int r = 0; r < records; ++r) {
      const bool same = Chance(0.7);
      MeterSpec spec = RandomMeter(Pick<LONG>({86400, 1036800, 820000000}), Pick<LONG>({60, 600}),
                                   same ? count : Between(1, 600),
                                   same ? width : Pick<BYTE>({1, 8}), Chance(0.1));
      CMeterData record;
      record.Init(path_of(Chance(0.7) ? path_length : Between(0, 40)).c_str(), Between(0, 9),
                  spec.end, spec.end, 1, spec.fine_slot, 0, 0, 1);
      ASSERT_NO_FATAL_FAILURE(Fill(record.Fine, spec.fine));
      if (spec.coarse_slot != 0) {
        ASSERT_NO_FATAL_FAILURE(Fill(record.Coarse, spec.coarse));
        record.CoarseSlot = spec.coarse_slot;
      }
      record.FineSlot = Chance(0.05) ? 0 : spec.fine_slot;
      record.State = Between(0, 3);
      record.Options = Between(0, 3);
      record.Save(bytes);
    }
    std::vector<BYTE> data(bytes.GetData(), bytes.GetData() + bytes.GetLength());
    if (Chance(0.15)) data.resize(static_cast<size_t>(Between(0, static_cast<LONG>(data.size()))));
    if (Chance(0.15) && !data.empty()) {
      data[static_cast<size_t>(Between(0, static_cast<LONG>(data.size()) - 1))] ^=
          static_cast<BYTE>(1 << Between(0, 7));
    }
    if (Chance(0.2)) {
      a_fast.Fine.Lock();
      a_general.Fine.Lock();
    }
    CMemFile f_fast, f_general;
    for (CMemFile* f : {&f_fast, &f_general}) {
      if (!data.empty()) f->Write(data.data(), static_cast<UINT>(data.size()));
      f->SeekToBegin();
    }
    for (int r = 0; r < records; ++r) {
      const DWORD storage = a_fast.Fine.Storage;
      const BOOL ok_fast = LoadMeter(a_fast, f_fast, true);
      const BOOL ok_general = LoadMeter(a_general, f_general, false);
      ASSERT_EQ(ok_fast, ok_general) << "case " << c << " record " << r;
      if (ok_fast) (a_fast.Fine.Storage == storage ? in_place : general)++;
      ASSERT_EQ(f_fast.GetPosition(), f_general.GetPosition()) << "case " << c;
      ASSERT_EQ(a_fast.Fine.Locked == nullptr, a_general.Fine.Locked == nullptr) << "case " << c;
      ASSERT_EQ(a_fast.Fine.Allocated, a_general.Fine.Allocated) << "case " << c;
      ASSERT_EQ(Observe(a_fast), Observe(a_general)) << "case " << c << " record " << r;
      ASSERT_EQ(Saved(a_fast), Saved(a_general)) << "case " << c << " record " << r;
      ASSERT_EQ(a_fast.FileDate, a_general.FileDate);
      ASSERT_EQ(a_fast.State, a_general.State);
      ASSERT_EQ(a_fast.Options, a_general.Options);
    }
  }
  EXPECT_GT(in_place, kCases / 5);
  EXPECT_GT(general, kCases / 5);
}

// Records whole, cut short or with a byte changed, read into meters without
// a fine array (new, or with only a product string or a coarse array): the
// load into new blocks, falling back to the general reading where it does
// not take the record, must end exactly as the general reading does.
TEST_F(MeterDataFastPathTest, LoadIntoANewMeterGivesTheGeneralResult) {
  int fresh = 0;
  for (int c = 0; c < kCases; ++c) {
    MeterSpec spec = RandomMeter(Pick<LONG>({86400, 1036800, 820000000}), Pick<LONG>({60, 600}),
                                 Pick<LONG>({1, 144, 4320, Between(1, 600)}),
                                 Pick<BYTE>({1, 1, 8, 25}), Chance(0.1));
    CMeterData record;
    record.Init(std::string(static_cast<size_t>(Between(0, 30)), 'P').c_str(), Between(0, 9),
                spec.end, spec.end, 1, spec.fine_slot, 0, 0, 1);
    ASSERT_NO_FATAL_FAILURE(Fill(record.Fine, spec.fine));
    if (spec.coarse_slot != 0) {
      ASSERT_NO_FATAL_FAILURE(Fill(record.Coarse, spec.coarse));
      record.CoarseSlot = spec.coarse_slot;
    }
    record.State = Between(0, 3);
    record.Options = Between(0, 3);
    const std::vector<BYTE> saved = Saved(record);
    std::vector<BYTE> data = saved;
    if (Chance(0.15)) data.resize(static_cast<size_t>(Between(0, static_cast<LONG>(data.size()))));
    if (Chance(0.15) && !data.empty()) {
      data[static_cast<size_t>(Between(0, static_cast<LONG>(data.size()) - 1))] ^=
          static_cast<BYTE>(1 << Between(0, 7));
    }
    CMeterData a_fast, a_general;
    const int before = static_cast<int>(Between(0, 2));
    for (CMeterData* m : {&a_fast, &a_general}) {
      if (before == 1) m->Init("OLD", 3, 7200, 7200, 0, 0, 0, 0, 1);
      if (before == 2) m->Init("", 3, 7200, 7200, 0, 0, 4, 3600, 8);
    }
    CMemFile f_fast, f_general;
    for (CMemFile* f : {&f_fast, &f_general}) {
      if (!data.empty()) f->Write(data.data(), static_cast<UINT>(data.size()));
      f->SeekToBegin();
    }
    bool refused = false;
    const size_t used =
        data.empty() ? 0 : LoadRecordInPlace(a_fast, data.data(), data.size(), &refused);
    ASSERT_FALSE(refused) << "case " << c;
    BOOL ok_fast = used != 0;
    if (ok_fast) {
      ++fresh;
    } else {
      ok_fast = LoadMeter(a_fast, f_fast, false);
    }
    const BOOL ok_general = LoadMeter(a_general, f_general, false);
    ASSERT_EQ(ok_fast, ok_general) << "case " << c;
    if (used != 0) {
      ASSERT_EQ(used, f_general.GetPosition()) << "case " << c;
    }
    ASSERT_EQ(a_fast.Fine.Allocated, a_general.Fine.Allocated) << "case " << c;
    ASSERT_EQ(Observe(a_fast), Observe(a_general)) << "case " << c;
    ASSERT_EQ(Saved(a_fast), Saved(a_general)) << "case " << c;
    ASSERT_EQ(a_fast.FileDate, a_general.FileDate);
    ASSERT_EQ(a_fast.State, a_general.State);
    ASSERT_EQ(a_fast.Options, a_general.Options);
    ASSERT_EQ(a_fast.HeaderSize, a_general.HeaderSize);
  }
  EXPECT_GT(fresh, kCases / 3);
}

// A record whose product string needs a block of another size, read into a
// meter of its array's shape: the string's new block may make the pool
// compact the segment and move the array's block, which the load must then
// write at its new place. The blocks behind the meter's are sized so that
// the sweep reaches a compaction that moves it.
TEST_F(MeterDataFastPathTest, LoadInPlaceFollowsAnArrayBlockThatMoved) {
  constexpr LONG kEnd = 1000000000;
  CMeterData source;
  source.Init("C:\\APPS\\A PRODUCT OF A LONGER NAME.EXE", 7, kEnd - 4320 * 600, kEnd, 4320, 600, 0,
              0, 1);
  for (LONG t = kEnd - 1; t > kEnd - 4320 * 600; t -= 600 * 7) source[t] = 1;
  const std::vector<BYTE> record = Saved(source);
  bool moved = false;
  for (int behind = 0; behind < 33000 && !moved; behind += 24) {
    LibraryContext ctx(MemoryOnly());
    ScopedLibraryContext use(&ctx);
    const DWORD hole = MeterPoolAlloc(kMeterPoolMovable, 2000);
    CMeterData m;
    m.Init("AB", 0, kEnd - 4320 * 600, kEnd, 4320, 600, 0, 0, 1);
    bool spilled = false;
    for (int left = behind; left > 0; left -= 4000) {
      const DWORD h = MeterPoolAlloc(kMeterPoolMovable, static_cast<WORD>(std::min(left, 4000)));
      spilled = spilled || h >> 16 != hole >> 16;
    }
    if (spilled) break;  // the segment is full: every later sweep step spills too
    MeterPoolFree(hole);
    const DWORD storage = m.Fine.Storage;
    LONG size = 0;
    const BYTE* before = MeterPoolPeek(storage, &size);
    CMemFile f;
    f.Write(record.data(), static_cast<UINT>(record.size()));
    f.SeekToBegin();
    ASSERT_EQ(1, m.Load(f)) << behind;
    ASSERT_EQ(storage, m.Fine.Storage) << behind << ": not loaded in place";
    ASSERT_EQ(record, Saved(m)) << behind;
    moved = MeterPoolPeek(storage, &size) != before;
  }
  EXPECT_TRUE(moved) << "no step of the sweep moved the array's block";
}

}  // namespace
}  // namespace tarvelle::metering
