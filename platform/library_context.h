// The library-wide state, in one object that a test can create fresh.
//
// Everything the library keeps between calls (the meter storage pool, and in
// time the instance registry, the drive states and the dictionary) is a state
// object of the current context, created on first use from the context's
// platform. Exported functions find the context with Current(); a test swaps
// in its own for a scope:
//
//   LibraryContext ctx(test_platform);
//   ScopedLibraryContext use(&ctx);
//   MeterPool& pool = LibraryContext::Current().Get<MeterPool>();
#ifndef TARVELLE_PLATFORM_LIBRARY_CONTEXT_H_
#define TARVELLE_PLATFORM_LIBRARY_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace tarvelle::platform {

class LibraryContext {
 public:
  explicit LibraryContext(const Platform& platform) : platform_(platform) {}
  LibraryContext(const LibraryContext&) = delete;
  LibraryContext& operator=(const LibraryContext&) = delete;
  // Destroys the state objects, the newest first.
  ~LibraryContext();

  const Platform& platform() const { return platform_; }

  // The state object of type T, constructed as T(*this) on first use. T must
  // not be destroyed by anyone but the context.
  template <class T>
  T& Get() {
    for (auto& s : states_) {
      if (s.type == std::type_index(typeid(T))) return *static_cast<T*>(s.object.get());
    }
    std::shared_ptr<void> object = std::make_shared<T>(*this);
    T* result = static_cast<T*>(object.get());
    states_.push_back({std::type_index(typeid(T)), std::move(object)});
    return *result;
  }

  // The context that exported functions use: the innermost installed by a
  // ScopedLibraryContext, else the host's, created on first use.
  static LibraryContext& Current();

 private:
  friend class ScopedLibraryContext;
  struct State {
    std::type_index type;
    std::shared_ptr<void> object;
  };
  Platform platform_;
  std::vector<State> states_;
};

// The time of the current context's clock; 0 without a clock.
int32_t Now();

// Makes a context current for the lifetime of this object.
class ScopedLibraryContext {
 public:
  explicit ScopedLibraryContext(LibraryContext* context);
  ScopedLibraryContext(const ScopedLibraryContext&) = delete;
  ScopedLibraryContext& operator=(const ScopedLibraryContext&) = delete;
  ~ScopedLibraryContext();

 private:
  LibraryContext* previous_;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_LIBRARY_CONTEXT_H_
