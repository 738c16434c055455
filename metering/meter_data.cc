#include <tarvelle/meter_data.h>

#include <tarvelle/file.h>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <typeinfo>

#include "foundation/record_arena.h"
#include "metering/bit_data_internal.h"
#include "metering/meter_data_bits.h"
#include "metering/meter_data_internal.h"
#include "metering/meter_pool.h"

using tarvelle::metering::kMeterPoolMovable;
using tarvelle::metering::MeterPoolAlloc;
using tarvelle::metering::MeterPoolFree;
using tarvelle::metering::MeterPoolPeek;
using BlockLock = tarvelle::metering::MeterPoolBlockLock;
using tarvelle::metering::NewBlock;
using namespace tarvelle::metering::meter_bits;

namespace {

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
  ReplayFile(CFile& rest, const BYTE* taken, UINT count)
      : rest_(rest), taken_(taken), left_(count) {}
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

using tarvelle::foundation::RecordsOf;

void* CMeterData::operator new(std::size_t size) { return RecordsOf<CMeterData>::New(size); }
void CMeterData::operator delete(void* p, std::size_t size) noexcept {
  RecordsOf<CMeterData>::Delete(p, size);
}

// The header size a new meter starts with, spelled out in the header.
static_assert(kBaseHeader == 24);

CMeterData_CMeterValue::~CMeterData_CMeterValue() {
  if (Path != 0) MeterPoolFree(Path);
}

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
  if (fast && MergeFits(into, from) && into.Fine.Locked != nullptr && from.Fine.Locked != nullptr) {
    MergeWords(into, from);
  } else {
    MergeSlots(into, from);
  }
}

bool MergeHasFastPath(const CMeterData& into, const CMeterData& from) {
  return MergeFits(into, from);
}

bool SummaryFitsCompressed(const CMeterData& summary, const CMeterData& meter, LONG factor) {
  if (factor < 2 || !MergeFits(summary, meter)) return false;
  const int64_t f = factor;
  return meter.FineSlot * f == summary.FineSlot &&
         DefinedSlots(meter.Fine) <= meter.Fine.Count / f * f;
}

void SummariseMeter(CMeterData& summary, CMeterData& meter, LONG usage_slot, LONG usage_unit,
                    LONG factor, bool fast) {
  if (fast && SummaryFitsCompressed(summary, meter, factor)) {
    // Neither the usage nor the compression reads the summary, and the merge
    // reads nothing that the usage writes.
    meter.BuildUsage(usage_slot, usage_unit);
    meter.Compress(factor);
    MergeMeter(summary, meter, true);
    return;
  }
  MergeMeter(summary, meter, fast);
  BuildMeterUsage(meter, usage_slot, usage_unit, fast);
  meter.Compress(factor);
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

namespace {

// Slot i of an array as its proxy reads it: -1 outside the defined slots.
LONG SlotAt(CBitData& a, int64_t i) {
  if (a.Storage == 0 || i < 0 || i >= a.Defined) return -1;
  if (a.Locked == nullptr) return a[static_cast<LONG>(i)];
  const uint64_t bit = static_cast<uint64_t>(i) * static_cast<uint64_t>(a.Width);
  const uint32_t mask = (uint32_t{1} << a.Width) - 1;
  return static_cast<LONG>((Get32(a.Locked + bit / 8) >> (bit % 8)) & mask);
}

}  // namespace

namespace tarvelle::metering {

LONG ReadMeterAt(CMeterData& m, LONG t) {
  m.Cursor = t;
  if (!HasSlots(m)) return -1;
  const int64_t d = static_cast<int64_t>(m.End) - t - 1;
  const int64_t i = FloorDiv(d, m.FineSlot);
  if (i < 0) return 0;
  if (i < m.Fine.Count) return SlotAt(m.Fine, i);
  if (!HasCoarse(m)) return -1;
  const int64_t j = FloorDiv(d, m.CoarseSlot);
  if (j >= m.Coarse.Count) return -1;
  return SlotAt(m.Coarse, j);
}

}  // namespace tarvelle::metering

void CMeterData::GetPath(LPSTR buffer, WORD size) {
  if (buffer == nullptr || size == 0) return;
  std::memset(buffer, 0, size);
  tarvelle::metering::CopyPath(*this, buffer, size);
}

namespace tarvelle::metering {

size_t CopyPath(const CMeterData& m, char* buffer, size_t size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  if (m.Path == 0 || m.HeaderSize <= kBaseHeader) return 0;
  // Nothing allocates while the bytes are copied: the block stays put.
  LONG block_size = 0;
  const BYTE* text = MeterPoolPeek(m.Path, &block_size);
  if (text == nullptr) return 0;
  const size_t limit = std::min<size_t>(size - 1, m.HeaderSize - kBaseHeader);
  size_t n = 0;
  for (; n < limit && text[n] != 0; ++n) buffer[n] = static_cast<char>(text[n]);
  buffer[n] = '\0';
  return n;
}

}  // namespace tarvelle::metering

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
  if (fast && UsageFits(m, usage_slot) && m.Fine.Locked != nullptr && m.Usage.Locked != nullptr) {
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

namespace tarvelle::metering {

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
      if (!ProductTextFits(path, path_bytes)) return 0;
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
