// A command whose post-analysis action waits (its reports database held by
// another program in an exclusive transaction, or a FIFO whose reader takes
// nothing), run on a real server through the tool: other commands start and
// finish meanwhile, and a stop of the waiting command ends the action at
// once; the run says it was stopped and that its report was kept, and the
// database store, given up, commits nothing once the database is free.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "common/command_action.h"
#include "common/store_fixture.h"
#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"
#include "job_server.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libtrestle/KVP_ReportFiles.h"

namespace {

// The sqlite3 shell holding a database in an exclusive transaction until
// Release (or its end) closes its input: the shell then rolls back and exits.
class DatabaseHolder {
 public:
  // True once the transaction is open (the shell touched marker after it).
  bool Hold(const std::string& database, const std::string& marker) {
    int input[2];
    if (pipe(input) != 0) return false;
    m_pid = fork();
    if (m_pid < 0) return false;
    if (m_pid == 0) {
      dup2(input[0], 0);
      close(input[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execlp("sqlite3", "sqlite3", database.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    m_input = input[1];
    const std::string script = "BEGIN EXCLUSIVE;\n.shell touch " + marker + "\n";
    if (write(m_input, script.data(), script.size()) != static_cast<ssize_t>(script.size())) return false;
    return QvWaitUntil([&] { return std::filesystem::exists(marker); });
  }
  void Release() {
    if (m_input >= 0) close(m_input);
    m_input = -1;
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  ~DatabaseHolder() {
    if (m_pid > 0) kill(m_pid, SIGKILL);
    Release();
  }

 private:
  pid_t m_pid = -1;
  int m_input = -1;
};

// What the sqlite3 shell prints for sql on database.
std::string Sqlite(const std::string& database, const std::string& sql) {
  std::string out;
  FILE* pipe = popen(("sqlite3 " + QvShellQuote(database) + " " + QvShellQuote(sql) + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

enum class Wait { kDatabase, kFifo };

class ServerActionWait : public ::testing::TestWithParam<Wait> {};

TEST_P(ServerActionWait, OtherCommandsRunMeanwhileAndAStopEndsTheWait) {
  const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  if (!skip.empty()) GTEST_SKIP() << skip;
  AdminServer server;
  QvSqlBackend backend(QvSqlBackend::kSqlite, server.Home().Path());
  QvCliTree outside;
  ASSERT_TRUE(QvMakeTree(outside.At("held"), 4, 50));
  ASSERT_TRUE(QvMakeTree(outside.At("quick"), 2, 10));
  const std::string fifo = outside.At("report.fifo");
  const std::string database = server.Home().File("reports.db");
  const bool byDatabase = GetParam() == Wait::kDatabase;
  if (!byDatabase) ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Held", {outside.At("held")}}, {"Quick", {outside.At("quick")}}}, &ids,
                             [&](KVX_SizeConfigUser* user) {
                               backend.Configure(user);
                               KVX_SizeCommand* command = nullptr;
                               if (!user->GetCommand(ids["Held"], &command)) return;
                               if (byDatabase)
                                 QvAddAction(command, 9 /* "Save Report To SQL Database" */);
                               else
                                 QvAddAction(command, 2 /* "Save HTML Report To" */, fifo.c_str());
                             }));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const QvAdminTool tool(server, outside.At("tool"));

  // The action's wait: the database held by another program, or a reader
  // holding the FIFO with a pipe of one page that takes nothing.
  DatabaseHolder holder;
  int silent = -1;
  int pipeSize = 0;
  if (byDatabase) {
    ASSERT_TRUE(holder.Hold(database, outside.At("held.marker")));
  } else {
    silent = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(silent, 0);
    pipeSize = fcntl(silent, F_SETPIPE_SZ, 4096);
    ASSERT_GT(pipeSize, 0);
  }

  auto executing = std::async(std::launch::async, [&] { return tool({"-server_execute_command", "Held"}); });
  // The scan has ended and the action waits.
  if (byDatabase) {
    ASSERT_TRUE(server.Process().WaitFor("Stop Command: Held")) << server.Process().Output();
  } else {
    ASSERT_TRUE(QvWaitUntil([&] {
      int queued = 0;
      return ioctl(silent, FIONREAD, &queued) == 0 && queued >= pipeSize;
    })) << server.Process().Output();
  }

  // Another command starts and ends while the action waits.
  const QvToolRun quick = tool({"-server_execute_command", "Quick"});
  EXPECT_EQ(quick.exitCode, 0) << quick.out << quick.err;
  EXPECT_TRUE(QvHas(quick.out, "Please Wait, Operation in Progress ... Ok.")) << quick.out;
  EXPECT_TRUE(QvHas(tool({"-server_command_status", "Held"}).out, "Held - command is - Active")) << "still waiting";

  // The stop ends the wait at once; the run says it was stopped.
  const QvToolRun stopped = tool({"-server_stop_command", "Held"});
  EXPECT_EQ(stopped.exitCode, 0) << stopped.out << stopped.err;
  EXPECT_TRUE(QvHas(stopped.out, "Held - command stopped.\n")) << stopped.out;
  const QvToolRun held = executing.get();
  EXPECT_EQ(held.exitCode, 1) << held.out << held.err;
  EXPECT_TRUE(QvHas(held.out, "Canceled.\n")) << held.out;
  const std::string kept = "Held - the run was stopped; its report was kept as report ";
  ASSERT_TRUE(QvHas(held.out, kept)) << held.out;
  const std::string reportId = held.out.substr(held.out.find(kept) + kept.size(), 1);
  EXPECT_FALSE(QvHas(held.out + held.err, "GetCommandResults")) << held.out << held.err;
  EXPECT_FALSE(QvHas(held.out, "Cannot get command results")) << held.out;
  EXPECT_TRUE(QvHas(tool({"-server_command_status", "Held"}).out, "Held - command is - Canceled"));
  const QvToolRun listed = tool({"-server_show_reports"});
  EXPECT_TRUE(QvHas(listed.out, "\n" + reportId + "     ")) << listed.out;

  if (byDatabase) {
    // Free again, the database gets nothing from the store the stop gave up.
    holder.Release();
    ASSERT_TRUE(server.Process().WaitFor("a database store given up by a stop has ended"))
        << server.Process().Output();
    EXPECT_EQ(Sqlite(database, "SELECT count(*) FROM sqlite_master WHERE name = 'qv_reports';") == "1\n"
                  ? Sqlite(database, "SELECT count(*) FROM qv_reports;")
                  : "0\n",
              "0\n");
    // The next run stores into it as before.
    const QvToolRun again = tool({"-server_execute_command", "Held"});
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(Sqlite(database, "SELECT count(*) FROM qv_reports;"), "1\n");
  } else {
    close(silent);
  }
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The command "Held", over a small tree of outside's, its reports database
// backend's, shaped by shape (its action or "Always Save").
bool SeedHeld(QvSqlBackend& backend, QvCliTree& outside, const std::function<void(KVX_SizeCommand*)>& shape) {
  if (!QvMakeTree(outside.At("held"), 3, 40)) return false;
  std::map<std::string, uint32_t> ids;
  return QvSeedCommands({{"Held", {outside.At("held")}}}, &ids, [&](KVX_SizeConfigUser* user) {
    backend.Configure(user);
    KVX_SizeCommand* command = nullptr;
    if (user->GetCommand(ids["Held"], &command)) shape(command);
  });
}

// Stores given up while the database stays held are bounded in number, and
// a whole-server stop ends without waiting for the database, saying which
// store it leaves; none of them commits anything.
TEST(ServerActionWaitStop, GivenUpStoresAreBoundedAndTheServerStopsWhileTheDatabaseIsHeld) {
  const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  if (!skip.empty()) GTEST_SKIP() << skip;
  AdminServer server;
  QvSqlBackend backend(QvSqlBackend::kSqlite, server.Home().Path());
  QvCliTree outside;
  const std::string database = server.Home().File("reports.db");
  ASSERT_TRUE(SeedHeld(backend, outside, [](KVX_SizeCommand* command) {
    QvAddAction(command, 9 /* "Save Report To SQL Database" */);
  }));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const QvAdminTool tool(server, outside.At("tool"));
  DatabaseHolder holder;
  ASSERT_TRUE(holder.Hold(database, outside.At("held.marker")));

  // Each stop gives up a store the database keeps waiting, up to the bound;
  // the store after it is refused at once.
  const std::string refused = "the reports database still keeps 4 stores given up earlier waiting";
  for (int run = 1; run <= 5; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(tool({"-server_start_command", "Held"}).exitCode, 0);
    ASSERT_TRUE(QvWaitUntil([&] { return Count(server.Process().Output(), "Stop Command: Held") >= size_t(run); }))
        << server.Process().Output();
    if (run <= 4) {
      ASSERT_TRUE(QvHas(tool({"-server_command_status", "Held"}).out, "Held - command is - Active"));
      const QvToolRun stopped = tool({"-server_stop_command", "Held"});
      EXPECT_EQ(stopped.exitCode, 0) << stopped.out << stopped.err;
    } else {
      ASSERT_TRUE(server.Process().WaitFor(refused)) << server.Process().Output();
    }
  }

  // The whole server ends while the database is still held (the driver
  // would wait 100 s for it). How long it took is shown, not judged.
  const auto signalled = std::chrono::steady_clock::now();
  server.Process().Signal(SIGINT);
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
  std::cout << "[ stop time ] the server ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled)
                   .count()
            << " ms after SIGINT, the database held\n";
  const std::string log = server.Process().Output();
  EXPECT_EQ(Count(log, "a database store given up by a stop still waits on"), 4u) << log;
  EXPECT_TRUE(QvHas(log, "Quorvella Stopped")) << log;

  holder.Release();
  EXPECT_EQ(Sqlite(database, "SELECT count(*) FROM sqlite_master WHERE name = 'qv_reports';") == "1\n"
                ? Sqlite(database, "SELECT count(*) FROM qv_reports;")
                : "0\n",
            "0\n");
}

// Whether process pid has path open.
bool HasOpen(pid_t pid, const std::string& path) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) == path) return true;
  }
  return false;
}

uint32_t StoredNextId(const std::string& folder) {
  KVX_ConfigObj index("SizeReportIndex");
  uint32_t error = 0, next = KVX_NO_ID;
  if (!index.Load((folder + "/report_index.qvx").c_str(), &error) || !index.GetField("NextReportId", &next))
    return KVX_NO_ID;
  // Then what the index's journal adds, as a start reads it.
  std::vector<std::string> records;
  KVX_SizeReportIndex::ReadJournalRecords((folder + "/report_index.qvx").c_str(), &records);
  for (const std::string& record : records) {
    KVX_ConfigObj frame;
    uint32_t added = 0;
    if (!frame.DecodeRecord(record.data(), record.size())) break;
    if (frame.GetField("NextReportId", &added) && added > next) next = added;
  }
  return next;
}

// A stop that reaches its deadline (a control connection kept by a tool's
// SQL import, which waits on the database another program holds) still
// keeps what the store acknowledged: the index whose save failed is
// written, and a reports folder taken for the next start goes on from the
// ids given out, so the next start gives none of them out again. A run the
// deadline cuts (a paused one) is named in the log.
TEST(ServerActionWaitStop, AStopPastItsDeadlineKeepsTheIndexAndTheIdsForTheNextReportsFolder) {
  const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  if (!skip.empty()) GTEST_SKIP() << skip;
  AdminServer server;
  QvSqlBackend backend(QvSqlBackend::kSqlite, server.Home().Path());
  QvCliTree outside;
  ASSERT_TRUE(QvMakeTree(outside.At("data"), 3, 20));
  ASSERT_TRUE(QvMakeTree(outside.At("slow"), 20, 50));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {outside.At("data")}}, {"Slow", {outside.At("slow")}, 2}}, &ids,
                             [&](KVX_SizeConfigUser* user) {
                               backend.Configure(user);
                               KVX_SizeCommand* slow = nullptr;
                               if (user->GetCommand("Slow", &slow) && slow != nullptr) slow->SetFileDelay(2000);
                             }));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const QvAdminTool tool(server, outside.At("tool"));
  const std::string reports = server.Home().File("reports");
  for (int run = 0; run < 3; ++run) ASSERT_EQ(tool({"-server_execute_command", "Data"}).exitCode, 0);

  // A run whose index save fails (a folder stands at the index's name for
  // a while): its report is stored, the index on disk does not list it.
  const std::string indexFile = reports + "/report_index.qvx";
  ASSERT_EQ(rename(indexFile.c_str(), (reports + "/index.aside").c_str()), 0);
  ASSERT_EQ(mkdir(indexFile.c_str(), 0700), 0);
  tool({"-server_execute_command", "Data"});
  ASSERT_TRUE(std::filesystem::exists(reports + "/report_000003.qvr")) << server.Process().Output();
  ASSERT_EQ(rmdir(indexFile.c_str()), 0);
  ASSERT_EQ(rename((reports + "/index.aside").c_str(), indexFile.c_str()), 0);
  ASSERT_EQ(StoredNextId(reports), 3u);

  // Another reports folder for the next start, as the client's options set it.
  const std::string next = outside.At("next");
  {
    auto admin = server.Login();
    ASSERT_NE(admin, nullptr);
    KVP_Config product(135);
    KVX_ConfigObj params("Params");
    KVX_SizeConfigUser user(&product, &params);
    ASSERT_TRUE(admin->GetProductConfig(&product) && admin->GetUserConfig(&product, &user));
    user.SetReportsDirectory(next.c_str());
    ASSERT_TRUE(admin->SetUserConfig(&user, KVX_CFG_PARTS_OPTIONS_DIALOG)) << admin->GetRefusalReason();
  }

  // A run paused: nothing ends it before the deadline.
  {
    auto admin = server.Login();
    ASSERT_NE(admin, nullptr);
    uint32_t taskId = KVX_NO_ID;
    ASSERT_EQ(admin->StartCommand(ids["Slow"], 0, &taskId), 1);
    ASSERT_EQ(admin->PauseCommand(ids["Slow"]), 1) << server.Process().Output();
  }

  // The import's connection waits on the held database; the stop gives it up.
  const std::string database = server.Home().File("reports.db");
  DatabaseHolder holder;
  ASSERT_TRUE(holder.Hold(database, outside.At("held.marker")));
  ASSERT_TRUE(outside.Dir("import"));
  ASSERT_TRUE(std::filesystem::copy_file(reports + "/report_000000.qvr", outside.At("import/report_000000.qvr")));
  auto importing = std::async(std::launch::async, [&] {
    return tool({"-server_import_reports", "-reports_dir", outside.At("import"), "-mode", "SQL"});
  });
  ASSERT_TRUE(QvWaitUntil([&] { return HasOpen(server.Process().Pid(), database); })) << server.Process().Output();
  server.Process().Signal(SIGTERM);
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
  const std::string log = server.Process().Output();
  EXPECT_TRUE(QvHas(log, "gave up waiting for the control connections after 2.0 s")) << log;
  EXPECT_EQ(QvCountLogLines(log, " W ", "Slow - the run was cut by the stop's deadline before its end was recorded"), 1u)
      << log;
  EXPECT_EQ(QvCountLogLines(log, " W ", "the run was cut by the stop's deadline"), 1u) << log;
  // Paused in its scan, it had stored nothing: no file to take back at the next start.
  EXPECT_EQ(QvCountLogLines(log, " W ", "Slow - the run was cut by the stop's deadline before its end was recorded; no "
                                        "report kept"),
            1u)
      << log;
  holder.Release();
  importing.get();

  EXPECT_EQ(StoredNextId(reports), 4u) << log;
  EXPECT_EQ(StoredNextId(next), 4u) << log;
  QvNextServer again;
  ASSERT_TRUE(again.Start(server)) << again.Process().Output();
  auto admin = again.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t taskId = KVX_NO_ID;
  ASSERT_EQ(admin->StartCommand(ids["Data"], 0, &taskId), 1);
  std::vector<uint32_t> listed;
  ASSERT_TRUE(QvWaitUntil([&] {
    KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
    uint32_t reportsStatus = 0;
    listed.clear();
    if (admin->GetReportIndex(0, &reportsStatus, &index))
      for (auto* item = index.GetHead(); item != nullptr; item = item->GetNext()) listed.push_back(item->GetId());
    return !listed.empty();
  })) << again.Process().Output();
  EXPECT_EQ(listed, std::vector<uint32_t>{4});
  admin.reset();
  again.Process().Signal(SIGINT);
  EXPECT_EQ(again.Process().Wait(60000), 0) << again.Process().Output();
}

// A run's "Always Save" to the reports database is under way when the
// server is told to stop: a database that is free within the stop's bound
// (here let go as the stop begins) gets the row unless the bound passed
// first; one another program still holds is given up after the bound, the run ends "Completed With Errors"
// saying why, and the server ends. The run's report is kept in the store
// either way.
TEST(ServerActionWaitStop, AServerStopWritesAFreeDatabaseAndGivesUpOnlyAHeldOne) {
  const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  if (!skip.empty()) GTEST_SKIP() << skip;
  const struct {
    const char* what;
    bool freed;
  } cases[] = {{"freed as the stop begins", true}, {"held past the bound", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AdminServer server;
    QvSqlBackend backend(QvSqlBackend::kSqlite, server.Home().Path());
    QvCliTree outside;
    const std::string database = server.Home().File("reports.db");
    ASSERT_TRUE(SeedHeld(backend, outside, [](KVX_SizeCommand* command) {
      command->SetSaveReport(1);
      command->SetSaveReportFormat(KVP_REPORT_FORMAT_SQL);
    }));
    // A store that ends leaves what the database driver keeps at the
    // process's end, which is not the server's to free.
    const std::string asan = getenv("ASAN_OPTIONS") != nullptr ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + ":detect_leaks=0").c_str(), 1);
    const bool started = server.Start();
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ASSERT_TRUE(started) << server.Process().Output();
    const QvAdminTool tool(server, outside.At("tool"));
    DatabaseHolder holder;
    ASSERT_TRUE(holder.Hold(database, outside.At("held.marker")));

    ASSERT_EQ(tool({"-server_start_command", "Held"}).exitCode, 0);
    ASSERT_TRUE(server.Process().WaitFor("Stop Command: Held")) << server.Process().Output();
    ASSERT_TRUE(QvWaitUntil([&] { return HasOpen(server.Process().Pid(), database); })) << server.Process().Output();

    server.Process().Signal(SIGTERM);
    if (c.freed) {
      ASSERT_TRUE(server.Process().WaitFor("is stopping")) << server.Process().Output();
      holder.Release();
    }
    // The driver alone would keep a held one about a minute; the wait is generous.
    EXPECT_EQ(server.Process().Wait(40000), 0) << server.Process().Output();
    const std::string log = server.Process().Output();
    EXPECT_TRUE(std::filesystem::exists(server.Home().File("reports/report_000000.qvr"))) << log;
    EXPECT_TRUE(QvHas(log, "Quorvella Stopped")) << log;
    EXPECT_FALSE(QvHas(log, "Operation stopped")) << log;
    EXPECT_FALSE(QvHas(log, "mailed")) << log;
    holder.Release();
    const std::string rows = Sqlite(database, "SELECT count(*) FROM sqlite_master WHERE name = 'qv_reports';") == "1\n"
                                 ? Sqlite(database, "SELECT count(*) FROM qv_reports;")
                                 : "0\n";
    // A database let go as the stop begins is written within the stop's
    // bound on a machine that keeps up; on a loaded one the bound may pass
    // first. Which of the two came is read from the log, and what the run
    // says must match what the database holds.
    const bool gaveUp = QvHas(log, "the store in the reports database did not finish within the 2.0 s the server's "
                                   "stop gives it");
    if (c.freed && !gaveUp) {
      EXPECT_EQ(rows, "1\n") << log;
      EXPECT_TRUE(QvHas(log, "Held - report saved to the reports database")) << log;
      // The run may also have ended by itself once the database was let go,
      // before the stop came to it; a line of the stop says it completed.
      const std::string cut = "Held - the server's stop came while it saved its report (Always Save); its report is "
                              "stored as report 0 (";
      if (QvHas(log, cut)) EXPECT_TRUE(QvHas(log, cut + "Completed)")) << log;
    } else {
      EXPECT_EQ(rows, "0\n") << log;
      EXPECT_TRUE(QvHas(log, "Held - Cannot save the report (Always Save): the store in the reports database did "
                             "not finish within the 2.0 s the server's stop gives it; nothing was stored"))
          << log;
      EXPECT_TRUE(QvHas(log, "Held - the server's stop came while it saved its report (Always Save); its report is "
                             "stored as report 0 (Completed With Errors)"))
          << log;
    }
    // The next start lists the report with the status its run ended with.
    {
      ServerProcess next;
      const uint16_t port = FreePort();
      ASSERT_TRUE(next.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(port),
                              "-admin_password_file", server.Home().File("admin.pw")}));
      ASSERT_TRUE(next.WaitFor("Initialization Completed")) << next.Output();
      const std::string listed = tool.On(port, {"-server_show_reports"}).out;
      const size_t at = listed.find("\n0     ");
      ASSERT_NE(at, std::string::npos) << listed;
      const std::string line = listed.substr(at + 1, listed.find('\n', at + 1) - at - 1);
      EXPECT_TRUE(QvHas(line, " Held ")) << listed;
      EXPECT_EQ(QvHas(line, "Completed With Errors (1 Errors)"), !(c.freed && !gaveUp)) << listed;
      EXPECT_TRUE(QvHas(line, "Completed")) << listed;
      // Its command says the same to a client: the last run's status and
      // errors, where before the restart dropped the run it read "Idle", 0.
      const bool withErrors = !(c.freed && !gaveUp);
      KVX_QuorvellaInterface client;
      uint32_t status = 0, userId = 0, permissions = 0;
      ASSERT_TRUE(client.Connect("127.0.0.1", port, 10000, &status) &&
                  client.Login(kQvAdminUser, kQvAdminPassword, &status, &userId, &permissions) && status == 1);
      uint32_t id = KVX_NO_ID, lastTask = 0, lastReport = KVX_NO_ID, files = 0, errors = 0;
      ASSERT_EQ(client.GetCommandInfoByName("Held", &id, &status), 1);
      EXPECT_EQ(status, withErrors ? 22u : 10u);
      ASSERT_EQ(client.GetCommandStatusEx(id, &status, &lastTask, &lastReport, &files, &errors), 1);
      EXPECT_EQ(status, withErrors ? 22u : 10u);
      EXPECT_EQ(errors, withErrors ? 1u : 0u);
      EXPECT_EQ(lastReport, 0u);
      EXPECT_EQ(lastTask, KVX_NO_ID);
      KVX_ConfigObj* serverStatus = nullptr;
      KVX_ConfigObj* commandsStatus = nullptr;
      KVX_ConfigObj* monitorsStatus = nullptr;
      ASSERT_EQ(client.GetStatusEx(&serverStatus, &commandsStatus, &monitorsStatus), 1);
      std::unique_ptr<KVX_ConfigObj> ownServer(serverStatus), ownCommands(commandsStatus), ownMonitors(monitorsStatus);
      KVX_ConfigObj* row = nullptr;
      ASSERT_TRUE(commandsStatus->GetConfigObj(std::to_string(id).c_str(), &row) && row != nullptr);
      uint32_t code = 0;
      ASSERT_TRUE(row->GetField("StatusCode", &code));
      EXPECT_EQ(code, withErrors ? 22u : 10u);
      // Its errors are the stored run's: the reason the store was given up.
      KVX_ConfigObj* log = nullptr;
      ASSERT_EQ(client.GetCommandErrorsObj(id, &log), 1);
      std::unique_ptr<KVX_ConfigObj> ownLog(log);
      std::string reasons;
      for (KVX_Field* field = log->GetHead(); field != nullptr; field = field->GetNext()) {
        char text[4096] = {};
        if (field->GetType() == KVX_FIELD_TYPE_NODE)
          static_cast<KVX_ConfigObj*>(field)->GetField("Description", text, sizeof(text));
        reasons += std::string(text) + "\n";
      }
      EXPECT_EQ(QvHas(reasons, "did not finish within the 2.0 s the server's stop gives it"), withErrors) << reasons;
      // The tool's listing reads an ended run as ready, not idle.
      const std::string commands = tool.On(port, {"-server_show_commands"}).out;
      EXPECT_TRUE(QvHas(commands, withErrors ? "Ready" : "Idle")) << commands;
      next.Signal(SIGTERM);
      EXPECT_EQ(next.Wait(60000), 0) << next.Output();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, ServerActionWait, ::testing::Values(Wait::kDatabase, Wait::kFifo),
                         [](const ::testing::TestParamInfo<Wait>& info) {
                           return info.param == Wait::kDatabase ? std::string("Database") : std::string("Fifo");
                         });

}  // namespace
