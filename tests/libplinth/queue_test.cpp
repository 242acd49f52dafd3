/*
 * Checks four queue templates by what their callers can observe: entries leave in the order they
 * went in, a full ring refuses a put, and a timed-out get takes nothing. The plain queues are
 * driven from one thread. The two guarded ones share a typed suite that also runs four producers
 * against four consumers and accounts for each value put. Their Get answers 1 for an entry and
 * KVX_WAIT_TIMEOUT when none came in time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_DataQueue.h"
#include "libplinth/KVX_FastDataQueue.h"
#include "libplinth/KVX_FastQueue.h"
#include "libplinth/KVX_Queue.h"
#include "libplinth/KVX_Report.h"

namespace {

TEST(Queue, FirstInFirstOut) {
  const char* entries[] = {"A", "B", "C"};
  KVX_Queue<const char*> queue;
  for (const char* e : entries) EXPECT_EQ(queue.Put(e), 1);
  const char* out = nullptr;
  for (const char* e : entries) {
    ASSERT_EQ(queue.Get(&out), 1);
    EXPECT_EQ(out, e);
  }
  out = nullptr;
  EXPECT_EQ(queue.Get(&out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(queue.Count(), 0u);
}

// Twenty values pass through three slots during the rounds; 20, 21 and 22 then fill the ring, and
// 23 is refused, so the drain ends at 22.
TEST(FastQueue, RingWrapsAndKeepsOrder) {
  KVX_FastQueue<uint32_t> ring(3);
  ASSERT_EQ(ring.IsValid(), 1);
  uint32_t next = 0, expected = 0, out = 0;
  // Rounds of two puts and two gets walk the indices over the ring's end.
  for (int round = 0; round < 10; ++round) {
    EXPECT_EQ(ring.Put(next++), 1);
    EXPECT_EQ(ring.Put(next++), 1);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(ring.Get(&out), 1);
      EXPECT_EQ(out, expected++);
    }
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ring.Put(next++), 1);
  EXPECT_EQ(ring.Put(next), 0);
  EXPECT_EQ(ring.Count(), 3u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ring.Get(&out), 1);
    EXPECT_EQ(out, expected++);
  }
  EXPECT_EQ(ring.Get(&out), 0);

  KVX_FastQueue<uint32_t> none(0);  // a ring without slots is always full
  EXPECT_EQ(none.Put(1), 0);
  EXPECT_EQ(none.Get(&out), 0);
}

TEST(FastDataQueue, RefusesAPutWhenFull) {
  KVX_FastDataQueue<uint32_t> queue(32);
  ASSERT_EQ(queue.IsValid(), 1);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(queue.Put(i), 1) << i;
  EXPECT_EQ(queue.Put(32), 0);
  uint32_t out = 99;
  ASSERT_EQ(queue.Get(&out, 0), 1u);
  EXPECT_EQ(out, 0u);
  // The one Get freed one slot, so the value refused before now fits and the queue holds 1 to 32.
  EXPECT_EQ(queue.Put(32), 1);
  EXPECT_EQ(queue.Put(33), 0);
  for (uint32_t i = 1; i <= 32; ++i) {
    ASSERT_EQ(queue.Get(&out, 0), 1u);
    EXPECT_EQ(out, i);
  }
  EXPECT_EQ(queue.Get(&out, 0), KVX_WAIT_TIMEOUT);
}

// Both guarded queues behave alike towards their callers.
template <typename Q>
class GuardedQueue : public ::testing::Test {};
typedef ::testing::Types<KVX_DataQueue<uint32_t>, KVX_FastDataQueue<uint32_t>> GuardedQueues;
TYPED_TEST_SUITE(GuardedQueue, GuardedQueues);

// The marker 7 must survive the time-out, and the entry put afterwards must come out exactly once:
// the last Get times out again.
TYPED_TEST(GuardedQueue, TimedOutGetTakesNothing) {
  TypeParam queue(32);
  uint32_t out = 7;
  EXPECT_EQ(queue.Get(&out, 100), KVX_WAIT_TIMEOUT);
  EXPECT_EQ(out, 7u);
  ASSERT_EQ(queue.Put(1), 1);
  ASSERT_EQ(queue.Get(&out, 100), 1u);
  EXPECT_EQ(out, 1u);
  EXPECT_EQ(queue.Get(&out, 0), KVX_WAIT_TIMEOUT);
}

// Each value from 0 to 99999 is put once, 25000 by each producer, so 60000 is entry 10000 of
// producer 2. After the joins each slot of seen must hold exactly 1: 0 means a lost entry, 2 a
// repeated one.
TYPED_TEST(GuardedQueue, ManyProducersAndConsumersLoseAndRepeatNothing) {
  constexpr uint32_t kProducers = 4, kConsumers = 4, kTotal = 100000;
  constexpr uint32_t kPerProducer = kTotal / kProducers;
  TypeParam queue(32);
  ASSERT_EQ(queue.IsValid(), 1);
  std::vector<std::atomic<uint32_t>> seen(kTotal);
  std::atomic<uint32_t> taken{0};
  std::atomic<uint32_t> outOfOrder{0};
  std::atomic<uint32_t> producersLeft{kProducers};

  std::vector<std::thread> threads;
  for (uint32_t p = 0; p < kProducers; ++p) {
    threads.emplace_back([&queue, &producersLeft, p] {
      for (uint32_t i = 0; i < kPerProducer; ++i) {
        // Entry = producer * kPerProducer + sequence; a full ring is retried.
        while (!queue.Put(p * kPerProducer + i)) std::this_thread::yield();
      }
      // Lowered only after this producer's last put, so once it reaches 0 nothing more can arrive.
      producersLeft.fetch_sub(1);
    });
  }
  for (uint32_t c = 0; c < kConsumers; ++c) {
    // Half the consumers poll without waiting, so time-outs race with puts.
    const uint32_t timeout = c % 2 ? 10 : 0;
    threads.emplace_back([&, timeout] {
      // One consumer sees each producer's entries in the order they were put.
      std::vector<int64_t> last(kProducers, -1);
      // Once every producer is done, a long run of empty waits means entries
      // went missing: give up rather than wait forever.
      uint32_t idle = 0;
      const uint32_t idleLimit = timeout ? 100 : 100000;
      while (taken.load() < kTotal && idle < idleLimit) {
        uint32_t value = 0;
        if (queue.Get(&value, timeout) != 1) {
          if (producersLeft.load() == 0) ++idle;
          continue;
        }
        idle = 0;
        taken.fetch_add(1);
        // A value out of range would index past seen and last, so it is counted as an error and
        // skipped.
        if (value >= kTotal) {
          outOfOrder.fetch_add(1);
          continue;
        }
        seen[value].fetch_add(1);
        uint32_t producer = value / kPerProducer;
        // Starting from -1 lets value 0 pass; equality counts too, so a repeat seen by the same
        // consumer is caught here as well.
        if (static_cast<int64_t>(value) <= last[producer]) outOfOrder.fetch_add(1);
        last[producer] = value;
      }
    });
  }
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(taken.load(), kTotal);
  EXPECT_EQ(outOfOrder.load(), 0u);
  uint32_t wrong = 0;
  for (uint32_t i = 0; i < kTotal; ++i)
    if (seen[i].load() != 1) ++wrong;
  EXPECT_EQ(wrong, 0u);
  uint32_t out = 0;
  EXPECT_EQ(queue.Get(&out, 0), KVX_WAIT_TIMEOUT);
}

// Here 4 is no ceiling: all 50 puts succeed, where KVX_FastDataQueue refuses the one after its
// capacity.
TEST(DataQueue, HandsOutEntriesBeyondItsCapacity) {
  KVX_DataQueue<uint32_t> queue(4);
  for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(queue.Put(i), 1);
  uint32_t out = 0;
  for (uint32_t i = 0; i < 50; ++i) {
    ASSERT_EQ(queue.Get(&out, 0), 1u) << i;
    EXPECT_EQ(out, i);
  }
  EXPECT_EQ(queue.Get(&out, 0), KVX_WAIT_TIMEOUT);

  // A consumer asleep on an emptied queue wakes for each later entry.
  std::thread consumer([&queue] {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 10; ++i) {
      EXPECT_EQ(queue.Get(&value, KVX_INFINITE), 1u);
      EXPECT_EQ(value, 100 + i);
    }
  });
  for (uint32_t i = 0; i < 10; ++i) queue.Put(100 + i);
  // The thread uses queue by reference, so it has to end before queue is destroyed; a lost wake-up
  // would leave this join hanging.
  consumer.join();
}

// A payload whose ring can never be allocated.
struct NoRoom {
  // A nothrow array new that gets null from here yields a null pointer without running
  // constructors, which is how the ring's allocation is made to fail.
  static void* operator new[](size_t, const std::nothrow_t&) noexcept { return nullptr; }
  static void operator delete[](void*) noexcept {}
  int value = 0;
};

TEST(FastDataQueue, WithoutItsRingStaysInvalidAndRefuses) {
  std::vector<std::string> messages;
  KVX_SetErrorCallback(
      [](tagKVX_ERROR_DESCR* m, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(m->level) + " " + m->text);
        return 1;
      },
      &messages);
  KVX_FastDataQueue<NoRoom> queue(8);
  // The report comes from the constructor, so the callback is needed just around it and is removed
  // while messages still exists.
  KVX_SetErrorCallback(nullptr, nullptr);

  EXPECT_EQ(messages, std::vector<std::string>{"5 KVX_FastQueue::KVX_FastQueue: MemAlloc error."});
  EXPECT_EQ(queue.IsValid(), 0);
  EXPECT_EQ(queue.Put(NoRoom{}), 0);
  NoRoom out;
  EXPECT_EQ(queue.Get(&out, KVX_INFINITE), 0u);  // returns at once, nothing to wait for
}

}  // namespace
