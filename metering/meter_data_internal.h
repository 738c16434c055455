// The library's own entry points to merging and summarising meters, with a
// switch for the word-wide fast paths, so that the fast paths can be checked
// against the general slot-by-slot algorithms they stand in for.
//
//   MergeMeter(summary, per_name, /*fast=*/false);  // the general scan only
#ifndef TARVELLE_METERING_METER_DATA_INTERNAL_H_
#define TARVELLE_METERING_METER_DATA_INTERNAL_H_

#include <tarvelle/file.h>
#include <tarvelle/meter_data.h>

namespace tarvelle::metering {

// into += from; with fast false always by the general scan. Only the arrays'
// proxy indexes may end differently between the two.
void MergeMeter(CMeterData& into, CMeterData& from, bool fast);
// Whether MergeMeter(into, from, true) takes the word-wide scan (when both
// fine arrays can be locked).
bool MergeHasFastPath(const CMeterData& into, const CMeterData& from);

// meter.BuildUsage(usage_slot, usage_unit); with fast false always by the
// general scan.
void BuildMeterUsage(CMeterData& meter, LONG usage_slot, LONG usage_unit, bool fast);
// Whether BuildMeterUsage(meter, usage_slot, unit, true) counts bits word by
// word (when both arrays can be locked).
bool UsageHasFastPath(const CMeterData& meter, LONG usage_slot);

// meter.Load(file); with fast false always by the general reading, never
// into the meter's own blocks.
BOOL LoadMeter(CMeterData& meter, CFile& file, bool fast);

}  // namespace tarvelle::metering

#endif  // TARVELLE_METERING_METER_DATA_INTERNAL_H_
