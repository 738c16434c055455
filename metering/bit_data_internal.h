// The library's own reading of an array record in memory into the array's
// own storage, for the meters' load of a record in memory.
//
//   LONG size = -1;
//   BYTE* block = MeterPoolPeek(fine.Storage, &size);
//   size_t n = InPlaceArrayBytes(fine, bytes, available, block, size);  // 0: the general way
//   if (n != 0) LoadArrayInPlace(fine, bytes, block);
#ifndef TARVELLE_METERING_BIT_DATA_INTERNAL_H_
#define TARVELLE_METERING_BIT_DATA_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tarvelle/bit_data.h>

#include "metering/meter_pool.h"
#include "platform/little_endian.h"

namespace tarvelle::metering {

// The shape of an array's storage and of its record.
inline constexpr int kMaxArrayWidth = 25;     // a slot and its bit offset fit a 32-bit window
inline constexpr int kArraySpareBytes = 3;    // the window of the last slot reaches past it
inline constexpr UINT kArrayHeaderBytes = 9;  // Count, Defined, Width

// Bytes that count slots of width bits fill; 0 for no bits.
inline int64_t PackedSize(int64_t count, int width) { return (count * width + 7) / 8; }

// The block size for an array, or 0 when Init must refuse the shape: a count
// that is not positive, a width of 0 or above 25, a defined count outside
// 0..count, or more packed bytes than one pool block holds.
inline int64_t BlockSizeFor(LONG count, LONG defined, BYTE width) {
  if (count <= 0 || width == 0 || width > kMaxArrayWidth || defined < 0 || defined > count) {
    return 0;
  }
  int64_t block = PackedSize(count, width) + kArraySpareBytes;
  return block <= kMeterPoolMaxBlock ? block : 0;
}

// Clears the bits after the last slot (the first bits of packed, which has
// bytes bytes) in the final packed byte. Every operation keeps them 0, so
// that nothing shifted past the last slot can come back.
inline void ClearTail(BYTE* packed, size_t bytes, size_t bits) {
  if (bits % 8 != 0) packed[bytes - 1] &= static_cast<BYTE>((1u << (bits % 8)) - 1);
}

// The bytes of the array record (CBitData::Save's format) at bytes, when
// the record is whole within available bytes, Load would take it, and it
// has the count and width of a's storage, which is a live block (block, as
// the pool's peek of a.Storage gave it, of block_size bytes) of exactly the
// size Load would allocate. Otherwise 0. In line: meter files take it once a
// record.
inline size_t InPlaceArrayBytes(const CBitData& a, const BYTE* bytes, size_t available,
                                const BYTE* block, LONG block_size) {
  if (available < kArrayHeaderBytes || a.Storage == 0 || block == nullptr) return 0;
  const LONG count = static_cast<LONG>(platform::LoadLe32(bytes));
  const LONG defined = static_cast<LONG>(platform::LoadLe32(bytes + 4));
  const BYTE width = bytes[8];
  if (count != a.Count || width != a.Width) return 0;
  const int64_t wanted = BlockSizeFor(count, defined, width);
  if (wanted == 0 || block_size != wanted) return 0;
  const size_t packed = static_cast<size_t>(wanted - kArraySpareBytes);
  if (available - kArrayHeaderBytes < packed) return 0;
  return kArrayHeaderBytes + packed;
}

// For a record that InPlaceArrayBytes accepted, with no pool allocation or
// free between: leaves a as Load of the record would (unlocked, slots and
// defined count of the record, proxy index 0), in its block.
inline void LoadArrayInPlace(CBitData& a, const BYTE* bytes, BYTE* block) {
  const LONG defined = static_cast<LONG>(platform::LoadLe32(bytes + 4));
  const size_t packed = static_cast<size_t>(PackedSize(a.Count, a.Width));
  std::memcpy(block, bytes + kArrayHeaderBytes, packed);
  ClearTail(block, packed, static_cast<size_t>(a.Count) * a.Width);
  for (int i = 0; i < kArraySpareBytes; ++i) block[packed + i] = 0;
  if (a.Locked != nullptr) a.Unlock();
  a.Defined = defined;
  a.Index = 0;
  a.Allocated = static_cast<LONG>(packed + kArraySpareBytes);
}

// The bytes of the array record at bytes when it is whole within available
// bytes and Load would take it, with its count in *count; otherwise 0.
size_t FreshArrayBytes(const BYTE* bytes, size_t available, LONG* count);
// For a record that FreshArrayBytes accepted, into an array without
// storage: leaves a as Load of the record would (proxy index 0), in a new
// block. False, with a as it was, when the pool has no block.
bool LoadFreshArray(CBitData& a, const BYTE* bytes);

// Whether the word-wide paths use the processor's bit instructions where it
// has them (the default): the one-bit Compress gathers a word's peaks with
// the parallel bit extract, the usage summary counts bits with popcnt, the
// shifts move 32 bytes per AVX2 register. Without, they take the portable
// code; both give the same slots. For tests that check both ways.
void UseBitInstructions(bool on);
bool BitInstructionsAllowed();
// Whether ExtractBits may run: the processor has it and it is allowed.
bool BitExtractOn();
// Whether the shifts take their AVX2 build: the processor has it and it is
// allowed.
bool WideLanesOn();
// Whether the usage summary may count with popcnt: the processor has it and
// it is allowed.
bool PopcntOn();

// The bits of w under mask, packed from bit 0, by the processor's parallel
// bit extract (BMI2); only where BitExtractOn(), from a function compiled for
// BMI2 (target("bmi2")).
inline __attribute__((always_inline)) uint64_t ExtractBits(uint64_t w, uint64_t mask) {
#if defined(__x86_64__) && defined(__GNUC__)
  uint64_t bits;
  asm("pextq %2, %1, %0" : "=r"(bits) : "r"(w), "r"(mask));
  return bits;
#else
  uint64_t bits = 0;
  for (int k = 0; mask != 0; mask &= mask - 1, ++k) {
    bits |= (w >> __builtin_ctzll(mask) & 1) << k;
  }
  return bits;
#endif
}

// Compiles a function for BMI2, where the build has a variant for it.
#if defined(__x86_64__) && defined(__GNUC__)
#define TARVELLE_BMI2 __attribute__((target("bmi2")))
#else
#define TARVELLE_BMI2
#endif

}  // namespace tarvelle::metering

#endif  // TARVELLE_METERING_BIT_DATA_INTERNAL_H_
