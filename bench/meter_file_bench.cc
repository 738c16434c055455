// Reading a meter file of 200 records (thirty days of ten-minute flags each,
// as agents keep them) against copying the same bytes, in the same run.
//
// BM_ReadMeterFile reads every record of the memory copy into one meter, as
// collection does, against a memcpy of the copy's bytes. BM_LoadMeterFile
// copies the host file into memory under the shared lock and reads every
// record, against copying the same file into memory with no processing
// (CHugeMemFile::LoadFromFile), and, for information, against a plain
// open, read and close of the host file into a buffer (read_ns). Counters:
// op_ns and copy_ns per file and ratio = op_ns / copy_ns.
#include <tarvelle/huge_mem_file.h>
#include <tarvelle/meter_data.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

#include "metering/meter_file.h"
#include "platform/host_file_system.h"
#include "platform/library_context.h"
#include "platform/memory.h"

namespace {

using tarvelle::metering::LoadMeterFile;
using tarvelle::metering::MeterFileReader;
using tarvelle::platform::LibraryContext;
using tarvelle::platform::Memory;
using tarvelle::platform::Platform;
using tarvelle::platform::ScopedLibraryContext;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 200;
constexpr LONG kSlots = 4320;  // thirty days of 600-second slots
constexpr LONG kEnd = 1000000000;

// The bytes of a meter file: a time stamp and kRecords records.
std::vector<BYTE> MeterFileBytes() {
  CMemFile file;
  const LONG stamp = kEnd - 86400 * 30;
  file.Write(&stamp, 4);
  for (int r = 0; r < kRecords; ++r) {
    char path[32];
    std::snprintf(path, sizeof path, "APP%03d.EXE", r);
    CMeterData m;
    m.Init(path, 0, kEnd - kSlots * 600, kEnd, kSlots, 600, 0, 0, 1);
    for (LONG t = kEnd - 1; t > kEnd - kSlots * 600; t -= 600 * (r % 7 + 1)) m[t] = 1;
    m.State = 1;
    m.Save(file);
  }
  return std::vector<BYTE>(file.GetData(), file.GetData() + file.GetLength());
}

int ReadAll(CMemFile& file) {
  MeterFileReader reader(file);
  CMeterData m;
  int n = 0;
  while (reader.Next(m)) ++n;
  return n;
}

// Times op and baseline in turn, once each per iteration, and a second
// floor after them when one is given (counter read_ns).
template <class Op, class Baseline, class Plain = std::nullptr_t>
void RunAgainst(benchmark::State& state, Op op, Baseline baseline, Plain plain = nullptr) {
  double op_seconds = 0, base_seconds = 0, plain_seconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    op();
    auto t1 = Clock::now();
    baseline();
    auto t2 = Clock::now();
    if constexpr (!std::is_same_v<Plain, std::nullptr_t>) {
      plain();
      plain_seconds += std::chrono::duration<double>(Clock::now() - t2).count();
    }
    double op_time = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(op_time);
    op_seconds += op_time;
    base_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["op_ns"] = benchmark::Counter(op_seconds * 1e9 / n);
  state.counters["copy_ns"] = benchmark::Counter(base_seconds * 1e9 / n);
  state.counters["ratio"] = benchmark::Counter(op_seconds / base_seconds);
  if constexpr (!std::is_same_v<Plain, std::nullptr_t>) {
    state.counters["read_ns"] = benchmark::Counter(plain_seconds * 1e9 / n);
  }
}

void BM_ReadMeterFile(benchmark::State& state) {
  Platform p;
  p.memory = Memory::Host();
  LibraryContext ctx(p);
  ScopedLibraryContext use(&ctx);
  const std::vector<BYTE> bytes = MeterFileBytes();
  CHugeMemFile mem;
  mem.Write(bytes.data(), static_cast<UINT>(bytes.size()));
  std::vector<BYTE> copy(bytes.size());
  RunAgainst(
      state,
      [&] {
        if (ReadAll(mem) != kRecords) state.SkipWithError("records lost");
      },
      [&] {
        std::memcpy(copy.data(), mem.GetData(), bytes.size());
        benchmark::ClobberMemory();
      });
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes.size()));
}
BENCHMARK(BM_ReadMeterFile)->UseManualTime();

void BM_LoadMeterFile(benchmark::State& state) {
  char pattern[] = "/tmp/meter-file-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::filesystem::path dir = pattern;
  {
    tarvelle::platform::MachineProfile profile;
    profile.drives['C'] = dir.string();
    auto fs = tarvelle::platform::NewHostFileSystem(profile);
    Platform p;
    p.memory = Memory::Host();
    p.file_system = fs.get();
    LibraryContext ctx(p);
    ScopedLibraryContext use(&ctx);
    const std::vector<BYTE> bytes = MeterFileBytes();
    if (FILE* f = std::fopen((dir / "WSAGENT.MET").c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    const char* path = "C:\\WSAGENT.MET";
    const std::string host_path = (dir / "WSAGENT.MET").string();
    CHugeMemFile mem, plain;
    std::vector<char> buffer(bytes.size() + 1);
    RunAgainst(
        state,
        [&] {
          if (!LoadMeterFile(path, &mem).ok() || ReadAll(mem) != kRecords) {
            state.SkipWithError("cannot read the file");
          }
        },
        [&] {
          if (!plain.LoadFromFile(path)) state.SkipWithError("cannot copy the file");
        },
        [&] {
          const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
          size_t total = 0;
          for (ssize_t got;
               fd >= 0 && (got = ::read(fd, buffer.data() + total, buffer.size() - total)) > 0;) {
            total += static_cast<size_t>(got);
          }
          if (fd < 0 || total != bytes.size()) state.SkipWithError("cannot read the file");
          if (fd >= 0) ::close(fd);
        });
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadMeterFile)->UseManualTime();

}  // namespace
