// Logins for share inputs come from the profile's share list, and the
// server's share control marks each auto-connect share with its outcome.
#include <gtest/gtest.h>

#include <string>

#include "common/profile_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/net/KVX_NetDrive.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_NetShareInfo.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/net/KVX_NetShareCtrl.h"

namespace {

class NetShareProfile : public ::testing::Test {
 protected:
  void SetUp() override { KVX_SetNetworkDriveRoot(m_home.Path().c_str()); }
  void TearDown() override { KVX_SetNetworkDriveRoot(nullptr); }
  KVX_NetShareInfo* Add(const char* name, int customLogin, const char* user, const char* password, int autoConnect) {
    auto* share = new KVX_NetShareInfo();
    share->SetShareName(name);
    share->SetUseCustomLogin(customLogin);
    share->SetUserName(user);
    share->SetPassword(password);
    share->SetAutoConnect(autoConnect);
    if (!m_user.GetNetShares()->AddShare(share)) {
      delete share;
      return nullptr;
    }
    return share;
  }
  QvTempHome m_home;
  KVP_Config m_config{135};
  KVX_ConfigObj m_params{"Params"};
  KVX_SizeConfigUser m_user{&m_config, &m_params};
};

TEST_F(NetShareProfile, ShareInputsTakeTheLoginOfTheirEntry) {
  Add("\\\\Files\\Public", 0, "ignored", "ignored", 0);
  Add("//files/team", 1, "CORP\\ann", "s3cret", 0);
  Add("//other/team", 1, "bob", "other", 0);
  struct Case {
    const char* input;
    int found;
    const char* user;
    const char* password;
  } cases[] = {
      {"//files/team", 1, "CORP\\ann", "s3cret"},
      {"\\\\FILES\\Team\\", 1, "CORP\\ann", "s3cret"},  // another spelling of the same share
      {"//files/public", 1, "", ""},                    // no login of its own: guest
      {"//files:1445/team", 0, "", ""},                 // another server
      {"//files/unknown", 0, "", ""},
      {"/srv/data", 0, "", ""},
  };
  for (const Case& c : cases) {
    char user[260] = "x";
    char password[260] = "x";
    EXPECT_EQ(KVX_NetShareCtrl::GetShareLogin(&m_user, c.input, user, sizeof(user), password, sizeof(password)),
              c.found)
        << c.input;
    EXPECT_STREQ(user, c.user) << c.input;
    EXPECT_STREQ(password, c.password) << c.input;
  }
}

// Nothing answers on port 9 of loopback: the auto-connect share fails, the
// other one is left as it was.
TEST_F(NetShareProfile, AutoConnectSharesGetTheirOutcome) {
  KVX_NetShareInfo* automatic = Add("//127.0.0.1:9/none", 0, "", "", 1);
  KVX_NetShareInfo* manual = Add("//127.0.0.1:9/other", 0, "", "", 0);
  ASSERT_NE(automatic, nullptr);
  ASSERT_NE(manual, nullptr);
  m_user.GetNetShares()->SetSharesStatus(KVX_SHARE_IDLE);
  std::mutex lock;
  KVX_NetShareCtrl control;
  control.SetStateLock(&lock);
  ASSERT_EQ(control.ConnectNetworkShares(m_user.GetNetShares(), 0), 1);
  ASSERT_EQ(control.Wait(60000), KVX_WAIT_OK);
  EXPECT_EQ(automatic->GetStatus(), KVX_SHARE_FAILED);
  EXPECT_EQ(automatic->GetTotalDiskSpace(), 0u);
  EXPECT_EQ(manual->GetStatus(), KVX_SHARE_IDLE);
  // A finished run can be followed by another.
  EXPECT_EQ(control.ConnectNetworkShares(m_user.GetNetShares(), 0), 1);
  EXPECT_EQ(control.StopAll(), 1);
  EXPECT_NE(automatic->GetStatus(), KVX_SHARE_CONNECTING);
}

}  // namespace
