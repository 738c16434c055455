#include <tarvelle/bit_data.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "metering/bit_data_internal.h"
#include "metering/meter_pool.h"

using tarvelle::metering::kMeterPoolMaxBlock;
using tarvelle::metering::kMeterPoolMovable;
using BlockLock = tarvelle::metering::MeterPoolBlockLock;
using tarvelle::metering::MeterPoolAlloc;
using tarvelle::metering::MeterPoolFree;
using tarvelle::metering::MeterPoolLock;
using tarvelle::metering::MeterPoolPeek;
using tarvelle::metering::MeterPoolUnlock;

namespace {

using tarvelle::metering::BlockSizeFor;
using tarvelle::metering::ClearTail;
using tarvelle::metering::kMaxArrayWidth;
using tarvelle::metering::PackedSize;
constexpr int kSpareBytes = tarvelle::metering::kArraySpareBytes;
constexpr UINT kHeaderBytes = tarvelle::metering::kArrayHeaderBytes;

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

template <typename Word>
Word ByteSwap(Word v) {
  static_assert(sizeof(Word) == 4 || sizeof(Word) == 8);
  if constexpr (sizeof(Word) == 4) {
    return __builtin_bswap32(v);
  } else {
    return __builtin_bswap64(v);
  }
}

// Little-endian words of 32 or 64 bits at any address.
template <typename Word>
Word LoadWord(const BYTE* p) {
  Word v;
  std::memcpy(&v, p, sizeof v);
  return kLittleEndian ? v : ByteSwap(v);
}

template <typename Word>
void StoreWord(BYTE* p, Word v) {
  if (!kLittleEndian) v = ByteSwap(v);
  std::memcpy(p, &v, sizeof v);
}

uint32_t SlotMask(int width) { return (uint32_t{1} << width) - 1; }

// Slot i of packed, read and written through the 32-bit window at its first
// byte; the spare bytes after the packed slots keep the last window inside
// the block.
uint32_t ReadSlot(const BYTE* packed, LONG i, int width) {
  uint32_t bit = static_cast<uint32_t>(i) * static_cast<uint32_t>(width);
  return (LoadWord<uint32_t>(packed + bit / 8) >> (bit % 8)) & SlotMask(width);
}

void WriteSlot(BYTE* packed, LONG i, int width, uint32_t value) {
  uint32_t bit = static_cast<uint32_t>(i) * static_cast<uint32_t>(width);
  BYTE* at = packed + bit / 8;
  uint32_t mask = SlotMask(width) << (bit % 8);
  StoreWord<uint32_t>(at,
                      (LoadWord<uint32_t>(at) & ~mask) | ((value & SlotMask(width)) << (bit % 8)));
}

// Writes slots one after another from slot 0 of a zeroed packed string,
// 32 bits at a time, so that no write waits for the one before it.
class SlotWriter {
 public:
  SlotWriter(BYTE* packed, int width) : out_(packed), width_(width) {}
  void Put(uint32_t value) { PutBits(value, width_); }
  // Writes the next n <= 32 bits, the first in bit 0 of bits: n / width
  // slots at once.
  void PutBits(uint32_t bits, int n) {
    pending_ |= uint64_t{bits} << bits_;
    bits_ += n;
    if (bits_ >= 32) {
      StoreWord<uint32_t>(out_, static_cast<uint32_t>(pending_));
      out_ += 4;
      pending_ >>= 32;
      bits_ -= 32;
    }
  }
  // Writes the bits still pending.
  void Finish() {
    for (; bits_ > 0; bits_ -= 8) {
      *out_++ = static_cast<BYTE>(pending_);
      pending_ >>= 8;
    }
  }

 private:
  BYTE* out_;
  int width_;
  uint64_t pending_ = 0;  // bits not yet stored, lowest first
  int bits_ = 0;          // how many
};

// Four 64-bit lanes, loaded and stored unaligned with memcpy (so that no
// vector crosses a function boundary). On x86-64 the shifts are built twice,
// for AVX2 (one register) and for the baseline (two SSE2 registers); AVX2 is
// taken where the processor has it and bit instructions are allowed. The
// lanes hold little-endian words only on a little-endian host.
typedef uint64_t Lanes __attribute__((vector_size(32)));
constexpr size_t kLaneBytes = sizeof(Lanes);
// Their loops start on 64-byte boundaries: one placed across a boundary by
// the link ran markedly slower.
#if defined(__x86_64__) && defined(__GNUC__)
#if defined(__clang__)
#define TARVELLE_AVX2 __attribute__((target("avx2")))
#else
#define TARVELLE_AVX2 __attribute__((target("avx2"), optimize("align-loops=64")))
#endif
#define TARVELLE_HAS_AVX2_BUILD 1
#endif

// Output byte j of a move up by 8q + r bits, 0 < r < 8, j >= q.
BYTE UpByte(const BYTE* p, size_t j, size_t q, unsigned r) {
  unsigned v = static_cast<unsigned>(p[j - q]) << r;
  if (j > q) v |= p[j - q - 1] >> (8 - r);
  return static_cast<BYTE>(v);
}

// Output byte j of a move down by 8q + r bits, 0 < r < 8, j + q < bytes.
BYTE DownByte(const BYTE* p, size_t bytes, size_t j, size_t q, unsigned r) {
  unsigned v = p[j + q] >> r;
  if (j + q + 1 < bytes) v |= static_cast<unsigned>(p[j + q + 1]) << (8 - r);
  return static_cast<BYTE>(v);
}

// The lowest n output bytes, 8 <= n < 16, of a move up by 8q + r bits,
// 0 < r < 8, on a little-endian host: bytes q to q + n - 1, from bytes 0 to
// n - 1, which no store has reached yet. Two words, both loaded before
// either is stored; where they overlap they agree.
void UpLowBytes(BYTE* p, size_t n, size_t q, unsigned r) {
  uint64_t lo = LoadWord<uint64_t>(p);
  uint64_t top = LoadWord<uint64_t>(p + n - 8);
  unsigned below = n > 8 ? p[n - 9] : 0;
  StoreWord<uint64_t>(p + q, lo << r);
  StoreWord<uint64_t>(p + q + n - 8, top << r | below >> (8 - r));
}

// The highest n output bytes, 8 <= n < 16, of a move down by 8q + r bits,
// 0 < r < 8, on a little-endian host: from j = kept - n on, from the last n
// bytes, the bits past them 0. The top word, stored last, holds byte j + 7
// whole, so the low word needs no bits from above it.
void DownHighBytes(BYTE* p, size_t bytes, size_t j, size_t n, size_t q, unsigned r) {
  uint64_t lo = LoadWord<uint64_t>(p + j + q);
  uint64_t last = LoadWord<uint64_t>(p + bytes - 8);
  StoreWord<uint64_t>(p + j, lo >> r);
  StoreWord<uint64_t>(p + j + n - 8, last >> r);
}

// In *out the lanes of output at `to` of a move up by 8q + r bits (from q and q + 8
// bytes lower) or down (from q and q + 8 bytes higher), 0 < r < 8. The
// lanes are passed by address, so that no vector crosses a function
// boundary.
inline __attribute__((always_inline)) void UpLanes(const BYTE* to, size_t q, unsigned r,
                                                   Lanes* out) {
  Lanes high, low;
  std::memcpy(&high, to - q, kLaneBytes);
  std::memcpy(&low, to - q - 8, kLaneBytes);
  *out = high << r | low >> (64 - r);
}

inline __attribute__((always_inline)) void DownLanes(const BYTE* to, size_t q, unsigned r,
                                                     Lanes* out) {
  Lanes low, high;
  std::memcpy(&low, to + q, kLaneBytes);
  std::memcpy(&high, to + q + 8, kLaneBytes);
  *out = low >> r | high << (64 - r);
}

// Moves the bit string of `bits` bits (in `bytes` bytes) up by k bits,
// 0 < k < bits: bit j takes bit j - k, the lowest k bits become 0.
inline __attribute__((always_inline)) void ShiftBitsUpWith(BYTE* p, size_t bytes, size_t bits,
                                                           size_t k) {
  const size_t q = k / 8;
  const unsigned r = k % 8;
  if (r == 0) {
    std::memmove(p + q, p, bytes - q);
  } else {
    // The 64-bit word at output byte j is the word at j - q shifted up by r
    // and filled from the word at j - q - 8. From the top down, so that each
    // step reads only bytes that no earlier step has written.
    size_t j = bytes;
    if (kLittleEndian && bytes >= q + 8 + 2 * kLaneBytes - 1) {
      // The top 32 output bytes and the 32 below the highest 32-byte
      // boundary are worked out before anything moves and stored first
      // (where they overlap they agree); below them every store starts on a
      // 32-byte boundary. The top is not stored last: the next shift's first
      // loads, 8 bytes apart, would wait for it to leave the store buffer.
      // Two lanes a step, the upper first: its sources reach into the lower.
      Lanes top, lanes;
      UpLanes(p + bytes - kLaneBytes, q, r, &top);
      j = bytes - reinterpret_cast<uintptr_t>(p + bytes) % kLaneBytes - kLaneBytes;
      UpLanes(p + j, q, r, &lanes);
      std::memcpy(p + bytes - kLaneBytes, &top, kLaneBytes);
      std::memcpy(p + j, &lanes, kLaneBytes);
      while (j >= q + 8 + 2 * kLaneBytes) {
        j -= 2 * kLaneBytes;
        UpLanes(p + j + kLaneBytes, q, r, &lanes);
        std::memcpy(p + j + kLaneBytes, &lanes, kLaneBytes);
        UpLanes(p + j, q, r, &lanes);
        std::memcpy(p + j, &lanes, kLaneBytes);
      }
      if (j >= q + 8 + kLaneBytes) {
        j -= kLaneBytes;
        UpLanes(p + j, q, r, &lanes);
        std::memcpy(p + j, &lanes, kLaneBytes);
      }
    }
    // Below that, 8 bytes a step, then single bytes.
    while (j >= q + 16) {
      j -= 8;
      StoreWord<uint64_t>(p + j, LoadWord<uint64_t>(p + j - q) << r |
                                     LoadWord<uint64_t>(p + j - q - 8) >> (64 - r));
    }
    if (kLittleEndian && j >= q + 8) {
      UpLowBytes(p, j - q, q, r);
    } else {
      for (; j > q; --j) p[j - 1] = UpByte(p, j - 1, q, r);
    }
  }
  if (q != 0) std::memset(p, 0, q);
  ClearTail(p, bytes, bits);
}

// Moves the bit string down by k bits, 0 < k < bits: bit j takes bit j + k,
// the top k bits become 0 (the bits after the last slot are 0 already).
inline __attribute__((always_inline)) void ShiftBitsDownWith(BYTE* p, size_t bytes, size_t bits,
                                                             size_t k) {
  const size_t q = k / 8;
  const unsigned r = k % 8;
  const size_t kept = bytes - q;
  if (r == 0) {
    std::memmove(p, p + q, kept);
  } else {
    // The mirror image: the word at j is the word at j + q shifted down by
    // r and filled from the word at j + q + 8, from the bottom up, the
    // bottom 32 bytes and those from the lowest 32-byte boundary worked out
    // first.
    size_t j = 0;
    if (kLittleEndian && bytes >= q + 8 + 2 * kLaneBytes - 1) {
      // Two lanes a step, the lower first.
      Lanes bottom, lanes;
      DownLanes(p, q, r, &bottom);
      j = (kLaneBytes - reinterpret_cast<uintptr_t>(p) % kLaneBytes) % kLaneBytes;
      DownLanes(p + j, q, r, &lanes);
      std::memcpy(p, &bottom, kLaneBytes);
      std::memcpy(p + j, &lanes, kLaneBytes);
      j += kLaneBytes;
      for (; j + q + 8 + 2 * kLaneBytes <= bytes; j += 2 * kLaneBytes) {
        DownLanes(p + j, q, r, &lanes);
        std::memcpy(p + j, &lanes, kLaneBytes);
        DownLanes(p + j + kLaneBytes, q, r, &lanes);
        std::memcpy(p + j + kLaneBytes, &lanes, kLaneBytes);
      }
      if (j + q + 8 + kLaneBytes <= bytes) {
        DownLanes(p + j, q, r, &lanes);
        std::memcpy(p + j, &lanes, kLaneBytes);
        j += kLaneBytes;
      }
    }
    for (; j + q + 16 <= bytes; j += 8) {
      StoreWord<uint64_t>(p + j, LoadWord<uint64_t>(p + j + q) >> r |
                                     LoadWord<uint64_t>(p + j + q + 8) << (64 - r));
    }
    if (kLittleEndian && kept >= j + 8) {
      DownHighBytes(p, bytes, j, kept - j, q, r);
    } else {
      for (; j < kept; ++j) p[j] = DownByte(p, bytes, j, q, r);
    }
  }
  if (q != 0) std::memset(p + kept, 0, q);
  ClearTail(p, bytes, bits);
}

// Each build out of line, so that what calls them stays small.
__attribute__((noinline)) void ShiftBitsUpBase(BYTE* p, size_t bytes, size_t bits, size_t k) {
  ShiftBitsUpWith(p, bytes, bits, k);
}

__attribute__((noinline)) void ShiftBitsDownBase(BYTE* p, size_t bytes, size_t bits, size_t k) {
  ShiftBitsDownWith(p, bytes, bits, k);
}

#ifdef TARVELLE_HAS_AVX2_BUILD
TARVELLE_AVX2 __attribute__((noinline)) void ShiftBitsUpAvx2(BYTE* p, size_t bytes, size_t bits,
                                                             size_t k) {
  ShiftBitsUpWith(p, bytes, bits, k);
}

TARVELLE_AVX2 __attribute__((noinline)) void ShiftBitsDownAvx2(BYTE* p, size_t bytes, size_t bits,
                                                               size_t k) {
  ShiftBitsDownWith(p, bytes, bits, k);
}
#endif

// Groups of a one-bit array's slots a window holds at once: a 64-bit word
// at a group's first byte has at least 57 bits from the group's first on.
constexpr LONG kOneBitWindow = 57;

// Bits 0, f, 2f... of w, groups of them, packed from bit 0: with kPext by
// the processor's parallel bit extract (BMI2) under mask, which holds those
// bits, else one at a time.
template <bool kPext>
inline __attribute__((always_inline)) uint32_t Peaks(uint64_t w, uint64_t mask, LONG f,
                                                     LONG groups) {
  if constexpr (kPext) return static_cast<uint32_t>(tarvelle::metering::ExtractBits(w, mask));
  uint32_t peaks = 0;
  for (LONG k = 0; k < groups; ++k) peaks |= static_cast<uint32_t>(w >> (k * f) & 1) << k;
  return peaks;
}

// Compress of one-bit slots by factor 2 <= f <= kOneBitWindow: the peak of a
// group is whether any defined slot of it is set. Each window is folded so
// that bit i becomes the OR of bits i to i + f - 1, and bits 0, f, 2f... are
// the peaks of the groups it holds. kF is f when it is known at compile
// time (the folds then unroll), else 0. The writer is worked on in a local
// copy: stores through the output bytes could otherwise reach it, and it
// would be read back from memory for every window.
template <bool kPext, LONG kF>
inline __attribute__((always_inline)) void CompressOneBitWith(const BYTE* in, size_t in_bytes,
                                                              LONG defined, LONG f_given,
                                                              LONG new_defined,
                                                              SlotWriter& out) {
  const LONG f = kF != 0 ? kF : f_given;
  const LONG per_window = kOneBitWindow / f;
  uint64_t full_mask = 0;  // bits 0, f, 2f... of a whole window's groups
  for (LONG k = 0; k < per_window; ++k) full_mask |= uint64_t{1} << (k * f);
  // The shifts of the fold: each doubles the bits covered, the last tops
  // them up to f.
  LONG steps[8];
  int n_steps = 0;
  for (LONG covered = 1; covered < f;) {
    const LONG step = covered < f - covered ? covered : f - covered;
    steps[n_steps++] = step;
    covered += step;
  }
  SlotWriter writer = out;
  for (LONG j = 0; j < new_defined;) {
    const LONG groups = per_window < new_defined - j ? per_window : new_defined - j;
    const int64_t bit = int64_t{j} * f;
    const size_t byte = static_cast<size_t>(bit / 8);
    uint64_t w = 0;
    if (byte + 8 <= in_bytes) {
      w = LoadWord<uint64_t>(in + byte);
    } else {
      for (size_t k = byte; k < in_bytes; ++k) w |= uint64_t{in[k]} << (8 * (k - byte));
    }
    w >>= bit % 8;
    // Slots at or past Defined never win.
    const int64_t valid = defined - bit;
    if (valid < 64) w &= valid <= 0 ? 0 : (uint64_t{1} << valid) - 1;
    for (int k = 0; k < n_steps; ++k) w |= w >> steps[k];
    // The last window may hold fewer groups: its mask ends with them.
    const uint64_t mask =
        groups == per_window ? full_mask : full_mask & ((uint64_t{1} << (groups * f)) - 1);
    writer.PutBits(Peaks<kPext>(w, mask, f, groups), static_cast<int>(groups));
    j += groups;
  }
  out = writer;
}

// Hourly groups of ten-minute slots, the collection's compression, with the
// factor known to the compiler.
constexpr LONG kCommonFactor = 6;

TARVELLE_BMI2 void CompressOneBitBmi2(const BYTE* in, size_t in_bytes, LONG defined, LONG f,
                                      LONG new_defined, SlotWriter& writer) {
  if (f == kCommonFactor) {
    return CompressOneBitWith<true, kCommonFactor>(in, in_bytes, defined, f, new_defined, writer);
  }
  CompressOneBitWith<true, 0>(in, in_bytes, defined, f, new_defined, writer);
}

std::atomic<bool> use_bit_instructions{true};

void CompressOneBit(const BYTE* in, size_t in_bytes, LONG defined, LONG f, LONG new_defined,
                    SlotWriter& writer) {
  if (tarvelle::metering::BitExtractOn()) {
    return CompressOneBitBmi2(in, in_bytes, defined, f, new_defined, writer);
  }
  CompressOneBitWith<false, 0>(in, in_bytes, defined, f, new_defined, writer);
}

// The packed slots of an array for the length of one operation: the held
// pointer when the array is locked, else a pool lock released at the end.
class SlotAccess {
 public:
  explicit SlotAccess(const CBitData_CBitValue& array)
      : lock_(array.Locked == nullptr ? array.Storage : 0),
        packed_(array.Locked != nullptr ? array.Locked : lock_.get()) {}
  BYTE* get() const { return packed_; }

 private:
  BlockLock lock_;
  BYTE* packed_;
};

// A pool block that is freed unless released to an array.
class OwnedBlock {
 public:
  explicit OwnedBlock(DWORD handle) : handle_(handle) {}
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
  ~OwnedBlock() {
    if (handle_ != 0) MeterPoolFree(handle_);
  }
  DWORD get() const { return handle_; }
  DWORD release() {
    DWORD h = handle_;
    handle_ = 0;
    return h;
  }

 private:
  DWORD handle_;
};

// Gives a the block of count slots of width bits (allocated bytes), freeing
// the storage it had.
void Adopt(CBitData& a, DWORD block, LONG count, LONG defined, BYTE width, LONG allocated) {
  if (a.Locked != nullptr) a.Unlock();
  MeterPoolFree(a.Storage);
  a.Storage = block;
  a.Count = count;
  a.Defined = defined;
  a.Width = width;
  a.Allocated = allocated;
}

// Gives a new storage for count slots of width bits: a zeroed block of
// block_size bytes (the pool hands out zero-filled blocks) that
// fill(packed, block_size) writes. False, with a unchanged, for a shape Init
// refuses, when the pool has no block or when fill returns false. A fill of
// nullptr keeps the zeroed block as it is, without locking it.
template <typename Fill>
bool ReplaceStorage(CBitData& a, LONG count, LONG defined, BYTE width, Fill fill) {
  int64_t block_size = BlockSizeFor(count, defined, width);
  if (block_size == 0) return false;
  // The new block first: when the pool has none, the array stays as it was.
  OwnedBlock block(MeterPoolAlloc(kMeterPoolMovable, static_cast<WORD>(block_size)));
  if (block.get() == 0) return false;
  if constexpr (!std::is_null_pointer_v<Fill>) {
    BlockLock lock(block.get());
    BYTE* packed = lock.get();
    if (packed == nullptr) return false;
    if (!fill(packed, static_cast<size_t>(block_size))) return false;
  }
  Adopt(a, block.release(), count, defined, width, static_cast<LONG>(block_size));
  return true;
}

// Moves the slots of a up (towards higher indices) or down by n > 0 slots;
// the slots moved in are 0.
void ShiftSlots(CBitData& a, LONG n, bool up) {
  // No block moves while the shift runs (nothing allocates), so an array
  // not held locked is reached without a lock of its own.
  LONG block_size = 0;
  BYTE* packed = a.Locked != nullptr ? a.Locked : MeterPoolPeek(a.Storage, &block_size);
  if (packed == nullptr) return;
  size_t bits = static_cast<size_t>(a.Count) * a.Width;
  size_t bytes = static_cast<size_t>(PackedSize(a.Count, a.Width));
  size_t k = static_cast<size_t>(n) * a.Width;
  if (n >= a.Count) {
    std::memset(packed, 0, bytes);
    return;
  }
  if (k % 8 == 0) {
    // Whole bytes: a move of them, in line.
    const size_t q = k / 8;
    if (up) {
      std::memmove(packed + q, packed, bytes - q);
      std::memset(packed, 0, q);
    } else {
      std::memmove(packed, packed + q, bytes - q);
      std::memset(packed + bytes - q, 0, q);
    }
    ClearTail(packed, bytes, bits);
    return;
  }
#ifdef TARVELLE_HAS_AVX2_BUILD
  if (tarvelle::metering::WideLanesOn()) {
    return up ? ShiftBitsUpAvx2(packed, bytes, bits, k) : ShiftBitsDownAvx2(packed, bytes, bits, k);
  }
#endif
  return up ? ShiftBitsUpBase(packed, bytes, bits, k) : ShiftBitsDownBase(packed, bytes, bits, k);
}

// Reads until count bytes arrived or the file has no more; returns how many.
UINT ReadFully(CFile& file, void* buffer, UINT count) {
  UINT total = 0;
  while (total < count) {
    UINT got = file.Read(static_cast<BYTE*>(buffer) + total, count - total);
    if (got == 0) break;
    total += got;
  }
  return total;
}

}  // namespace

CBitData_CBitValue::~CBitData_CBitValue() {
  // Most arrays of a database's meters never had storage.
  if (Storage == 0) return;
  if (Locked != nullptr) MeterPoolUnlock(Storage);
  MeterPoolFree(Storage);
}

CBitData_CBitValue& CBitData_CBitValue::operator=(LONG value) {
  if (value < 0 || Storage == 0 || Index < 0 || Index >= Defined) return *this;
  SlotAccess access(*this);
  if (access.get() != nullptr) WriteSlot(access.get(), Index, Width, static_cast<uint32_t>(value));
  return *this;
}

CBitData_CBitValue::operator LONG() const {
  if (Storage == 0 || Index < 0 || Index >= Defined) return -1;
  SlotAccess access(*this);
  if (access.get() == nullptr) return -1;
  return static_cast<LONG>(ReadSlot(access.get(), Index, Width));
}

BOOL CBitData::Init(LONG count, LONG defined, BYTE width, LONG fill) {
  // Slots of 0 are the zero-filled block itself.
  if (width == 0 || width > kMaxArrayWidth ||
      (static_cast<uint32_t>(fill) & SlotMask(width)) == 0) {
    return ReplaceStorage(*this, count, defined, width, nullptr);
  }
  return ReplaceStorage(*this, count, defined, width, [&](BYTE* packed, size_t) {
    SlotWriter writer(packed, width);
    const uint32_t value = static_cast<uint32_t>(fill) & SlotMask(width);
    for (LONG i = 0; i < count; ++i) writer.Put(value);
    writer.Finish();
    return true;
  });
}

BOOL CBitData::Define(LONG defined) {
  if (defined < 0 || defined > Count) return 0;
  Defined = defined;
  return 1;
}

void CBitData::Compress(LONG factor) {
  if (factor < 2 || Storage == 0 || Count < factor) return;
  const LONG new_count = Count / factor;
  // Groups past a multiple of the factor have no new slot; the defined count
  // follows the groups that hold a defined slot, at least 1.
  LONG new_defined = (Defined - 1) / factor + 1;
  if (new_defined > new_count) new_defined = new_count;
  CBitData coarse;
  if (!coarse.Init(new_count, new_defined, Width, 0)) return;
  {
    SlotAccess fine(*this);
    SlotAccess out(coarse);
    if (fine.get() == nullptr || out.get() == nullptr) return;
    const uint32_t peak_max = SlotMask(Width);
    SlotWriter writer(out.get(), Width);
    if (Width == 1 && factor <= kOneBitWindow) {
      CompressOneBit(fine.get(), static_cast<size_t>(PackedSize(Count, 1)) + kSpareBytes, Defined,
                     factor, new_defined, writer);
    } else {
      for (LONG j = 0; j < new_defined; ++j) {
        // Slots at or past Defined read -1 and never win.
        LONG first = j * factor;
        LONG last = first + factor;
        if (last > Defined) last = Defined;
        uint32_t peak = 0;
        for (LONG i = first; i < last && peak != peak_max; ++i) {
          uint32_t v = ReadSlot(fine.get(), i, Width);
          if (v > peak) peak = v;
        }
        writer.Put(peak);
      }
    }
    writer.Finish();
  }
  Adopt(*this, coarse.Storage, coarse.Count, coarse.Defined, coarse.Width, coarse.Allocated);
  coarse.Storage = 0;
}

CBitData& CBitData::operator<<=(LONG n) {
  if (Storage == 0 || n <= 0) return *this;
  int64_t defined = static_cast<int64_t>(Defined) + n;
  Defined = static_cast<LONG>(defined < Count ? defined : Count);
  ShiftSlots(*this, n, true);
  return *this;
}

CBitData& CBitData::operator>>=(LONG n) {
  if (Storage == 0 || n <= 0) return *this;
  Defined = Defined > n ? Defined - n : 0;
  ShiftSlots(*this, n, false);
  return *this;
}

BOOL CBitData::Load(CFile& file) {
  try {
    BYTE header[kHeaderBytes];
    if (ReadFully(file, header, kHeaderBytes) != kHeaderBytes) return 0;
    LONG count = static_cast<LONG>(LoadWord<uint32_t>(header));
    LONG defined = static_cast<LONG>(LoadWord<uint32_t>(header + 4));
    BYTE width = header[8];
    return ReplaceStorage(*this, count, defined, width, [&](BYTE* packed, size_t block_size) {
      UINT bytes = static_cast<UINT>(block_size - kSpareBytes);
      if (ReadFully(file, packed, bytes) != bytes) return false;
      ClearTail(packed, bytes, static_cast<size_t>(count) * width);
      return true;
    });
  } catch (const CFileException&) {
    return 0;
  }
}

BOOL CBitData::Save(CFile& file) {
  BYTE header[kHeaderBytes];
  StoreWord<uint32_t>(header, static_cast<uint32_t>(Count));
  StoreWord<uint32_t>(header + 4, static_cast<uint32_t>(Defined));
  header[8] = Width;
  file.Write(header, kHeaderBytes);
  if (Storage == 0) return 1;
  UINT bytes = static_cast<UINT>(PackedSize(Count, Width));
  SlotAccess access(*this);
  if (access.get() != nullptr) {
    file.Write(access.get(), bytes);
  } else {
    // The block is gone from the pool: keep the record whole, slots 0.
    BYTE zeros[256] = {};
    for (UINT left = bytes; left > 0;) {
      UINT n = left < sizeof zeros ? left : static_cast<UINT>(sizeof zeros);
      file.Write(zeros, n);
      left -= n;
    }
  }
  return 1;
}

BYTE* CBitData::Lock() {
  if (Locked == nullptr && Storage != 0) Locked = MeterPoolLock(Storage);
  return Locked;
}

void CBitData::Unlock() {
  if (Locked == nullptr) return;
  MeterPoolUnlock(Storage);
  Locked = nullptr;
}

namespace tarvelle::metering {

void UseBitInstructions(bool on) { use_bit_instructions.store(on, std::memory_order_relaxed); }

bool BitInstructionsAllowed() { return use_bit_instructions.load(std::memory_order_relaxed); }

namespace {

// The instruction sets the word-wide paths may use, asked of the processor
// once.
struct ProcessorFeatures {
  bool bmi2 = false;
  bool avx2 = false;
  bool popcnt = false;
};

const ProcessorFeatures& Processor() {
  static const ProcessorFeatures features = [] {
    ProcessorFeatures f;
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    f.bmi2 = __builtin_cpu_supports("bmi2") != 0;
    f.avx2 = __builtin_cpu_supports("avx2") != 0;
    f.popcnt = __builtin_cpu_supports("popcnt") != 0;
#endif
    return f;
  }();
  return features;
}

}  // namespace

bool BitExtractOn() { return Processor().bmi2 && BitInstructionsAllowed(); }

bool WideLanesOn() {
#ifdef TARVELLE_HAS_AVX2_BUILD
  return Processor().avx2 && BitInstructionsAllowed();
#else
  return false;
#endif
}

bool PopcntOn() { return Processor().popcnt && BitInstructionsAllowed(); }

size_t FreshArrayBytes(const BYTE* bytes, size_t available, LONG* count) {
  if (available < kHeaderBytes) return 0;
  *count = static_cast<LONG>(LoadWord<uint32_t>(bytes));
  const LONG defined = static_cast<LONG>(LoadWord<uint32_t>(bytes + 4));
  const int64_t block_size = BlockSizeFor(*count, defined, bytes[8]);
  if (block_size == 0) return 0;
  const size_t packed = static_cast<size_t>(block_size - kSpareBytes);
  if (available - kHeaderBytes < packed) return 0;
  return kHeaderBytes + packed;
}

bool LoadFreshArray(CBitData& a, const BYTE* bytes) {
  const LONG count = static_cast<LONG>(LoadWord<uint32_t>(bytes));
  const LONG defined = static_cast<LONG>(LoadWord<uint32_t>(bytes + 4));
  const BYTE width = bytes[8];
  // As Load fills the block: the packed bytes, then the bits after the last
  // slot and the spare bytes 0.
  const bool loaded = ReplaceStorage(a, count, defined, width, [&](BYTE* packed, size_t size) {
    const size_t n = size - kSpareBytes;
    std::memcpy(packed, bytes + kHeaderBytes, n);
    ClearTail(packed, n, static_cast<size_t>(count) * width);
    return true;
  });
  if (loaded) a.Index = 0;
  return loaded;
}

}  // namespace tarvelle::metering
