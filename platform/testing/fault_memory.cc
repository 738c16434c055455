#include "platform/testing/fault_memory.h"

namespace tarvelle::platform {

void* FaultInjectionMemory::Allocate(size_t size) {
  if (faults_->ShouldFail(FaultKind::kAllocate)) return nullptr;
  void* block = MemoryWrapper::Allocate(size);
  if (block != nullptr) ++live_;
  return block;
}

void* FaultInjectionMemory::Reallocate(void* block, size_t old_size, size_t new_size) {
  if (faults_->ShouldFail(FaultKind::kAllocate)) return nullptr;
  void* grown = MemoryWrapper::Reallocate(block, old_size, new_size);
  if (grown != nullptr && block == nullptr) ++live_;
  return grown;
}

void FaultInjectionMemory::Free(void* block) {
  if (block != nullptr) --live_;
  MemoryWrapper::Free(block);
}

}  // namespace tarvelle::platform
