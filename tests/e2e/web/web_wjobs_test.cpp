// The periodic job pages and the about, OEM, message console and help pages
// in a real browser (cases in web_wjobs_cases.py); what the pages changed is
// read back over the control protocol.
#include <string>

#include "e2e/web/web_browser_fixture.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"

namespace {

TEST_F(WebBrowserTest, PeriodicJobPages) {
  Browse("web_wjobs_cases:case_jobs");
  if (IsSkipped() || HasFailure()) return;
  KVX_PeriodicJobs jobs;
  ASSERT_TRUE(m_client->GetPeriodicJobs(&jobs));
  ASSERT_EQ(jobs.Count(), 1u) << "the odd job was deleted";
  KVX_PeriodicJob* job = nullptr;
  ASSERT_TRUE(jobs.GetJobA("Nightly", &job));
  EXPECT_FALSE(job->IsEnabled()) << "disabled through its link";
  EXPECT_STREQ(job->GetTimeOfDay(), "09:30");
  EXPECT_EQ(job->GetTimeUnits(), 3u);
  EXPECT_TRUE(job->IsCommandScheduled(m_info["commands"]["data"]["id"].get<uint32_t>()));
}

TEST_F(WebBrowserTest, AboutOemConsoleAndHelp) {
  // The help pages live under the configured web server and directory.
  {
    KVP_Config config(135);
    ASSERT_TRUE(m_client->GetProductConfig(&config));
    config.SetWebServerName("help.example");
    config.SetWebDirectory("docs");
    ASSERT_TRUE(m_client->SetProductConfig(&config));
  }
  Browse("web_wjobs_cases:case_tools");
  if (IsSkipped() || HasFailure()) return;
  KVP_Config config(135);
  ASSERT_TRUE(m_client->GetProductConfig(&config));
  EXPECT_STREQ(config.GetOemVendorName(), kOddText);
  EXPECT_STREQ(config.GetOemVendorUrl(), "javascript:alert(1)");
  EXPECT_STREQ(config.GetOemProductUrl(), "https://example.org/help");
}

// Names at their limit of 259 bytes (one- and three-byte letters) keep every page in
// the window: the header's product name and the job form's commands are
// cut short on the screen, and Logout stays in view.
TEST_F(WebBrowserTest, NamesAtTheirLimitKeepThePagesInView) {
  // One letter and 86 of three bytes (the euro sign): 259 bytes.
  std::string euros;
  for (int i = 0; i < 86; ++i) euros += "\xE2\x82\xAC";
  {
    KVP_Config config(135);
    ASSERT_TRUE(m_client->GetProductConfig(&config));
    // The widest of one-byte letters.
    config.SetOemProductName(std::string(259, 'W').c_str());
    ASSERT_TRUE(m_client->SetProductConfig(&config));
  }
  const std::string input = m_server.Home().File("long names");
  ASSERT_TRUE(QvMakeTree(input, 1, 2));
  for (const char* first : {"A", "B"}) ASSERT_NE(AddCommand(first + euros, {input}), KVX_NO_ID);
  m_info["product"] = std::string(259, 'W');
  Browse("web_wjobs_cases:case_long_names");
}

TEST_F(WebBrowserTest, HelpOnAFreshServer) {
  Browse("web_wjobs_cases:case_fresh_help");
  if (IsSkipped() || HasFailure()) return;
  KVP_Config config(135);
  ASSERT_TRUE(m_client->GetProductConfig(&config));
  EXPECT_STREQ(config.GetWebServerName(), "help.example");
  EXPECT_STREQ(config.GetWebDirectory(), "docs");
}

}  // namespace
