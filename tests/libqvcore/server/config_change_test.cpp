// A large change of a command by an account is made, judged and saved
// without the server's state lock: while it is held there, logins, the
// status and the command list are answered; a change made under the lock
// meanwhile is kept, the held change made again on top of it. And what a
// message cannot carry of a configuration as stored is said in words.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvcore/model/base/KVX_ConfigKeys.h"
#include "libqvcore/model/commands/KVX_SizeCommand.h"
#include "libqvcore/model/rules/KVX_SearchRuleList.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libtrestle/KVP_UserPermission.h"
#include "common/stored_rules.h"
#include "libqvcore/model/commands/KVX_SizeCommandList.h"
#include "login_server.h"

namespace {

constexpr auto kTestLimit = std::chrono::seconds(120);

std::unique_ptr<KVX_QuorvellaInterface> LoggedIn(LoginServer* server, const char* user, const char* password) {
  auto client = server->Connect();
  uint32_t status = 0, userId = 0, permissions = 0;
  if (client == nullptr || !client->Login(user, password, &status, &userId, &permissions) || status != 1)
    return nullptr;
  return client;
}

// The command as the server sends it with count "File Name equals" rules of
// 250-byte names: some 700 KB stored, within a command's bound.
KVX_ConfigObj* WithRules(KVX_QuorvellaInterface* client, uint32_t commandId, uint32_t count) {
  KVX_ConfigObj* command = nullptr;
  if (!client->GetCommandObj(commandId, &command) || command == nullptr) return nullptr;
  KVX_Field* old = nullptr;
  if (command->GetFieldByName(KVX_KEY_SEARCH_RULES, &old) && command->RemoveField(KVX_KEY_SEARCH_RULES))
    old->Destroy();
  KVX_ConfigObj* list = command->AddConfigObj(KVX_KEY_SEARCH_RULES);
  if (list == nullptr || !QvFillLongNames(list, count, 250)) {
    command->Destroy();
    return nullptr;
  }
  return command;
}

}  // namespace

TEST(ConfigChangeLock, ALargeChangeHoldsNoOtherRequestWhileItIsJudged) {
  LoginServer server({{"editor", "editor pw", KVP_PERMISSION_ADD_COMMANDS | KVP_PERMISSION_EDIT_COMMANDS}});
  ASSERT_TRUE(server.Ready());
  auto editor = LoggedIn(&server, "editor", "editor pw");
  auto admin = LoggedIn(&server, "vovad", kLoginAdminPassword);
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(admin, nullptr);
  uint32_t commandId = 0;
  ASSERT_TRUE(editor->AddCommand("large", &commandId));
  KVX_ConfigObj* command = WithRules(editor.get(), commandId, 2500);
  ASSERT_NE(command, nullptr);

  // The change stops where it is judged, until the test lets it go.
  std::promise<void> judging, release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;
  KVX_AgentConfigChange::SetJudgingHook([&] {
    if (!first) return;
    first = false;
    judging.set_value();
    released.wait_for(kTestLimit);
  });
  std::future<int> saved = std::async(std::launch::async, [&] { return editor->SetCommandObj(commandId, command); });
  const bool held = judging.get_future().wait_for(kTestLimit) == std::future_status::ready;

  // Meanwhile: a new login, the status, the list, and a change of the
  // administrator's made under the lock.
  std::future<bool> answered = std::async(std::launch::async, [&] {
    auto again = LoggedIn(&server, "editor", "editor pw");
    KVX_ConfigObj* status = nullptr;
    KVX_ConfigObj* commands = nullptr;
    KVX_ConfigObj* monitors = nullptr;
    uint32_t count = 0, other = 0;
    const bool ok = again != nullptr && admin->GetStatusEx(&status, &commands, &monitors) &&
                    admin->GetCommandCount(&count) && count == 1 && admin->AddCommand("meanwhile", &other);
    for (KVX_ConfigObj* object : {status, commands, monitors})
      if (object != nullptr) object->Destroy();
    return ok;
  });
  // The test's own limit, no time the answers must keep: before, they
  // waited for as long as the change was held.
  const bool inTime = answered.wait_for(kTestLimit) == std::future_status::ready;
  release.set_value();
  const int set = saved.get();
  KVX_AgentConfigChange::SetJudgingHook(nullptr);
  command->Destroy();
  ASSERT_TRUE(held) << "the change was never judged";
  ASSERT_TRUE(inTime) << "the server did not answer while a change was judged";
  EXPECT_TRUE(answered.get());
  // Both changes hold: the held one made again on the configuration the
  // administrator changed, in use and in the file.
  EXPECT_EQ(set, 1) << editor->GetRefusalReason();
  uint32_t count = 0;
  ASSERT_TRUE(admin->GetCommandCount(&count));
  EXPECT_EQ(count, 2u);
  {
    std::lock_guard<std::mutex> hold(*server.Ctrl()->GetStateLock());
    KVX_SizeCommand* stored = nullptr;
    ASSERT_TRUE(server.Ctrl()->GetUserConfig()->GetCommand(commandId, &stored));
    EXPECT_EQ(stored->GetSearchRules()->CountTreeRules(), 2500u);
  }
  KVX_SizeConfigUser reread(server.Ctrl()->GetUserConfig()->GetProductConfig(),
                            server.Ctrl()->GetUserConfig()->GetOptions());
  uint32_t error = 0;
  ASSERT_TRUE(reread.Init(server.Ctrl()->GetUserConfig()->GetProductConfig(), nullptr, &error));
  ASSERT_TRUE(reread.LoadConfig(server.Ctrl()->GetUserConfig()->GetProductConfig(), &error)) << error;
  KVX_SizeCommand* fromFile = nullptr;
  EXPECT_TRUE(reread.GetCommand("meanwhile", &fromFile));
  ASSERT_TRUE(reread.GetCommand(commandId, &fromFile));
  EXPECT_EQ(fromFile->GetSearchRules()->CountTreeRules(), 2500u);
}

TEST(ConfigSend, ListsStoredDeeperThanAMessageCarriesAreSaidByName) {
  LoginServer server({});
  ASSERT_TRUE(server.Ready());
  auto admin = LoggedIn(&server, "vovad", kLoginAdminPassword);
  ASSERT_NE(admin, nullptr);
  // The whole configuration as a message carries 29 nested lists, one
  // command as a message 30.
  auto words = [](uint32_t depth, const std::string& bound) {
    return "command \"deep\" holds rule lists nested " + std::to_string(depth) + " deep: rule lists nested deeper than " +
           bound + " cannot be sent, and nothing was sent";
  };
  const std::string whole = "29 (the most every message and file of a configuration carries)";
  struct Case {
    uint32_t depth;
    std::string configRefusal;  // "" when sent
    std::string commandRefusal;
  } const cases[] = {{KVX_RULE_SET_MAX_DEPTH, "", ""},
                     {KVX_RULE_SET_MAX_DEPTH + 1, "the configuration is not sent: " + words(30, whole), ""},
                     {40, "the configuration is not sent: " + words(40, whole), words(40, "30")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    // A command as a profile of an older version stored it (a list that
    // deep still loads).
    uint32_t commandId = 0;
    {
      std::lock_guard<std::mutex> hold(*server.Ctrl()->GetStateLock());
      KVX_SizeConfigUser* user = server.Ctrl()->GetUserConfig();
      KVX_SizeCommand blank(user);
      KVX_ConfigObj object("CommandObj");
      ASSERT_TRUE(blank.Serialize(&object));
      KVX_Field* old = nullptr;
      if (object.GetFieldByName(KVX_KEY_SEARCH_RULES, &old) && object.RemoveField(KVX_KEY_SEARCH_RULES))
        old->Destroy();
      ASSERT_TRUE(QvFillNestedRules(object.AddConfigObj(KVX_KEY_SEARCH_RULES), c.depth));
      auto command = std::make_unique<KVX_SizeCommand>(user);
      ASSERT_TRUE(command->Deserialize(&object));
      command->SetName("deep");
      ASSERT_TRUE(user->GetCommandList()->AddCommand(command.get(), &commandId));
      command.release();
    }
    KVX_ConfigObj* config = nullptr;
    const int gotConfig = admin->GetUserConfig(&config);
    const std::string configReason = admin->GetRefusalReason();
    if (config != nullptr) config->Destroy();
    KVX_ConfigObj* command = nullptr;
    const int gotCommand = admin->GetCommandObj(commandId, &command);
    const std::string commandReason = admin->GetRefusalReason();
    if (command != nullptr) command->Destroy();
    EXPECT_EQ(gotConfig, c.configRefusal.empty() ? 1 : 0) << configReason;
    if (!c.configRefusal.empty()) {
      EXPECT_EQ(configReason, c.configRefusal);
    }
    EXPECT_EQ(gotCommand, c.commandRefusal.empty() ? 1 : 0) << commandReason;
    if (!c.commandRefusal.empty()) {
      EXPECT_EQ(commandReason, c.commandRefusal);
    }
    std::lock_guard<std::mutex> hold(*server.Ctrl()->GetStateLock());
    server.Ctrl()->GetUserConfig()->GetCommandList()->DeleteCommand(commandId);
  }
}
