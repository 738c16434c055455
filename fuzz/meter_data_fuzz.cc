// Feeds arbitrary bytes to CMeterData::Load through a memory file. The bytes
// after the record drive reads, writes (past End too), GetRange, GetUsage,
// Compress, BuildUsage, Define, merges both ways and Save/Load round trips on
// what loaded. Checks: a failed load changes nothing, a loaded meter saves
// back the header and path it read and round-trips, GetRange and the usage
// summary agree with a plain step-by-step scan where that scan is short,
// merging never lowers a slot, End never moves back, values fit their width,
// and no pool block is left behind.
#include <tarvelle/meter_data.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/usage_reference.h"
#include "metering/meter_pool.h"
#include "platform/library_context.h"
#include "platform/memory.h"

namespace {

using tarvelle::metering::MeterPool;

constexpr int64_t kMinTime = std::numeric_limits<LONG>::min();
constexpr int64_t kMaxTime = std::numeric_limits<LONG>::max();
constexpr int64_t kShortScan = 2000;  // steps a plain scan may take
constexpr LONG kCheckedSlots = 2048;  // slots compared before and after a merge

using tarvelle::fuzzing::Check;
using tarvelle::fuzzing::Context;
using tarvelle::fuzzing::Script;
using tarvelle::fuzzing::UsageByScan;

std::vector<uint8_t> Saved(CMeterData& m) {
  CMemFile f;
  Check(m.Save(f) == 1);
  return std::vector<uint8_t>(f.GetData(), f.GetData() + f.GetLength());
}

std::vector<uint8_t> SavedUsage(CMeterData& m) {
  CMemFile f;
  Check(m.SaveUsage(f) == 1);
  return std::vector<uint8_t>(f.GetData(), f.GetData() + f.GetLength());
}

void LoadFrom(CMeterData& m, const std::vector<uint8_t>& bytes) {
  CMemFile f;
  f.Write(bytes.data(), static_cast<UINT>(bytes.size()));
  f.SeekToBegin();
  Check(m.Load(f) == 1);
  Check(f.GetPosition() == bytes.size());
}

LONG MaxValue(const CMeterData& m) {
  int width = std::max(m.Fine.Width, m.Coarse.Width);
  return width == 0 ? 0 : static_cast<LONG>((int64_t{1} << width) - 1);
}

LONG ReadAt(CMeterData& m, LONG t) {
  LONG v = m[t];
  Check(v >= -1 && v <= MaxValue(m));
  return v;
}

std::vector<LONG> FineSlots(CMeterData& m) {
  std::vector<LONG> v;
  m.Fine.Lock();
  for (LONG i = 0; i < m.Fine.Count && i < kCheckedSlots; ++i) v.push_back(m.Fine[i]);
  m.Fine.Unlock();
  return v;
}

// A time near one of the places where the mapping has edges.
LONG PickTime(Script& s, const CMeterData& m) {
  uint32_t kind = s.Next();
  int64_t x = static_cast<int16_t>(s.Next16());
  int64_t slot = m.FineSlot > 0 ? m.FineSlot : 1;
  int64_t t;
  switch (kind % 8) {
    case 0:
      t = m.End;
      break;
    case 1:
      t = m.End + x;
      break;
    case 2:
      t = m.End - 1 - x * slot;
      break;
    case 3:
      t = m.End - 1 - x * (m.CoarseSlot > 0 ? m.CoarseSlot : slot);
      break;
    case 4:
      t = kMinTime + (x & 0x7FFF);
      break;
    case 5:
      t = kMaxTime - (x & 0x7FFF);
      break;
    case 6:
      t = m.End + x * slot;
      break;
    default:
      return static_cast<LONG>(s.Next32());
  }
  return static_cast<LONG>(std::clamp(t, kMinTime, kMaxTime));
}

// GetRange against the plain scan it stands for, where that scan is short.
void CheckRange(CMeterData& m, LONG a, LONG b) {
  LONG got = m.GetRange(a, b);
  Check(got >= -1 && got <= MaxValue(m));
  if (m.FineSlot <= 0 || a >= b) {
    Check(got == -1);
    return;
  }
  if ((static_cast<int64_t>(b) - a) / m.FineSlot > kShortScan) return;
  LONG cursor = m.Cursor;
  LONG want = -1;
  LONG last = a;
  for (int64_t t = a; t < b; t += m.FineSlot) {
    want = std::max(want, ReadAt(m, static_cast<LONG>(t)));
    last = static_cast<LONG>(t);
  }
  Check(got == want);
  Check(cursor == last);
}

// GetUsage with a usage summary against its plain scan, where that is short.
void CheckUsage(CMeterData& m, LONG a, LONG b) {
  LONG got = m.GetUsage(a, b);
  Check(got >= 0);
  if (m.UsageSlot <= 0 || static_cast<int64_t>(m.End) - a <= 0) return;
  const int64_t u = m.UsageSlot;
  if ((std::min<int64_t>(b, m.End) - a) / u > kShortScan) return;
  Check(got == std::min(UsageByScan(m, a, b), kMaxTime));
}

// Merges from into into and checks that no slot went down.
void Merge(CMeterData& into, CMeterData& from) {
  std::vector<LONG> before = FineSlots(into);
  LONG end = into.End;
  into += from;
  std::vector<LONG> after = FineSlots(into);
  Check(after.size() == before.size() && into.End == end);
  for (size_t i = 0; i < after.size(); ++i) Check(after[i] >= before[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MeterPool& pool = Context().Get<MeterPool>();
  {
    CMemFile file;
    if (size > 0) file.Write(data, static_cast<UINT>(size));
    file.SeekToBegin();
    CMeterData m;
    Check(m.Init("BEFORE.EXE", 1, 0, 7200, 12, 600, 2, 3600, 1) == 1);
    m[7000] = 1;
    const std::vector<uint8_t> before = Saved(m);
    if (!m.Load(file)) {
      Check(Saved(m) == before);
      return 0;
    }
    const size_t record = file.GetPosition();
    std::vector<uint8_t> saved = Saved(m);
    Check(saved.size() == record);
    // Header and path come back as read; the arrays round-trip.
    const size_t header = 2 + static_cast<size_t>(m.HeaderSize);
    Check(record >= header && std::equal(saved.begin(), saved.begin() + header, data));
    {
      CMeterData again;
      LoadFrom(again, saved);
      Check(Saved(again) == saved);
    }

    // An hourly sixteen-bit summary ending where the meter ends.
    CMeterData sum;
    Check(sum.Init(nullptr, 0, kMinTime, m.End, 48, 3600, 0, 0, 16) == 1);

    Script script{data + record, size - record};
    for (int step = 0; step < 48 && script.left > 0; ++step) {
      uint32_t op = script.Next();
      LONG end = m.End;
      switch (op % 10) {
        case 0:
          ReadAt(m, PickTime(script, m));
          break;
        case 1: {
          LONG t = PickTime(script, m);
          m[t] = static_cast<LONG>(script.Next16()) - 1;
          if (m.FineSlot > 0 && static_cast<int64_t>(t) < m.End && m.End == end) {
            ReadAt(m, t);
          }
          Check(m.End >= end);
          break;
        }
        case 2: {
          LONG a = PickTime(script, m);
          CheckRange(m, a, PickTime(script, m));
          break;
        }
        case 3: {
          LONG a = PickTime(script, m);
          CheckUsage(m, a, PickTime(script, m));
          break;
        }
        case 4:
          m.Compress(static_cast<LONG>(op >> 4));
          break;
        case 5: {
          static const LONG kSlots[] = {86400, 3600, 1000, 600, 1};
          static const LONG kUnits[] = {600, 60, 1, 7};
          LONG u = (op & 0x80) ? static_cast<LONG>(script.Next32()) : kSlots[(op >> 4) % 5];
          m.BuildUsage(u, kUnits[script.Next() % 4]);
          for (LONG i = 0; i < m.Usage.Count && i < 64 && m.UsageSlot != 0; ++i) {
            LONG v = m.Usage[i];
            Check(v >= 0 && v <= 255);
          }
          break;
        }
        case 6:
          Merge(sum, m);
          break;
        case 7:
          if (op & 0x10) {
            Merge(m, sum);
          } else if (op & 0x20) {
            Merge(m, m);
          } else {
            CMeterData copy;
            LoadFrom(copy, Saved(m));
            Merge(m, copy);
          }
          break;
        case 8: {
          std::vector<uint8_t> bytes = Saved(m);
          CMeterData copy;
          LoadFrom(copy, bytes);
          Check(Saved(copy) == bytes);
          std::vector<uint8_t> usage = SavedUsage(m);
          CMemFile f;
          f.Write(usage.data(), static_cast<UINT>(usage.size()));
          f.SeekToBegin();
          Check(copy.LoadUsage(f) == 1);
          Check(SavedUsage(copy) == usage);
          break;
        }
        default:
          m.Define(PickTime(script, m));
      }
      Check(m.End >= end);
    }
    CheckRange(m, m.End - 600, m.End + 600);
    Check(m.GetUsage(std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()) >= 0);
    Saved(m);
  }
  Check(pool.GetStats().live_blocks == 0);
  return 0;
}
