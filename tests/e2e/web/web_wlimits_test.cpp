// The values' limits in a real browser (see web_browser_fixture.h): no field
// cuts what is typed or pasted, a longer value is refused by name with the
// form kept, and a value at its limit is kept whole and works.
#include <string>

#include "e2e/web/web_browser_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvcore/model/config/KVP_Config.h"
#include "libqvcore/model/jobs/KVX_PeriodicJobs.h"
#include "libqvcore/model/config/KVX_SizeConfigUser.h"

namespace {

using WebLimitsTest = WebBrowserTest;

TEST_F(WebLimitsTest, NoFieldCutsAndLongerValuesAreRefusedByName) {
  std::string letters;
  for (int i = 0; i < 4095; ++i) letters += "\xE2\x82\xAC";
  m_info["password"] = letters;
  Browse("web_wlimits_cases:case_limits");
  if (IsSkipped()) return;
  // What the pages saved, whole; nothing refused was kept.
  auto client = m_server.Login(kQvAdminUser, letters.c_str());
  ASSERT_NE(client, nullptr) << "the password set on the web logs in on the control port";
  EXPECT_EQ(m_server.Login(kQvAdminUser, letters.substr(0, 259 * 3).c_str()), nullptr);
  KVX_ConfigObj params("Params");
  KVP_Config config(135);
  KVX_SizeConfigUser user(&config, &params);
  ASSERT_TRUE(client->GetUserConfig(&config, &user));
  EXPECT_EQ(std::string(user.GetEmailServer()), std::string(259, 'h'));
  EXPECT_EQ(std::string(user.GetEmailAccount()), std::string(259, 'u'));
  EXPECT_EQ(std::string(user.GetEmailAddress()), "reports@" + std::string(251, 'e'));
  EXPECT_STRNE(user.GetOdbcDataSource(), "QvLimits");
  EXPECT_EQ(user.GetPeriodicJobs()->Count(), 0u);
}

}  // namespace
