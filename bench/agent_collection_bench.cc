// Agent data collection on generated networks in the memory file system.
//
// BM_CollectNetwork: 2,000 user agents with 20 records each (thirty days of
// ten-minute flags, a working-day pattern from a fixed seed) and 300
// products, collected in full mode, against the floor of opening and reading
// the same agent files (WSAGENT.MET and WSAGENT.CRF of every agent) with no
// processing, in the same run; in full mode (/0) and, for comparison, in
// refresh mode (/1). Counters: op_ns and floor_ns per run and ratio =
// op_ns / floor_ns.
//
// BM_CollectPerRecord: the cost per record with 10 products against 1,000,
// on two networks of 2,000 agents with 10 records each, where every record
// matches exactly one product, timed in turn in the same run. Counters:
// ns_per_record_10, ns_per_record_1000 and ratio = 1000 / 10.
//
// BM_CollectGrowth: full mode on networks of 200, 2,000 and 20,000 agents
// (20 records, 300 products), each against its floor of reading the same
// files, in turn in the same run. Counters: ratio_200, ratio_2000,
// ratio_20000 (op / floor at each size), growth (the exponent e of the
// least-squares fit op ~ n^e) and drift = ratio_20000 / ratio_2000.
#include <benchmark/benchmark.h>
#include <tarvelle/huge_mem_file.h>
#include <tarvelle/license_data.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "collection/agent_collection.h"
#include "tests/support/test_platform.h"

namespace {

using tarvelle::metering::CollectAgentData;
using tarvelle::metering::CollectMode;
using tarvelle::platform::ScopedLibraryContext;
using tarvelle::testing::TestPlatform;
using Clock = std::chrono::steady_clock;

constexpr int32_t kNow = 999599;   // 13:39:59, a second before a slot boundary
constexpr int32_t kEod = 1036800;  // the next midnight
constexpr uint32_t kSlots = 4320;  // thirty days of 600-second slots
constexpr int32_t kFileDate = 0x2F5A3C00;
const char kProductDir[] = "F:\\TARVELLE";
const char kUsers[] = "F:\\TARVELLE\\WSAGENT\\WINUSER";

std::string U16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }

// One agent record: thirty days of one-bit slots ending at kNow + 1, used in
// the working hours of working days, each slot with some chance.
std::string Record(const std::string& path, std::mt19937& random) {
  std::string r = U16(24 + static_cast<unsigned>(path.size()) + 1);
  r += U32(kFileDate) + U32(kNow + 1) + U32(600) + U32(0) + U32(0) + U32(0);
  r += path + std::string(1, '\0');
  std::string packed((kSlots + 7) / 8, '\0');
  std::bernoulli_distribution used(0.3);
  for (uint32_t i = 0; i < kSlots; ++i) {
    const int64_t t = kNow - 600 * static_cast<int64_t>(i);
    const int64_t hour = t / 3600 % 24, day = t / 86400 % 7;
    if (hour >= 8 && hour < 18 && day < 5 && used(random)) {
      packed[i / 8] = static_cast<char>(packed[i / 8] | (1 << (i % 8)));
    }
  }
  return r + U32(kSlots) + U32(kSlots) + std::string(1, '\x01') + packed;
}

// A product directory with user agents whose records each name one of
// `products` products, and the database with those products, in a library
// context of its own that every member makes current while it runs.
class Network {
 public:
  Network(int agents, int records, int products) : tp_("CF", kNow) {
    db_ = std::make_unique<CLicenseData>();
    db_->ProductDir = kProductDir;
    db_->ClientNetworkName = "NET1";
    for (const char* d : {"F:\\TARVELLE", "F:\\TARVELLE\\WSAGENT", kUsers}) {
      tp_.mem_fs.MakeDirectory(d);
    }
    std::mt19937 random(1995);
    for (int a = 0; a < agents; ++a) {
      char name[16];
      std::snprintf(name, sizeof name, "_A%04d", a);
      const std::string dir = std::string(kUsers) + "\\" + name;
      tp_.mem_fs.MakeDirectory(dir);
      tp_.WriteFile(dir + "\\WSAGENT.INI", std::string("[Control]\r\nInstallDir=") + kUsers +
                                               "\\\r\nInstallName=Sales\r\nNodeName=PC " +
                                               std::to_string(a) + "\r\nNetworkName=" + name +
                                               "\r\n");
      tp_.WriteFile(dir + "\\WSAGENT.CRF", "F0000|PC-" + std::to_string(a) + "|\r\n");
      std::string met = U32(kNow - 86400);
      for (int r = 0; r < records; ++r) {
        char path[32];
        std::snprintf(path, sizeof path, "C:\\APPS\\APP%03d.EXE", (a * records + r) % products);
        met += Record(path, random);
      }
      tp_.WriteFile(dir + "\\WSAGENT.MET", met);
      files_.push_back(dir + "\\WSAGENT.MET");
      files_.push_back(dir + "\\WSAGENT.CRF");
      bytes_ += met.size();
    }
    for (int p = 0; p < products; ++p) {
      char description[32], file_name[32];
      std::snprintf(description, sizeof description, "Product %03d", p);
      std::snprintf(file_name, sizeof file_name, "APP%03d.EXE", p);
      CProduct* product = db_->Products.Add(description);
      product->Description = description;
      product->FileName = file_name;
    }
    Reset();
    Collect();  // builds the agent lists, which later runs only read
  }

  // The products as reading the definitions leaves them.
  void Reset() {
    ScopedLibraryContext use(&tp_.context);
    POSITION pos = db_->Products.GetStartPosition();
    while (pos != nullptr) {
      CStringDll key;
      CProduct* p = nullptr;
      db_->Products.GetNextAssoc(pos, key, p);
      p->Meters.RemoveAll();
      p->InUse.RemoveAll();
      p->Meter.Init("", 0, kEod - 720 * 3600, kEod, 720, 3600, 0, 0, 16);
    }
  }

  void Collect(CollectMode mode = CollectMode::kFull) {
    ScopedLibraryContext use(&tp_.context);
    CollectAgentData(*db_, mode, "WSAGENT\\WINUSER", db_->UserNames);
  }

  // Opens and reads every agent file whole.
  size_t ReadFiles() {
    ScopedLibraryContext use(&tp_.context);
    size_t total = 0;
    CHugeMemFile file(4096);
    for (const std::string& path : files_) {
      if (file.LoadFromFile(path.c_str())) total += file.GetLength();
    }
    return total;
  }

  // The per-name meters the last run left, one per agent and product.
  int PerNameMeters() {
    ScopedLibraryContext use(&tp_.context);
    int n = 0;
    POSITION pos = db_->Products.GetStartPosition();
    while (pos != nullptr) {
      CStringDll key;
      CProduct* p = nullptr;
      db_->Products.GetNextAssoc(pos, key, p);
      n += p->Meters.GetCount();
    }
    return n;
  }

  int Names() const { return db_->UserNames.GetCount(); }
  size_t bytes() const { return bytes_; }

 private:
  TestPlatform tp_;
  std::unique_ptr<CLicenseData> db_;
  std::vector<std::string> files_;
  size_t bytes_ = 0;
};

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void BM_CollectNetwork(benchmark::State& state) {
  const CollectMode mode = state.range(0) == 0 ? CollectMode::kFull : CollectMode::kRefresh;
  Network net(2000, 20, 300);
  double op = 0, floor = 0;
  for (auto _ : state) {
    net.Reset();
    auto t0 = Clock::now();
    net.Collect(mode);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(net.ReadFiles());
    auto t2 = Clock::now();
    state.SetIterationTime(Seconds(t0, t1));
    op += Seconds(t0, t1);
    floor += Seconds(t1, t2);
  }
  if (net.Names() != 2000 || (mode == CollectMode::kFull && net.PerNameMeters() != 2000 * 20)) {
    state.SkipWithError("agents or records lost");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["op_ns"] = benchmark::Counter(op * 1e9 / n);
  state.counters["floor_ns"] = benchmark::Counter(floor * 1e9 / n);
  state.counters["ratio"] = benchmark::Counter(op / floor);
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(net.bytes()));
}
// 0: full mode, as a load runs it; 1: refresh mode, which builds no meters.
BENCHMARK(BM_CollectNetwork)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_CollectPerRecord(benchmark::State& state) {
  constexpr int kAgents = 2000, kRecords = 10;
  Network few(kAgents, kRecords, 10);
  Network many(kAgents, kRecords, 1000);
  double t_few = 0, t_many = 0;
  for (auto _ : state) {
    few.Reset();
    many.Reset();
    auto t0 = Clock::now();
    few.Collect();
    auto t1 = Clock::now();
    many.Collect();
    auto t2 = Clock::now();
    state.SetIterationTime(Seconds(t1, t2));
    t_few += Seconds(t0, t1);
    t_many += Seconds(t1, t2);
  }
  if (few.PerNameMeters() != kAgents * kRecords || many.PerNameMeters() != kAgents * kRecords) {
    state.SkipWithError("records lost");
  }
  const double records = static_cast<double>(state.iterations()) * kAgents * kRecords;
  state.counters["ns_per_record_10"] = benchmark::Counter(t_few * 1e9 / records);
  state.counters["ns_per_record_1000"] = benchmark::Counter(t_many * 1e9 / records);
  state.counters["ratio"] = benchmark::Counter(t_many / t_few);
}
BENCHMARK(BM_CollectPerRecord)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_CollectGrowth(benchmark::State& state) {
  const int sizes[] = {200, 2000, 20000};
  std::vector<std::unique_ptr<Network>> nets;
  for (int n : sizes) nets.push_back(std::make_unique<Network>(n, 20, 300));
  double op[3] = {0, 0, 0}, floor[3] = {0, 0, 0};
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      nets[k]->Reset();
      auto t0 = Clock::now();
      nets[k]->Collect();
      auto t1 = Clock::now();
      benchmark::DoNotOptimize(nets[k]->ReadFiles());
      auto t2 = Clock::now();
      op[k] += Seconds(t0, t1);
      floor[k] += Seconds(t1, t2);
    }
    state.SetIterationTime(op[2]);
  }
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int k = 0; k < 3; ++k) {
    if (nets[k]->Names() != sizes[k]) state.SkipWithError("agents lost");
    const double x = std::log(sizes[k]), y = std::log(op[k]);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    state.counters["ratio_" + std::to_string(sizes[k])] = benchmark::Counter(op[k] / floor[k]);
  }
  state.counters["growth"] = benchmark::Counter((3 * sxy - sx * sy) / (3 * sxx - sx * sx));
  state.counters["drift"] =
      benchmark::Counter((op[2] / floor[2]) / (op[1] / floor[1]));
  // Each network's platform makes its context current until it goes: they
  // must go in the reverse order of their making.
  while (!nets.empty()) nets.pop_back();
}
BENCHMARK(BM_CollectGrowth)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
