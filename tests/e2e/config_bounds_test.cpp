// What an account's changes may add to the real server's configuration: rule
// lists no deeper than every message and file that carries the configuration
// holds (the administrator's configuration, its export and its import go on
// working), rule texts within what their kind holds, a command's size and an
// account's share of the configuration, each refused in words.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "admin_server.h"
#include "cli_tool.h"
#include "common/stored_rules.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_CommandBounds.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libtrestle/KVP_UserPermission.h"

namespace {

constexpr const char* kEditor = "editor";
constexpr const char* kEditorPassword = "Editor-secret 7";

using Object = std::unique_ptr<KVX_ConfigObj, void (*)(KVX_ConfigObj*)>;

Object Own(KVX_ConfigObj* object) {
  return Object(object, [](KVX_ConfigObj* o) {
    if (o != nullptr) o->Destroy();
  });
}

// The command as the server sends it, its rules replaced by what fill makes.
template <typename Fill>
Object CommandWith(KVX_QuorvellaInterface* client, uint32_t commandId, Fill fill) {
  KVX_ConfigObj* command = nullptr;
  if (!client->GetCommandObj(commandId, &command) || command == nullptr) return Own(nullptr);
  Object owned = Own(command);
  KVX_Field* old = nullptr;
  if (command->GetFieldByName(KVX_KEY_SEARCH_RULES, &old) && command->RemoveField(KVX_KEY_SEARCH_RULES))
    old->Destroy();
  KVX_ConfigObj* rules = command->AddConfigObj(KVX_KEY_SEARCH_RULES);
  if (rules == nullptr || !fill(rules)) return Own(nullptr);
  return owned;
}

class ConfigBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    m_admin = m_server.Login();
    ASSERT_NE(m_admin, nullptr);
    uint32_t userId = 0;
    ASSERT_TRUE(m_admin->AddUser(kEditor, kEditorPassword,
                                 KVP_PERMISSION_ADD_COMMANDS | KVP_PERMISSION_EDIT_COMMANDS, &userId));
    m_editor = m_server.Login(kEditor, kEditorPassword);
    ASSERT_NE(m_editor, nullptr);
  }

  QvToolRun Tool(std::vector<std::string> args) {
    for (const char* part : {"-host", "127.0.0.1", "-user", kQvAdminUser, "-accept_new_server"}) args.push_back(part);
    args.push_back("-port");
    args.push_back(std::to_string(m_server.Port()));
    args.push_back("-password_file");
    args.push_back(QvPasswordFile(m_server.Home().Path(), kQvAdminPassword));
    return QvRunTool(m_server.Home().Path(), args);
  }

  // The administrator's whole configuration reaches him.
  bool AdministratorGetsConfig() {
    KVX_ConfigObj* config = nullptr;
    const int got = m_admin->GetUserConfig(&config);
    Own(config);
    return got && config != nullptr;
  }

  AdminServer m_server;
  std::unique_ptr<KVX_QuorvellaInterface> m_admin;
  std::unique_ptr<KVX_QuorvellaInterface> m_editor;
};

}  // namespace

TEST_F(ConfigBounds, RuleListsAreTakenAsDeepAsEveryCarrierOfTheConfigurationHolds) {
  uint32_t commandId = 0;
  ASSERT_TRUE(m_editor->AddCommand("deep", &commandId));
  const std::string exported = m_server.Home().Path() + "/exported.qvx";
  struct Case {
    uint32_t depth;
    bool taken;
  } const cases[] = {{KVX_RULE_SET_MAX_DEPTH, true}, {KVX_RULE_SET_MAX_DEPTH + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    Object command = CommandWith(m_editor.get(), commandId,
                                 [&](KVX_ConfigObj* rules) { return QvFillNestedRules(rules, c.depth); });
    ASSERT_NE(command, nullptr);
    const int set = m_editor->SetCommandObj(commandId, command.get());
    if (!c.taken) {
      EXPECT_EQ(set, 0);
      EXPECT_EQ(m_editor->GetRefusalReason(),
                "rule lists nested deeper than " + std::to_string(KVX_RULE_SET_MAX_DEPTH) +
                    " (the most every message and file of a configuration carries)");
      EXPECT_TRUE(AdministratorGetsConfig());
      continue;
    }
    ASSERT_EQ(set, 1) << m_editor->GetRefusalReason();
    // Every carrier of the configuration holds what the door took: the
    // administrator's configuration, its export and the import of that file.
    EXPECT_TRUE(AdministratorGetsConfig());
    const QvToolRun out = Tool({"-server_export_config", exported, "-overwrite"});
    EXPECT_EQ(out.exitCode, 0) << out.out << out.err;
    const QvToolRun in = Tool({"-server_import_config", exported});
    EXPECT_EQ(in.exitCode, 0) << in.out << in.err;
  }
}

TEST_F(ConfigBounds, AnAccountsCommandsStayWithinTheirTextsSizeAndShare) {
  // Names of 250 bytes, 2,800 to a command: a command just within its bound.
  constexpr uint32_t kRules = 2800;
  constexpr size_t kName = 250;
  struct Case {
    const char* what;  // the command's name: names longer than a file name, a
                       // command past its size, then five within it, the
                       // fifth past the account's share
    uint32_t rules;
    size_t bytes;
    const char* refusal;  // the start of the reason; null when taken
  } const cases[] = {
      {"texts", 1500, 40000,
       "the File Name rule's text is too long (40000 bytes): a file name holds at most 255"},
      {"size", 4000, kName, "the command takes "},
      {"first", kRules, kName, nullptr},
      {"second", kRules, kName, nullptr},
      {"third", kRules, kName, nullptr},
      {"fourth", kRules, kName, nullptr},
      {"fifth", kRules, kName, "The configuration is not saved: the commands \"editor\" "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t commandId = 0;
    ASSERT_TRUE(m_editor->AddCommand(c.what, &commandId));
    Object command = CommandWith(m_editor.get(), commandId,
                                 [&](KVX_ConfigObj* rules) { return QvFillLongNames(rules, c.rules, c.bytes); });
    ASSERT_NE(command, nullptr);
    const int set = m_editor->SetCommandObj(commandId, command.get());
    const std::string reason = m_editor->GetRefusalReason();
    if (c.refusal == nullptr) {
      EXPECT_EQ(set, 1) << reason;
      continue;
    }
    EXPECT_EQ(set, 0);
    EXPECT_EQ(reason.rfind(c.refusal, 0), 0u) << reason;
  }
  EXPECT_TRUE(m_server.Process().WaitFor("the commands of one account take at most 4194304 (4 MiB)"));
  // The administrator's own changes go on, and his configuration reaches him.
  uint32_t own = 0;
  EXPECT_TRUE(m_admin->AddCommand("administrator's", &own));
  EXPECT_TRUE(AdministratorGetsConfig());
}
