// Feeds arbitrary bytes as a meter file: copied from a memory file system
// under the lock protocol, read record by record, and every record stored
// back in place unchanged. Checks: records lie one after another from the
// time stamp on, each reloads and saves back to its own size, every store
// in place succeeds and leaves the disk file equal to the memory copy, the
// reader gives what the per-field reading gives, and no pool block is left
// behind.
#include <tarvelle/huge_mem_file.h>
#include <tarvelle/meter_data.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "metering/meter_data_internal.h"
#include "metering/meter_file.h"
#include "metering/meter_pool.h"
#include "platform/library_context.h"
#include "platform/memory.h"
#include "platform/testing/mem_file_system.h"

namespace {

using tarvelle::metering::LoadMeter;
using tarvelle::metering::LoadMeterFile;
using tarvelle::metering::MeterFileReader;
using tarvelle::metering::MeterPool;
using tarvelle::metering::MeterRecordSpan;
using tarvelle::metering::ReloadRecord;
using tarvelle::metering::RewriteResult;
using tarvelle::metering::StoreRecord;
using tarvelle::platform::File;
using tarvelle::platform::LibraryContext;
using tarvelle::platform::MemFileSystem;
using tarvelle::platform::OpenOptions;
using tarvelle::platform::Platform;
using tarvelle::platform::ScopedLibraryContext;
using tarvelle::platform::Status;

constexpr const char* kPath = "C:\\WSAGENT.MET";

using tarvelle::fuzzing::Check;

// One context for the whole run, current from the first input on.
struct FuzzContext {
  FuzzContext() : context(Make(&fs)), use(&context) {}
  static Platform Make(MemFileSystem* fs) {
    Platform p;
    p.memory = tarvelle::platform::Memory::Host();
    p.file_system = fs;
    return p;
  }
  MemFileSystem fs{"C"};
  LibraryContext context;
  ScopedLibraryContext use;
};

FuzzContext& Fuzz() {
  static FuzzContext* fuzz = new FuzzContext;
  return *fuzz;
}

std::string Disk(MemFileSystem& fs) {
  std::unique_ptr<File> f;
  Check(fs.Open(kPath, OpenOptions::Read(), &f).ok());
  std::string content;
  char buf[4096];
  size_t got = 0;
  while (f->Read(buf, sizeof buf, &got).ok() && got > 0) content.append(buf, got);
  return content;
}

std::string Saved(CMeterData& m) {
  CHugeMemFile out;
  Check(m.Save(out) == 1);
  return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzContext& fuzz = Fuzz();
  MeterPool& pool = fuzz.context.Get<MeterPool>();
  {
    std::unique_ptr<File> f;
    Check(fuzz.fs.Open(kPath, OpenOptions::CreateWrite(), &f).ok());
    Check(f->Write(data, size).ok());
    Check(f->Close().ok());

    CHugeMemFile mem;
    Check(LoadMeterFile(kPath, &mem).ok());
    Check(mem.GetLength() == size);
    Check(size == 0 || std::memcmp(mem.GetData(), data, size) == 0);

    MeterFileReader reader(mem);
    Check(reader.has_stamp() == (size >= 4));
    CMeterData m;
    DWORD next = 4;
    while (reader.Next(m)) {
      const MeterRecordSpan span = reader.span();
      Check(span.offset == next && span.size >= 26);
      Check(span.size <= size - span.offset);
      next = span.offset + span.size;

      CMeterData again;
      Check(ReloadRecord(mem, span, again) == 1);
      CHugeMemFile saved;
      Check(again.Save(saved) == 1);
      Check(saved.GetLength() == span.size);
      // The reader gives what the per-field reading at the offset gives.
      CMeterData general;
      mem.Seek(static_cast<LONG>(span.offset), CFile::begin);
      Check(LoadMeter(general, mem, false) == 1 && mem.GetPosition() == next);
      Check(Saved(general) == Saved(m));

      Status s;
      Check(StoreRecord(mem, span, m, kPath, &s) == RewriteResult::kWritten);
      Check(ReloadRecord(mem, span, again) == 1);
    }
    if (next < size) {
      CMeterData general;  // where the reader stops, the per-field reading fails too
      mem.Seek(static_cast<LONG>(next), CFile::begin);
      Check(LoadMeter(general, mem, false) == 0);
    }
    const std::string disk = Disk(fuzz.fs);
    Check(disk.size() == mem.GetLength());
    Check(disk.empty() || std::memcmp(disk.data(), mem.GetData(), disk.size()) == 0);
    // Bytes after the last record are the input's, untouched.
    if (next < size) Check(std::memcmp(disk.data() + next, data + next, size - next) == 0);
  }
  Check(pool.GetStats().live_blocks == 0);
  return 0;
}
