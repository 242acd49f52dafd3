// A reports database whose host takes the connection and never answers: a
// connect to it ends at its bound with words that say so, and while it
// waits other connects of the process (to a healthy database, through the
// same driver or another) go through at once. Runs on SQLite, and on
// PostgreSQL too when QV_TEST_PG_DSN names a data source.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "common/silent_data_source.h"
#include "common/silent_peer.h"
#include "common/store_fixture.h"
#include "common/temp_tree.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

// The outcome of one connect, read on the thread that asked for it.
struct Outcome {
  int connected = 0;
  std::string error;
};

Outcome ConnectTo(const std::string& dsn, const std::string& user, const std::string& password) {
  KVX_SqlManager db(nullptr, nullptr, nullptr);
  Outcome outcome;
  char error[4096] = {};
  outcome.connected = db.Connect(dsn.c_str(), user.c_str(), password.c_str(), error, sizeof error);
  outcome.error = error;
  return outcome;
}

class SqlSilentHost : public ::testing::TestWithParam<QvSqlBackend::Kind> {};

TEST_P(SqlSilentHost, AConnectEndsAtItsBoundAndHoldsNoOtherConnect) {
  const std::string skip = QvSqlBackend::SkipReason(GetParam());
  if (!skip.empty()) GTEST_SKIP() << skip;
  if (!std::filesystem::exists(SilentDataSource::kDriver)) GTEST_SKIP() << "PostgreSQL ODBC driver missing";
  QvTempTree folder;
  QvSqlBackend healthy(GetParam(), folder.At("."));
  SilentPeer peer;
  ASSERT_TRUE(peer.Start());
  // The silent host's data source, beside the healthy one (SQLite's private
  // odbc.ini, or the PostgreSQL cluster's).
  static int counter = 0;
  const std::string silent = "QvSilentHost" + std::to_string(++counter);
  const char* iniFile = getenv("ODBCINI");
  ASSERT_NE(iniFile, nullptr);
  SilentDataSource source(iniFile, silent, peer.Port());
  ASSERT_TRUE(source.Added());

  std::atomic<bool> silentEnded{false};
  auto waiting = std::async(std::launch::async, [&] {
    Outcome outcome = ConnectTo(silent, "quorvella", "");
    silentEnded = true;
    return outcome;
  });
  // The connect is inside the driver, waiting for the host's answer.
  ASSERT_TRUE(peer.Accepted(1));
  // Meanwhile the healthy database is reached, twice over, and used.
  for (int round = 0; round < 2; ++round) {
    KVX_SqlManager db(nullptr, nullptr, nullptr);
    char error[4096] = {};
    ASSERT_TRUE(db.Connect(healthy.Dsn().c_str(), healthy.User(), healthy.Password(), error, sizeof error)) << error;
    int exists = 0;
    EXPECT_TRUE(db.IsTableExists(KVX_SQL_TABLE_REPORTS, &exists)) << db.GetErrorText();
    EXPECT_EQ(exists, 1);
  }
  // Long before the silent host's bound.
  EXPECT_FALSE(silentEnded.load()) << "a healthy connect waited for the silent one";

  const Outcome ended = waiting.get();
  EXPECT_EQ(ended.connected, 0);
  EXPECT_NE(ended.error.find("the database host did not answer within " + std::to_string(KVX_SQL_LOGIN_TIMEOUT_S) +
                             " seconds"),
            std::string::npos)
      << ended.error;
  // And after it, as at once as before.
  const Outcome after = ConnectTo(healthy.Dsn(), healthy.User(), healthy.Password());
  EXPECT_EQ(after.connected, 1) << after.error;
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlSilentHost, ::testing::Values(QvSqlBackend::kSqlite, QvSqlBackend::kPostgres),
                         [](const auto& info) { return std::string(QvSqlBackend::Name(info.param)); });

}  // namespace
