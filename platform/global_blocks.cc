#include "platform/global_blocks.h"

namespace tarvelle::platform {
namespace {
constexpr size_t kMaxHandles = 0xFFFF;
}  // namespace

GlobalBlocks::~GlobalBlocks() {
  for (Block& b : blocks_) {
    if (b.data != nullptr) memory_->Free(b.data);
  }
}

HGLOBAL GlobalBlocks::Alloc(UINT, size_t size) {
  std::lock_guard<std::mutex> lock(mu_);
  size_t slot = 0;
  while (slot < blocks_.size() && blocks_[slot].data != nullptr) ++slot;
  if (slot >= kMaxHandles) return 0;
  // A block of no bytes still needs an address of its own.
  void* data = memory_->Allocate(size == 0 ? 1 : size);
  if (data == nullptr) return 0;
  if (slot == blocks_.size()) blocks_.emplace_back();
  blocks_[slot] = {data, size};
  return static_cast<HGLOBAL>(slot + 1);
}

void* GlobalBlocks::Lock(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(mu_);
  if (handle == 0 || handle > blocks_.size()) return nullptr;
  return blocks_[handle - 1].data;
}

bool GlobalBlocks::Unlock(HGLOBAL handle) { return Lock(handle) != nullptr; }

size_t GlobalBlocks::Size(HGLOBAL handle) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (handle == 0 || handle > blocks_.size()) return 0;
  return blocks_[handle - 1].size;
}

HGLOBAL GlobalBlocks::Free(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(mu_);
  if (handle == 0 || handle > blocks_.size() || blocks_[handle - 1].data == nullptr) return handle;
  memory_->Free(blocks_[handle - 1].data);
  blocks_[handle - 1] = {};
  return 0;
}

size_t GlobalBlocks::live_blocks() const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (const Block& b : blocks_) n += b.data != nullptr;
  return n;
}

}  // namespace tarvelle::platform
