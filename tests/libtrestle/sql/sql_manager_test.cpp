// The reports database layer: connection and table set-up, storing and
// loading reports through the reporter, owners tables, deletes and the
// counters and names of the SQL manager. Runs on SQLite, and on PostgreSQL
// when QV_TEST_PG_DSN names a data source.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/profile_fixture.h"
#include "common/rule_testkit.h"
#include "common/report_fixture.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libplinth/sql/KVX_SqlStatement.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestle/sql/KVX_SqlReportList.h"
#include "libtrestle/sql/KVX_SqlUserList.h"

namespace {

// Members that need no database.
TEST(SqlManagerMembers, CountersSchemasClausesAndTypeNames) {
  KVX_SqlManager manager(nullptr, nullptr, nullptr);
  manager.SetNextDirId(5);
  EXPECT_EQ(manager.GetNextDirId(), 5u);
  EXPECT_EQ(manager.GetNextDirId(), 6u);
  EXPECT_EQ(manager.GetNextDirId(), 7u);

  {
    QvReportCapture log;
    EXPECT_STREQ(manager.GetTableSchema("no_such_table"), "");
    EXPECT_TRUE(log.Contains("Invalid SQL table schema name - no_such_table"));
  }

  struct {
    uint32_t serverType;
    const char* clause;
  } clauses[] = {{0, "IDENTITY(1,1)"}, {1, "AUTO_INCREMENT"}, {2, ""}, {7, ""}};
  for (const auto& c : clauses) {
    manager.SetServerType(c.serverType);
    EXPECT_STREQ(manager.GetAutoIncrement(), c.clause) << c.serverType;
  }

  struct {
    uint32_t type;
    const char* text;
  } types[] = {{201, "Duplicate Files"},     {202, "Disk Space Analysis"}, {203, "File Classification"},
               {204, "Disk Change Monitor"}, {208, "File Search"},         {205, "Invalid Report Type"},
               {0, "Invalid Report Type"}};
  for (const auto& t : types) EXPECT_STREQ(KVX_SqlReportInfo::GetTypeDescription(t.type), t.text) << t.type;
}

TEST(SqlManagerMembers, OwnersTablesHaveOneSpellingPerId) {
  struct {
    const char* table;
    int valid;
    uint32_t id;
  } cases[] = {{"rp_42_users", 1, 42},
               {"rp_0_users", 1, 0},
               {"rp_042_users", 0, 0},
               {"rp__users", 0, 0},
               {"rp_4294967295_users", 0, 0},
               {"rp_1_users; DROP TABLE qv_reports", 0, 0},
               {"qv_reports", 0, 0},
               {"RP_1_USERS", 0, 0}};
  for (const auto& c : cases) {
    uint32_t id = 77;
    EXPECT_EQ(KVX_SqlManager::ParseUserTableName(c.table, &id), c.valid) << c.table;
    if (c.valid) {
      EXPECT_EQ(id, c.id) << c.table;
    }
  }
}

TEST(SqlManagerMembers, RowTextsAreCutAtACharacterBoundary) {
  KVX_SqlReportInfo row;
  std::string text(258, 'x');
  text += "\xc3\xa9\xc3\xa9";  // the second character crosses byte 259
  row.SetLabel(text.c_str());
  EXPECT_EQ(std::string(row.GetLabel()), std::string(258, 'x'));
  row.SetHostName(nullptr);
  EXPECT_STREQ(row.GetHostName(), "");
}

class SqlStore : public ::testing::TestWithParam<QvSqlBackend::Kind> {
 protected:
  void SetUp() override {
    std::string reason = QvSqlBackend::SkipReason(GetParam());
    if (!reason.empty()) GTEST_SKIP() << reason;
    backend = std::make_unique<QvSqlBackend>(GetParam(), home.Path());
  }

  std::unique_ptr<KVX_SqlManager> Connect() {
    auto manager = std::make_unique<KVX_SqlManager>(nullptr, nullptr, nullptr);
    char error[4096] = {};
    EXPECT_TRUE(manager->Connect(backend->Dsn().c_str(), backend->User(), backend->Password(), error, sizeof(error)))
        << error;
    return manager;
  }

  // Runs one reporter operation to its end; the final status.
  static uint32_t Run(KVX_SqlManager* manager, KVX_SizeReport* report, uint32_t id, uint32_t mode,
                      uint32_t* storedId = nullptr) {
    KVX_SizeReporter reporter(nullptr, nullptr, nullptr);
    if (!reporter.StartProcess(manager, report, id, mode)) return 99;
    reporter.Wait(KVX_INFINITE);
    if (storedId != nullptr) *storedId = reporter.GetReportId();
    return reporter.GetProcessStatus();
  }

  // The ids of the disk space reports the table holds.
  static std::set<uint32_t> Left(KVX_SqlManager* manager) {
    KVX_SqlReportList list;
    std::set<uint32_t> left;
    EXPECT_TRUE(list.Load(manager, 202, 1, 1));
    for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext()) left.insert(item->GetId());
    return left;
  }

  QvTempHome home;
  std::unique_ptr<QvSqlBackend> backend;
};

TEST_P(SqlStore, ConnectMakesTheTablesOnceAndNamesTheServer) {
  auto manager = Connect();
  int exists = 0;
  for (const char* table : {"qv_reports", "qv_report_data"}) {
    ASSERT_TRUE(manager->IsTableExists(table, &exists));
    EXPECT_EQ(exists, 1) << table;
  }
  EXPECT_NE(std::string(manager->GetDbmsName()), "");
  EXPECT_EQ(manager->GetServerType(), 2u);
  EXPECT_NE(std::string(manager->GetTableSchema("qv_reports")), "");
  // A second connection finds the tables and keeps what they hold.
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  QvMakeReport(&report, QvReportSpec());
  uint32_t id = KVX_NO_ID;
  ASSERT_EQ(Run(manager.get(), &report, KVX_NO_ID, 16, &id), 1u);
  auto again = Connect();
  KVX_SqlReportList rows;
  ASSERT_TRUE(rows.Load(again.get(), 202, 1, 1));
  EXPECT_EQ(rows.Count(), 1u);
}

TEST_P(SqlStore, StoredReportLoadsBackWhole) {
  auto manager = Connect();
  KVX_SizeReport original(nullptr, nullptr, nullptr);
  // Large enough that the file bytes travel in several chunks.
  QvFillReport(&original, 20000, 7);
  uint32_t id = KVX_NO_ID;
  ASSERT_EQ(Run(manager.get(), &original, KVX_NO_ID, 16, &id), 1u);
  ASSERT_NE(id, KVX_NO_ID);

  KVX_SizeReport loaded(nullptr, nullptr, nullptr);
  ASSERT_EQ(Run(manager.get(), &loaded, id, 8), 1u);
  original.SetReportId(id);
  EXPECT_EQ(QvCompareReports(&original, &loaded), "");

  KVX_SqlReportList rows;
  ASSERT_TRUE(rows.Load(manager.get(), 202, 1, 1));
  KVX_SqlReportInfo* row = nullptr;
  ASSERT_TRUE(rows.GetItem(id, &row));
  EXPECT_STREQ(row->GetHostName(), original.GetHostName());
  EXPECT_STREQ(row->GetReportTitle(), original.GetReportTitle());
  EXPECT_EQ(row->GetDate()->year, 2023);
  EXPECT_EQ(row->GetDate()->month, 11);
  EXPECT_EQ(row->GetDate()->day, 14);
  EXPECT_EQ(row->GetTime()->hour, 22);
  EXPECT_EQ(row->GetTime()->minute, 13);
  EXPECT_EQ(row->GetTime()->second, 20);
  EXPECT_EQ(row->GetTotalFiles(), original.GetTotalFiles());
  EXPECT_EQ(row->GetTotalSpace(), original.GetTotalSpace());

  // A report is the same one by type, date, time, host, label, input
  // signature and exact time: another input analysed in the same second, or
  // another run in it, is another report; a question without the exact time
  // is answered on the rest.
  const std::string host = original.GetHostName();
  const std::string label = original.GetLabel();
  const std::string signature = original.GetInputSignature();
  const uint64_t made = original.GetAbsTime();
  EXPECT_EQ(row->GetInstant(), made);
  const struct {
    uint32_t type;
    const char* time;
    std::string host, label, signature;
    uint64_t instant;
    bool found;
  } cases[] = {
      {202, "22:13:20", host, label, signature, made, true},
      {202, "22:13:20", host, label, signature, 0, true},
      {202, "22:13:20", host, label, signature, made + 1, false},
      {202, "22:13:21", host, label, signature, made, false},
      {202, "22:13:20", "FILESERVER", label, signature, made, false},
      {201, "22:13:20", host, label, signature, made, false},
      {202, "22:13:20", host, label + "x", signature, made, false},
      {202, "22:13:20", host, label, signature + "x", made, false},
  };
  for (const auto& c : cases) {
    uint32_t found = KVX_NO_ID;
    EXPECT_EQ(manager->IsReportExists(c.type, "2023-11-14", c.time, c.host.c_str(), c.label.c_str(),
                                      c.signature.c_str(), c.instant, &found),
              c.found ? 1 : 0)
        << c.type << " " << c.time << " " << c.host << " " << c.label << " " << c.signature << " " << c.instant;
    EXPECT_EQ(found, c.found ? id : KVX_NO_ID);
  }
}

// A reports table of the version before exact times, with its rows: the
// first connection adds the column, the rows stay readable and are placed
// by their date and time read as local time beside the exact times of new
// reports, for the duplicate check and the trim alike.
TEST_P(SqlStore, AnEarlierReportsTableGainsTheExactTime) {
  {
    KVX_SqlInterface db;
    ASSERT_TRUE(db.Connect(backend->Dsn().c_str(), backend->User(), backend->Password(), nullptr, 0));
    ASSERT_TRUE(db.ExecuteSql(
        "CREATE TABLE qv_reports (report_id BIGINT NOT NULL PRIMARY KEY, report_type BIGINT NOT NULL, "
        "report_status BIGINT, report_date BIGINT, report_time BIGINT, host_name VARCHAR(260), user_name "
        "VARCHAR(260), report_title VARCHAR(260), label VARCHAR(260), input_signature VARCHAR(260), "
        "input_description VARCHAR(260), total_files BIGINT, total_space BIGINT)"))
        << db.GetErrorText();
    for (const char* row : {"(1, 202, 1, 20231114, 221319000, 'srv', 'admin', 'T', 'L', 'S', '/d', 1, 100)",
                            "(2, 202, 1, 20231114, 221321000, 'srv', 'admin', 'T', 'L', 'S', '/d', 1, 200)"})
      ASSERT_TRUE(db.ExecuteSql((std::string("INSERT INTO qv_reports VALUES ") + row).c_str())) << db.GetErrorText();
  }
  RuleScopedTz zone("UTC");
  auto manager = Connect();
  EXPECT_TRUE(manager->HasInstantColumn());
  EXPECT_TRUE(Connect()->HasInstantColumn());  // a later connection finds it there
  // Made at 22:13:20.12 UTC: between the two earlier rows.
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  QvFillReport(&report, 0, 1);
  uint32_t id = KVX_NO_ID;
  ASSERT_EQ(Run(manager.get(), &report, KVX_NO_ID, 16, &id), 1u);
  KVX_SqlReportList rows;
  ASSERT_TRUE(rows.Load(manager.get(), 202, 1, 1));
  ASSERT_EQ(rows.Count(), 3u);
  KVX_SqlReportInfo* row = nullptr;
  ASSERT_TRUE(rows.GetItem(1, &row));
  EXPECT_EQ(row->GetInstant(), 0u);
  EXPECT_EQ(row->GetReportInstant(), KVX_UnixToAbsTime(1699999999, 0));
  ASSERT_TRUE(rows.GetItem(id, &row));
  EXPECT_EQ(row->GetInstant(), report.GetAbsTime());

  // An earlier row is the same report on its texts, whatever exact time is asked.
  uint32_t found = KVX_NO_ID;
  EXPECT_TRUE(manager->IsReportExists(202, "2023-11-14", "22:13:19", "srv", "L", "S", 12345, &found));
  EXPECT_EQ(found, 1u);
  // Oldest first: the earlier row at 22:13:19, then the new report, then 22:13:21.
  uint32_t count = 0;
  ASSERT_TRUE(manager->TrimReports(202, 2, KVX_NO_ID, &count));
  EXPECT_EQ(count, 1u);
  ASSERT_TRUE(manager->TrimReports(202, 1, KVX_NO_ID, &count));
  EXPECT_EQ(count, 1u);
  ASSERT_TRUE(rows.Load(manager.get(), 202, 1, 1));
  ASSERT_EQ(rows.Count(), 1u);
  EXPECT_TRUE(rows.GetItem(2, &row));
}

// A table of many rows whose ids do not follow their times (another
// writer's): the trim leaves the newest by time and the report just stored,
// deleting batch after batch; one stopped before it starts deletes nothing
// and says so; keep 0 deletes nothing.
TEST_P(SqlStore, TrimOfManyRowsKeepsTheNewestByTime) {
  auto manager = Connect();  // makes the tables and the exact time column
  constexpr uint32_t kRows = 1300;  // more than two batches
  constexpr uint32_t kKeep = 100;
  const uint64_t base = KVX_UnixToAbsTime(1700000000, 0);
  const uint64_t step = KVX_UnixToAbsTime(1700000001, 0) - base;
  // Row i is the (i * 7919 % kRows)-th oldest.
  const std::string plant =
      "INSERT INTO qv_reports (report_id, report_type, report_status, report_date, report_time, host_name, "
      "user_name, report_title, label, input_signature, input_description, total_files, total_space, "
      "report_instant) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
      std::to_string(kRows) + ") SELECT 10 + i, 202, 1, 20231114, 221319000, 'h', 'u', 'T', 'L', 'S', '/d', 1, 1, " +
      std::to_string(base) + " + CAST((i * 7919) % " + std::to_string(kRows) + " AS BIGINT) * " + std::to_string(step) +
      " FROM n";
  ASSERT_TRUE(manager->ExecuteSql(plant.c_str())) << manager->GetErrorText();
  auto rank = [&](uint32_t id) { return (static_cast<uint64_t>(id - 10) * 7919) % kRows; };
  uint32_t oldest = 0;
  for (uint32_t id = 10; id < 10 + kRows; ++id)
    if (rank(id) == 0) oldest = id;

  uint32_t count = 7;
  ASSERT_TRUE(manager->TrimReports(202, 0, oldest, &count));
  EXPECT_EQ(count, 0u);
  std::atomic<int> stop{1};
  std::atomic<uint32_t> progress{0};
  EXPECT_FALSE(manager->TrimReports(202, kKeep, oldest, &count, &stop));
  EXPECT_EQ(count, 0u);
  // A stop is said in words, naming no function.
  EXPECT_STREQ(manager->GetErrorText(), "Operation stopped");

  stop = 0;
  ASSERT_TRUE(manager->TrimReports(202, kKeep, oldest, &count, &stop, &progress)) << manager->GetErrorText();
  EXPECT_EQ(count, kRows - kKeep);
  EXPECT_EQ(progress.load(), kRows - kKeep);
  KVX_SqlReportList rows;
  ASSERT_TRUE(rows.Load(manager.get(), 202, 1, 1));
  std::set<uint32_t> left, expected = {oldest};
  for (auto* item = rows.GetHead(); item != nullptr; item = item->GetNext()) left.insert(item->GetId());
  for (uint32_t id = 10; id < 10 + kRows; ++id)
    if (rank(id) >= kRows - (kKeep - 1)) expected.insert(id);
  EXPECT_EQ(left, expected);
  // At the bound, nothing more goes.
  ASSERT_TRUE(manager->TrimReports(202, kKeep, oldest, &count));
  EXPECT_EQ(count, 0u);
}

// With the mark of the server whose runs are stored, trimming counts its
// runs (A) and the rows brought in (no mark) together, by id whatever their
// times (the clock stepped back after 10; 13 was made ahead of all); what
// an account that may not delete added (+up2) is trimmed among its own
// rows alone; another server's runs (B) are left alone.
TEST_P(SqlStore, TrimWithAMarkKeepsWhatWasStoredLastPoolByPool) {
  auto manager = Connect();
  ASSERT_TRUE(manager->HasMakerColumn());
  const struct {
    uint32_t id;
    const char* maker;  // null: brought in
    int64_t instant;
  } rows[] = {{10, "A", 900}, {11, "A", 200}, {12, "A", 300}, {13, nullptr, 5000},
              {14, nullptr, 100}, {15, "B", 50}, {16, "B", 60}, {17, "+up2", 9000},
              {18, "+up2", 10}, {19, "+up2", 20}};
  for (const auto& row : rows) {
    const std::string sql =
        "INSERT INTO qv_reports (report_id, report_type, report_status, report_date, report_time, host_name, "
        "user_name, report_title, label, input_signature, input_description, total_files, total_space, "
        "report_instant, made_by) VALUES (" +
        std::to_string(row.id) + ", 202, 1, 20231114, 221319000, 'h', 'u', 'T', 'L', 'S', '/d', 1, 1, " +
        std::to_string(row.instant) + ", " + (row.maker != nullptr ? std::string("'") + row.maker + "'" : "NULL") +
        ")";
    ASSERT_TRUE(manager->ExecuteSql(sql.c_str())) << manager->GetErrorText();
  }
  manager->SetMaker("A");
  uint32_t count = 0;
  ASSERT_TRUE(manager->TrimReports(202, 3, 12, &count)) << manager->GetErrorText();
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Left(manager.get()), (std::set<uint32_t>{12, 13, 14, 15, 16, 17, 18, 19}));
  ASSERT_TRUE(manager->TrimReports(202, 2, 12, &count)) << manager->GetErrorText();
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Left(manager.get()), (std::set<uint32_t>{12, 14, 15, 16, 18, 19}));
}

// A reports table its owner keeps from schema changes cannot take made_by:
// with a server's mark the trim still goes by the order the rows were
// stored (ids), whatever their times, every row one pool; said once.
TEST_P(SqlStore, TrimWithoutTheMakerColumnGoesByTheOrderStored) {
  if (GetParam() != QvSqlBackend::kPostgres) GTEST_SKIP() << "SQLite lets every table take the column";
  {
    auto manager = Connect();
    ASSERT_TRUE(manager->ExecuteSql("ALTER TABLE qv_reports DROP COLUMN made_by")) << manager->GetErrorText();
    ASSERT_TRUE(manager->ExecuteSql("CREATE OR REPLACE FUNCTION qv_no_alter() RETURNS event_trigger LANGUAGE plpgsql "
                                    "AS $$ BEGIN RAISE EXCEPTION 'schema changes are not allowed'; END $$"))
        << manager->GetErrorText();
    ASSERT_TRUE(manager->ExecuteSql("CREATE EVENT TRIGGER qv_no_alter ON ddl_command_start WHEN TAG IN "
                                    "('ALTER TABLE') EXECUTE FUNCTION qv_no_alter()"))
        << manager->GetErrorText();
  }
  // The database is shared: the trigger goes whatever the test's end.
  struct Lift {
    std::function<void()> run;
    ~Lift() { run(); }
  } lift{[this] {
    auto manager = Connect();
    manager->ExecuteSql("DROP EVENT TRIGGER IF EXISTS qv_no_alter");
    manager->ExecuteSql("DROP FUNCTION IF EXISTS qv_no_alter()");
  }};
  std::vector<std::string> said;
  KVX_SetErrorCallback(
      [](tagKVX_ERROR_DESCR* message, void* context) {
        if (strstr(message->text, "no made_by column") != nullptr)
          static_cast<std::vector<std::string>*>(context)->emplace_back(message->text);
        return 1;
      },
      &said);
  auto manager = Connect();
  EXPECT_FALSE(manager->HasMakerColumn());
  // Ids 10 to 15, each made before the one stored before it.
  for (uint32_t id = 10; id <= 15; ++id) {
    const std::string sql =
        "INSERT INTO qv_reports (report_id, report_type, report_status, report_date, report_time, host_name, "
        "user_name, report_title, label, input_signature, input_description, total_files, total_space, "
        "report_instant) VALUES (" +
        std::to_string(id) + ", 202, 1, 20231114, 221319000, 'h', 'u', 'T', 'L', 'S', '/d', 1, 1, " +
        std::to_string(1000 - id) + ")";
    ASSERT_TRUE(manager->ExecuteSql(sql.c_str())) << manager->GetErrorText();
  }
  manager->SetMaker("A");
  uint32_t count = 0;
  ASSERT_TRUE(manager->TrimReports(202, 4, 15, &count)) << manager->GetErrorText();
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Left(manager.get()), (std::set<uint32_t>{12, 13, 14, 15}));
  ASSERT_TRUE(manager->TrimReports(202, 2, 15, &count)) << manager->GetErrorText();
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Left(manager.get()), (std::set<uint32_t>{14, 15}));
  KVX_SetErrorCallback(nullptr, nullptr);
  EXPECT_EQ(said.size(), 1u);
}

TEST_P(SqlStore, OwnersTableReadsIntoAUserList) {
  auto manager = Connect();
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  QvReportSpec spec;
  spec.owners = {{"alice", 3}, {"b\xc3\xb6" "b", 1}, {"O'Brien\"; DROP TABLE x; --", 2}};
  QvMakeReport(&report, spec);
  uint32_t id = KVX_NO_ID;
  ASSERT_EQ(Run(manager.get(), &report, KVX_NO_ID, 16, &id), 1u);

  char table[64];
  ASSERT_TRUE(KVX_SqlManager::BuildUserTableName(id, table, sizeof(table)));
  KVX_UserList users;
  ASSERT_TRUE(KVX_DeserializeUserList(&users, manager.get(), table));
  EXPECT_EQ(users.GetReportId(), id);
  ASSERT_EQ(users.Count(), 3u);
  KVX_UserInfo* user = nullptr;
  ASSERT_TRUE(users.GetUserInfo("O'Brien\"; DROP TABLE x; --", &user));
  EXPECT_EQ(user->GetTotalFiles(), 2u);
  EXPECT_EQ(user->GetTotalSpace(), 200u);
  ASSERT_TRUE(users.GetUserInfo("b\xc3\xb6" "b", &user));
  EXPECT_EQ(user->GetTotalFiles(), 1u);

  // Only owners table names are read; anything else is refused unread.
  for (const char* refused : {"qv_reports", "rp_0001_users", "rp_1_users x", ""})
    EXPECT_FALSE(KVX_DeserializeUserList(&users, manager.get(), refused)) << refused;
  EXPECT_EQ(users.Count(), 0u);
  char missing[64];
  KVX_SqlManager::BuildUserTableName(id + 1000, missing, sizeof(missing));
  EXPECT_FALSE(KVX_DeserializeUserList(&users, manager.get(), missing));
}

TEST_P(SqlStore, DeleteRemovesRowBytesAndOwnersTable) {
  auto manager = Connect();
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  uint32_t ids[3] = {};
  const char* hosts[3] = {"alpha", "beta", "alpha"};
  for (int i = 0; i < 3; ++i) {
    QvReportSpec spec;
    spec.host = hosts[i];
    spec.label = i == 2 ? "weekly" : "nightly";
    QvMakeReport(&report, spec);
    ASSERT_EQ(Run(manager.get(), &report, KVX_NO_ID, 16, &ids[i]), 1u);
  }
  ASSERT_TRUE(manager->DeleteReport(ids[0]));
  char table[64];
  KVX_SqlManager::BuildUserTableName(ids[0], table, sizeof(table));
  int exists = 1;
  ASSERT_TRUE(manager->IsTableExists(table, &exists));
  EXPECT_EQ(exists, 0);
  std::string body;
  EXPECT_FALSE(manager->LoadReportBody(ids[0], &body));
  KVX_SizeReport loaded(nullptr, nullptr, nullptr);
  EXPECT_EQ(Run(manager.get(), &loaded, ids[0], 8), 0u);
  // Deleting what is gone is no failure.
  EXPECT_TRUE(manager->DeleteReport(ids[0]));

  uint32_t count = 0;
  ASSERT_TRUE(manager->DeleteReports(202, "alpha", "*", "*", &count));
  EXPECT_EQ(count, 1u);
  KVX_SqlReportList rows;
  ASSERT_TRUE(rows.Load(manager.get(), 202, 1, 1));
  ASSERT_EQ(rows.Count(), 1u);
  EXPECT_EQ(rows.GetHead()->GetId(), ids[1]);
}

TEST_P(SqlStore, GivenIdsMustBeFreeAndUnknownModesAreRefused) {
  auto manager = Connect();
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  QvMakeReport(&report, QvReportSpec());
  uint32_t id = KVX_NO_ID;
  ASSERT_EQ(Run(manager.get(), &report, 500, 16, &id), 1u);
  EXPECT_EQ(id, 500u);
  EXPECT_EQ(Run(manager.get(), &report, 500, 16), 0u);
  ASSERT_EQ(Run(manager.get(), &report, KVX_NO_ID, 16, &id), 1u);
  EXPECT_EQ(id, 501u);

  KVX_SizeReporter reporter(nullptr, nullptr, nullptr);
  QvReportCapture log;
  EXPECT_FALSE(reporter.StartProcess(manager.get(), &report, 1, 5));
  EXPECT_TRUE(log.Contains("KVX_SizeReporter::StartProcess: invalid process mode - 5"));
  EXPECT_EQ(reporter.GetProcessStatus(), 10u);
  EXPECT_FALSE(reporter.StartProcess(nullptr, &report, 1, 8));
}

TEST_P(SqlStore, WritersRacingForIdsGetDistinctOnes) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  { Connect(); }  // tables first, so the writers race only for ids
  std::vector<std::vector<uint32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      KVX_SqlManager manager(nullptr, nullptr, nullptr);
      if (!manager.Connect(backend->Dsn().c_str(), backend->User(), backend->Password(), nullptr, 0)) return;
      KVX_SizeReport report(nullptr, nullptr, nullptr);
      QvReportSpec spec;
      spec.host = "writer-" + std::to_string(t);
      QvMakeReport(&report, spec);
      for (int i = 0; i < kEach; ++i) {
        uint32_t id = KVX_NO_ID;
        if (Run(&manager, &report, KVX_NO_ID, 16, &id) == 1) ids[t].push_back(id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<uint32_t> all;
  for (const auto& list : ids) {
    EXPECT_EQ(list.size(), size_t(kEach));
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), size_t(kThreads * kEach));
  auto manager = Connect();
  KVX_SqlReportList rows;
  ASSERT_TRUE(rows.Load(manager.get(), 202, 1, 1));
  EXPECT_EQ(rows.Count(), uint32_t(kThreads * kEach));
}

// Another writer's rows at the top of the id range, and past it: the next
// store still gets an id a server lists, and the list reads only those.
TEST_P(SqlStore, PlantedIdsLeaveStoresAndListsWorking) {
  auto manager = Connect();
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  QvMakeReport(&report, QvReportSpec());
  uint32_t first = KVX_NO_ID;
  ASSERT_EQ(Run(manager.get(), &report, KVX_NO_ID, 16, &first), 1u);
  ASSERT_TRUE(backend->PlantReportRows(4294967294ll, 1));  // the last id a server gives
  ASSERT_TRUE(backend->PlantReportRows(4294967295ll, 1));  // the no-id value
  ASSERT_TRUE(backend->PlantReportRows((1ll << 32) + 5, 2));
  ASSERT_TRUE(backend->PlantReportRows(-3, 1));
  std::vector<uint32_t> stored;
  for (int i = 0; i < 2; ++i) {
    QvReportSpec spec;
    spec.time = i == 0 ? "11:00:00" : "12:00:00";
    KVX_SizeReport next(nullptr, nullptr, nullptr);
    QvMakeReport(&next, spec);
    uint32_t id = KVX_NO_ID;
    ASSERT_EQ(Run(manager.get(), &next, KVX_NO_ID, 16, &id), 1u) << manager->GetErrorText();
    stored.push_back(id);
  }
  // The lowest free ids, not past the range.
  EXPECT_EQ(stored, (std::vector<uint32_t>{first + 1, first + 2}));

  uint64_t listed = 0, ignored = 0;
  ASSERT_TRUE(KVX_SqlReportList::CountRows(manager.get(), 202, &listed, &ignored));
  EXPECT_EQ(listed, 4u);
  EXPECT_EQ(ignored, 4u);
  KVX_SqlReportList rows;
  ASSERT_TRUE(rows.LoadPage(manager.get(), 202, 0, 10));
  std::vector<uint32_t> ids;
  for (auto* item = rows.GetHead(); item != nullptr; item = item->GetNext()) ids.push_back(item->GetId());
  // Newest first by report time: the planted row, stored without its exact
  // time, after the reports that have one, whatever its id.
  EXPECT_EQ(ids, (std::vector<uint32_t>{first + 2, first + 1, first, 4294967294u}));
  // The planted row at the top is a report like any other: it goes.
  EXPECT_TRUE(manager->DeleteReport(4294967294u));
  ASSERT_TRUE(KVX_SqlReportList::CountRows(manager.get(), 202, &listed, nullptr));
  EXPECT_EQ(listed, 3u);
}

// A body another writer put in is read a piece at a time into the file, up
// to the largest report a server stores; a longer one is refused unread.
TEST_P(SqlStore, ABodyPastTheBoundIsRefusedUnread) {
  auto manager = Connect();
  // Past one slice of the read (4 MiB), not a whole number of them.
  constexpr uint64_t kLimit = 9u << 20;
  manager->SetReportBodyLimit(kLimit);
  struct {
    int64_t id;
    uint64_t size;
    bool loads;
  } cases[] = {{70, kLimit - 1, true}, {71, kLimit, true}, {72, kLimit + 1, false}, {73, 5 * kLimit, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_TRUE(backend->PlantReportRows(c.id, 1));
    ASSERT_TRUE(backend->PlantReportBody(c.id, c.size));
    const std::string path = home.Path() + "/body-" + std::to_string(c.id);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    uint64_t written = 99;
    // The progress told as the pieces come: rising, against the declared length.
    std::vector<std::pair<uint64_t, uint64_t>> told;
    const int loaded = manager->LoadReportBodyToFile(static_cast<uint32_t>(c.id), fd, &written,
                                                     [&told](uint64_t read, uint64_t length) {
                                                       told.emplace_back(read, length);
                                                     });
    close(fd);
    EXPECT_EQ(loaded != 0, c.loads) << manager->GetErrorText();
    if (c.loads) {
      ASSERT_GE(told.size(), 3u);  // more than one slice of 4 MiB
      EXPECT_EQ(told.back(), std::make_pair(c.size, c.size));
      for (size_t i = 1; i < told.size(); ++i) {
        EXPECT_GT(told[i].first, told[i - 1].first);
        EXPECT_EQ(told[i].second, c.size);
      }
    } else {
      EXPECT_TRUE(told.empty());  // refused unread
    }
    EXPECT_EQ(std::filesystem::file_size(path), c.loads ? c.size : 0u);
    EXPECT_EQ(written, c.loads ? c.size : 0u);
    if (c.loads) {
      // The bytes as planted, in order: zeros (SQLite) or 'x' (PostgreSQL).
      const std::string bytes = QvReadBytes(path);
      EXPECT_EQ(bytes.find_first_not_of(GetParam() == QvSqlBackend::kSqlite ? '\0' : 'x'), std::string::npos);
    }
    if (!c.loads) {
      EXPECT_NE(std::string(manager->GetErrorText()).find("report body of " + std::to_string(c.size) +
                                                          " bytes, larger than any report a server stores"),
                std::string::npos)
          << manager->GetErrorText();
    }
  }
  // Through the reporter, as a view loads it: not a report, said so.
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  EXPECT_EQ(Run(manager.get(), &report, 71, 8), 0u);
  QvReportCapture log;
  EXPECT_EQ(Run(manager.get(), &report, 73, 8), 0u);
  EXPECT_TRUE(log.Contains("cannot load SQL database report 73 - KVX_SqlManager::LoadReportBody"));
}

TEST_P(SqlStore, ConnectFailureTellsTheDriverTextWithoutThePassword) {
  KVX_SqlManager manager(nullptr, nullptr, nullptr);
  char error[4096] = {};
  QvReportCapture log;
  EXPECT_FALSE(manager.Connect("QvNoSuchSource", "someone", "Pw-9f3kq", error, sizeof(error)));
  EXPECT_NE(std::string(error).find("[IM002]"), std::string::npos) << error;
  EXPECT_EQ(std::string(error).find("Pw-9f3kq"), std::string::npos);
  for (const auto& m : log.Messages()) EXPECT_EQ(m.text.find("Pw-9f3kq"), std::string::npos) << m.text;
  EXPECT_FALSE(manager.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlStore, ::testing::Values(QvSqlBackend::kSqlite, QvSqlBackend::kPostgres),
                         [](const ::testing::TestParamInfo<QvSqlBackend::Kind>& info) {
                           return std::string(QvSqlBackend::Name(info.param));
                         });

}  // namespace
