// Accounts kept from a build that took names the judge now refuses (one
// that reads as the administrator "vovad" through a combining grapheme
// joiner or a Greek letter, one of bytes that are no UTF-8): the server
// keeps them, and every door that shows an account's name marks the ones
// that read as another's and shows the bytes as their escapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin_server.h"
#include "e2e/cli_tool.h"
#include "job_server.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace {

const char kJoined[] = "vov\xCD\x8F" "ad";
const char kGreek[] = "v\xCE\xBFvad";
const char kBytes[] = "ca\xE9" "fe";
const char kPassword[] = "kept pw 1";

TEST(KeptAccountNames, LookAlikesAreMarkedWhereAccountsAreShown) {
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) {
    for (const char* name : {kJoined, kGreek, kBytes, "anna"}) user->GetUserList()->AddUser(name, kPassword, 1, nullptr);
  }));
  ASSERT_TRUE(server.Start()) << server.Process().Output();

  // The tool's list: the two look-alikes marked, the bytes escaped and
  // taken for no blank, a plain name as it is.
  const std::string adminPw = server.Home().File("admin.pw");
  const std::vector<std::string> args = {"-server_show_users", "-host", "127.0.0.1", "-port",
                                         std::to_string(server.Port()), "-user", kQvAdminUser,
                                         "-password_file", adminPw, "-accept_new_server"};
  const QvToolRun listed = QvRunTool(server.Home().File("tool"), args);
  ASSERT_EQ(listed.exitCode, 0) << listed.out << listed.err;
  EXPECT_TRUE(QvHas(listed.out, std::string(kGreek) + " [looks like the account \"vov")) << listed.out;
  EXPECT_TRUE(QvHas(listed.out, "[holds a character that is shown as nothing") ||
              QvHas(listed.out, "vov\\u034Fad [looks like") || QvHas(listed.out, "\xCD\x8F" "ad [looks like"))
      << listed.out;
  EXPECT_TRUE(QvHas(listed.out, "ca\\xE9fe ")) << listed.out;
  EXPECT_FALSE(QvHas(listed.out, "ca\\xE9fe [")) << listed.out;
  EXPECT_FALSE(QvHas(listed.out, "anna [")) << listed.out;

  // The log's line of a login under the look-alike name.
  auto joined = server.Login(kJoined, kPassword);
  ASSERT_NE(joined, nullptr) << server.Process().Output();
  EXPECT_TRUE(server.Process().WaitFor("[looks like the account \"vovad\"]@"))
      << server.Process().Output();
}

}  // namespace
