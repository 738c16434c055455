// Shifts and Compress of CBitData against plain moves of the same bytes.
//
// Each benchmark runs the operation and its floors in alternating batches in
// the same run and reports per call the counters op_ns, memmove_ns (a
// memmove of the array's packed bytes by one byte) and word_shift_ns (a
// plain loop over the same bytes as 64-bit words, shifted by the same number
// of bits), and the ratios of op_ns to each. Unless "locked", the arrays are
// not held locked, so every shift also pays for its pool lock and unlock.
#include <tarvelle/bit_data.h>

#include <chrono>
#include <cstdint>
#include <cstring>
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

constexpr int kBatch = 256;  // operations between two clock reads

Platform MemoryOnly() {
  Platform p;
  p.memory = Memory::Host();
  return p;
}

// Times batches of op(i), i = 0 to kBatch - 1, and of each floor in turn,
// each round after prepare(), which is not timed. The benchmark's time is
// that of one batch of op.
template <class Op, class Memmove, class WordShift, class Prepare>
void RunAgainst(benchmark::State& state, Op op, Memmove memmove, WordShift word_shift,
                Prepare prepare) {
  double op_seconds = 0, memmove_seconds = 0, word_seconds = 0;
  for (auto _ : state) {
    prepare();
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) op(i);
    auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) memmove();
    auto t2 = Clock::now();
    for (int i = 0; i < kBatch; ++i) word_shift();
    auto t3 = Clock::now();
    double op_time = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(op_time);
    op_seconds += op_time;
    memmove_seconds += std::chrono::duration<double>(t2 - t1).count();
    word_seconds += std::chrono::duration<double>(t3 - t2).count();
  }
  const double calls = static_cast<double>(state.iterations()) * kBatch;
  state.counters["op_ns"] = benchmark::Counter(op_seconds * 1e9 / calls);
  state.counters["memmove_ns"] = benchmark::Counter(memmove_seconds * 1e9 / calls);
  state.counters["word_shift_ns"] = benchmark::Counter(word_seconds * 1e9 / calls);
  state.counters["ratio"] = benchmark::Counter(op_seconds / memmove_seconds);
  state.counters["ratio_word_shift"] = benchmark::Counter(op_seconds / word_seconds);
}

// The plain word shift: words[0..n) as one bit string moved up (towards
// higher bits) or down by k bits, 0 < k < 64, one 64-bit word at a time.
// Its loops start on 64-byte boundaries: placed across one by the link, a
// loop ran at half speed, and the floor moved with unrelated code.
#if defined(__GNUC__) && !defined(__clang__)
#define TARVELLE_ALIGNED_LOOPS __attribute__((optimize("align-loops=64")))
#else
#define TARVELLE_ALIGNED_LOOPS
#endif
TARVELLE_ALIGNED_LOOPS __attribute__((noinline)) void WordShift(uint64_t* words, size_t n,
                                                                unsigned k, bool up) {
  if (up) {
    for (size_t i = n - 1; i > 0; --i) words[i] = words[i] << k | words[i - 1] >> (64 - k);
    words[0] <<= k;
  } else {
    for (size_t i = 0; i + 1 < n; ++i) words[i] = words[i] >> k | words[i + 1] << (64 - k);
    words[n - 1] >>= k;
  }
}

// args: count, width, n, direction (0 toward the past, 1 toward the present)
void BM_Shift(benchmark::State& state) {
  LibraryContext ctx(MemoryOnly());
  ScopedLibraryContext use(&ctx);
  const LONG count = static_cast<LONG>(state.range(0));
  const BYTE width = static_cast<BYTE>(state.range(1));
  const LONG n = static_cast<LONG>(state.range(2));
  const bool toward_present = state.range(3) != 0;
  CBitData a;
  a.Init(count, count, width, 0);
  for (LONG i = 0; i < count; i += 3) a[i] = i;
  if (state.range(4)) a.Lock();
  const size_t bytes = static_cast<size_t>(a.Allocated - 3);
  std::vector<BYTE> buffer(bytes + 8, 0x5A);
  BYTE* p = buffer.data();
  // The same bytes as words; a shift by a whole number of bytes is a memmove.
  std::vector<uint64_t> words((bytes + 7) / 8, 0x5A5A5A5A5A5A5A5Aull);
  const unsigned bits = static_cast<unsigned>(n * width % 64);
  RunAgainst(
      state,
      [&](int) {
        if (toward_present) {
          a >>= n;
          a.Defined = count;  // keep every slot in play
        } else {
          a <<= n;
        }
        benchmark::ClobberMemory();
      },
      [&] {
        if (toward_present) {
          std::memmove(p, p + 1, bytes);
        } else {
          std::memmove(p + 1, p, bytes);
        }
        benchmark::ClobberMemory();
      },
      [&] {
        if (bits != 0) {
          WordShift(words.data(), words.size(), bits, !toward_present);
        } else {
          std::memmove(words.data(), reinterpret_cast<BYTE*>(words.data()) + 1, bytes);
        }
        benchmark::ClobberMemory();
      },
      [] {});
}
BENCHMARK(BM_Shift)
    ->ArgNames({"count", "width", "n", "present", "locked"})
    ->ArgsProduct({{4320}, {1}, {1, 6}, {0, 1}, {0, 1}})
    ->ArgsProduct({{720}, {16}, {1, 3}, {0, 1}, {0, 1}})
    ->UseManualTime();

// 4,320 one-bit slots (thirty days of ten-minute flags) into 720 hourly
// slots. Each batch compresses fresh copies made before its clock starts.
void BM_Compress(benchmark::State& state) {
  LibraryContext ctx(MemoryOnly());
  ScopedLibraryContext use(&ctx);
  const LONG count = 4320;
  CBitData source;
  source.Init(count, count, 1, 0);
  for (LONG i = 0; i < count; i += 7) source[i] = 1;
  const BYTE* packed = source.Lock();
  const size_t bytes = static_cast<size_t>(source.Allocated - 3);
  std::vector<BYTE> buffer(bytes + 8, 0);
  BYTE* p = buffer.data();
  std::vector<uint64_t> words((bytes + 7) / 8, 0);
  std::vector<CBitData> arrays(kBatch);
  RunAgainst(
      state, [&](int i) { arrays[i].Compress(6); },
      [&] {
        std::memmove(p + 1, p, bytes);
        benchmark::ClobberMemory();
      },
      [&] {
        WordShift(words.data(), words.size(), 1, true);
        benchmark::ClobberMemory();
      },
      [&] {
        for (CBitData& a : arrays) {
          a.Init(count, count, 1, 0);
          std::memcpy(a.Lock(), packed, bytes);
          a.Unlock();
        }
      });
  source.Unlock();
}
BENCHMARK(BM_Compress)->UseManualTime();

}  // namespace
