#include "platform/memory.h"

#include <cstdlib>
#include <cstring>

namespace tarvelle::platform {
namespace {

class HostMemory : public Memory {
 public:
  void* Allocate(size_t size) override { return std::calloc(size ? size : 1, 1); }
  void* Reallocate(void* block, size_t old_size, size_t new_size) override {
    if (block == nullptr) return Allocate(new_size);
    void* grown = std::realloc(block, new_size ? new_size : 1);
    if (grown != nullptr && new_size > old_size) {
      std::memset(static_cast<char*>(grown) + old_size, 0, new_size - old_size);
    }
    return grown;
  }
  void Free(void* block) override { std::free(block); }
};

}  // namespace

Memory* Memory::Host() {
  static HostMemory* host = new HostMemory;
  return host;
}

}  // namespace tarvelle::platform
