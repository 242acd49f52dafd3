#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_ThreadObj.h"

namespace {

// Runs until its stop event is set, then lingers before it returns. It stops
// its own thread in its destructor, as every worker with members must.
class Worker : public KVX_ThreadObj {
 public:
  Worker(int lingerMs, std::atomic<bool>* finished) : m_lingerMs(lingerMs), m_finished(finished) {}
  ~Worker() override {
    Unlock("~Worker");
    Wait(KVX_INFINITE);
  }
  void ThreadFunc() override {
    ++runs;
    while (GetStopEvent()->Wait(5) != 1) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(m_lingerMs));
    m_finished->store(true);
  }
  std::atomic<int> runs{0};

 private:
  int m_lingerMs;
  std::atomic<bool>* m_finished;
};

TEST(ThreadObjTest, StatusFollowsTheThread) {
  std::atomic<bool> finished{false};
  Worker worker(0, &finished);
  ASSERT_EQ(worker.IsValid(), 1);
  EXPECT_EQ(worker.GetThreadStatus(), 10u);
  EXPECT_EQ(worker.Wait(0), 1u);  // idle: nothing to wait for

  uint32_t error = 0;
  ASSERT_EQ(worker.Lock(&error), 1);
  EXPECT_EQ(worker.GetThreadStatus(), 11u);
  EXPECT_EQ(worker.Wait(20), 15u);
  EXPECT_EQ(worker.Lock(&error), 0);  // one thread at a time
  EXPECT_EQ(error, static_cast<uint32_t>(EBUSY));

  worker.Unlock("test");
  EXPECT_EQ(worker.Wait(KVX_INFINITE), 1u);
  EXPECT_EQ(worker.GetThreadStatus(), 10u);
  EXPECT_TRUE(finished.load());

  // A finished worker starts again with a fresh stop event.
  finished = false;
  ASSERT_EQ(worker.Lock(&error), 1);
  EXPECT_EQ(worker.Wait(20), 15u);
  worker.Unlock("test");
  EXPECT_EQ(worker.Wait(KVX_INFINITE), 1u);
  EXPECT_EQ(worker.runs.load(), 2);
}

TEST(ThreadObjTest, DestroyingARunningWorkerWaitsForIt) {
  std::atomic<bool> finished{false};
  auto worker = std::make_unique<Worker>(100, &finished);
  uint32_t error = 0;
  ASSERT_EQ(worker->Lock(&error), 1);
  worker.reset();
  EXPECT_TRUE(finished.load());
}

// A worker without members of its own, left for the base destructor to stop.
std::atomic<int> g_bareState{0};  // 1 entered, 2 finished
std::atomic<int> g_bareLingerMs{0};

class BareWorker : public KVX_ThreadObj {
 public:
  void ThreadFunc() override {
    g_bareState = 1;
    while (GetStopEvent()->Wait(5) != 1) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(g_bareLingerMs.load()));
    g_bareState = 2;
  }
};

int CountExitWarnings(tagKVX_ERROR_DESCR* message, void* context) {
  if (message->level == KVX_LEVEL_WARNING && strstr(message->text, "KVX_ThreadObj::~KVX_ThreadObj"))
    ++*static_cast<std::atomic<int>*>(context);
  return 1;
}

TEST(ThreadObjTest, BaseDestructorSignalsAndJoins) {
  struct Case {
    uint32_t exitTimeoutMs;
    int lingerMs;
    int warnings;
  };
  // Within the exit time-out the wait is silent; past it a warning goes out and the wait goes on.
  for (const Case& c : {Case{10000, 50, 0}, Case{10, 200, 1}}) {
    std::atomic<int> warnings{0};
    KVX_SetErrorCallback(CountExitWarnings, &warnings);
    g_bareState = 0;
    g_bareLingerMs = c.lingerMs;
    auto worker = std::make_unique<BareWorker>();
    worker->SetThreadExitTimeout(c.exitTimeoutMs);
    uint32_t error = 0;
    ASSERT_EQ(worker->Lock(&error), 1);
    while (g_bareState.load() == 0) std::this_thread::yield();
    worker.reset();
    KVX_SetErrorCallback(nullptr, nullptr);
    EXPECT_EQ(g_bareState.load(), 2) << "exit time-out " << c.exitTimeoutMs;
    EXPECT_EQ(warnings.load(), c.warnings) << "exit time-out " << c.exitTimeoutMs;
  }
}

}  // namespace
