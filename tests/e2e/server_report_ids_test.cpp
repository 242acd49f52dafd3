// A reports folder changed while the server runs: the new folder's index
// keeps the next report id from the moment the change is acknowledged, and
// every run after it raises it again, so a server killed before its next
// start (no stop kept anything) still goes on from the ids it gave out.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "e2e/cli_tool.h"
#include "e2e/web_forms.h"
#include "job_server.h"
#include "libqvcore/model/base/KVX_ConfigKeys.h"
#include "libqvcore/model/config/KVP_Config.h"
#include "libqvcore/model/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCompleted = 1;

uint32_t ReportCount(KVX_QuorvellaInterface* client) {
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  uint32_t status = 0;
  return client->GetReportIndex(0, &status, &index) ? index.Count() : 0;
}

// Runs the command once and waits until its report is listed.
bool RunOnce(KVX_QuorvellaInterface* client, uint32_t command) {
  const uint32_t before = ReportCount(client);
  uint32_t taskId = KVX_NO_ID;
  if (client->StartCommand(command, 0, &taskId) != 1) return false;
  return QvWaitUntil([&] {
    uint32_t status = 0, task = 0;
    return client->GetCommandStatus(command, &status, &task) && status == kCompleted &&
           ReportCount(client) == before + 1;
  });
}

bool SetAsTheClient(KVX_QuorvellaInterface* admin, const std::string& folder) {
  KVP_Config product(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&product, &params);
  if (!admin->GetProductConfig(&product) || !admin->GetUserConfig(&product, &user)) return false;
  user.SetReportsDirectory(folder.c_str());
  return admin->SetUserConfig(&user, KVX_CFG_PARTS_OPTIONS_DIALOG) != 0;
}

TEST(ServerReportIds, AKillAfterAReportsFolderChangeGivesNoIdTwice) {
  struct Door {
    const char* name;
    std::function<bool(AdminServer&, uint16_t, const std::string&)> set;
  };
  const Door doors[] = {
      {"web options",
       [](AdminServer&, uint16_t webPort, const std::string& folder) {
         QvWebForms browser(webPort);
         // Acknowledged: the folder is held for the next start.
         return browser.LogIn() && !QvHas(browser.SetReportsFolder(folder), "cannot") &&
                fs::exists(folder + "/qvserver.lock");
       }},
      {"client configuration",
       [](AdminServer& server, uint16_t, const std::string& folder) {
         auto admin = server.Login();
         return admin != nullptr && SetAsTheClient(admin.get(), folder);
       }},
  };
  for (const Door& door : doors) {
    SCOPED_TRACE(door.name);
    AdminServer first;
    const std::string tree = first.Home().File("tree");
    ASSERT_TRUE(QvMakeTree(tree, 10, 20));
    std::map<std::string, uint32_t> ids;
    ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids));
    const uint16_t webPort = FreePort();
    ASSERT_TRUE(first.Start({"-web_access_port", std::to_string(webPort), "-web_http"})) << first.Process().Output();
    const std::string old = first.Home().File("reports");
    const std::string next = first.Home().File("elsewhere/reports");
    {
      auto admin = first.Login();
      ASSERT_NE(admin, nullptr);
      for (int i = 0; i < 2; ++i) ASSERT_TRUE(RunOnce(admin.get(), ids["Data"])) << first.Process().Output();
      ASSERT_TRUE(door.set(first, webPort, next)) << first.Process().Output();
      // A run after the change still goes into the folder in use.
      ASSERT_TRUE(RunOnce(admin.get(), ids["Data"])) << first.Process().Output();
    }
    ASSERT_TRUE(fs::exists(old + "/report_000002.qvr"));
    first.Process().Signal(SIGKILL);
    first.Process().Wait(60000);

    QvNextServer moved;
    ASSERT_TRUE(moved.Start(first)) << moved.Process().Output();
    auto admin = moved.Login();
    ASSERT_NE(admin, nullptr);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(RunOnce(admin.get(), ids["Data"])) << moved.Process().Output();
    EXPECT_TRUE(fs::exists(next + "/report_000003.qvr"));
    EXPECT_TRUE(fs::exists(next + "/report_000004.qvr"));
    EXPECT_FALSE(fs::exists(next + "/report_000000.qvr"));
    admin.reset();
    moved.Process().Signal(SIGINT);
    EXPECT_EQ(moved.Process().Wait(60000), 0) << moved.Process().Output();
  }
}

}  // namespace
