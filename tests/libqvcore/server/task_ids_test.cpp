// Task ids a command holds: a task belongs to the command it was made for,
// so an id that names nothing or another command's task (as a stored id
// does after a restart) neither takes nor harms that task; and ids of a
// new run continue above the ones the commands hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "server_fixture.h"
#include "task_trees.h"

namespace {

// A scan that runs until it is stopped: one thread, a long pause after
// every 256 files, and a few thousand files.
uint32_t AddLongCommand(TaskBench& bench, const std::string& name) {
  const std::string root = bench.Dir(name);
  EXPECT_TRUE(QvMakeTree(root, 20, 256));
  const uint32_t id = bench.AddCommand(name, {root}, 2);
  // Taken only after AddCommand has returned, because AddCommand locks the same non-recursive
  // mutex.
  std::lock_guard<std::mutex> hold(*bench.State());
  bench.Command(id)->SetFileDelay(2000);
  return id;
}

// Plants an id in the command as if it had been stored earlier; no check is made that such a task
// exists. The caller must not hold the state lock.
void SetLastTaskId(TaskBench& bench, uint32_t commandId, uint32_t taskId) {
  std::lock_guard<std::mutex> hold(*bench.State());
  bench.Command(commandId)->SetLastTaskId(taskId);
}

// Gives the id of the task the manager accepts as this command's own, or KVX_NO_ID when it accepts
// none, which is what the cases expect for a planted id of another command's task.
uint32_t CommandStatusTaskId(TaskBench& bench, uint32_t commandId) {
  std::lock_guard<std::mutex> hold(*bench.State());
  KVX_SizeTask* task = bench.Manager()->GetCommandTask(bench.Command(commandId));
  return task != nullptr ? task->GetTaskId() : KVX_NO_ID;
}

// One scenario, run on a bench of its own.
struct Case {
  const char* name;
  std::function<void(TaskBench&)> run;
};

const Case kCases[] = {
    {"an id naming the task about to be made starts a task that stays",
     [](TaskBench& bench) {
       const uint32_t id = bench.AddCommand("Data", {SmallTree(bench, "data")});
       uint32_t next = KVX_NO_ID;
       {
         // The inner block ends the lock before SetLastTaskId takes it again.
         std::lock_guard<std::mutex> hold(*bench.State());
         next = bench.Manager()->GetTaskList()->GetNextItemId();
       }
       SetLastTaskId(bench, id, next);
       TaskAnswer start = bench.Request(KVX_TASK_CMD_START, id);
       ASSERT_EQ(start.result, 1);
       ASSERT_NE(start.taskId, KVX_NO_ID);
       // A task dropped from the list would read as status -1, so reaching completed also shows
       // that the new task was not removed through the id planted for it.
       EXPECT_TRUE(bench.WaitStatus(start.taskId, KVX_TASK_COMPLETED));
       EXPECT_NE(bench.TaskReportId(start.taskId), KVX_NO_ID);
     }},
    {"an id naming another command's finished task leaves it listed",
     [](TaskBench& bench) {
       const uint32_t a = bench.AddCommand("A", {SmallTree(bench, "a")});
       const uint32_t b = bench.AddCommand("B", {SmallTree(bench, "b")});
       TaskAnswer done = bench.Request(KVX_TASK_CMD_START, b);
       ASSERT_TRUE(bench.WaitStatus(done.taskId, KVX_TASK_COMPLETED));
       SetLastTaskId(bench, a, done.taskId);
       // The planted id names a listed task, but that task was made for B, so A must be told it
       // has none.
       EXPECT_EQ(CommandStatusTaskId(bench, a), KVX_NO_ID);

       TaskAnswer own = bench.Request(KVX_TASK_CMD_START, a);
       ASSERT_EQ(own.result, 1);
       ASSERT_NE(own.taskId, KVX_NO_ID);
       EXPECT_NE(own.taskId, done.taskId);
       EXPECT_TRUE(bench.WaitStatus(own.taskId, KVX_TASK_COMPLETED));
       EXPECT_EQ(bench.TaskStatus(done.taskId), KVX_TASK_COMPLETED);
       EXPECT_EQ(CommandStatusTaskId(bench, b), done.taskId);
       // A results request carries a task id, where a start request carries a command id. It
       // succeeds only if B's finished task can still be used after A's run.
       EXPECT_EQ(bench.Request(KVX_TASK_CMD_RESULTS, done.taskId, 0, true).result, 1);
     }},
    {"an id naming another command's paused task neither resumes nor reports it",
     [](TaskBench& bench) {
       const uint32_t a = bench.AddCommand("A", {SmallTree(bench, "a")});
       // B needs the slow scan so that it is still running when the pause request arrives.
       const uint32_t b = AddLongCommand(bench, "B");
       TaskAnswer paused = bench.Request(KVX_TASK_CMD_START, b);
       ASSERT_EQ(paused.result, 1);
       ASSERT_EQ(bench.Request(KVX_TASK_CMD_PAUSE, paused.taskId).result, 1);
       SetLastTaskId(bench, a, paused.taskId);
       EXPECT_EQ(CommandStatusTaskId(bench, a), KVX_NO_ID);

       TaskAnswer own = bench.Request(KVX_TASK_CMD_START, a, 1);
       ASSERT_EQ(own.result, 1);
       ASSERT_NE(own.taskId, KVX_NO_ID);
       EXPECT_NE(own.taskId, paused.taskId);
       EXPECT_TRUE(bench.WaitStatus(own.taskId, KVX_TASK_COMPLETED));
       EXPECT_EQ(bench.TaskStatus(paused.taskId), KVX_TASK_PAUSED);
       // B's task still obeys its own id after A has run, and the stop leaves no paused scan
       // behind for the bench to tear down.
       EXPECT_EQ(bench.Request(KVX_TASK_CMD_STOP, paused.taskId).result, 1);
     }},
    {"after a restart of the manager new ids start above the ids commands hold",
     [](TaskBench& bench) {
       const uint32_t a = bench.AddCommand("A", {SmallTree(bench, "a")});
       const uint32_t b = bench.AddCommand("B", {SmallTree(bench, "b")});
       // No task has been made yet on this bench, so 41 can reach the manager only through the
       // command that holds it.
       SetLastTaskId(bench, a, 41);
       ASSERT_EQ(bench.Manager()->Stop(), 1);
       // The same manager object is started again; the commands live in the bench's user
       // configuration, so the planted id outlasts the stop.
       ASSERT_EQ(bench.Manager()->Start(), 1);
       // B is started, not A, so an id above 41 shows that the manager looks at the ids of other
       // commands too.
       TaskAnswer start = bench.Request(KVX_TASK_CMD_START, b);
       ASSERT_EQ(start.result, 1);
       EXPECT_GT(start.taskId, 41u);
       EXPECT_NE(start.taskId, KVX_NO_ID);
       EXPECT_TRUE(bench.WaitStatus(start.taskId, KVX_TASK_COMPLETED));
     }},
};

TEST(TaskIds, ATaskBelongsToItsCommand) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new bench for each case keeps commands, tasks and ids from carrying over. A failed ASSERT
    // leaves only that case's lambda, so the later cases still run.
    TaskBench bench;
    c.run(bench);
  }
}

}  // namespace
