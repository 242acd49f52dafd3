// The judge of setting classes on its own: a change by another account than
// the administrator that is no import is refused for his identity and his
// log folders (no door of the server reaches that yet, so it is held here),
// and the table it holds is the one docs/logins.md shows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/server/KVX_SettingJudge.h"

namespace {

TEST(SettingJudge, AnotherAccountsChangeIsRefusedOrKeptAndAMovedSecretIsCleared) {
  KVP_Config config(KVP_PRODUCT_TYPE);
  KVX_SizeConfigUser before(&config, nullptr);
  before.SetServerPassword("his verifier");
  before.SetErrorLogDirectory("/var/log/quorvella");
  before.SetEmailServer("mail.example");
  before.SetEmailAccount("mailer");
  before.SetEmailPassword("mail pw");
  KVX_SettingJudge::Author account;
  account.name = "alice";
  account.permissions = 32 | 64;
  KVX_SettingJudge::Author administrator;
  administrator.administrator = 1;

  const struct {
    const char* what;
    void (*change)(KVX_SizeConfigUser*);
    const char* refusal;  // of a change that is no import; "" when taken
  } cases[] = {
      {"his password", [](KVX_SizeConfigUser* u) { u->SetServerPassword("mine"); },
       "the administrator's name and password are his alone to change."},
      {"his name", [](KVX_SizeConfigUser* u) { u->SetServerUserName("alice"); },
       "the administrator's name and password are his alone to change."},
      {"a log folder", [](KVX_SizeConfigUser* u) { u->SetErrorLogDirectory("/etc/cron.d"); },
       "the error log folder /etc/cron.d is refused: only the administrator chooses a folder the server writes to."},
      {"the mail server", [](KVX_SizeConfigUser* u) { u->SetEmailServer("theirs.example"); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int keep : {0, 1}) {
      KVX_SizeConfigUser now(&config, nullptr);
      ASSERT_TRUE(now.CopyStored(&before));
      c.change(&now);
      std::vector<std::string> notes;
      const std::string refusal = KVX_SettingJudge::Judge(account, &now, &before, keep, &notes);
      EXPECT_EQ(refusal, keep ? "" : c.refusal);
      if (!refusal.empty()) continue;
      // Kept (an import), or taken with a secret that does not follow it.
      EXPECT_STREQ(now.GetServerPassword(), "his verifier");
      EXPECT_STREQ(now.GetServerUserName(), before.GetServerUserName());
      EXPECT_STREQ(now.GetErrorLogDirectory(), "/var/log/quorvella");
      EXPECT_EQ(notes.size(), 1u);
      EXPECT_STREQ(now.GetEmailPassword(), c.refusal[0] == 0 ? "" : "mail pw");
    }
    // The administrator's own change is taken as it is.
    KVX_SizeConfigUser his(&config, nullptr);
    ASSERT_TRUE(his.CopyStored(&before));
    c.change(&his);
    EXPECT_EQ(KVX_SettingJudge::Judge(administrator, &his, &before, 0, nullptr), "");
  }
}

TEST(SettingJudge, TheDocumentedTableIsTheOneTheServerHolds) {
  std::ifstream file(std::string(QV_SOURCE_DIR) + "/docs/logins.md");
  std::stringstream text;
  text << file.rdbuf();
  for (const tagKVX_SETTING_CLASS& row : KVX_SettingJudge::Classes())
    EXPECT_NE(text.str().find(std::string("\n| ") + row.name + " | "), std::string::npos) << row.name;
}

}  // namespace
