// A real server whose reports database is on a host that takes the
// connection and never answers: a list (the tool's) and a store (a report
// object through the protocol) of that database each end at the connect's
// bound and say so; while they wait the server is
// pointed at a healthy database and lists and stores there at once; the
// tool's set-up of the silent data source ends at the same bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "common/holding_proxy.h"
#include "common/silent_data_source.h"
#include "common/silent_peer.h"
#include "common/store_fixture.h"
#include "e2e/cli_server.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"

namespace {

class ServerSilentDatabase : public QvCliServerTest, public ::testing::WithParamInterface<QvSqlBackend::Kind> {
 protected:
  QvToolRun On(AdminServer* server, std::vector<std::string> args) {
    return QvRunTool(m_toolHome.Path(), WithLogin(std::move(args), server->Port()));
  }
};

TEST_P(ServerSilentDatabase, ItsWaitsEndAtTheirBoundAndHoldNothingElse) {
  const std::string skip = QvSqlBackend::SkipReason(GetParam());
  if (!skip.empty()) GTEST_SKIP() << skip;
  if (!std::filesystem::exists(SilentDataSource::kDriver)) GTEST_SKIP() << "PostgreSQL ODBC driver missing";
  AdminServer target;
  QvSqlBackend healthy(GetParam(), target.Home().Path());
  SilentPeer peer;
  ASSERT_TRUE(peer.Start());
  const std::string silent = "QvSilentDb";
  const char* iniFile = getenv("ODBCINI");
  ASSERT_NE(iniFile, nullptr);
  SilentDataSource source(iniFile, silent, peer.Port());
  ASSERT_TRUE(source.Added());
  ASSERT_TRUE(QvEditNewProfile([&](KVX_SizeConfigUser* user) {
    user->SetEnableOdbc(1);
    user->SetOdbcDataSource(silent.c_str());
    user->SetOdbcUser("quorvella");
    user->SetOdbcPassword("unused");
    user->SetMaxReportsInDatabase(0);
  }));
  ASSERT_TRUE(target.Start()) << target.Process().Output();
  for (int i = 0; i < 500; ++i)
    ASSERT_TRUE(m_tree.File("data/d" + std::to_string(i % 20) + "/f" + std::to_string(i), 100 + i));
  ASSERT_TRUE(m_tree.Dir("made"));
  const QvToolRun made = RunBare({"-analyze", "-dir", m_tree.At("data"), "-save_report", m_tree.At("made/one.qvr")});
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;

  // A list and a store of the silent database, each waiting in the driver.
  auto list = std::async(std::launch::async, [&] { return On(&target, {"-server_show_reports", "-mode", "SQL"}); });
  ASSERT_TRUE(peer.Accepted(1)) << target.Process().Output();
  // The store through the protocol, as the client's and the tool's stores
  // of a report object reach it.
  auto storer = target.Login();
  ASSERT_NE(storer, nullptr);
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  uint32_t loadError = 0;
  ASSERT_TRUE(report.Load(m_tree.At("made/one.qvr").c_str(), 1, nullptr, &loadError)) << loadError;
  auto store = std::async(std::launch::async, [&] {
    uint32_t status = 0, id = KVX_NO_ID;
    const int stored = storer->AddReport(1, &report, &status, &id);
    return std::make_pair(stored, storer->GetRefusalReason());
  });
  ASSERT_TRUE(peer.Accepted(2)) << target.Process().Output();

  // Meanwhile the server is pointed at a healthy database, and stores and
  // lists there at once.
  {
    auto admin = target.Login();
    ASSERT_NE(admin, nullptr);
    KVX_ConfigObj params("Params");
    KVP_Config product(135);
    KVX_SizeConfigUser copy(&product, &params);
    ASSERT_EQ(admin->GetUserConfig(&product, &copy), 1);
    healthy.Configure(&copy);
    ASSERT_EQ(admin->SetUserConfig(&copy, KVX_CFG_PART_ALL), 1);
  }
  const QvToolRun stored =
      On(&target, {"-server_import_reports", "-reports_dir", m_tree.At("made"), "-mode", "SQL"});
  EXPECT_EQ(stored.exitCode, 0) << stored.out << stored.err;
  EXPECT_TRUE(QvHas(stored.out, "Importing Report 1 of 1 ... OK")) << stored.out;
  const QvToolRun listed = On(&target, {"-server_show_reports", "-mode", "SQL"});
  EXPECT_EQ(listed.exitCode, 0) << listed.out << listed.err;
  EXPECT_TRUE(QvHas(listed.out, m_tree.At("data"))) << listed.out;

  const std::string bound = "did not answer within " + std::to_string(KVX_SQL_LOGIN_TIMEOUT_S) + " seconds";
  const QvToolRun silentList = list.get();
  EXPECT_EQ(silentList.exitCode, 1) << silentList.out << silentList.err;
  EXPECT_TRUE(QvHas(silentList.out, "The server cannot list its SQL reports database: cannot connect to the ODBC "
                                    "data source " + silent))
      << silentList.out;
  EXPECT_TRUE(QvHas(silentList.out, bound)) << silentList.out;
  const auto silentStore = store.get();
  EXPECT_EQ(silentStore.first, 0);
  EXPECT_TRUE(QvHas(silentStore.second, "the reports database cannot be reached: ")) << silentStore.second;
  EXPECT_TRUE(QvHas(silentStore.second, bound)) << silentStore.second;
  EXPECT_TRUE(QvHas(target.Process().Output(), bound)) << target.Process().Output();

  // The tool's own set-up of the silent data source ends at the bound too.
  const std::string passwordFile = QvPasswordFile(m_tree.Path(), "unused");
  const QvToolRun setup = RunBare({"-setup_odbc", "-odbc_data_source", silent, "-odbc_user", "quorvella",
                                   "-odbc_password_file", passwordFile});
  EXPECT_EQ(setup.exitCode, 1) << setup.out << setup.err;
  EXPECT_TRUE(QvHas(setup.out, "Cannot connect to the specified ODBC data source")) << setup.out;
  EXPECT_TRUE(QvHas(setup.out, bound)) << setup.out;
}

// The tool's set-up of a data source whose host takes the login and then
// goes silent (the test's PostgreSQL behind a forwarder that passes the
// login through and nothing after): the driver waits without end, the tool
// gives the connect up at its own bound and says so.
class ToolSilentDatabase : public QvCliServerTest {};

TEST_F(ToolSilentDatabase, SetupOfAHostSilentAfterTheLoginEndsAtItsBound) {
  const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kPostgres);
  if (!skip.empty()) GTEST_SKIP() << skip;
  if (!std::filesystem::exists(SilentDataSource::kDriver)) GTEST_SKIP() << "PostgreSQL ODBC driver missing";
  QvSqlBackend cluster(QvSqlBackend::kPostgres, m_tree.Path());
  const char* iniFile = getenv("ODBCINI");
  const char* folder = getenv("QV_TEST_PG_CLUSTER");
  ASSERT_NE(iniFile, nullptr);
  ASSERT_NE(folder, nullptr);
  // The cluster's unix socket, named by the port of its data source.
  std::ifstream ini(iniFile);
  std::string line, port, database, user;
  bool inSource = false;
  while (std::getline(ini, line)) {
    if (!line.empty() && line[0] == '[') inSource = line == "[" + cluster.Dsn() + "]";
    else if (inSource && line.rfind("Port=", 0) == 0) port = line.substr(5);
    else if (inSource && line.rfind("Database=", 0) == 0) database = line.substr(9);
    else if (inSource && line.rfind("Username=", 0) == 0) user = line.substr(9);
  }
  ASSERT_FALSE(port.empty() || database.empty() || user.empty());
  HoldingProxy proxy;
  ASSERT_TRUE(proxy.Start(std::string(folder) + "/.s.PGSQL." + port));
  proxy.HoldAfterServer(HoldingProxy::ReadyForQuery());
  SilentDataSource source(iniFile, "QvLoginThenSilent", proxy.Port(), database, user);
  ASSERT_TRUE(source.Added());
  const std::string passwordFile = QvPasswordFile(m_tree.Path(), "unused");
  const QvToolRun setup = RunBare({"-setup_odbc", "-odbc_data_source", source.Name(), "-odbc_user", user,
                                   "-odbc_password_file", passwordFile});
  EXPECT_TRUE(proxy.Held(1));
  EXPECT_EQ(setup.exitCode, 1) << setup.out << setup.err;
  EXPECT_TRUE(QvHas(setup.out, "Cannot connect to the specified ODBC data source (the database host took the "
                               "connection and did not answer within " +
                                   std::to_string(KVX_SQL_LOGIN_TIMEOUT_S + 5) + " seconds"))
      << setup.out;
  // Nothing was saved.
  EXPECT_FALSE(QvHas(setup.out, "configuration saved")) << setup.out;
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerSilentDatabase,
                         ::testing::Values(QvSqlBackend::kSqlite, QvSqlBackend::kPostgres),
                         [](const ::testing::TestParamInfo<QvSqlBackend::Kind>& info) {
                           return std::string(QvSqlBackend::Name(info.param));
                         });

}  // namespace
