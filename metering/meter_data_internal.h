// The library's own entry points to merging and summarising meters, with a
// switch for the word-wide fast paths, so that the fast paths can be checked
// against the general slot-by-slot algorithms they stand in for.
//
//   MergeMeter(summary, per_name, /*fast=*/false);  // the general scan only
#ifndef TARVELLE_METERING_METER_DATA_INTERNAL_H_
#define TARVELLE_METERING_METER_DATA_INTERNAL_H_

#include <tarvelle/file.h>
#include <tarvelle/meter_data.h>

#include <cstddef>
#include <cstdint>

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

// summary += meter, then meter.BuildUsage(usage_slot, usage_unit) and
// meter.Compress(factor), as a collection summarises a per-name meter. With
// fast, where merging the compressed meter gives what merging it before did
// (SummaryFitsCompressed), the merge comes last: it then reads one slot per
// summary slot instead of factor of them.
void SummariseMeter(CMeterData& summary, CMeterData& meter, LONG usage_slot, LONG usage_unit,
                    LONG factor, bool fast);
// Whether summary += meter gives the same before and after
// meter.Compress(factor): the merge fits the word-wide scan, each summary
// slot covers factor of meter's slots, and the defined slots end inside the
// groups that the compression keeps. The summary slot covering slots
// i*factor .. i*factor + factor - 1 then gains 1 where one of them is set,
// which is slot i of the compressed meter.
bool SummaryFitsCompressed(const CMeterData& summary, const CMeterData& meter, LONG factor);

// meter.Load(file); with fast false always by the general reading, never
// into the meter's own blocks.
BOOL LoadMeter(CMeterData& meter, CFile& file, bool fast);

// The first slot of array (index 0 is the newest) that holds a value above
// zero among its defined slots, read word by word with the array held
// locked once: true with its index in *index, false when there is none.
bool FirstSetSlot(CBitData& array, LONG* index);

// The product string of meter as GetPath gives it, copied into buffer (size
// bytes, size > 0) and NUL-terminated, without clearing the rest: its length.
size_t CopyPath(const CMeterData& meter, char* buffer, size_t size);

// What meter[t] reads, with meter.Cursor set to t as the proxy leaves it,
// straight from the arrays' held slots where they are held (the arrays'
// proxy indexes are left alone).
LONG ReadMeterAt(CMeterData& meter, LONG t);

// ReadMeterAt at t, t - step, t - 2 * step, ... (reads times, reads >= 1,
// none below INT32_MIN) until one reads 1 or more: true then, false when
// none does; Cursor where that loop leaves it. With fast, where step is the
// fine slot, the fine array is held locked and every time falls on a fine
// slot, the slots are scanned word by word instead.
bool ReadsOneOrMore(CMeterData& meter, LONG t, LONG step, int64_t reads, bool fast);

// A pool block holding size bytes, or 0 when the pool has none. The
// allocation may move every unlocked block.
DWORD NewBlock(const BYTE* bytes, size_t size);

// The fast paths themselves (meter_data_fast_paths.cc), which the entry
// points above take when they fit.
// Whether a merge of b into a fits the word-wide scan, and the scan over the
// held fine arrays.
bool MergeFits(const CMeterData& a, const CMeterData& b);
void MergeWords(CMeterData& a, const CMeterData& b);
// Whether the usage summary of m fits the word-wide count, and the count of
// r fine slots a usage slot, per seconds each, over the held arrays.
bool UsageFits(const CMeterData& m, LONG usage_slot);
void CountUsageWords(CMeterData& m, int64_t r, int64_t per);
// Load of a record in memory straight into the meter's own array block (and
// path block, when the product string's size is unchanged); false, with
// meter and file as they were, when the record is of another shape.
bool LoadInPlace(CMeterData& m, CFile& file);
// The same for the record at bytes, with available bytes from there to the
// end of the file: its size, or 0 with the meter as it was. With refused
// given, a meter without a fine array takes the record too, into new
// blocks allocated as Load allocates them; *refused is set (with 0) when
// Load would refuse the record for want of a pool block.
size_t LoadRecordInPlace(CMeterData& m, const BYTE* bytes, size_t available, bool* refused);

}  // namespace tarvelle::metering

#endif  // TARVELLE_METERING_METER_DATA_INTERNAL_H_
