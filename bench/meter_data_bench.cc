// Merging and summarising meters against plain passes over the same slots.
//
// Each benchmark runs the operation and two baselines in alternating batches
// in the same run: a loop that reads every slot of the source's fine array
// through the array's proxy (held locked), and a memcpy of its packed bytes.
// The counters "ratio" and "ratio_memcpy" are the operation's time divided by
// each baseline's. The slow read loop runs once per round, the cheap sides
// kMeterBatch times, and the benchmark's time is the whole round's, so that
// the number of rounds follows what a round really costs.
#include <tarvelle/meter_data.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/library_context.h"
#include "platform/memory.h"

namespace {

using tarvelle::platform::LibraryContext;
using tarvelle::platform::Memory;
using tarvelle::platform::Platform;
using tarvelle::platform::ScopedLibraryContext;
using Clock = std::chrono::steady_clock;

constexpr int kMeterBatch = 32;    // operations between two clock reads
constexpr LONG kEnd = 820000000;   // the end of the thirty days
constexpr LONG kFineCount = 4320;  // thirty days of ten-minute slots
constexpr LONG kFineSlot = 600;

Platform MemoryOnly() {
  Platform p;
  p.memory = Memory::Host();
  return p;
}

// A thirty-day one-bit meter with about a third of its slots used.
void InitUseMeter(CMeterData& m) {
  m.Init("C:\\APPS\\EDITOR.EXE", 0, kEnd - kFineCount * kFineSlot, kEnd, kFineCount, kFineSlot, 0,
         0, 1);
  std::mt19937 random(42);
  for (LONG i = 0; i < kFineCount; ++i) m.Fine[i] = random() % 3 == 0 ? 1 : 0;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Times a batch of op, one read loop and a batch of memcpy in turn; reset
// runs untimed before each batch of op. Reports the times per call and the
// ratios as counters.
template <class Reset, class Op>
void RunAgainstSlots(benchmark::State& state, CMeterData& source, Reset reset, Op op) {
  const size_t bytes = static_cast<size_t>(source.Fine.Allocated - 3);
  std::vector<BYTE> copy(bytes);
  double op_s = 0, read_s = 0, memcpy_s = 0;
  for (auto _ : state) {
    reset();
    auto t0 = Clock::now();
    for (int i = 0; i < kMeterBatch; ++i) op();
    auto t1 = Clock::now();
    {
      BYTE* packed = source.Fine.Lock();
      LONG sum = 0;
      for (LONG s = 0; s < source.Fine.Count; ++s) sum += source.Fine[s];
      benchmark::DoNotOptimize(sum);
      source.Fine.Unlock();
      benchmark::DoNotOptimize(packed);
    }
    auto t2 = Clock::now();
    for (int i = 0; i < kMeterBatch; ++i) {
      BYTE* packed = source.Fine.Lock();
      std::memcpy(copy.data(), packed, bytes);
      benchmark::ClobberMemory();
      source.Fine.Unlock();
    }
    auto t3 = Clock::now();
    state.SetIterationTime(Seconds(t0, t3));
    op_s += Seconds(t0, t1);
    read_s += Seconds(t1, t2);
    memcpy_s += Seconds(t2, t3);
  }
  const double calls = static_cast<double>(state.iterations()) * kMeterBatch;
  const double rounds = static_cast<double>(state.iterations());
  state.counters["op_ns"] = benchmark::Counter(op_s * 1e9 / calls);
  state.counters["read_loop_ns"] = benchmark::Counter(read_s * 1e9 / rounds);
  state.counters["memcpy_ns"] = benchmark::Counter(memcpy_s * 1e9 / calls);
  state.counters["ratio"] = benchmark::Counter(op_s / calls / (read_s / rounds));
  state.counters["ratio_memcpy"] = benchmark::Counter(op_s / memcpy_s);
}

// Thirty days of one-bit ten-minute slots into a sixteen-bit hourly summary
// (720 slots of 3,600 s), as agent data collection merges each name.
void BM_MergeIntoHourlySummary(benchmark::State& state) {
  LibraryContext ctx(MemoryOnly());
  ScopedLibraryContext use(&ctx);
  CMeterData use_meter;
  InitUseMeter(use_meter);
  CMeterData summary;
  RunAgainstSlots(
      state, use_meter,
      [&] { summary.Init("EDITOR", 0, kEnd - 720 * 3600, kEnd, 720, 3600, 0, 0, 16); },
      [&] {
        summary += use_meter;
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_MergeIntoHourlySummary)->UseManualTime();

// The daily usage summary of a thirty-day one-bit meter.
void BM_BuildUsage(benchmark::State& state) {
  LibraryContext ctx(MemoryOnly());
  ScopedLibraryContext use(&ctx);
  CMeterData m;
  InitUseMeter(m);
  RunAgainstSlots(
      state, m, [] {},
      [&] {
        m.BuildUsage(86400, 600);
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_BuildUsage)->UseManualTime();

}  // namespace
