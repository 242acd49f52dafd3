// Operating-system logon through PAM, against a test configuration that
// accepts one account.
#include <gtest/gtest.h>

#include <security/pam_appl.h>

#include <cerrno>
#include <string>

#include "common/pam_fixture.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_LogonUser.h"

namespace {

// `pamError` matters only when `result` is 0: it chooses between an error inside the PAM range and
// exactly EINVAL. A case with `result` 1 expects error 0 and ignores the flag.
struct LogonCase {
  const char* label;
  const char* user;
  const char* password;
  int result;
  bool pamError;  // else EINVAL
};

TEST(LogonUser, AcceptsOnlyTheAccountsRightPassword) {
  QvTestPam pam("ann", "right pw 'quoted'");
  ASSERT_TRUE(pam.IsReady());
  // "right pw" is the start of the configured password, so a comparison that stopped at the
  // shorter string would wrongly accept it. Null and empty values expect EINVAL, which sets them
  // apart from a refusal by PAM.
  const LogonCase cases[] = {
      {"right password", "ann", "right pw 'quoted'", 1, false},
      {"wrong password", "ann", "wrong", 0, true},
      {"password prefix", "ann", "right pw", 0, true},
      {"other user", "bob", "right pw 'quoted'", 0, true},
      {"empty password", "ann", "", 0, false},
      {"no password", "ann", nullptr, 0, false},
      {"no user", nullptr, "right pw 'quoted'", 0, false},
      {"empty user", "", "right pw 'quoted'", 0, false},
  };
  for (const LogonCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The preset is neither 0 nor EINVAL, so a call that left `error` unwritten would fail those
    // two checks.
    uint32_t error = 12345;
    EXPECT_EQ(KVX_LogonUser(c.user, c.password, 0, &error), c.result);
    if (c.result) {
      EXPECT_EQ(error, 0u);
    } else if (c.pamError) {
      EXPECT_GE(error, KVX_ERR_PAM_BASE);
      EXPECT_LE(error, KVX_ERR_PAM_LAST);
    } else {
      EXPECT_EQ(error, static_cast<uint32_t>(EINVAL));
    }
  }
}

// The superuser's password is never tried, even where PAM would take it.
TEST(LogonUser, RootNeverLogsIn) {
  QvTestPam pam("root", "root pw 1");
  ASSERT_TRUE(pam.IsReady());
  uint32_t error = 0;
  EXPECT_EQ(KVX_LogonUser("root", "root pw 1", 0, &error), 0);
  EXPECT_EQ(error, KVX_ERR_ROOT_LOGON);
  char text[260];
  EXPECT_NE(std::string(KVX_GetErrorDescr(error, text, sizeof text)).find("uid 0"), std::string::npos);
}

TEST(LogonUser, FailureTextIsPamsOwn) {
  QvTestPam pam("ann", "pw");
  ASSERT_TRUE(pam.IsReady());
  uint32_t error = 0;
  ASSERT_EQ(KVX_LogonUser("ann", "not it", 0, &error), 0);
  char text[260];
  // Taking KVX_ERR_PAM_BASE off the error gives back PAM's own code, so the description has to
  // equal what pam_strerror says for that code.
  EXPECT_STREQ(KVX_GetErrorDescr(error, text, sizeof text),
               pam_strerror(nullptr, static_cast<int>(error - KVX_ERR_PAM_BASE)));
  // "Unknown error" is how strerror words a number it does not know; a PAM error must not end up
  // with that text.
  EXPECT_EQ(std::string(text).find("Unknown error"), std::string::npos);
}

}  // namespace
