// The library's own reading of an array record in memory into the array's
// own storage, for the meters' load of a record in memory.
//
//   BYTE* block;
//   size_t n = InPlaceArrayBytes(fine, bytes, available, &block);  // 0: the general way
//   if (n != 0) LoadArrayInPlace(fine, bytes, block);
#ifndef TARVELLE_METERING_BIT_DATA_INTERNAL_H_
#define TARVELLE_METERING_BIT_DATA_INTERNAL_H_

#include <cstddef>

#include <tarvelle/bit_data.h>

namespace tarvelle::metering {

// The bytes of the array record (CBitData::Save's format) at bytes, when
// the record is whole within available bytes, Load would take it, and it
// has the count and width of a's storage, which is a live block of exactly
// the size Load would allocate; then *block is that block's first byte.
// Otherwise 0.
size_t InPlaceArrayBytes(const CBitData& a, const BYTE* bytes, size_t available, BYTE** block);

// For a record that InPlaceArrayBytes accepted, with no pool allocation or
// free between: leaves a as Load of the record would (unlocked, slots and
// defined count of the record, proxy index 0), in its block.
void LoadArrayInPlace(CBitData& a, const BYTE* bytes, BYTE* block);

// Whether Compress of one-bit slots gathers each word's peaks with the
// processor's parallel bit extract where it has one (the default), or one at
// a time; both give the same slots. For tests that check both ways.
void UseBitExtract(bool on);

}  // namespace tarvelle::metering

#endif  // TARVELLE_METERING_BIT_DATA_INTERNAL_H_
