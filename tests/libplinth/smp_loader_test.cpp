/*
 * Drives KVX_SmpLoader, a pool whose worker threads pass queued pointers to one callback with a
 * shared context. A pool is configured, started, fed through AddTask and then stopped or
 * destroyed. Tasks finish after AddTask returns, so the tests poll counters before checking
 * results, and a gate holds workers inside the callback when a full queue is needed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <mutex>
#include <thread>

#include "libplinth/KVX_SmpLoader.h"

namespace {

// The mutex guards both sets, which the workers fill at the same time.
struct Counting {
  std::mutex lock;
  std::set<uintptr_t> seen;
  std::set<std::thread::id> threads;
  std::atomic<int> calls{0};
};

int CountTask(tagKVX_SMP_TASK* task, void* context) {
  auto* c = static_cast<Counting*>(context);
  std::lock_guard<std::mutex> lock(c->lock);
  // A set keeps one copy of each value, so comparing its size with the call count reveals a task
  // that ran twice or was lost.
  c->seen.insert(reinterpret_cast<uintptr_t>(task->data));
  c->threads.insert(std::this_thread::get_id());
  c->calls++;
  // Odd tasks fail: a failure is counted, never retried.
  return (reinterpret_cast<uintptr_t>(task->data) & 1) ? 0 : 1;
}

struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int> entered{0};
};

// Counts its entry before waiting, so a test can tell that a worker is held here and no longer
// taking tasks.
int BlockTask(tagKVX_SMP_TASK*, void* context) {
  auto* g = static_cast<Gate*>(context);
  g->entered++;
  while (!g->open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

// Polls about once a millisecond, up to 5000 times, then asks one last time so the result reflects
// the final state.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

}  // namespace

TEST(SmpLoader, WorkerCountStaysBetweenTwoAndEight) {
  const struct {
    uint32_t asked, kept;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {5, 5}, {8, 8}, {9, 8}, {1000, 8}};
  for (const auto& c : cases) {
    KVX_SmpLoader pool;
    pool.SetWorkerCount(c.asked);
    EXPECT_EQ(c.kept, pool.GetWorkerCount()) << c.asked;
  }
}

TEST(SmpLoader, RunsEveryTaskOnceAcrossItsThreads) {
  // Declared before the pool so that it is destroyed after it, even when an assertion leaves the
  // test early.
  Counting counting;
  KVX_SmpLoader pool;
  pool.SetWorkerCount(4);
  pool.SetTaskQueueLength(8);
  EXPECT_EQ(10u, pool.GetProcessStatus());
  ASSERT_EQ(1, pool.StartProcess(CountTask, &counting));
  EXPECT_EQ(11u, pool.GetProcessStatus());
  EXPECT_EQ(0, pool.StartProcess(CountTask, &counting));  // running already
  for (uintptr_t i = 1; i <= 1000; ++i) {
    // The queue holds 8 tasks, so adding 1000 will often find it full. Error 15 means the wait
    // timed out and the same task is offered again; any other error ends the test.
    uint32_t error = 99;
    while (!pool.AddTask(reinterpret_cast<void*>(i), 100, &error)) ASSERT_EQ(15u, error);
  }
  EXPECT_EQ(1000u, pool.GetSubmittedTasks());
  ASSERT_TRUE(WaitFor([&] { return pool.GetCompletedTasks() == 1000; }));
  // Half of the values 1 to 1000 are odd. Failed tasks count as completed too, which is why the
  // wait above reaches 1000.
  EXPECT_EQ(500u, pool.GetFailedTasks());
  EXPECT_EQ(1000u, counting.seen.size());
  EXPECT_EQ(1000, counting.calls.load());
  EXPECT_EQ(1, pool.StopProcess());
  EXPECT_EQ(10u, pool.GetProcessStatus());
}

TEST(SmpLoader, FullQueueTimesOutWithFifteenAndStoppedPoolRefusesWithZero) {
  KVX_SmpLoader pool;
  uint32_t error = 99;
  EXPECT_EQ(0, pool.AddTask(nullptr, 10, &error));  // not started
  EXPECT_EQ(0u, error);

  Gate gate;
  pool.SetWorkerCount(2);
  pool.SetTaskQueueLength(1);
  ASSERT_EQ(1, pool.StartProcess(BlockTask, &gate));
  ASSERT_EQ(1, pool.AddTask(nullptr, 100, &error));
  ASSERT_EQ(1, pool.AddTask(nullptr, 100, &error));
  // Both workers must have taken their tasks first; otherwise the queue's single place could still
  // be occupied when the third task arrives.
  ASSERT_TRUE(WaitFor([&] { return gate.entered.load() == 2; }));
  ASSERT_EQ(1, pool.AddTask(nullptr, 100, &error));  // waits in the queue
  EXPECT_EQ(0, pool.AddTask(nullptr, 50, &error));
  EXPECT_EQ(15u, error);
  // The refused fourth task is not counted as submitted.
  EXPECT_EQ(3u, pool.GetSubmittedTasks());
  gate.open = true;
  ASSERT_TRUE(WaitFor([&] { return pool.GetCompletedTasks() == 3; }));
  pool.StopProcess();
  EXPECT_EQ(0, pool.AddTask(nullptr, 10, &error));
  EXPECT_EQ(0u, error);
}

TEST(SmpLoader, DestroyingDropsQueuedTasksAndJoins) {
  Gate gate;
  auto pool = std::make_unique<KVX_SmpLoader>();
  pool->SetTaskQueueLength(100);
  ASSERT_EQ(1, pool->StartProcess(BlockTask, &gate));
  uint32_t error = 0;
  for (int i = 0; i < 50; ++i) ASSERT_EQ(1, pool->AddTask(nullptr, 100, &error));
  ASSERT_TRUE(WaitFor([&] { return gate.entered.load() == 2; }));
  // The reset below blocks this thread until the workers return, so another thread has to open the
  // gate.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.open = true;
  });
  pool.reset();  // joins after the two running callbacks return
  opener.join();
  // Two callbacks were running and each worker may take one more before it sees the stop, giving
  // at most 4 of the 50.
  EXPECT_LE(gate.entered.load(), 4);  // at most one more per worker, not the queue
}
