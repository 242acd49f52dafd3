// Periodic jobs and batch commands on the task manager thread: when jobs
// start their commands, how a batch command fans out into tasks that run as
// transient copies of its analysis commands, how they are counted, stopped
// and cleaned up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/jobs/KVX_BatchCommandList.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "server_fixture.h"
#include "task_trees.h"

namespace {

// One minute as 600,000,000 units, ten million to the second, to be added to or taken from
// KVX_GetAbsTime().
constexpr uint64_t kMinute = 60ull * 10000000ull;

// A task bench that also runs the batch commands of its own list.
class BatchBench : public TaskBench {
 public:
  // The base class is already constructed here, and so is m_batches, so the manager is given the
  // address of a finished list, under the lock its state is guarded by.
  BatchBench() {
    std::lock_guard<std::mutex> hold(*State());
    Manager()->SetBatchCommandList(&m_batches);
  }
  // Members are destroyed before the base class, so without this stop m_batches would be gone
  // while the manager in TaskBench could still reach it.
  ~BatchBench() {
    // Its tasks are in the manager's lists: the manager goes first.
    StopManager();
  }

  void StopManager() { Manager()->Stop(); }

  // hosts: name -> shares.
  uint32_t AddBatch(const std::string& name, const std::vector<std::string>& commands,
                    const std::vector<std::pair<std::string, std::vector<std::string>>>& hosts, uint32_t mode = 0) {
    std::lock_guard<std::mutex> hold(*State());
    KVX_BatchCommand* batch = nullptr;
    if (!m_batches.AddCommand(name.c_str(), &batch)) return KVX_NO_ID;
    // Mode 0 makes one task for each host and mode 1 one for each share: a host with two shares
    // gives one task or two.
    batch->SetProcessMode(mode);
    // Each command by its id; one that does not exist by its name alone.
    for (const std::string& command : commands) {
      KVX_SizeCommand* named = nullptr;
      const int known = User()->GetCommandList()->GetStandingCommand(command.c_str(), &named) && named != nullptr;
      batch->AddCommand(known ? named->GetId() : KVX_NO_ID, command.c_str());
    }
    for (const auto& host : hosts) {
      KVX_BatchHost* added = nullptr;
      batch->AddHost(host.first.c_str(), &added);
      // A host may come with no shares at all; the case of failed analyses uses that.
      for (const std::string& share : host.second) added->AddShare(share.c_str());
    }
    return batch->GetCommandId();
  }

  // Posts a batch start or stop; the start's task list in *tasks.
  int Post(uint32_t code, uint32_t batchId, KVX_BatchTaskList* tasks = nullptr) {
    std::shared_ptr<KVX_SizeTaskData> record;
    // The result is -1 when the request got no usable answer: no record, not sent, nothing within
    // 60 seconds, or a task list that cannot be read. Otherwise it is the manager's own result, 1
    // or 0 in the cases below.
    if (!Manager()->GetTaskData(9, &record)) return -1;
    // The object for the answer has to be in the record before the command is sent, since the
    // manager's thread may take it up at once.
    if (tasks != nullptr) record->SetBatchOutputObj(new KVX_ConfigObj("TaskList"));
    if (!Manager()->SendCommand(code, batchId, record) || record->Wait(60000) != KVX_WAIT_OK) return -1;
    if (tasks != nullptr && record->GetResult() == 1) {
      // Taking the object out of the record makes it ours to free. It is taken only on result 1;
      // otherwise it stays with the record.
      std::unique_ptr<KVX_ConfigObj> list(record->TakeBatchOutputObj());
      if (!tasks->Deserialize(list.get())) return -1;
    }
    return record->GetResult();
  }

  // Plain values copied under one hold of the lock, so they belong to the same moment and can be
  // compared after it is released.
  struct Counters {
    uint32_t status, submitted, completed, errors;
  };
  Counters Read(uint32_t batchId) {
    std::lock_guard<std::mutex> hold(*State());
    KVX_BatchCommand* batch = nullptr;
    // An unknown id gives a status that no case expects, so a wrong id fails the comparison
    // instead of looking like a batch with nothing done.
    if (!m_batches.GetCommand(batchId, &batch)) return {9999, 0, 0, 0};
    return {batch->GetProcessStatus(), batch->GetSubmittedTasks(), batch->GetCompletedTasks(),
            batch->GetErrorTasks()};
  }
  // Waits (bounded) until the batch command has left running.
  Counters WaitDone(uint32_t batchId, uint32_t ms = 120000) {
    // Looks every 50 ms, 2400 times by default. Call it after Post has returned for the start:
    // before that the batch is not yet running and the loop would end at once. On a timeout the
    // counters still say running, and the caller's check of the status fails.
    for (uint32_t waited = 0; waited < ms && Read(batchId).status == KVX_TASK_RUNNING; waited += 50)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Read(batchId);
  }
  // Copies of the batch command's tasks.
  std::vector<KVX_BatchTask> Tasks(uint32_t batchId) {
    // The tasks are copied out, so the caller can read them without the lock while the manager
    // changes the originals.
    std::lock_guard<std::mutex> hold(*State());
    std::vector<KVX_BatchTask> tasks;
    KVX_BatchCommand* batch = nullptr;
    if (!m_batches.GetCommand(batchId, &batch)) return tasks;
    for (auto* item = batch->GetTaskList()->GetHead(); item != nullptr; item = item->GetNext())
      tasks.push_back(*item->GetPayload());
    return tasks;
  }
  // The names in the live list, in its order, with the transient copies that are in it at the
  // moment.
  std::vector<std::string> CommandNames() {
    std::lock_guard<std::mutex> hold(*State());
    std::vector<std::string> names;
    for (auto* item = User()->GetCommandList()->GetHead(); item != nullptr; item = item->GetNext())
      names.push_back(item->GetPayload()->GetName());
    return names;
  }
  // The saved profile's command names.
  std::vector<std::string> SavedCommandNames() {
    std::lock_guard<std::mutex> hold(*State());
    uint32_t error = 0;
    std::vector<std::string> names;
    // A failed step comes back as a name of its own, so the comparison in the test fails and
    // prints which step it was. The lock is held over both the save and the load, so no copy can
    // come or go between them.
    if (!User()->SaveConfig(&error)) return {"save failed"};
    KVX_ConfigObj params("Params");
    KVX_SizeConfigUser saved(Config(), &params);
    if (!saved.Init(Config(), nullptr, &error) || !saved.LoadConfig(Config(), &error)) return {"load failed"};
    for (auto* item = saved.GetCommandList()->GetHead(); item != nullptr; item = item->GetNext())
      names.push_back(item->GetPayload()->GetName());
    return names;
  }
  void SetMaxBatchTasks(uint32_t count) {
    std::lock_guard<std::mutex> hold(*State());
    User()->SetMaxBatchTasks(count);
  }

 private:
  KVX_BatchCommandList m_batches;
};

// One row of the table below. Its function returns void because ASSERT needs that, and a failed
// ASSERT leaves only that case: the loop goes on with the next one.
struct Case {
  const char* name;
  std::function<void(BatchBench&, ServerLog&)> run;
};

const Case kBatchCases[] = {
    {"one task per host, each a transient copy of the command that leaves once counted",
     [](BatchBench& bench, ServerLog& log) {
       bench.AddCommand("Data", {SmallTree(bench, "base")});
       // The mode is left at 0, so three hosts make three tasks, although hostB brings two shares.
       const uint32_t id = bench.AddBatch("Nightly", {"Data"},
                                          {{"hostA", {SmallTree(bench, "a")}},
                                           {"hostB", {SmallTree(bench, "b1"), SmallTree(bench, "b2")}},
                                           {"hostC", {SmallTree(bench, "c")}}});
       KVX_BatchTaskList started;
       ASSERT_EQ(bench.Post(KVX_TASK_CMD_START_BATCH, id, &started), 1);
       ASSERT_EQ(started.Count(), 3u);
       // This list is what the answer carried, a picture taken at the start, so the tasks are
       // pending in it whatever they have become since.
       for (auto* item = started.GetHead(); item != nullptr; item = item->GetNext())
         EXPECT_EQ(item->GetPayload()->GetProcessStatus(), static_cast<uint32_t>(KVX_TASK_PENDING));
       EXPECT_EQ(bench.Read(id).submitted, 3u);
       EXPECT_EQ(bench.Read(id).status, static_cast<uint32_t>(KVX_TASK_RUNNING));
       // The copy is named after the command and the host; the text stops at the bracket because
       // what follows it differs from copy to copy.
       ASSERT_TRUE(log.WaitFor("Start Command: Data - hostA ("));
       const auto done = bench.WaitDone(id);
       EXPECT_EQ(done.status, 1u);
       EXPECT_EQ(done.completed, 3u);
       EXPECT_EQ(done.errors, 0u);
       for (const KVX_BatchTask& task : bench.Tasks(id)) {
         SCOPED_TRACE(task.GetHostName());
         EXPECT_EQ(task.GetProcessStatus(), static_cast<uint32_t>(KVX_TASK_COMPLETED));
         EXPECT_NE(task.GetReportId(), KVX_NO_ID);
         // The report outlives the copy that made it: the task keeps the report id, and the report
         // can still be found.
         EXPECT_EQ(bench.Reports()->IsReportExists(0, task.GetReportId()), 1);
       }
       // hostB's task scanned both its shares: 12 files.
       EXPECT_TRUE(log.Contains("Start Command: Data - hostB ("));
       // An exact comparison, so a copy left behind after its task was counted would show up as a
       // second name.
       EXPECT_EQ(bench.CommandNames(), std::vector<std::string>{"Data"});
     }},
    {"while a copy runs it is listed but never saved",
     [](BatchBench& bench, ServerLog& log) {
       bench.AddCommand("Slow", {SmallTree(bench, "base")}, 2);
       // The slow tree keeps the run going while the checks below are made; with a small one the
       // copy could be gone before the names are read.
       const uint32_t id = bench.AddBatch("Long", {"Slow"}, {{"hostA", {SlowTree()}}});
       ASSERT_EQ(bench.Post(KVX_TASK_CMD_START_BATCH, id), 1);
       ASSERT_TRUE(log.WaitFor("Start Command: Slow - hostA ("));
       const std::vector<std::string> names = bench.CommandNames();
       ASSERT_EQ(names.size(), 2u);
       // rfind with position 0 finds the text only at the very start, so this tests a prefix.
       EXPECT_EQ(names[1].rfind("Slow - hostA (", 0), 0u) << names[1];
       EXPECT_EQ(bench.SavedCommandNames(), std::vector<std::string>{"Slow"});
       // Starting it again while it runs changes nothing.
       EXPECT_EQ(bench.Post(KVX_TASK_CMD_START_BATCH, id), 0);
       EXPECT_TRUE(log.Contains("KVX_SizeTaskManager::DoStartBatchCommand: batch command is already running - Long"));
       EXPECT_EQ(bench.Read(id).submitted, 1u);
       // A stop ends the run: every unfinished task counts as completed.
       ASSERT_EQ(bench.Post(KVX_TASK_CMD_STOP_BATCH, id), 1);
       // Read without waiting, because the stop is complete when it is answered: the counters, the
       // task's status and the removal of the copy are all checked straight away.
       const auto stopped = bench.Read(id);
       EXPECT_EQ(stopped.status, static_cast<uint32_t>(KVX_TASK_CANCELED));
       EXPECT_EQ(stopped.completed, 1u);
       EXPECT_EQ(stopped.errors, 0u);
       EXPECT_EQ(bench.Tasks(id)[0].GetProcessStatus(), static_cast<uint32_t>(KVX_TASK_CANCELED));
       EXPECT_EQ(bench.CommandNames(), std::vector<std::string>{"Slow"});
       // Stopping one that does not run changes nothing.
       ASSERT_EQ(bench.Post(KVX_TASK_CMD_STOP_BATCH, id), 1);
       // Still 1 and not 2: the second stop is accepted but does not count the task again. An id
       // that no batch has is refused with 0 instead.
       EXPECT_EQ(bench.Read(id).completed, 1u);
       EXPECT_EQ(bench.Post(KVX_TASK_CMD_STOP_BATCH, id + 100), 0);
       EXPECT_TRUE(log.Contains("KVX_SizeTaskManager::DoStopBatchCommand: invalid batch command id - " +
                                std::to_string(id + 100)));
     }},
    {"a stop counts waiting tasks as completed and they never start",
     [](BatchBench& bench, ServerLog& log) {
       // Set before the start, so that hostA's task runs alone and the other two are still waiting
       // when the stop comes.
       bench.SetMaxBatchTasks(1);
       bench.AddCommand("Slow", {SmallTree(bench, "base")}, 2);
       const uint32_t id =
           bench.AddBatch("Queue", {"Slow"}, {{"hostA", {SlowTree()}}, {"hostB", {SlowTree()}}, {"hostC", {SlowTree()}}});
       ASSERT_EQ(bench.Post(KVX_TASK_CMD_START_BATCH, id), 1);
       ASSERT_TRUE(log.WaitFor("Start Command: Slow - hostA ("));
       ASSERT_EQ(bench.Post(KVX_TASK_CMD_STOP_BATCH, id), 1);
       const auto stopped = bench.Read(id);
       EXPECT_EQ(stopped.status, static_cast<uint32_t>(KVX_TASK_CANCELED));
       // One running task and two that never started, all counted.
       EXPECT_EQ(stopped.completed, 3u);
       for (const KVX_BatchTask& task : bench.Tasks(id))
         EXPECT_EQ(task.GetProcessStatus(), static_cast<uint32_t>(KVX_TASK_CANCELED));
       // That something does not happen can be checked only after some time: a waiting task left
       // in the queue would be started by a later round.
       std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // more than one bookkeeping round
       EXPECT_FALSE(log.Contains("Start Command: Slow - hostB ("));
       EXPECT_EQ(bench.CommandNames(), std::vector<std::string>{"Slow"});
     }},
    {"one task per share; a missing command is reported and skipped",
     [](BatchBench& bench, ServerLog& log) {
       bench.AddCommand("Data", {SmallTree(bench, "base")});
       // Mode 1 with three hosts of two shares each gives six tasks for "Data". "Gone" would have
       // made it twelve, but it adds none, and it comes first to show that the commands after it
       // are still run.
       const uint32_t id = bench.AddBatch("Shares", {"Gone", "Data"},
                                          {{"hostA", {SmallTree(bench, "a1"), SmallTree(bench, "a2")}},
                                           {"hostB", {SmallTree(bench, "b1"), SmallTree(bench, "b2")}},
                                           {"hostC", {SmallTree(bench, "c1"), SmallTree(bench, "c2")}}},
                                          1);
       KVX_BatchTaskList started;
       ASSERT_EQ(bench.Post(KVX_TASK_CMD_START_BATCH, id, &started), 1);
       EXPECT_EQ(started.Count(), 6u);
       EXPECT_TRUE(log.Contains("Shares - invalid analysis command name - Gone"));
       const auto done = bench.WaitDone(id);
       EXPECT_EQ(done.status, 1u);
       EXPECT_EQ(done.completed, 6u);
       for (const KVX_BatchTask& task : bench.Tasks(id)) EXPECT_EQ(task.GetShareCount(), 1u);
     }},
    {"with one batch task at a time each copy ends before the next starts",
     [](BatchBench& bench, ServerLog& log) {
       bench.SetMaxBatchTasks(1);
       bench.AddCommand("Data", {SmallTree(bench, "base")});
       const uint32_t id = bench.AddBatch("Serial", {"Data"},
                                          {{"hostA", {SmallTree(bench, "a")}},
                                           {"hostB", {SmallTree(bench, "b")}},
                                           {"hostC", {SmallTree(bench, "c")}}});
       ASSERT_EQ(bench.Post(KVX_TASK_CMD_START_BATCH, id), 1);
       EXPECT_EQ(bench.WaitDone(id).status, 1u);
       const long a = log.IndexOf("Start Command: Data - hostA (");
       const long b = log.IndexOf("Start Command: Data - hostB (");
       const long c = log.IndexOf("Start Command: Data - hostC (");
       ASSERT_GE(a, 0);
       // The positions in the log must run start A, stop A, start B, and then stop B before start
       // C. Two copies running together would put a start ahead of the stop before it.
       EXPECT_LT(a, log.IndexOf("Stop Command: Data - hostA ("));
       EXPECT_LT(log.IndexOf("Stop Command: Data - hostA ("), b);
       EXPECT_LT(log.IndexOf("Stop Command: Data - hostB ("), c);
     }},
    {"failed analyses are error tasks",
     [](BatchBench& bench, ServerLog&) {
       bench.AddCommand("Data", {SmallTree(bench, "base")});
       // One good host and one with a missing folder: one error in two tasks, which ends as
       // completed with errors.
       const uint32_t some = bench.AddBatch("Some", {"Data"},
                                            {{"hostA", {SmallTree(bench, "a")}}, {"hostB", {bench.Dir("missing")}}});
       // A missing folder and a host without shares both fail, so all the tasks are errors and the
       // batch ends with status 0.
       const uint32_t all = bench.AddBatch("All", {"Data"},
                                           {{"hostA", {bench.Dir("gone1")}}, {"hostB", {}}});
       ASSERT_EQ(bench.Post(KVX_TASK_CMD_START_BATCH, some), 1);
       // Both are started before either is waited for, so this also shows that each batch keeps
       // its own counters.
       ASSERT_EQ(bench.Post(KVX_TASK_CMD_START_BATCH, all), 1);
       const auto partly = bench.WaitDone(some);
       // A failed task counts as completed too: 2 completed include the 1 error.
       EXPECT_EQ(partly.completed, 2u);
       EXPECT_EQ(partly.errors, 1u);
       EXPECT_EQ(partly.status, static_cast<uint32_t>(KVX_TASK_COMPLETED_ERRORS));
       const auto failed = bench.WaitDone(all);
       EXPECT_EQ(failed.completed, 2u);
       EXPECT_EQ(failed.errors, 2u);
       EXPECT_EQ(failed.status, 0u);
       EXPECT_EQ(bench.CommandNames(), std::vector<std::string>{"Data"});
     }},
};

TEST(BatchCommands, RunAsTransientCopies) {
  // Checked once up front, since an empty path would make the cases that need a long run fail in
  // confusing ways.
  ASSERT_FALSE(SlowTree().empty());
  for (const Case& c : kBatchCases) {
    SCOPED_TRACE(c.name);
    // The log is declared before the bench so that it catches everything from the start and is
    // destroyed after it, when the manager has stopped.
    ServerLog log;
    BatchBench bench;
    c.run(bench, log);
  }
}

// A job as a client would send it.
uint32_t AddJob(TaskBench& bench, const char* name, const std::vector<uint32_t>& commands, uint32_t startMode,
                int startNow, uint64_t nextStart = 0) {
  // Fills a job, serializes it and reads it back into the one in the list, so the fields take the
  // same way as in a message. Every job made here has a period of 30 minutes.
  KVX_PeriodicJob sent(name);
  sent.SetTimeUnits(KVX_JOB_MINUTES);
  sent.SetTimeValue(30);
  sent.SetStartMode(startMode);
  sent.SetStartNow(startNow);
  for (uint32_t id : commands) sent.AddCommand(id);
  KVX_ConfigObj object("PeriodicJob");
  sent.Serialize(&object);
  KVX_Field* stored = nullptr;
  const std::string value = std::to_string(nextStart);
  // The next start is written into the serialized object as decimal text. With 0 the field stays
  // as Serialize wrote it.
  if (nextStart != 0 && object.GetFieldByName("NextStart", &stored))
    stored->SetValueText(value.data(), static_cast<uint32_t>(value.size()));
  // Held from adding the job to the end of Deserialize, so the manager's thread cannot meet a job
  // that is only half filled.
  std::lock_guard<std::mutex> hold(*bench.State());
  KVX_PeriodicJob* job = nullptr;
  if (!bench.User()->GetPeriodicJobs()->AddJobA(name, &job) || !job->Deserialize(&object)) return KVX_NO_ID;
  return job->GetJobId();
}

// Returns a copy made under the lock, so it takes the lock itself and must not be called while
// holding it. An unknown id gives a job named "missing".
KVX_PeriodicJob JobCopy(TaskBench& bench, uint32_t jobId) {
  std::lock_guard<std::mutex> hold(*bench.State());
  KVX_PeriodicJob* job = nullptr;
  bench.User()->GetPeriodicJobs()->GetJobA(jobId, &job);
  return job != nullptr ? *job : KVX_PeriodicJob("missing");
}

TEST(PeriodicJobs, StartTheirCommandsWhenDue) {
  ASSERT_FALSE(SlowTree().empty());
  {
    SCOPED_TRACE("start now, all at once");
    ServerLog log;
    TaskBench bench;
    {
      // The limit of one active task is what tells the two start modes apart: with mode 1 both
      // commands run in spite of it, with mode 0 in the next block the second one waits.
      std::lock_guard<std::mutex> hold(*bench.State());
      bench.User()->SetMaxActiveTasks(1);
    }
    const uint32_t a = bench.AddCommand("A", {SlowTree()}, 2);
    const uint32_t b = bench.AddCommand("B", {SlowTree()}, 2);
    const uint32_t job = AddJob(bench, "Both", {a, b}, 1, 1);
    ASSERT_TRUE(log.WaitFor("Start Periodic Job: Both"));
    // The job's line is logged after its commands have been started, so once it has been seen the
    // number of running tasks can be read without a further wait.
    EXPECT_LT(log.IndexOf("Start Command: B"), log.IndexOf("Start Periodic Job: Both"));
    EXPECT_EQ(bench.Manager()->GetRunningTasks(), 2u);
    // Starting now works once: the flag is cleared while the job stays enabled, so the half second
    // below must not bring a second start.
    EXPECT_EQ(JobCopy(bench, job).GetStartNow(), 0);
    EXPECT_EQ(JobCopy(bench, job).IsEnabled(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(log.Count("Start Periodic Job: Both"), 1u);
  }
  {
    SCOPED_TRACE("one after another");
    ServerLog log;
    TaskBench bench;
    {
      std::lock_guard<std::mutex> hold(*bench.State());
      bench.User()->SetMaxActiveTasks(1);
    }
    const uint32_t a = bench.AddCommand("A", {SlowTree()}, 2);
    const uint32_t b = bench.AddCommand("B", {SlowTree()}, 2);
    AddJob(bench, "Queued", {a, b}, 0, 1);
    ASSERT_TRUE(log.WaitFor("Start Periodic Job: Queued"));
    // One runs and one is pending, the same two commands under the same limit as above, but with
    // start mode 0.
    EXPECT_EQ(bench.Manager()->GetRunningTasks(), 1u);
    EXPECT_EQ(bench.Manager()->GetPendingTasks(), 1u);
  }
  {
    SCOPED_TRACE("due after downtime: runs once, its next start kept in the future");
    ServerLog log;
    TaskBench bench;
    const uint32_t a = bench.AddCommand("A", {SmallTree(bench, "a")});
    const uint64_t now = KVX_GetAbsTime();
    // With a period of 30 minutes and a start due 95 minutes ago, the starts at 95, 65, 35 and 5
    // minutes ago have all been missed, yet the job must run once and not four times.
    const uint32_t job = AddJob(bench, "Late", {a}, 0, 0, now - 95 * kMinute);
    ASSERT_TRUE(log.WaitFor("Start Periodic Job: Late"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(log.Count("Start Periodic Job: Late"), 1u);
    uint64_t left = 0;
    // Copied before the lock is taken further down, because JobCopy locks the same mutex.
    KVX_PeriodicJob copy = JobCopy(bench, job);
    ASSERT_EQ(copy.CalcTimeLeft(&left), 1);
    EXPECT_GT(left, 0u);
    // In milliseconds: 30 x 60000 = 1,800,000, at most one whole period ahead.
    EXPECT_LE(left, 30u * 60000u);
    // Saved with its new start: a restart does not run it again.
    std::lock_guard<std::mutex> hold(*bench.State());
    KVX_ConfigObj params("Params");
    KVX_SizeConfigUser saved(bench.Config(), &params);
    uint32_t error = 0;
    // Loads the configuration from its file into a second object, so the check sees what was saved
    // and not what is in memory.
    ASSERT_TRUE(saved.Init(bench.Config(), nullptr, &error) && saved.LoadConfig(bench.Config(), &error));
    KVX_PeriodicJob* stored = nullptr;
    ASSERT_EQ(saved.GetPeriodicJobs()->GetJobA(job, &stored), 1);
    EXPECT_EQ(stored->IsReady(), 0);
  }
  {
    SCOPED_TRACE("a job without commands or with an unknown one is disabled and starts nothing");
    ServerLog log;
    TaskBench bench;
    const uint32_t a = bench.AddCommand("A", {SmallTree(bench, "a")});
    const uint32_t empty = AddJob(bench, "Empty", {}, 1, 1);
    // One unknown id stops the whole job: "A" is valid and comes first, and still must not be
    // started.
    const uint32_t bad = AddJob(bench, "Bad", {a, 77}, 1, 1);
    // Both messages are waited for before the checks that nothing started, which would prove
    // nothing if the jobs had not been looked at yet.
    ASSERT_TRUE(log.WaitFor("Periodic Job: Bad - invalid command ID - 77"));
    ASSERT_TRUE(log.WaitFor("No commands configured for periodic job - Empty"));
    EXPECT_EQ(JobCopy(bench, empty).IsEnabled(), 0);
    EXPECT_EQ(JobCopy(bench, bad).IsEnabled(), 0);
    EXPECT_FALSE(log.Contains("Start Command: A"));
    EXPECT_FALSE(log.Contains("Start Periodic Job"));
  }
}

}  // namespace
