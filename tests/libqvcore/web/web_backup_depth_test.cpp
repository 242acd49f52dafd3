// The web's backup of a profile whose rule lists are nested deeper than a
// change may set them (an older build took them): what the backup file
// holds is written and reads back; what it cannot hold is refused in the
// words the protocol's export uses, and no file is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/stored_rules.h"
#include "common/web_in_process.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/server_fixture.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"

namespace {

constexpr const char* kAdminPassword = "Admin web 9";

// A command "deep" of lists nested depth deep, put in the server's
// configuration as a profile of an older build holds it (such a list still
// loads); its id.
uint32_t AddDeepCommand(QvWebServer* bench, uint32_t depth) {
  std::lock_guard<std::mutex> hold(*bench->State());
  KVX_SizeConfigUser* user = bench->Ctrl()->GetUserConfig();
  KVX_SizeCommand blank(user);
  KVX_ConfigObj object("CommandObj");
  if (!blank.Serialize(&object)) return KVX_NO_ID;
  KVX_Field* old = nullptr;
  if (object.GetFieldByName(KVX_KEY_SEARCH_RULES, &old) && object.RemoveField(KVX_KEY_SEARCH_RULES)) old->Destroy();
  if (!QvFillNestedRules(object.AddConfigObj(KVX_KEY_SEARCH_RULES), depth)) return KVX_NO_ID;
  auto command = std::make_unique<KVX_SizeCommand>(user);
  if (!command->Deserialize(&object)) return KVX_NO_ID;
  command->SetName("deep");
  uint32_t id = KVX_NO_ID;
  if (!user->GetCommandList()->AddCommand(command.get(), &id)) return KVX_NO_ID;
  command.release();
  return id;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WebBackupRestore, ListsNestedDeeperThanTheBackupHoldsAreSaidByName) {
  QvWebServer bench(kAdminPassword, QvWebServer::kReportStoreAndTasks);
  ASSERT_TRUE(bench.Ready());
  const QvWebSession admin = bench.Admin();
  char folder[KVX_PATH_SIZE];
  ASSERT_TRUE(bench.Web()->GetDownloadsFolder(folder, sizeof(folder)));
  // The file holds one list more than a message: 30 are written, 31 not.
  auto words = [](uint32_t depth) {
    return "Cannot backup product configuration: command \"deep\" holds rule lists nested " + std::to_string(depth) +
           " deep: rule lists nested deeper than 30 cannot be sent, and nothing was sent";
  };
  struct Case {
    uint32_t depth;
    std::string refusal;  // "" when the backup is written
  } const cases[] = {{KVX_RULE_SET_MAX_DEPTH + 1, ""}, {KVX_RULE_SET_MAX_DEPTH + 2, words(31)}, {40, words(40)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const uint32_t id = AddDeepCommand(&bench, c.depth);
    ASSERT_NE(id, KVX_NO_ID);
    const std::vector<std::string> before = FilesIn(folder);
    const std::string settings = bench.Get("/settings?sid=" + admin.sid, admin).body;
    const QvWebReply backup = bench.Get("/backup_configuration?sid=" + admin.sid + "&token=" + QvWebToken(settings), admin);
    std::smatch match;
    const bool linked = std::regex_search(backup.body, match, std::regex("resources/(quorvella_backup_[0-9]{8}_[0-9a-f]{16}\\.qvx)"));
    if (!c.refusal.empty()) {
      EXPECT_FALSE(linked) << backup.body;
      EXPECT_TRUE(backup.Says(KVX_HtmlText(c.refusal.c_str()))) << backup.body;
      EXPECT_EQ(FilesIn(folder), before) << "no file is left";
      EXPECT_TRUE(bench.Log().Contains("The configuration's backup was not made: command \"deep\" holds rule lists nested " +
                                       std::to_string(c.depth) + " deep"));
    } else {
      ASSERT_TRUE(linked) << backup.body;
      // Whole: the file reads back, and its restore takes the rest and names
      // the command it sets aside again (a change may nest no deeper than
      // 29): kept in the profile as stored, not in use.
      const std::string bytes = bench.Get("/resources/" + std::string(match[1]), admin).body;
      KVX_ConfigObj read(KVX_KEY_USER_CONFIG_ROOT);
      uint32_t error = 0;
      ASSERT_TRUE(read.Load((std::string(folder) + "/" + std::string(match[1])).c_str(), &error)) << error;
      const std::string url = "/restore_configuration?sid=" + admin.sid;
      const QvWebReply restored =
          bench.Send("POST", url, admin.cookie, "",
                     {{"token", "", QvWebToken(bench.Get(url, admin).body)}, {"backup_file", "b.qvx", bytes}});
      EXPECT_TRUE(restored.Says("Product configuration restored.")) << restored.body.substr(0, 800);
      EXPECT_TRUE(restored.Says(KVX_HtmlText("Set aside again (kept in the profile as stored, not in use): the command "
                                             "\"deep\": rule lists nested deeper than 29")))
          << restored.body.substr(0, 1600);
      std::lock_guard<std::mutex> hold(*bench.State());
      KVX_SizeCommand* inUse = nullptr;
      EXPECT_FALSE(bench.Ctrl()->GetUserConfig()->GetCommand("deep", &inUse) && inUse != nullptr);
    }
    std::lock_guard<std::mutex> hold(*bench.State());
    KVX_SizeCommand* command = nullptr;
    if (bench.Ctrl()->GetUserConfig()->GetCommand("deep", &command) && command != nullptr)
      bench.Ctrl()->GetUserConfig()->GetCommandList()->DeleteCommand(command->GetId());
  }
}

}  // namespace
