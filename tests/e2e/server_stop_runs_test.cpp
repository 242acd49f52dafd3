// A real server stopped by a signal (Ctrl+C, or the service's termination
// request) while a run's post-analysis action runs (a custom command, a
// store into a reports database that hangs, a mail to a mail server that
// never answers) or while a finished run mails its report: the stop ends
// the action or gives up the mail within its bound, stores the run's
// finished report with a line saying so, and the next server on the same
// data folder lists it. While an action runs or the report is mailed, its
// run holds no slot of the active tasks (a run queued behind it starts and
// ends), and a pause of it is refused with the reason.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/command_action.h"
#include "common/silent_peer.h"
#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"
#include "job_server.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libplinth/sql/KVX_SqlInterface.h"

namespace {

// What the run is doing when the signal comes.
enum class Busy {
  kCommand,       // "Execute Custom Command" of a script that sleeps
  kDatabase,      // "Save Report To SQL Database" into a database another writer keeps locked
  kMailAction,    // "Send HTML Report To" through a mail server that never answers
  kMailedReport,  // no action: the finished run mails its report ("Send Report")
};

struct StopCase {
  const char* name;
  int signal;
  Busy busy;
};

class ServerStopRuns : public ::testing::TestWithParam<StopCase> {};

// ODBCINI for the processes this test starts, put back at its end.
class OdbcIni {
 public:
  explicit OdbcIni(const std::string& file) {
    const char* old = getenv("ODBCINI");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv("ODBCINI", file.c_str(), 1);
  }
  ~OdbcIni() {
    if (m_had)
      setenv("ODBCINI", m_old.c_str(), 1);
    else
      unsetenv("ODBCINI");
  }

 private:
  bool m_had = false;
  std::string m_old;
};

// 1 when process pid holds file open.
bool ProcessHolds(int pid, const std::string& file) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unread;
    if (std::filesystem::read_symlink(entry.path(), unread).string() == file) return true;
  }
  return false;
}

TEST_P(ServerStopRuns, AStopStoresTheFinishedReportWhateverTheRunWaitsFor) {
  const Busy busy = GetParam().busy;
  const bool acting = busy != Busy::kMailedReport;
  AdminServer server;
  QvCliTree outside;
  ASSERT_TRUE(QvMakeTree(outside.At("slow"), 6, 80));
  ASSERT_TRUE(QvMakeTree(outside.At("queued"), 2, 10));
  // The action says it runs, then sleeps far longer than any stop may take.
  const std::string marker = outside.At("action.started");
  const QvProgramFolder programs;
  QV_REQUIRE_PROGRAM_FOLDER(programs);
  const std::string script = programs.Script("slow-action.sh", "touch " + QvShellQuote(marker) + "\nexec sleep 600");
  ASSERT_FALSE(script.empty());
  // The mail server takes the connection and never answers. The database
  // answers and then keeps the store waiting on a lock another writer
  // holds: a wait past the connect's own bound.
  SilentPeer peer;
  ASSERT_TRUE(peer.Start());
  const std::string sqlite = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
  if (busy == Busy::kDatabase && !std::filesystem::exists(sqlite)) GTEST_SKIP() << "SQLite ODBC driver missing";
  const std::string database = outside.At("locked.db");
  ASSERT_TRUE(QvWriteBytes(outside.At("odbc.ini"), "[QvHangingDb]\nDriver=" + sqlite + "\nDatabase=" + database +
                                                       "\nTimeout=600000\n"));
  OdbcIni ini(outside.At("odbc.ini"));
  KVX_SqlInterface holder;
  if (busy == Busy::kDatabase) {
    // The driver manager's helper library stays mapped to the end, so the
    // leak checker can name what it keeps for the process.
    dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    ASSERT_TRUE(holder.Connect("QvHangingDb", "", "", nullptr, 0)) << holder.GetErrorText();
    ASSERT_TRUE(holder.ExecuteSql("CREATE TABLE holder (x INTEGER)")) << holder.GetErrorText();
    ASSERT_TRUE(holder.BeginTransaction());
    ASSERT_TRUE(holder.ExecuteSql("INSERT INTO holder VALUES (1)")) << holder.GetErrorText();
  }
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Slow", {outside.At("slow")}}, {"Queued", {outside.At("queued")}}}, &ids,
                             [&](KVX_SizeConfigUser* user) {
                               // One slot: the queued run needs the one the slow run's scan had.
                               user->SetMaxActiveTasks(1);
                               if (busy == Busy::kMailAction || busy == Busy::kMailedReport) {
                                 user->SetEnableEmail(1);
                                 user->SetEmailServer("127.0.0.1");
                                 user->SetEmailServerPort(peer.Port());
                                 user->SetEmailAddress("quorvella@localhost");
                               }
                               if (busy == Busy::kDatabase) {
                                 user->SetEnableOdbc(1);
                                 user->SetOdbcDataSource("QvHangingDb");
                                 user->SetOdbcUser("quorvella");
                               }
                               KVX_SizeCommand* command = nullptr;
                               if (!user->GetCommand(ids["Slow"], &command)) return;
                               if (!acting) {
                                 command->SetSendReport(1);
                                 command->SetSendReportFormat(1);  // text
                                 command->SetSendReportAddress("admin@localhost");
                                 return;
                               }
                               if (busy == Busy::kCommand)
                                 QvAddAction(command, 5 /* "Execute Custom Command" */, script.c_str());
                               else if (busy == Busy::kDatabase)
                                 QvAddAction(command, 9 /* "Save Report To SQL Database" */);
                               else
                                 QvAddAction(command, 13 /* "Send HTML Report To" */, "admin@localhost");
                             }));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const QvAdminTool tool(server, outside.At("tool"));

  const QvToolRun started = tool({"-server_start_command", "Slow"});
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  if (busy == Busy::kCommand)
    ASSERT_TRUE(QvWaitUntil([&] { return std::filesystem::exists(marker); })) << server.Process().Output();
  else if (busy == Busy::kDatabase)
    ASSERT_TRUE(QvWaitUntil([&] { return ProcessHolds(server.Process().Pid(), database); }))
        << server.Process().Output();
  else
    ASSERT_TRUE(peer.Accepted(1)) << server.Process().Output();

  {
    // Started without -active, the queued run gets the slot the scan left,
    // and the server goes on with it while the slow run's actions or its
    // mail wait.
    const QvToolRun queued = tool({"-server_start_command", "Queued"});
    ASSERT_EQ(queued.exitCode, 0) << queued.out << queued.err;
    EXPECT_TRUE(QvWaitUntil([&] {
      return QvHas(tool({"-server_command_status", "Queued"}).out, "Queued - command is - Ready");
    })) << tool({"-server_show_commands"}).out;
    EXPECT_TRUE(QvHas(tool({"-server_command_status", "Slow"}).out, "Slow - command is - Active"));
    // Actions and mail do not pause: the tool says why the server refused.
    const QvToolRun paused = tool({"-server_pause_command", "Slow"});
    EXPECT_EQ(paused.exitCode, 1) << paused.out << paused.err;
    EXPECT_TRUE(QvHas(paused.out, acting ? "Unable to pause command - Slow: the run is running its actions, which do "
                                           "not pause\n"
                                         : "Unable to pause command - Slow: the run is sending its mail, which does "
                                           "not pause\n"))
        << paused.out;
  }

  const auto signalled = std::chrono::steady_clock::now();
  server.Process().Signal(GetParam().signal);
  // Far below the mail's own 60 s and the database's wait for its lock.
  EXPECT_EQ(server.Process().Wait(45000), 0) << server.Process().Output();
  std::cout << "[ stop time ] the server ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled)
                   .count()
            << " ms after the signal\n";
  const std::string log = server.Process().Output();
  std::string reportId = "0";
  if (acting) {
    const std::regex kept("Slow - the server's stop ended its post-analysis actions; its report is stored as report "
                          "([0-9]+) \\(Canceled\\)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match, kept)) << log;
    reportId = match[1];
    // The line comes before the server says it stopped.
    EXPECT_LT(log.find(match[0].str()), log.find("Quorvella Stopped")) << log;
  }
  EXPECT_FALSE(QvHas(log, "no report kept")) << log;
  if (busy == Busy::kDatabase)
    EXPECT_TRUE(QvHas(log, "a database store given up by a stop still waits on QvHangingDb")) << log;
  if (busy == Busy::kMailAction)
    EXPECT_TRUE(QvHas(log, "cannot send e-mail to admin@localhost (the mail was given up: its work was stopped)"))
        << log;
  if (busy == Busy::kMailedReport)
    EXPECT_TRUE(QvHas(log, "Cannot send report of command Slow - cannot send e-mail to admin@localhost (the mail was "
                           "given up: the server is stopping)"))
        << log;
  peer.Stop();

  // The next server on the same data folder lists it.
  ServerProcess next;
  const uint16_t port = FreePort();
  ASSERT_TRUE(next.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(port),
                          "-admin_password_file", server.Home().File("admin.pw")}));
  ASSERT_TRUE(next.WaitFor("Initialization Completed")) << next.Output();
  const std::string listed = tool.On(port, {"-server_show_reports"}).out;
  EXPECT_TRUE(QvHas(listed, "\n" + reportId + "     ")) << listed;
  next.Signal(SIGTERM);
  EXPECT_EQ(next.Wait(60000), 0) << next.Output();
}

// A run that mails at its normal end (its report, or the notice of its
// errors) through a mail server that takes the connection and never
// answers: the server goes on with other runs meanwhile (a run queued
// behind it starts and ends), and the run ends once the mail is given up.
struct EndMailCase {
  const char* name;
  bool notice;  // the run fails (its folder is gone) and mails the notice of its errors
};

class ServerEndMail : public ::testing::TestWithParam<EndMailCase> {};

TEST_P(ServerEndMail, ARunMailingAtItsEndHoldsNoSlotAndEndsOnceTheMailIsGivenUp) {
  const bool notice = GetParam().notice;
  AdminServer server;
  QvCliTree outside;
  ASSERT_TRUE(QvMakeTree(outside.At("mailed"), 6, 80));
  ASSERT_TRUE(QvMakeTree(outside.At("queued"), 2, 10));
  SilentPeer peer;
  ASSERT_TRUE(peer.Start());
  std::map<std::string, uint32_t> ids;
  const std::string mailedFolder = notice ? outside.At("gone") : outside.At("mailed");
  ASSERT_TRUE(QvSeedCommands({{"Mailed", {mailedFolder}}, {"Queued", {outside.At("queued")}}}, &ids,
                             [&](KVX_SizeConfigUser* user) {
                               user->SetMaxActiveTasks(1);
                               user->SetEnableEmail(1);
                               user->SetEmailServer("127.0.0.1");
                               user->SetEmailServerPort(peer.Port());
                               user->SetEmailAddress("quorvella@localhost");
                               if (notice) {
                                 user->SetSendErrorNotifications(1);
                                 user->SetErrorNotificationsAddress("ops@localhost");
                                 return;
                               }
                               KVX_SizeCommand* command = nullptr;
                               if (!user->GetCommand(ids["Mailed"], &command)) return;
                               command->SetSendReport(1);
                               command->SetSendReportFormat(1);  // text
                               command->SetSendReportAddress("admin@localhost");
                             }));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const QvAdminTool tool(server, outside.At("tool"));
  const auto status = [&](const std::string& name) { return tool({"-server_command_status", name}).out; };

  const QvToolRun started = tool({"-server_start_command", "Mailed"});
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  ASSERT_TRUE(peer.Accepted(1)) << server.Process().Output();
  const QvToolRun queued = tool({"-server_start_command", "Queued"});
  ASSERT_EQ(queued.exitCode, 0) << queued.out << queued.err;
  EXPECT_TRUE(QvWaitUntil([&] { return QvHas(status("Queued"), "Queued - command is - Ready"); }))
      << tool({"-server_show_commands"}).out << server.Process().Output();
  // Still mailing: the mail server has not answered.
  EXPECT_TRUE(QvHas(status("Mailed"), "Mailed - command is - Active")) << server.Process().Output();

  // The mail server goes away: the mail fails, and the run ends.
  peer.Stop();
  EXPECT_TRUE(server.Process().WaitFor(notice ? "Cannot send error notification for command Mailed - "
                                              : "Cannot send report of command Mailed - ",
                                       60000))
      << server.Process().Output();
  EXPECT_TRUE(QvWaitUntil([&] { return !QvHas(status("Mailed"), "command is - Active"); }))
      << server.Process().Output();
  const std::string reports = tool({"-server_show_reports"}).out;
  // The queued run's report, and the mailed run's as well when it had one.
  EXPECT_EQ(QvHas(reports, "Mailed"), !notice) << reports;
  EXPECT_TRUE(QvHas(reports, "Queued")) << reports;
  server.Process().Signal(SIGTERM);
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
}

INSTANTIATE_TEST_SUITE_P(Mail, ServerEndMail,
                         ::testing::Values(EndMailCase{"Report", false}, EndMailCase{"ErrorNotice", true}),
                         [](const ::testing::TestParamInfo<EndMailCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Signals, ServerStopRuns,
                         ::testing::Values(StopCase{"CtrlC", SIGINT, Busy::kCommand},
                                           StopCase{"Terminate", SIGTERM, Busy::kCommand},
                                           StopCase{"DatabaseHangs", SIGINT, Busy::kDatabase},
                                           StopCase{"MailServerSilentToAnAction", SIGINT, Busy::kMailAction},
                                           StopCase{"MailServerSilentToTheReport", SIGTERM, Busy::kMailedReport}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
