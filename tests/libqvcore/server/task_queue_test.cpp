// The task manager's queue and request records: what a caller gets back when
// the queue is full, the manager is stopped, a request timed out, or the
// caller went away while its request waited.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libplinth/net/KVX_NetMessage.h"
#include "server_fixture.h"

namespace {

// A request the manager answers with a message naming value: a pause of a
// task id that does not exist.
std::shared_ptr<KVX_SizeTaskData> Post(TaskBench& bench, uint32_t value, int* posted, uint32_t caller = 7) {
  std::shared_ptr<KVX_SizeTaskData> record;
  EXPECT_TRUE(bench.Manager()->GetTaskData(caller, &record));
  *posted = bench.Manager()->PauseTask(value, record);
  return record;
}

TEST(TaskQueue, OverflowRefusesAndTheRestRunInOrder) {
  ServerLog log;
  TaskBench bench;
  std::vector<std::shared_ptr<KVX_SizeTaskData>> queued;
  int refused = 0;
  {
    // The manager's thread cannot take the state mutex, so nothing is served.
    std::lock_guard<std::mutex> hold(*bench.State());
    for (uint32_t value = 1000; value < 1040; ++value) {
      int posted = 0;
      auto record = Post(bench, value, &posted);
      if (posted)
        queued.push_back(record);
      else
        ++refused;
    }
  }
  // 32 wait in the queue; the thread may hold one more it took before blocking.
  EXPECT_GE(queued.size(), 32u);
  EXPECT_LE(queued.size(), 33u);
  EXPECT_EQ(static_cast<size_t>(refused), 40 - queued.size());
  EXPECT_EQ(log.Count("KVX_SizeTaskManager::SendCommand: command queue overflow"), static_cast<size_t>(refused));

  long previous = -1;
  size_t served = 0;
  for (size_t i = 0; i < queued.size(); ++i) {
    ASSERT_EQ(queued[i]->Wait(30000), KVX_WAIT_OK) << i;
    EXPECT_EQ(queued[i]->GetResult(), 0);
    const long at = log.IndexOf("Invalid task id - " + std::to_string(1000 + i));
    // The one request the thread may have taken before blocking is not
    // always logged under its value; every other one is, in order.
    if (at < 0 && i + 1 == queued.size() && queued.size() == 33u) continue;
    EXPECT_GT(at, previous) << "served out of order at " << i;
    previous = at;
    ++served;
  }
  EXPECT_GE(served, 32u);
}

TEST(TaskQueue, AStoppedManagerRefusesAndAnswersWhatWasQueued) {
  ServerLog log;
  TaskBench bench;
  std::vector<std::shared_ptr<KVX_SizeTaskData>> queued;
  std::unique_lock<std::mutex> hold(*bench.State());
  for (uint32_t value = 0; value < 5; ++value) {
    int posted = 0;
    queued.push_back(Post(bench, value, &posted));
    ASSERT_TRUE(posted);
  }
  // Stop waits for the thread, which may be waiting for the mutex: let go of
  // it once the stop has been asked for, so the thread ends after what it holds.
  std::thread stopper([&bench] { bench.Manager()->Stop(); });
  while (bench.Manager()->GetStopEvent()->Wait(0) != KVX_WAIT_OK)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  hold.unlock();
  stopper.join();
  // Every request was answered at once: at most the one the thread held ran,
  // the rest were answered 0 by the stop.
  for (auto& record : queued) {
    EXPECT_EQ(record->Wait(0), KVX_WAIT_OK);
    EXPECT_EQ(record->GetResult(), 0);
  }
  EXPECT_LE(log.Count("Invalid task id - "), 1u);

  // A request after the stop is the caller's to hear, not the server's error.
  KVX_TakeRefusalReason();
  int posted = 1;
  Post(bench, 1, &posted);
  EXPECT_EQ(posted, 0);
  EXPECT_EQ(KVX_TakeRefusalReason(), "the server is stopping");
  EXPECT_FALSE(log.Contains("Task manager is not running."));
  EXPECT_EQ(bench.Manager()->GetState(), 10);

  // A manager that was never started refuses as the server's own fault.
  KVX_ConfigObj params("Params");
  KVX_SizeTaskManager idle(bench.Config(), bench.User(), &params, nullptr, bench.Reports(), bench.State());
  std::shared_ptr<KVX_SizeTaskData> record;
  ASSERT_TRUE(idle.GetTaskData(7, &record));
  EXPECT_EQ(idle.PauseTask(1, record), 0);
  EXPECT_TRUE(log.Contains("KVX_SizeTaskManager::SendCommand: Task manager is not running."));
}

TEST(TaskQueue, ALateAnswerNeverReachesTheCallersNextRequest) {
  ServerLog log;
  TaskBench bench;
  const uint32_t id = bench.AddCommand("Data", {bench.Dir("data")});
  ASSERT_TRUE(QvMakeTree(bench.Dir("data"), 1, 2));
  std::shared_ptr<KVX_SizeTaskData> late;
  {
    std::lock_guard<std::mutex> hold(*bench.State());
    ASSERT_TRUE(bench.Manager()->GetTaskData(7, &late));
    late->SetStartNow(1);
    ASSERT_TRUE(bench.Manager()->StartTask(id, late));
    EXPECT_EQ(late->Wait(50), KVX_WAIT_TIMEOUT);  // the caller gives up
  }
  // The same caller's next request: it must get its own answer, not the start's.
  TaskAnswer next = bench.Request(KVX_TASK_CMD_PAUSE, 4242);
  EXPECT_EQ(next.wait, KVX_WAIT_OK);
  EXPECT_EQ(next.result, 0);
  EXPECT_EQ(next.taskId, KVX_NO_ID);
  EXPECT_TRUE(log.Contains("Invalid task id - 4242"));
  // The late answer went to the abandoned record only.
  ASSERT_EQ(late->Wait(30000), KVX_WAIT_OK);
  EXPECT_EQ(late->GetResult(), 1);
  EXPECT_NE(late->GetTaskId(), KVX_NO_ID);
}

TEST(TaskQueue, ACallerGoneWithARequestQueuedDoesNoHarm) {
  ServerLog log;
  TaskBench bench;
  {
    std::lock_guard<std::mutex> hold(*bench.State());
    std::shared_ptr<KVX_SizeTaskData> record;
    ASSERT_TRUE(bench.Manager()->GetTaskData(9, &record));
    record->SetOutputObj(new KVX_ConfigObj("ResultsObj"));
    ASSERT_TRUE(bench.Manager()->GetResults(77, record));
    // The connection closes: its agent drops the record and is released.
    record.reset();
    EXPECT_EQ(bench.Manager()->ReleaseTaskData(9), 1);
  }
  ASSERT_TRUE(log.WaitFor("Invalid task id - 77"));
  // The manager goes on serving.
  TaskAnswer after = bench.Request(KVX_TASK_CMD_RESUME, 78, 0, false, 30000, 9);
  EXPECT_EQ(after.wait, KVX_WAIT_OK);
  EXPECT_EQ(after.result, 0);
}

}  // namespace
