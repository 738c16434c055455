#include <tarvelle/meter_data.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <tarvelle/file.h>
#include <iterator>
#include <limits>
#include <typeinfo>

#include "metering/bit_data_internal.h"
#include "metering/meter_data_internal.h"
#include "metering/meter_pool.h"

using tarvelle::metering::kMeterPoolMovable;
using tarvelle::metering::MeterPoolAlloc;
using tarvelle::metering::MeterPoolPeek;
using tarvelle::metering::MeterPoolFree;
using BlockLock = tarvelle::metering::MeterPoolBlockLock;

namespace {

// Times are 32-bit in every stored field; all arithmetic on them is 64-bit
// so that End - t - 1, slot starts and long scans cannot overflow.
constexpr int64_t kMinTime = std::numeric_limits<LONG>::min();
constexpr int64_t kMaxTime = std::numeric_limits<LONG>::max();

constexpr WORD kBaseHeader = 24;      // the header words after HeaderSize
constexpr int64_t kMaxPath = 259;     // characters of a product string
constexpr LONG kUsageWidth = 8;       // bits of a usage slot
constexpr LONG kUsageMax = 255;       // daily sums saturate here

using Meter = CMeterData_CMeterValue;

// Floor division for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

LONG Saturate(int64_t v) { return static_cast<LONG>(std::min(v, kMaxTime)); }

// A shift count for an array: counts of Count or more all clear it.
LONG ShiftCount(int64_t n) { return static_cast<LONG>(std::min(n, kMaxTime)); }

bool HasSlots(const Meter& m) { return m.FineSlot > 0; }
bool HasCoarse(const Meter& m) { return m.CoarseSlot > 0; }

// An array of count slots of slot seconds ending at end keeps every slot
// boundary inside the 32-bit time range.
bool MappingFits(int64_t end, int64_t slot, int64_t count) {
  if (slot <= 0 || count < 0) return false;
  int64_t span = slot * count;
  return span <= kMaxTime && end - span >= kMinTime;
}

uint32_t Get32(const BYTE* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

void Put32(BYTE* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

// The 64 bits from byte `byte` of a packed string of size bytes, least
// significant first; bytes past the end read as 0.
uint64_t Get64(const BYTE* p, int64_t size, int64_t byte) {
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
// bits; f receives each word and returns true to stop early.
template <class F>
void ForBitWords(const BYTE* p, int64_t size, int64_t from, int64_t to, F f) {
  while (from < to) {
    const int shift = static_cast<int>(from % 8);
    const int64_t n = std::min<int64_t>(to - from, 64 - shift);
    uint64_t bits = Get64(p, size, from / 8) >> shift;
    if (n < 64) bits &= (uint64_t{1} << n) - 1;
    if (f(bits)) return;
    from += n;
  }
}

bool AnyBit(const BYTE* p, int64_t size, int64_t from, int64_t to) {
  bool any = false;
  ForBitWords(p, size, from, to, [&](uint64_t bits) { return any = bits != 0; });
  return any;
}

// Set bits of a word, inline on every target (the baseline x86-64 has no
// popcount instruction, and the library call costs more than this).
int PopCount(uint64_t v) {
#if defined(__POPCNT__) || !defined(__x86_64__)
  return std::popcount(v);
#else
  v -= (v >> 1) & 0x5555555555555555;
  v = (v & 0x3333333333333333) + ((v >> 2) & 0x3333333333333333);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int>((v * 0x0101010101010101) >> 56);
#endif
}

int64_t CountBits(const BYTE* p, int64_t size, int64_t from, int64_t to) {
  int64_t n = 0;
  ForBitWords(p, size, from, to, [&](uint64_t bits) {
    n += PopCount(bits);
    return false;
  });
  return n;
}

// Slots of an array that hold data, and its packed bytes.
int64_t DefinedSlots(const CBitData& a) {
  return std::clamp<int64_t>(a.Defined, 0, std::max<LONG>(a.Count, 0));
}
int64_t PackedBytes(const CBitData& a) {
  return (static_cast<int64_t>(std::max<LONG>(a.Count, 0)) * a.Width + 7) / 8;
}

LONG GetLong(const BYTE* p) { return static_cast<LONG>(Get32(p)); }
void PutLong(BYTE* p, LONG v) { Put32(p, static_cast<uint32_t>(v)); }

// Reads until count bytes arrived or the file has no more.
bool ReadExactly(CFile& file, void* buffer, UINT count) {
  UINT total = 0;
  while (total < count) {
    UINT got = file.Read(static_cast<BYTE*>(buffer) + total, count - total);
    if (got == 0) return false;
    total += got;
  }
  return true;
}

// A file read through bytes already taken from it: Read hands out the bytes
// first, then continues in the file.
class ReplayFile : public CFile {
 public:
  ReplayFile(CFile& rest, const BYTE* taken, UINT count) : rest_(rest), taken_(taken), left_(count) {}
  UINT Read(void* buffer, UINT count) override {
    if (left_ == 0) return rest_.Read(buffer, count);
    const UINT n = std::min(count, left_);
    std::memcpy(buffer, taken_, n);
    taken_ += n;
    left_ -= n;
    return n;
  }

 private:
  CFile& rest_;
  const BYTE* taken_;
  UINT left_;
};

// Holds an array locked for a scan unless someone already holds it; so a
// meter merged into itself is locked once.
class ArrayLock {
 public:
  explicit ArrayLock(CBitData& array) : array_(array) {
    if (array_.Locked == nullptr) mine_ = array_.Lock() != nullptr;
  }
  ArrayLock(const ArrayLock&) = delete;
  ArrayLock& operator=(const ArrayLock&) = delete;
  ~ArrayLock() {
    if (mine_) array_.Unlock();
  }

 private:
  CBitData& array_;
  bool mine_ = false;
};

// A pool block holding bytes, or 0 when the pool has none.
DWORD NewBlock(const BYTE* bytes, size_t size) {
  DWORD handle = MeterPoolAlloc(kMeterPoolMovable, static_cast<WORD>(size));
  if (handle == 0) return 0;
  BlockLock block(handle);
  if (block.get() == nullptr) {
    MeterPoolFree(handle);
    return 0;
  }
  std::memcpy(block.get(), bytes, size);
  return handle;
}

// Gives up an array's storage; the array is then empty.
void ReleaseArray(CBitData& array) {
  array.Unlock();
  MeterPoolFree(array.Storage);
  array.Storage = 0;
  array.Count = 0;
  array.Defined = 0;
  array.Width = 0;
  array.Allocated = 0;
}

// Exchanges the contents of two unlocked arrays.
void SwapArrays(CBitData& a, CBitData& b) {
  a.Unlock();
  b.Unlock();
  std::swap(a.Storage, b.Storage);
  std::swap(a.Index, b.Index);
  std::swap(a.Count, b.Count);
  std::swap(a.Defined, b.Defined);
  std::swap(a.Width, b.Width);
  std::swap(a.Allocated, b.Allocated);
}

// Sets up one array of a meter for the interval start..end. Returns false
// when the array cannot be had; the caller then drops that resolution.
bool InitArray(CBitData& array, int64_t start, int64_t end, LONG count, LONG slot, BYTE width) {
  if (count <= 0 || !MappingFits(end, slot, count)) return false;
  int64_t defined = std::clamp<int64_t>((end - start) / slot + 1, 0, count);
  return array.Init(count, static_cast<LONG>(defined), width, 0) != 0;
}

// The value at time t, as the proxy read gives it: 0 after End, -1 where no
// slot holds data.
LONG ReadAt(Meter& m, int64_t t) {
  if (!HasSlots(m)) return -1;
  int64_t d = m.End - t - 1;
  int64_t i = FloorDiv(d, m.FineSlot);
  if (i < 0) return 0;
  if (i < m.Fine.Count) return m.Fine[static_cast<LONG>(i)];
  if (!HasCoarse(m)) return -1;
  int64_t j = FloorDiv(d, m.CoarseSlot);
  if (j >= m.Coarse.Count) return -1;
  return m.Coarse[static_cast<LONG>(j)];
}

// Records v at time t, as the proxy write does. A write whose new End would
// not fit the 32-bit field is ignored.
void WriteAt(Meter& m, int64_t t, LONG v) {
  if (!HasSlots(m)) {
    if (t > m.End && t + 1 <= kMaxTime) m.End = static_cast<LONG>(t + 1);
    return;
  }
  if (v < 0) return;
  const int64_t fine_slot = m.FineSlot;
  int64_t d = m.End - t - 1;
  int64_t i = FloorDiv(d, fine_slot);
  if (i >= 0) {
    if (i < m.Fine.Count) m.Fine[static_cast<LONG>(i)] = v;
    if (HasCoarse(m)) {
      int64_t j = d / m.CoarseSlot;
      if (j < m.Coarse.Count) m.Coarse[static_cast<LONG>(j)] = v;
    }
    return;
  }
  // After the newest slot: move End forward and everything older back.
  int64_t overshoot = t - m.End + 1;
  if (HasCoarse(m)) {
    const int64_t coarse_slot = m.CoarseSlot;
    int64_t k = overshoot / coarse_slot + 1;
    int64_t end = m.End + k * coarse_slot;
    if (end > kMaxTime) return;
    m.End = static_cast<LONG>(end);
    m.Coarse <<= ShiftCount(k);
    m.Coarse[0] = v;
    m.Fine <<= ShiftCount(k * coarse_slot / fine_slot);
    int64_t fi = (end - t - 1) / fine_slot;
    if (fi < m.Fine.Count) m.Fine[static_cast<LONG>(fi)] = v;
  } else {
    if (t + 1 > kMaxTime) return;
    m.Fine <<= ShiftCount((overshoot + fine_slot - 1) / fine_slot);
    m.End = static_cast<LONG>(t + 1);
    m.Fine[0] = v;
  }
}

// The sampling step of a meter at time u when it is merged into another.
int64_t SampleStep(const Meter& b, int64_t u) {
  if (HasCoarse(b) && (b.End - u) / b.FineSlot > b.Fine.Count) return b.CoarseSlot;
  return b.FineSlot;
}

// The next sample time of b below u: the step down, or, from a time at or
// after b's End (where b reads 0 throughout), straight to the first sample
// below End.
int64_t NextSample(const Meter& b, int64_t u) {
  int64_t step = SampleStep(b, u);
  if (u >= b.End) return u - ((u - b.End) / step + 1) * step;
  return u - step;
}

// Adds to an 8-bit usage slot, saturating at 255.
void AddUsage(CBitData& usage, int64_t slot, int64_t amount) {
  if (amount <= 0 || slot < 0 || slot >= usage.Count) return;
  LONG cur = usage[static_cast<LONG>(slot)];
  if (cur < 0) return;
  usage[static_cast<LONG>(slot)] = static_cast<LONG>(std::min<int64_t>(cur + amount, kUsageMax));
}

}  // namespace

CMeterData_CMeterValue::CMeterData_CMeterValue()
    : UsageSlot(0),
      UsageUnit(0),
      Cursor(0),
      HeaderSize(kBaseHeader),
      Path(0),
      FileDate(0),
      End(0),
      FineSlot(0),
      CoarseSlot(0),
      Options(0),
      State(0) {}

CMeterData_CMeterValue::~CMeterData_CMeterValue() { MeterPoolFree(Path); }

CMeterData_CMeterValue& CMeterData_CMeterValue::operator=(LONG value) {
  WriteAt(*this, Cursor, value);
  return *this;
}

CMeterData_CMeterValue::operator LONG() const {
  // Reading selects slots in the arrays' own proxies.
  return ReadAt(const_cast<CMeterData_CMeterValue&>(*this), Cursor);
}

BOOL CMeterData::Init(LPCSTR path, LONG file_date, LONG start, LONG end, LONG fine_count,
                      LONG fine_slot, LONG coarse_count, LONG coarse_slot, BYTE width) {
  // A negative slot length stands for no array.
  if (fine_slot < 0) fine_slot = 0;
  if (coarse_slot < 0) coarse_slot = 0;
  if (coarse_slot != 0 && coarse_slot < fine_slot) {
    std::swap(fine_count, coarse_count);
    std::swap(fine_slot, coarse_slot);
  }
  // An array that cannot be set up (a refused shape, or no pool block) is
  // dropped with its resolution, so that nothing maps onto a missing block.
  if (fine_slot != 0 && !InitArray(Fine, start, end, fine_count, fine_slot, width)) {
    ReleaseArray(Fine);
    fine_slot = 0;
  }
  if (coarse_slot != 0 && !InitArray(Coarse, start, end, coarse_count, coarse_slot, width)) {
    ReleaseArray(Coarse);
    coarse_slot = 0;
  }
  FileDate = file_date;
  End = end;
  FineSlot = fine_slot;
  CoarseSlot = coarse_slot;

  // The product string, cut to 259 characters; without a pool block the
  // meter keeps no path.
  DWORD new_path = 0;
  WORD header = kBaseHeader;
  if (path != nullptr && path[0] != '\0') {
    size_t len = 0;
    while (len < kMaxPath && path[len] != '\0') ++len;
    BYTE text[kMaxPath + 1];
    std::memcpy(text, path, len);
    text[len] = 0;
    new_path = NewBlock(text, len + 1);
    if (new_path != 0) header = static_cast<WORD>(kBaseHeader + len + 1);
  }
  MeterPoolFree(Path);
  Path = new_path;
  HeaderSize = header;
  return 1;
}

BOOL CMeterData::Define(LONG start) {
  if (!HasSlots(*this)) return 0;
  int64_t fine = (static_cast<int64_t>(End) - start) / FineSlot;
  if (fine < 0 || fine > Fine.Count) return 0;
  int64_t coarse = 0;
  if (HasCoarse(*this)) {
    coarse = (static_cast<int64_t>(End) - start) / CoarseSlot;
    if (coarse < 0 || coarse > Coarse.Count) return 0;
  }
  if (!Fine.Define(static_cast<LONG>(fine))) return 0;
  if (HasCoarse(*this) && !Coarse.Define(static_cast<LONG>(coarse))) return 0;
  return 1;
}

void CMeterData::Compress(LONG factor) {
  if (factor <= 1 || !HasSlots(*this)) return;
  int64_t slot = static_cast<int64_t>(FineSlot) * factor;
  if (slot > kMaxTime) return;
  // The array leaves a Count below the factor (or a pool without room) as
  // it was; the slot length follows only a real compression.
  LONG before = Fine.Count;
  Fine.Compress(factor);
  if (Fine.Count != before) FineSlot = static_cast<LONG>(slot);
}

namespace {

// Whether a merge of b into a can take the word-wide scan: both end at the
// same instant without coarse arrays, b has one-bit slots, and every slot of
// a covers a whole number of b's slots. The general scan then adds 1 to a
// slot of a that is below its maximum exactly when a defined slot of b that
// it covers is set.
bool MergeFits(const CMeterData& a, const CMeterData& b) {
  return &a != &b && HasSlots(a) && HasSlots(b) && a.End == b.End && !HasCoarse(a) &&
         !HasCoarse(b) && a.FineSlot % b.FineSlot == 0 && b.Fine.Width == 1 &&
         a.Fine.Width >= 1 && a.Fine.Width <= 25;
}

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

// The word-wide merge over the held fine arrays of a and b: target slot i
// covers the source bits i*r .. i*r + r - 1, cut at the source's defined
// slots, and gains 1 when one of them is set and it is below its maximum.
template <int kWidth>
void MergeWords(CMeterData& a, const CMeterData& b) {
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
  const int64_t slots =
      std::min({DefinedSlots(a.Fine), visited, (from_slots + r - 1) / r});
  if (r > 56) {
    for (int64_t i = 0; i < slots; ++i) {
      const bool any = AnyBit(from, from_bytes, i * r, std::min(i * r + r, from_slots));
      BumpSlot<kWidth>(to, width, i, any);
    }
    return;
  }
  // Groups of target slots whose source bits fit one 64-bit window at any
  // bit offset; a window without set bits skips the whole group.
  const int64_t group = 56 / r;
  const uint64_t mask = (uint64_t{1} << r) - 1;
  for (int64_t i = 0; i < slots; i += group) {
    const int64_t first = i * r;
    const int64_t bits = std::min(group * r, from_slots - first);
    uint64_t window = Get64(from, from_bytes, first / 8) >> (first % 8);
    window &= (uint64_t{1} << bits) - 1;
    if (window == 0) continue;
    const int64_t n = std::min(group, slots - i);
    for (int64_t k = 0; k < n; ++k, window >>= r) {
      BumpSlot<kWidth>(to, width, i + k, (window & mask) != 0);
    }
  }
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

// The general merge, slot by slot through the time mapping; the fine arrays
// are held by the caller.
void MergeSlots(CMeterData& a, CMeterData& b) {
  const int64_t max_a = (int64_t{1} << a.Fine.Width) - 1;
  const int64_t max_b = (int64_t{1} << b.Fine.Width) - 1;
  const int64_t fine_slot = a.FineSlot;

  // Fine phase: each fine slot of a, newest first.
  int64_t t = static_cast<int64_t>(a.End) - 1;
  const int64_t fine_stop = static_cast<int64_t>(a.End) - fine_slot * a.Fine.Count;
  bool undefined = false;
  for (; t > fine_stop; t -= fine_slot) {
    LONG cur = ReadAt(a, t);
    if (cur < 0) {
      undefined = true;
      break;
    }
    const int64_t room = std::min(max_a - cur, max_b);
    int64_t best = -1;
    for (int64_t u = t; u > t - fine_slot; u = NextSample(b, u)) {
      LONG w = ReadAt(b, u);
      if (w == 0) continue;
      if (w < 0) break;
      if (w >= room) {
        best = room;
        break;
      }
      best = std::max<int64_t>(best, w);
    }
    if (best > 0) WriteAt(a, t, static_cast<LONG>(cur + best));
  }

  // Coarse phase: the coarse slots older than the fine ones.
  if (HasCoarse(a) && !undefined) {
    ArrayLock a_coarse(a.Coarse);
    const int64_t coarse_slot = a.CoarseSlot;
    for (;; t -= coarse_slot) {
      LONG cur = ReadAt(a, t);
      if (cur < 0) break;
      const int64_t room = max_a - cur;
      int64_t best = -1;
      for (int64_t u = t; u > t - coarse_slot; u = NextSample(b, u)) {
        LONG w = ReadAt(b, u);
        if (w < 0) break;
        if (w >= room) {
          best = room;
          break;
        }
        if (w >= max_b) {
          best = max_b;
          break;
        }
        best = std::max<int64_t>(best, w);
      }
      if (best > 0) WriteAt(a, t, static_cast<LONG>(cur + best));
    }
  }
}

}  // namespace

namespace tarvelle::metering {

void MergeMeter(CMeterData& into, CMeterData& from, bool fast) {
  if (!HasSlots(into) || !HasSlots(from)) return;
  ArrayLock a_fine(into.Fine);
  ArrayLock b_fine(from.Fine);
  if (fast && MergeFits(into, from) && into.Fine.Locked != nullptr &&
      from.Fine.Locked != nullptr) {
    MergeWords(into, from);
  } else {
    MergeSlots(into, from);
  }
}

bool MergeHasFastPath(const CMeterData& into, const CMeterData& from) {
  return MergeFits(into, from);
}

}  // namespace tarvelle::metering

CMeterData& CMeterData::operator+=(CMeterData& other) {
  tarvelle::metering::MergeMeter(*this, other, true);
  return *this;
}

LONG CMeterData::GetUsage(LONG from, LONG to) {
  const int64_t a = from, b = to, end = End;
  if (end - a <= 0) return 0;
  if (UsageSlot > 0) {
    // Usage slot k (k = 1, 2, ...) is (End - (a + k*U)) / U = q - k while
    // a + k*U stays at or below both b and End; only the defined ones add.
    const int64_t u = UsageSlot;
    const int64_t q = (end - a) / u;
    const int64_t k_last = std::min(q, FloorDiv(b - a, u));
    const int64_t k_first = std::max<int64_t>(1, q - Usage.Defined + 1);
    ArrayLock lock(Usage);
    int64_t sum = 0;
    for (int64_t k = k_first; k <= k_last; ++k) {
      LONG v = Usage[static_cast<LONG>(q - k)];
      if (v > 0) sum += static_cast<int64_t>(UsageUnit) * v;
    }
    return Saturate(sum);
  }
  if (!HasSlots(*this)) return 0;
  const int64_t count = Fine.Count;
  const int64_t ib = std::clamp<int64_t>((end - b - 1) / FineSlot, 0, count);
  const int64_t ia = std::clamp<int64_t>((end - a - 1) / FineSlot, 0, count);
  ArrayLock lock(Fine);
  int64_t used = 0;
  for (int64_t i = ib; i < ia; ++i) {
    if (static_cast<LONG>(Fine[static_cast<LONG>(i)]) > 0) ++used;
  }
  return Saturate(used * FineSlot);
}

LONG CMeterData::GetRange(LONG from, LONG to) {
  if (!HasSlots(*this)) return -1;
  const int64_t a = from, b = to, end = End, fine_slot = FineSlot;
  if (a >= b) return -1;
  ArrayLock fine_lock(Fine);
  ArrayLock coarse_lock(Coarse);
  const int64_t fine_start = end - fine_slot * Fine.Count;
  int64_t best = -1;
  // Times a, a + FineSlot, ... below b. Where many of them fall on one
  // coarse slot, or on no slot at all, the scan jumps to the next time that
  // can read something else.
  for (int64_t t = a; t < b;) {
    const int64_t d = end - t - 1;
    if (d < 0) {
      best = std::max<int64_t>(best, 0);  // every later time reads 0 too
      break;
    }
    if (t >= fine_start) {
      best = std::max<int64_t>(best, ReadAt(*this, t));
      t += fine_slot;
      continue;
    }
    int64_t next = fine_start;
    if (HasCoarse(*this)) {
      const int64_t coarse_slot = CoarseSlot;
      const int64_t j = d / coarse_slot;
      if (j < Coarse.Count) {
        best = std::max<int64_t>(best, ReadAt(*this, t));
        next = std::min(next, end - j * coarse_slot);
      } else {
        next = std::min(next, end - Coarse.Count * coarse_slot);
      }
    }
    t = a + (next - a + fine_slot - 1) / fine_slot * fine_slot;
  }
  Cursor = static_cast<LONG>(a + (b - 1 - a) / fine_slot * fine_slot);
  return static_cast<LONG>(best);
}

void CMeterData::GetPath(LPSTR buffer, WORD size) {
  if (buffer == nullptr || size == 0) return;
  std::memset(buffer, 0, size);
  if (Path == 0 || HeaderSize <= kBaseHeader) return;
  BlockLock block(Path);
  if (block.get() == nullptr) return;
  const size_t limit = std::min<size_t>(size - 1, HeaderSize - kBaseHeader);
  const BYTE* text = block.get();
  for (size_t i = 0; i < limit && text[i] != 0; ++i) buffer[i] = static_cast<char>(text[i]);
}

namespace {

// Whether a usage summary can count set bits word by word: one-bit fine
// slots and a whole number of them per usage slot.
bool UsageFits(const CMeterData& m, LONG usage_slot) {
  return HasSlots(m) && usage_slot > 0 && usage_slot % m.FineSlot == 0 && m.Fine.Width == 1;
}

// The usage summary of one-bit fine slots over the held arrays: each usage
// slot gets per for every set defined fine slot it covers, saturating at 255.
void CountUsageWords(CMeterData& m, int64_t r, int64_t per) {
  const BYTE* packed = m.Fine.Locked;
  const int64_t bytes = PackedBytes(m.Fine);
  const int64_t defined = DefinedSlots(m.Fine);
  BYTE* usage = m.Usage.Locked;  // 8-bit slots: slot s is byte s
  const int64_t slots = m.Usage.Count;
  for (int64_t s = 0; s < slots && s * r < defined; ++s) {
    const int64_t n = CountBits(packed, bytes, s * r, std::min(s * r + r, defined));
    if (n > 0) usage[s] = static_cast<BYTE>(std::min<int64_t>(n * per, kUsageMax));
  }
}

}  // namespace

namespace tarvelle::metering {

void BuildMeterUsage(CMeterData& m, LONG usage_slot, LONG usage_unit, bool fast) {
  if (!HasSlots(m) || usage_slot <= 0 || usage_unit <= 0) return;
  const int64_t fine_slot = m.FineSlot;
  const int64_t count = m.Fine.Count;
  // Less than one usage slot of data leaves the meter without a summary.
  const int64_t c = fine_slot * count / usage_slot;
  if (c <= 0 || c > kMaxTime) return;
  if (!m.Usage.Init(static_cast<LONG>(c), static_cast<LONG>(c), kUsageWidth, 0)) return;
  m.UsageSlot = usage_slot;
  m.UsageUnit = usage_unit;
  const int64_t per = fine_slot / usage_unit;
  if (per <= 0) return;

  ArrayLock fine_lock(m.Fine);
  ArrayLock usage_lock(m.Usage);
  if (fast && UsageFits(m, usage_slot) && m.Fine.Locked != nullptr &&
      m.Usage.Locked != nullptr) {
    CountUsageWords(m, usage_slot / fine_slot, per);
    return;
  }
  // Sums for one usage slot at a time; the target slot never moves back.
  int64_t slot = -1;
  int64_t sum = 0;
  auto add = [&](int64_t to_slot, int64_t amount) {
    if (to_slot != slot) {
      AddUsage(m.Usage, slot, sum);
      slot = to_slot;
      sum = 0;
    }
    sum = std::min<int64_t>(sum + amount, kUsageMax);
  };
  if (usage_slot % fine_slot == 0) {
    // A whole number of fine slots per usage slot: one pass over the packed
    // fine slots.
    const int64_t r = usage_slot / fine_slot;
    const BYTE* packed = m.Fine.Locked;
    const LONG width = m.Fine.Width;
    const uint32_t mask = (uint32_t{1} << width) - 1;
    const int64_t defined = std::min<int64_t>(m.Fine.Defined, count);
    for (int64_t i = 0; packed != nullptr && i < defined; ++i) {
      uint64_t bit = static_cast<uint64_t>(i) * width;
      uint32_t v = (Get32(packed + bit / 8) >> (bit % 8)) & mask;
      if (v != 0) add(i / r, per);
    }
  } else {
    // Fine slot i is sampled at t = End - 1 - i * FineSlot and counts in
    // usage slot (End - t) / U.
    for (int64_t i = 0; i < count; ++i) {
      LONG v = m.Fine[static_cast<LONG>(i)];
      if (v < 0) break;
      if (v > 0) add((1 + i * fine_slot) / usage_slot, v * per);
    }
  }
  AddUsage(m.Usage, slot, sum);
}

bool UsageHasFastPath(const CMeterData& m, LONG usage_slot) { return UsageFits(m, usage_slot); }

}  // namespace tarvelle::metering

void CMeterData::BuildUsage(LONG usage_slot, LONG usage_unit) {
  tarvelle::metering::BuildMeterUsage(*this, usage_slot, usage_unit, true);
}

namespace {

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

// Load of a record in memory with only a fine array, whose array has the
// shape of the meter's own and whose product string the size of the meter's
// own block: the record is checked as Load checks it and copied into the
// meter's blocks, and nothing is allocated or freed. False, with the meter
// and the file's position as they were, for any other record; Load then
// reads it the general way.
bool LoadInPlace(CMeterData& m, CFile& file) {
  CMemFile* mem = AsMemFile(file);
  if (mem == nullptr) return false;
  const DWORD at = mem->GetPosition();
  const DWORD length = mem->GetLength();
  if (at >= length) return false;
  const BYTE* p = mem->GetData() + at;
  size_t available = length - at;
  if (available < 2 + kBaseHeader) return false;
  const WORD header_size = static_cast<WORD>(p[0] | p[1] << 8);
  if (header_size < kBaseHeader || header_size > kBaseHeader + kMaxPath + 1) return false;
  const BYTE* header = p + 2;
  const LONG end = GetLong(header + 4);
  const LONG fine_slot = GetLong(header + 8);
  if (fine_slot <= 0 || GetLong(header + 12) != 0) return false;
  const size_t path_bytes = header_size - kBaseHeader;
  available -= 2 + kBaseHeader;
  if (available < path_bytes) return false;
  const BYTE* path = header + kBaseHeader;
  if (path_bytes > 0) {
    if (path[path_bytes - 1] != 0) return false;
    for (size_t i = 0; i + 1 < path_bytes; ++i) {
      if (path[i] < 0x20) return false;
    }
  }
  const BYTE* array = path + path_bytes;
  BYTE* fine_block = nullptr;
  const size_t array_bytes =
      tarvelle::metering::InPlaceArrayBytes(m.Fine, array, available - path_bytes, &fine_block);
  if (array_bytes == 0 || !MappingFits(end, fine_slot, m.Fine.Count)) return false;
  LONG block_size = -1;
  BYTE* path_block = nullptr;
  if (path_bytes > 0 && ((path_block = MeterPoolPeek(m.Path, &block_size)) == nullptr ||
                         block_size != static_cast<LONG>(path_bytes))) {
    return false;
  }
  // Nothing below can fail, and nothing allocates or frees until the array
  // is written.
  tarvelle::metering::LoadArrayInPlace(m.Fine, array, fine_block);
  if (path_bytes > 0) {
    std::memcpy(path_block, path, path_bytes);
  } else {
    MeterPoolFree(m.Path);
    m.Path = 0;
  }
  m.HeaderSize = header_size;
  m.FileDate = GetLong(header);
  m.End = end;
  m.FineSlot = fine_slot;
  m.CoarseSlot = 0;
  m.Options = GetLong(header + 16);
  m.State = GetLong(header + 20);
  mem->Seek(static_cast<LONG>(at + 2 + kBaseHeader + path_bytes + array_bytes), CFile::begin);
  return true;
}

}  // namespace

namespace tarvelle::metering {

BOOL LoadMeter(CMeterData& m, CFile& file, bool fast) {
  try {
    if (fast && LoadInPlace(m, file)) return 1;
    // Everything is read and checked before the meter changes, so that a
    // refused record leaves the meter as it was.
    BYTE size_bytes[2];
    if (!ReadExactly(file, size_bytes, 2)) return 0;
    const WORD header_size = static_cast<WORD>(size_bytes[0] | size_bytes[1] << 8);
    if (header_size < kBaseHeader || header_size > kBaseHeader + kMaxPath + 1) return 0;
    BYTE header[kBaseHeader];
    if (!ReadExactly(file, header, kBaseHeader)) return 0;
    const LONG file_date = GetLong(header);
    const LONG end = GetLong(header + 4);
    const LONG fine_slot = GetLong(header + 8);
    const LONG coarse_slot = GetLong(header + 12);
    if (fine_slot < 0 || coarse_slot < 0) return 0;

    // The product string: characters of 0x20 and up, ended by a NUL that is
    // the block's last byte.
    const size_t path_bytes = header_size - kBaseHeader;
    BYTE path[kMaxPath + 1];
    if (path_bytes > 0) {
      if (!ReadExactly(file, path, static_cast<UINT>(path_bytes))) return 0;
      if (path[path_bytes - 1] != 0) return 0;
      for (size_t i = 0; i + 1 < path_bytes; ++i) {
        if (path[i] < 0x20) return 0;
      }
    }

    CBitData fine, coarse;
    if (fine_slot != 0 && (!fine.Load(file) || !MappingFits(end, fine_slot, fine.Count))) return 0;
    if (coarse_slot != 0 && (!coarse.Load(file) || !MappingFits(end, coarse_slot, coarse.Count))) {
      return 0;
    }
    DWORD new_path = 0;
    if (path_bytes > 0 && (new_path = NewBlock(path, path_bytes)) == 0) return 0;

    m.HeaderSize = header_size;
    m.FileDate = file_date;
    m.End = end;
    m.FineSlot = fine_slot;
    m.CoarseSlot = coarse_slot;
    m.Options = GetLong(header + 16);
    m.State = GetLong(header + 20);
    MeterPoolFree(m.Path);
    m.Path = new_path;
    if (fine_slot != 0) SwapArrays(m.Fine, fine);
    if (coarse_slot != 0) SwapArrays(m.Coarse, coarse);
    return 1;
  } catch (const CException&) {
    return 0;
  }
}

}  // namespace tarvelle::metering

BOOL CMeterData::Load(CFile& file) { return tarvelle::metering::LoadMeter(*this, file, true); }

BOOL CMeterData::Save(CFile& file) {
  try {
    const size_t path_bytes = HeaderSize > kBaseHeader ? HeaderSize - kBaseHeader : 0;
    BlockLock path(path_bytes > 0 ? Path : 0);
    if (path_bytes > 0 && path.get() == nullptr) return 0;
    BYTE header[2 + kBaseHeader];
    header[0] = static_cast<BYTE>(HeaderSize);
    header[1] = static_cast<BYTE>(HeaderSize >> 8);
    PutLong(header + 2, FileDate);
    PutLong(header + 6, End);
    PutLong(header + 10, FineSlot);
    PutLong(header + 14, CoarseSlot);
    PutLong(header + 18, Options);
    PutLong(header + 22, State);
    file.Write(header, sizeof header);
    if (path_bytes > 0) file.Write(path.get(), static_cast<UINT>(path_bytes));
    if (FineSlot != 0 && !Fine.Save(file)) return 0;
    if (CoarseSlot != 0 && !Coarse.Save(file)) return 0;
    return 1;
  } catch (const CException&) {
    return 0;
  }
}

BOOL CMeterData::LoadUsage(CFile& file) {
  try {
    BYTE head[4];
    if (!ReadExactly(file, head, 4)) return 0;
    const LONG slot = GetLong(head);
    if (slot == 0) {
      UsageSlot = 0;
      return 1;
    }
    if (slot < 0) return 0;
    if (!ReadExactly(file, head, 4)) return 0;
    const LONG unit = GetLong(head);
    if (unit <= 0) return 0;
    // A summary over less than one usage slot is written with an array of
    // no slots (count, defined count and width 0); it reads as no summary.
    BYTE array_head[9];
    if (!ReadExactly(file, array_head, sizeof array_head)) return 0;
    if (std::all_of(std::begin(array_head), std::end(array_head), [](BYTE b) { return b == 0; })) {
      UsageSlot = 0;
      return 1;
    }
    ReplayFile array_file(file, array_head, sizeof array_head);
    CBitData usage;
    if (!usage.Load(array_file) || !MappingFits(0, slot, usage.Count)) return 0;
    UsageSlot = slot;
    UsageUnit = unit;
    SwapArrays(Usage, usage);
    return 1;
  } catch (const CException&) {
    return 0;
  }
}

BOOL CMeterData::SaveUsage(CFile& file) {
  try {
    BYTE head[8];
    PutLong(head, UsageSlot);
    if (UsageSlot == 0) {
      file.Write(head, 4);
      return 1;
    }
    PutLong(head + 4, UsageUnit);
    file.Write(head, 8);
    return Usage.Save(file);
  } catch (const CException&) {
    return 0;
  }
}
