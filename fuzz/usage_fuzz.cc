// Feeds arbitrary bytes to CMeterData::LoadUsage through a memory file, on a
// meter of two days of ten-minute slots. The bytes after the record pick the
// meter's End and the intervals asked of GetUsage. Checks: a failed load
// keeps the summary the meter had, a loaded summary saves back and loads
// again to the same bytes (a summary of no slots saves as none), GetUsage
// agrees with a plain scan of the usage slots where that scan is short and
// is never negative, and no pool block is left behind.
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
constexpr int64_t kShortScan = 20000;  // steps a plain scan may take

using tarvelle::fuzzing::Check;
using tarvelle::fuzzing::Context;
using tarvelle::fuzzing::Script;
using tarvelle::fuzzing::UsageByScan;

std::vector<uint8_t> SavedUsage(CMeterData& m) {
  CMemFile f;
  Check(m.SaveUsage(f) == 1);
  return std::vector<uint8_t>(f.GetData(), f.GetData() + f.GetLength());
}

LONG PickTime(Script& s, const CMeterData& m) {
  uint32_t kind = s.Next();
  int64_t x = static_cast<int32_t>(s.Next32());
  int64_t slot = m.UsageSlot > 0 ? m.UsageSlot : 86400;
  int64_t t;
  switch (kind % 5) {
    case 0:
      t = m.End - (x % 64) * slot;
      break;
    case 1:
      t = m.End + (x % 100000);
      break;
    case 2:
      t = kMinTime + (x & 0xFFFF);
      break;
    case 3:
      t = kMaxTime - (x & 0xFFFF);
      break;
    default:
      t = x;
  }
  return static_cast<LONG>(std::clamp(t, kMinTime, kMaxTime));
}

// GetUsage against the plain scan of its definition, where that is short.
void CheckUsage(CMeterData& m, LONG a, LONG b) {
  LONG got = m.GetUsage(a, b);
  Check(got >= 0);
  if (static_cast<int64_t>(m.End) - a <= 0) {
    Check(got == 0);
    return;
  }
  if (m.UsageSlot <= 0) return;
  const int64_t u = m.UsageSlot;
  if ((std::min<int64_t>(b, m.End) - a) / u > kShortScan) return;
  Check(got == std::min(UsageByScan(m, a, b), kMaxTime));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MeterPool& pool = Context().Get<MeterPool>();
  {
    CMeterData m;
    Check(m.Init("USAGE.EXE", 0, 0, 2 * 86400, 288, 600, 0, 0, 1) == 1);
    m[100] = 1;
    m[2 * 86400 - 1] = 1;
    m.BuildUsage(86400, 600);
    const std::vector<uint8_t> before = SavedUsage(m);

    CMemFile file;
    if (size > 0) file.Write(data, static_cast<UINT>(size));
    file.SeekToBegin();
    if (!m.LoadUsage(file)) {
      Check(SavedUsage(m) == before);
      Check(m.GetUsage(0, 2 * 86400) == 1200);
      return 0;
    }
    const size_t record = file.GetPosition();
    std::vector<uint8_t> saved = SavedUsage(m);
    if (m.UsageSlot == 0) {
      // No summary: a slot length of 0, or a summary of no slots (17 bytes).
      Check(saved == std::vector<uint8_t>(4, 0));
      Check(record == 4 || record == 17);
    } else {
      Check(saved.size() == record);
      Check(std::equal(saved.begin(), saved.begin() + std::min<size_t>(record, 8), data));
    }
    {
      CMeterData again;
      CMemFile f;
      f.Write(saved.data(), static_cast<UINT>(saved.size()));
      f.SeekToBegin();
      Check(again.LoadUsage(f) == 1);
      Check(SavedUsage(again) == saved);
    }

    Script script{data + record, size - record};
    for (int step = 0; step < 32 && script.left > 0; ++step) {
      if (script.Next() & 1) m.End = PickTime(script, m);
      LONG a = PickTime(script, m);
      CheckUsage(m, a, PickTime(script, m));
    }
    CheckUsage(m, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max());
  }
  Check(pool.GetStats().live_blocks == 0);
  return 0;
}
