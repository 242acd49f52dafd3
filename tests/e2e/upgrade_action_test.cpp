// A data folder an earlier build wrote, holding a program action that no one
// is recorded to have set (as one stored before the server recorded authors):
// this build runs it not, says so on the command's pages, and takes it as the
// administrator's only when he confirms that action by itself, not on any
// save of the command, his own included.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "e2e/admin_server.h"
#include "e2e/cli_tool.h"
#include "e2e/web_forms.h"
#include "job_server.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"

namespace fs = std::filesystem;

namespace {

// Where the stored profile's command and action point.
constexpr char kWork[] = "/tmp/qvupgrade";
constexpr char kProof[] = "/tmp/qvupgrade/proof";
constexpr char kUnconfirmed[] = "set before authors were recorded: not run";

std::string Stored(const char* name) { return std::string(QV_TEST_SOURCE_DIR) + "/data/upgrade/" + name; }

TEST(UpgradeAction, AnActionSetBeforeAuthorsRunsOnlyOnceTheAdministratorConfirmedIt) {
  if (geteuid() != 0) GTEST_SKIP() << "the stored paths lie in a root folder of /tmp: needs root";
  std::error_code ignored;
  fs::remove_all(kWork, ignored);
  ASSERT_EQ(mkdir(kWork, 0755), 0);
  ASSERT_EQ(mkdir((std::string(kWork) + "/tree").c_str(), 0755), 0);
  ASSERT_TRUE(QvWriteBytes(std::string(kWork) + "/tree/a.txt", "one\n"));
  AdminServer server;
  for (const char* file : {"profile.qvx", "secret.key"})
    ASSERT_TRUE(QvWriteBytes(server.Home().File(file), QvReadBytes(Stored(file)))) << file;
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort), "-web_http"})) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  auto editor = server.Login("editor", "Upgrade-editor 1");
  ASSERT_NE(editor, nullptr);
  uint32_t pub = 0, status = 0;
  ASSERT_EQ(admin->GetCommandInfoByName("pub", &pub, &status), 1);
  auto run = [&]() {
    uint32_t task = 0, last = 0;
    if (editor->StartCommand(pub, 0, &task) != 1) return 0u;
    QvWaitUntil([&] {
      return admin->GetCommandStatus(pub, &status, &last, task) == 1 && status != 10 && status != 11 &&
             status != 12 && status != 14;
    });
    return status;
  };
  EXPECT_EQ(run(), 22u);
  EXPECT_FALSE(fs::exists(kProof));
  EXPECT_TRUE(QvHas(server.Process().Output(), "it was stored before the server recorded who set it"))
      << server.Process().Output();

  // The pages say so, to the administrator before anything he saves.
  QvWebForms web(webPort);
  ASSERT_TRUE(web.LogIn());
  const std::string cid = "&cid=" + std::to_string(pub);
  EXPECT_TRUE(QvHas(web.Get("edit_command_actions", cid), kUnconfirmed));
  EXPECT_TRUE(QvHas(web.Get("edit_command_action", cid + "&aid=0"), kUnconfirmed));

  // His saves of the command take nothing: the options page (its report
  // title), the client's editor; nor does the editor's save of the action.
  const std::string options = web.Post("edit_command_options", cid, "report_title=Upgraded");
  EXPECT_FALSE(QvHas(options, "error_message")) << options.substr(0, 2000);
  KVX_SizeCommand command(nullptr);
  ASSERT_TRUE(admin->GetCommand(pub, &command));
  EXPECT_STREQ(command.GetReportTitle(), "Upgraded");
  ASSERT_EQ(admin->SetCommand(pub, &command), 1) << admin->GetRefusalReason();
  const std::string asStored =
      "action_cond_mode=0&action_cond_type=0&action_cond_value=0&action_cond_units=0&action_type=5&"
      "action_value=%2Fusr%2Fbin%2Ftouch%20%2Ftmp%2Fqvupgrade%2Fproof";
  QvWebForms editorWeb(webPort);
  ASSERT_TRUE(editorWeb.LogInAs("editor", "Upgrade-editor%201", nullptr));
  EXPECT_TRUE(QvHas(editorWeb.Get("edit_command_action", cid + "&aid=0"), "Only the administrator may confirm it."));
  editorWeb.Post("edit_command_action", cid + "&aid=0", asStored);
  EXPECT_EQ(run(), 22u);
  EXPECT_FALSE(fs::exists(kProof));
  EXPECT_TRUE(QvHas(web.Get("edit_command_actions", cid), kUnconfirmed));

  // His save of that action's own page, as it stands, makes it his.
  const std::string confirmed = web.Post("edit_command_action", cid + "&aid=0", asStored);
  EXPECT_FALSE(QvHas(confirmed, "error_message")) << confirmed.substr(0, 2000);
  EXPECT_FALSE(QvHas(web.Get("edit_command_actions", cid), kUnconfirmed));
  ASSERT_TRUE(admin->GetCommand(pub, &command));
  ASSERT_NE(command.GetActionList()->GetHead(), nullptr);
  EXPECT_EQ(command.GetActionList()->GetHead()->GetPayload()->IsSetByAdministrator(), 1);
  EXPECT_EQ(run(), 1u) << server.Process().Output();
  EXPECT_TRUE(fs::exists(kProof));
  fs::remove_all(kWork, ignored);
}

}  // namespace
