// Small buffers from the page pool against the process heap. Each round takes
// 1024 buffers of 16 to 64 bytes and then gives all of them back (the pool by
// Reset, the heap by one free each). Goal: the pool at least 5x faster.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "libplinth/KVX_MemPool1.h"

namespace {

constexpr int kBuffersPerRound = 1024;

uint32_t SizeOf(int i) { return 16 + static_cast<uint32_t>((i * 7) % 49); }  // 16..64

void BM_MemPool1AllocBuffer(benchmark::State& state) {
  KVX_MemPool1 pool;
  pool.Init();
  for (auto _ : state) {
    for (int i = 0; i < kBuffersPerRound; ++i) {
      auto* buffer = static_cast<char*>(pool.AllocBuffer(SizeOf(i)));
      buffer[0] = static_cast<char>(i);
      benchmark::DoNotOptimize(buffer);
    }
    pool.Reset();
  }
  state.SetItemsProcessed(state.iterations() * kBuffersPerRound);
}
BENCHMARK(BM_MemPool1AllocBuffer);

void BM_Malloc(benchmark::State& state) {
  std::vector<char*> buffers(kBuffersPerRound);
  for (auto _ : state) {
    for (int i = 0; i < kBuffersPerRound; ++i) {
      buffers[i] = static_cast<char*>(malloc(SizeOf(i)));
      buffers[i][0] = static_cast<char>(i);
      benchmark::DoNotOptimize(buffers[i]);
    }
    for (char* buffer : buffers) free(buffer);
  }
  state.SetItemsProcessed(state.iterations() * kBuffersPerRound);
}
BENCHMARK(BM_Malloc);

}  // namespace

BENCHMARK_MAIN();
