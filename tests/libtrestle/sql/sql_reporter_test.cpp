// The reports database reporter: its operation names, deleting records on
// its own thread, what it refuses to start, and how a failing store ends a
// run. Runs on SQLite, and on PostgreSQL when QV_TEST_PG_DSN names a data
// source.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/sql/KVX_SizeReporterSql.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestle/sql/KVX_SqlReportList.h"

namespace {

TEST(SqlReporterMembers, OperationNames) {
  struct {
    uint32_t operation;
    const char* name;
  } cases[] = {{1, "Delete"},    {2, "Export"},    {3, "Import"},         {4, "Backup"},
               {5, "Restore"},   {0, "Operation"}, {6, "Operation"},      {0xFFFFFFFFu, "Operation"}};
  for (const auto& c : cases) EXPECT_STREQ(KVX_SqlReporter::GetOperationName(c.operation), c.name) << c.operation;
}

// A store without a connection: the run fails on its first record and says so.
TEST(SqlReporterMembers, DeleteWithoutConnectionFails) {
  KVX_SqlManager manager(nullptr, nullptr, nullptr);
  KVX_SizeReporterSql reporter(nullptr, nullptr, nullptr, &manager);
  QvReportCapture log;
  ASSERT_EQ(reporter.StartProcess(KVX_SQL_OPERATION_DELETE, {7}), 1);
  reporter.Wait(KVX_INFINITE);
  EXPECT_EQ(reporter.GetProcessStatus(), 0u);
  EXPECT_STREQ(reporter.GetStatusString(), "The reports database is not connected.");
  EXPECT_EQ(reporter.GetTotalFiles(), 0u);
  EXPECT_TRUE(log.Contains("KVX_SqlReporter::ThreadFunc: Delete failed on report 7"));
}

TEST(SqlReporterMembers, RefusesUnsupportedOperationsAndEmptyLists) {
  KVX_SqlManager manager(nullptr, nullptr, nullptr);
  KVX_SizeReporterSql reporter(nullptr, nullptr, nullptr, &manager);
  QvReportCapture log;
  for (uint32_t operation : {0u, 2u, 3u, 4u, 5u}) {
    EXPECT_EQ(reporter.StartProcess(operation, {1}), 0) << operation;
    EXPECT_TRUE(log.Contains("KVX_SqlReporter::StartProcess: unsupported operation - " + std::to_string(operation)));
  }
  EXPECT_EQ(reporter.StartProcess(KVX_SQL_OPERATION_DELETE, {}), 0);
  EXPECT_EQ(reporter.GetProcessStatus(), 10u);
}

class SqlReporterStore : public ::testing::TestWithParam<QvSqlBackend::Kind> {
 protected:
  void SetUp() override {
    std::string reason = QvSqlBackend::SkipReason(GetParam());
    if (!reason.empty()) GTEST_SKIP() << reason;
    backend = std::make_unique<QvSqlBackend>(GetParam(), home.Path());
    manager = std::make_unique<KVX_SqlManager>(nullptr, nullptr, nullptr);
    char error[4096] = {};
    ASSERT_TRUE(manager->Connect(backend->Dsn().c_str(), backend->User(), backend->Password(), error, sizeof(error)))
        << error;
  }

  uint32_t Store(const std::string& host) {
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvReportSpec spec;
    spec.host = host;
    QvMakeReport(&report, spec);
    KVX_SizeReporter reporter(nullptr, nullptr, nullptr);
    if (!reporter.StartProcess(manager.get(), &report, KVX_NO_ID, KVX_REPORTER_MODE_SQL_STORE)) return KVX_NO_ID;
    reporter.Wait(KVX_INFINITE);
    return reporter.GetProcessStatus() == 1 ? reporter.GetReportId() : KVX_NO_ID;
  }

  QvTempHome home;
  std::unique_ptr<QvSqlBackend> backend;
  std::unique_ptr<KVX_SqlManager> manager;
};

// The chosen records go, bytes and owners with them; the others stay, and
// a record of another type is listed beside them when every type is asked for.
TEST_P(SqlReporterStore, DeleteRemovesTheChosenRecords) {
  uint32_t ids[3];
  for (int i = 0; i < 3; ++i) {
    ids[i] = Store("host-" + std::to_string(i));
    ASSERT_NE(ids[i], KVX_NO_ID);
  }
  KVX_SqlReportInfo search;
  search.SetReportType(KVX_SQL_REPORT_FILE_SEARCH);
  search.SetTotalFiles(4);
  uint32_t searchId = KVX_NO_ID;
  ASSERT_TRUE(manager->InsertReport(&search, nullptr, "x", 1, KVX_NO_ID, &searchId));

  KVX_SizeReporterSql reporter(nullptr, nullptr, nullptr, manager.get());
  ASSERT_EQ(reporter.StartProcess(KVX_SQL_OPERATION_DELETE, {ids[0], ids[2]}), 1);
  reporter.Wait(KVX_INFINITE);
  ASSERT_EQ(reporter.GetProcessStatus(), 1u) << reporter.GetStatusString();
  EXPECT_EQ(reporter.GetTotalFiles(), 2u);
  EXPECT_EQ(reporter.GetProgress(), 100u);
  EXPECT_STREQ(reporter.GetStatusStringEx(), "Delete");
  std::string body;
  EXPECT_FALSE(manager->LoadReportBody(ids[0], &body));
  EXPECT_FALSE(manager->LoadReportBody(ids[2], &body));
  int exists = 1;
  char table[64];
  KVX_SqlManager::BuildUserTableName(ids[2], table, sizeof(table));
  ASSERT_TRUE(manager->IsTableExists(table, &exists));
  EXPECT_EQ(exists, 0);

  KVX_SqlReportList rows;
  ASSERT_TRUE(rows.Load(manager.get(), KVX_SQL_ANY_REPORT_TYPE, 1, 1));
  ASSERT_EQ(rows.Count(), 2u);
  EXPECT_EQ(rows.GetHead()->GetId(), ids[1]);
  EXPECT_EQ(rows.GetTail()->GetId(), searchId);
  EXPECT_EQ(rows.GetTail()->GetPayload()->GetReportType(), KVX_SQL_REPORT_FILE_SEARCH);
  ASSERT_TRUE(rows.Load(manager.get(), KVX_SQL_REPORT_DISK_SPACE, 1, 1));
  EXPECT_EQ(rows.Count(), 1u);

  // The same reporter runs again.
  ASSERT_EQ(reporter.StartProcess(KVX_SQL_OPERATION_DELETE, {ids[1], searchId}), 1);
  reporter.Wait(KVX_INFINITE);
  EXPECT_EQ(reporter.GetProcessStatus(), 1u);
  ASSERT_TRUE(rows.Load(manager.get(), KVX_SQL_ANY_REPORT_TYPE, 1, 1));
  EXPECT_EQ(rows.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlReporterStore,
                         ::testing::Values(QvSqlBackend::kSqlite, QvSqlBackend::kPostgres),
                         [](const ::testing::TestParamInfo<QvSqlBackend::Kind>& info) {
                           return std::string(QvSqlBackend::Name(info.param));
                         });

}  // namespace
