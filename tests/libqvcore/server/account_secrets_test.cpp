// The default account's password is kept only as a verifier, also when it
// arrives in the clear.
#include <gtest/gtest.h>

#include <string>

#include "libplinth/KVX_Password.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/server/KVX_AgentLogin.h"

namespace {

// Runs SecureAccounts three times on one user record, with the password empty, then in the clear,
// then already a verifier, checking the change count and the stored text each time.
TEST(AccountSecrets, ClearAdministratorPasswordBecomesAVerifierOnce) {
  KVP_Config config(KVP_PRODUCT_TYPE);
  KVX_SizeConfigUser user(&config, nullptr);
  int changed = 0;
  ASSERT_EQ(KVX_AgentLogin::SecureAccounts(&user, &changed), 1);
  EXPECT_EQ(changed, 0);
  EXPECT_STREQ(user.GetServerPassword(), "");

  user.SetServerPassword("clear admin");
  ASSERT_EQ(KVX_AgentLogin::SecureAccounts(&user, &changed), 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(KVX_CheckPasswordVerifier("clear admin", user.GetServerPassword()), 1);

  // Copied into a string so that the comparison below is with the text from before the third call.
  const std::string verifier = user.GetServerPassword();
  ASSERT_EQ(KVX_AgentLogin::SecureAccounts(&user, &changed), 1);
  // Still 1 from the second call, so 0 here also shows that the call sets the count afresh rather
  // than adding to it.
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(user.GetServerPassword(), verifier);
}

}  // namespace
