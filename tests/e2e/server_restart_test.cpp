// A server stopped and started again on the same data folder: commands run
// again with task ids of their own (one command never reaches another's
// task through an id stored before the restart), a start-now periodic job
// runs once and leaves a folder that starts, and a monitor's alert is sent
// once for a condition that lasts across the restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/mail_config_fixture.h"
#include "common/smtp_sink.h"
#include "job_server.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"

namespace {

constexpr uint32_t kIdle = 10, kCompleted = 1, kRunning = 11, kPaused = 12, kCanceled = 17;

struct Reply {
  KVX_ConfigObj* object = nullptr;
  ~Reply() {
    if (object != nullptr) object->Destroy();
  }
};

struct CommandState {
  uint32_t status = 0xDEADu;
  uint32_t taskId = KVX_NO_ID;
};

CommandState StateOf(KVX_QuorvellaInterface* client, uint32_t commandId) {
  CommandState state;
  if (!client->GetCommandStatus(commandId, &state.status, &state.taskId)) state.status = 0xDEADu;
  return state;
}

bool WaitStatus(KVX_QuorvellaInterface* client, uint32_t commandId, uint32_t status) {
  return QvWaitUntil([&] { return StateOf(client, commandId).status == status; });
}

// Ctrl+C in the console: the server stops on its own, exit code 0.
bool StopWithCtrlC(ServerProcess& process) {
  process.Signal(SIGINT);
  return process.Wait(60000) == 0;
}

// Runs a command to its end; the task id that ran it, or none.
uint32_t RunToEnd(KVX_QuorvellaInterface* client, uint32_t commandId) {
  uint32_t taskId = KVX_NO_ID;
  if (client->StartCommand(commandId, 0, &taskId) != 1) return KVX_NO_ID;
  return WaitStatus(client, commandId, kCompleted) ? taskId : KVX_NO_ID;
}

// A scan that runs until it is stopped: one thread, two seconds of pause
// after every 256 files, a few thousand files.
void MakeLong(KVX_SizeConfigUser* user, const char* name) {
  KVX_SizeCommand* command = nullptr;
  if (user->GetCommand(name, &command) && command != nullptr) command->SetFileDelay(2000);
}

TEST(ServerRestart, ACommandRunsAgainAfterARestart) {
  AdminServer server;
  const std::string tree = server.Home().File("tree");
  ASSERT_TRUE(QvMakeTree(tree, 2, 3));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids));
  const uint32_t data = ids["Data"];

  ASSERT_TRUE(server.Start()) << server.Process().Output();
  uint32_t firstTask = KVX_NO_ID;
  {
    auto client = server.Login();
    ASSERT_NE(client, nullptr);
    firstTask = RunToEnd(client.get(), data);
    ASSERT_NE(firstTask, KVX_NO_ID) << server.Process().Output();
  }
  ASSERT_TRUE(StopWithCtrlC(server.Process())) << server.Process().Output();

  QvNextServer next;
  ASSERT_TRUE(next.Start(server)) << next.Process().Output();
  auto client = next.Login();
  ASSERT_NE(client, nullptr);
  // Nothing of the last run is live: the command is idle.
  EXPECT_EQ(StateOf(client.get(), data).status, kIdle);
  const uint32_t secondTask = RunToEnd(client.get(), data);
  ASSERT_NE(secondTask, KVX_NO_ID) << next.Process().Output();
  EXPECT_NE(secondTask, firstTask);
  uint32_t status = 0, lastTask = 0, lastReport = KVX_NO_ID, files = 0, errors = 9;
  ASSERT_EQ(client->GetCommandStatusEx(data, &status, &lastTask, &lastReport, &files, &errors), 1);
  EXPECT_EQ(lastTask, secondTask);
  EXPECT_NE(lastReport, KVX_NO_ID);
  EXPECT_EQ(files, 6u);
  // And once more in the same run: its own finished task is replaced.
  const uint32_t thirdTask = RunToEnd(client.get(), data);
  EXPECT_NE(thirdTask, KVX_NO_ID);
  EXPECT_NE(thirdTask, secondTask);
  client.reset();
  EXPECT_TRUE(StopWithCtrlC(next.Process())) << next.Process().Output();
}

// After the restart B runs first, so a task of B's may carry the id A held
// before; A must neither see nor touch it.
struct TwoCommandsCase {
  const char* name;
  bool longB;  // B is paused while A starts; else B has finished
};

void PrintTo(const TwoCommandsCase& c, std::ostream* out) { *out << c.name; }

class ServerRestartTwoCommands : public ::testing::TestWithParam<TwoCommandsCase> {};

TEST_P(ServerRestartTwoCommands, AStaleIdNeverReachesAnotherCommandsTask) {
  const TwoCommandsCase& c = GetParam();
  AdminServer server;
  const std::string small = server.Home().File("small");
  const std::string big = server.Home().File("big");
  ASSERT_TRUE(QvMakeTree(small, 2, 3));
  ASSERT_TRUE(QvMakeTree(big, c.longB ? 20 : 2, c.longB ? 256 : 3));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"A", {small}}, {"B", {big}, c.longB ? 2u : 0u}}, &ids,
                             [&c](KVX_SizeConfigUser* user) {
                               if (c.longB) MakeLong(user, "B");
                             }));
  const uint32_t a = ids["A"], b = ids["B"];

  // The first run leaves both commands with a stored task id, A's first.
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  {
    auto client = server.Login();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(RunToEnd(client.get(), a), KVX_NO_ID) << server.Process().Output();
    if (c.longB) {
      uint32_t taskId = KVX_NO_ID;
      ASSERT_EQ(client->StartCommand(b, 0, &taskId), 1);
      ASSERT_EQ(client->StopCommand(b), 1);
      ASSERT_TRUE(WaitStatus(client.get(), b, kCanceled));
    } else {
      ASSERT_NE(RunToEnd(client.get(), b), KVX_NO_ID) << server.Process().Output();
    }
  }
  ASSERT_TRUE(StopWithCtrlC(server.Process())) << server.Process().Output();

  QvNextServer next;
  ASSERT_TRUE(next.Start(server)) << next.Process().Output();
  auto client = next.Login();
  ASSERT_NE(client, nullptr);
  uint32_t bTask = KVX_NO_ID;
  if (c.longB) {
    ASSERT_EQ(client->StartCommand(b, 0, &bTask), 1);
    ASSERT_EQ(client->PauseCommand(b), 1);
    ASSERT_EQ(StateOf(client.get(), b).status, kPaused);
    // A shows its own state, not B's ("already running" to the tool).
    EXPECT_EQ(StateOf(client.get(), a).status, kIdle);
  } else {
    bTask = RunToEnd(client.get(), b);
    ASSERT_NE(bTask, KVX_NO_ID) << next.Process().Output();
  }

  uint32_t aTask = KVX_NO_ID;
  ASSERT_EQ(client->StartCommand(a, 1, &aTask), 1) << next.Process().Output();
  EXPECT_NE(aTask, bTask);
  ASSERT_TRUE(WaitStatus(client.get(), a, kCompleted)) << next.Process().Output();
  EXPECT_EQ(StateOf(client.get(), a).taskId, aTask);

  // B's task is as it was: still paused, or finished with its results.
  const CommandState bState = StateOf(client.get(), b);
  EXPECT_EQ(bState.taskId, bTask);
  if (c.longB) {
    EXPECT_EQ(bState.status, kPaused);
    ASSERT_EQ(client->ResumeCommand(b), 1);
    EXPECT_EQ(StateOf(client.get(), b).status, kRunning);
    ASSERT_EQ(client->StopCommand(b), 1);
    EXPECT_TRUE(WaitStatus(client.get(), b, kCanceled));
  } else {
    EXPECT_EQ(bState.status, kCompleted);
    Reply results;
    EXPECT_EQ(client->GetCommandResultsObj(b, &results.object), 1);
  }
  client.reset();
  EXPECT_TRUE(StopWithCtrlC(next.Process())) << next.Process().Output();
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerRestartTwoCommands,
                         ::testing::Values(TwoCommandsCase{"paused", true}, TwoCommandsCase{"finished", false}),
                         [](const ::testing::TestParamInfo<TwoCommandsCase>& info) { return info.param.name; });

TEST(ServerRestart, AStartNowJobRunsOnceAndTheFolderStartsAgain) {
  AdminServer server;
  const std::string tree = server.Home().File("tree");
  ASSERT_TRUE(QvMakeTree(tree, 2, 3));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids));
  const uint32_t data = ids["Data"];
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  {
    auto client = server.Login();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(RunToEnd(client.get(), data), KVX_NO_ID) << server.Process().Output();
  }
  ASSERT_TRUE(StopWithCtrlC(server.Process())) << server.Process().Output();

  // After the restart a job that starts now runs the command that ran before.
  QvNextServer second;
  ASSERT_TRUE(second.Start(server)) << second.Process().Output();
  {
    auto client = second.Login();
    ASSERT_NE(client, nullptr);
    KVX_PeriodicJob job("Now");
    job.SetTimeUnits(KVX_JOB_HOURS);
    job.SetTimeValue(12);
    job.SetStartNow(1);
    job.SetStartMode(1);
    job.AddCommand(data);
    ASSERT_EQ(client->AddPeriodicJob("Now", &job), 1);
    ASSERT_TRUE(second.Process().WaitFor("Start Periodic Job: Now")) << second.Process().Output();
    ASSERT_TRUE(WaitStatus(client.get(), data, kCompleted)) << second.Process().Output();
    uint32_t status = 0, lastTask = 0, lastReport = KVX_NO_ID, files = 0, errors = 9;
    ASSERT_EQ(client->GetCommandStatusEx(data, &status, &lastTask, &lastReport, &files, &errors), 1);
    EXPECT_NE(lastReport, KVX_NO_ID);
  }
  ASSERT_TRUE(StopWithCtrlC(second.Process())) << second.Process().Output();

  // The folder starts again, and the job, started once, waits for its time.
  QvNextServer third;
  ASSERT_TRUE(third.Start(server)) << third.Process().Output();
  auto client = third.Login();
  ASSERT_NE(client, nullptr);
  // Each request passes through the task manager's loop, which looks at the
  // jobs after every command: after two, it has looked at least once.
  ASSERT_EQ(client->StopAllTasks(), 1);
  ASSERT_EQ(client->StopAllTasks(), 1);
  EXPECT_EQ(third.Process().Output().find("Start Periodic Job"), std::string::npos) << third.Process().Output();
  KVX_PeriodicJobs jobs;
  ASSERT_EQ(client->GetPeriodicJobs(&jobs), 1);
  KVX_PeriodicJob* kept = nullptr;
  ASSERT_EQ(jobs.GetJobA("Now", &kept), 1);
  EXPECT_EQ(kept->GetStartNow(), 0);
  EXPECT_EQ(StateOf(client.get(), data).status, kIdle);
  client.reset();
  EXPECT_TRUE(StopWithCtrlC(third.Process())) << third.Process().Output();
}

// ---- monitors

// Checked every second; an action that always holds (free percent below
// 101) with report status 4 and a mailed alert.
KVX_SpaceMon MailedMonitorOf(const std::string& path) {
  KVX_SpaceMon monitor;
  monitor.SetPath(path.c_str());
  monitor.SetFrequency(1);
  auto* action = new KVX_SpaceMonAction();
  action->SetCondType(KVX_SPACE_COND_LESS);
  action->SetCondValue(101);
  action->SetCondUnits(KVX_SPACE_UNITS_PERCENT_FREE);
  action->SetRepStatus(4);
  action->SetRepStatusString("Watched");
  action->SetSendEmail(1);
  action->SetEmailFormat(1);
  action->SetEmailAddress("admin@example.test");
  monitor.AddAction(action);
  return monitor;
}

bool HasSubject(const std::string& mail, const std::string& path) {
  return mail.find("Subject: Disk Space Monitor - " + path + "\r\n") != std::string::npos;
}

TEST(ServerRestart, AMonitorAlertIsSentOnceForALastingCondition) {
  SmtpSink sink;
  ASSERT_TRUE(sink.Start());
  AdminServer server;
  {
    QvMailUserConfig mail;
    uint32_t error = 0;
    ASSERT_TRUE(mail.Init(sink.Port(), "server@example.test", &error)) << error;
    ASSERT_TRUE(mail.user.SaveConfig(&error)) << error;
  }
  const std::string watched = server.Home().File("watched");
  const std::string sentinel = server.Home().File("sentinel");
  ASSERT_EQ(mkdir(watched.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(sentinel.c_str(), 0755), 0);

  ASSERT_TRUE(server.Start()) << server.Process().Output();
  {
    auto client = server.Login();
    ASSERT_NE(client, nullptr);
    KVX_SpaceMon monitor = MailedMonitorOf(watched);
    ASSERT_EQ(client->AddSpaceMonitor(&monitor), 1);
    std::vector<std::string> mails = sink.Messages(1, 30000);
    ASSERT_EQ(mails.size(), 1u) << server.Process().Output();
    EXPECT_TRUE(HasSubject(mails[0], watched)) << mails[0];
  }
  // Killed, not stopped: what was sent is known from the moment it was sent.
  server.Process().Signal(SIGKILL);
  server.Process().Wait();

  QvNextServer next;
  ASSERT_TRUE(next.Start(server)) << next.Process().Output();
  auto client = next.Login();
  ASSERT_NE(client, nullptr);
  // A monitor added now is checked, and alerts, after the first check of the
  // kept one, through the same single line of checks and actions: once its
  // alert is in, an alert of the kept one would be too.
  KVX_SpaceMon added = MailedMonitorOf(sentinel);
  ASSERT_EQ(client->AddSpaceMonitor(&added), 1);
  std::vector<std::string> mails = sink.Messages(2, 30000);
  ASSERT_EQ(mails.size(), 2u) << next.Process().Output();
  EXPECT_TRUE(HasSubject(mails[1], sentinel)) << mails[1];

  // The kept monitor shows the alert's status, checked after the restart.
  KVX_SpaceMonList monitors;
  ASSERT_EQ(client->GetSpaceMonitorList(&monitors, 1), 1);
  KVX_SpaceMon* kept = nullptr;
  ASSERT_EQ(monitors.GetMonitor(watched.c_str(), &kept), 1);
  EXPECT_EQ(kept->GetStatus(), 1u);
  EXPECT_EQ(kept->GetRepStatus(), 4u);
  EXPECT_STREQ(kept->GetStatusString(), "Watched");
  KVX_SpaceMonAction* action = nullptr;
  ASSERT_TRUE(kept->GetActionList()->GetHeadItem(&action));
  EXPECT_EQ(action->IsTriggered(), 1);
  EXPECT_EQ(action->GetTriggerCount(), 1u);
  EXPECT_EQ(sink.Messages().size(), 2u);
}

}  // namespace
