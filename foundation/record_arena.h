// Fixed-size records carved from shared chunks, behind the operator new of
// the meter and product records: records allocated one after another lie
// side by side, so that a walk over a product's meters or over the products
// touches contiguous memory. Each record is freed on its own, and a chunk
// whose records are all freed goes back to the heap (but the last chunk with
// room, which is kept for the next record).
//
//   RecordArena arena(sizeof(CMeterData), alignof(CMeterData));
//   void* p = arena.Allocate();  // throws std::bad_alloc
//   arena.Free(p);
//
// Safe to use from several threads; while the process has one, no lock is
// taken. Under the address sanitizer the record
// classes do not use it (kRecordsInArena), so that the leak checker sees
// every record as its own block.
#ifndef TARVELLE_FOUNDATION_RECORD_ARENA_H_
#define TARVELLE_FOUNDATION_RECORD_ARENA_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>

namespace tarvelle::foundation {

#if defined(__SANITIZE_ADDRESS__)
#define TARVELLE_RECORD_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVELLE_RECORD_ARENA_ASAN 1
#endif
#endif

#ifdef TARVELLE_RECORD_ARENA_ASAN
inline constexpr bool kRecordsInArena = false;
#else
inline constexpr bool kRecordsInArena = true;
#endif

class RecordArena {
 public:
  // Bytes of every chunk, a plain heap block.
  static constexpr size_t kChunkBytes = 32 * 1024;

  // Records of record_bytes (at most a quarter of a chunk) aligned to align
  // (a power of two, at most 16). Each record is preceded by its chunk's
  // address, so that chunks need no alignment of their own: aligned heap
  // blocks leave slack that later large allocations wade through.
  constexpr RecordArena(size_t record_bytes, size_t align)
      : lead_(std::max(align, sizeof(void*))),
        slot_(lead_ + (std::max(record_bytes, sizeof(void*)) + align - 1) / align * align) {}
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;
  // Frees the chunks that hold no record; records still alive keep theirs.
  ~RecordArena();

  // Room for one record; throws std::bad_alloc without memory for a chunk.
  void* Allocate();
  // Frees a record that Allocate gave.
  void Free(void* record) noexcept;
  // The chunks held now.
  size_t chunks() const;
  // Bytes from one record to the next made after it in the same chunk.
  size_t stride() const { return slot_; }

 private:
  struct Chunk;
  // A lock for the few instructions of an allocation or a free.
  class SpinLock {
   public:
    void lock() noexcept;
    void unlock() noexcept { held_.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> held_{false};
  };

  void Link(Chunk* chunk);
  void Unlink(Chunk* chunk);
  // Allocate and Free behind the lock, or without it for the only thread.
  void* Take();
  void Give(void* record) noexcept;

  const size_t lead_;  // bytes before each record: its chunk's address
  const size_t slot_;  // bytes of a record with its lead
  mutable SpinLock lock_;
  Chunk* open_ = nullptr;  // chunks with room, newest room first
  size_t chunks_ = 0;
};

// The operator new and delete of record class T, over an arena of its own:
// other sizes (a class derived from T) and sanitized builds take the heap.
//
//   void* CMeterData::operator new(std::size_t size) {
//     return RecordsOf<CMeterData>::New(size);
//   }
template <class T>
class RecordsOf {
 public:
  static void* New(size_t size) {
    if (!kRecordsInArena || size != sizeof(T)) return ::operator new(size);
    return arena_.Allocate();
  }
  static void Delete(void* record, size_t size) noexcept {
    if (!kRecordsInArena || size != sizeof(T)) {
      ::operator delete(record);
    } else {
      arena_.Free(record);
    }
  }
  static const RecordArena& arena() { return arena_; }

 private:
  static constinit inline RecordArena arena_{sizeof(T), alignof(T)};
};

}  // namespace tarvelle::foundation

#endif  // TARVELLE_FOUNDATION_RECORD_ARENA_H_
