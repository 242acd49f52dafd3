// The periodic job pages and the about, OEM, message console and help pages
// in a real browser (cases in web_wjobs_cases.py); what the pages changed is
// read back over the control protocol.
#include <string>

#include "e2e/web/web_browser_fixture.h"
#include "libqvcore/model/config/KVP_Config.h"
#include "libqvcore/model/jobs/KVX_PeriodicJobs.h"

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

TEST_F(WebBrowserTest, HelpOnAFreshServer) {
  Browse("web_wjobs_cases:case_fresh_help");
  if (IsSkipped() || HasFailure()) return;
  KVP_Config config(135);
  ASSERT_TRUE(m_client->GetProductConfig(&config));
  EXPECT_STREQ(config.GetWebServerName(), "help.example");
  EXPECT_STREQ(config.GetWebDirectory(), "docs");
}

}  // namespace
