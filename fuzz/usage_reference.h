// The usage a meter's summary stands for, by the plain scan of its
// definition, for the fuzz targets that check GetUsage against it.
#ifndef TARVELLE_FUZZ_USAGE_REFERENCE_H_
#define TARVELLE_FUZZ_USAGE_REFERENCE_H_

#include <cstdint>

#include <tarvelle/meter_data.h>

namespace tarvelle::fuzzing {

// UsageUnit times the value of every used usage slot whose end lies after a
// and at or before both b and m.End; m.UsageSlot must be positive.
inline int64_t UsageByScan(CMeterData& m, LONG a, LONG b) {
  const int64_t u = m.UsageSlot;
  int64_t sum = 0;
  for (int64_t k = 1; a + k * u <= b && a + k * u <= m.End; ++k) {
    int64_t slot = (m.End - (a + k * u)) / u;
    LONG v = slot < m.Usage.Count ? static_cast<LONG>(m.Usage[static_cast<LONG>(slot)]) : -1;
    if (v > 0) sum += static_cast<int64_t>(m.UsageUnit) * v;
  }
  return sum;
}

}  // namespace tarvelle::fuzzing

#endif  // TARVELLE_FUZZ_USAGE_REFERENCE_H_
