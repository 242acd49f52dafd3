// The report browser in a real browser (see web_browser_fixture.h): a
// command's results walked down, up and home, the chart mode, and a scanned
// folder whose name is markup.
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/store_fixture.h"
#include "e2e/cli_tool.h"
#include "e2e/web/web_browser_fixture.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportView.h"

namespace {

constexpr const char* kMarkupName = "<img src=x onerror=alert(1)>";

class WebReportBrowserTest : public WebBrowserTest {
 protected:
  void SetUp() override {
    WebBrowserTest::SetUp();
    if (HasFatalFailure()) return;
    const std::string data = m_server.Home().File("data");
    const std::string odd = data + "/" + kMarkupName;
    std::filesystem::create_directories(odd);
    ASSERT_TRUE(QvWriteBytes(odd + "/inside.txt", "some bytes"));
    m_info["odd_dir"] = kMarkupName;
  }
};

TEST_F(WebReportBrowserTest, WalkChartModeAndMarkupNames) { Browse("web_wanalysis_cases:case_browser"); }

// Reports of two hosts, 3:1 in size, alpha's three times over: hosts and
// history analyses with their documents.
TEST_F(WebBrowserTest, HostsAndHistoryAnalyses) {
  const struct {
    const char* host;
    uint32_t files;
    const char* time;
  } kReports[] = {{"alpha", 3, "10:00:00"}, {"beta", 1, "10:00:00"}, {"alpha", 3, "11:00:00"},
                  {"alpha", 3, "12:00:00"}};
  int64_t seconds = 1714557600;
  for (const auto& item : kReports) {
    QvReportSpec spec;
    spec.host = item.host;
    spec.signature = std::string("sig-") + item.host;
    spec.owners = {{"alice", item.files}};
    spec.time = item.time;
    spec.absTime = KVX_UnixToAbsTime(seconds += 3600, 0);
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvMakeReport(&report, spec);
    uint32_t status = 0, id = 0;
    ASSERT_TRUE(m_client->AddReport(0, &report, &status, &id));
    ASSERT_EQ(status, 1u) << item.host << " " << item.time;
  }
  m_info["reports_dir"] = m_server.Home().File("reports");
  Browse("web_wanalysis_cases:case_analysis");
}

// A command run four times over a folder that grows, its three older
// reports archived and imported back by the tool, so they carry newer store
// ids than the last run; then the command renamed and run twice more. Each
// history reads oldest to newest: the client's view, the page and its
// document; the renamed command's page names its earlier reports.
TEST_F(WebBrowserTest, HistoryOfArchivedAndImportedReportsInTimeOrder) {
  const std::string docs = m_server.Home().File("docs");
  ASSERT_TRUE(QvMakeTree(docs, 40, 100));
  const uint32_t id = AddCommand("Docs", {docs});
  ASSERT_NE(id, KVX_NO_ID);
  auto run = [&](int extra) {
    // Report times are kept to the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(QvWriteBytes(docs + "/d0/new" + std::to_string(extra), "x"));
    uint32_t task = 0;
    ASSERT_TRUE(m_client->StartCommand(id, 0, &task));
    for (int i = 0; i < 1200 && Status(id) != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(Status(id), 1u);
  };
  for (int i = 0; i < 4; ++i) run(i);

  QvTempHome toolHome;
  const std::vector<std::string> login = {"-host", "127.0.0.1", "-port", std::to_string(m_server.Port()), "-user",
                                          kQvAdminUser, "-password_file",
                                          QvPasswordFile(toolHome.Path(), kQvAdminPassword), "-accept_new_server"};
  const std::string archive = m_server.Home().File("archive");
  std::filesystem::create_directories(archive);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-server_archive_old_reports", "-reports_dir",
                                                                          archive},
                                               std::vector<std::string>{"-server_import_reports", "-reports_dir",
                                                                          archive}}) {
    std::vector<std::string> line = args;
    line.insert(line.end(), login.begin(), login.end());
    QvToolRun tool = QvRunTool(toolHome.Path(), line);
    ASSERT_EQ(tool.exitCode, 0) << args[0] << tool.out << tool.err;
  }
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  uint32_t status = 0;
  ASSERT_TRUE(m_client->GetReportIndex(0, &status, &index));
  ASSERT_EQ(index.Count(), 4u);
  // The last run now has the lowest id.
  EXPECT_EQ(index.GetHead()->GetPayload()->GetTotalFiles(), 4004u);

  // What the client's history window draws.
  uint32_t viewId = KVX_NO_ID;
  KVX_SizeReportView view(nullptr, 0);
  ASSERT_TRUE(m_client->AddReportView(0, 0, 0, 0, "", &viewId));
  ASSERT_TRUE(m_client->AnalyzeReports(viewId, KVX_VIEW_ANALYSIS_HISTORY) && m_client->GetReportView(viewId, &view));
  m_client->DeleteReportView(viewId);
  ASSERT_EQ(view.GetHistoryCharts()->Count(), 1u);
  std::vector<uint32_t> files;
  for (auto* item = view.GetHistoryCharts()->GetHead()->GetPayload()->GetReports()->GetHead(); item != nullptr;
       item = item->GetNext()) {
    files.push_back(item->GetPayload()->GetTotalFiles());
    m_info["history"].push_back(std::string(item->GetPayload()->GetDate()) + " " + item->GetPayload()->GetTime());
  }
  EXPECT_EQ(files, (std::vector<uint32_t>{4001, 4002, 4003, 4004}));

  // Renamed, the command starts a history of its own.
  ASSERT_TRUE(m_client->RenameCommand(id, "Docs Renamed"));
  for (int i = 4; i < 6; ++i) run(i);
  m_info["reports_dir"] = m_server.Home().File("reports");
  Browse("web_wanalysis_cases:case_history_order");
}

}  // namespace
