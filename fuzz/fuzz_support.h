// What the metering fuzz targets share: a check that aborts the run, and one
// library context with host memory only, current from the first input on.
#ifndef TARVELLE_FUZZ_FUZZ_SUPPORT_H_
#define TARVELLE_FUZZ_FUZZ_SUPPORT_H_

#include <cstdlib>

#include "platform/library_context.h"
#include "platform/memory.h"

namespace tarvelle::fuzzing {

// Stops the run, so that libFuzzer keeps the input, when a property fails.
inline void Check(bool ok) {
  if (!ok) std::abort();
}

// The context of the whole run; installed on first use and never removed.
inline platform::LibraryContext& Context() {
  struct FuzzContext {
    FuzzContext() : context(MemoryOnly()), use(&context) {}
    static platform::Platform MemoryOnly() {
      platform::Platform p;
      p.memory = platform::Memory::Host();
      return p;
    }
    platform::LibraryContext context;
    platform::ScopedLibraryContext use;
  };
  static FuzzContext* fuzz = new FuzzContext;
  return fuzz->context;
}

}  // namespace tarvelle::fuzzing

#endif  // TARVELLE_FUZZ_FUZZ_SUPPORT_H_
