// Global memory blocks: the large, zero-filled blocks that memory files and
// the meter storage pool are built from.
//
//   void* p = memory->Allocate(32768);   // zero-filled, or nullptr
//   p = memory->Reallocate(p, 32768, 65536);
//   memory->Free(p);
#ifndef TARVELLE_PLATFORM_MEMORY_H_
#define TARVELLE_PLATFORM_MEMORY_H_

#include <cstddef>

namespace tarvelle::platform {

class Memory {
 public:
  Memory() = default;
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;
  virtual ~Memory() = default;

  // The process's host implementation; never destroyed.
  static Memory* Host();

  // On success returns a block of size bytes, all zero. On failure returns
  // nullptr. A size of 0 gives a valid block of no bytes.
  virtual void* Allocate(size_t size) = 0;
  // Resizes block (which holds old_size bytes) to new_size bytes; bytes added
  // at the end are zero. On success returns the block's new address; on
  // failure returns nullptr and block stays valid and unchanged.
  virtual void* Reallocate(void* block, size_t old_size, size_t new_size) = 0;
  // Releases a block from Allocate or Reallocate; nullptr is ignored.
  virtual void Free(void* block) = 0;
};

// Forwards every call to another Memory, so that a test overrides one.
class MemoryWrapper : public Memory {
 public:
  explicit MemoryWrapper(Memory* target) : target_(target) {}
  void* Allocate(size_t size) override { return target_->Allocate(size); }
  void* Reallocate(void* block, size_t old_size, size_t new_size) override {
    return target_->Reallocate(block, old_size, new_size);
  }
  void Free(void* block) override { target_->Free(block); }

 protected:
  Memory* target() const { return target_; }

 private:
  Memory* target_;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_MEMORY_H_
