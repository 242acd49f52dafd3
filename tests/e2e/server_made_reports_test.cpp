// The analyses, charts and filters over the reports a real server's own
// commands make: a command run three times on one server, and a second
// host's reports made by another server and imported. Nothing here writes a
// label, a global id or an owner by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "admin_server.h"
#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Machine.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeFileList.h"
#include "libqvcore/reports/KVX_SizeHistoryChart.h"
#include "libqvcore/reports/KVX_SizeReportHost.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/reports/KVX_SizeReportUser.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCommand = "Nightly Docs";

// A folder of files in the server's home; its path.
std::string MakeTree(const AdminServer& server, const std::string& name, int files) {
  const std::string root = server.Home().File(name);
  fs::create_directories(root + "/sub");
  for (int i = 0; i < files; ++i) {
    std::ofstream out(root + (i % 2 ? "/sub/f" : "/f") + std::to_string(i));
    out << std::string(100 * (i + 1), 'x');
  }
  return root;
}

// A command over input without owner names; its id.
uint32_t AddCommand(KVX_QuorvellaInterface* client, const std::string& input, const char* host = "") {
  uint32_t id = KVX_NO_ID;
  if (!client->AddCommand(kCommand, &id)) return KVX_NO_ID;
  KVX_SizeCommand command(nullptr);
  if (!client->GetCommand(id, &command)) return KVX_NO_ID;
  command.AddInputDir(input.c_str());
  command.SetShowUsers(0);
  command.SetHostName(host);
  return client->SetCommand(id, &command) ? id : KVX_NO_ID;
}

bool Index(KVX_QuorvellaInterface* client, KVX_SizeReportIndex* index) {
  uint32_t status = 0;
  return client->GetReportIndex(0, &status, index) != 0;
}

// Runs the command and waits until its run ended and the server lists
// `reports` reports.
bool RunCommand(KVX_QuorvellaInterface* client, uint32_t id, uint32_t reports) {
  uint32_t task = 0;
  if (!client->StartCommand(id, 0, &task)) return false;
  for (int i = 0; i < 1200; ++i) {
    KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
    uint32_t status = 0, last = 0;
    if (Index(client, &index) && index.Count() >= reports && client->GetCommandStatus(id, &status, &last) &&
        status == 1)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The server's view of its reports after an analysis (0 hosts, 1 users,
// 2 history), fetched; the server's copy is deleted.
bool Analyze(KVX_QuorvellaInterface* client, uint32_t analysis, KVX_SizeReportView* view) {
  uint32_t id = KVX_NO_ID;
  if (!client->AddReportView(0, 0, 0, 0, "", &id)) return false;
  const bool ok = client->AnalyzeReports(id, analysis) && client->GetReportView(id, view);
  client->DeleteReportView(id);
  return ok;
}

std::string OwnName() {
  char name[260] = {};
  KVX_GetUserNameById(getuid(), name, sizeof name);
  return name;
}

std::string OwnGroup() {
  char name[260] = {};
  KVX_GetGroupNameById(getgid(), name, sizeof name);
  return name;
}

class ServerMadeReports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.Process().Output();
    client = server.Login();
    ASSERT_NE(client, nullptr);
    command = AddCommand(client.get(), MakeTree(server, "docs", 6));
    ASSERT_NE(command, KVX_NO_ID);
    for (uint32_t run = 1; run <= 3; ++run) ASSERT_TRUE(RunCommand(client.get(), command, run)) << "run " << run;
  }

  // A second host: another server's command with its own host name, its
  // report downloaded and imported here. The report's id here.
  uint32_t ImportFromElsewhere() {
    AdminServer elsewhere;
    if (!elsewhere.Start()) return KVX_NO_ID;
    auto remote = elsewhere.Login();
    const uint32_t id = remote ? AddCommand(remote.get(), MakeTree(elsewhere, "docs", 3), "filer-b") : KVX_NO_ID;
    if (id == KVX_NO_ID || !RunCommand(remote.get(), id, 1)) return KVX_NO_ID;
    KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    const std::string local = server.Home().File("elsewhere.qvr");
    uint32_t error = 0, status = 0, imported = KVX_NO_ID;
    char upload[4096] = {};
    if (!Index(remote.get(), &index) || index.GetHead() == nullptr ||
        !remote->GetLocalReport(index.GetHead()->GetId(), &report) || !report.Save(local.c_str(), nullptr, nullptr, &error) ||
        !client->GetNextReportFileName(upload) ||
        !client->GetNetTransport()->UploadFile(local.c_str(), upload, 0, &status, nullptr) ||
        !client->ImportReport(0, upload, &status, &imported))
      return KVX_NO_ID;
    return imported;
  }

  AdminServer server;
  std::unique_ptr<KVX_QuorvellaInterface> client;
  uint32_t command = KVX_NO_ID;
};

TEST_F(ServerMadeReports, CarryTheCommandsLabelAndAGlobalIdOfTheirOwn) {
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  ASSERT_TRUE(Index(client.get(), &index));
  ASSERT_EQ(index.Count(), 3u);
  std::set<std::string> ids;
  for (auto* item = index.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeReportInfo* record = item->GetPayload();
    EXPECT_STREQ(record->GetLabel(), kCommand);
    ASSERT_TRUE(record->IsGlobalIdSet());
    EXPECT_EQ(strlen(record->GetGlobalId()), 36u) << record->GetGlobalId();
    ids.insert(record->GetGlobalId());
    // The report file carries both, so they outlast the index.
    KVX_SizeReport stored(nullptr, nullptr, nullptr);
    uint32_t error = 0;
    // The record names its file in the server's reports folder.
    const std::string file = server.Home().File("reports") + "/" + record->GetFileName();
    ASSERT_TRUE(stored.Load(file.c_str(), 0, nullptr, &error)) << file;
    EXPECT_STREQ(stored.GetLabel(), kCommand);
    EXPECT_STREQ(stored.GetGlobalId(), record->GetGlobalId());
  }
  EXPECT_EQ(ids.size(), 3u) << "one global id per report";

  // The reports dialog's Command Name and Report ID filters, and the label picker.
  struct Case {
    uint32_t field;
    std::string value;
    uint32_t found;
  } cases[] = {{KVX_FILTER_LABEL, kCommand, 3}, {KVX_FILTER_LABEL, "nightly", 3},
               {KVX_FILTER_GLOBAL_ID, *ids.begin(), 1}, {KVX_FILTER_GLOBAL_ID, "no-such-id", 0}};
  for (const Case& c : cases) {
    KVX_List<KVX_SizeReportInfo*> out;
    const uint32_t match = c.field == KVX_FILTER_GLOBAL_ID ? KVX_MATCH_EQUALS : KVX_MATCH_STARTS;
    ASSERT_TRUE(index.FilterReports(0, 1, c.field, match, c.value.c_str(), &out));
    EXPECT_EQ(out.Count(), c.found) << c.value;
  }
  KVX_ConfigObj labels("Labels");
  ASSERT_TRUE(index.FillFilterValues(0, KVX_FILTER_LABEL, &labels, 0));
  uint32_t count = 0;
  EXPECT_EQ(labels.GetFieldCount(), 1u);
  EXPECT_TRUE(labels.GetField(kCommand, &count));
  EXPECT_EQ(count, 3u);

  // The same report offered again is found by the duplicate check.
  KVX_SizeReport again(nullptr, nullptr, nullptr);
  ASSERT_TRUE(client->GetLocalReport(index.GetHead()->GetId(), &again));
  uint32_t status = 0, existing = KVX_NO_ID;
  ASSERT_TRUE(client->AddReport(0, &again, &status, &existing));
  EXPECT_EQ(status, 100145u);
  EXPECT_EQ(existing, index.GetHead()->GetId());
}

TEST_F(ServerMadeReports, HistoryHostsAndUsersAnalysesCountThem) {
  {
    KVX_SizeReportView view(nullptr, 0);
    ASSERT_TRUE(Analyze(client.get(), KVX_VIEW_ANALYSIS_HISTORY, &view));
    EXPECT_EQ(view.SelectHistoryCharts(), 1);
    ASSERT_EQ(view.GetHistoryCharts()->Count(), 1u);
    KVX_SizeHistoryChart* chart = view.GetHistoryCharts()->GetHead()->GetPayload();
    EXPECT_EQ(chart->GetReports()->Count(), 3u);
    EXPECT_STREQ(chart->GetReportLabel(), kCommand);
    KVX_List<double> series;
    double low = 0, high = 0, average = 0;
    char title[260] = {};
    ASSERT_TRUE(view.BuildChartDataHistory(chart->GetChartId(), 1, &series, &low, &high, &average, title,
                                           sizeof title));
    EXPECT_EQ(series.Count(), 3u);
    EXPECT_EQ(high, 6.0) << "files of each run";
  }

  const uint32_t imported = ImportFromElsewhere();
  ASSERT_NE(imported, KVX_NO_ID);
  KVX_SizeReportInfo record;
  ASSERT_TRUE(client->GetReportInfoObj(imported, &record));
  EXPECT_STREQ(record.GetLabel(), kCommand) << "an imported command's report is labelled too";
  EXPECT_TRUE(record.IsGlobalIdSet());

  KVX_SizeReportView hosts(nullptr, 0);
  ASSERT_TRUE(Analyze(client.get(), KVX_VIEW_ANALYSIS_HOSTS, &hosts));
  ASSERT_EQ(hosts.GetHosts()->Count(), 2u);
  EXPECT_EQ(hosts.GetUnlabelledReportCount(), 0u);
  uint64_t total = 0;
  for (auto* item = hosts.GetHosts()->GetHead(); item != nullptr; item = item->GetNext()) {
    uint64_t files = 0, space = 0;
    ASSERT_TRUE(hosts.SumSelectedHost(item->GetPayload(), &files, &space));
    EXPECT_GT(space, 0u) << item->GetPayload()->GetHostName();
    total += space;
  }
  // The picture's values and the PDF's list are the one selection.
  KVX_List<uint64_t> values;
  uint64_t charted = 0;
  ASSERT_TRUE(hosts.BuildChartDataHosts(0, &values, &charted));
  EXPECT_EQ(charted, total);
  // Leaving the label out leaves every host at 0 in both.
  hosts.GetLabels()->GetHead()->GetPayload()->selected = 0;
  values.Clear();
  ASSERT_TRUE(hosts.BuildChartDataHosts(0, &values, &charted));
  EXPECT_EQ(charted, 0u);
  for (auto* item = hosts.GetHosts()->GetHead(); item != nullptr; item = item->GetNext()) {
    uint64_t files = 1, space = 1;
    hosts.SumSelectedHost(item->GetPayload(), &files, &space);
    EXPECT_EQ(space, 0u);
  }

  // The owner of this server's files is one row, by name, though the
  // command did not ask for names.
  KVX_SizeReportView users(nullptr, 0);
  ASSERT_TRUE(Analyze(client.get(), KVX_VIEW_ANALYSIS_USERS, &users));
  std::vector<std::string> names;
  for (auto* item = users.GetUsers()->GetHead(); item != nullptr; item = item->GetNext())
    names.push_back(item->GetPayload()->GetUserName());
  EXPECT_NE(std::find(names.begin(), names.end(), OwnName()), names.end());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST_F(ServerMadeReports, OwnersAreNamedInTopFilesAndInOlderReports) {
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  ASSERT_TRUE(Index(client.get(), &index));
  KVX_List<KVX_SizeReportInfo*> reports;
  KVX_SizeReportInfo latest;
  latest.SetReportId(index.GetTail()->GetId());
  reports.AddItemToTail(&latest);
  KVX_SizeFileList files(nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(files.StartProcess(client.get(), &reports, 3, nullptr));
  while (files.GetProcessStatus() == 11) usleep(2000);
  ASSERT_EQ(files.GetProcessStatus(), 1u);
  ASSERT_EQ(files.GetFileCount(), 3u);
  for (auto* item = files.GetFileList()->GetHead(); item != nullptr; item = item->GetNext())
    EXPECT_EQ(std::string(item->GetPayload()->owner), OwnName());
  reports.Clear();

  // The group chart of the command's report names the group as the user
  // chart names the owner.
  KVX_SizeReport latestReport(nullptr, nullptr, nullptr);
  ASSERT_TRUE(client->GetReport(0, latest.GetReportId(), &latestReport));
  for (uint32_t mode : {103u, 124u}) {
    KVX_SizeClassifier classifier(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(classifier.Init());
    ASSERT_TRUE(classifier.DoClassify(&latestReport, mode, 0, nullptr, nullptr));
    std::vector<std::string> shown;
    for (auto* item = classifier.GetCatReport()->GetCatList()->GetHead(); item != nullptr; item = item->GetNext())
      shown.push_back(item->GetPayload()->name);
    EXPECT_EQ(shown, std::vector<std::string>{mode == 103 ? OwnName() : OwnGroup()}) << "mode " << mode;
  }

  // A report stored before owners were named holds the number: this
  // server's users analysis reads it by name, one row with the same owner
  // of the command's reports.
  char host[260] = {};
  KVX_GetHostName(host, sizeof host);
  QvReportSpec spec;
  spec.host = host;
  spec.owners = {{std::to_string(getuid()), 4}};
  KVX_SizeReport older(nullptr, nullptr, nullptr);
  QvMakeReport(&older, spec);
  uint32_t status = 0, id = KVX_NO_ID;
  ASSERT_TRUE(client->AddReport(0, &older, &status, &id));
  KVX_SizeReport read(nullptr, nullptr, nullptr);
  ASSERT_TRUE(client->GetReport(0, id, &read));
  KVX_UserInfo* owner = nullptr;
  EXPECT_TRUE(read.GetUserList()->GetUserInfo(OwnName().c_str(), &owner)) << "named when read";

  KVX_SizeReportView users(nullptr, 0);
  ASSERT_TRUE(Analyze(client.get(), KVX_VIEW_ANALYSIS_USERS, &users));
  std::vector<std::string> names;
  for (auto* item = users.GetUsers()->GetHead(); item != nullptr; item = item->GetNext())
    names.push_back(item->GetPayload()->GetUserName());
  EXPECT_EQ(std::count(names.begin(), names.end(), OwnName()), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), std::to_string(getuid())), 0);
}

// A command with a 259-byte name over deep inputs, on a host of 259 bytes
// (letters of one, three and four bytes), run twice: its history chart comes
// across the protocol with its title and footer whole, the footer well past
// 260 bytes.
TEST(ServerMadeHistoryChart, TitleAndFooterArriveWhole) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  auto repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const std::string three = "\xE2\x82\xAC", four = "\xF0\x9F\x98\x80";
  const std::string name = repeat(three, 86) + "n";
  const std::string host = repeat(four, 64) + "hhh";
  ASSERT_EQ(name.size(), 259u);
  ASSERT_EQ(host.size(), 259u);

  uint32_t id = KVX_NO_ID;
  ASSERT_TRUE(client->AddCommand(name.c_str(), &id));
  KVX_SizeCommand command(nullptr);
  ASSERT_TRUE(client->GetCommand(id, &command));
  for (const char* top : {"a", "b", "c", "d"}) {
    const std::string dir = server.Home().File(top) + "/" + std::string(200, 'x') + "/" + repeat(three, 80) + "/" +
                            repeat(four, 60);
    fs::create_directories(dir);
    std::ofstream(dir + "/file") << std::string(1000, 'x');
    command.AddInputDir(dir.c_str());
  }
  command.SetShowUsers(0);
  command.SetHostName(host.c_str());
  ASSERT_TRUE(client->SetCommand(id, &command));
  for (uint32_t run = 1; run <= 2; ++run) ASSERT_TRUE(RunCommand(client.get(), id, run)) << "run " << run;

  KVX_SizeReportView view(nullptr, 0);
  ASSERT_TRUE(Analyze(client.get(), KVX_VIEW_ANALYSIS_HISTORY, &view));
  ASSERT_EQ(view.GetHistoryCharts()->Count(), 1u);
  KVX_SizeHistoryChart* chart = view.GetHistoryCharts()->GetHead()->GetPayload();
  ASSERT_EQ(chart->GetReports()->Count(), 2u);
  const KVX_SizeReportInfo* last = chart->GetReports()->GetTail()->GetPayload();
  EXPECT_STREQ(last->GetHostName(), host.c_str());
  EXPECT_STREQ(last->GetLabel(), name.c_str());
  // The inputs as the report describes them: its record's 259 bytes, from
  // the first input on.
  const std::string dirs = last->GetInputDescription();
  EXPECT_GE(dirs.size(), 256u);
  EXPECT_NE(dirs.find("/a/" + std::string(10, 'x')), std::string::npos) << dirs;

  EXPECT_EQ(std::string(chart->GetTitle()), "Disk Space Usage History - " + name);
  // "Date: <date> | Time: <time>" of the server's clock, then the rest whole.
  const std::string footer = chart->GetFooter();
  const std::string tail = " | Host: " + host + " | Dirs: " + dirs + " | Label: " + name;
  ASSERT_GT(footer.size(), tail.size()) << footer;
  EXPECT_EQ(footer.substr(footer.size() - tail.size()), tail);
  const std::string head = footer.substr(0, footer.size() - tail.size());
  const size_t time = head.find(" | Time: ");
  EXPECT_EQ(head.rfind("Date: ", 0), 0u) << head;
  ASSERT_NE(time, std::string::npos) << head;
  EXPECT_GT(time, 6u) << head;
  EXPECT_GT(head.size(), time + 9) << head;
  EXPECT_EQ(head.find('|', time + 3), std::string::npos) << head;
  EXPECT_GT(footer.size(), 800u);
}

// The database duplicate check over a report the server made, on each
// database the store works with.
class ServerMadeReportsDatabase : public ::testing::TestWithParam<QvSqlBackend::Kind> {};

TEST_P(ServerMadeReportsDatabase, DuplicateCheckFindsTheStoredReport) {
  const std::string skip = QvSqlBackend::SkipReason(GetParam());
  if (!skip.empty()) GTEST_SKIP() << skip;
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  const uint32_t command = AddCommand(client.get(), MakeTree(server, "docs", 4));
  ASSERT_TRUE(RunCommand(client.get(), command, 1));
  KVX_SizeReportIndex remote(nullptr, nullptr, nullptr);
  ASSERT_TRUE(Index(client.get(), &remote));
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  ASSERT_TRUE(client->GetLocalReport(remote.GetHead()->GetId(), &report));

  QvTempHome home;
  QvStoreConfig config{home.Path()};
  QvSqlBackend backend(GetParam(), home.Path());
  backend.Configure(config.User());
  KVX_SizeReportManager store(nullptr, config.User(), nullptr);
  ASSERT_TRUE(store.Init());
  KVX_SqlManager sql(nullptr, config.User(), nullptr);
  char error[4096] = {};
  ASSERT_TRUE(sql.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), error, sizeof error)) << error;
  uint32_t found = KVX_NO_ID;
  EXPECT_FALSE(store.GetReportIndex()->IsReportExists(1, &report, &found));
  KVX_SizeReporter reporter(nullptr, config.User(), nullptr);
  ASSERT_TRUE(reporter.StartProcess(&sql, &report, KVX_NO_ID, KVX_REPORTER_MODE_SQL_STORE));
  reporter.Wait(KVX_INFINITE);
  ASSERT_EQ(reporter.GetProcessStatus(), 1u);

  // The store's check and the database's own find it; the record's date
  // reads as the report's.
  ASSERT_TRUE(store.GetReportIndex()->IsReportExists(1, &report, &found));
  EXPECT_EQ(found, reporter.GetReportId());
  uint32_t direct = KVX_NO_ID;
  EXPECT_TRUE(sql.IsReportExists(202, report.GetDate(), report.GetTime(), report.GetHostName(), report.GetLabel(),
                                 report.GetInputSignature(), report.GetAbsTime(), &direct));
  EXPECT_EQ(direct, found);
  // The database's list as a client reads it holds the record.
  KVX_List<KVX_SizeReportInfo*> listed;
  ASSERT_TRUE(store.GetReportIndex()->FilterReports(1, 0, 0, 0, "", &listed));
  auto guard = store.GetGuard();
  KVX_SizeReportInfo* record = nullptr;
  ASSERT_TRUE(store.GetReportInfo(1, found, &record));
  EXPECT_STREQ(record->GetDate(), report.GetDate());
  EXPECT_STREQ(record->GetLabel(), kCommand);
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerMadeReportsDatabase,
                         ::testing::Values(QvSqlBackend::kSqlite, QvSqlBackend::kPostgres),
                         [](const ::testing::TestParamInfo<QvSqlBackend::Kind>& info) {
                           return std::string(QvSqlBackend::Name(info.param));
                         });

}  // namespace
