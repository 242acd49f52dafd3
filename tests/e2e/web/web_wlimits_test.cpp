// The values' limits in a real browser (see web_browser_fixture.h): no field
// cuts what is typed or pasted, a longer value is refused by name with the
// form kept, and a value at its limit is kept whole and works.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/cli_tool.h"
#include "e2e/web/web_browser_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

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

// The command's pages on real folders: a path of 300 characters whose
// character 260 is "/" is analysed or excluded exactly, a report folder of
// 192 characters gets the action's report, the options keep their texts
// whole, and what is past a limit is refused by name.
TEST_F(WebLimitsTest, CommandPagesTakeValuesWholeOrRefuseThemByName) {
  const std::string root = m_server.Home().File("limits");
  ASSERT_LT(root.size(), 200u);
  const std::string parent = root + "/" + std::string(259 - root.size() - 1, 'd');
  const std::string deep = parent + "/" + std::string(40, 'e');
  ASSERT_EQ(parent.size(), 259u);
  ASSERT_EQ(deep.size(), 300u);
  // Report files go outside the server's own folders.
  QvCliTree outside;
  const std::string reports = outside.Path() + "/" + std::string(192 - outside.Path().size() - 1, 'r');
  std::filesystem::create_directories(deep);
  std::filesystem::create_directories(reports);
  ASSERT_TRUE(QvWriteBytes(deep + "/one.bin", std::string(100, 'x')));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(QvWriteBytes(parent + "/p" + std::to_string(i), "data"));
  const uint32_t deepId = AddCommand("Deep", {});
  const uint32_t exclId = AddCommand("Excl", {parent});
  ASSERT_NE(deepId, KVX_NO_ID);
  ASSERT_NE(exclId, KVX_NO_ID);
  {
    // Its actions run (not only previewed): the report the page's action writes.
    KVX_SizeCommand command(nullptr);
    ASSERT_TRUE(m_client->GetCommand(deepId, &command));
    command.GetActionList()->SetActionsMode(1);
    ASSERT_TRUE(m_client->SetCommand(deepId, &command));
  }
  m_info["limits"] = {{"deep", deep}, {"deep_id", deepId}, {"excl_id", exclId}, {"report_dir", reports}};
  Browse("web_wlimits_cases:case_command_doors");
  if (IsSkipped()) return;

  KVX_SizeCommand command(nullptr);
  ASSERT_TRUE(m_client->GetCommand(deepId, &command));
  ASSERT_EQ(command.GetInputs()->Count(), 1u);
  EXPECT_EQ(std::string(command.GetInputs()->GetHead()->GetName()), deep);
  std::string title;
  for (int i = 0; i < 86; ++i) title += "\xE2\x82\xAC";
  EXPECT_EQ(std::string(command.GetReportTitle()), title + "T");
  EXPECT_EQ(std::string(command.GetHostName()), std::string(40, 'h'));
  ASSERT_TRUE(command.GetActionList()->GetHead() != nullptr);
  EXPECT_EQ(std::string(command.GetActionList()->GetHead()->GetPayload()->GetActionValue()), reports);
  KVX_SizeCommand excl(nullptr);
  ASSERT_TRUE(m_client->GetCommand(exclId, &excl));
  ASSERT_TRUE(excl.GetExcludeDirs()->GetHead() != nullptr);
  EXPECT_EQ(std::string(excl.GetExcludeDirs()->GetHead()->GetName()), deep);
  // The run's report went into the folder typed, whole, not the one above.
  // Actions run after the run is seen completed: waited for by their file.
  bool written = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!written && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : std::filesystem::directory_iterator(reports))
      if (entry.is_regular_file()) written = true;
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(written) << m_server.Process().Output();
  uint32_t id = 0, status = 0;
  std::string smiles;
  for (int i = 0; i < 64; ++i) smiles += "\xF0\x9F\x98\x80";
  EXPECT_TRUE(m_client->GetCommandInfoByName((smiles + "abc").c_str(), &id, &status));
}

}  // namespace
