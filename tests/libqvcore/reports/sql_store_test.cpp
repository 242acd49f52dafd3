// The report store over the reports database (reports mode 1): the index's
// database records, loading, caching and deleting database reports, and the
// users analysis over owners tables. SQLite always; PostgreSQL when
// QV_TEST_PG_DSN names a data source.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/profile_fixture.h"
#include "common/report_fixture.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/sql/KVX_SqlStatement.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvcore/export/KVX_SqlStoreJob.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libqvmodel/qvr_image.h"

namespace {

class SqlReportStore : public ::testing::TestWithParam<QvSqlBackend::Kind> {
 protected:
  void SetUp() override {
    std::string reason = QvSqlBackend::SkipReason(GetParam());
    if (!reason.empty()) GTEST_SKIP() << reason;
    backend = std::make_unique<QvSqlBackend>(GetParam(), home.Path());
    backend->Configure(config.User());
    ASSERT_TRUE(store.Init());
  }

  // Stores through the reporter as a save to the database does; the new id.
  uint32_t Store(KVX_SizeReport* report) {
    KVX_SqlManager sql(nullptr, config.User(), nullptr);
    char error[4096] = {};
    if (!sql.Connect(backend->Dsn().c_str(), backend->User(), backend->Password(), error, sizeof(error))) {
      ADD_FAILURE() << error;
      return KVX_NO_ID;
    }
    KVX_SizeReporter reporter(nullptr, config.User(), nullptr);
    reporter.SetKeepReports(keep);
    if (!reporter.StartProcess(&sql, report, KVX_NO_ID, 16)) return KVX_NO_ID;
    reporter.Wait(KVX_INFINITE);
    return reporter.GetProcessStatus() == 1 ? reporter.GetReportId() : KVX_NO_ID;
  }
  uint32_t Store(const QvReportSpec& spec) {
    KVX_SizeReport report(nullptr, config.User(), nullptr);
    QvMakeReport(&report, spec);
    return Store(&report);
  }
  std::vector<uint32_t> DatabaseIds() {
    KVX_List<KVX_SizeReportInfo*> out;
    EXPECT_TRUE(store.GetReportIndex()->FilterReports(1, 0, 0, 0, "", &out));
    std::vector<uint32_t> ids;
    for (auto* item = out.GetHead(); item != nullptr; item = item->GetNext()) ids.push_back(item->GetId());
    return ids;
  }

  QvTempHome home;
  QvStoreConfig config{home.Path()};
  KVX_SizeReportManager store{nullptr, config.User(), nullptr};
  std::unique_ptr<QvSqlBackend> backend;
  // "Keep Last Database Reports" of a server's save (0: no trimming).
  uint32_t keep = 0;
};

TEST_P(SqlReportStore, DatabaseRecordsComeNewestFirstWithTheReportsTexts) {
  std::vector<uint32_t> ids;
  const char* times[] = {"09:00:01", "09:30:02", "23:59:59"};
  for (int i = 0; i < 3; ++i) {
    QvReportSpec spec;
    spec.time = times[i];
    spec.label = i == 1 ? "O'Brien\"; DROP TABLE x; --" : "nightly";
    ids.push_back(Store(spec));
  }
  EXPECT_EQ(DatabaseIds(), (std::vector<uint32_t>{ids[2], ids[1], ids[0]}));
  auto guard = store.GetGuard();
  for (int i = 0; i < 3; ++i) {
    KVX_SizeReportInfo* record = nullptr;
    ASSERT_TRUE(store.GetReportInfo(1, ids[i], &record));
    EXPECT_STREQ(record->GetDate(), "2024-05-01");
    EXPECT_STREQ(record->GetTime(), times[i]);
    EXPECT_STREQ(record->GetHostName(), "srv-01");
    EXPECT_EQ(record->GetTotalFiles(), 3u);
    EXPECT_EQ(record->GetTotalSpace(), 300u);
  }
  KVX_SizeReportInfo* odd = nullptr;
  ASSERT_TRUE(store.GetReportInfo(1, ids[1], &odd));
  EXPECT_STREQ(odd->GetLabel(), "O'Brien\"; DROP TABLE x; --");
  // The duplicate check finds a stored report by the date a new report
  // carries ("2024-05-01") and by the form older records held.
  for (const char* date : {"2024-05-01", "2024/05/01"}) {
    uint32_t found = KVX_NO_ID;
    EXPECT_TRUE(store.GetReportIndex()->IsReportExists(1, date, "09:30:02", "srv-01",
                                                       "O'Brien\"; DROP TABLE x; --", "sig-a", 0, &found))
        << date;
    EXPECT_EQ(found, ids[1]) << date;
  }
  KVX_ConfigObj values("Values");
  ASSERT_TRUE(store.GetReportIndex()->FillFilterValues(1, 1, &values, 1));
  uint32_t count = 0;
  EXPECT_TRUE(values.GetField("O'Brien\"; DROP TABLE x; --", &count));
  EXPECT_EQ(count, 1u);
}

TEST_P(SqlReportStore, DatabaseReportLoadsCachesAndDeletes) {
  KVX_SizeReport original(nullptr, config.User(), nullptr);
  QvFillReport(&original, 50, 3);
  uint32_t id = Store(&original);
  ASSERT_NE(id, KVX_NO_ID);
  original.SetReportId(id);
  {
    auto guard = store.GetGuard();
    KVX_SizeReport* loaded = nullptr;
    ASSERT_TRUE(store.GetReport(1, id, &loaded));
    EXPECT_EQ(QvCompareReports(&original, loaded), "");
  }
  KVX_SizeReport copy(nullptr, config.User(), nullptr);
  ASSERT_TRUE(store.LoadReport(1, id, &copy, nullptr));
  EXPECT_EQ(QvCompareReports(&original, &copy), "");

  ASSERT_TRUE(store.DeleteReport(1, id, 1));
  EXPECT_EQ(DatabaseIds(), std::vector<uint32_t>{});
  KVX_SqlManager sql(nullptr, config.User(), nullptr);
  ASSERT_TRUE(sql.Connect(backend->Dsn().c_str(), backend->User(), backend->Password(), nullptr, 0));
  char table[64];
  KVX_SqlManager::BuildUserTableName(id, table, sizeof(table));
  int exists = 1;
  ASSERT_TRUE(sql.IsTableExists(table, &exists));
  EXPECT_EQ(exists, 0);
  // No cached copy answers for the deleted report.
  QvReportCapture log;
  auto guard = store.GetGuard();
  KVX_SizeReport* gone = nullptr;
  EXPECT_FALSE(store.GetReport(1, id, &gone));
  EXPECT_TRUE(log.Contains("KVX_SizeReportManager::GetReportSql: Cannot load SQL database report."));
}

// Another writer of the database replaces a report's body by one whose tree
// holds more entries than its own record says: no view of it, of the
// store's cache or a copy, holds them (the names past them are refused first).
TEST_P(SqlReportStore, ABodyHoldsNoMoreEntriesThanItsReportSays) {
  KVX_SizeReport original(nullptr, config.User(), nullptr);
  QvFillReport(&original, 2000, 5);
  const uint32_t id = Store(&original);
  ASSERT_NE(id, KVX_NO_ID);
  KVX_SqlManager sql(nullptr, config.User(), nullptr);
  ASSERT_TRUE(sql.Connect(backend->Dsn().c_str(), backend->User(), backend->Password(), nullptr, 0));
  std::string body;
  ASSERT_TRUE(sql.LoadReportBody(id, &body));
  QvrImage image;
  ASSERT_TRUE(image.Parse(body));
  image.index = QvIndexWithTotals(image.index, 40, 0);
  const std::string planted = image.Build(false);
  {
    KVX_SqlStatement update(&sql);
    ASSERT_TRUE(update.Prepare("UPDATE " KVX_SQL_TABLE_REPORT_DATA " SET report_body = ? WHERE report_id = ?") &&
                update.BindBinary(1, planted.data(), planted.size()) && update.BindInt64(2, id) && update.Execute());
  }
  {
    auto guard = store.GetGuard();
    KVX_SizeReport* loaded = nullptr;
    EXPECT_FALSE(store.GetReport(1, id, &loaded));
  }
  KVX_SizeReport copy(nullptr, config.User(), nullptr);
  EXPECT_FALSE(store.LoadReport(1, id, &copy, nullptr));
  EXPECT_EQ(copy.GetSizeTree()->GetItemList()->count, 0u);
  EXPECT_NE(copy.GetLoadFailure().find("than the report's 40"), std::string::npos)
      << copy.GetLoadFailure();
}

TEST_P(SqlReportStore, UsersAnalysisReadsTheOwnersTables) {
  // The first report stored is dated last (as after an import back).
  QvReportSpec spec;
  spec.time = "10:00:09";
  spec.owners = {{"alice", 2}, {"zed", 0}};
  uint32_t first = Store(spec);
  spec.time = "10:00:01";
  spec.owners = {{"alice", 5}, {"carol", 1}};
  uint32_t second = Store(spec);
  spec.time = "10:00:05";
  spec.host = "other";
  spec.owners = {{"bob", 4}};
  uint32_t third = Store(spec);
  ASSERT_NE(third, KVX_NO_ID);

  // Without a connection of the caller's the analysis makes its own. Each
  // input counts the report the database stored last, whatever its time.
  KVX_SizeReportView* view = nullptr;
  ASSERT_TRUE(store.AddReportView(1, 0, 0, 0, "", &view));
  ASSERT_TRUE(view->AnalyzeReports(nullptr, 1));
  std::vector<std::pair<std::string, uint32_t>> users;
  for (auto* item = view->GetUsers()->GetHead(); item != nullptr; item = item->GetNext())
    users.emplace_back(item->GetName(), item->GetPayload()->GetTotalFiles());
  EXPECT_EQ(users, (std::vector<std::pair<std::string, uint32_t>>{{"alice", 5}, {"carol", 1}, {"bob", 4}}));
  KVX_List<uint64_t> space;
  uint64_t total = 0;
  ASSERT_TRUE(view->BuildChartDataHosts(0, &space, &total));
  EXPECT_EQ(total, 1000u);
  ASSERT_NE(first, KVX_NO_ID);

  // With the caller's connection, and a dropped owners table.
  KVX_SqlManager sql(nullptr, config.User(), nullptr);
  ASSERT_TRUE(sql.Connect(backend->Dsn().c_str(), backend->User(), backend->Password(), nullptr, 0));
  char table[64];
  KVX_SqlManager::BuildUserTableName(second, table, sizeof(table));
  ASSERT_TRUE(sql.ExecuteSql((std::string("DROP TABLE ") + table).c_str()));
  QvReportCapture log;
  EXPECT_FALSE(view->AnalyzeReports(&sql, 1));
  EXPECT_TRUE(log.Contains("Cannot load user list for SQL report - " + std::to_string(second)));
}

TEST_P(SqlReportStore, UnreachableDatabaseIsReportedWithoutThePassword) {
  config.User()->SetOdbcDataSource("QvNoSuchSource");
  config.User()->SetOdbcPassword("Pw-7c1x");
  QvReportCapture log;
  auto guard = store.GetGuard();
  KVX_SizeReport* report = nullptr;
  EXPECT_FALSE(store.GetReport(1, 1, &report));
  EXPECT_TRUE(log.Contains("KVX_SizeReportManager::GetReportSql: Unable to connect to the specified ODBC data source."));
  EXPECT_TRUE(log.Contains("[IM002]"));
  EXPECT_FALSE(store.DeleteReport(1, 1, 1));
  EXPECT_TRUE(log.Contains("KVX_SizeReportManager::DeleteReportSql: Unable to connect to the specified ODBC data source."));
  KVX_List<KVX_SizeReportInfo*> out;
  EXPECT_FALSE(store.GetReportIndex()->FilterReports(1, 0, 0, 0, "", &out));
  for (const auto& m : log.Messages()) EXPECT_EQ(m.text.find("Pw-7c1x"), std::string::npos) << m.text;

  config.User()->SetEnableOdbc(0);
  log.Clear();
  EXPECT_FALSE(store.DeleteReport(1, 1, 1));
  EXPECT_TRUE(log.Contains("KVX_SizeReportManager::DeleteReportSql: SQL Database is not configured"));
}

// "Keep Last Database Reports" on a database store: the oldest by report
// time go, never the report just stored.
TEST_P(SqlReportStore, TrimKeepsTheNewestByReportTime) {
  std::vector<uint32_t> ids;
  keep = 2;
  for (const char* time : {"10:00:09", "10:00:01", "10:00:05", "10:00:03"}) {
    QvReportSpec spec;
    spec.time = time;
    ids.push_back(Store(spec));
    ASSERT_NE(ids.back(), KVX_NO_ID) << time;
  }
  // The one just stored stays; of the others the newest. Listed newest
  // first by report time.
  EXPECT_EQ(DatabaseIds(), (std::vector<uint32_t>{ids[0], ids[3]}));
  // An import keeps what it brings: no trimming.
  KVX_SizeReport imported(nullptr, config.User(), nullptr);
  QvReportSpec old;
  old.time = "09:00:00";
  QvMakeReport(&imported, old);
  uint32_t importedId = KVX_NO_ID;
  ASSERT_TRUE(store.AddReportEx(1, &imported, &importedId));
  EXPECT_EQ(DatabaseIds().size(), 3u);
  KVX_SqlManager sql(nullptr, config.User(), nullptr);
  ASSERT_TRUE(sql.Connect(backend->Dsn().c_str(), backend->User(), backend->Password(), nullptr, 0));
  uint32_t count = 99;
  ASSERT_TRUE(sql.TrimReports(KVX_SQL_REPORT_DISK_SPACE, 0, KVX_NO_ID, &count));
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(sql.TrimReports(KVX_SQL_REPORT_DISK_SPACE, 1, KVX_NO_ID, &count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(DatabaseIds(), (std::vector<uint32_t>{ids[0]}));
}

// The owners of a file server's report, more than one statement carries, are
// stored whole, each with its totals, by the reporter and by a run's store.
TEST_P(SqlReportStore, EveryOwnerOfABigReportIsStored) {
  QvReportSpec spec;
  spec.owners.clear();
  for (uint32_t i = 0; i < 250; ++i) spec.owners.emplace_back("staff" + std::to_string(i), 1 + i % 3);
  KVX_SizeReport report(nullptr, config.User(), nullptr);
  QvMakeReport(&report, spec);
  const uint32_t byReporter = Store(&report);
  uint32_t byJob = KVX_NO_ID;
  std::string why;
  ASSERT_TRUE(KVX_SqlStoreJob::Store({backend->Dsn(), backend->User(), backend->Password()}, &report, 0, nullptr,
                                     &byJob, &why))
      << why;
  KVX_SqlManager sql(nullptr, config.User(), nullptr);
  ASSERT_TRUE(sql.Connect(backend->Dsn().c_str(), backend->User(), backend->Password(), nullptr, 0));
  for (const uint32_t id : {byReporter, byJob}) {
    ASSERT_NE(id, KVX_NO_ID);
    char table[64];
    KVX_SqlManager::BuildUserTableName(id, table, sizeof(table));
    KVX_SqlStatement statement(&sql);
    ASSERT_TRUE(statement.ExecuteDirect(
        (std::string("SELECT user_name, total_files FROM ") + table + " ORDER BY user_name").c_str()));
    std::vector<std::pair<std::string, int64_t>> rows;
    while (statement.Fetch()) {
      char name[64];
      int64_t files = 0;
      statement.GetText(1, name, sizeof(name));
      statement.GetInt64(2, &files);
      rows.emplace_back(name, files);
    }
    std::vector<std::pair<std::string, int64_t>> expected;
    for (auto* item = report.GetUserList()->GetHead(); item != nullptr; item = item->GetNext())
      expected.emplace_back(item->GetPayload()->GetUserName(), item->GetPayload()->GetTotalFiles());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected.size(), 250u);
    EXPECT_EQ(rows, expected) << "report " << id;
  }
}

// A run that ends while the server stops has the stop's whole bound for its
// store, counted from the store's own start: started after the bound of the
// stop's first call has passed, it is stored (or, on a machine too slow for
// it, says that it did not finish and nothing is left of it). The stop is
// the process's: each test runs in a process of its own.
TEST_P(SqlReportStore, AStoreStartedLateInTheServersStopHasItsOwnBound) {
  KVX_SizeReport report(nullptr, config.User(), nullptr);
  QvMakeReport(&report, QvReportSpec());
  const auto asked = std::chrono::steady_clock::now();
  KVX_SqlStoreJob::StopWaiting(KVX_SqlStoreJob::kStopBoundMs);
  std::this_thread::sleep_until(asked + std::chrono::milliseconds(KVX_SqlStoreJob::kStopBoundMs + 100));
  uint32_t id = KVX_NO_ID;
  std::string why;
  const int stored = KVX_SqlStoreJob::Store({backend->Dsn(), backend->User(), backend->Password()}, &report, 0,
                                            nullptr, &id, &why);
  KVX_SqlStoreJob::WaitForAll();
  const std::vector<uint32_t> ids = DatabaseIds();
  if (stored) {
    EXPECT_EQ(ids, std::vector<uint32_t>{id});
  } else {
    EXPECT_EQ(why.rfind("the store in the reports database did not finish within the 2.0 s the server's stop gives "
                        "it; nothing was stored",
                        0),
              0u)
        << why;
    EXPECT_TRUE(ids.empty());
  }
}

// A filtered page is taken newest first by report time too, not by id:
// reports stored in another order than they were made (an import, a copy)
// page as the unfiltered list does, and what is left out is told as it is.
TEST_P(SqlReportStore, AFilteredPageIsTheNewestByReportTime) {
  std::vector<uint32_t> stored;
  for (const char* time : {"11:00:00", "09:00:00", "10:00:00"}) {
    QvReportSpec spec;
    spec.time = time;
    stored.push_back(Store(spec));
    ASSERT_NE(stored.back(), KVX_NO_ID);
  }
  KVX_SizeReportIndex* index = store.GetReportIndex();
  const struct {
    uint64_t offset;
    uint32_t limit;
    std::vector<uint32_t> ids;
    const char* gaps;
  } cases[] = {
      {0, 1, {stored[0]}, "2 of 3 database reports not shown (0 newer, 2 older)"},
      {1, 1, {stored[2]}, "2 of 3 database reports not shown (1 newer, 1 older)"},
      {2, 5, {stored[1]}, "2 of 3 database reports not shown (2 newer, 0 older)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    KVX_List<KVX_SizeReportInfo*> page;
    KVX_SizeReportIndex::SqlListCounts counts;
    ASSERT_TRUE(index->CopySqlReports(1, KVX_FILTER_LABEL, 0, "nightly", c.offset, c.limit, &page, &counts));
    std::vector<uint32_t> ids;
    for (auto* item = page.GetHead(); item != nullptr; item = item->GetNext()) {
      ids.push_back(item->GetId());
      item->GetPayload()->Destroy();
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(KVX_SizeReportIndex::DescribeSqlListGaps(counts, ids.size(), 100).rfind(c.gaps, 0), 0u)
        << KVX_SizeReportIndex::DescribeSqlListGaps(counts, ids.size(), 100);
  }
}

// Reports the store made, under rows another writer planted with higher
// ids and no exact time: each list holds one page, newest by report time
// first (the store's reports, then the planted rows by id), and says what
// it leaves out; a report of another page is still found by its id.
TEST_P(SqlReportStore, PlantedRowsAreListedInPagesWithWhatIsLeftOut) {
  std::vector<uint32_t> real;
  for (const char* time : {"09:00:00", "10:00:00", "11:00:00"}) {
    QvReportSpec spec;
    spec.time = time;
    real.push_back(Store(spec));
    ASSERT_NE(real.back(), KVX_NO_ID);
  }
  const uint32_t planted = KVX_SizeReportIndex::kSqlAnswerReports;
  ASSERT_TRUE(backend->PlantReportRows(1000, planted));
  ASSERT_TRUE(backend->PlantReportRows(1ll << 32, 2));  // ids no server lists
  KVX_SizeReportIndex* index = store.GetReportIndex();
  const uint64_t total = planted + 3;
  struct {
    int active;
    const char* label;
    uint64_t offset;
    uint32_t limit;
    uint64_t selected;
    std::vector<uint32_t> ids;  // empty: the first and last are checked by first/last
    uint32_t first, last, count;
  } cases[] = {
      {0, "", 0, 100, total, {}, real[2], 1000 + planted - 97, 100},
      {0, "", planted - 1, 100, total, {1003, 1002, 1001, 1000}, 0, 0, 4},  // one past a page
      {0, "", total, 100, total, {}, 0, 0, 0},
      {0, "", 1000000, 100, total, {}, 0, 0, 0},  // far past
      {1, "nightly", 0, 2, 3, {real[2], real[1]}, 0, 0, 2},
      {1, "nightly", 2, 2, 3, {real[0]}, 0, 0, 1},
      {1, "PLANT", 4990, 100, planted, {}, 1009, 1000, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " from " + std::to_string(c.offset));
    KVX_List<KVX_SizeReportInfo*> page;
    KVX_SizeReportIndex::SqlListCounts counts;
    ASSERT_TRUE(index->CopySqlReports(c.active, KVX_FILTER_LABEL, 0, c.label, c.offset, c.limit, &page, &counts));
    std::vector<uint32_t> ids;
    for (auto* item = page.GetHead(); item != nullptr; item = item->GetNext()) {
      ids.push_back(item->GetId());
      item->GetPayload()->Destroy();
    }
    EXPECT_EQ(counts.selected, c.selected);
    EXPECT_EQ(counts.ignored, 2u);
    ASSERT_EQ(ids.size(), c.count);
    if (!c.ids.empty()) EXPECT_EQ(ids, c.ids);
    if (c.ids.empty() && c.count != 0) {
      EXPECT_EQ(ids.front(), c.first);
      EXPECT_EQ(ids.back(), c.last);
    }
  }

  // The answer the tool and the client read: the newest reports, and what
  // is not in it, through the server's own serialisation.
  KVX_ConfigObj answer("ReportIndex");
  ASSERT_TRUE(index->Serialize(1, &answer));
  KVX_SizeReportIndex client(nullptr, nullptr, nullptr);
  ASSERT_TRUE(client.Deserialize(&answer));
  EXPECT_EQ(client.Count(), planted);
  EXPECT_TRUE(client.GetReportInfo(0, real[2], nullptr));
  EXPECT_FALSE(client.GetReportInfo(0, 1000, nullptr));
  EXPECT_EQ(KVX_SizeReportIndex::DescribeSqlListGaps(client.GetSqlListCounts(), client.Count()),
            "3 of " + std::to_string(total) + " database reports not shown (0 newer, 3 older): the list holds at most " +
                std::to_string(planted) + " at a time.\n2 rows of the reports database table qv_reports ignored: "
                "their report id outside 0 to 4294967294, which no server stores.");
  // Not in the list last read, still the store's: found and loaded by id.
  KVX_SizeReportInfo* record = nullptr;
  ASSERT_TRUE(index->GetReportInfo(1, 1000, &record));
  EXPECT_STREQ(record->GetTime(), "10:00:00");
  EXPECT_FALSE(index->GetReportInfo(1, 1u << 31, nullptr));

  // The filter's values are counted by the database, newest first.
  KVX_ConfigObj values("FilterValues");
  ASSERT_TRUE(index->FillFilterValues(1, KVX_FILTER_LABEL, &values, 1));
  std::vector<std::pair<std::string, uint32_t>> offered;
  for (KVX_Field* field = values.GetHead(); field != nullptr; field = field->GetNext()) {
    uint32_t count = 0;
    values.GetField(field->GetName(), &count);
    offered.emplace_back(field->GetName(), count);
  }
  EXPECT_EQ(offered, (std::vector<std::pair<std::string, uint32_t>>{
                         {"Show All", total}, {"planted", planted}, {"nightly", 3}}));
  ASSERT_TRUE(index->FillFilterValues(1, KVX_FILTER_DATE, &values, 0));
  ASSERT_NE(values.GetHead(), nullptr);
  EXPECT_STREQ(values.GetHead()->GetName(), "2024-05-01");
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlReportStore,
                         ::testing::Values(QvSqlBackend::kSqlite, QvSqlBackend::kPostgres),
                         [](const ::testing::TestParamInfo<QvSqlBackend::Kind>& info) {
                           return std::string(QvSqlBackend::Name(info.param));
                         });

}  // namespace
