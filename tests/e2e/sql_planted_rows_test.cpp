// A reports database that other writers share, filled by one of them: the
// server's answers hold the newest reports and say what they leave out,
// rows of ids no server gives are named, and stores go on where a planted
// row holds the last id. A real server, the tool's own reports imported
// into the database, then rows planted with SQL alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/store_fixture.h"
#include "e2e/cli_server.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"

namespace {

class SqlPlantedRows : public QvCliServerTest, public ::testing::WithParamInterface<QvSqlBackend::Kind> {
 protected:
  QvToolRun On(AdminServer* server, std::vector<std::string> args) {
    return QvRunTool(m_toolHome.Path(), WithLogin(std::move(args), server->Port()));
  }
  // The report lines of the tool's list (those that start with an id).
  static std::vector<std::string> ReportLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] >= '0' && line[0] <= '9' && line.find(" of ") == std::string::npos &&
          line.find(" row") == std::string::npos)
        lines.push_back(line);
    return lines;
  }
};

TEST_P(SqlPlantedRows, TheToolListsTheNewestAndNamesTheRest) {
  const std::string skip = QvSqlBackend::SkipReason(GetParam());
  if (!skip.empty()) GTEST_SKIP() << skip;
  AdminServer target;
  QvSqlBackend backend(GetParam(), target.Home().Path());
  ASSERT_TRUE(QvEditNewProfile([&](KVX_SizeConfigUser* user) {
    backend.Configure(user);
    user->SetMaxReportsInDatabase(0);
  }));
  ASSERT_TRUE(target.Start()) << target.Process().Output();

  // Three reports the tool made, at realistic size; two go in first.
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(m_tree.File("data/d" + std::to_string(i % 40) + "/f" + std::to_string(i), 100 + i));
  for (const char* host : {"one", "two", "three"}) {
    ASSERT_TRUE(m_tree.Dir(host));
    QvToolRun made = RunBare({"-analyze", "-dir", m_tree.At("data"), "-host", host, "-save_report",
                              m_tree.At(std::string(host) + "/" + host + ".qvr")});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  }
  for (const char* host : {"one", "two"}) {
    QvToolRun step = On(&target, {"-server_import_reports", "-reports_dir", m_tree.At(host), "-mode", "SQL"});
    ASSERT_EQ(step.exitCode, 0) << step.out << step.err;
  }

  // Another writer: the newest rows by id, one at the last id a server
  // gives, and two past the range.
  const uint32_t answer = KVX_SizeReportIndex::kSqlAnswerReports;
  ASSERT_TRUE(backend.PlantReportRows(1000, answer - 1));
  ASSERT_TRUE(backend.PlantReportRows(4294967294ll, 1));
  ASSERT_TRUE(backend.PlantReportRows((1ll << 32) + 7, 2));
  // A store still gets an id.
  QvToolRun third = On(&target, {"-server_import_reports", "-reports_dir", m_tree.At("three"), "-mode", "SQL"});
  ASSERT_EQ(third.exitCode, 0) << third.out << third.err;
  EXPECT_NE(third.out.find("Importing Report 1 of 1 ... OK"), std::string::npos) << third.out;

  const uint64_t total = answer + 3;
  QvToolRun shown = On(&target, {"-server_show_reports", "-mode", "SQL"});
  ASSERT_EQ(shown.exitCode, 0) << shown.out.substr(0, 2000) << shown.err;
  const std::vector<std::string> lines = ReportLines(shown.out);
  ASSERT_EQ(lines.size(), size_t(answer));
  // The newest by report time come first: the server's own new report
  // leads, and the planted high id (an older time) is still listed.
  EXPECT_EQ(lines.front().rfind("3 ", 0), 0u) << lines.front();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("4294967294 ", 0) == 0; }));
  EXPECT_NE(shown.out.find("3 of " + std::to_string(total) + " database reports not shown (0 newer, 3 older): the "
                           "list holds at most " + std::to_string(answer) + " at a time.\n"),
            std::string::npos)
      << shown.out.substr(shown.out.size() > 1000 ? shown.out.size() - 1000 : 0);
  EXPECT_NE(shown.out.find("2 rows of the reports database table qv_reports ignored: their report id outside 0 to "
                           "4294967294, which no server stores.\n"),
            std::string::npos);
  EXPECT_EQ(shown.out.find("cannot reach"), std::string::npos);

  // A table another writer changed so that it cannot be read: the database
  // answered, and the tool says what the server found, not that it is away.
  {
    KVX_SqlInterface db;
    ASSERT_TRUE(db.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), nullptr, 0));
    ASSERT_TRUE(db.ExecuteSql("ALTER TABLE qv_reports RENAME COLUMN label TO label_gone"));
  }
  QvToolRun broken = On(&target, {"-server_show_reports", "-mode", "SQL"});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_NE(broken.out.find("The server cannot list its SQL reports database: the reports of the ODBC data source " +
                            backend.Dsn() + " cannot be read"),
            std::string::npos)
      << broken.out << broken.err;
  EXPECT_EQ(broken.out.find("cannot reach"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlPlantedRows, ::testing::Values(QvSqlBackend::kSqlite, QvSqlBackend::kPostgres),
                         [](const ::testing::TestParamInfo<QvSqlBackend::Kind>& info) {
                           return std::string(QvSqlBackend::Name(info.param));
                         });

}  // namespace
