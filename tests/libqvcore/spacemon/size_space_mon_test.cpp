// The server's monitor actions that start analyses: the default command of a
// monitored path is made once with its rules and reused, a named command is
// found by its exact name, and a task manager that does not run refuses.
#include <gtest/gtest.h>

#include <string>

#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleTime.h"
#include "libqvcore/server/KVX_SizeSpaceMonCtrl.h"
#include "libqvcore/server/server_fixture.h"

namespace {

// A monitor on a path together with the action it sets off, as the controller's calls take them.
// The action is switched to executing a command; an empty name is used for the tests of the
// default command, which derives its name from the path.
struct Firing {
  KVX_SpaceMon monitor;
  KVX_SpaceMonAction action;
  Firing(const std::string& path, const char* commandName) {
    monitor.SetPath(path.c_str());
    action.SetExecuteCommand(1);
    action.SetCommandName(commandName);
  }
};

// Takes the state mutex itself, so a caller must not hold it already: std::mutex cannot be locked
// twice by one thread.
uint32_t CommandCount(TaskBench& bench) {
  std::lock_guard<std::mutex> hold(*bench.State());
  return bench.User()->GetCommandList()->Count();
}

TEST(SizeSpaceMonCtrl, DefaultCommandIsMadeOnceStartedAndReused) {
  ServerLog log;
  TaskBench bench;
  const std::string path = bench.Dir("disk");
  ASSERT_TRUE(QvMakeTree(path, 2, 2));
  KVX_SizeSpaceMonCtrl monitors(bench.Config(), bench.User(), nullptr, bench.Manager(), bench.State());
  Firing firing(path, "");
  firing.action.SetCommandType(KVX_SPACE_CMD_DEFAULT);
  firing.action.SetSendEmail(1);
  firing.action.SetEmailAddress("ops@example.test");
  firing.action.SetEmailFormat(1);

  // Taken before the first firing, so the checks compare with whatever the bench starts with and
  // do not assume an empty list.
  const uint32_t before = CommandCount(bench);
  ASSERT_EQ(monitors.ExecuteDefaultCommand(&firing.monitor, &firing.action), 1);
  // The command is found again by this name alone, so it has to be unique to the path: a folder
  // /x/disk gives "Disk Space Monitor - /x/disk".
  const std::string name = "Disk Space Monitor - " + path;
  EXPECT_TRUE(log.WaitFor("Start Command: " + name));
  ASSERT_EQ(CommandCount(bench), before + 1);
  uint32_t taskId = KVX_NO_ID;
  {
    std::lock_guard<std::mutex> hold(*bench.State());
    KVX_SizeCommand* command = nullptr;
    ASSERT_TRUE(bench.User()->GetCommand(name.c_str(), &command));
    EXPECT_STREQ(command->GetReportTitle(), ("Disk Space Monitor Report - " + path).c_str());
    ASSERT_EQ(command->GetInputs()->Count(), 1u);
    EXPECT_EQ(command->GetSendReport(), 1);
    EXPECT_STREQ(command->GetSendReportAddress(), "ops@example.test");
    EXPECT_EQ(command->GetSendReportFormat(), 1u);
    KVX_SearchRuleList* rules = command->GetSearchRules();
    EXPECT_EQ(rules->GetRuleLogic(), 0u);
    ASSERT_EQ(rules->GetRuleCount(), 2u);
    // The loop raises the expected type with each rule, so the two rules must be of types 9 and
    // 10, in that order.
    uint32_t type = 9;
    for (auto* item = rules->GetRuleList()->GetHead(); item != nullptr; item = item->GetNext(), ++type) {
      // The cast gives null for a rule that is not a time rule, and the assertion stops the test
      // before it is used.
      auto* rule = dynamic_cast<KVX_SearchRuleTime*>(item->GetPayload());
      ASSERT_NE(rule, nullptr);
      EXPECT_EQ(rule->GetRuleType(), type);
      EXPECT_EQ(rule->GetOperator(), KVX_OP_TODAY);
      EXPECT_EQ(rule->GetValue(), 0u);
      EXPECT_EQ(rule->GetUnit(), 0u);
    }
    // Copied out under the mutex so that the wait below can run without it; the manager needs the
    // mutex to get the task done.
    taskId = command->GetLastTaskId();
  }
  // Its files are from today, so the report holds them.
  ASSERT_TRUE(bench.WaitStatus(taskId, KVX_TASK_COMPLETED));
  // A scan that found no file would store no report, so an id here shows that the rules let
  // today's files through.
  EXPECT_NE(bench.TaskReportId(taskId), KVX_NO_ID);

  ASSERT_EQ(monitors.ExecuteDefaultCommand(&firing.monitor, &firing.action), 1);
  // The first firing's line is still in the log, so the second start is known only by a second
  // occurrence.
  EXPECT_TRUE(log.WaitFor("Start Command: " + name, 2));
  EXPECT_EQ(CommandCount(bench), before + 1);
}

TEST(SizeSpaceMonCtrl, TheMonitorStartsOnlyTheCommandItMade) {
  ServerLog log;
  TaskBench bench;
  const std::string path = bench.Dir("disk");
  const std::string elsewhere = bench.Dir("elsewhere");
  ASSERT_TRUE(QvMakeTree(path, 1, 1));
  ASSERT_TRUE(QvMakeTree(elsewhere, 1, 1));
  const std::string name = "Disk Space Monitor - " + path;
  KVX_SizeSpaceMonCtrl monitors(bench.Config(), bench.User(), nullptr, bench.Manager(), bench.State());
  Firing firing(path, "");
  firing.action.SetCommandType(KVX_SPACE_CMD_DEFAULT);
  // Reads the command's last task under the mutex and gives KVX_NO_ID both for a command that is
  // gone and for one that never started, so it must be called without the mutex held.
  auto lastTask = [&](uint32_t id) {
    std::lock_guard<std::mutex> hold(*bench.State());
    KVX_SizeCommand* command = nullptr;
    return bench.User()->GetCommand(id, &command) ? command->GetLastTaskId() : KVX_NO_ID;
  };

  // One of its name it did not make (an older server's list, another's
  // folders) is left alone.
  const uint32_t planted = bench.AddCommand(name, {elsewhere});
  // The planted command has the very name the monitor would look up but covers another folder. The
  // firing must fail without starting it, which the unchanged last task id confirms.
  EXPECT_EQ(monitors.ExecuteDefaultCommand(&firing.monitor, &firing.action), 0);
  EXPECT_TRUE(log.Contains("was not made by the server and is not started"));
  EXPECT_EQ(lastTask(planted), KVX_NO_ID);
  {
    // With the planted command gone the name is free, and the next firing has to make a command of
    // its own.
    std::lock_guard<std::mutex> hold(*bench.State());
    bench.User()->GetCommandList()->DeleteCommand(planted);
  }

  // What it makes is marked; the same command stored unmarked by an older
  // server is taken as its own again.
  ASSERT_EQ(monitors.ExecuteDefaultCommand(&firing.monitor, &firing.action), 1);
  uint32_t made = KVX_NO_ID;
  {
    std::lock_guard<std::mutex> hold(*bench.State());
    KVX_SizeCommand* command = nullptr;
    ASSERT_TRUE(bench.User()->GetCommand(name.c_str(), &command));
    EXPECT_TRUE(command->IsMadeByServer());
    // Clearing the mark turns the command into one stored without it, while its name and contents
    // stay what the monitor made.
    command->SetMadeByServer(0);
    made = command->GetId();
  }
  const uint32_t first = lastTask(made);
  // The first task must be finished before the next firing. Starting a command that is still
  // running makes no new task, and the last task id would then stay the same.
  ASSERT_TRUE(bench.WaitStatus(first, KVX_TASK_COMPLETED));
  ASSERT_EQ(monitors.ExecuteDefaultCommand(&firing.monitor, &firing.action), 1);
  EXPECT_NE(lastTask(made), first);
  {
    std::lock_guard<std::mutex> hold(*bench.State());
    KVX_SizeCommand* command = nullptr;
    ASSERT_TRUE(bench.User()->GetCommand(made, &command));
    // The firing did more than start the command: it put the mark back.
    EXPECT_TRUE(command->IsMadeByServer());
  }
  ASSERT_TRUE(bench.WaitStatus(lastTask(made), KVX_TASK_COMPLETED));

  // Nor does a named action, or a start by anyone else, start what it made.
  Firing named(path, name.c_str());
  // The name matches exactly and the command exists, so the refusal here can only come from its
  // being the server's own.
  EXPECT_EQ(monitors.ExecuteCommand(&named.monitor, &named.action), 0);
  EXPECT_EQ(bench.Request(KVX_TASK_CMD_START, made, 1).result, 0);
}

TEST(SizeSpaceMonCtrl, NamedCommandByExactNameAndRefusals) {
  ServerLog log;
  TaskBench bench;
  const std::string path = bench.Dir("disk");
  ASSERT_TRUE(QvMakeTree(path, 1, 1));
  bench.AddCommand("Nightly", {path});
  KVX_SizeSpaceMonCtrl monitors(bench.Config(), bench.User(), nullptr, bench.Manager(), bench.State());

  Firing named(path, "Nightly");
  EXPECT_EQ(monitors.ExecuteCommand(&named.monitor, &named.action), 1);
  EXPECT_TRUE(log.WaitFor("Start Command: Nightly"));

  // Differs from the stored "Nightly" in the case of one letter only, which is enough for the
  // lookup to fail.
  Firing other(path, "nightly");
  EXPECT_EQ(monitors.ExecuteCommand(&other.monitor, &other.action), 0);
  EXPECT_TRUE(log.Contains("Invalid command name - nightly"));

  // A task manager that does not run starts nothing.
  bench.Manager()->Stop();
  // The same action was accepted above, so the stopped manager is the only thing that has changed.
  EXPECT_EQ(monitors.ExecuteCommand(&named.monitor, &named.action), 0);
  EXPECT_TRUE(log.Contains("Cannot Start Command: Nightly"));
  Firing byDefault(path, "");
  EXPECT_EQ(monitors.ExecuteDefaultCommand(&byDefault.monitor, &byDefault.action), 0);
  EXPECT_TRUE(log.Contains("Cannot Start Command: Disk Space Monitor - " + path));
}

}  // namespace
