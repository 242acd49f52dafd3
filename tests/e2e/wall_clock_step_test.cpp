// A server whose wall clock steps, as an NTP correction or a resumed virtual
// machine steps it: libfaketime moves the server's wall clock by the offset
// a file holds, while its monotonic clock stays real. "Keep Last" keeps the
// runs stored last in the report files and in the database, what an account
// that may only add reports brings in dated years ahead deletes none of the
// runs, and a periodic job of minutes and a monitor's repeated action go on
// within their period after the clock comes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/command_action.h"
#include "common/hung_mount.h"
#include "common/report_fixture.h"
#include "common/store_fixture.h"
#include "e2e/cli_server.h"
#include "e2e/job_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Password.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportHost.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

const char kStepBack[] = "The wall clock stepped back";
const char kStepAhead[] = "The wall clock stepped ahead";

// The wall clock of the servers started through it: the offset its file
// holds ("+2d", "+0"), read again at most a second later.
class SteppedClock {
 public:
  explicit SteppedClock(const std::string& file) : m_file(file) {}
  bool Set(const char* offset) { return QvWriteBytes(m_file, std::string(offset) + "\n"); }
  template <typename Server>
  bool Start(Server* server) {
    std::map<std::string, std::optional<std::string>> saved;
    const char* options = getenv("ASAN_OPTIONS");
    const std::map<std::string, std::string> vars = {
        {"LD_PRELOAD", kQvFakeTime},
        {"FAKETIME_TIMESTAMP_FILE", m_file},
        {"FAKETIME_CACHE_DURATION", "1"},
        {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
        {"NO_FAKE_STAT", "1"},
        // The sanitizers' runtime lets libfaketime come first.
        {"ASAN_OPTIONS", std::string(options != nullptr ? options : "") + ":detect_leaks=0:verify_asan_link_order=0"}};
    for (const auto& [name, value] : vars) {
      const char* old = getenv(name.c_str());
      saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
      setenv(name.c_str(), value.c_str(), 1);
    }
    const bool started = server->Start();
    for (const auto& [name, value] : saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    return started;
  }

 private:
  std::string m_file;
};

// Waits (bounded) until the server printed text count times.
bool WaitCount(ServerProcess& process, const std::string& text, size_t count, uint32_t ms = 60000) {
  return QvWaitUntil([&] { return QvCountOf(process.Output(), text) >= count; }, ms);
}

// A server of the store's doors: its profile, its records as a client sees
// them, runs of one folder.
class StoreServerTest : public QvCliServerTest {
 protected:
  // The profile of the server about to start: the database, "Keep Last
  // Database Reports" 3, the command Docs storing each run in the database
  // too, and these accounts (name, password, permissions).
  static bool Configure(const QvSqlBackend& backend, const std::string& folder,
                        const std::vector<std::tuple<const char*, const char*, uint32_t>>& accounts = {}) {
    std::map<std::string, uint32_t> ids;
    bool ok = true;
    if (!QvEditNewProfile([](KVX_SizeConfigUser*) {})) return false;
    return QvSeedCommands({{"Docs", {folder}}}, &ids, [&](KVX_SizeConfigUser* user) {
             backend.Configure(user);
             user->SetMaxReportsInDatabase(3);
             KVX_SizeCommand* docs = nullptr;
             ok = user->GetCommand(ids["Docs"], &docs) && QvAddAction(docs, 9 /* store in the database */);
             if (ok) docs->SetShowUsers(1);
             KVX_ConfigObj list("UserList");
             for (const auto& [name, password, permissions] : accounts) {
               std::string verifier;
               ok = ok && KVX_MakePasswordVerifier(password, 1000, &verifier);
               KVX_ConfigObj* node = list.AddConfigObj("User");
               node->AddField("UserName", name, 0);
               node->AddField("Password", verifier.c_str(), 0);
               node->AddField("Permissions", permissions, 0);
             }
             if (!accounts.empty()) ok = ok && user->GetUserList()->Deserialize(&list) == 1;
           }) &&
           ok;
  }

  static std::unique_ptr<KVX_SizeReportIndex> Records(AdminServer* server, uint32_t mode) {
    auto index = std::make_unique<KVX_SizeReportIndex>(nullptr, nullptr, nullptr);
    auto client = server->Login();
    uint32_t status = 0;
    if (client == nullptr || !client->GetReportIndex(mode, &status, index.get())) return nullptr;
    return index;
  }

  // The totals of a store's reports: each run's total tells it.
  static std::vector<uint64_t> Totals(AdminServer* server, uint32_t mode) {
    std::vector<uint64_t> totals;
    auto index = Records(server, mode);
    if (index == nullptr) return {static_cast<uint64_t>(-1)};
    for (auto* item = index->GetHead(); item != nullptr; item = item->GetNext())
      totals.push_back(item->GetPayload()->GetTotalSpace());
    std::sort(totals.begin(), totals.end());
    return totals;
  }

  // A file more in the folder, then a run of Docs; its total, read from the
  // report files, where it is the report of the highest id.
  uint64_t GrowAndRun(AdminServer* server, int run) {
    EXPECT_TRUE(m_tree.File("data/r" + std::to_string(run), 1000 + run));
    QvToolRun executed = QvRunTool(m_toolHome.Path(), WithLogin({"-server_execute_command", "Docs"}, server->Port()));
    EXPECT_EQ(executed.exitCode, 0) << executed.out << executed.err;
    auto index = Records(server, 0);
    if (index == nullptr) return 0;
    const KVX_SizeReportInfo* made = nullptr;
    for (auto* item = index->GetHead(); item != nullptr; item = item->GetNext())
      if (made == nullptr || item->GetPayload()->GetReportId() > made->GetReportId()) made = item->GetPayload();
    return made != nullptr ? made->GetTotalSpace() : 0;
  }

  // The database is trimmed after the run, on the store's own thread.
  static bool WaitTotals(AdminServer* server, uint32_t mode, const std::vector<uint64_t>& expected) {
    return QvWaitUntil([&] { return Totals(server, mode) == expected; }, 30000);
  }

  // The tool's own analysis of folder, saved as dir/r.qvr (dir made), made
  // with the clock offset prefix gives ("" for this one).
  void Analyze(const std::string& folder, const std::string& dir, const std::string& prefix = "") {
    ASSERT_TRUE(m_tree.Dir(dir));
    QvToolRun made = RunBare({"-analyze", "-dir", folder, "-save_report", m_tree.At(dir + "/r.qvr")}, prefix);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  }

  // Imports the reports of dir into the store of mode ("QVC", "SQL") as
  // user.
  QvToolRun Import(AdminServer* server, const std::string& dir, const char* mode, const char* user = kQvAdminUser,
                   const char* password = kQvAdminPassword) {
    QvToolRun imported = QvRunTool(
        m_toolHome.Path(),
        WithLogin({"-server_import_reports", "-reports_dir", m_tree.At(dir), "-mode", mode}, server->Port(), user,
                  password));
    EXPECT_EQ(imported.exitCode, 0) << imported.out << imported.err;
    return imported;
  }

  // The ids of the local store, and those the server names old.
  static std::vector<uint32_t> Ids(AdminServer* server, bool oldOnly = false) {
    std::vector<uint32_t> ids;
    auto index = Records(server, 0);
    if (index == nullptr) return {KVX_NO_ID};
    for (auto* item = index->GetHead(); item != nullptr; item = item->GetNext())
      if (!oldOnly || index->IsOldReport(item->GetPayload())) ids.push_back(item->GetPayload()->GetReportId());
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  static bool Restart(AdminServer* server, int signal) {
    server->Process().Signal(signal);
    return server->Process().Wait() != -1 && server->Start();
  }
};

class WallClockStep : public StoreServerTest, public ::testing::WithParamInterface<QvSqlBackend::Kind> {
 protected:
  void SetUp() override {
    if (access(kQvFakeTime, R_OK) != 0) GTEST_SKIP() << "no faketime";
    const std::string skip = QvSqlBackend::SkipReason(GetParam());
    if (!skip.empty()) GTEST_SKIP() << skip;
    QvCliServerTest::SetUp();
  }
};

// Three runs two days ahead, the clock back, three more: every store keeps
// the three runs made last, the step is said once, and "old reports" are
// all but the run made last.
TEST_P(WallClockStep, KeepLastKeepsTheRunsStoredLastAfterTheClockStepsBack) {
  AdminServer target;
  QvSqlBackend backend(GetParam(), target.Home().Path());
  ASSERT_TRUE(m_tree.Dir("data"));
  ASSERT_TRUE(Configure(backend, m_tree.At("data")));
  SteppedClock clock(target.Home().File("clock"));
  ASSERT_TRUE(clock.Set("+2d"));
  ASSERT_TRUE(clock.Start(&target)) << target.Process().Output();

  std::vector<uint64_t> made;
  for (int run = 1; run <= 3; ++run) made.push_back(GrowAndRun(&target, run));
  ASSERT_TRUE(clock.Set("+0"));
  ASSERT_TRUE(target.Process().WaitFor(kStepBack)) << target.Process().Output();
  for (int run = 4; run <= 6; ++run) {
    made.push_back(GrowAndRun(&target, run));
    // After each run the three stored last stay.
    const std::vector<uint64_t> last(made.end() - 3, made.end());
    for (uint32_t mode : {0u, 1u}) EXPECT_TRUE(WaitTotals(&target, mode, last)) << "run " << run << " store " << mode;
  }
  EXPECT_EQ(QvCountOf(target.Process().Output(), "the wall clock stepped back. The store keeps its runs"), 1u)
      << target.Process().Output();

  QvToolRun old = QvRunTool(m_toolHome.Path(), WithLogin({"-server_delete_old_reports"}, target.Port()));
  ASSERT_EQ(old.exitCode, 0) << old.out << old.err;
  EXPECT_EQ(Totals(&target, 0), std::vector<uint64_t>{made.back()}) << old.out;
}

// A reports table its owner keeps from schema changes takes no made_by
// column: a run a day ahead, the clock back, three more, Keep Last 3: the
// database keeps the three stored last all the same, and the log says once
// that it cannot tell whose a row is.
TEST_P(WallClockStep, ADatabaseWithoutTheMakerColumnKeepsTheRunsStoredLast) {
  if (GetParam() != QvSqlBackend::kPostgres) GTEST_SKIP() << "SQLite lets every table take the column";
  AdminServer target;
  QvSqlBackend backend(GetParam(), target.Home().Path());
  {
    KVX_SqlManager sql(nullptr, nullptr, nullptr);
    ASSERT_TRUE(sql.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), nullptr, 0));
    ASSERT_TRUE(sql.ExecuteSql("ALTER TABLE qv_reports DROP COLUMN made_by")) << sql.GetErrorText();
    ASSERT_TRUE(sql.ExecuteSql("CREATE OR REPLACE FUNCTION qv_no_alter() RETURNS event_trigger LANGUAGE plpgsql "
                               "AS $$ BEGIN RAISE EXCEPTION 'schema changes are not allowed'; END $$"))
        << sql.GetErrorText();
    ASSERT_TRUE(sql.ExecuteSql("CREATE EVENT TRIGGER qv_no_alter ON ddl_command_start WHEN TAG IN "
                               "('ALTER TABLE') EXECUTE FUNCTION qv_no_alter()"))
        << sql.GetErrorText();
  }
  // The database is shared: the trigger goes whatever the test's end.
  struct Lift {
    const QvSqlBackend& backend;
    ~Lift() {
      KVX_SqlManager sql(nullptr, nullptr, nullptr);
      if (!sql.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), nullptr, 0)) return;
      sql.ExecuteSql("DROP EVENT TRIGGER IF EXISTS qv_no_alter");
      sql.ExecuteSql("DROP FUNCTION IF EXISTS qv_no_alter()");
    }
  } lift{backend};
  ASSERT_TRUE(m_tree.Dir("data"));
  ASSERT_TRUE(Configure(backend, m_tree.At("data")));
  SteppedClock clock(target.Home().File("clock"));
  ASSERT_TRUE(clock.Set("+1d"));
  ASSERT_TRUE(clock.Start(&target)) << target.Process().Output();
  std::vector<uint64_t> made = {GrowAndRun(&target, 1)};
  ASSERT_TRUE(clock.Set("+0"));
  ASSERT_TRUE(target.Process().WaitFor(kStepBack)) << target.Process().Output();
  for (int run = 2; run <= 4; ++run) made.push_back(GrowAndRun(&target, run));
  const std::vector<uint64_t> last(made.end() - 3, made.end());
  EXPECT_TRUE(WaitTotals(&target, 1, last)) << target.Process().Output();
  EXPECT_EQ(QvCountOf(target.Process().Output(), "the reports database has no made_by column"), 1u)
      << target.Process().Output();
}

// The administrator's runs and his import rank by the order they were
// stored; an account with Add Reports and no Delete Reports brings in four
// reports, dated ten years ahead and ten years back, into the report files
// and into the database. Keep Last 3: the next run deletes his first run
// and the first of the account's adds, nothing else.
TEST_P(WallClockStep, AnAccountThatMayNotDeleteMakesTheServerDeleteOnlyWhatItAdded) {
  AdminServer target;
  QvSqlBackend backend(GetParam(), target.Home().Path());
  ASSERT_TRUE(m_tree.Dir("data"));
  ASSERT_TRUE(Configure(backend, m_tree.At("data"), {{"adder", "Adder-secret 4", 1 | 2}}));
  ASSERT_TRUE(target.Start()) << target.Process().Output();

  std::vector<uint64_t> runs;
  for (int run = 1; run <= 2; ++run) runs.push_back(GrowAndRun(&target, run));
  // His own import, a week old by its date, after both runs.
  ASSERT_TRUE(m_tree.File("mine/f", 5000));
  Analyze(m_tree.At("mine"), "own", QvClockPrefix("UTC", "-7d"));
  for (const char* mode : {"QVC", "SQL"}) Import(&target, "own", mode);
  std::vector<uint64_t> added;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(m_tree.File("later/f" + std::to_string(i), 77));
    const std::string dir = "added/" + std::to_string(i);
    Analyze(m_tree.At("later"), dir, QvClockPrefix("UTC", i % 2 == 0 ? "+3650d" : "-3650d"));
    const QvToolRun files = Import(&target, dir, "QVC", "adder", "Adder-secret 4");
    Import(&target, dir, "SQL", "adder", "Adder-secret 4");
    // The fourth passes the keep number of the account's own adds: said
    // to the importer once.
    EXPECT_EQ(QvCountOf(files.out, "The store keeps 3: the next run deletes 1 of what was brought in first.\n"),
              i == 3 ? 1u : 0u)
        << files.out;
    added.push_back(77u * (i + 1));
  }
  EXPECT_EQ(QvCountOf(target.Process().Output(), "brought in; the store holds"), 1u) << target.Process().Output();
  runs.push_back(GrowAndRun(&target, 3));
  std::vector<uint64_t> kept = {runs[1], 5000, runs[2], added[1], added[2], added[3]};
  std::sort(kept.begin(), kept.end());
  for (uint32_t mode : {0u, 1u}) EXPECT_TRUE(WaitTotals(&target, mode, kept)) << "store " << mode;
  EXPECT_EQ(QvCountOf(target.Process().Output(), "Report Store: Keep Last 3 deleted 1 report of what adder added"),
            1u)
      << target.Process().Output();
}

// A run a day ahead counts a user's 500 KB file; the clock back, the file
// removed, a second run: the users and hosts analyses take the run stored
// last as current, though the first is dated a day after it.
// Both as the client's charts read the view and as the server totals its
// users.
TEST_P(WallClockStep, TheUsersAndHostsAnalysesTakeTheRunStoredLast) {
  AdminServer target;
  QvSqlBackend backend(GetParam(), target.Home().Path());
  ASSERT_TRUE(m_tree.Dir("data"));
  ASSERT_TRUE(Configure(backend, m_tree.At("data")));
  SteppedClock clock(target.Home().File("clock"));
  ASSERT_TRUE(clock.Set("+1d"));
  ASSERT_TRUE(clock.Start(&target)) << target.Process().Output();
  ASSERT_TRUE(m_tree.File("data/big", 500 * 1024));
  ASSERT_EQ(chown(m_tree.At("data/big").c_str(), 1, 1), 0);
  const uint64_t ahead = GrowAndRun(&target, 1);
  ASSERT_TRUE(clock.Set("+0"));
  ASSERT_TRUE(target.Process().WaitFor(kStepBack)) << target.Process().Output();
  ASSERT_EQ(unlink(m_tree.At("data/big").c_str()), 0);
  const uint64_t current = GrowAndRun(&target, 2);
  ASSERT_LT(current + 400 * 1024, ahead);
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof(host)), 0);
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(QvWaitUntil([&] { return Totals(&target, mode).size() == 2; }, 30000));
    auto client = target.Login();
    ASSERT_NE(client, nullptr);
    for (uint32_t analysis : {KVX_VIEW_ANALYSIS_HOSTS, KVX_VIEW_ANALYSIS_USERS}) {
      uint32_t viewId = KVX_NO_ID;
      KVX_SizeReportView view(nullptr, mode);
      ASSERT_TRUE(client->AddReportView(mode, 0, 0, 0, "", &viewId));
      ASSERT_TRUE(client->AnalyzeReports(viewId, analysis) && client->GetReportView(viewId, &view));
      client->DeleteReportView(viewId);
      uint64_t files = 0, space = 0;
      if (analysis == KVX_VIEW_ANALYSIS_HOSTS) {
        KVX_SizeReportHost* self = nullptr;
        ASSERT_TRUE(view.GetHosts()->GetItem(host, &self)) << host;
        ASSERT_TRUE(view.SumSelectedHost(self, &files, &space));
      } else {
        KVX_List<uint64_t> values;
        ASSERT_TRUE(view.BuildChartDataUsers(0, &values, &space));
        // The users the server lists, with the totals it counted itself:
        // those of the run stored last (the 500 KB file's owner is gone).
        uint64_t counted = 0;
        for (auto* item = view.GetUsers()->GetHead(); item != nullptr; item = item->GetNext())
          counted += item->GetPayload()->GetTotalSpace();
        EXPECT_EQ(counted, current) << "the server's own user totals";
      }
      EXPECT_EQ(space, current) << "analysis " << analysis;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, WallClockStep, ::testing::Values(QvSqlBackend::kSqlite, QvSqlBackend::kPostgres),
                         [](const ::testing::TestParamInfo<QvSqlBackend::Kind>& info) {
                           return std::string(QvSqlBackend::Name(info.param));
                         });

// A job "Minutes, every 1" started a day ahead runs again within its minute
// after the clock comes back, and once, not in a burst, after it jumps ahead.
TEST(WallClockSteps, AMinutesJobRunsWithinItsPeriodAfterEitherStep) {
  if (access(kQvFakeTime, R_OK) != 0) GTEST_SKIP() << "no faketime";
  AdminServer server;
  const std::string data = server.Home().File("data");
  ASSERT_TRUE(QvMakeTree(data, 2, 3));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {data}}}, &ids));
  SteppedClock clock(server.Home().File("clock"));
  ASSERT_TRUE(clock.Set("+1d"));
  ASSERT_TRUE(clock.Start(&server)) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  KVX_PeriodicJob job("Every minute");
  job.SetTimeUnits(KVX_JOB_MINUTES);
  job.SetTimeValue(1);
  job.SetStartNow(1);
  job.AddCommand(ids["Data"]);
  ASSERT_EQ(client->AddPeriodicJob("Every minute", &job), 1);
  const std::string started = "Start Periodic Job: Every minute";
  ASSERT_TRUE(WaitCount(server.Process(), started, 1)) << server.Process().Output();

  ASSERT_TRUE(clock.Set("+0"));
  ASSERT_TRUE(server.Process().WaitFor(kStepBack)) << server.Process().Output();
  // Within its minute and the pass that sees it due.
  ASSERT_TRUE(WaitCount(server.Process(), started, 2, 150000)) << server.Process().Output();

  ASSERT_TRUE(clock.Set("+2d"));
  ASSERT_TRUE(server.Process().WaitFor(kStepAhead)) << server.Process().Output();
  const size_t before = QvCountOf(server.Process().Output(), started);
  ASSERT_TRUE(WaitCount(server.Process(), started, before + 1, 150000)) << server.Process().Output();
  EXPECT_EQ(QvCountOf(server.Process().Output(), started), before + 1) << server.Process().Output();
}

// A monitor's action repeated every 10 s fires within its wait after the
// clock comes back a day, in the process that saw it fire and in one
// restarted after it fired a day ahead.
TEST(WallClockSteps, AMonitorsRepeatFiresWithinItsWaitAfterTheClockStepsBack) {
  if (access(kQvFakeTime, R_OK) != 0) GTEST_SKIP() << "no faketime";
  AdminServer server;
  const std::string folder = server.Home().File("watched");
  ASSERT_TRUE(QvMakeTree(folder, 1, 1));
  SteppedClock clock(server.Home().File("clock"));
  ASSERT_TRUE(clock.Set("+1d"));
  ASSERT_TRUE(clock.Start(&server)) << server.Process().Output();
  uint32_t id = KVX_NO_ID;
  {
    auto client = server.Login();
    ASSERT_NE(client, nullptr);
    KVX_SpaceMon monitor;
    monitor.SetPath(folder.c_str());
    monitor.SetFrequency(1);
    auto* action = new KVX_SpaceMonAction();
    action->SetCondType(KVX_SPACE_COND_LESS);
    action->SetCondValue(101);
    action->SetCondUnits(KVX_SPACE_UNITS_PERCENT_FREE);
    action->SetRepStatus(4);
    action->SetRepeatAction(1);
    action->SetRepeatTimeValue(10);
    action->SetRepeatTimeUnits(0);  // seconds
    monitor.AddAction(action);
    ASSERT_TRUE(client->AddSpaceMonitor(&monitor));
    KVX_SpaceMonList list;
    ASSERT_TRUE(client->GetSpaceMonitorList(&list, 0));
    ASSERT_NE(list.GetTail(), nullptr);
    id = list.GetTail()->GetId();
  }
  auto Fired = [&](AdminServer* on) -> uint32_t {
    auto client = on->Login();
    KVX_SpaceMon read;
    KVX_SpaceMonAction* action = nullptr;
    if (client == nullptr || !client->GetSpaceMonitor(id, 1, &read) || !read.GetActionList()->GetHeadItem(&action))
      return 0;
    return action->GetTriggerCount();
  };
  // Fired, then repeated, a day ahead.
  ASSERT_TRUE(QvWaitUntil([&] { return Fired(&server) >= 2; })) << server.Process().Output();

  ASSERT_TRUE(clock.Set("+0"));
  ASSERT_TRUE(server.Process().WaitFor(kStepBack)) << server.Process().Output();
  uint32_t seen = Fired(&server);
  EXPECT_TRUE(QvWaitUntil([&] { return Fired(&server) > seen; })) << server.Process().Output();

  // A day ahead again until it fires there; the server stopped; started
  // with the clock back.
  ASSERT_TRUE(clock.Set("+1d"));
  ASSERT_TRUE(server.Process().WaitFor(kStepAhead)) << server.Process().Output();
  seen = Fired(&server);
  ASSERT_TRUE(QvWaitUntil([&] { return Fired(&server) > seen; })) << server.Process().Output();
  server.Process().Signal(SIGTERM);
  ASSERT_NE(server.Process().Wait(), -1) << server.Process().Output();
  ASSERT_TRUE(clock.Set("+0"));
  ASSERT_TRUE(clock.Start(&server)) << server.Process().Output();
  seen = Fired(&server);
  EXPECT_TRUE(QvWaitUntil([&] { return Fired(&server) > seen; })) << server.Process().Output();
}

class StoreOrder : public StoreServerTest {
 protected:
  void SetUp() override {
    QvCliServerTest::SetUp();
    // Made after the fixture's own server: its home is the current one.
    m_target = std::make_unique<AdminServer>();
    m_backend = std::make_unique<QvSqlBackend>(QvSqlBackend::kSqlite, m_target->Home().Path());
  }
  void TearDown() override {
    m_backend.reset();
    m_target.reset();
  }
  std::unique_ptr<AdminServer> m_target;
  std::unique_ptr<QvSqlBackend> m_backend;
};

// Two runs of a folder, then the tool's analysis of the same folder
// imported by the administrator and another by an account that may not
// delete: the old report is the first run alone, as the server names it to
// its clients, and so it stays once the index is rebuilt from the report
// files, which keep which reports were runs and who added what; the tool's
// delete of old reports takes the first run and nothing brought in after.
TEST_F(StoreOrder, AReportBroughtInAfterTheRunsIsNoOldReportBeforeAndAfterARebuiltIndex) {
  ASSERT_TRUE(m_tree.Dir("data"));
  ASSERT_TRUE(Configure(*m_backend, m_tree.At("data"), {{"adder", "Adder-secret 4", 1 | 2}}));
  ASSERT_TRUE(m_target->Start()) << m_target->Process().Output();
  for (int run = 1; run <= 2; ++run) GrowAndRun(m_target.get(), run);
  Analyze(m_tree.At("data"), "mine");
  Import(m_target.get(), "mine", "QVC");
  ASSERT_TRUE(m_tree.File("data/later", 10));
  Analyze(m_tree.At("data"), "theirs");
  Import(m_target.get(), "theirs", "QVC", "adder", "Adder-secret 4");
  {
    auto index = Records(m_target.get(), 0);
    ASSERT_NE(index, nullptr);
    KVX_SizeReportInfo *run = nullptr, *brought = nullptr;
    ASSERT_TRUE(index->GetReportInfo(0, 0, &run) && index->GetReportInfo(0, 2, &brought));
    ASSERT_TRUE(run->IsSameDataProcessed(brought)) << "the analysis is of the runs' folder";
  }
  EXPECT_EQ(Ids(m_target.get(), true), std::vector<uint32_t>{0});

  // The index damaged while the server is down: rebuilt from the files.
  m_target->Process().Signal(SIGTERM);
  ASSERT_NE(m_target->Process().Wait(), -1);
  const std::string reports = m_target->Home().File("reports");
  ASSERT_TRUE(QvWriteBytes(reports + "/report_index.qvx", "damaged"));
  unlink((reports + "/report_index.qvx.journal").c_str());
  ASSERT_TRUE(m_target->Start()) << m_target->Process().Output();
  ASSERT_TRUE(m_target->Process().WaitFor("report index rebuilt from 4 report files")) << m_target->Process().Output();
  auto index = Records(m_target.get(), 0);
  ASSERT_NE(index, nullptr);
  std::vector<std::pair<uint32_t, std::string>> marks;
  for (auto* item = index->GetHead(); item != nullptr; item = item->GetNext())
    marks.emplace_back(item->GetPayload()->IsOwnRun(), item->GetPayload()->GetAddedBy());
  const std::vector<std::pair<uint32_t, std::string>> expected = {{1, ""}, {1, ""}, {0, ""}, {0, "adder"}};
  EXPECT_EQ(marks, expected);
  EXPECT_EQ(Ids(m_target.get(), true), std::vector<uint32_t>{0});

  QvToolRun old = QvRunTool(m_toolHome.Path(), WithLogin({"-server_delete_old_reports"}, m_target->Port()));
  ASSERT_EQ(old.exitCode, 0) << old.out << old.err;
  EXPECT_EQ(Ids(m_target.get()), (std::vector<uint32_t>{1, 2, 3})) << old.out;
}

// A delete, and a run whose Keep Last deletes the report stored first, each
// write one journal record, synced, not the whole index; both hold through
// a kill -9 and the next start.
TEST_F(StoreOrder, ADeleteCostsWhatAnAddCostsAndHoldsThroughAKill) {
  ASSERT_TRUE(m_tree.Dir("data"));
  ASSERT_TRUE(Configure(*m_backend, m_tree.At("data")));
  ASSERT_TRUE(m_target->Start()) << m_target->Process().Output();
  for (int run = 1; run <= 3; ++run) GrowAndRun(m_target.get(), run);
  const std::string reports = m_target->Home().File("reports");
  // Restarted, the first change of the store writes the index whole; the
  // changes after it extend it.
  ASSERT_TRUE(Restart(m_target.get(), SIGTERM)) << m_target->Process().Output();
  GrowAndRun(m_target.get(), 4);
  ASSERT_EQ(Ids(m_target.get()), (std::vector<uint32_t>{1, 2, 3}));
  const std::string index = QvReadFile(reports + "/report_index.qvx");
  ASSERT_FALSE(index.empty());
  const size_t journal = QvReadFile(reports + "/report_index.qvx.journal").size();
  QvToolRun deleted =
      QvRunTool(m_toolHome.Path(), WithLogin({"-server_delete_report", "-id", "1"}, m_target->Port()));
  ASSERT_EQ(deleted.exitCode, 0) << deleted.out << deleted.err;
  EXPECT_NE(access((reports + "/report_000001.qvr").c_str(), F_OK), 0);
  EXPECT_GT(QvReadFile(reports + "/report_index.qvx.journal").size(), journal);
  // Keep Last 3 at the next two runs: the second deletes report 2.
  GrowAndRun(m_target.get(), 5);
  GrowAndRun(m_target.get(), 6);
  EXPECT_EQ(QvReadFile(reports + "/report_index.qvx"), index) << "the index was written whole again";
  EXPECT_EQ(Ids(m_target.get()), (std::vector<uint32_t>{3, 4, 5}));

  ASSERT_TRUE(Restart(m_target.get(), SIGKILL)) << m_target->Process().Output();
  EXPECT_EQ(Ids(m_target.get()), (std::vector<uint32_t>{3, 4, 5}));
  for (const char* gone : {"report_000000.qvr", "report_000001.qvr", "report_000002.qvr"})
    EXPECT_NE(access((reports + "/" + gone).c_str(), F_OK), 0) << gone;
}

// A run of a folder with a mount that stops answering starts first and is
// held; a quick run begun after it is stored first; once the mount lets go
// the held run is stored: two runs begun one after the other, no step of the
// wall clock to tell.
TEST_F(StoreOrder, ARunStoredAfterOneBegunLaterIsNoClockStep) {
  // The held folder lies below the command's own: once the mount lets go,
  // the run ends with an error of that folder and is stored.
  ASSERT_TRUE(m_tree.File("slow/kept.txt", 10));
  const std::string slow = m_tree.At("slow");
  const std::string ready = m_tree.At("fuse.ready");
  HungMount fuse;
  const std::string why = fuse.Mount(slow + "/held", "lookup", ready);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(QvMakeTree(m_tree.At("quick"), 2, 3));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvEditNewProfile([](KVX_SizeConfigUser*) {}));
  ASSERT_TRUE(QvSeedCommands({{"Slow", {slow}}, {"Quick", {m_tree.At("quick")}}}, &ids));
  ASSERT_TRUE(m_target->Start()) << m_target->Process().Output();
  QvToolRun started = QvRunTool(m_toolHome.Path(), WithLogin({"-server_start_command", "Slow"}, m_target->Port()));
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  ASSERT_TRUE(QvWaitUntil([&] { return access(ready.c_str(), F_OK) == 0; }, 30000));
  QvToolRun quick = QvRunTool(m_toolHome.Path(), WithLogin({"-server_execute_command", "Quick"}, m_target->Port()));
  ASSERT_EQ(quick.exitCode, 0) << quick.out << quick.err;
  ASSERT_EQ(Ids(m_target.get()), std::vector<uint32_t>{0});
  fuse.Release();
  ASSERT_TRUE(QvWaitUntil([&] { return Ids(m_target.get()).size() == 2; }, 30000)) << m_target->Process().Output();
  EXPECT_EQ(QvCountOf(m_target->Process().Output(), "the wall clock stepped back"), 0u) << m_target->Process().Output();
}

}  // namespace
