// Global memory blocks reached by 16-bit handles, as programs hand them to
// each other (a shareable block travels in the low word of a message's
// lParam).
//
//   HGLOBAL h = blocks->Alloc(GMEM_MOVEABLE | GMEM_DDESHARE, n + 1);
//   if (h != 0) {
//     std::memcpy(blocks->Lock(h), text, n + 1);
//     blocks->Unlock(h);
//   }
//   ...
//   blocks->Free(h);
#ifndef TARVELLE_PLATFORM_GLOBAL_BLOCKS_H_
#define TARVELLE_PLATFORM_GLOBAL_BLOCKS_H_

#include <cstddef>
#include <mutex>
#include <vector>

#include <tarvelle/types.h>

#include "platform/memory.h"

namespace tarvelle::platform {

typedef WORD HGLOBAL;  // handle of a global block; 0 for none

inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_DDESHARE = 0x2000;  // shareable between programs

// A table of blocks allocated from a Memory. Blocks are always zero-filled
// and never move, so the flags only document the caller's intent. Safe to
// call from several threads.
class GlobalBlocks {
 public:
  // Blocks come from memory, which must outlive the table.
  explicit GlobalBlocks(Memory* memory) : memory_(memory) {}
  GlobalBlocks(const GlobalBlocks&) = delete;
  GlobalBlocks& operator=(const GlobalBlocks&) = delete;
  // Frees the blocks still allocated.
  ~GlobalBlocks();

  // A new block of size bytes, all zero; 0 when memory runs out or every
  // handle is in use.
  HGLOBAL Alloc(UINT flags, size_t size);
  // The block's address; nullptr for a handle that is not allocated.
  void* Lock(HGLOBAL handle);
  // Ends a Lock; returns false for a handle that is not allocated.
  bool Unlock(HGLOBAL handle);
  // The size the block was allocated with; 0 for an unknown handle.
  size_t Size(HGLOBAL handle) const;
  // Frees the block: returns 0 on success, the handle when it was not
  // allocated.
  HGLOBAL Free(HGLOBAL handle);
  // Blocks allocated and not yet freed.
  size_t live_blocks() const;

 private:
  struct Block {
    void* data = nullptr;  // nullptr: the slot is free
    size_t size = 0;
  };
  Memory* memory_;
  mutable std::mutex mu_;
  std::vector<Block> blocks_;  // slot i has handle i + 1
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_GLOBAL_BLOCKS_H_
