/*
 * Checks the event, semaphore and mutex wrappers through the result codes they share: Wait gives 1
 * when the object was obtained, 15 when the time ran out and 0 on a wrapper that is not valid,
 * while Release gives 1 or 0. Some steps poll from one thread with short or zero waits; others
 * start threads and join them before the final checks, so results the threads left in plain
 * variables can be read without a lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Mutex.h"
#include "libplinth/KVX_Semaphore.h"

namespace {

TEST(SyncTest, UnsignalledObjectsTimeOut) {
  KVX_Event autoEvent(0, 0), manualEvent(1, 0);
  KVX_Semaphore empty(0, 4);
  KVX_Mutex held;
  ASSERT_TRUE(autoEvent.IsValid() && manualEvent.IsValid() && empty.IsValid() && held.IsValid());
  ASSERT_EQ(held.Wait(), 1u);
  uint32_t mutexResult = 0;
  // The timed wait has to come from a second thread: the mutex is reentrant, so a wait by the
  // owner would succeed instead of timing out.
  std::thread other([&] { mutexResult = held.Wait(50); });
  other.join();
  EXPECT_EQ(mutexResult, 15u);
  EXPECT_EQ(autoEvent.Wait(50), 15u);
  EXPECT_EQ(manualEvent.Wait(0), 15u);
  EXPECT_EQ(empty.Wait(50), 15u);
  EXPECT_EQ(held.Release(), 1);
}

TEST(SyncTest, AutoResetEventIsConsumedManualEventStays) {
  KVX_Event autoEvent(0, 1);
  EXPECT_EQ(autoEvent.Wait(0), 1u);
  EXPECT_EQ(autoEvent.Wait(0), 15u);
  autoEvent.Set();
  EXPECT_EQ(autoEvent.Wait(0), 1u);
  EXPECT_EQ(autoEvent.Wait(0), 15u);

  KVX_Event manualEvent(1, 0);
  manualEvent.Set();
  EXPECT_EQ(manualEvent.Wait(0), 1u);
  EXPECT_EQ(manualEvent.Wait(10), 1u);
  manualEvent.Reset();
  EXPECT_EQ(manualEvent.Wait(0), 15u);
}

TEST(SyncTest, SetReleasesWaitingThreads) {
  // A manual event wakes every waiter; an auto-reset event lets exactly one through per Set.
  KVX_Event manualEvent(1, 0);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (manualEvent.Wait(KVX_INFINITE) == 1) ++woken;
    });
  // Waiters that arrive after this call pass too, since a manual event stays set until Reset; the
  // threads need no start signal.
  manualEvent.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);

  KVX_Event autoEvent(0, 0);
  std::atomic<int> passed{0};
  waiters.clear();
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (autoEvent.Wait(KVX_INFINITE) == 1) ++passed;
    });
  for (int i = 0; i < 3; ++i) {
    // An auto-reset event holds at most one signal. Two Sets with no wait completed in between
    // would merge into one, leaving a waiter blocked and the join hanging, so each Set is followed
    // by a wait for its thread to pass.
    autoEvent.Set();
    while (passed.load() < i + 1) std::this_thread::yield();
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(passed.load(), 3);
  EXPECT_EQ(autoEvent.Wait(0), 15u);
}

TEST(SyncTest, SemaphoreCountsUpToItsMaximum) {
  KVX_Semaphore semaphore(2, 3);
  EXPECT_EQ(semaphore.Wait(0), 1u);
  EXPECT_EQ(semaphore.Wait(0), 1u);
  EXPECT_EQ(semaphore.Wait(0), 15u);
  EXPECT_EQ(semaphore.Release(), 1);
  EXPECT_EQ(semaphore.Release(), 1);
  EXPECT_EQ(semaphore.Release(), 1);
  EXPECT_EQ(semaphore.Release(), 0);  // at the maximum
  // The refused release left the count at 3: three waits pass and the fourth times out.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(semaphore.Wait(0), 1u);
  EXPECT_EQ(semaphore.Wait(0), 15u);
}

TEST(SyncTest, SemaphoreHandsEveryReleaseToOneWaiter) {
  constexpr int kCount = 20000;
  KVX_Semaphore semaphore(0, kCount);
  std::atomic<int> taken{0};
  std::atomic<bool> released{false};
  std::vector<std::thread> consumers;
  // A consumer leaves only after a wait that began once every release was
  // made came back empty: then nothing is left, however slow the producer.
  for (int i = 0; i < 4; ++i)
    consumers.emplace_back([&] {
      for (;;) {
        // The flag is read before the wait. Read after a time-out, it could have turned true in
        // the meantime, along with releases this wait did not see, and the consumer would leave
        // counts behind.
        const bool last = released.load();
        if (semaphore.Wait(50) == 1)
          ++taken;
        else if (last)
          break;
      }
    });
  // The maximum equals kCount, so a release succeeds even if no consumer has run yet.
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(semaphore.Release(), 1);
  released = true;
  for (auto& t : consumers) t.join();
  EXPECT_EQ(taken.load(), kCount);
}

TEST(SyncTest, ImpossibleSemaphoreLeavesWrapperInvalid) {
  KVX_Semaphore semaphore(4, 3);
  EXPECT_EQ(semaphore.IsValid(), 0);
  EXPECT_EQ(semaphore.Wait(0), 0u);
  EXPECT_EQ(semaphore.Release(), 0);
}

TEST(SyncTest, MutexIsReentrantAndOnlyTheOwnerReleases) {
  KVX_Mutex mutex;
  ASSERT_EQ(mutex.Wait(), 1u);
  ASSERT_EQ(mutex.Wait(0), 1u);  // the owner takes it again
  uint32_t whileHeld = 0, releaseByOther = 1;
  std::thread([&] {
    whileHeld = mutex.Wait(0);
    releaseByOther = mutex.Release();
  }).join();
  EXPECT_EQ(whileHeld, 15u);
  EXPECT_EQ(releaseByOther, 0);
  EXPECT_EQ(mutex.Release(), 1);
  // Two successful waits by the owner need two releases; the mutex becomes free to others here.
  EXPECT_EQ(mutex.Release(), 1);
  uint32_t afterRelease = 0;
  std::thread([&] {
    afterRelease = mutex.Wait(1000);
    mutex.Release();
  }).join();
  EXPECT_EQ(afterRelease, 1u);
}

TEST(SyncTest, MutexKeepsCountersExact) {
  KVX_Mutex mutex;
  // A plain int on purpose: the mutex alone keeps the increments apart, and a lost one would leave
  // the total below 4 * 10000.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 10000; ++j) {
        mutex.Wait(KVX_INFINITE);
        ++counter;
        mutex.Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
