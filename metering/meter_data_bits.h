// The helpers that the meters' general code and their word-wide fast paths
// share: the time range, the record header's sizes, little-endian words of
// packed slots, and bit counts over them. Internal to metering/.
#ifndef TARVELLE_METERING_METER_DATA_BITS_H_
#define TARVELLE_METERING_METER_DATA_BITS_H_

#include <tarvelle/bit_data.h>
#include <tarvelle/meter_data.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tarvelle::metering::meter_bits {

// Times are 32-bit in every stored field; all arithmetic on them is 64-bit
// so that End - t - 1, slot starts and long scans cannot overflow.
constexpr int64_t kMinTime = std::numeric_limits<LONG>::min();
constexpr int64_t kMaxTime = std::numeric_limits<LONG>::max();

constexpr WORD kBaseHeader = 24;   // the header words after HeaderSize
constexpr int64_t kMaxPath = 259;  // characters of a product string
constexpr LONG kUsageWidth = 8;    // bits of a usage slot
constexpr LONG kUsageMax = 255;    // daily sums saturate here

using Meter = CMeterData_CMeterValue;

// Floor division for b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

inline LONG Saturate(int64_t v) { return static_cast<LONG>(std::min(v, kMaxTime)); }

// A shift count for an array: counts of Count or more all clear it.
inline LONG ShiftCount(int64_t n) { return static_cast<LONG>(std::min(n, kMaxTime)); }

inline bool HasSlots(const Meter& m) { return m.FineSlot > 0; }
inline bool HasCoarse(const Meter& m) { return m.CoarseSlot > 0; }

// An array of count slots of slot seconds ending at end keeps every slot
// boundary inside the 32-bit time range.
inline bool MappingFits(int64_t end, int64_t slot, int64_t count) {
  if (slot <= 0 || count < 0) return false;
  int64_t span = slot * count;
  return span <= kMaxTime && end - span >= kMinTime;
}

inline uint32_t Get32(const BYTE* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline void Put32(BYTE* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

// The 64 bits from byte `byte` of a packed string of size bytes, least
// significant first; bytes past the end read as 0.
inline uint64_t Get64(const BYTE* p, int64_t size, int64_t byte) {
  uint64_t v = 0;
  if (byte + 8 <= size) {
    std::memcpy(&v, p + byte, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
  }
  for (int64_t k = 0; byte + k < size; ++k) v |= static_cast<uint64_t>(p[byte + k]) << (8 * k);
  return v;
}

// The bits from..to-1 of a packed string of size bytes, in words of up to 64
// bits; f receives each word and the number of its first bit, and returns
// true to stop early.
template <class F>
inline void ForBitWords(const BYTE* p, int64_t size, int64_t from, int64_t to, F f) {
  while (from < to) {
    const int shift = static_cast<int>(from % 8);
    const int64_t n = std::min<int64_t>(to - from, 64 - shift);
    uint64_t bits = Get64(p, size, from / 8) >> shift;
    if (n < 64) bits &= (uint64_t{1} << n) - 1;
    if (f(bits, from)) return;
    from += n;
  }
}

inline bool AnyBit(const BYTE* p, int64_t size, int64_t from, int64_t to) {
  bool any = false;
  ForBitWords(p, size, from, to, [&](uint64_t bits, int64_t) { return any = bits != 0; });
  return any;
}

// The number of the first set bit of from..to-1; -1 when none is set.
inline int64_t FirstSetBit(const BYTE* p, int64_t size, int64_t from, int64_t to) {
  int64_t first = -1;
  ForBitWords(p, size, from, to, [&](uint64_t bits, int64_t start) {
    if (bits == 0) return false;
    first = start + std::countr_zero(bits);
    return true;
  });
  return first;
}

// Set bits of a word, inline on every target (the baseline x86-64 has no
// popcount instruction, and the library call costs more than this).
inline int PopCount(uint64_t v) {
#if defined(__POPCNT__) || !defined(__x86_64__)
  return std::popcount(v);
#else
  v -= (v >> 1) & 0x5555555555555555;
  v = (v & 0x3333333333333333) + ((v >> 2) & 0x3333333333333333);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int>((v * 0x0101010101010101) >> 56);
#endif
}

inline int64_t CountBits(const BYTE* p, int64_t size, int64_t from, int64_t to) {
  int64_t n = 0;
  ForBitWords(p, size, from, to, [&](uint64_t bits, int64_t) {
    n += PopCount(bits);
    return false;
  });
  return n;
}

// Slots of an array that hold data, and its packed bytes.
inline int64_t DefinedSlots(const CBitData& a) {
  return std::clamp<int64_t>(a.Defined, 0, std::max<LONG>(a.Count, 0));
}
inline int64_t PackedBytes(const CBitData& a) {
  return (static_cast<int64_t>(std::max<LONG>(a.Count, 0)) * a.Width + 7) / 8;
}

inline LONG GetLong(const BYTE* p) { return static_cast<LONG>(Get32(p)); }
inline void PutLong(BYTE* p, LONG v) { Put32(p, static_cast<uint32_t>(v)); }

// Whether the bytes bytes (1 or more) of a record's product string are as
// a record must hold them: characters of 0x20 and up, ended by a NUL that
// is the last byte. Eight characters at a time: a word holds a byte below
// 0x20 exactly when (w - 0x20 in every byte) & ~w has a byte's top bit set.
inline bool ProductTextFits(const BYTE* text, size_t bytes) {
  if (text[bytes - 1] != 0) return false;
  constexpr uint64_t kSpaces = 0x2020202020202020, kTops = 0x8080808080808080;
  const size_t chars = bytes - 1;
  size_t i = 0;
  for (; i + 8 <= chars; i += 8) {
    uint64_t w;
    std::memcpy(&w, text + i, sizeof w);
    if (((w - kSpaces) & ~w & kTops) != 0) return false;
  }
  for (; i < chars; ++i) {
    if (text[i] < 0x20) return false;
  }
  return true;
}

// Copies n bytes, a product string's worth, in words: for so few bytes a
// string instruction's start costs more than the copy.
inline void CopyShort(BYTE* to, const BYTE* from, size_t n) {
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
    return;
  }
  uint64_t w;
  for (size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&w, from + i, sizeof w);
    std::memcpy(to + i, &w, sizeof w);
  }
  std::memcpy(&w, from + n - 8, sizeof w);  // the last word, overlapping
  std::memcpy(to + n - 8, &w, sizeof w);
}

}  // namespace tarvelle::metering::meter_bits

#endif  // TARVELLE_METERING_METER_DATA_BITS_H_
