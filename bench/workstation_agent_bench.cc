// The workstation agent's cost per check.
//
// BM_AgentCheck: a scripted process table of 500 processes (450 of the
// user, running 100 distinct executables, 50 of which match one of 300
// products; 20 of the user whose executables have no DOS path; 30 of another
// user) and one new short-lived process every check, checked every 5
// simulated seconds; 2,400 checks cover 20 slot boundaries, at which every
// metered record is rewritten in both meter files, so the cost per check
// includes its share of those writes. Against the floor of reading the same
// process table alone, timed at every check in the same run, the two taken
// first in turn. Counters: op_ns and floor_ns per check and ratio = op_ns /
// floor_ns. Every run is a fresh network; --benchmark_repetitions repeats it.
//
// BM_AgentFirstCheck: the first check of a new agent, which identifies
// every executable against the 300 products and appends every record,
// against the same floor.
//
// BM_AgentHostCheck: the agent over the host's own process table (drive U
// for /usr, the agent files in a temporary directory), which holds the
// processes it has seen, as many checks as the run's minimum time asks for.
// Its floor is what any check must do, a read of the process list (the
// numbered entries of /proc), timed at every check, the two taken first in
// turn. For comparison, after the checks, a table that reads every process
// whole, as every check did before processes were held. Counters as above,
// uncached_ns, and per process: op_ns_per_process, floor_ns_per_process and
// uncached_ns_per_process.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>

#include <tarvelle/license_data.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "database/definition_file.h"
#include "platform/host_file_system.h"
#include "platform/process_table.h"
#include "platform/testing/scripted_process_table.h"
#include "tests/support/test_platform.h"
#include "workstation/workstation_agent.h"

namespace {

using tarvelle::metering::AgentInstallOptions;
using tarvelle::metering::AgentLayout;
using tarvelle::metering::AgentRunner;
using tarvelle::platform::ProcessInfo;
using tarvelle::platform::ScopedLibraryContext;
using tarvelle::platform::ScriptedProcessTable;
using tarvelle::testing::TestPlatform;
using Clock = std::chrono::steady_clock;

constexpr int32_t kStart = 789033600;  // 2 January 1995, 8:00 UTC
constexpr int kChecks = 2400;
constexpr int32_t kInterval = 5;
constexpr int64_t kWholeReads = 20;  // reads of the host's table whole, for comparison

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// 300 products APP000.EXE to APP299.EXE in the main-database form at path.
bool WriteProducts(const std::string& path) {
  CLicenseData db;
  for (int p = 0; p < 300; ++p) {
    char description[32], file_name[32];
    std::snprintf(description, sizeof description, "Product %03d", p);
    std::snprintf(file_name, sizeof file_name, "APP%03d.EXE", p);
    CProduct* product = db.Products.Add(description);
    product->Description = description;
    product->FileName = file_name;
  }
  return tarvelle::database::WriteDefinitionFile(db, path.c_str(), false);
}

// TARVELL.INI, the agents of ann on pc7 and the export at their locations,
// through the current library context.
bool InstallNetwork(AgentLayout* layout) {
  AgentInstallOptions options;
  options.user = "ann";
  options.computer = "pc7";
  if (!tarvelle::metering::InstallAgent(options, layout).ok()) return false;
  return WriteProducts(layout->product_dir + "\\WSAGENT\\WINUSER\\MEDIA.DAT\\TARVELL.PDT");
}

// The network in memory with its script.
class Network {
 public:
  Network() : tp_("CF", kStart) {
    ScopedLibraryContext use(&tp_.context);
    tp_.profile.drives['C'] = "/host/c";
    for (const char* d :
         {"C:\\WINDOWS", "C:\\APPS", "F:\\TARVELLE", "F:\\TARVELLE\\WSAGENT",
          "F:\\TARVELLE\\WSAGENT\\WINUSER", "F:\\TARVELLE\\WSAGENT\\WINUSER\\MEDIA.DAT"}) {
      tp_.mem_fs.MakeDirectory(d);
    }
    tp_.WriteFile(
        "C:\\WINDOWS\\TARVELL.INI",
        "[Network]\r\nClientNetworkName=NET1\r\n[Tarvelle]\r\nProductDir=F:\\TARVELLE\r\n");
    for (int e = 250; e < 350; ++e) {
      const std::string path = "C:\\APPS\\APP" + std::to_string(e) + ".EXE";
      tp_.WriteFile(path, "MZ");
      tp_.mem_fs.SetModificationTime(path, 780000000);
    }
    ok_ = InstallNetwork(&layout_);
    auto exe = [](int i) { return "/host/c/APPS/APP" + std::to_string(250 + i % 100) + ".EXE"; };
    int pid = 1000;
    for (int i = 0; i < 450; ++i) {
      table_.Add({{pid++, kStart - 3600 - i * 7, exe(i), "ann", "app"}, 0});
    }
    for (int i = 0; i < 20; ++i) {
      table_.Add({{pid++, kStart - 60, "/opt/tool" + std::to_string(i), "ann", "tool"}, 0});
    }
    for (int i = 0; i < 30; ++i) table_.Add({{pid++, kStart - 60, exe(i), "bob", "app"}, 0});
    for (int k = 0; k < kChecks + 2; ++k) {
      const int32_t start = kStart + kInterval * k;
      table_.Add({{pid++, start, exe(k * 7), "ann", "short"}, start + 60});
    }
  }

  TestPlatform& tp() { return tp_; }
  ScriptedProcessTable& table() { return table_; }
  const AgentLayout& layout() const { return layout_; }
  bool ok() const { return ok_; }

 private:
  TestPlatform tp_;
  ScriptedProcessTable table_{&tp_.clock};
  AgentLayout layout_;
  bool ok_ = false;
};

// The pids of the host's process list into *pids; false when it cannot be
// read.
bool ListHostProcesses(std::vector<int32_t>* pids) {
  pids->clear();
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  while (struct dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9' ||
        std::strspn(e->d_name, "0123456789") != std::strlen(e->d_name)) {
      continue;
    }
    pids->push_back(static_cast<int32_t>(std::strtol(e->d_name, nullptr, 10)));
  }
  closedir(proc);
  return true;
}

void Report(benchmark::State& state, double op, double floor, double checks) {
  state.counters["op_ns"] = benchmark::Counter(op * 1e9 / checks);
  state.counters["floor_ns"] = benchmark::Counter(floor * 1e9 / checks);
  state.counters["ratio"] = benchmark::Counter(op / floor);
}

void BM_AgentCheck(benchmark::State& state) {
  Network net;
  ScopedLibraryContext use(&net.tp().context);
  AgentRunner agent(net.layout(), &net.table());
  if (!net.ok() || !agent.Open().ok()) {
    state.SkipWithError("no agent");
    return;
  }
  agent.CheckOnce();  // the first check identifies everything: timed apart
  std::vector<ProcessInfo> floor_snapshot;
  double op = 0, floor = 0;
  int32_t now = kStart;
  bool floor_first = false;  // taken in turn first and second, so that neither finds the
                             // script in the cache more often
  for (auto _ : state) {
    now += kInterval;
    net.tp().clock.Set(now);
    floor_first = !floor_first;
    auto t0 = Clock::now();
    if (floor_first) benchmark::DoNotOptimize(net.table().Snapshot(&floor_snapshot));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(agent.CheckOnce());
    auto t2 = Clock::now();
    if (!floor_first) benchmark::DoNotOptimize(net.table().Snapshot(&floor_snapshot));
    auto t3 = Clock::now();
    state.SetIterationTime(Seconds(t1, t2));
    op += Seconds(t1, t2);
    floor += Seconds(t0, t1) + Seconds(t2, t3);
  }
  if (agent.stats().failed_flushes != 0 || agent.user_meter_file()->record_count() != 50 ||
      agent.user_meter_file()->stats().rewritten < 50 * 19) {
    state.SkipWithError("records not kept");
  }
  Report(state, op, floor, static_cast<double>(state.iterations()));
  state.counters["processes"] = benchmark::Counter(static_cast<double>(floor_snapshot.size()));
}
// The script holds kChecks checks, 20 slot boundaries among them.
BENCHMARK(BM_AgentCheck)->UseManualTime()->Iterations(kChecks)->Unit(benchmark::kMicrosecond);

void BM_AgentFirstCheck(benchmark::State& state) {
  double op = 0, floor = 0;
  for (auto _ : state) {
    Network net;
    ScopedLibraryContext use(&net.tp().context);
    AgentRunner agent(net.layout(), &net.table());
    if (!net.ok() || !agent.Open().ok()) {
      state.SkipWithError("no agent");
      return;
    }
    std::vector<ProcessInfo> floor_snapshot;
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(agent.CheckOnce());
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(net.table().Snapshot(&floor_snapshot));
    auto t2 = Clock::now();
    state.SetIterationTime(Seconds(t0, t1));
    op += Seconds(t0, t1);
    floor += Seconds(t1, t2);
  }
  Report(state, op, floor, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_AgentFirstCheck)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

void BM_AgentHostCheck(benchmark::State& state) {
  char pattern[] = "/tmp/agent-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dir = pattern;
  std::filesystem::create_directories(dir + "/C/WINDOWS");
  std::filesystem::create_directories(dir + "/F/TARVELLE/WSAGENT/WINUSER/MEDIA.DAT");
  std::ofstream(dir + "/C/WINDOWS/TARVELL.INI")
      << "[Network]\r\nClientNetworkName=NET1\r\n[Tarvelle]\r\nProductDir=F:\\TARVELLE\r\n";
  {
    TestPlatform tp("CF", kStart);
    tarvelle::platform::MachineProfile profile;
    profile.drives['C'] = dir + "/C";
    profile.drives['F'] = dir + "/F";
    profile.drives['U'] = "/usr";
    auto fs = tarvelle::platform::NewHostFileSystem(profile);
    tarvelle::platform::Platform p = tp.context.platform();
    p.file_system = fs.get();
    p.profile = &profile;
    p.clock = tarvelle::platform::Clock::Host();
    tarvelle::platform::LibraryContext context(p);
    ScopedLibraryContext use(&context);
    AgentLayout layout;
    AgentInstallOptions options;
    options.user = tarvelle::platform::HostUserName();
    options.computer = "bench";
    auto table = tarvelle::platform::NewHostProcessTable();
    auto whole = tarvelle::platform::NewHostProcessTable(0);
    bool ok = tarvelle::metering::InstallAgent(options, &layout).ok() &&
              WriteProducts("F:\\TARVELLE\\WSAGENT\\WINUSER\\MEDIA.DAT\\TARVELL.PDT");
    AgentRunner agent(layout, table.get());
    if (!ok || !agent.Open().ok()) {
      state.SkipWithError("no agent");
    } else {
      agent.CheckOnce();
      std::vector<int32_t> pids;
      double op = 0, floor = 0;
      bool floor_first = false;
      for (auto _ : state) {
        floor_first = !floor_first;
        auto t0 = Clock::now();
        if (floor_first) benchmark::DoNotOptimize(ListHostProcesses(&pids));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(agent.CheckOnce());
        auto t2 = Clock::now();
        if (!floor_first) benchmark::DoNotOptimize(ListHostProcesses(&pids));
        auto t3 = Clock::now();
        state.SetIterationTime(Seconds(t1, t2));
        op += Seconds(t1, t2);
        floor += Seconds(t0, t1) + Seconds(t2, t3);
      }
      // The whole table apart, after the checks: its reads leave the caches
      // cold for whatever runs next.
      std::vector<ProcessInfo> whole_snapshot;
      const int whole_reads = static_cast<int>(std::min<int64_t>(state.iterations(), kWholeReads));
      auto w0 = Clock::now();
      for (int k = 0; k < whole_reads; ++k)
        benchmark::DoNotOptimize(whole->Snapshot(&whole_snapshot));
      const double uncached = Seconds(w0, Clock::now()) / whole_reads;
      const double checks = static_cast<double>(state.iterations());
      Report(state, op, floor, checks);
      state.counters["uncached_ns"] = benchmark::Counter(uncached * 1e9);
      const double processes = static_cast<double>(pids.size());
      state.counters["processes"] = benchmark::Counter(processes);
      state.counters["op_ns_per_process"] = benchmark::Counter(op * 1e9 / checks / processes);
      state.counters["floor_ns_per_process"] = benchmark::Counter(floor * 1e9 / checks / processes);
      state.counters["uncached_ns_per_process"] = benchmark::Counter(uncached * 1e9 / processes);
    }
    agent.Close();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AgentHostCheck)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
