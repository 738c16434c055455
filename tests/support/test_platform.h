// A whole platform of test implementations, installed as the current library
// context for the lifetime of the fixture: files in memory behind fault
// injection, a manual clock, code page 1252 text, memory that fails on
// command, a redirector whose local drives are those of the file system, and
// message boxes that are recorded and answered from a queue, modules and
// classes that a test can take away, window messages, and a cursor that
// records its shapes. One injector drives the file system and the memory.
//
//   TestPlatform tp;                       // C: and F: exist, now = 1,000,000
//   tp.faults.FailNth(FaultKind::kWrite, 2);
//   ... exercise the library ...
//   tp.mem_fs.SimulateCrash();
#ifndef TARVELLE_TESTS_SUPPORT_TEST_PLATFORM_H_
#define TARVELLE_TESTS_SUPPORT_TEST_PLATFORM_H_

#include <memory>
#include <string>

#include "objects/class_registry.h"
#include "objects/modules.h"
#include "platform/cursor.h"
#include "platform/library_context.h"
#include "platform/message_box.h"
#include "platform/redirector.h"
#include "platform/testing/fault_file_system.h"
#include "platform/testing/fault_memory.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/mem_file_system.h"
#include "platform/testing/test_modules.h"
#include "platform/window_messages.h"

namespace tarvelle::testing {

struct TestPlatform {
  explicit TestPlatform(const char* drives = "CF", int32_t now = 1000000)
      : clock(now),
        mem_fs(drives, &clock),
        fault_fs(&mem_fs, &faults),
        redirector(drives),
        redirected_fs(&fault_fs, &redirector),
        text(platform::Text::Create(1252, "en_US")),
        memory(platform::Memory::Host(), &faults),
        global_blocks(&memory),
        context(MakePlatform()),
        use(&context) {}

  // Writes a whole file, bypassing fault injection.
  void WriteFile(const std::string& path, const std::string& content) {
    std::unique_ptr<platform::File> f;
    platform::OpenOptions o = platform::OpenOptions::CreateWrite();
    if (mem_fs.Open(path, o, &f).ok()) {
      f->Write(content.data(), content.size());
      f->Sync();
      f->Close();
    }
  }

  // Reads a whole file, bypassing fault injection; "<missing>" if absent.
  std::string ReadFile(const std::string& path) {
    std::unique_ptr<platform::File> f;
    if (!mem_fs.Open(path, platform::OpenOptions::Read(), &f).ok()) return "<missing>";
    std::string content;
    char buf[4096];
    size_t got = 0;
    while (f->Read(buf, sizeof buf, &got).ok() && got > 0) content.append(buf, got);
    f->Close();
    return content;
  }

  platform::FaultInjector faults;
  platform::ManualClock clock;
  platform::MemFileSystem mem_fs;
  platform::FaultInjectionFileSystem fault_fs;
  platform::TestRedirector redirector;
  platform::RedirectedFileSystem redirected_fs;  // the platform's: fault_fs with redirected drives
  std::unique_ptr<platform::Text> text;
  platform::FaultInjectionMemory memory;
  platform::RecordingMessageBoxes message_boxes;
  platform::TestModules modules;
  platform::MemClassRegistry classes;
  platform::WindowMessages messages;
  platform::GlobalBlocks global_blocks;
  platform::RecordingCursor cursor;
  platform::MachineProfile profile;
  platform::LibraryContext context;
  platform::ScopedLibraryContext use;

 private:
  platform::Platform MakePlatform() {
    platform::Platform p;
    p.file_system = &redirected_fs;
    p.clock = &clock;
    p.text = text.get();
    p.memory = &memory;
    p.profile = &profile;
    p.redirector = &redirector;
    p.message_boxes = &message_boxes;
    p.modules = &modules;
    p.classes = &classes;
    p.messages = &messages;
    p.global_blocks = &global_blocks;
    p.cursor = &cursor;
    return p;
  }
};

// Creates path and every directory above it, bypassing fault injection.
inline void MakeDirectories(TestPlatform& tp, const std::string& path) {
  for (size_t at = path.find('\\', 3);; at = path.find('\\', at + 1)) {
    std::string prefix = path.substr(0, at);
    if (prefix.size() > 3) tp.mem_fs.MakeDirectory(prefix);
    if (at == std::string::npos) break;
  }
}

// Writes a whole file, creating its directories, bypassing fault injection.
inline void WriteFileAt(TestPlatform& tp, const std::string& path, const std::string& content) {
  MakeDirectories(tp, path.substr(0, path.rfind('\\')));
  tp.WriteFile(path, content);
}

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_TEST_PLATFORM_H_
