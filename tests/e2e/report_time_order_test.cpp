// What a person reads of age goes by the report's own time; what decides
// (current, old, kept) goes by the order the store took the reports in. A
// server command runs four times on a growing tree; the three older runs
// are archived and imported back, so the newest run carries the lowest id
// of the report files. The reports database gets the same runs, the newest
// first, so there too it has the lowest id. Then, on both stores: the
// history runs oldest to newest and the lists newest first, by time; the
// hosts and users analyses count each input's report stored last, and
// "Keep Last Database Reports" trims the report stored first when a fifth
// run comes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/command_action.h"
#include "common/rule_testkit.h"
#include "common/store_fixture.h"
#include "e2e/cli_server.h"
#include "e2e/job_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestle/sql/KVX_SqlReportList.h"

namespace fs = std::filesystem;

namespace {

// What a run left in the store: its time and totals.
struct Made {
  std::string time;
  uint64_t space = 0;
};

class ReportTimeOrder : public QvCliServerTest, public ::testing::WithParamInterface<QvSqlBackend::Kind> {
 protected:
  // The target server's profile, before its start: this database, and
  // "Keep Last Database Reports" at keep (0 keeps every report).
  static bool Configure(const QvSqlBackend& backend, uint32_t keep = 5) {
    return QvEditNewProfile([&](KVX_SizeConfigUser* user) {
      backend.Configure(user);
      user->SetMaxReportsInDatabase(keep);
    });
  }

  QvToolRun On(AdminServer* server, std::vector<std::string> args) {
    return QvRunTool(m_toolHome.Path(), WithLogin(std::move(args), server->Port()));
  }

  // More files in the tree, some of them daemon's; then a run of Docs,
  // (Docs or its later name) in a second of its own: report times are kept
  // to the second.
  void GrowAndRun(AdminServer* server, int run, const char* command = "Docs") {
    for (int i = 0; i < 300; ++i) {
      const std::string file = "data/d" + std::to_string(i % 20) + "/r" + std::to_string(run) + "_" +
                               std::to_string(i);
      ASSERT_TRUE(m_tree.File(file, 100 + 37 * run + i % 300));
      if (i % 3 == 0) ASSERT_EQ(chown(m_tree.At(file).c_str(), 1, 1), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    QvToolRun executed = On(server, {"-server_execute_command", command});
    ASSERT_EQ(executed.exitCode, 0) << executed.out << executed.err;
    auto index = Records(server, 0);
    ASSERT_NE(index, nullptr);
    ASSERT_GT(index->Count(), 0u);
    const KVX_SizeReportInfo* made = index->GetTail()->GetPayload();
    m_made.push_back({made->GetTime(), made->GetTotalSpace()});
  }

  // The command Docs of server, changed by change.
  template <typename Change>
  static void ChangeDocs(AdminServer* server, Change change) {
    auto client = server->Login();
    ASSERT_NE(client, nullptr);
    KVX_List<uint32_t> commands;
    uint32_t docs = KVX_NO_ID;
    ASSERT_TRUE(client->GetCommandInfoList(&commands) && commands.GetItem("Docs", &docs));
    KVX_SizeCommand command(nullptr);
    ASSERT_TRUE(client->GetCommand(docs, &command));
    change(&command);
    ASSERT_TRUE(client->SetCommand(docs, &command));
  }

  static std::unique_ptr<KVX_SizeReportIndex> Records(AdminServer* server, uint32_t mode) {
    auto index = std::make_unique<KVX_SizeReportIndex>(nullptr, nullptr, nullptr);
    auto client = server->Login();
    uint32_t status = 0;
    if (client == nullptr || !client->GetReportIndex(mode, &status, index.get())) return nullptr;
    return index;
  }

  // The store's times, newest first as the lists show them.
  static std::vector<std::string> Times(AdminServer* server, uint32_t mode) {
    std::vector<std::string> times;
    auto index = Records(server, mode);
    if (index == nullptr) return times;
    KVX_List<KVX_SizeReportInfo*> list;
    index->FilterReports(0, 0, 0, 0, "", &list);
    KVX_SizeReportIndex::SortByReportTime(&list, 1);
    for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext())
      times.push_back(item->GetPayload()->GetTime());
    return times;
  }

  // A view of the store analysed on the server and read back, as the
  // client's windows and the tool read it; field 0 takes every report.
  static std::unique_ptr<KVX_SizeReportView> View(AdminServer* server, uint32_t mode, uint32_t analysis,
                                                  uint32_t field = 0, const std::string& value = "") {
    auto client = server->Login();
    uint32_t viewId = KVX_NO_ID;
    auto view = std::make_unique<KVX_SizeReportView>(nullptr, mode);
    if (client == nullptr ||
        !client->AddReportView(mode, field != 0 ? 1 : 0, field, KVX_MATCH_EQUALS, value.c_str(), &viewId))
      return nullptr;
    const bool ok = client->AnalyzeReports(viewId, analysis) && client->GetReportView(viewId, view.get());
    client->DeleteReportView(viewId);
    return ok ? std::move(view) : nullptr;
  }

  static std::map<std::string, uint64_t> UserSpace(KVX_SizeReportView* view) {
    std::map<std::string, uint64_t> space;
    KVX_List<uint64_t> values;
    uint64_t total = 0;
    if (view == nullptr || !view->BuildChartDataUsers(0, &values, &total)) return space;
    for (auto* item = values.GetHead(); item != nullptr; item = item->GetNext()) space[item->GetName()] = item->GetPayload();
    return space;
  }

  std::vector<Made> m_made;
};

TEST_P(ReportTimeOrder, PeopleReadByReportTimeTheStoreDecidesByStoreOrder) {
  const std::string skip = QvSqlBackend::SkipReason(GetParam());
  if (!skip.empty()) GTEST_SKIP() << skip;
  AdminServer target;  // its home is the current one from here on
  QvSqlBackend backend(GetParam(), target.Home().Path());
  ASSERT_TRUE(Configure(backend));
  ASSERT_TRUE(target.Start()) << target.Process().Output();
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof(host)), 0);

  ASSERT_TRUE(m_tree.Dir("data"));
  QvToolRun added = On(&target, {"-server_add_command", "Docs", "-dir", m_tree.At("data")});
  ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
  ASSERT_NO_FATAL_FAILURE(ChangeDocs(&target, [](KVX_SizeCommand* command) { command->SetShowUsers(1); }));
  for (int run = 1; run <= 4; ++run) ASSERT_NO_FATAL_FAILURE(GrowAndRun(&target, run));
  // A second host: a report the tool made, after the runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(m_tree.Dir("other"));
  QvToolRun made = RunBare({"-analyze", "-dir", m_tree.At("data"), "-host", "other", "-save_report",
                            m_tree.At("other/other.qvr")});
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;

  // Runs 1-3 archived and imported back; into the database the newest run
  // goes first.
  ASSERT_TRUE(m_tree.Dir("archive") && m_tree.Dir("newest"));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-server_archive_old_reports", "-reports_dir", m_tree.At("archive")},
                                             {"-server_export_reports", "-reports_dir", m_tree.At("newest")},
                                             {"-server_import_reports", "-reports_dir", m_tree.At("newest"), "-mode", "SQL"},
                                             {"-server_import_reports", "-reports_dir", m_tree.At("archive"), "-mode", "SQL"},
                                             {"-server_import_reports", "-reports_dir", m_tree.At("other"), "-mode", "SQL"},
                                             {"-server_import_reports", "-reports_dir", m_tree.At("archive")},
                                             {"-server_import_reports", "-reports_dir", m_tree.At("other")}}) {
    QvToolRun step = On(&target, args);
    ASSERT_EQ(step.exitCode, 0) << args[0] << "\n" << step.out << step.err;
  }
  const Made& newest = m_made[3];
  for (uint32_t mode : {0u, 1u}) {
    auto index = Records(&target, mode);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->Count(), 5u) << mode;
    // The newest run has the lowest id of its command's reports.
    uint32_t lowest = KVX_NO_ID;
    std::string lowestTime;
    for (auto* item = index->GetHead(); item != nullptr; item = item->GetNext())
      if (strcmp(item->GetPayload()->GetHostName(), "other") != 0 && item->GetId() < lowest) {
        lowest = item->GetId();
        lowestTime = item->GetPayload()->GetTime();
      }
    ASSERT_EQ(lowestTime, newest.time) << mode;
  }

  // This host's report each store took last: the current one.
  auto CurrentOf = [&](uint32_t mode) {
    Made current;
    auto index = Records(&target, mode);
    uint32_t highest = 0;
    bool found = false;
    for (auto* item = index != nullptr ? index->GetHead() : nullptr; item != nullptr; item = item->GetNext())
      if (strcmp(item->GetPayload()->GetHostName(), host) == 0 && (!found || item->GetId() > highest)) {
        found = true;
        highest = item->GetId();
        current = {item->GetPayload()->GetTime(), item->GetPayload()->GetTotalSpace()};
      }
    return current;
  };
  const char* stores[] = {"report files, runs archived and imported back", "database, newest run stored first"};
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(stores[mode]);
    const Made current = CurrentOf(mode);
    ASSERT_NE(current.time, newest.time) << "an older run was stored after the newest";
    // Hosts: this host counts the report stored last, the other host its report.
    auto hosts = View(&target, mode, KVX_VIEW_ANALYSIS_HOSTS);
    ASSERT_NE(hosts, nullptr);
    KVX_SizeReportHost* self = nullptr;
    ASSERT_TRUE(hosts->GetHosts()->GetItem(host, &self)) << host;
    uint64_t files = 0, space = 0;
    ASSERT_TRUE(hosts->SumSelectedHost(self, &files, &space));
    EXPECT_EQ(space, current.space);
    KVX_List<uint64_t> ranked;
    uint64_t total = 0;
    ASSERT_TRUE(hosts->BuildChartDataHosts(0, &ranked, &total));
    ASSERT_EQ(ranked.Count(), 2u);
    EXPECT_GE(ranked.GetHead()->GetPayload(), ranked.GetTail()->GetPayload());

    // Users of this host's runs: those of the report stored last alone.
    auto users = UserSpace(View(&target, mode, KVX_VIEW_ANALYSIS_USERS, KVX_FILTER_HOST, host).get());
    auto expected = UserSpace(View(&target, mode, KVX_VIEW_ANALYSIS_USERS, KVX_FILTER_TIME, current.time).get());
    EXPECT_EQ(expected.size(), 2u);
    EXPECT_EQ(users, expected);

    // History: the four runs oldest to newest.
    auto history = View(&target, mode, KVX_VIEW_ANALYSIS_HISTORY, KVX_FILTER_HOST, host);
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->GetHistoryCharts()->Count(), 1u);
    std::vector<std::string> points;
    for (auto* item = history->GetHistoryCharts()->GetHead()->GetPayload()->GetReports()->GetHead();
         item != nullptr; item = item->GetNext())
      points.push_back(item->GetPayload()->GetTime());
    EXPECT_EQ(points, (std::vector<std::string>{m_made[0].time, m_made[1].time, m_made[2].time, m_made[3].time}));
  }

  // The tool's analyses, on the report files: this host's line is the report
  // stored last; each user's, its owners with the other host's.
  {
    const Made current = CurrentOf(0);
    char size[64];
    QvToolRun hostsRun = On(&target, {"-server_analyze_hosts"});
    ASSERT_EQ(hostsRun.exitCode, 0) << hostsRun.out << hostsRun.err;
    const std::regex hostLine("\n" + std::string(host) + " +[0-9,.]+ Files +([^\n]+)\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(hostsRun.out, found, hostLine)) << hostsRun.out;
    EXPECT_EQ(found[1].str(), KVX_FormatSize(current.space, size, sizeof(size))) << hostsRun.out;
    auto expected = UserSpace(View(&target, 0, KVX_VIEW_ANALYSIS_USERS, KVX_FILTER_TIME, current.time).get());
    for (const auto& [name, space] : UserSpace(View(&target, 0, KVX_VIEW_ANALYSIS_USERS, KVX_FILTER_HOST, "other").get()))
      expected[name] += space;
    QvToolRun usersRun = On(&target, {"-server_analyze_users"});
    ASSERT_EQ(usersRun.exitCode, 0) << usersRun.out << usersRun.err;
    ASSERT_EQ(expected.size(), 2u);
    for (const auto& [name, space] : expected) {
      const std::regex userLine("\n" + name + " +[0-9,.]+ Files +([^\n]+)\n");
      ASSERT_TRUE(std::regex_search(usersRun.out, found, userLine)) << name << "\n" << usersRun.out;
      EXPECT_EQ(found[1].str(), KVX_FormatSize(space, size, sizeof(size))) << name << "\n" << usersRun.out;
    }
  }

  // The tool's list: newest first, whatever the ids.
  QvToolRun shown = On(&target, {"-server_show_reports"});
  ASSERT_EQ(shown.exitCode, 0) << shown.out << shown.err;
  std::vector<std::string> listed;
  const std::regex line("\\n[0-9]+ +[0-9/-]+ ([0-9:]+) ");
  for (auto it = std::sregex_iterator(shown.out.begin(), shown.out.end(), line); it != std::sregex_iterator(); ++it)
    listed.push_back((*it)[1]);
  EXPECT_EQ(listed, Times(&target, 0)) << shown.out;
  EXPECT_TRUE(std::is_sorted(listed.rbegin(), listed.rend())) << shown.out;

  // A fifth run over "Keep Last Database Reports" 5, stored in the report
  // files and by the command's action in the database: in each the report
  // stored first goes, whatever its time: the newest of the first four runs,
  // never archived in the report files and imported first into the database.
  ASSERT_NO_FATAL_FAILURE(ChangeDocs(&target, [](KVX_SizeCommand* command) {
    ASSERT_TRUE(QvAddAction(command, 9 /* store the report in the database */));
  }));
  ASSERT_NO_FATAL_FAILURE(GrowAndRun(&target, 5));
  // The database is trimmed after the run, on the store's own thread.
  ASSERT_TRUE(QvWaitUntil([&] { return Times(&target, 1).size() == 5; })) << target.Process().Output();
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(stores[mode]);
    std::vector<std::string> times = Times(&target, mode);
    ASSERT_EQ(times.size(), 5u);
    EXPECT_EQ(std::count(times.begin(), times.end(), m_made[3].time), 0);
    for (int run : {0, 1, 2, 4}) EXPECT_EQ(std::count(times.begin(), times.end(), m_made[run].time), 1) << run;
  }

  // Renamed, the command starts a history of its own, which names the
  // earlier one, also once every earlier report was archived and imported
  // back.
  {
    auto client = target.Login();
    ASSERT_NE(client, nullptr);
    KVX_List<uint32_t> commands;
    uint32_t docs = KVX_NO_ID;
    ASSERT_TRUE(client->GetCommandInfoList(&commands) && commands.GetItem("Docs", &docs));
    ASSERT_TRUE(client->RenameCommand(docs, "Docs Renamed"));
  }
  for (int run = 6; run <= 7; ++run) ASSERT_NO_FATAL_FAILURE(GrowAndRun(&target, run, "Docs Renamed"));
  ASSERT_TRUE(m_tree.Dir("archive2"));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-server_archive_old_reports", "-reports_dir", m_tree.At("archive2")},
                                             {"-server_import_reports", "-reports_dir", m_tree.At("archive2")}}) {
    QvToolRun step = On(&target, args);
    ASSERT_EQ(step.exitCode, 0) << args[0] << "\n" << step.out << step.err;
  }
  auto renamed = View(&target, 0, KVX_VIEW_ANALYSIS_HISTORY, KVX_FILTER_HOST, host);
  ASSERT_NE(renamed, nullptr);
  uint32_t chart = KVX_NO_ID;
  for (auto* item = renamed->GetHistoryCharts()->GetHead(); item != nullptr; item = item->GetNext())
    if (strcmp(item->GetPayload()->GetReportLabel(), "Docs Renamed") == 0) chart = item->GetPayload()->GetChartId();
  ASSERT_NE(chart, KVX_NO_ID);
  std::vector<std::string> names;
  ASSERT_TRUE(renamed->GetOtherCommandNames(chart, &names));
  EXPECT_EQ(names, std::vector<std::string>{"Docs"});
}

// The clock's offset to reach Unix time at now.
std::string ShiftTo(int64_t at) { return std::to_string(at - static_cast<int64_t>(time(nullptr))); }

// Reports of one host made by the tool in Tokyo, then UTC, then New York
// (each later run's local text is earlier), and of another host on both
// passes of the hour repeated when daylight saving ends in New York, imported
// newest first into the report files and the database. What a person reads
// (lists, history) goes by when the reports were made, in each store alike;
// what decides (current, old, kept) by the order the stores took them, also
// for a server restarted in another time zone.
TEST_P(ReportTimeOrder, ZonesAndTheRepeatedHourAgreeInEveryStore) {
  const std::string skip = QvSqlBackend::SkipReason(GetParam());
  if (!skip.empty()) GTEST_SKIP() << skip;
  if (access(kQvFakeTime, R_OK) != 0) GTEST_SKIP() << "no faketime";
  AdminServer target;
  QvSqlBackend backend(GetParam(), target.Home().Path());
  ASSERT_TRUE(Configure(backend, 0));
  ASSERT_TRUE(target.Start()) << target.Process().Output();
  char self[256] = {};
  ASSERT_EQ(gethostname(self, sizeof(self)), 0);

  // 2026-11-01 in New York: 01:40 daylight time, then 01:10 standard time.
  const int64_t firstPass = 1793511600, secondPass = firstPass + 30 * 60;  // 05:40 and 06:10 UTC
  struct Run {
    const char* name;
    const char* host;
    const char* dir;
    std::string clock;
  } runs[] = {
      {"Tokyo", "tzh", "zone", QvClockPrefix("Asia/Tokyo")},
      {"UTC", "tzh", "zone", QvClockPrefix("UTC")},
      {"New York", "tzh", "zone", QvClockPrefix("America/New_York")},
      {"01:40 EDT", "dsth", "dst", QvClockPrefix("America/New_York", ShiftTo(firstPass))},
      {"01:10 EST", "dsth", "dst", QvClockPrefix("America/New_York", ShiftTo(secondPass))},
  };
  const int kRuns = 5;
  for (int i = 0; i < kRuns; ++i) {
    // The folder grows, so each run's total tells it.
    for (int f = 0; f <= i; ++f)
      ASSERT_TRUE(m_tree.File(std::string(runs[i].dir) + "/f" + std::to_string(i) + "_" + std::to_string(f),
                              runs[i].dir[0] == 'z' ? 1000 : 10));
    const std::string out = "made/" + std::to_string(kRuns - i);  // imported newest first
    ASSERT_TRUE(m_tree.Dir(out));
    QvToolRun made = RunBare({"-analyze", "-dir", m_tree.At(runs[i].dir), "-host", runs[i].host, "-save_report",
                              m_tree.At(out + "/r.qvr")},
                             runs[i].clock);
    ASSERT_EQ(made.exitCode, 0) << runs[i].name << made.out << made.err;
  }
  for (int n = 1; n <= kRuns; ++n)
    for (const char* mode : {"QVC", "SQL"}) {
      QvToolRun step = On(&target, {"-server_import_reports", "-reports_dir", m_tree.At("made/" + std::to_string(n)),
                                    "-mode", mode});
      ASSERT_EQ(step.exitCode, 0) << step.out << step.err;
    }
  // Each run by its total; the local texts the old order went by.
  std::map<uint64_t, std::string> names;
  {
    auto index = Records(&target, 0);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->Count(), 5u);
    // Ids follow the import order: made/1 first.
    std::map<uint32_t, uint64_t> byId;
    for (auto* item = index->GetHead(); item != nullptr; item = item->GetNext())
      byId[item->GetId()] = item->GetPayload()->GetTotalSpace();
    int imported = 1;
    for (const auto& [id, space] : byId) names[space] = runs[kRuns - imported++].name;
    ASSERT_EQ(names.size(), 5u);
    // The two New York runs of 2026-11-01 show the hour they name, the later one the earlier text.
    for (auto* item = index->GetHead(); item != nullptr; item = item->GetNext()) {
      const std::string name = names[item->GetPayload()->GetTotalSpace()];
      if (name.size() == 9 && name[2] == ':')
        EXPECT_EQ(std::string(item->GetPayload()->GetTime()).substr(0, 5), name.substr(0, 5)) << name;
    }
  }
  auto Named = [&](uint64_t space) { return names.count(space) != 0 ? names[space] : std::to_string(space); };
  const std::vector<std::string> newestFirst = {"New York", "UTC", "Tokyo", "01:10 EST", "01:40 EDT"};

  const char* stores[] = {"report files", "database"};
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(stores[mode]);
    // Lists: the store's records as a client orders them, and the tool's.
    auto index = Records(&target, mode);
    ASSERT_NE(index, nullptr);
    KVX_List<KVX_SizeReportInfo*> list;
    index->FilterReports(0, 0, 0, 0, "", &list);
    KVX_SizeReportIndex::SortByReportTime(&list, 1);
    std::vector<std::string> listed, shownOrder;
    std::map<uint32_t, uint64_t> spaceOf;
    for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext()) {
      listed.push_back(Named(item->GetPayload()->GetTotalSpace()));
      spaceOf[item->GetPayload()->GetReportId()] = item->GetPayload()->GetTotalSpace();
    }
    EXPECT_EQ(listed, newestFirst);
    QvToolRun shown = On(&target, {"-server_show_reports", "-mode", mode == 0 ? "QVC" : "SQL"});
    ASSERT_EQ(shown.exitCode, 0) << shown.out << shown.err;
    const std::regex line("\n([0-9]+) +[0-9/-]+ [0-9:]+ ");
    for (auto it = std::sregex_iterator(shown.out.begin(), shown.out.end(), line); it != std::sregex_iterator(); ++it)
      shownOrder.push_back(Named(spaceOf[static_cast<uint32_t>(std::stoul((*it)[1]))]));
    EXPECT_EQ(shownOrder, newestFirst) << shown.out;

    // Hosts and users read each input's report stored last.
    auto hosts = View(&target, mode, KVX_VIEW_ANALYSIS_HOSTS);
    ASSERT_NE(hosts, nullptr);
    const std::map<std::string, std::string> newest = {{"tzh", "Tokyo"}, {"dsth", "01:40 EDT"}};
    for (const auto& [host, expected] : newest) {
      KVX_SizeReportHost* found = nullptr;
      ASSERT_TRUE(hosts->GetHosts()->GetItem(host.c_str(), &found)) << host;
      uint64_t files = 0, space = 0;
      ASSERT_TRUE(hosts->SumSelectedHost(found, &files, &space));
      EXPECT_EQ(Named(space), expected) << host;
      uint64_t owned = 0;
      auto users = View(&target, mode, KVX_VIEW_ANALYSIS_USERS, KVX_FILTER_HOST, host);
      for (const auto& [user, bytes] : UserSpace(users.get())) owned += bytes;
      EXPECT_EQ(Named(owned), expected) << host;
    }
    // History: oldest to newest, per host.
    for (const auto& [host, expected] : std::map<std::string, std::vector<std::string>>{
             {"tzh", {"Tokyo", "UTC", "New York"}}, {"dsth", {"01:40 EDT", "01:10 EST"}}}) {
      auto history = View(&target, mode, KVX_VIEW_ANALYSIS_HISTORY, KVX_FILTER_HOST, host);
      ASSERT_NE(history, nullptr);
      ASSERT_EQ(history->GetHistoryCharts()->Count(), 1u) << host;
      std::vector<std::string> points;
      for (auto* item = history->GetHistoryCharts()->GetHead()->GetPayload()->GetReports()->GetHead(); item != nullptr;
           item = item->GetNext())
        points.push_back(Named(item->GetPayload()->GetTotalSpace()));
      EXPECT_EQ(points, expected) << host;
    }
  }
  {
    char size[64];
    QvToolRun hostsRun = On(&target, {"-server_analyze_hosts"});
    ASSERT_EQ(hostsRun.exitCode, 0) << hostsRun.out << hostsRun.err;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(hostsRun.out, found, std::regex("\ntzh +[0-9,.]+ Files +([^\n]+)\n")))
        << hostsRun.out;
    uint64_t tokyo = 0;
    for (const auto& [space, name] : names)
      if (name == "Tokyo") tokyo = space;
    EXPECT_EQ(found[1].str(), KVX_FormatSize(tokyo, size, sizeof(size))) << hostsRun.out;
  }

  // "Old" reports are those a run of the server follows: of reports brought
  // in alone, none, whatever their dates.
  auto Kept = [&](uint32_t mode) {
    std::vector<std::string> kept;
    auto index = Records(&target, mode);
    if (index == nullptr) return kept;
    KVX_List<KVX_SizeReportInfo*> list;
    index->FilterReports(0, 0, 0, 0, "", &list);
    KVX_SizeReportIndex::SortByReportTime(&list, 1);
    for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext())
      kept.push_back(Named(item->GetPayload()->GetTotalSpace()));
    return kept;
  };
  ASSERT_TRUE(m_tree.Dir("archive"));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-server_archive_old_reports", "-reports_dir", m_tree.At("archive")},
                                             {"-server_delete_old_reports"}}) {
    QvToolRun step = On(&target, args);
    ASSERT_EQ(step.exitCode, 0) << args[0] << "\n" << step.out << step.err;
    EXPECT_TRUE(QvHas(step.out, "No old disk space analysis reports to ")) << step.out;
    EXPECT_EQ(Kept(0), newestFirst) << args[0];
  }

  // Restarted in New York with "Keep Last Database Reports" 3, the server's
  // next run keeps the two reports stored last in each store (imported
  // last: UTC, then Tokyo), whatever their times or local texts.
  target.Process().Signal(SIGTERM);
  ASSERT_NE(target.Process().Wait(), -1) << target.Process().Output();
  ASSERT_TRUE(Configure(backend, 3));
  {
    RuleScopedTz zone("America/New_York");
    ASSERT_TRUE(target.Start()) << target.Process().Output();
  }
  ASSERT_TRUE(m_tree.File("zone/last", 5000));
  QvToolRun added = On(&target, {"-server_add_command", "Docs", "-dir", m_tree.At("zone")});
  ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
  ASSERT_NO_FATAL_FAILURE(ChangeDocs(&target, [](KVX_SizeCommand* command) {
    ASSERT_TRUE(QvAddAction(command, 9 /* store the report in the database */));
  }));
  QvToolRun executed = On(&target, {"-server_execute_command", "Docs"});
  ASSERT_EQ(executed.exitCode, 0) << executed.out << executed.err;
  {
    auto index = Records(&target, 0);
    ASSERT_NE(index, nullptr);
    for (auto* item = index->GetHead(); item != nullptr; item = item->GetNext())
      if (strcmp(item->GetPayload()->GetHostName(), self) == 0) names[item->GetPayload()->GetTotalSpace()] = "run";
  }
  for (uint32_t mode : {0u, 1u})
    EXPECT_EQ(Kept(mode), (std::vector<std::string>{"run", "UTC", "Tokyo"})) << stores[mode];
}

// Two runs of one folder in one second are two reports: both are stored,
// both archived come back, and importing either again finds it.
TEST_P(ReportTimeOrder, TwoRunsOfOneSecondComeBackFromTheArchive) {
  const std::string skip = QvSqlBackend::SkipReason(GetParam());
  if (!skip.empty()) GTEST_SKIP() << skip;
  if (access(kQvFakeTime, R_OK) != 0) GTEST_SKIP() << "no faketime";
  AdminServer target;
  QvSqlBackend backend(GetParam(), target.Home().Path());
  ASSERT_TRUE(Configure(backend, 0));
  ASSERT_TRUE(target.Start()) << target.Process().Output();

  // Both runs start their clock at the same second: a run that takes longer
  // than that to start on a busy machine is made again. Which of the two
  // scanned first is whichever started faster.
  std::string times[2];
  uint64_t exact[2] = {};
  for (int attempt = 0; attempt < 5 && (times[0].empty() || times[0] != times[1]); ++attempt) {
    for (int run = 0; run < 2; ++run) {
      ASSERT_TRUE(m_tree.File("pair/f" + std::to_string(attempt) + "_" + std::to_string(run), 100 + run));
      const std::string dir = "p" + std::to_string(run + 1);
      ASSERT_TRUE(m_tree.Dir(dir));
      QvToolRun made = RunBare({"-analyze", "-dir", m_tree.At("pair"), "-host", "pairh", "-save_report",
                                m_tree.At(dir + "/r.qvr")},
                               QvClockPrefix("UTC", "@2026-12-10 10:00:00"));
      ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
      KVX_SizeReport report(nullptr, nullptr, nullptr);
      uint32_t error = 0;
      ASSERT_TRUE(report.Load(m_tree.At(dir + "/r.qvr").c_str(), 1, nullptr, &error)) << error;
      times[run] = std::string(report.GetDate()) + " " + report.GetTime();
      exact[run] = report.GetAbsTime();
    }
  }
  ASSERT_EQ(times[0], times[1]) << "the two runs never started in one second";
  ASSERT_NE(exact[0], exact[1]);
  const std::string newer = exact[1] > exact[0] ? "p2" : "p1", older = newer == "p2" ? "p1" : "p2";

  auto Count = [&](uint32_t mode) {
    auto index = Records(&target, mode);
    return index != nullptr ? index->Count() : 0u;
  };
  auto Import = [&](const std::string& dir, const char* mode, const char* said) {
    QvToolRun step = On(&target, {"-server_import_reports", "-reports_dir", m_tree.At(dir), "-mode", mode});
    EXPECT_EQ(step.exitCode, 0) << step.out << step.err;
    EXPECT_TRUE(QvHas(step.out, std::string(" ... ") + said + "\n")) << dir << " " << mode << "\n" << step.out;
  };
  // The newer run first, as a store that had archived the older one holds it.
  for (const char* mode : {"QVC", "SQL"}) Import(newer, mode, "OK");
  Import(older, "QVC", "OK");
  ASSERT_EQ(Count(0), 2u);
  ASSERT_TRUE(m_tree.Dir("archive"));
  // Reports brought in with no run after them are no old reports: both are
  // archived whole.
  QvToolRun archived = On(&target, {"-server_archive_all_reports", "-reports_dir", m_tree.At("archive")});
  ASSERT_EQ(archived.exitCode, 0) << archived.out << archived.err;
  ASSERT_EQ(Count(0), 0u);
  for (const char* mode : {"QVC", "SQL"}) {
    Import("archive", mode, "OK");
    Import("archive", mode, "Already Exists");
    Import(newer, mode, "Already Exists");
  }
  EXPECT_EQ(Count(0), 2u);
  EXPECT_EQ(Count(1), 2u);
}

// A record made before reports kept the moment they were made holds only a
// local date and time. The server reads it in its own zone, once, and every
// viewer lists the store in that one order, wherever the viewer is: three
// runs an hour apart in UTC, the middle one's exact time gone from the
// index file and from the database row, listed from three zones.
TEST_P(ReportTimeOrder, RecordsWithoutTheExactTimeListInTheServersOrderInEveryZone) {
  const std::string skip = QvSqlBackend::SkipReason(GetParam());
  if (!skip.empty()) GTEST_SKIP() << skip;
  if (access(kQvFakeTime, R_OK) != 0) GTEST_SKIP() << "no faketime";
  AdminServer target;
  QvSqlBackend backend(GetParam(), target.Home().Path());
  ASSERT_TRUE(Configure(backend, 0));
  auto StartInUtc = [&] {
    RuleScopedTz zone("UTC");
    return target.Start();
  };
  ASSERT_TRUE(StartInUtc()) << target.Process().Output();
  const char* const at[] = {"@2026-12-10 10:00:00", "@2026-12-10 11:00:00", "@2026-12-10 12:00:00"};
  for (int run = 0; run < 3; ++run) {
    const std::string dir = "old" + std::to_string(run);
    ASSERT_TRUE(m_tree.File(dir + "/data/f", 1000u * (run + 1)) && m_tree.Dir(dir + "/made"));
    QvToolRun made = RunBare({"-analyze", "-dir", m_tree.At(dir + "/data"), "-host", "oldh", "-save_report",
                              m_tree.At(dir + "/made/r.qvr")},
                             QvClockPrefix("UTC", at[run]));
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    for (const char* mode : {"QVC", "SQL"}) {
      QvToolRun step = On(&target, {"-server_import_reports", "-reports_dir", m_tree.At(dir + "/made"), "-mode", mode});
      ASSERT_EQ(step.exitCode, 0) << step.out << step.err;
    }
  }
  // Each store's id of each run, by its size.
  std::map<uint32_t, uint64_t> spaceOf[2];
  uint32_t middle[2] = {KVX_NO_ID, KVX_NO_ID};
  for (uint32_t mode : {0u, 1u}) {
    auto index = Records(&target, mode);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->Count(), 3u);
    for (auto* item = index->GetHead(); item != nullptr; item = item->GetNext()) {
      spaceOf[mode][item->GetId()] = item->GetPayload()->GetTotalSpace();
      if (item->GetPayload()->GetTotalSpace() == 2000) middle[mode] = item->GetId();
    }
    ASSERT_NE(middle[mode], KVX_NO_ID);
  }
  {
    KVX_SqlInterface db;
    ASSERT_TRUE(db.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), nullptr, 0));
    const std::string sql =
        "UPDATE " KVX_SQL_TABLE_REPORTS " SET report_instant = NULL WHERE report_id = " + std::to_string(middle[1]);
    ASSERT_TRUE(db.ExecuteSql(sql.c_str()));
  }
  target.Process().Signal(SIGTERM);
  ASSERT_NE(target.Process().Wait(), -1) << target.Process().Output();
  std::string indexFile;
  for (const auto& entry : fs::recursive_directory_iterator(target.Home().Path()))
    if (entry.path().filename() == "report_index.qvx") indexFile = entry.path();
  ASSERT_FALSE(indexFile.empty());
  {
    KVX_ConfigObj stored("SizeReportIndex");
    uint32_t error = 0;
    ASSERT_TRUE(stored.Load(indexFile.c_str(), &error)) << error;
    int cleared = 0;
    for (KVX_Field* field = stored.GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
      auto* record = static_cast<KVX_ConfigObj*>(field);
      uint32_t id = KVX_NO_ID;
      if (!record->GetField("ReportId", &id) || id != middle[0]) continue;
      KVX_Field* exact = nullptr;
      ASSERT_TRUE(record->GetFieldByName("AbsTime", &exact) && exact->SetValueText("0", 1));
      ++cleared;
    }
    ASSERT_EQ(cleared, 1);
    ASSERT_TRUE(stored.Save(indexFile.c_str(), 1017, 9, &error)) << error;
  }
  ASSERT_TRUE(StartInUtc()) << target.Process().Output();

  const std::vector<uint64_t> newestFirst = {3000, 2000, 1000};
  for (const char* zone : {"UTC", "Asia/Tokyo", "America/New_York"}) {
    SCOPED_TRACE(zone);
    for (uint32_t mode : {0u, 1u}) {
      // A client's list, sorted where the client is.
      std::vector<uint64_t> listed;
      {
        RuleScopedTz viewer(zone);
        auto index = Records(&target, mode);
        ASSERT_NE(index, nullptr);
        KVX_List<KVX_SizeReportInfo*> list;
        index->FilterReports(0, 0, 0, 0, "", &list);
        KVX_SizeReportIndex::SortByReportTime(&list, 1);
        for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext())
          listed.push_back(item->GetPayload()->GetTotalSpace());
      }
      EXPECT_EQ(listed, newestFirst) << mode;
      // The tool's list, run in that zone.
      QvToolRun shown = QvRunTool(m_toolHome.Path(),
                                  WithLogin({"-server_show_reports", "-mode", mode == 0 ? "QVC" : "SQL"}, target.Port()),
                                  QvClockPrefix(zone));
      ASSERT_EQ(shown.exitCode, 0) << shown.out << shown.err;
      std::vector<uint64_t> shownOrder;
      const std::regex line("\n([0-9]+) +[0-9/-]+ [0-9:]+ ");
      for (auto it = std::sregex_iterator(shown.out.begin(), shown.out.end(), line); it != std::sregex_iterator(); ++it)
        shownOrder.push_back(spaceOf[mode][static_cast<uint32_t>(std::stoul((*it)[1]))]);
      EXPECT_EQ(shownOrder, newestFirst) << mode << "\n" << shown.out;
    }
  }
}

// A database another writer filled with thousands of rows: "Keep Last
// Database Reports" 0 keeps every one of them through the runs' stores;
// set to 100, the next run ends as any run and the store then trims the
// rows stored first, batch after batch, down to 100: the first run, stored
// before the planted rows, goes; the two runs stored after them stay.
TEST_P(ReportTimeOrder, ZeroKeepsEveryRowAndATrimOfThousandsComesAfterTheRun) {
  const std::string skip = QvSqlBackend::SkipReason(GetParam());
  if (!skip.empty()) GTEST_SKIP() << skip;
  AdminServer target;
  QvSqlBackend backend(GetParam(), target.Home().Path());
  ASSERT_TRUE(Configure(backend, 0));
  ASSERT_TRUE(target.Start()) << target.Process().Output();
  ASSERT_TRUE(m_tree.Dir("data"));
  QvToolRun added = On(&target, {"-server_add_command", "Docs", "-dir", m_tree.At("data")});
  ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
  ASSERT_NO_FATAL_FAILURE(ChangeDocs(&target, [](KVX_SizeCommand* command) {
    ASSERT_TRUE(QvAddAction(command, 9 /* store the report in the database */));
  }));
  auto rows = [&]() -> uint64_t {
    KVX_SqlManager manager(nullptr, nullptr, nullptr);
    uint64_t listed = 0;
    if (!manager.Connect(backend.Dsn().c_str(), backend.User(), backend.Password(), nullptr, 0) ||
        !KVX_SqlReportList::CountRows(&manager, KVX_SQL_REPORT_DISK_SPACE, &listed, nullptr))
      return 0;
    return listed;
  };
  ASSERT_NO_FATAL_FAILURE(GrowAndRun(&target, 1));  // the store makes its tables
  constexpr uint32_t kPlanted = 3000;
  ASSERT_TRUE(backend.PlantReportRows(100000, kPlanted));
  ASSERT_NO_FATAL_FAILURE(GrowAndRun(&target, 2));
  EXPECT_EQ(rows(), kPlanted + 2u);

  {
    auto client = target.Login();
    ASSERT_NE(client, nullptr);
    KVP_Config product(135);
    KVX_ConfigObj params("Params");
    KVX_SizeConfigUser user(&product, &params);
    ASSERT_TRUE(client->GetProductConfig(&product) && client->GetUserConfig(&product, &user));
    user.SetMaxReportsInDatabase(100);
    ASSERT_TRUE(client->SetUserConfig(&user, KVX_CFG_PARTS_OPTIONS_DIALOG)) << client->GetRefusalReason();
  }
  ASSERT_NO_FATAL_FAILURE(GrowAndRun(&target, 3));
  ASSERT_TRUE(QvWaitUntil([&] { return rows() == 100; }, 300000)) << rows() << "\n" << target.Process().Output();
  const std::vector<std::string> times = Times(&target, 1);
  for (int run = 0; run < 3; ++run)
    EXPECT_EQ(std::count(times.begin(), times.end(), m_made[run].time), run == 0 ? 0 : 1) << run;
  target.Process().Signal(SIGINT);
  target.Process().Wait(60000);
  EXPECT_FALSE(QvHas(target.Process().Output(), "nothing of it is committed")) << target.Process().Output();
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportTimeOrder, ::testing::Values(QvSqlBackend::kSqlite, QvSqlBackend::kPostgres),
                         [](const ::testing::TestParamInfo<QvSqlBackend::Kind>& info) {
                           return std::string(QvSqlBackend::Name(info.param));
                         });

}  // namespace
