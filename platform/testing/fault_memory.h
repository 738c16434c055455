// Memory that fails as a fault injector says, for tests.
#ifndef TARVELLE_PLATFORM_TESTING_FAULT_MEMORY_H_
#define TARVELLE_PLATFORM_TESTING_FAULT_MEMORY_H_

#include "platform/memory.h"
#include "platform/testing/fault_injector.h"

namespace tarvelle::platform {

// Fails allocations as the injector says (kind kAllocate); counts live blocks.
class FaultInjectionMemory : public MemoryWrapper {
 public:
  FaultInjectionMemory(Memory* target, FaultInjector* faults)
      : MemoryWrapper(target), faults_(faults) {}
  void* Allocate(size_t size) override;
  void* Reallocate(void* block, size_t old_size, size_t new_size) override;
  void Free(void* block) override;
  // Blocks allocated and not yet freed.
  long live_blocks() const { return live_; }

 private:
  FaultInjector* faults_;
  long live_ = 0;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_TESTING_FAULT_MEMORY_H_
