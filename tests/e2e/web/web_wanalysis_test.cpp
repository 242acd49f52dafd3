// The report browser in a real browser (see web_browser_fixture.h): a
// command's results walked down, up and home, the chart mode, and a scanned
// folder whose name is markup.
#include <filesystem>

#include "common/store_fixture.h"
#include "e2e/web/web_browser_fixture.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/model/report/KVX_SizeReport.h"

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

}  // namespace
