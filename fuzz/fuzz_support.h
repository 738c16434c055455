// What the fuzz targets share: a check that aborts the run, one library
// context with host memory only, current from the first input on, and a
// context over files in memory for the targets that read files by path.
#ifndef TARVELLE_FUZZ_FUZZ_SUPPORT_H_
#define TARVELLE_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/library_context.h"
#include "platform/machine_profile.h"
#include "platform/memory.h"
#include "platform/message_box.h"
#include "platform/redirector.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/mem_file_system.h"
#include "platform/text.h"

namespace tarvelle::fuzzing {

// Stops the run, so that libFuzzer keeps the input, when a property fails.
inline void Check(bool ok) {
  if (!ok) std::abort();
}

// The bytes of an input taken one by one to drive a run; 0 once they end.
struct Script {
  const uint8_t* p;
  size_t left;
  uint32_t Next() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  // Little-endian, from the next two or four bytes.
  uint32_t Next16() {
    uint32_t low = Next();
    return low | Next() << 8;
  }
  uint32_t Next32() {
    uint32_t low = Next16();
    return low | Next16() << 16;
  }
};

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

// Files in memory on `drives`, a clock fixed at 1,000,000 and code page 1252
// text; with `desktop`, also an empty machine profile, a test redirector over
// the same drives and message boxes that are recorded, not shown. Current
// while it lives; a target keeps one for the whole run.
struct MemoryFilesContext {
  MemoryFilesContext(const std::string& drives, bool desktop)
      : fs(drives, &clock), redirector(drives), context(MakePlatform(desktop)), use(&context) {}
  platform::Platform MakePlatform(bool desktop) {
    platform::Platform p;
    p.file_system = &fs;
    p.clock = &clock;
    p.text = text.get();
    p.memory = platform::Memory::Host();
    if (desktop) {
      p.profile = &profile;
      p.redirector = &redirector;
      p.message_boxes = &boxes;
    }
    return p;
  }
  platform::ManualClock clock{1000000};
  platform::MemFileSystem fs;
  std::unique_ptr<platform::Text> text = platform::Text::Create(1252, "en_US");
  platform::MachineProfile profile;
  platform::TestRedirector redirector;
  platform::RecordingMessageBoxes boxes;
  platform::LibraryContext context;
  platform::ScopedLibraryContext use;
};

}  // namespace tarvelle::fuzzing

#endif  // TARVELLE_FUZZ_FUZZ_SUPPORT_H_
