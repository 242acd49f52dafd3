// A console server's report store through the client API: records and whole
// reports, the files a connection may download and upload, imports only of
// names the server gave the importing connection, views that belong to the
// connection that made them, and the users analysis over the reports database.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "admin_server.h"
#include "job_server.h"
#include "common/profile_fixture.h"
#include "common/report_fixture.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace fs = std::filesystem;

namespace {

QvReportSpec Spec(const std::string& host, std::vector<std::pair<std::string, uint32_t>> owners) {
  QvReportSpec spec;
  spec.host = host;
  spec.owners = std::move(owners);
  return spec;
}

std::string ReportFile(const AdminServer& server, uint32_t id) {
  char name[32];
  snprintf(name, sizeof name, "report_%06" PRIu32 ".qvr", id);
  return server.Home().File("reports/") + name;
}

size_t CountReportFiles(const AdminServer& server) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(server.Home().File("reports"))) {
    uint32_t id = 0;
    if (KVX_SizeReportIndex::ParseReportFileName(entry.path().filename().c_str(), &id)) ++count;
  }
  return count;
}

// The server still serves requests.
bool Alive(KVX_QuorvellaInterface* client) {
  uint32_t id = 0;
  return client->IsReportExists(0, "", "", "", "", "", &id) == 1 && id == KVX_NO_ID;
}

class AgentReports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.Process().Output();
    client = server.Login();
    ASSERT_NE(client, nullptr);
  }

  // Stores a report made from spec through AddReportObj; its id.
  uint32_t Add(const QvReportSpec& spec) {
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvMakeReport(&report, spec);
    uint32_t status = 0, id = KVX_NO_ID;
    EXPECT_TRUE(client->AddReport(0, &report, &status, &id));
    EXPECT_EQ(status, 1u);
    return id;
  }

  AdminServer server;
  std::unique_ptr<KVX_QuorvellaInterface> client;
};

TEST_F(AgentReports, RecordsReportsAndTheirFiles) {
  const QvReportSpec spec = Spec("srv-01", {{"alice", 2}, {"bob", 1}});
  const uint32_t first = Add(spec);
  ASSERT_NE(first, KVX_NO_ID);
  EXPECT_TRUE(fs::exists(ReportFile(server, first)));

  // The same report again is found, not stored twice.
  {
    KVX_SizeReport again(nullptr, nullptr, nullptr);
    QvMakeReport(&again, spec);
    uint32_t status = 0, id = 99;
    ASSERT_TRUE(client->AddReport(0, &again, &status, &id));
    EXPECT_EQ(status, 100145u);
    EXPECT_EQ(id, first);
    EXPECT_EQ(CountReportFiles(server), 1u);
  }

  // Lookups by the five texts and by id; unknown ones answer without failing.
  struct {
    const char* host;
    uint32_t id;
  } lookups[] = {{"srv-01", first}, {"srv-99", KVX_NO_ID}};
  for (const auto& l : lookups) {
    uint32_t id = 7;
    ASSERT_TRUE(client->IsReportExists(0, spec.date.c_str(), spec.time.c_str(), l.host, spec.label.c_str(),
                                       spec.signature.c_str(), &id));
    EXPECT_EQ(id, l.id) << l.host;
  }
  struct {
    uint32_t id;
    uint32_t status;
    std::string date, time;
    uint32_t files;
  } infos[] = {{first, 1, spec.date, spec.time, 3}, {first + 100, 0, "", "", 0}};
  for (const auto& i : infos) {
    uint32_t status = 9, files = 9;
    char date[260] = "x", time[260] = "x";
    ASSERT_TRUE(client->GetReportInfo(0, i.id, &status, date, time, &files));
    EXPECT_EQ(std::make_tuple(status, std::string(date), std::string(time), files),
              std::make_tuple(i.status, i.date, i.time, i.files));
  }
  KVX_SizeReportInfo record;
  ASSERT_TRUE(client->GetReportInfoObj(first, &record));
  EXPECT_STREQ(record.GetHostName(), "srv-01");

  // The whole report, as an object and as the downloaded file.
  KVX_SizeReport made(nullptr, nullptr, nullptr);
  QvMakeReport(&made, spec);
  KVX_SizeReport viaObject(nullptr, nullptr, nullptr);
  ASSERT_TRUE(client->GetReport(0, first, &viaObject));
  EXPECT_EQ(QvCompareTrees(made.GetSizeTree(), viaObject.GetSizeTree()), "");
  KVX_SizeReport viaFile(nullptr, nullptr, nullptr);
  ASSERT_TRUE(client->GetLocalReport(first, &viaFile));
  EXPECT_STREQ(viaFile.GetHostName(), "srv-01");
  EXPECT_EQ(viaFile.GetTotalFiles(), 3u);
  // Only the file a reply named may be downloaded.
  uint32_t status = 0;
  const std::string copy = server.Home().File("index-copy");
  EXPECT_FALSE(client->GetNetTransport()->DownloadFile(server.Home().File("reports/report_index.qvx").c_str(),
                                                       copy.c_str(), 1, &status, nullptr));
  EXPECT_FALSE(fs::exists(copy));

  // Upload to the name given for it, then import: a new id with its own file.
  char upload[4096] = {};
  ASSERT_TRUE(client->GetNextReportFileName(upload));
  EXPECT_EQ(fs::path(upload).parent_path().parent_path(), fs::path(server.Home().File("reports/.upload")));
  KVX_SizeReport second(nullptr, nullptr, nullptr);
  QvMakeReport(&second, Spec("srv-02", {{"carol", 1}}));
  const std::string local = server.Home().File("second.qvr");
  uint32_t error = 0;
  ASSERT_TRUE(second.Save(local.c_str(), nullptr, nullptr, &error));
  ASSERT_TRUE(client->GetNetTransport()->UploadFile(local.c_str(), upload, 0, &status, nullptr)) << status;
  // Nothing else in the reports folder may be written by an upload.
  EXPECT_FALSE(client->GetNetTransport()->UploadFile(local.c_str(), ReportFile(server, 50).c_str(), 0, &status,
                                                     nullptr));
  EXPECT_FALSE(fs::exists(ReportFile(server, 50)));

  uint32_t importStatus = 0, imported = KVX_NO_ID;
  ASSERT_TRUE(client->ImportReport(0, upload, &importStatus, &imported));
  EXPECT_EQ(importStatus, 1u);
  EXPECT_NE(imported, first);
  EXPECT_TRUE(fs::exists(ReportFile(server, imported)));
  EXPECT_FALSE(fs::exists(upload));
  ASSERT_TRUE(client->GetReportInfoObj(imported, &record));
  EXPECT_STREQ(record.GetHostName(), "srv-02");
  // Imports read only from a staging folder.
  for (const std::string& path : {std::string("/etc/passwd"), ReportFile(server, first), local}) {
    EXPECT_FALSE(client->ImportReport(0, path.c_str(), &importStatus, &imported)) << path;
  }
  EXPECT_TRUE(fs::exists(local));

  // Only the connection that was given a name imports from it.
  {
    auto other = server.Login();
    ASSERT_NE(other, nullptr);
    // A report of its own: the one above is stored already.
    KVX_SizeReport third(nullptr, nullptr, nullptr);
    QvMakeReport(&third, Spec("srv-03", {{"dave", 1}}));
    const std::string thirdFile = server.Home().File("third.qvr");
    ASSERT_TRUE(third.Save(thirdFile.c_str(), nullptr, nullptr, &error));
    char name[4096] = {};
    ASSERT_TRUE(other->GetNextReportFileName(name));
    ASSERT_TRUE(other->GetNetTransport()->UploadFile(thirdFile.c_str(), name, 0, &status, nullptr)) << status;
    EXPECT_FALSE(client->ImportReport(0, name, &importStatus, &imported));
    EXPECT_TRUE(fs::exists(name));
    ASSERT_TRUE(other->ImportReport(0, name, &importStatus, &imported));
    EXPECT_EQ(importStatus, 1u);
    EXPECT_FALSE(other->ImportReport(0, name, &importStatus, &imported));  // once
    ASSERT_TRUE(other->DeleteReport(0, imported));
  }

  // What a connection staged and never imported goes when it disconnects.
  {
    auto staging = server.Login();
    ASSERT_NE(staging, nullptr);
    char name[4096] = {};
    ASSERT_TRUE(staging->GetNextReportFileName(name));
    ASSERT_TRUE(staging->GetNetTransport()->UploadFile(local.c_str(), name, 0, &status, nullptr)) << status;
    const fs::path folder = fs::path(name).parent_path();
    EXPECT_TRUE(fs::exists(name));
    staging.reset();
    for (int i = 0; i < 400 && fs::exists(folder); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(folder));
  }

  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  uint32_t reportsStatus = 0;
  ASSERT_TRUE(client->GetReportIndex(0, &reportsStatus, &index));
  EXPECT_EQ(index.Count(), 2u);
  EXPECT_NE(reportsStatus, 0u);

  // Deleting: the file goes; an unknown id is not an error.
  ASSERT_TRUE(client->DeleteReport(0, first));
  EXPECT_FALSE(fs::exists(ReportFile(server, first)));
  EXPECT_TRUE(client->DeleteReport(0, 4000));
  EXPECT_FALSE(client->GetReport(0, first, &viaObject));
  EXPECT_FALSE(client->GetReportFileName(first, upload));
  EXPECT_TRUE(Alive(client.get()));
}

TEST_F(AgentReports, ViewsBelongToTheirConnectionAndEndWithIt) {
  Add(Spec("srv-01", {{"alice", 2}}));
  Add(Spec("srv-02", {{"bob", 1}}));
  auto other = server.Login();
  ASSERT_NE(other, nullptr);

  uint32_t first = 9, second = 9;
  ASSERT_TRUE(client->AddReportView(0, 0, 0, 0, "", &first));
  ASSERT_TRUE(client->AddReportView(0, 1, KVX_FILTER_HOST, KVX_MATCH_EQUALS, "srv-02", &second));

  struct {
    uint32_t view;
    std::vector<std::string> hosts;
  } cases[] = {{first, {"srv-01", "srv-02"}}, {second, {"srv-02"}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(client->AnalyzeReports(c.view, 1));
    KVX_SizeReportView view(nullptr, 0);
    ASSERT_TRUE(client->GetReportView(c.view, &view));
    std::vector<std::string> hosts;
    for (auto* item = view.GetHosts()->GetHead(); item != nullptr; item = item->GetNext())
      hosts.push_back(item->GetPayload()->GetHostName());
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts, c.hosts) << c.view;
  }

  // Another connection of the same account reaches none of them: each use
  // is refused with the reason, and the views stay their maker's.
  const std::string notOurs = "no report view " + std::to_string(first) + " of this connection";
  KVX_SizeReportView foreign(nullptr, 0);
  EXPECT_FALSE(other->AnalyzeReports(first, 0));
  EXPECT_EQ(other->GetRefusalReason(), notOurs);
  EXPECT_FALSE(other->GetReportView(first, &foreign));
  EXPECT_FALSE(other->DeleteReportView(first));
  EXPECT_EQ(other->GetRefusalReason(), notOurs);
  KVX_SizeReportView kept(nullptr, 0);
  EXPECT_TRUE(client->GetReportView(first, &kept));

  ASSERT_TRUE(client->DeleteReportView(first));
  KVX_SizeReportView gone(nullptr, 0);
  EXPECT_FALSE(client->GetReportView(first, &gone));
  EXPECT_FALSE(client->DeleteReportView(first));
  EXPECT_FALSE(client->AnalyzeReports(second, 7));  // no such analysis
  EXPECT_TRUE(client->GetReportView(second, &kept));
  EXPECT_TRUE(Alive(client.get()));
}

TEST_F(AgentReports, ViewsAreCappedPerConnectionAndAccountAndFreedAtItsEnd) {
  Add(Spec("srv-01", {{"alice", 2}}));
  constexpr uint32_t kPerConnection = 8;
  constexpr uint32_t kPerAccount = 32;
  // Connections of one account, each holding as many views as it may.
  std::vector<std::unique_ptr<KVX_QuorvellaInterface>> connections;
  std::vector<std::vector<uint32_t>> held;
  for (uint32_t c = 0; c < kPerAccount / kPerConnection; ++c) {
    connections.push_back(c == 0 ? std::move(client) : server.Login());
    ASSERT_NE(connections.back(), nullptr);
    held.emplace_back();
    for (uint32_t v = 0; v < kPerConnection; ++v) {
      uint32_t id = KVX_NO_ID;
      ASSERT_TRUE(connections.back()->AddReportView(0, 0, 0, 0, "", &id)) << c << " " << v;
      held.back().push_back(id);
    }
    uint32_t id = KVX_NO_ID;
    EXPECT_FALSE(connections.back()->AddReportView(0, 0, 0, 0, "", &id));
    EXPECT_EQ(connections.back()->GetRefusalReason(),
              "this connection holds 8 report views, as many as one connection may: delete one first");
  }
  auto late = server.Login();
  ASSERT_NE(late, nullptr);
  uint32_t id = KVX_NO_ID;
  EXPECT_FALSE(late->AddReportView(0, 0, 0, 0, "", &id));
  EXPECT_EQ(late->GetRefusalReason(),
            "the connections of this account hold 32 report views, as many as one account may: delete one first");
  // A delete makes room again.
  ASSERT_TRUE(connections[1]->DeleteReportView(held[1].back()));
  ASSERT_TRUE(late->AddReportView(0, 0, 0, 0, "", &id));
  ASSERT_TRUE(late->DeleteReportView(id));
  ASSERT_TRUE(connections[1]->AddReportView(0, 0, 0, 0, "", &id));

  // A connection's views end with it: once the server has seen it go, the
  // account has room for them again, and their ids are no one's.
  const uint32_t ended = held[0].front();
  connections[0].reset();
  ASSERT_TRUE(QvWaitUntil([&] { return late->AddReportView(0, 0, 0, 0, "", &id) == 1; }, 60000));
  for (uint32_t v = 1; v < kPerConnection; ++v) ASSERT_TRUE(late->AddReportView(0, 0, 0, 0, "", &id)) << v;
  KVX_SizeReportView gone(nullptr, 0);
  EXPECT_FALSE(late->GetReportView(ended, &gone));
  EXPECT_TRUE(connections[2]->GetReportView(held[2].front(), &gone));
  EXPECT_EQ(server.Process().Output().find("AddressSanitizer"), std::string::npos);
}

// A report whose date or time text is none would list as something else:
// refused with the reason, sent whole or uploaded; its true form is taken.
TEST_F(AgentReports, AReportWhoseDateIsNoDateIsRefused) {
  struct {
    const char* date;
    const char* time;
    const char* reason;
  } cases[] = {
      {"2026-12-1\xff", "10:00:00", "the report's date is not a date (year-month-day): 2026-12-1\\xFF"},
      {"2026-02-30", "10:00:00", "the report's date is not a date (year-month-day): 2026-02-30"},
      {"2026-12-16", "25:00:00", "the report's time is not a time (hours:minutes:seconds): 25:00:00"},
  };
  uint32_t taken = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvMakeReport(&report, Spec("srv-date", {{"alice", 1}}));
    report.SetDate(c.date);
    report.SetTime(c.time);
    uint32_t status = 0, id = KVX_NO_ID;
    EXPECT_FALSE(client->AddReport(0, &report, &status, &id));
    EXPECT_EQ(client->GetRefusalReason(), c.reason);
    char upload[4096] = {};
    ASSERT_TRUE(client->GetNextReportFileName(upload));
    const std::string local = server.Home().File("dated.qvr");
    uint32_t error = 0;
    ASSERT_TRUE(report.Save(local.c_str(), nullptr, nullptr, &error));
    ASSERT_TRUE(client->GetNetTransport()->UploadFile(local.c_str(), upload, 0, &error, nullptr)) << error;
    EXPECT_FALSE(client->ImportReport(0, upload, &status, &id));
    EXPECT_EQ(client->GetRefusalReason(), c.reason);
    EXPECT_FALSE(fs::exists(upload));
  }
  KVX_SizeReport good(nullptr, nullptr, nullptr);
  QvMakeReport(&good, Spec("srv-date", {{"alice", 1}}));
  good.SetDate("2024/02/29");
  good.SetTime("23:59:59");
  uint32_t status = 0, id = KVX_NO_ID;
  EXPECT_TRUE(client->AddReport(0, &good, &status, &id));
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  ASSERT_TRUE(client->GetReportIndex(0, &status, &index));
  taken = index.Count();
  EXPECT_EQ(taken, 1u);
}

TEST_F(AgentReports, NoDatabaseViewWithoutTheDatabase) {
  // Without a reports database a database view cannot be made, and the
  // server goes on.
  uint32_t view = 9;
  EXPECT_FALSE(client->AddReportView(1, 0, 0, 0, "", &view));
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  uint32_t reportsStatus = 0;
  EXPECT_FALSE(client->GetReportIndex(1, &reportsStatus, &index));
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  EXPECT_FALSE(client->GetReport(1, 0, &report));
  EXPECT_TRUE(Alive(client.get()));
}

// Stores report in the database as a save to it does.
bool StoreInDatabase(const QvSqlBackend& backend, KVX_SizeConfigUser* user, const QvReportSpec& spec) {
  KVX_SizeReport report(nullptr, user, nullptr);
  QvMakeReport(&report, spec);
  KVX_SqlManager sql(nullptr, user, nullptr);
  char error[4096] = {};
  if (!sql.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), error, sizeof error)) return false;
  KVX_SizeReporter reporter(nullptr, user, nullptr);
  if (!reporter.StartProcess(&sql, &report, KVX_NO_ID, KVX_REPORTER_MODE_SQL_STORE)) return false;
  reporter.Wait(KVX_INFINITE);
  return reporter.GetProcessStatus() == 1;
}

TEST(AgentReportsDatabase, UsersAnalysisOfTheDatabaseReports) {
  const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  if (!skip.empty()) GTEST_SKIP() << skip;
  AdminServer server;
  // The server inherits the test's ODBCINI and reads the data source from its profile.
  QvSqlBackend backend(QvSqlBackend::kSqlite, server.Home().Path());
  {
    KVP_Config config(135);
    KVX_ConfigObj params("Params");
    KVX_SizeConfigUser user(&config, &params);
    uint32_t error = 0;
    ASSERT_TRUE(config.Init("quorvl", &error) && config.LoadConfig(&error) && user.Init(&config, nullptr, &error) &&
                user.InitDefConfig(&config))
        << error;
    backend.Configure(&user);
    ASSERT_TRUE(user.SaveConfig(&error)) << error;
    ASSERT_TRUE(StoreInDatabase(backend, &user, Spec("srv-01", {{"alice", 2}, {"bob", 1}})));
    ASSERT_TRUE(StoreInDatabase(backend, &user, Spec("srv-02", {{"carol", 3}, {"alice", 1}})));
  }
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);

  uint32_t view = 9;
  ASSERT_TRUE(client->AddReportView(1, 0, 0, 0, "", &view));
  ASSERT_TRUE(client->AnalyzeReports(view, 1));
  KVX_SizeReportView result(nullptr, 1);
  ASSERT_TRUE(client->GetReportView(view, &result));
  std::vector<std::pair<std::string, uint32_t>> users;
  for (auto* item = result.GetUsers()->GetHead(); item != nullptr; item = item->GetNext())
    users.emplace_back(item->GetPayload()->GetUserName(), item->GetPayload()->GetTotalFiles());
  std::sort(users.begin(), users.end());
  EXPECT_EQ(users, (std::vector<std::pair<std::string, uint32_t>>{{"alice", 3}, {"bob", 1}, {"carol", 3}}));

  // The database gone under an existing view: the analysis fails, the server goes on.
  fs::remove(server.Home().File("reports.db"));
  fs::create_directory(server.Home().File("reports.db"));
  EXPECT_FALSE(client->AnalyzeReports(view, 1));
  EXPECT_TRUE(Alive(client.get()));
}

}  // namespace
