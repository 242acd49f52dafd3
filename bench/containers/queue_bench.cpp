// Two-thread hand-off: one producer thread puts a batch of entries, the
// benchmark thread takes them all. The guarded ring is measured against a
// plain std::mutex + std::condition_variable + std::deque queue.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "libplinth/KVX_FastDataQueue.h"

namespace {

// Passes batches of integers from a producer thread to the benchmark thread, through a locked
// deque or the ring. Each iteration starts the producer, takes exactly kBatch entries and joins
// it, so the queue is empty again for the next one and thread start-up is part of the time.
constexpr uint32_t kBatch = 100000;

class StdQueue {
 public:
  void Put(uintptr_t value) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_entries.push_back(value);
    }
    m_cond.notify_one();
  }
  uintptr_t Get() {
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate covers spurious wakeups and entries put before the wait began, whose
    // notification nobody received.
    m_cond.wait(lock, [this] { return !m_entries.empty(); });
    uintptr_t value = m_entries.front();
    m_entries.pop_front();
    return value;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  std::deque<uintptr_t> m_entries;
};

void BM_StdQueueHandOff(benchmark::State& state) {
  StdQueue queue;
  // One batch adds up to 100000 * 100001 / 2 = 5000050000, more than 32 bits hold.
  uint64_t sum = 0;
  for (auto _ : state) {
    std::thread producer([&queue] {
      for (uint32_t i = 1; i <= kBatch; ++i) queue.Put(i);
    });
    for (uint32_t i = 0; i < kBatch; ++i) sum += queue.Get();
    producer.join();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(BM_StdQueueHandOff)->UseRealTime()->Unit(benchmark::kMillisecond);

// range(0): ring capacity; a producer that finds the ring full yields and retries.
void BM_FastDataQueueHandOff(benchmark::State& state) {
  KVX_FastDataQueue<void*> queue(static_cast<uint32_t>(state.range(0)));
  if (!queue.IsValid()) {
    state.SkipWithError("queue not valid");
    return;
  }
  uint64_t sum = 0;
  for (auto _ : state) {
    std::thread producer([&queue] {
      for (uintptr_t i = 1; i <= kBatch; ++i)
        while (!queue.Put(reinterpret_cast<void*>(i))) std::this_thread::yield();
    });
    for (uint32_t i = 0; i < kBatch; ++i) {
      void* value = nullptr;
      // Retries until an entry arrives, so the sum takes in no failed Get.
      while (queue.Get(&value, KVX_INFINITE) != KVX_WAIT_OK) {
      }
      sum += reinterpret_cast<uintptr_t>(value);
    }
    producer.join();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
// Capacities run from far below the batch, where the producer may have to yield, up to the batch
// size. Real time is used because the producer's work is on another thread.
BENCHMARK(BM_FastDataQueueHandOff)->Arg(32)->Arg(1024)->Arg(kBatch)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
