// Feeds arbitrary bytes as a cross-reference file to CName::CrossRef. The
// first four bytes are the time asked for, the fifth the size of the reads
// for a second pass; the rest is the file. Checks: both passes give the same
// result and name, whatever the reads' size; a name is at most one line of
// 255 characters and holds no "|", no line feed and no NUL, nor the CR of a
// line's end; the result is 1 exactly when there is a name.
#include <tarvelle/license_data.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/library_context.h"
#include "platform/memory.h"
#include "platform/testing/fault_file_system.h"
#include "platform/testing/fault_injector.h"
#include "platform/testing/mem_file_system.h"

namespace {

using tarvelle::platform::FaultInjectionFileSystem;
using tarvelle::platform::FaultInjector;
using tarvelle::platform::File;
using tarvelle::platform::LibraryContext;
using tarvelle::platform::MemFileSystem;
using tarvelle::platform::OpenOptions;
using tarvelle::platform::Platform;
using tarvelle::platform::ScopedLibraryContext;

using tarvelle::fuzzing::Check;

// One context for the whole run, current from the first input on.
struct FuzzContext {
  FuzzContext() : fault_fs(&mem_fs, &faults), context(Make(&fault_fs)), use(&context) {
    mem_fs.MakeDirectory("C:\\AGENT");
  }
  static Platform Make(FaultInjectionFileSystem* fs) {
    Platform p;
    p.memory = tarvelle::platform::Memory::Host();
    p.file_system = fs;
    return p;
  }
  MemFileSystem mem_fs{"C"};
  FaultInjector faults;
  FaultInjectionFileSystem fault_fs;
  LibraryContext context;
  ScopedLibraryContext use;
};

FuzzContext& Fuzz() {
  static FuzzContext* fuzz = new FuzzContext;
  return *fuzz;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  FuzzContext& fuzz = Fuzz();
  uint32_t t = 0;
  std::memcpy(&t, data, 4);
  const size_t read_size = data[4];
  {
    std::unique_ptr<File> f;
    Check(fuzz.mem_fs.Open("C:\\AGENT\\WSAGENT.CRF", OpenOptions::CreateWrite(), &f).ok());
    Check(f->Write(data + 5, size - 5).ok());
    Check(f->Close().ok());
  }
  CName agent;
  agent.AgentDir = "C:\\AGENT";
  CStringDll first, second;
  fuzz.fault_fs.SetShortReads(0);
  BOOL r1 = agent.CrossRef(static_cast<LONG>(t), first);
  fuzz.fault_fs.SetShortReads(read_size);
  BOOL r2 = agent.CrossRef(static_cast<LONG>(t), second);
  fuzz.fault_fs.SetShortReads(0);

  Check(r1 == r2);
  Check(first.GetLength() == second.GetLength());
  Check(std::memcmp(static_cast<const char*>(first), static_cast<const char*>(second),
                    static_cast<size_t>(first.GetLength())) == 0);
  Check(r1 == (first.IsEmpty() ? 0 : 1));
  const std::string name(static_cast<const char*>(first), static_cast<size_t>(first.GetLength()));
  Check(name.size() <= 255);
  Check(name.find_first_of(std::string("|\n\0", 3)) == std::string::npos);
  // A name that runs to the end of its line keeps no CR of the line's end;
  // one closed by a "|" keeps what stood before the bar.
  if (std::memchr(data + 5, '|', size - 5) == nullptr) Check(name.empty() || name.back() != '\r');
  return 0;
}
