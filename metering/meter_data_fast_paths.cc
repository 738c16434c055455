// The meters' word-wide fast paths: a merge of one-bit meters, the usage
// summary of one-bit slots, and the load of a record held in memory into the
// meter's own blocks. Each gives exactly what the general code in
// meter_data.cc gives, which the differential tests check.
#include <tarvelle/file.h>
#include <tarvelle/huge_mem_file.h>
#include <tarvelle/meter_data.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "metering/bit_data_internal.h"
#include "metering/meter_data_bits.h"
#include "metering/meter_data_internal.h"
#include "metering/meter_pool.h"

namespace tarvelle::metering {

using namespace meter_bits;

namespace {

// 16-bit slots lie in memory as the host's own 16-bit words.
constexpr bool kLittleEndianSlots = std::endian::native == std::endian::little;

// Adds inc (0 or 1) to slot i of packed target slots of kWidth bits (8 or
// 16; 0 = width bits), unless the slot holds the width's maximum.
template <int kWidth>
inline void BumpSlot(BYTE* to, int width, int64_t i, uint32_t inc) {
  if constexpr (kWidth == 8 || kWidth == 16) {
    // Whole-byte slots are read and written on their own bytes only, without
    // a branch on the data.
    constexpr uint32_t kMax = (uint32_t{1} << kWidth) - 1;
    BYTE* at = to + i * (kWidth / 8);
    uint32_t cur = kWidth == 16 ? (at[0] | static_cast<uint32_t>(at[1]) << 8) : at[0];
    cur += inc & static_cast<uint32_t>(cur < kMax);
    at[0] = static_cast<BYTE>(cur);
    if constexpr (kWidth == 16) at[1] = static_cast<BYTE>(cur >> 8);
  } else {
    if (inc == 0) return;
    const uint32_t max = (uint32_t{1} << width) - 1;
    const uint64_t bit = static_cast<uint64_t>(i) * width;
    BYTE* at = to + bit / 8;
    const int shift = static_cast<int>(bit % 8);
    const uint32_t word = Get32(at);
    const uint32_t cur = (word >> shift) & max;
    if (cur < max) Put32(at, (word & ~(max << shift)) | ((cur + 1) << shift));
  }
}

// The source bits of the groups of r bits that target slots i, i + 1...
// cover, group of them (group * r <= 56): from bit i * r, cut at the
// source's defined slots.
inline uint64_t GroupWindow(const BYTE* from, int64_t from_bytes, int64_t from_slots, int64_t i,
                            int64_t r, int64_t group) {
  const int64_t first = i * r;
  const int64_t bits = std::min(group * r, from_slots - first);
  const uint64_t window = Get64(from, from_bytes, first / 8) >> (first % 8);
  return window & ((uint64_t{1} << bits) - 1);
}

// Which of n groups of r bits of window (n * r <= 64) hold a set bit, one
// bit per group from bit 0: with kPext the window is folded so that bit
// k * r is the OR of group k, and those bits are gathered by the bit
// extract under firsts (bit 0 of every group).
template <bool kPext>
inline __attribute__((always_inline)) uint64_t AnyOfGroups(uint64_t window, int64_t r, int64_t n,
                                                           uint64_t firsts) {
  if constexpr (kPext) {
    for (int64_t covered = 1; covered < r;) {
      const int64_t step = std::min(covered, r - covered);
      window |= window >> step;
      covered += step;
    }
    return ExtractBits(window, firsts) & ((uint64_t{1} << n) - 1);
  }
  const uint64_t mask = (uint64_t{1} << r) - 1;
  uint64_t any = 0;
  for (int64_t k = 0; k < n; ++k, window >>= r) any |= uint64_t{(window & mask) != 0} << k;
  return any;
}

#if defined(__SSE2__)
// Each byte spread over eight 16-bit lanes: lane k is bit k of the byte.
struct SpreadTable {
  alignas(16) uint16_t lanes[256][8];
  constexpr SpreadTable() : lanes{} {
    for (int b = 0; b < 256; ++b) {
      for (int k = 0; k < 8; ++k) lanes[b][k] = static_cast<uint16_t>(b >> k & 1);
    }
  }
};
constexpr SpreadTable kSpread;
#endif

// The merge into 16-bit slots for r <= 56: which target slots gain 1 is
// gathered into a bit set first, then eight slots at a time take it with a
// saturating add (SSE2), which is the general scan's "plus one below the
// maximum".
template <bool kPext>
inline __attribute__((always_inline)) void MergeInto16(BYTE* to, int64_t slots, const BYTE* from,
                                                       int64_t from_bytes, int64_t from_slots,
                                                       int64_t r) {
  constexpr int64_t kMaxSlots = kMeterPoolMaxBlock / 2;  // 16-bit slots of one block
  uint64_t gains[kMaxSlots / 64 + 2];
  const int64_t words = (slots + 63) / 64;
  std::fill_n(gains, words + 1, uint64_t{0});
  const int64_t group = 56 / r;
  uint64_t firsts = 0;
  for (int64_t k = 0; k < group; ++k) firsts |= uint64_t{1} << (k * r);
  for (int64_t i = 0; i < slots; i += group) {
    uint64_t window = GroupWindow(from, from_bytes, from_slots, i, r, group);
    if (window == 0) continue;
    const uint64_t any = AnyOfGroups<kPext>(window, r, std::min(group, slots - i), firsts);
    const int shift = static_cast<int>(i % 64);
    gains[i / 64] |= any << shift;
    if (shift != 0) gains[i / 64 + 1] |= any >> (64 - shift);
  }
  int64_t i = 0;
#if defined(__SSE2__)
  // Without a branch on the gains, which follow the data: adding 0 leaves
  // the slots as they are.
  for (; i + 8 <= slots; i += 8) {
    const unsigned byte = static_cast<unsigned>(gains[i / 64] >> (i % 64) & 0xFF);
    const __m128i one = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.lanes[byte]));
    BYTE* at = to + i * 2;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     _mm_adds_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), one));
  }
#endif
  for (; i < slots; ++i) BumpSlot<16>(to, 16, i, gains[i / 64] >> (i % 64) & 1);
}

// The word-wide merge over the held fine arrays of a and b: target slot i
// covers the source bits i*r .. i*r + r - 1, cut at the source's defined
// slots, and gains 1 when one of them is set and it is below its maximum.
template <int kWidth, bool kPext>
inline __attribute__((always_inline)) void MergeWordsWith(CMeterData& a, const CMeterData& b) {
  const int64_t r = a.FineSlot / b.FineSlot;
  const BYTE* from = b.Fine.Locked;
  const int64_t from_bytes = PackedBytes(b.Fine);
  const int64_t from_slots = DefinedSlots(b.Fine);
  BYTE* to = a.Fine.Locked;
  const int width = a.Fine.Width;
  // Target slots that are defined, that the general scan visits (its times
  // stay above End - FineSlot * Count, which with one-second slots leaves
  // out the last), and that cover at least one defined source slot.
  const int64_t visited = a.FineSlot == 1 ? int64_t{a.Fine.Count} - 1 : a.Fine.Count;
  const int64_t slots = std::min({DefinedSlots(a.Fine), visited, (from_slots + r - 1) / r});
  if (r > 56) {
    for (int64_t i = 0; i < slots; ++i) {
      const bool any = AnyBit(from, from_bytes, i * r, std::min(i * r + r, from_slots));
      BumpSlot<kWidth>(to, width, i, any);
    }
    return;
  }
  // Groups of target slots whose source bits fit one 64-bit window at any
  // bit offset; a window without set bits skips the whole group.
  if constexpr (kWidth == 16 && kLittleEndianSlots) {
    return MergeInto16<kPext>(to, slots, from, from_bytes, from_slots, r);
  }
  const int64_t group = 56 / r;
  const uint64_t mask = (uint64_t{1} << r) - 1;
  for (int64_t i = 0; i < slots; i += group) {
    uint64_t window = GroupWindow(from, from_bytes, from_slots, i, r, group);
    if (window == 0) continue;
    const int64_t n = std::min(group, slots - i);
    for (int64_t k = 0; k < n; ++k, window >>= r) {
      BumpSlot<kWidth>(to, width, i + k, (window & mask) != 0);
    }
  }
}

template <int kWidth>
TARVELLE_BMI2 void MergeWordsBmi2(CMeterData& a, const CMeterData& b) {
  MergeWordsWith<kWidth, true>(a, b);
}

template <int kWidth>
void MergeWords(CMeterData& a, const CMeterData& b) {
  if (BitExtractOn()) return MergeWordsBmi2<kWidth>(a, b);
  MergeWordsWith<kWidth, false>(a, b);
}

// file as a memory file, or null. The answer for the last dynamic type
// seen is kept, since records are read one after another from one file.
CMemFile* AsMemFile(CFile& file) {
  thread_local const std::type_info* last_type = nullptr;
  thread_local bool last_is_mem = false;
  const std::type_info* type = &typeid(file);
  if (type != last_type) {
    last_is_mem = dynamic_cast<CMemFile*>(&file) != nullptr;
    last_type = type;
  }
  return last_is_mem ? static_cast<CMemFile*>(&file) : nullptr;
}

}  // namespace

// Whether a merge of b into a can take the word-wide scan: both end at the
// same instant without coarse arrays, b has one-bit slots, and every slot of
// a covers a whole number of b's slots. The general scan then adds 1 to a
// slot of a that is below its maximum exactly when a defined slot of b that
// it covers is set.
bool MergeFits(const CMeterData& a, const CMeterData& b) {
  return &a != &b && HasSlots(a) && HasSlots(b) && a.End == b.End && !HasCoarse(a) &&
         !HasCoarse(b) && a.FineSlot % b.FineSlot == 0 && b.Fine.Width == 1 && a.Fine.Width >= 1 &&
         a.Fine.Width <= 25;
}

void MergeWords(CMeterData& a, const CMeterData& b) {
  switch (a.Fine.Width) {
    case 16:
      return MergeWords<16>(a, b);
    case 8:
      return MergeWords<8>(a, b);
    default:
      return MergeWords<0>(a, b);
  }
}

// Whether a usage summary can count set bits word by word: one-bit fine
// slots and a whole number of them per usage slot.
bool UsageFits(const CMeterData& m, LONG usage_slot) {
  return HasSlots(m) && usage_slot > 0 && usage_slot % m.FineSlot == 0 && m.Fine.Width == 1;
}

// The usage summary of one-bit fine slots over the held arrays: each usage
// slot gets per for every set defined fine slot it covers, saturating at 255.
// With kHardware the bits are counted by the processor's instruction.
template <bool kHardware>
inline __attribute__((always_inline)) void CountUsageWith(CMeterData& m, int64_t r, int64_t per) {
  const BYTE* packed = m.Fine.Locked;
  const int64_t bytes = PackedBytes(m.Fine);
  const int64_t defined = DefinedSlots(m.Fine);
  BYTE* usage = m.Usage.Locked;  // 8-bit slots: slot s is byte s
  const int64_t slots = m.Usage.Count;
  const auto count = [](uint64_t bits) -> int64_t {
    return kHardware ? std::popcount(bits) : PopCount(bits);
  };
  // Slot s covers the bits s * r .. s * r + r - 1, cut at the defined ones:
  // counted in the 64-bit words of the packed bytes (word k holds bits
  // 64k .. 64k + 63), the first and the last masked to the range.
  for (int64_t s = 0; s < slots && s * r < defined; ++s) {
    const int64_t from = s * r, to = std::min(from + r, defined);
    const int64_t first = from >> 6, last = (to - 1) >> 6;
    const uint64_t head = ~uint64_t{0} << (from & 63);
    const uint64_t tail = ~uint64_t{0} >> (63 - ((to - 1) & 63));
    int64_t n;
    if (first == last) {
      n = count(Get64(packed, bytes, first * 8) & head & tail);
    } else {
      n = count(Get64(packed, bytes, first * 8) & head) +
          count(Get64(packed, bytes, last * 8) & tail);
      for (int64_t k = first + 1; k < last; ++k) n += count(Get64(packed, bytes, k * 8));
    }
    if (n > 0) usage[s] = static_cast<BYTE>(std::min<int64_t>(n * per, kUsageMax));
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) void CountUsagePopcnt(CMeterData& m, int64_t r, int64_t per) {
  CountUsageWith<true>(m, r, per);
}
#endif

void CountUsageWords(CMeterData& m, int64_t r, int64_t per) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (PopcntOn()) return CountUsagePopcnt(m, r, per);
#endif
  CountUsageWith<false>(m, r, per);
}

// Load of a record in memory with only a fine array, whose array has the
// shape of the meter's own: the record is checked as Load checks it and
// copied into the meter's array block, and into its path block when that
// has the product string's size; else the string gets a new block, as Load
// gives it. Returns the record's size, or 0, with the meter as it was, for
// any other record.
namespace {

// The fields of the record header that Load stores.
void StoreHeader(CMeterData& m, WORD header_size, const BYTE* header) {
  m.HeaderSize = header_size;
  m.FileDate = GetLong(header);
  m.End = GetLong(header + 4);
  m.FineSlot = GetLong(header + 8);
  m.CoarseSlot = 0;
  m.Options = GetLong(header + 16);
  m.State = GetLong(header + 20);
}

// LoadRecordInPlace for a meter without a fine array, from the array on:
// the array's block first, then the string's, as Load allocates them.
size_t LoadFresh(CMeterData& m, WORD header_size, const BYTE* header, const BYTE* path,
                 size_t path_bytes, size_t available, bool* refused) {
  const BYTE* array = path + path_bytes;
  LONG count = 0;
  const size_t array_bytes = FreshArrayBytes(array, available, &count);
  if (array_bytes == 0 || !MappingFits(GetLong(header + 4), GetLong(header + 8), count)) {
    return 0;
  }
  CBitData fine;
  DWORD new_path = 0;
  if (!LoadFreshArray(fine, array) ||
      (path_bytes > 0 && (new_path = NewBlock(path, path_bytes)) == 0)) {
    *refused = true;
    return 0;
  }
  StoreHeader(m, header_size, header);
  MeterPoolFree(m.Path);
  m.Path = new_path;
  std::swap(m.Fine.Storage, fine.Storage);
  std::swap(m.Fine.Index, fine.Index);
  std::swap(m.Fine.Count, fine.Count);
  std::swap(m.Fine.Defined, fine.Defined);
  std::swap(m.Fine.Width, fine.Width);
  std::swap(m.Fine.Allocated, fine.Allocated);
  return 2 + kBaseHeader + path_bytes + array_bytes;
}

}  // namespace

size_t LoadRecordInPlace(CMeterData& m, const BYTE* p, size_t available, bool* refused) {
  if (refused != nullptr) *refused = false;
  if (available < 2 + kBaseHeader) return 0;
  const WORD header_size = static_cast<WORD>(p[0] | p[1] << 8);
  if (header_size < kBaseHeader || header_size > kBaseHeader + kMaxPath + 1) return 0;
  const BYTE* header = p + 2;
  const LONG end = GetLong(header + 4);
  const LONG fine_slot = GetLong(header + 8);
  if (fine_slot <= 0 || GetLong(header + 12) != 0) return 0;
  const size_t path_bytes = header_size - kBaseHeader;
  available -= 2 + kBaseHeader;
  if (available < path_bytes) return 0;
  const BYTE* path = header + kBaseHeader;
  if (path_bytes > 0 && !ProductTextFits(path, path_bytes)) return 0;
  if (m.Fine.Storage == 0 && refused != nullptr) {
    return LoadFresh(m, header_size, header, path, path_bytes, available - path_bytes, refused);
  }
  const BYTE* array = path + path_bytes;
  // The array's block and the string's, in one look-up of the pool.
  BYTE* fine_block = nullptr;
  BYTE* path_block = nullptr;
  LONG fine_size = -1, block_size = -1;
  MeterPoolPeekTwo(m.Fine.Storage, &fine_block, &fine_size, path_bytes > 0 ? m.Path : 0,
                   &path_block, &block_size);
  const size_t array_bytes = tarvelle::metering::InPlaceArrayBytes(
      m.Fine, array, available - path_bytes, fine_block, fine_size);
  if (array_bytes == 0 || !MappingFits(end, fine_slot, m.Fine.Count)) return 0;
  DWORD new_path = 0;
  if (path_bytes > 0 && (path_block == nullptr || block_size != static_cast<LONG>(path_bytes))) {
    // The allocation may move the array's block: it is looked up again.
    new_path = NewBlock(path, path_bytes);
    if (new_path == 0) return 0;
    if ((fine_block = MeterPoolPeek(m.Fine.Storage, &block_size)) == nullptr) {
      MeterPoolFree(new_path);
      return 0;
    }
  }
  // Nothing below can fail, and nothing allocates until the array is
  // written.
  tarvelle::metering::LoadArrayInPlace(m.Fine, array, fine_block);
  if (path_bytes > 0 && new_path == 0) {
    CopyShort(path_block, path, path_bytes);
  } else {
    MeterPoolFree(m.Path);
    m.Path = new_path;
  }
  StoreHeader(m, header_size, header);
  return 2 + kBaseHeader + path_bytes + array_bytes;
}

bool LoadInPlace(CMeterData& m, CFile& file) {
  CMemFile* mem = AsMemFile(file);
  if (mem == nullptr) return false;
  const DWORD at = mem->GetPosition();
  const DWORD length = mem->GetLength();
  if (at >= length) return false;
  const size_t used = LoadRecordInPlace(m, mem->GetData() + at, length - at, nullptr);
  if (used == 0) return false;
  mem->Seek(static_cast<LONG>(at + used), CFile::begin);
  return true;
}

bool FirstSetSlot(CBitData& array, LONG* index) {
  const int64_t defined = DefinedSlots(array);
  if (defined == 0 || array.Width <= 0) return false;
  const bool mine = array.Locked == nullptr && array.Lock() != nullptr;
  const BYTE* packed = array.Locked;
  bool found = false;
  if (packed != nullptr) {
    // Slot i holds bits i * Width onwards: the first set bit names the slot.
    const int64_t bit = FirstSetBit(packed, PackedBytes(array), 0, defined * array.Width);
    if (bit >= 0) {
      *index = static_cast<LONG>(bit / array.Width);
      found = true;
    }
  }
  if (mine) array.Unlock();
  return found;
}

bool ReadsOneOrMore(CMeterData& m, LONG t, LONG step, int64_t reads, bool fast) {
  const CBitData& fine = m.Fine;
  if (fast && HasSlots(m) && step == m.FineSlot && fine.Storage != 0 && fine.Locked != nullptr &&
      fine.Width > 0 && fine.Width < 32) {
    // Time t - k * step falls on fine slot first + k: slots below 0 read 0,
    // those past the defined ones -1, and a slot reads 1 or more exactly
    // when one of its bits is set.
    const int64_t first = FloorDiv(static_cast<int64_t>(m.End) - t - 1, m.FineSlot);
    if (first + reads <= fine.Count) {
      const int64_t from = std::max<int64_t>(first, 0);
      const int64_t to = std::min(first + reads, DefinedSlots(fine));
      const int64_t width = fine.Width, end = std::max(from, to) * width;
      const int64_t bit = FirstSetBit(fine.Locked, PackedBytes(fine), from * width, end);
      const int64_t found = bit >= 0 ? bit / width : -1;
      const int64_t k = found >= 0 ? found - first : reads - 1;
      m.Cursor = static_cast<LONG>(t - k * step);
      return found >= 0;
    }
  }
  for (int64_t k = 0; k < reads; ++k) {
    if (ReadMeterAt(m, static_cast<LONG>(t - k * step)) >= 1) return true;
  }
  return false;
}

}  // namespace tarvelle::metering
