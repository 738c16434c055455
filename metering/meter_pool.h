// The meter storage pool: the library-owned memory that holds the packed slots
// of every bit array and the product strings of meters.
//
// The pool takes 32,768-byte segments from the platform's memory and runs a
// heap of small movable blocks in each (the segment less its last 16 bytes).
// A block is named by a 32-bit handle: the segment's handle in the high 16
// bits, the block's handle within the segment in the low 16 bits; a handle
// with either half 0 is no handle. New blocks come only from the current
// segment; older segments keep serving the blocks they hold. A block stays at
// one address only while it is locked; compaction slides unlocked blocks
// together.
//
//   DWORD h = MeterPoolAlloc(kMeterPoolMovable, 540);
//   BYTE* p = MeterPoolLock(h);   // valid until the matching unlock
//   p[0] = 1;
//   MeterPoolUnlock(h);
//   MeterPoolFree(h);
#ifndef TARVELLE_METERING_METER_POOL_H_
#define TARVELLE_METERING_METER_POOL_H_

#include <array>
#include <cstddef>
#include <memory>

#include <tarvelle/types.h>

#include "platform/library_context.h"

namespace tarvelle::metering {

// Block flag of MeterPoolAlloc; every block of the pool is movable.
inline constexpr WORD kMeterPoolMovable = 0x0002;
// Bytes of one segment taken from the platform's memory.
inline constexpr size_t kMeterPoolSegmentSize = 32768;
// Bytes of a segment run as the block heap: the segment less its last 16.
inline constexpr size_t kMeterPoolHeapSize = kMeterPoolSegmentSize - 16;
// The largest block one segment can hand out.
inline constexpr WORD kMeterPoolMaxBlock = static_cast<WORD>(kMeterPoolHeapSize);

// The pool of one library context; reached with
// LibraryContext::Current().Get<MeterPool>(). Not copyable. Destroying it
// returns every segment to the platform's memory.
class MeterPool {
 public:
  // A pool without segments, drawing on ctx.platform().memory (a pool whose
  // platform has no memory gets no segments).
  explicit MeterPool(platform::LibraryContext& ctx);
  MeterPool(const MeterPool&) = delete;
  MeterPool& operator=(const MeterPool&) = delete;
  ~MeterPool();

  // Allocates a zero-filled block of size bytes from the current segment:
  // after its highest block, or, when that leaves too little room, after
  // compacting the segment, in the lowest free run that holds the block. A
  // new current segment starts when even the compacted segment has no such
  // run. The cost does not grow with the blocks of the segment except in a
  // compaction. Returns the handle, or 0 when no block can be had (size
  // above kMeterPoolMaxBlock, or the platform refused a segment; then the
  // pool is left without a current segment).
  DWORD Alloc(WORD flags, WORD size);
  // Frees the block, locked or not; a segment left without blocks goes back
  // to the platform (and stops being current).
  // Returns 1, or 0 for no handle or a handle that names no live block.
  BOOL Free(DWORD handle);
  // Pins the block at its address and returns its first byte, valid until
  // the matching Unlock or Free. Null for no handle or a stale one.
  BYTE* Lock(DWORD handle);
  // Releases one lock of the block. Returns 1 if the block is now fully
  // unlocked, 0 if locks remain, the block was not locked, or the handle
  // names no live block.
  BOOL Unlock(DWORD handle);
  // The block's first byte without a lock, and in *size its bytes: valid
  // only until the next Alloc or Free. Null for no handle or a stale one.
  // In line: meter files peek at two blocks a record.
  BYTE* Peek(DWORD handle, LONG* size) {
    if (handle != 0) {
      for (const Found& f : found_) {
        if (f.handle == handle) {
          *size = f.size;
          return f.bytes;
        }
      }
    }
    return PeekSearch(handle, size);
  }

  struct Stats {
    size_t segments = 0;       // segments taken from the platform
    size_t live_blocks = 0;    // blocks allocated and not freed
    WORD current_segment = 0;  // handle of the current segment; 0 = none
  };
  Stats GetStats() const;

 private:
  struct Block;
  struct Segment;

  // The segment a handle names, or null.
  Segment* FindSegment(WORD handle);
  Segment* NewSegment();
  void ReturnSegment(Segment* segment);

  platform::Memory* memory_;  // where segments come from; may be null
  // The segments by handle, flat: the high byte of the handle picks a page
  // of 256, made when the first segment of it is, and the low byte the
  // segment; a lookup does not chase a hash chain.
  using SegmentPage = std::array<std::unique_ptr<Segment>, 256>;
  std::array<std::unique_ptr<SegmentPage>, 256> by_handle_;
  size_t segment_count_ = 0;
  std::unique_ptr<Segment>& Slot(WORD handle);  // makes the handle's page
  Segment* current_ = nullptr;  // where new blocks are taken; null = none
  Segment* last_ = nullptr;     // the segment found last
  // The two handles found last, for a lock and its unlock and for work on
  // two blocks in turn; a handle of 0 is an empty entry. Every Alloc and
  // Free forgets them, so that the address of the block stays right.
  struct Found {
    DWORD handle = 0;
    Block* block = nullptr;
    Segment* segment = nullptr;
    BYTE* bytes = nullptr;  // the block's first byte
    LONG size = 0;          // its bytes
  };
  Found found_[2];
  // The entry of the live block a handle names (one of found_), or null.
  const Found* FindBlock(DWORD handle);
  const Found* SearchBlock(DWORD handle);  // FindBlock past found_
  BYTE* PeekSearch(DWORD handle, LONG* size);  // Peek past found_
  int found_next_ = 0;  // the entry the next miss replaces
  void ForgetFound() { found_[0].handle = found_[1].handle = 0; }
  WORD next_block_ = 1;  // next block handle to try
  size_t live_blocks_ = 0;
};

// The pool operations on the current library context's pool; see the
// MeterPool members of the same names.
DWORD MeterPoolAlloc(WORD flags, WORD size);
BOOL MeterPoolFree(DWORD handle);
BYTE* MeterPoolLock(DWORD handle);
BOOL MeterPoolUnlock(DWORD handle);
BYTE* MeterPoolPeek(DWORD handle, LONG* size);

namespace meter_pool_internal {
// The context used last and its pool, so that the lock and the unlock
// around every slot access do not search the context's states. Cleared by
// that pool's destructor, which runs before its context goes away.
extern platform::LibraryContext* last_context;
extern MeterPool* last_pool;
// The pool of a context other than the one used last, which it becomes.
MeterPool& FindPool(platform::LibraryContext& ctx);
}  // namespace meter_pool_internal

// The current library context's pool.
inline MeterPool& CurrentMeterPool() {
  platform::LibraryContext& ctx = platform::LibraryContext::Current();
  return &ctx == meter_pool_internal::last_context ? *meter_pool_internal::last_pool
                                                    : meter_pool_internal::FindPool(ctx);
}

// MeterPoolPeek of two blocks with one look-up of the pool, in line, for a
// record's array and string: the first's bytes in *first_bytes and size in
// *first_size, the second's in *second_bytes and *second_size (null and
// sizes left as they were for no handle or a stale one).
inline void MeterPoolPeekTwo(DWORD first, BYTE** first_bytes, LONG* first_size, DWORD second,
                             BYTE** second_bytes, LONG* second_size) {
  MeterPool& pool = CurrentMeterPool();
  *first_bytes = pool.Peek(first, first_size);
  *second_bytes = pool.Peek(second, second_size);
}

// A block of the current pool locked for the length of a scope; get() is
// null when the handle is 0 or the block cannot be locked.
class MeterPoolBlockLock {
 public:
  explicit MeterPoolBlockLock(DWORD handle)
      : handle_(handle), bytes_(handle != 0 ? MeterPoolLock(handle) : nullptr) {}
  MeterPoolBlockLock(const MeterPoolBlockLock&) = delete;
  MeterPoolBlockLock& operator=(const MeterPoolBlockLock&) = delete;
  ~MeterPoolBlockLock() {
    if (bytes_ != nullptr) MeterPoolUnlock(handle_);
  }
  BYTE* get() const { return bytes_; }

 private:
  DWORD handle_;
  BYTE* bytes_;
};

}  // namespace tarvelle::metering

#endif  // TARVELLE_METERING_METER_POOL_H_
