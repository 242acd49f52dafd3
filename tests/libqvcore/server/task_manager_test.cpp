// The task manager on the real scan engine and report store: how commands
// become tasks, how tasks start, wait, pause, stop and finish, and what a
// finished task leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <filesystem>
#include <functional>
#include <string>

#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "common/command_action.h"
#include "server_fixture.h"
#include "task_trees.h"

namespace {

// A command over a small tree whose one action saves its HTML report to
// target as soon as the scan ends.
uint32_t AddSavingCommand(TaskBench& bench, const std::string& name, const std::string& target) {
  const uint32_t id = bench.AddCommand(name, {SmallTree(bench, name)});
  // The manager's thread works on the same configuration under this mutex, so the command is
  // looked up and changed only while it is held. It must be free again before a request is sent:
  // the thread could not serve the request otherwise.
  std::lock_guard<std::mutex> hold(*bench.State());
  if (!QvAddAction(bench.Command(id), 2 /* save the HTML report to */, target.c_str())) return KVX_NO_ID;
  return id;
}

// One scenario of the table below. The name goes into the failure trace; run gets a bench and a
// log made for it alone, so task counts and log lines start fresh. It returns void because the
// ASSERT macros leave the function with a bare return.
struct Case {
  const char* name;
  std::function<void(TaskBench&, ServerLog&)> run;
};

const Case kCases[] = {
    {"a finished scan stores its report and updates its command",
     [](TaskBench& bench, ServerLog& log) {
       // SmallTree makes its tree with 2 and 3, and the scan counts 2 * 3 = 6 files. The space
       // total checked below is 6 as well, which is 1 for each file.
       const uint32_t id = bench.AddCommand("Data", {SmallTree(bench, "data")});
       TaskAnswer start = bench.Request(KVX_TASK_CMD_START, id);
       ASSERT_EQ(start.result, 1);
       ASSERT_NE(start.taskId, KVX_NO_ID);
       EXPECT_TRUE(log.Contains("Start Command: Data"));
       ASSERT_TRUE(bench.WaitStatus(start.taskId, KVX_TASK_COMPLETED));
       EXPECT_TRUE(log.Contains("Stop Command: Data"));
       // Read only after the task has completed: the report id belongs to the finished run, and
       // the checks below follow it from the task to the file on disk, the store's index and the
       // command.
       const uint32_t reportId = bench.TaskReportId(start.taskId);
       ASSERT_NE(reportId, KVX_NO_ID);
       char file[KVX_PATH_SIZE];
       ASSERT_TRUE(bench.Reports()->BuildReportFileName(reportId, file, sizeof(file)));
       EXPECT_TRUE(std::filesystem::exists(file));
       EXPECT_EQ(bench.Reports()->IsReportExists(0, reportId), 1);
       std::lock_guard<std::mutex> hold(*bench.State());
       KVX_SizeCommand* command = bench.Command(id);
       EXPECT_EQ(command->GetLastTaskId(), start.taskId);
       EXPECT_EQ(command->GetLastReportId(), reportId);
       EXPECT_EQ(command->GetTotalFiles(), 6u);
       EXPECT_EQ(command->GetTotalSpace(), 6u);
       EXPECT_EQ(bench.Manager()->GetCompletedTasks(), 1u);
       EXPECT_EQ(bench.User()->GetTotalTasks(), 1u);
     }},
    {"a command without inputs makes no task",
     [](TaskBench& bench, ServerLog& log) {
       const uint32_t id = bench.AddCommand("Empty", {});
       // The refusal is the result 0 and a log line naming the command. The task list is checked
       // too, so that a task made and then dropped into the list would not pass unnoticed.
       EXPECT_EQ(bench.Request(KVX_TASK_CMD_START, id).result, 0);
       EXPECT_TRUE(log.Contains("No input directories specified for command - Empty"));
       std::lock_guard<std::mutex> hold(*bench.State());
       EXPECT_EQ(bench.Manager()->GetTaskList()->Count(), 0u);
     }},
    {"a paused task holds the only active place unless a start says start now",
     [](TaskBench& bench, ServerLog&) {
       {
         // The inner block gives the mutex back before the first request; held any longer, it
         // would keep the manager from answering.
         std::lock_guard<std::mutex> hold(*bench.State());
         bench.User()->SetMaxActiveTasks(1);
       }
       const uint32_t slow = bench.AddCommand("Slow", {SlowTree()}, 2);
       const uint32_t second = bench.AddCommand("Second", {SmallTree(bench, "a")});
       const uint32_t third = bench.AddCommand("Third", {SmallTree(bench, "b")});
       TaskAnswer running = bench.Request(KVX_TASK_CMD_START, slow);
       ASSERT_EQ(running.result, 1);
       // A start takes a command's id, while pause, stop, resume and delete take the id of the
       // task that the start returned.
       ASSERT_EQ(bench.Request(KVX_TASK_CMD_PAUSE, running.taskId).result, 1);
       EXPECT_EQ(bench.TaskStatus(running.taskId), KVX_TASK_PAUSED);

       TaskAnswer waiting = bench.Request(KVX_TASK_CMD_START, second);
       ASSERT_EQ(waiting.result, 1);
       // Nothing signals that a task was not started, so the test gives the manager's loop time to
       // do it wrongly. The limit is 1 and the paused task still counts against it, so the second
       // must still be pending afterwards.
       std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few loop passes
       EXPECT_EQ(bench.TaskStatus(waiting.taskId), KVX_TASK_PENDING);
       EXPECT_EQ(bench.Manager()->GetPendingTasks(), 1u);

       // The last argument asks to start now, which takes this task past the limit of 1 although
       // the place is held and another task is already waiting.
       TaskAnswer now = bench.Request(KVX_TASK_CMD_START, third, 1);
       ASSERT_EQ(now.result, 1);
       // Checked as "not pending" rather than "running", because a tree of six files may be
       // finished before its status is read.
       EXPECT_NE(bench.TaskStatus(now.taskId), KVX_TASK_PENDING);
       EXPECT_TRUE(bench.WaitStatus(now.taskId, KVX_TASK_COMPLETED));
       // The third task's end frees no place for the waiting one: the paused task still holds the
       // only one.
       EXPECT_EQ(bench.TaskStatus(waiting.taskId), KVX_TASK_PENDING);

       // Deleting the waiting task takes it off the pending count.
       EXPECT_EQ(bench.Request(KVX_TASK_CMD_DELETE, waiting.taskId).result, 1);
       // A status of -1 is what the bench gives for a task id that is no longer in the manager's
       // list.
       EXPECT_EQ(bench.TaskStatus(waiting.taskId), -1);
       EXPECT_EQ(bench.Manager()->GetPendingTasks(), 0u);
     }},
    {"starting a command again resumes, leaves running, or replaces a finished task",
     [](TaskBench& bench, ServerLog&) {
       const uint32_t slow = bench.AddCommand("Slow", {SlowTree()}, 2);
       TaskAnswer first = bench.Request(KVX_TASK_CMD_START, slow);
       ASSERT_EQ(first.result, 1);
       // The scan of the slow tree lasts seconds, so this second start meets a running task. It is
       // answered with success, and the absent task id tells the caller that no task was made.
       TaskAnswer again = bench.Request(KVX_TASK_CMD_START, slow);
       EXPECT_EQ(again.result, 1);
       EXPECT_EQ(again.taskId, KVX_NO_ID);  // running: nothing new
       ASSERT_EQ(bench.Request(KVX_TASK_CMD_PAUSE, first.taskId).result, 1);
       // For a paused command the start acts as a resume: it again returns no id, and the first
       // task goes back to running under the id it had.
       TaskAnswer resumed = bench.Request(KVX_TASK_CMD_START, slow);
       EXPECT_EQ(resumed.result, 1);
       EXPECT_EQ(resumed.taskId, KVX_NO_ID);
       EXPECT_EQ(bench.TaskStatus(first.taskId), KVX_TASK_RUNNING);

       const uint32_t quick = bench.AddCommand("Quick", {SmallTree(bench, "q")});
       TaskAnswer done = bench.Request(KVX_TASK_CMD_START, quick);
       ASSERT_TRUE(bench.WaitStatus(done.taskId, KVX_TASK_COMPLETED));
       TaskAnswer replaced = bench.Request(KVX_TASK_CMD_START, quick);
       ASSERT_EQ(replaced.result, 1);
       // A finished task is replaced, not reused. With no other start in between, the new task has
       // the next id: if the first run was 2, this one is 3, and looking up 2 then gives -1.
       EXPECT_EQ(replaced.taskId, done.taskId + 1);
       EXPECT_EQ(bench.TaskStatus(done.taskId), -1);
       EXPECT_EQ(bench.Request(KVX_TASK_CMD_STOP, first.taskId).result, 1);
     }},
    {"a stopped scan keeps what it read as a canceled report without actions",
     [](TaskBench& bench, ServerLog&) {
       const uint32_t id = bench.AddCommand("Slow", {SlowTree()}, 2);
       {
         // The action's condition is "more than 0 files", which is true of whatever the stopped
         // scan has read. Its absence from the report therefore comes from the stop, not from a
         // condition that did not hold.
         std::lock_guard<std::mutex> hold(*bench.State());
         KVX_SizeAction* action = nullptr;
         KVX_SizeActionList* actions = bench.Command(id)->GetActionList();
         ASSERT_TRUE(actions->AddAction(&action));
         action->SetCondType(0);   // more than
         action->SetCondValue(0);  // no files
         action->SetCondUnits(0);
       }
       TaskAnswer start = bench.Request(KVX_TASK_CMD_START, id);
       ASSERT_EQ(start.result, 1);
       // The stop must come after at least one file was read, since a scan without files stores no
       // report and there would be nothing to load below.
       ASSERT_TRUE(bench.WaitFiles(start.taskId));
       ASSERT_EQ(bench.Request(KVX_TASK_CMD_STOP, start.taskId).result, 1);
       // The status is read without waiting: by the time the stop is answered, the task has
       // already ended and its report id is set.
       EXPECT_EQ(bench.TaskStatus(start.taskId), KVX_TASK_CANCELED);
       const uint32_t reportId = bench.TaskReportId(start.taskId);
       ASSERT_NE(reportId, KVX_NO_ID);
       // The report is loaded back from the store into a fresh object, so these checks see what
       // was saved and not what the task still holds in memory.
       KVX_SizeReport report(bench.Config(), bench.User(), nullptr);
       ASSERT_EQ(bench.Reports()->LoadReport(0, reportId, &report, nullptr), 1);
       EXPECT_GT(report.GetTotalFiles(), 0u);
       EXPECT_EQ(report.GetActionCount(), 0u);
       // A canceled task counts among the completed ones.
       EXPECT_EQ(bench.Manager()->GetCompletedTasks(), 1u);
     }},
    {"a stop gives up an action's save to a FIFO whose reader takes nothing; a failed action fails the run",
     [](TaskBench& bench, ServerLog& log) {
       const std::string fifo = bench.Dir("out.fifo");
       ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
       // A reader that holds the FIFO, its pipe one page, and takes nothing.
       const int silent = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       ASSERT_GE(silent, 0);
       // The kernel may round the requested size up and returns the capacity it really set, so the
       // wait below compares with that value and not with 4096.
       const int size = fcntl(silent, F_SETPIPE_SZ, 4096);
       ASSERT_GT(size, 0);
       const uint32_t held = AddSavingCommand(bench, "Held", fifo);
       TaskAnswer start = bench.Request(KVX_TASK_CMD_START, held);
       ASSERT_EQ(start.result, 1);
       // The action has filled the pipe: it waits on the reader.
       int queued = 0;
       // FIONREAD gives the bytes lying unread in the pipe. Once they equal its capacity the
       // writer can add nothing more. The loop looks every 10 ms and gives up after 60000 ms of
       // sleeping, leaving the failure to the assertion after it.
       for (int waited = 0; waited < 60000 && queued < size; waited += 10) {
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
         ioctl(silent, FIONREAD, &queued);
       }
       ASSERT_EQ(queued, size);
       // The scan is over by now, yet the task counts as running until its actions are done, which
       // is why a stop can still reach it here.
       EXPECT_EQ(bench.TaskStatus(start.taskId), KVX_TASK_RUNNING);
       EXPECT_EQ(bench.Request(KVX_TASK_CMD_STOP, start.taskId).result, 1);
       EXPECT_EQ(bench.TaskStatus(start.taskId), KVX_TASK_CANCELED);
       EXPECT_TRUE(log.Contains(fifo + ": Operation stopped"));
       // The two failures have words of their own: a reader is present here, so the save must be
       // reported as stopped, not as unread.
       EXPECT_FALSE(log.Contains("Nobody is reading it"));
       EXPECT_NE(bench.TaskReportId(start.taskId), KVX_NO_ID);  // the scan's report is kept
       // This was the FIFO's only reader. With it closed, the next command's save to the same path
       // finds nobody at the other end.
       close(silent);

       // Nobody reads: the action fails at once, and the run with it, saying why.
       const uint32_t unread = AddSavingCommand(bench, "Unread", fifo);
       TaskAnswer second = bench.Request(KVX_TASK_CMD_START, unread);
       ASSERT_EQ(second.result, 1);
       ASSERT_TRUE(bench.WaitStatus(second.taskId, KVX_TASK_COMPLETED_ERRORS));
       EXPECT_TRUE(log.Contains(fifo + ": Nobody is reading it"));
       // The final true gives the request an output object for the manager to fill; without one,
       // results are refused, as a later case shows.
       TaskAnswer results = bench.Request(KVX_TASK_CMD_RESULTS, second.taskId, 0, true);
       ASSERT_EQ(results.result, 1);
       char errors[32] = {};
       EXPECT_TRUE(results.output->GetField("Errors", errors, sizeof(errors)));
       // The scan itself met no error, so the single one counted is the failed action.
       EXPECT_STREQ(errors, "1");
       // The failed save must leave the FIFO in place and not put a regular file at its path.
       EXPECT_TRUE(std::filesystem::is_fifo(fifo));
     }},
    {"a scan that found no file stores no report",
     [](TaskBench& bench, ServerLog&) {
       const std::string empty = bench.Dir("empty");
       ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
       const uint32_t id = bench.AddCommand("Nothing", {empty});
       TaskAnswer start = bench.Request(KVX_TASK_CMD_START, id);
       // An empty folder is a valid input, so the run completes without errors; only the report is
       // left out. A folder that does not exist ends in errors instead, as the next case shows.
       ASSERT_TRUE(bench.WaitStatus(start.taskId, KVX_TASK_COMPLETED));
       EXPECT_EQ(bench.TaskReportId(start.taskId), KVX_NO_ID);
       EXPECT_EQ(bench.Reports()->GetReportCount(), 0u);
     }},
    {"results come for a run that reached its end, errors or not; its process log once it has ended",
     [](TaskBench& bench, ServerLog& log) {
       const uint32_t good = bench.AddCommand("Good", {SmallTree(bench, "g")});
       const uint32_t bad = bench.AddCommand("Bad", {SmallTree(bench, "h"), bench.Dir("missing")});
       TaskAnswer ok = bench.Request(KVX_TASK_CMD_START, good);
       TaskAnswer errors = bench.Request(KVX_TASK_CMD_START, bad);
       ASSERT_TRUE(bench.WaitStatus(ok.taskId, KVX_TASK_COMPLETED));
       ASSERT_TRUE(bench.WaitStatus(errors.taskId, KVX_TASK_COMPLETED_ERRORS));

       // The run's report is cleared when it finishes; its results are not.
       TaskAnswer results = bench.Request(KVX_TASK_CMD_RESULTS, ok.taskId, 0, true);
       ASSERT_EQ(results.result, 1);
       char files[32] = {};
       EXPECT_TRUE(results.output->GetField("Total Files", files, sizeof(files)));
       EXPECT_STREQ(files, "6");

       // A missing input does not take away what the run read.
       TaskAnswer partial = bench.Request(KVX_TASK_CMD_RESULTS, errors.taskId, 0, true);
       ASSERT_EQ(partial.result, 1);
       // The buffer still holds "6" from the first run, so the comparison below means something
       // only because this lookup is checked as well.
       EXPECT_TRUE(partial.output->GetField("Total Files", files, sizeof(files)));
       EXPECT_STREQ(files, "6");
       EXPECT_FALSE(log.Contains("is not ready"));
       EXPECT_EQ(bench.Request(KVX_TASK_CMD_RESULTS, ok.taskId).result, 0);  // nowhere to put them
       EXPECT_TRUE(log.Contains("Invalid task output config object"));

       TaskAnswer errorLog = bench.Request(KVX_TASK_CMD_PROCESS_LOG, errors.taskId, 0, true);
       ASSERT_EQ(errorLog.result, 1);
       // One field for one error: the missing folder is all that went wrong in this run.
       EXPECT_EQ(errorLog.output->GetFieldCount(), 1u);
     }},
    {"too little free memory cancels every task",
     [](TaskBench& bench, ServerLog& log) {
       const uint32_t slow = bench.AddCommand("Slow", {SlowTree()}, 2);
       const uint32_t other = bench.AddCommand("Other", {SlowTree()}, 2);
       {
         std::lock_guard<std::mutex> hold(*bench.State());
         bench.User()->SetMaxActiveTasks(1);
       }
       TaskAnswer running = bench.Request(KVX_TASK_CMD_START, slow);
       TaskAnswer pending = bench.Request(KVX_TASK_CMD_START, other);
       // Both kinds of task have to exist before the memory check is turned on: one running and,
       // because of the limit of 1, one still waiting.
       ASSERT_EQ(bench.TaskStatus(pending.taskId), KVX_TASK_PENDING);
       {
         std::lock_guard<std::mutex> hold(*bench.State());
         // The largest 32-bit value, 4294967295 MB, is far more than a machine has free, so the
         // check fails wherever the test runs. The log line below prints the same number.
         bench.User()->SetMinFreeMemory(0xFFFFFFFFu);
         bench.User()->SetCheckFreeMemory(1);
       }
       // No request sets this off: the manager notices it in its own loop, so the test has to wait
       // for the line instead of looking for it at once.
       ASSERT_TRUE(log.WaitFor("Canceling all running tasks ..."));
       EXPECT_TRUE(log.Contains("Not enough system memory (less than 4294967295 MB)"));
       EXPECT_TRUE(bench.WaitStatus(running.taskId, KVX_TASK_CANCELED));
       EXPECT_TRUE(bench.WaitStatus(pending.taskId, KVX_TASK_CANCELED));
       EXPECT_EQ(bench.Manager()->GetRunningTasks(), 0u);
       EXPECT_EQ(bench.Manager()->GetPendingTasks(), 0u);
     }},
};

TEST(TaskManager, CommandsBecomeTasks) {
  // An empty path means the shared tree could not be made. Stopping here keeps the slow cases from
  // running with an input that does not exist.
  ASSERT_FALSE(SlowTree().empty());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Declared before the bench and so destroyed after it: the log is still there while the bench
    // shuts down.
    ServerLog log;
    TaskBench bench;
    // A failed ASSERT returns from the case's lambda only, so the cases after it still run, each
    // with its own trace.
    c.run(bench, log);
  }
}

}  // namespace
