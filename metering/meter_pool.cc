#include "metering/meter_pool.h"

#include <algorithm>
#include <atomic>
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

// The context used last and its pool, so that the lock and the unlock
// around every slot access do not search the context's states. Cleared by
// that pool's destructor, which runs before its context goes away.
platform::LibraryContext* g_last_context = nullptr;
MeterPool* g_last_pool = nullptr;

WORD HighHalf(DWORD handle) { return static_cast<WORD>(handle >> 16); }
WORD LowHalf(DWORD handle) { return static_cast<WORD>(handle & 0xFFFF); }

}  // namespace

struct MeterPool::Block {
  WORD handle;      // block handle within its segment
  WORD offset;      // first byte, from the segment's start
  WORD size;        // bytes requested
  WORD footprint;   // bytes taken in the heap: size rounded up
  uint32_t locks;   // outstanding locks; a locked block does not move
};

struct MeterPool::Segment {
  WORD handle = 0;       // high half of the handles of its blocks
  BYTE* base = nullptr;  // kMeterPoolSegmentSize bytes from the platform
  std::unordered_map<WORD, Block> blocks;  // by block handle (stable nodes)
  std::vector<Block*> order;  // the blocks by ascending offset
  bool compact = true;        // no hole that a compaction could close

  // Slides every unlocked block down onto the end of the one below it.
  void Compact() {
    if (compact) return;
    size_t cursor = 0;
    for (Block* b : order) {
      if (b->locks == 0 && b->offset > cursor) {
        POOL_UNPOISON(base + cursor, b->size);
        std::memmove(base + cursor, base + b->offset, b->size);
        size_t left = std::max(cursor + b->size, static_cast<size_t>(b->offset));
        POOL_POISON(base + left, b->offset + b->size - left);
        b->offset = static_cast<WORD>(cursor);
      }
      cursor = static_cast<size_t>(b->offset) + b->footprint;
    }
    compact = true;
  }

  // Bytes of the largest run of free heap.
  size_t LargestFree() const {
    size_t largest = 0;
    size_t end = 0;
    for (const Block* b : order) {
      largest = std::max(largest, b->offset - end);
      end = static_cast<size_t>(b->offset) + b->footprint;
    }
    return std::max(largest, kMeterPoolHeapSize - end);
  }

  // Places a new block of footprint bytes in the lowest hole that holds it;
  // null when none does.
  Block* Place(WORD handle, WORD size, size_t footprint) {
    size_t end = 0;
    size_t at = 0;
    for (; at < order.size(); ++at) {
      if (order[at]->offset - end >= footprint) break;
      end = static_cast<size_t>(order[at]->offset) + order[at]->footprint;
    }
    if (at == order.size() && kMeterPoolHeapSize - end < footprint) return nullptr;
    Block& b = blocks[handle];
    b = Block{handle, static_cast<WORD>(end), size, static_cast<WORD>(footprint), 0};
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), &b);
    POOL_UNPOISON(base + end, size);
    std::memset(base + end, 0, size);
    return &b;
  }

  void Remove(Block* b) {
    auto pos = std::lower_bound(order.begin(), order.end(), b->offset,
                                [](const Block* x, WORD offset) { return x->offset < offset; });
    order.erase(pos);
    POOL_POISON(base + b->offset, b->footprint);
    compact = false;
    WORD handle = b->handle;  // b dies with its node
    blocks.erase(handle);
  }
};

MeterPool::MeterPool(platform::LibraryContext& ctx) : memory_(ctx.platform().memory) {}

MeterPool::~MeterPool() {
  if (g_last_pool == this) {
    g_last_pool = nullptr;
    g_last_context = nullptr;
  }
  for (auto& [handle, segment] : segments_) {
    POOL_UNPOISON(segment->base, kMeterPoolSegmentSize);
    memory_->Free(segment->base);
  }
}

MeterPool::Segment* MeterPool::FindSegment(WORD handle) {
  if (handle == 0) return nullptr;
  if (last_ != nullptr && last_->handle == handle) return last_;
  auto it = segments_.find(handle);
  if (it == segments_.end()) return nullptr;
  last_ = it->second.get();
  return last_;
}

MeterPool::Block* MeterPool::FindBlock(DWORD handle, Segment** segment) {
  if (handle == found_ && handle != 0) {
    *segment = found_segment_;
    return found_block_;
  }
  if (LowHalf(handle) == 0) return nullptr;
  Segment* s = FindSegment(HighHalf(handle));
  if (s == nullptr) return nullptr;
  auto it = s->blocks.find(LowHalf(handle));
  if (it == s->blocks.end()) return nullptr;
  found_ = handle;
  found_block_ = &it->second;
  found_segment_ = s;
  *segment = s;
  return &it->second;
}

MeterPool::Segment* MeterPool::NewSegment() {
  if (memory_ == nullptr || segments_.size() >= 0xFFFF) return nullptr;
  WORD handle;
  do {
    handle = static_cast<WORD>(g_next_segment.fetch_add(1, std::memory_order_relaxed));
  } while (handle == 0 || segments_.count(handle) != 0);
  void* base = memory_->Allocate(kMeterPoolSegmentSize);
  if (base == nullptr) return nullptr;
  POOL_POISON(base, kMeterPoolSegmentSize);
  auto segment = std::make_unique<Segment>();
  segment->handle = handle;
  segment->base = static_cast<BYTE*>(base);
  Segment* result = segment.get();
  segments_.emplace(handle, std::move(segment));
  return result;
}

void MeterPool::ReturnSegment(Segment* segment) {
  if (current_ == segment) current_ = nullptr;
  if (last_ == segment) last_ = nullptr;
  found_ = 0;
  POOL_UNPOISON(segment->base, kMeterPoolSegmentSize);
  memory_->Free(segment->base);
  segments_.erase(segment->handle);
}

DWORD MeterPool::Alloc(WORD /*flags: every block is movable*/, WORD size) {
  size_t footprint = Footprint(size);
  // No segment could hold it; taking one anyway would only strand it empty.
  if (footprint > kMeterPoolHeapSize) return 0;
  if (current_ != nullptr && current_->LargestFree() < footprint) {
    // Compacting only when no free run holds the block takes it from the
    // same segment as compacting first would, without moving blocks that
    // need not move.
    current_->Compact();
    if (current_->LargestFree() < footprint) current_ = nullptr;
  }
  if (current_ == nullptr) {
    current_ = NewSegment();
    if (current_ == nullptr) return 0;
  }
  // The next block handle not in use in this segment. A segment holds at
  // most kMeterPoolHeapSize / kGranule blocks, far fewer than the handles.
  WORD handle = next_block_;
  while (handle == 0 || current_->blocks.count(handle) != 0) ++handle;
  next_block_ = static_cast<WORD>(handle + 1);
  Block* b = current_->Place(handle, size, footprint);
  if (b == nullptr) return 0;
  ++live_blocks_;
  return (static_cast<DWORD>(current_->handle) << 16) | handle;
}

BOOL MeterPool::Free(DWORD handle) {
  Segment* s = nullptr;
  Block* b = FindBlock(handle, &s);
  if (b == nullptr) return 0;
  found_ = 0;
  s->Remove(b);
  --live_blocks_;
  // The hole is closed by the next allocation that needs the room. A
  // segment goes back when its largest free run is at least the segment
  // less 32 bytes, which (every block taking at least kGranule bytes, and
  // the heap keeping 16 of the segment's bytes back) means it is empty; the
  // test of emptiness stands beside it so that no block is lost with it.
  if (s->blocks.empty() && s->LargestFree() >= kMeterPoolSegmentSize - 32) ReturnSegment(s);
  return 1;
}

BYTE* MeterPool::Lock(DWORD handle) {
  Segment* s = nullptr;
  Block* b = FindBlock(handle, &s);
  if (b == nullptr) return nullptr;
  ++b->locks;
  return s->base + b->offset;
}

BOOL MeterPool::Unlock(DWORD handle) {
  Segment* s = nullptr;
  Block* b = FindBlock(handle, &s);
  if (b == nullptr || b->locks == 0) return 0;
  --b->locks;
  if (b->locks != 0) return 0;
  // Now movable: a hole below it may close at the next compaction.
  s->compact = false;
  return 1;
}

MeterPool::Stats MeterPool::GetStats() const {
  Stats stats;
  stats.segments = segments_.size();
  stats.live_blocks = live_blocks_;
  stats.current_segment = current_ != nullptr ? current_->handle : 0;
  return stats;
}

namespace {
MeterPool& CurrentPool() {
  platform::LibraryContext& ctx = platform::LibraryContext::Current();
  if (&ctx != g_last_context) {
    g_last_pool = &ctx.Get<MeterPool>();
    g_last_context = &ctx;
  }
  return *g_last_pool;
}
}  // namespace

DWORD MeterPoolAlloc(WORD flags, WORD size) { return CurrentPool().Alloc(flags, size); }
BOOL MeterPoolFree(DWORD handle) { return CurrentPool().Free(handle); }
BYTE* MeterPoolLock(DWORD handle) { return CurrentPool().Lock(handle); }
BOOL MeterPoolUnlock(DWORD handle) { return CurrentPool().Unlock(handle); }

}  // namespace tarvelle::metering
