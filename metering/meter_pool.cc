#include "metering/meter_pool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

// Under AddressSanitizer the bytes of a segment that no block owns (free
// runs, the padding of blocks, the 16 bytes after the heap) are poisoned,
// so that a reach past the end of a block is reported where it happens.
#if defined(__SANITIZE_ADDRESS__)
#define TARVELLE_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVELLE_POOL_ASAN 1
#endif
#endif
#ifdef TARVELLE_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tarvelle::metering {
namespace {

// Blocks start on 4-byte boundaries and take at least 4 bytes, so that every
// block, even one of no bytes, has an address of its own.
constexpr size_t kGranule = 4;

size_t Footprint(WORD size) {
  size_t rounded = (static_cast<size_t>(size) + kGranule - 1) / kGranule * kGranule;
  return rounded == 0 ? kGranule : rounded;
}

// Segment handles are drawn from one counter for the whole process, so that
// the pools of different library contexts hand out different handles and a
// handle that outlives its pool is not taken for another pool's block.
std::atomic<uint32_t> g_next_segment{1};

WORD HighHalf(DWORD handle) { return static_cast<WORD>(handle >> 16); }
WORD LowHalf(DWORD handle) { return static_cast<WORD>(handle & 0xFFFF); }

}  // namespace

struct MeterPool::Block {
  WORD handle;     // block handle within its segment; 0 = a free slot
  WORD offset;     // first byte, from the segment's start
  WORD size;       // bytes requested
  WORD footprint;  // bytes taken in the heap: size rounded up
  uint32_t locks;  // outstanding locks; a locked block does not move
  uint32_t rank;   // its entry in the segment's order
};

namespace {

// Block handle -> slot of the segment's block table, by open addressing with
// linear probing. An entry is (handle << 16) | slot; 0 is an empty bucket
// (no block has handle 0). Handles come from a counter, so they are spread
// by a multiplicative hash: consecutive handles in consecutive buckets would
// make one long run for every probe and removal to walk.
class HandleTable {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  uint32_t Find(WORD handle) const {
    if (buckets_.empty()) return kNone;
    for (size_t i = Home(handle);; i = (i + 1) & mask_) {
      uint32_t e = buckets_[i];
      if (e == 0) return kNone;
      if ((e >> 16) == handle) return e & 0xFFFF;
    }
  }

  // Gives an empty table room for count handles without growing.
  void Reserve(size_t count) {
    if (size_ != 0) return;
    size_t buckets = std::max<size_t>(buckets_.size(), 16);
    while (count * 2 > buckets) buckets *= 2;
    Resize(buckets);
  }

  void Insert(WORD handle, WORD slot) {
    if ((size_ + 1) * 2 > buckets_.size()) Grow();
    size_t i = Home(handle);
    while (buckets_[i] != 0) i = (i + 1) & mask_;
    buckets_[i] = (static_cast<uint32_t>(handle) << 16) | slot;
    ++size_;
  }

  // Removes a present handle, shifting back the entries after it that
  // would otherwise no longer be reached from their home bucket.
  void Erase(WORD handle) {
    size_t i = Home(handle);
    while ((buckets_[i] >> 16) != handle) i = (i + 1) & mask_;
    for (size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      uint32_t e = buckets_[j];
      if (e == 0) break;
      size_t home = Home(static_cast<WORD>(e >> 16));
      // The entry at j may fill the hole at i unless its home lies
      // cyclically in (i, j].
      bool home_after_hole = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (!home_after_hole) {
        buckets_[i] = e;
        i = j;
      }
    }
    buckets_[i] = 0;
    --size_;
  }

 private:
  size_t Home(WORD handle) const { return (handle * uint32_t{2654435769u}) >> shift_; }

  void Grow() { Resize(buckets_.empty() ? 16 : buckets_.size() * 2); }

  // Rehashes every entry into buckets buckets (a power of two).
  void Resize(size_t buckets) {
    std::vector<uint32_t> old = std::move(buckets_);
    buckets_.assign(buckets, 0);
    mask_ = buckets_.size() - 1;
    shift_ = 32 - std::countr_zero(buckets_.size());
    size_ = 0;
    for (uint32_t e : old) {
      if (e != 0) Insert(static_cast<WORD>(e >> 16), static_cast<WORD>(e & 0xFFFF));
    }
  }

  std::vector<uint32_t> buckets_;
  size_t mask_ = 0;
  int shift_ = 32;  // 32 - log2 of the buckets
  size_t size_ = 0;
};

}  // namespace

// New blocks are placed at the segment's tail, the end of its highest block,
// so that neither an allocation nor a free walks the blocks. Only when the
// tail cannot hold a block is the segment compacted, and only then are the
// holes that locked blocks keep open searched.
struct MeterPool::Segment {
  WORD handle = 0;           // high half of the handles of its blocks
  BYTE* base = nullptr;      // kMeterPoolSegmentSize bytes from the platform
  std::vector<Block> slots;  // the block table; freed slots are reused
  std::vector<WORD> free_slots;
  HandleTable table;  // block handle -> slot
  // Slots by ascending offset. A freed block leaves its entry behind until
  // the next compaction; an entry is live while its slot's block has it as
  // its rank.
  std::vector<WORD> order;
  size_t tail = 0;      // first heap byte past the highest block
  // First heap byte past every block handed out since the segment came from
  // the platform: the bytes from here on are still the platform's zeros, so
  // a block placed there is not cleared again. Never falls.
  size_t clean = 0;
  size_t live = 0;      // blocks allocated and not freed
  bool compact = true;  // no hole that a compaction could close

  Block* Get(WORD handle) {
    uint32_t slot = table.Find(handle);
    return slot == HandleTable::kNone ? nullptr : &slots[slot];
  }

  bool LiveEntry(size_t rank) const {
    const Block& b = slots[order[rank]];
    return b.handle != 0 && b.rank == rank;
  }

  // After an entry went in at rank `from`: the live entries above it move
  // up by one.
  void Renumber(size_t from) {
    for (size_t r = from + 1; r < order.size(); ++r) {
      Block& b = slots[order[r]];
      if (b.handle != 0 && b.rank == r - 1) b.rank = static_cast<uint32_t>(r);
    }
  }

  // Slides every unlocked block down onto the end of the one below it, and
  // drops the entries of freed blocks.
  void Compact() {
    if (compact) return;
    size_t cursor = 0;
    size_t kept = 0;
    for (size_t r = 0; r < order.size(); ++r) {
      if (!LiveEntry(r)) continue;
      Block* b = &slots[order[r]];
      if (b->locks == 0 && b->offset > cursor) {
        POOL_UNPOISON(base + cursor, b->size);
        std::memmove(base + cursor, base + b->offset, b->size);
        size_t left = std::max(cursor + b->size, static_cast<size_t>(b->offset));
        POOL_POISON(base + left, b->offset + b->size - left);
        b->offset = static_cast<WORD>(cursor);
      }
      cursor = static_cast<size_t>(b->offset) + b->footprint;
      order[kept] = order[r];
      b->rank = static_cast<uint32_t>(kept++);
    }
    order.resize(kept);
    tail = cursor;
    compact = true;
  }

  // The rank before which the lowest hole below the tail that holds
  // footprint bytes lies, and its offset; false when no hole does.
  bool FindHole(size_t footprint, size_t* rank, size_t* offset) const {
    size_t end = 0;
    for (size_t r = 0; r < order.size(); ++r) {
      if (!LiveEntry(r)) continue;
      const Block& b = slots[order[r]];
      if (b.offset - end >= footprint) {
        *rank = r;
        *offset = end;
        return true;
      }
      end = static_cast<size_t>(b.offset) + b.footprint;
    }
    return false;
  }

  // Places a new block of footprint bytes at the tail, or, when the tail is
  // too short even after a compaction, in the lowest hole that holds it;
  // null when none does.
  Block* Place(WORD handle, WORD size, size_t footprint) {
    if (kMeterPoolHeapSize - tail < footprint) Compact();
    size_t rank = order.size();
    size_t at = tail;
    if (kMeterPoolHeapSize - tail < footprint) {
      if (kMeterPoolHeapSize - tail < footprint && !FindHole(footprint, &rank, &at)) {
        return nullptr;
      }
    }
    WORD slot;
    if (!free_slots.empty()) {
      slot = free_slots.back();
      free_slots.pop_back();
    } else {
      slot = static_cast<WORD>(slots.size());
      slots.emplace_back();
    }
    Block& b = slots[slot];
    b = Block{handle, static_cast<WORD>(at),      size, static_cast<WORD>(footprint),
              0,      static_cast<uint32_t>(rank)};
    if (rank == order.size()) {
      order.push_back(slot);
      tail = at + footprint;
    } else {
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(rank), slot);
      Renumber(rank);
    }
    table.Insert(handle, slot);
    ++live;
    POOL_UNPOISON(base + at, size);
    if (at < clean) std::memset(base + at, 0, std::min<size_t>(size, clean - at));
    clean = std::max(clean, at + footprint);
    return &b;
  }

  void Remove(Block* b) {
    POOL_POISON(base + b->offset, b->footprint);
    compact = false;
    table.Erase(b->handle);
    b->handle = 0;
    free_slots.push_back(static_cast<WORD>(b - slots.data()));
    --live;
    // The tail falls back below the freed blocks at the top; each entry is
    // dropped once, so this costs nothing per block in the long run.
    while (!order.empty() && !LiveEntry(order.size() - 1)) order.pop_back();
    if (order.empty()) {
      tail = 0;
    } else {
      const Block& top = slots[order.back()];
      tail = static_cast<size_t>(top.offset) + top.footprint;
    }
  }
};

MeterPool::MeterPool(platform::LibraryContext& ctx) : memory_(ctx.platform().memory) {}

MeterPool::~MeterPool() {
  if (meter_pool_internal::last_pool == this) {
    meter_pool_internal::last_pool = nullptr;
    meter_pool_internal::last_context = nullptr;
  }
  for (const std::unique_ptr<SegmentPage>& page : by_handle_) {
    if (page == nullptr) continue;
    for (const std::unique_ptr<Segment>& segment : *page) {
      if (segment == nullptr) continue;
      POOL_UNPOISON(segment->base, kMeterPoolSegmentSize);
      memory_->Free(segment->base);
    }
  }
}

std::unique_ptr<MeterPool::Segment>& MeterPool::Slot(WORD handle) {
  std::unique_ptr<SegmentPage>& page = by_handle_[handle >> 8];
  if (page == nullptr) page = std::make_unique<SegmentPage>();
  return (*page)[handle & 0xFF];
}

MeterPool::Segment* MeterPool::FindSegment(WORD handle) {
  if (handle == 0) return nullptr;
  if (last_ != nullptr && last_->handle == handle) return last_;
  const SegmentPage* page = by_handle_[handle >> 8].get();
  Segment* found = page != nullptr ? (*page)[handle & 0xFF].get() : nullptr;
  if (found == nullptr) return nullptr;
  last_ = found;
  return last_;
}

// The two handles found last are checked in line at every lock, unlock and
// peek; the search runs out of line.
inline const MeterPool::Found* MeterPool::FindBlock(DWORD handle) {
  if (handle != 0) {
    for (const Found& f : found_) {
      if (f.handle == handle) return &f;
    }
  }
  return SearchBlock(handle);
}

const MeterPool::Found* MeterPool::SearchBlock(DWORD handle) {
  if (LowHalf(handle) == 0) return nullptr;
  Segment* s = FindSegment(HighHalf(handle));
  if (s == nullptr) return nullptr;
  Block* b = s->Get(LowHalf(handle));
  if (b == nullptr) return nullptr;
  Found& f = found_[found_next_];
  f = Found{handle, b, s, s->base + b->offset, b->size};
  found_next_ ^= 1;
  return &f;
}

MeterPool::Segment* MeterPool::NewSegment() {
  if (memory_ == nullptr || segment_count_ >= 0xFFFF) return nullptr;
  WORD handle;
  do {
    handle = static_cast<WORD>(g_next_segment.fetch_add(1, std::memory_order_relaxed));
  } while (handle == 0 || FindSegment(handle) != nullptr);
  // Its page first: nothing to give back if that fails.
  std::unique_ptr<Segment>& slot = Slot(handle);
  void* base = memory_->Allocate(kMeterPoolSegmentSize);
  if (base == nullptr) return nullptr;
  POOL_POISON(base, kMeterPoolSegmentSize);
  auto segment = std::make_unique<Segment>();
  // The tables of a segment start at the size a few dozen blocks need, so
  // that filling it does not regrow them step by step.
  constexpr size_t kFirstBlocks = 32;
  segment->slots.reserve(kFirstBlocks);
  segment->order.reserve(kFirstBlocks);
  segment->table.Reserve(kFirstBlocks);
  segment->handle = handle;
  segment->base = static_cast<BYTE*>(base);
  slot = std::move(segment);
  ++segment_count_;
  return slot.get();
}

void MeterPool::ReturnSegment(Segment* segment) {
  if (current_ == segment) current_ = nullptr;
  if (last_ == segment) last_ = nullptr;
  ForgetFound();
  POOL_UNPOISON(segment->base, kMeterPoolSegmentSize);
  memory_->Free(segment->base);
  --segment_count_;
  Slot(segment->handle).reset();  // segment goes with it
}

DWORD MeterPool::Alloc(WORD /*flags: every block is movable*/, WORD size) {
  size_t footprint = Footprint(size);
  // No segment could hold it; taking one anyway would only strand it empty.
  if (footprint > kMeterPoolHeapSize) return 0;
  // The block table may grow and move the blocks found last.
  ForgetFound();
  Block* b = nullptr;
  for (int attempt = 0; attempt < 2 && b == nullptr; ++attempt) {
    if (current_ == nullptr) {
      current_ = NewSegment();
      if (current_ == nullptr) return 0;
    }
    // The next block handle not in use in this segment. A segment holds at
    // most kMeterPoolHeapSize / kGranule blocks, far fewer than the handles.
    WORD handle = next_block_;
    while (handle == 0 || current_->Get(handle) != nullptr) ++handle;
    // Placed at the tail, else after compacting the segment in the lowest
    // hole; when even that fails, the segment stops being current and the
    // block comes from a new one.
    b = current_->Place(handle, size, footprint);
    if (b != nullptr) {
      next_block_ = static_cast<WORD>(handle + 1);
    } else {
      current_ = nullptr;
    }
  }
  if (b == nullptr) return 0;
  ++live_blocks_;
  return (static_cast<DWORD>(current_->handle) << 16) | b->handle;
}

BOOL MeterPool::Free(DWORD handle) {
  const Found* f = FindBlock(handle);
  if (f == nullptr) return 0;
  Segment* s = f->segment;
  Block* b = f->block;
  ForgetFound();
  s->Remove(b);
  --live_blocks_;
  // The hole is closed by the next compaction; a segment left without
  // blocks goes back.
  if (s->live == 0) ReturnSegment(s);
  return 1;
}

BYTE* MeterPool::Lock(DWORD handle) {
  const Found* f = FindBlock(handle);
  if (f == nullptr) return nullptr;
  ++f->block->locks;
  return f->bytes;
}

BOOL MeterPool::Unlock(DWORD handle) {
  const Found* f = FindBlock(handle);
  if (f == nullptr || f->block->locks == 0) return 0;
  --f->block->locks;
  if (f->block->locks != 0) return 0;
  // Now movable: a hole below it may close at the next compaction.
  f->segment->compact = false;
  return 1;
}

BYTE* MeterPool::PeekSearch(DWORD handle, LONG* size) {
  const Found* f = SearchBlock(handle);
  if (f == nullptr) return nullptr;
  *size = f->size;
  return f->bytes;
}

MeterPool::Stats MeterPool::GetStats() const {
  Stats stats;
  stats.segments = segment_count_;
  stats.live_blocks = live_blocks_;
  stats.current_segment = current_ != nullptr ? current_->handle : 0;
  return stats;
}

namespace meter_pool_internal {
platform::LibraryContext* last_context = nullptr;
MeterPool* last_pool = nullptr;

// Kept out of line, so that the common case of CurrentMeterPool stays a
// compare and a load.
__attribute__((noinline)) MeterPool& FindPool(platform::LibraryContext& ctx) {
  last_pool = &ctx.Get<MeterPool>();
  last_context = &ctx;
  return *last_pool;
}
}  // namespace meter_pool_internal

DWORD MeterPoolAlloc(WORD flags, WORD size) { return CurrentMeterPool().Alloc(flags, size); }
BOOL MeterPoolFree(DWORD handle) { return handle != 0 && CurrentMeterPool().Free(handle); }
BYTE* MeterPoolLock(DWORD handle) { return CurrentMeterPool().Lock(handle); }
BOOL MeterPoolUnlock(DWORD handle) { return CurrentMeterPool().Unlock(handle); }
BYTE* MeterPoolPeek(DWORD handle, LONG* size) { return CurrentMeterPool().Peek(handle, size); }

}  // namespace tarvelle::metering
