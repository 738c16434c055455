#include "foundation/record_arena.h"

#include <mutex>
#include <new>
#include <thread>

#include "platform/only_thread.h"

#ifdef TARVELLE_RECORD_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#define TARVELLE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TARVELLE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TARVELLE_POISON(p, n) static_cast<void>(0)
#define TARVELLE_UNPOISON(p, n) static_cast<void>(0)
#endif

namespace tarvelle::foundation {

// The header at the start of every chunk; the slots follow it, each the
// chunk's address and a record. A free record holds the next free slot of
// its chunk in its first bytes.
struct RecordArena::Chunk {
  Chunk* prev;  // links of the open list while open
  Chunk* next;
  char* free;   // freed slots, last freed first
  char* fresh;  // slots never handed out start here
  char* end;    // the end of the last whole slot
  size_t live;  // records handed out and not freed
  bool open;    // in the open list: has room

  static constexpr size_t kHeaderBytes = 64;
  char* first() { return reinterpret_cast<char*>(this) + kHeaderBytes; }
  bool full(size_t slot) const {
    return free == nullptr && static_cast<size_t>(end - fresh) < slot;
  }
};

void RecordArena::SpinLock::lock() noexcept {
  while (held_.exchange(true, std::memory_order_acquire)) {
    while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
}

void RecordArena::Link(Chunk* chunk) {
  chunk->prev = nullptr;
  chunk->next = open_;
  if (open_ != nullptr) open_->prev = chunk;
  open_ = chunk;
  chunk->open = true;
}

void RecordArena::Unlink(Chunk* chunk) {
  (chunk->prev != nullptr ? chunk->prev->next : open_) = chunk->next;
  if (chunk->next != nullptr) chunk->next->prev = chunk->prev;
  chunk->open = false;
}

void* RecordArena::Allocate() {
  // The only thread can neither find the lock taken nor race for it.
  if (platform::OnlyThread()) return Take();
  std::lock_guard<SpinLock> hold(lock_);
  return Take();
}

void* RecordArena::Take() {
  static_assert(sizeof(Chunk) <= Chunk::kHeaderBytes);
  Chunk* c = open_;
  if (c == nullptr) {
    c = static_cast<Chunk*>(::operator new(kChunkBytes));
    c->free = nullptr;
    c->fresh = c->first();
    c->end = c->fresh + (kChunkBytes - Chunk::kHeaderBytes) / slot_ * slot_;
    c->live = 0;
    TARVELLE_POISON(c->fresh, static_cast<size_t>(c->end - c->fresh));
    Link(c);
    ++chunks_;
  }
  char* slot;
  if (c->free != nullptr) {
    slot = c->free;
    TARVELLE_UNPOISON(slot, slot_);
    c->free = *reinterpret_cast<char**>(slot + lead_);
  } else {
    slot = c->fresh;
    TARVELLE_UNPOISON(slot, slot_);
    c->fresh += slot_;
  }
  *reinterpret_cast<Chunk**>(slot) = c;
  ++c->live;
  if (c->full(slot_)) Unlink(c);
  return slot + lead_;
}

void RecordArena::Free(void* record) noexcept {
  if (record == nullptr) return;
  if (platform::OnlyThread()) return Give(record);
  std::lock_guard<SpinLock> hold(lock_);
  Give(record);
}

void RecordArena::Give(void* record) noexcept {
  char* slot = static_cast<char*>(record) - lead_;
  Chunk* c = *reinterpret_cast<Chunk**>(slot);
  *reinterpret_cast<char**>(record) = c->free;
  TARVELLE_POISON(static_cast<char*>(record) + sizeof(char*), slot_ - lead_ - sizeof(char*));
  c->free = slot;
  --c->live;
  if (!c->open) Link(c);
  if (c->live != 0) return;
  if (c->prev != nullptr || c->next != nullptr) {
    // Another chunk has room: this empty one goes back.
    Unlink(c);
    --chunks_;
    TARVELLE_UNPOISON(c, kChunkBytes);
    ::operator delete(static_cast<void*>(c));
  } else {
    // The one chunk kept starts over, so that its next records lie in a row.
    c->free = nullptr;
    c->fresh = c->first();
  }
}

RecordArena::~RecordArena() {
  for (Chunk* c = open_; c != nullptr;) {
    Chunk* next = c->next;
    if (c->live == 0) {
      TARVELLE_UNPOISON(c, kChunkBytes);
      ::operator delete(static_cast<void*>(c));
    }
    c = next;
  }
}

size_t RecordArena::chunks() const {
  std::lock_guard<SpinLock> hold(lock_);
  return chunks_;
}

}  // namespace tarvelle::foundation
