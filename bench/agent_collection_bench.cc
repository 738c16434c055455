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
// BM_CollectHost: the same network in a host directory, collected in full
// mode through the host's file system, against the floor of a plain open,
// read and close of the same files, in the same run; with the agents' files
// read ahead on the default reader threads (/1) and, for comparison, read
// when reached (/0). Counters as BM_CollectNetwork's.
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

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_network.h"
#include "collection/agent_collection.h"
#include "collection/collection_settings.h"
#include "platform/read_ahead.h"

namespace {

using namespace tarvelle::bench;

// Collections of net in mode, each timed against the floor of reading the
// same files right after it; the counters op_ns, floor_ns, ratio and bytes.
void CollectAgainstTheFloor(benchmark::State& state, Network& net, CollectMode mode) {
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

void BM_CollectNetwork(benchmark::State& state) {
  Network net(2000, 20, 300);
  CollectAgainstTheFloor(state, net,
                         state.range(0) == 0 ? CollectMode::kFull : CollectMode::kRefresh);
}
// 0: full mode, as a load runs it; 1: refresh mode, which builds no meters.
BENCHMARK(BM_CollectNetwork)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_CollectHost(benchmark::State& state) {
  Network net(2000, 20, 300, Files::kHost);
  net.context()->Get<tarvelle::metering::CollectionSettings>().reader_threads =
      state.range(0) == 0 ? 0 : tarvelle::platform::DefaultReaderThreads();
  CollectAgainstTheFloor(state, net, CollectMode::kFull);
}
// 0: every file read when reached; 1: read ahead.
BENCHMARK(BM_CollectHost)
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
  state.counters["drift"] = benchmark::Counter((op[2] / floor[2]) / (op[1] / floor[1]));
  // Each network's platform makes its context current until it goes: they
  // must go in the reverse order of their making.
  while (!nets.empty()) nets.pop_back();
}
BENCHMARK(BM_CollectGrowth)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
