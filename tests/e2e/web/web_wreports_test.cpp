// The report list, save, download and delete pages in a real browser (see
// web_browser_fixture.h and web_wreports_cases.py), over reports of real
// analyses of the fixture's commands.
#include "e2e/web/web_browser_fixture.h"

namespace {

class WebReportsTest : public WebBrowserTest {
 protected:
  // Runs the command to its end; the id of the report it stored.
  uint32_t Analyse(uint32_t commandId) {
    const uint32_t before = LastReport(commandId, nullptr);
    uint32_t taskId = 0;
    if (!m_client->StartCommand(commandId, 1, &taskId)) return KVX_NO_ID;
    uint32_t report = KVX_NO_ID;
    QvWaitUntil([&] {
      uint32_t status = 0;
      report = LastReport(commandId, &status);
      return (status == 1 || status == 17) && report != before && report != KVX_NO_ID;
    });
    return report;
  }

  uint32_t LastReport(uint32_t commandId, uint32_t* status) {
    uint32_t state = 0, lastTask = 0, lastReport = KVX_NO_ID, files = 0, errors = 0, perf = 0;
    KVX_ConfigObj* values = nullptr;
    if (!m_client->GetCommandStatusFull(commandId, &state, &lastTask, &lastReport, &files, &errors, &perf, &values))
      lastReport = KVX_NO_ID;
    if (values != nullptr) values->Destroy();
    if (status != nullptr) *status = state;
    return lastReport;
  }

  void AddReports(const std::vector<std::pair<std::string, std::string>>& runs) {
    m_info["reports_dir"] = m_server.Home().File("reports");
    for (const auto& [key, command] : runs) {
      const uint32_t id = Analyse(m_info["commands"][command]["id"].get<uint32_t>());
      ASSERT_NE(id, KVX_NO_ID) << key;
      m_info["reports"][key] = id;
    }
  }
};

TEST_F(WebReportsTest, ListSaveAndDownload) {
  AddReports({{"data", "data"}});
  Browse("web_wreports_cases:case_save");
}

TEST_F(WebReportsTest, DeleteOneAndAll) {
  AddReports({{"first", "data"}, {"second", "data"}, {"odd", "odd"}});
  Browse("web_wreports_cases:case_delete");
}

// What another user left in the reports folder is never served, nor a
// listed report given to him, nor a document of the server swapped for his
// page while the folder was open to him; his page runs nothing on the
// server's origin. Files of "nobody" are planted as the server runs.
TEST_F(WebReportsTest, PlantedFilesAndSwappedDocumentsAreNotServed) {
  if (geteuid() != 0) GTEST_SKIP() << "gives files to another user: needs root";
  constexpr uid_t kNobody = 65534;
  AddReports({{"data", "data"}, {"given", "data"}});
  if (HasFatalFailure()) return;
  const std::string reports = m_info["reports_dir"].get<std::string>();
  char given[32];
  snprintf(given, sizeof given, "/report_%06u.qvr", m_info["reports"]["given"].get<uint32_t>());
  ASSERT_EQ(chown((reports + given).c_str(), kNobody, kNobody), 0);
  const std::string page = "<html><head><title>planted</title></head><body><p id='planted'>his page</p>"
                           "<script>document.title = 'ran on the origin';</script></body></html>";
  for (const char* name : {"report_4294967294.qvr", "report_000009.qvr", "quorvella_report_0_20261214_101010.html"}) {
    ASSERT_TRUE(QvWriteBytes(reports + "/" + name, page)) << name;
    ASSERT_EQ(chown((reports + "/" + name).c_str(), kNobody, kNobody), 0) << name;
  }
  m_info["planted"] = {"report_4294967294.qvr", "report_000009.qvr", "quorvella_report_0_20261214_101010.html",
                       given + 1};
  m_info["page"] = page;
  m_info["nobody"] = kNobody;
  Browse("web_wreports_cases:case_planted");
  const std::string refused = "report file refused - " + reports + given + " is a file of user nobody";
  EXPECT_NE(m_server.Process().Output().find(refused), std::string::npos) << m_server.Process().Output();
}

// A command analysed three times by the server, as a user would.
TEST_F(WebReportsTest, HistoryOfACommandAnalysedThreeTimes) {
  AddReports({{"first", "data"}, {"second", "data"}, {"third", "data"}});
  Browse("web_wreports_cases:case_history");
}

// View Results of a folder of many thousand files, analysed by the server:
// the browser gets the folder a page of rows at a time, with the total said
// and links to the other pages (the last one part full).
TEST_F(WebReportsTest, ResultsOfABigFolderComeInPages) {
  constexpr int kFiles = 20500;
  const std::string big = m_server.Home().File("big");
  ASSERT_EQ(mkdir(big.c_str(), 0755), 0);
  for (int i = 0; i < kFiles; ++i) {
    const int fd = open((big + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << i;
    close(fd);
  }
  const uint32_t command = AddCommand("Big", {big});
  ASSERT_NE(command, KVX_NO_ID);
  m_info["commands"]["big"] = {{"id", command}, {"files", kFiles}};
  AddReports({{"big", "big"}});
  Browse("web_wreports_cases:case_big_folder");
}

}  // namespace
