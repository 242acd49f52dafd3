// Accounts, the configuration sent back and forth, and share mapping,
// driven by the tool. No password the test used may show up anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "e2e/cli_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"

namespace {

constexpr const char* kUserPassword = "U-secret 81";
constexpr const char* kOdbcPassword = "Odbc-secret 82";

class CliServerConfig : public QvCliServerTest {
 protected:
  bool CanLogIn(const char* user, const char* password) { return m_server.Login(user, password) != nullptr; }
  // The file's field set to another number.
  bool SaveChanged(const std::string& from, const char* field, const char* value, const std::string& to) {
    KVX_ConfigObj object("UserConfig");
    uint32_t error = 0;
    KVX_Field* leaf = nullptr;
    return object.Load(from.c_str(), &error) && object.GetFieldByName(field, &leaf) &&
           leaf->SetValueText(value, static_cast<uint32_t>(strlen(value))) &&
           object.Save(to.c_str(), 1011, 9, &error);
  }
  // The file with the text key of list's item whose key was was set to value.
  bool SaveChangedItem(const std::string& from, const char* list, const char* key, const char* was, const std::string& value,
                       const std::string& to) {
    KVX_ConfigObj object("UserConfig");
    uint32_t error = 0;
    KVX_ConfigObj* node = nullptr;
    if (!object.Load(from.c_str(), &error) || !object.GetConfigObj(list, &node)) return false;
    for (KVX_Field* item = node->GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_Field* leaf = nullptr;
      if (item->GetType() == KVX_FIELD_TYPE_NODE && item->GetFieldByName(key, &leaf) &&
          strcmp(leaf->GetValue(), was) == 0)
        return leaf->SetValueText(value.c_str(), static_cast<uint32_t>(value.size())) &&
               object.Save(to.c_str(), 1011, 9, &error);
    }
    return false;
  }
  // The names of the server's accounts.
  std::vector<std::string> UserNames() {
    std::vector<std::string> names;
    auto admin = m_server.Login();
    KVX_ConfigObj* sent = nullptr;
    if (admin == nullptr || !admin->GetUserConfig(&sent)) return names;
    std::unique_ptr<KVX_ConfigObj> received(sent);
    KVX_ConfigObj* list = nullptr;
    if (!received->GetConfigObj(KVX_KEY_USER_LIST, &list)) return names;
    for (KVX_Field* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_Field* leaf = nullptr;
      if (item->GetType() == KVX_FIELD_TYPE_NODE && item->GetFieldByName("UserName", &leaf))
        names.push_back(leaf->GetValue());
    }
    return names;
  }
  // The first node along nodes from the root of object that holds key.
  static KVX_Field* LeafAt(KVX_ConfigObj* object, const std::vector<const char*>& nodes, const char* key) {
    KVX_ConfigObj* node = object;
    for (const char* name : nodes)
      if (!node->GetConfigObj(name, &node)) return nullptr;
    KVX_Field* leaf = nullptr;
    return node->GetFieldByName(key, &leaf) && leaf->GetType() == KVX_FIELD_TYPE_LEAF ? leaf : nullptr;
  }
  // The file with the leaf at nodes/key set to value.
  bool SaveChangedAt(const std::string& from, const std::vector<const char*>& nodes, const char* key,
                     const std::string& value, const std::string& to) {
    KVX_ConfigObj object("UserConfig");
    uint32_t error = 0;
    KVX_Field* leaf = nullptr;
    return object.Load(from.c_str(), &error) && (leaf = LeafAt(&object, nodes, key)) != nullptr &&
           leaf->SetValueText(value.c_str(), static_cast<uint32_t>(value.size())) &&
           object.Save(to.c_str(), 1011, 9, &error);
  }
  // The server's text at nodes/key of its configuration; "(none)" when it has none.
  std::string ServerLeaf(const std::vector<const char*>& nodes, const char* key) {
    auto admin = m_server.Login();
    KVX_ConfigObj* sent = nullptr;
    if (admin == nullptr || !admin->GetUserConfig(&sent)) return "(none)";
    std::unique_ptr<KVX_ConfigObj> received(sent);
    KVX_Field* leaf = LeafAt(received.get(), nodes, key);
    return leaf != nullptr ? leaf->GetValue() : "(none)";
  }
  bool CommandExists(const char* name) {
    auto admin = m_server.Login();
    uint32_t exists = 0, id = 0;
    return admin != nullptr && admin->IsCommandExists(name, &exists, &id) && exists != 0;
  }
};

TEST_F(CliServerConfig, AccountsAddedListedAndDeleted) {
  RunTable("config.txt", {
                             {"add user",
                              {"-server_add_user", "-user_name", "u", "-user_password_file",
                               QvPasswordFile(m_toolHome.Path(), kUserPassword)},
                              0},
                             {"add user again",
                              {"-server_add_user", "-user_name", "u", "-user_password_file",
                               QvPasswordFile(m_toolHome.Path(), "x")},
                              1},
                             {"add user without password", {"-server_add_user", "-user_name", "v"}, 1},
                             {"show users", {"-server_show_users"}, 0},
                         });
  EXPECT_TRUE(CanLogIn("u", kUserPassword));
  QvToolRun log = Run({"-server_debug_log"});
  EXPECT_EQ(log.exitCode, 0);
  for (const std::string& text : {m_runs["show users"].out, log.out, log.err}) {
    EXPECT_FALSE(QvHas(text, kUserPassword)) << text;
    EXPECT_FALSE(QvHas(text, kQvAdminPassword)) << text;
  }
  RunTable("config.txt", {
                             {"delete user", {"-server_delete_user", "-user_name", "u"}, 0},
                             {"delete user again", {"-server_delete_user", "-user_name", "u"}, 1},
                         });
  EXPECT_FALSE(CanLogIn("u", kUserPassword));
}

// An account cannot be named so that it reads as another, the
// administrator ("vovad") included: not by the tool's add, not by an
// import. The refusal says why, and the list keeps one "vovad".
TEST_F(CliServerConfig, NamesThatReadAsAnotherAccountAreRefusedAtEveryDoor) {
  const std::string password = QvPasswordFile(m_toolHome.Path(), kUserPassword);
  const std::string oneName = "\": names that differ only in case, blanks or format characters are one name.";
  const struct {
    std::string name;
    std::string says;
  } cases[] = {
      {"vovad ", "Cannot add user - vovad : The user name \"vovad \" begins or ends with a blank or an invisible "
                 "character."},
      {"vov\xE2\x80\x8B" "ad", "Cannot add user - vov\\u200Bad: The user name \"vov\\u200Bad\" reads as the account "
                               "\"vovad" + oneName},
      {"vovad\xC2\xA0", "The user name \"vovad\xC2\xA0\" begins or ends with a blank or an invisible character."},
      {"\xE2\x80\xAE" "davov", "The user name \"\\u202Edavov\" begins or ends with a blank or an invisible character."},
      {"VOVAD", "The user name \"VOVAD\" reads as the account \"vovad" + oneName},
      // Letters of other scripts, and characters shown as nothing or as a
      // font's own sign.
      {"v\xD0\xBEv\xD0\xB0" "d", "\" looks like the account \"vovad\": names that read alike in any script are one "
                                 "name."},
      {"v\xCE\xBFvad", "\" looks like the account \"vovad\""},
      {"vov\xCD\x8F" "ad", "\" looks like the account \"vovad\""},
      {"vov\xEF\xB8\x8F" "ad", "\" looks like the account \"vovad\""},
      {"vov\xE1\xA0\x8B" "ad", "\" looks like the account \"vovad\""},
      {"vovad\xE3\x85\xA4", "\" begins or ends with a blank or an invisible character."},
      {"vovad\xE2\xA0\x80", "\" begins or ends with a blank or an invisible character."},
      {"vov\xEE\x80\x80" "ad", "\" holds a character that is shown as nothing or as a font's own sign (U+E000)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    QvToolRun added = Run({"-server_add_user", "-user_name", c.name, "-user_password_file", password});
    EXPECT_EQ(added.exitCode, 1) << added.out << added.err;
    EXPECT_TRUE(QvHas(added.out, c.says)) << added.out;
    // The account's request was refused, not the server's work failed.
    const std::string log = m_server.Process().Output();
    EXPECT_TRUE(QvHas(log, "AddUser: refused from vovad@")) << log;
    EXPECT_FALSE(QvHas(log, "cannot add user")) << log;
  }
  EXPECT_EQ(Run({"-server_add_user", "-user_name", "u", "-user_password_file", password}).exitCode, 0);
  EXPECT_EQ(UserNames(), std::vector<std::string>{"u"});
  // Plain names that differ are two accounts; a look-alike of one is not.
  for (const char* name : {"alice", "anna", "anne", "bob1", "bobl"})
    EXPECT_EQ(Run({"-server_add_user", "-user_name", name, "-user_password_file", password}).exitCode, 0) << name;
  QvToolRun dotless = Run({"-server_add_user", "-user_name", "al\xC4\xB1" "ce", "-user_password_file", password});
  EXPECT_EQ(dotless.exitCode, 1);
  EXPECT_TRUE(QvHas(dotless.out, "\" looks like the account \"alice\"")) << dotless.out;
  ASSERT_EQ(Run({"-server_delete_user", "-user_name", "alice"}).exitCode, 0);
  for (const char* name : {"anna", "anne", "bob1", "bobl"})
    ASSERT_EQ(Run({"-server_delete_user", "-user_name", name}).exitCode, 0) << name;

  // An import naming an account so is refused whole, with the reason.
  const std::string file = m_tree.At("names.qvx");
  ASSERT_EQ(Run({"-server_export_config", file}).exitCode, 0);
  const std::string renamed = m_tree.At("names-renamed.qvx");
  ASSERT_TRUE(SaveChangedItem(file, KVX_KEY_USER_LIST, "UserName", "u", "Vovad", renamed));
  QvToolRun imported = Run({"-server_import_config", renamed});
  EXPECT_EQ(imported.exitCode, 1) << imported.out;
  EXPECT_TRUE(QvHas(imported.out, "The configuration is not saved: the user name \"Vovad\" reads as the account "
                                  "\"vovad" + oneName))
      << imported.out;
  EXPECT_EQ(UserNames(), std::vector<std::string>{"u"});
}

TEST_F(CliServerConfig, ConfigurationExportedWithoutSecretsAndImported) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0;
  ASSERT_TRUE(admin->AddUser("u", kUserPassword, 1, &id));
  {
    // A reversible secret of the server's own.
    KVP_Config product(135);
    KVX_ConfigObj params("Params");
    KVX_SizeConfigUser user(&product, &params);
    ASSERT_TRUE(admin->GetProductConfig(&product));
    ASSERT_TRUE(admin->GetUserConfig(&product, &user));
    user.SetOdbcPassword(kOdbcPassword);
    ASSERT_TRUE(admin->SetUserConfig(&user, KVX_CFG_PART_EMAIL_ODBC));
  }
  // A command the file brings.
  uint32_t exportedId = 0;
  ASSERT_TRUE(admin->AddCommand("Exported", &exportedId));
  const std::string file = m_tree.At("c.qvx");
  RunTable("config.txt", {
                             {"export without file", {"-server_export_config"}, 1},
                             {"export", {"-server_export_config", file}, 0},
                         });
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string bytes = QvReadBytes(file);
  for (const char* secret : {kUserPassword, kOdbcPassword, kQvAdminPassword}) EXPECT_FALSE(QvHas(bytes, secret));
  KVX_ConfigObj exported("UserConfig");
  uint32_t error = 0;
  ASSERT_TRUE(exported.Load(file.c_str(), &error));
  uint32_t odbcSet = 0;
  EXPECT_TRUE(exported.GetField(KVX_KEY_ODBC_PASSWORD KVX_KEY_SECRET_SET_SUFFIX, &odbcSet));
  EXPECT_EQ(odbcSet, 1u);
  // An export over a file that is not a configuration is refused and leaves
  // it; over an earlier export, or with -overwrite, it is written.
  const std::string notes = m_tree.At("notes.txt");
  ASSERT_TRUE(QvWriteBytes(notes, "keep"));
  QvToolRun refused = Run({"-server_export_config", notes});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(QvHas(refused.out, "Cannot save server configuration file - " + notes +
                                     ": it already exists and is not a configuration file; give -overwrite to "
                                     "replace it.\n"))
      << refused.out;
  EXPECT_EQ(QvReadBytes(notes), "keep");
  EXPECT_EQ(Run({"-server_export_config", file}).exitCode, 0);
  EXPECT_EQ(Run({"-server_export_config", notes, "-overwrite"}).exitCode, 0);
  EXPECT_TRUE(exported.Load(notes.c_str(), &error));
  // A link is never written through: said so, with no hint that would be
  // refused as well.
  const std::string link = m_tree.At("link.qvx");
  ASSERT_EQ(symlink(notes.c_str(), link.c_str()), 0);
  for (const bool overwrite : {false, true}) {
    std::vector<std::string> args = {"-server_export_config", link};
    if (overwrite) args.push_back("-overwrite");
    QvToolRun linked = Run(args);
    EXPECT_EQ(linked.exitCode, 1);
    EXPECT_TRUE(QvHas(linked.out, "Cannot save server configuration file - " + link + ": it is a symbolic link"))
        << linked.out;
    EXPECT_FALSE(QvHas(linked.out, "give -overwrite")) << linked.out;
  }

  // Files the server cannot take leave it as it was.
  uint32_t keepId = 0;
  ASSERT_TRUE(admin->AddCommand("Keep", &keepId));
  ASSERT_TRUE(SaveChanged(file, KVX_KEY_PRODUCT_TYPE, "134", m_tree.At("other-product.qvx")));
  ASSERT_TRUE(SaveChanged(file, KVX_KEY_FILE_TYPE, "1010", m_tree.At("other-type.qvx")));
  RunTable("config.txt", {
                             {"import other product", {"-server_import_config", m_tree.At("other-product.qvx")}, 1},
                             {"import other file type", {"-server_import_config", m_tree.At("other-type.qvx")}, 1},
                             {"import missing", {"-server_import_config", m_tree.At("none.qvx")}, 1},
                         });
  EXPECT_TRUE(CommandExists("Keep"));
  // A text past the record it fills is refused by name, never cut: an SMTP
  // server of 300 bytes, an address whose last letter crosses byte 259.
  const struct {
    const char* key;
    std::string value;
  } tooLong[] = {{KVX_KEY_EMAIL_SERVER, std::string(300, 's')},
                 {KVX_KEY_EMAIL_ADDRESS, std::string(258, 'a') + "\xC3\xA9"}};
  for (const auto& one : tooLong) {
    SCOPED_TRACE(one.key);
    const std::string changed = m_tree.At(std::string("long-") + one.key + ".qvx");
    ASSERT_TRUE(SaveChanged(file, one.key, one.value.c_str(), changed));
    QvToolRun refused = Run({"-server_import_config", changed});
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_TRUE(QvHas(refused.out, "The specified configuration file cannot be imported: " + std::string(one.key) +
                                       " is too long: at most 259 bytes.\n"))
        << refused.out;
    EXPECT_TRUE(CommandExists("Keep"));
  }
  // So are the texts inside the file's lists: an account's name one letter
  // (three bytes) past 259, a command's name of 300 bytes (which the server
  // took cut before).
  std::string threes;
  for (int i = 0; i < 86; ++i) threes += "\xE2\x82\xAC";
  const std::vector<std::string> users = UserNames();
  ASSERT_NE(std::find(users.begin(), users.end(), "u"), users.end());
  const struct {
    const char* list;
    const char* key;
    const char* was;
    std::string value;
    const char* refusal;
  } longInLists[] = {
      {KVX_KEY_USER_LIST, "UserName", "u", threes + "n" + "\xE2\x82\xAC",
       "UserList/User/UserName is too long: at most 259 bytes."},
      {KVX_KEY_COMMAND_LIST, "Name", "Exported", std::string(300, 'K'),
       "CommandList/CommandObj/Name is too long: at most 259 bytes."},
  };
  for (const auto& one : longInLists) {
    SCOPED_TRACE(one.refusal);
    const std::string changed = m_tree.At(std::string("long-in-") + one.list + ".qvx");
    ASSERT_TRUE(SaveChangedItem(file, one.list, one.key, one.was, one.value, changed));
    QvToolRun refused = Run({"-server_import_config", changed});
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_TRUE(QvHas(refused.out, "The specified configuration file cannot be imported: " + std::string(one.refusal) +
                                       "\n"))
        << refused.out;
    EXPECT_TRUE(CommandExists("Keep"));
    EXPECT_FALSE(CommandExists(std::string(259, 'K').c_str()));
    EXPECT_EQ(UserNames(), users);
  }

  RunTable("config.txt", {{"import", {"-server_import_config", file}, 0}});
  // The file's commands replaced the server's; accounts and secrets stayed.
  EXPECT_FALSE(CommandExists("Keep"));
  EXPECT_TRUE(CommandExists("Exported"));
  EXPECT_TRUE(CanLogIn("u", kUserPassword));
  EXPECT_TRUE(CanLogIn(kQvAdminUser, kQvAdminPassword));
  auto again = m_server.Login();
  ASSERT_NE(again, nullptr);
  KVX_ConfigObj* sent = nullptr;
  ASSERT_TRUE(again->GetUserConfig(&sent));
  std::unique_ptr<KVX_ConfigObj> received(sent);
  odbcSet = 0;
  EXPECT_TRUE(received->GetField(KVX_KEY_ODBC_PASSWORD KVX_KEY_SECRET_SET_SUFFIX, &odbcSet));
  EXPECT_EQ(odbcSet, 1u) << "the stored ODBC password was kept";
  again.reset();

  // An account's name of 259 bytes, its last letter of three bytes ending
  // at byte 259, and a command's name of 259 bytes ending in a letter of
  // four are taken whole.
  std::string commandName = "KKK";
  for (int i = 0; i < 64; ++i) commandName += "\xF0\x9F\x98\x80";
  const std::string atLimit = m_tree.At("limit-names.qvx");
  ASSERT_TRUE(SaveChangedItem(file, KVX_KEY_USER_LIST, "UserName", "u", threes + "n", atLimit));
  ASSERT_TRUE(SaveChangedItem(atLimit, KVX_KEY_COMMAND_LIST, "Name", "Exported", commandName, atLimit));
  QvToolRun whole = Run({"-server_import_config", atLimit});
  EXPECT_EQ(whole.exitCode, 0) << whole.out << whole.err;
  EXPECT_TRUE(QvHas(whole.out, "Quorvella configuration imported from - " + atLimit)) << whole.out;
  const std::vector<std::string> taken = UserNames();
  EXPECT_NE(std::find(taken.begin(), taken.end(), threes + "n"), taken.end());
  EXPECT_EQ(std::find(taken.begin(), taken.end(), "u"), taken.end());
  EXPECT_TRUE(CommandExists(commandName.c_str()));
  EXPECT_FALSE(CommandExists("Exported"));
}

// Rule names (a custom list's rule, a command's own rule list) in a file the
// server exported: one letter past 63 bytes is refused by name and the
// server's rules stay as they were; at 63 bytes, the last letter of three or
// four bytes ending there, they are imported whole.
TEST_F(CliServerConfig, RuleNamesInAnImportedFileAreTakenWholeOrRefusedByName) {
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t id = 0;
  ASSERT_TRUE(admin->AddCommand("Ruled", &id));
  {
    // Saved as a client saves the command it adds: one only added goes with
    // its connection.
    KVX_SizeCommand command(nullptr);
    ASSERT_TRUE(admin->GetCommand(id, &command));
    ASSERT_TRUE(admin->SetCommand(id, &command));
  }
  {
    KVX_SearchRuleFactory factory(nullptr, 1);
    KVX_SearchRuleList list(nullptr);
    KVX_SearchRule* rule = nullptr;
    ASSERT_TRUE(list.AddRule(&factory, KVX_RULE_FILE_NAME, &rule, KVX_NO_ID, KVX_NO_ID));
    ASSERT_TRUE(rule->Init("1:WILDCARD:*.log"));
    rule->SetRuleName("Logs");
    KVX_SearchRuleSet set(nullptr);
    ASSERT_TRUE(set.AddRuleList("Mine", nullptr, &list));
    ASSERT_TRUE(admin->SetCustomRules(&set));
  }
  admin.reset();
  const std::string file = m_tree.At("rules.qvx");
  QvToolRun exported = Run({"-server_export_config", file});
  ASSERT_EQ(exported.exitCode, 0) << exported.out << exported.err;

  const struct {
    std::vector<const char*> nodes;
    std::string letter;
    const char* was;
  } names[] = {
      {{KVX_KEY_CUSTOM_RULES, "Mine", "Rules", "Rule"}, "\xE2\x82\xAC", "Logs"},
      {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ, KVX_KEY_SEARCH_RULES}, "\xF0\x9F\x98\x80", ""},
  };
  const std::string atLimit = m_tree.At("rule-names.qvx");
  ASSERT_TRUE(QvWriteBytes(atLimit, QvReadBytes(file)));
  std::vector<std::string> wholes;
  for (const auto& one : names) {
    std::string path;
    for (const char* node : one.nodes) path += std::string(node) + "/";
    SCOPED_TRACE(path);
    ASSERT_EQ(ServerLeaf(one.nodes, "RuleName"), one.was);
    std::string whole(63 % one.letter.size(), 'r');
    while (whole.size() < 63) whole += one.letter;
    wholes.push_back(whole);
    const std::string over = m_tree.At("rule-name-over.qvx");
    ASSERT_TRUE(SaveChangedAt(file, one.nodes, "RuleName", whole + one.letter, over));
    QvToolRun refused = Run({"-server_import_config", over});
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_TRUE(QvHas(refused.out, "The specified configuration file cannot be imported: " + path +
                                       "RuleName is too long: at most 63 bytes.\n"))
        << refused.out;
    for (const auto& kept : names) EXPECT_EQ(ServerLeaf(kept.nodes, "RuleName"), kept.was);
    ASSERT_TRUE(SaveChangedAt(atLimit, one.nodes, "RuleName", whole, atLimit));
  }

  QvToolRun taken = Run({"-server_import_config", atLimit});
  EXPECT_EQ(taken.exitCode, 0) << taken.out << taken.err;
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(ServerLeaf(names[i].nodes, "RuleName"), wholes[i]);
}

TEST_F(CliServerConfig, ShareMapping) {
  RunTable("config.txt", {
                             {"share without name", {"-server_map_network_share"}, 1},
                             {"share not a share", {"-server_map_network_share", "-share_name", "x"}, 1},
                             {"share nobody serves",
                              {"-server_map_network_share", "-share_name", "//127.0.0.1:" + std::to_string(FreePort()) +
                                                                             "/none"},
                              1,
                              true,
                              true},
                         });
  // A reason is given, whatever the machine says it is.
  const std::string& out = m_runs["share nobody serves"].out;
  const size_t open = out.find("Cannot map the specified network share (");
  ASSERT_NE(open, std::string::npos);
  const size_t close = out.find(").\n", open);
  ASSERT_NE(close, std::string::npos) << out;
  EXPECT_GT(close, open + strlen("Cannot map the specified network share (")) << out;

  // The local name to a file system name's 255 bytes and the password to
  // its record's 259, the last letter of one, three or four bytes ending
  // there, reach the server, which tries the share; one letter past, the
  // tool refuses them by name and sends nothing.
  const std::string share = "//127.0.0.1:" + std::to_string(FreePort()) + "/none";
  const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  const struct {
    const char* option;
    std::string value;
    bool taken;
  } rows[] = {
      {"-drive_letter", std::string(255, 'l'), true},
      {"-drive_letter", std::string(252, 'l') + euro, true},
      {"-drive_letter", std::string(251, 'l') + smile, true},
      {"-drive_letter", std::string(256, 'l'), false},
      {"-drive_letter", std::string(254, 'l') + euro, false},
      {"-drive_letter", std::string(253, 'l') + smile, false},
      {"-share_password_file", std::string(259, 'p'), true},
      {"-share_password_file", std::string(256, 'p') + euro, true},
      {"-share_password_file", std::string(255, 'p') + smile, true},
      {"-share_password_file", std::string(260, 'p'), false},
      {"-share_password_file", std::string(258, 'p') + euro, false},
      {"-share_password_file", std::string(257, 'p') + smile, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.option) + " of " + std::to_string(row.value.size()) + " bytes");
    std::vector<std::string> args = {"-server_map_network_share", "-share_name", share, "-share_user", "guest"};
    const std::string file = m_tree.At("share.pw");
    const bool password = std::string(row.option) == "-share_password_file";
    ASSERT_TRUE(QvWriteBytes(file, (password ? row.value : std::string("pw")) + "\n"));
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);  // a password file no one else may read
    args.insert(args.end(), {"-share_password_file", file});
    if (!password) args.insert(args.end(), {row.option, row.value});
    QvToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(QvHas(run.out, "Cannot map the specified network share ("), row.taken) << run.out << run.err;
    const std::string refusal =
        password ? "-share_password_file " + file + ": The password is too long: at most 259 bytes.\n"
                 : "-drive_letter: The local name is too long: at most 255 bytes.\n";
    EXPECT_EQ(QvHas(run.out + run.err, refusal), !row.taken) << run.out << run.err;
  }
}

// An ODBC data source name has ODBC's 32 bytes wherever it comes in, as the
// SQL form and -setup_odbc have it: in a file the server exported, at 32
// bytes, the last letter of one, three or four bytes ending there, it is
// imported whole; one letter past, the file is refused by name and the
// server keeps its own. Sent by a peer (SetUserConfig) past its limit, and
// an SMTP server past its 259 bytes, it is refused to the peer by name and
// warned about naming the operation and the peer, not counted an error.
TEST_F(CliServerConfig, DataSourceNamesHaveOdbcsLimitAtEveryDoor) {
  const std::string file = m_tree.At("c.qvx");
  ASSERT_EQ(Run({"-server_export_config", file}).exitCode, 0);
  const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  const struct {
    std::string value;
    bool taken;
  } rows[] = {
      {std::string(32, 'd'), true},         {std::string(29, 'd') + euro, true},
      {std::string(28, 'd') + smile, true}, {std::string(33, 'd'), false},
      {std::string(31, 'd') + euro, false}, {std::string(30, 'd') + smile, false},
  };
  std::string held = ServerLeaf({}, KVX_KEY_ODBC_DATA_SOURCE);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.value.size()) + " bytes");
    const std::string changed = m_tree.At("dsn.qvx");
    ASSERT_TRUE(SaveChangedAt(file, {}, KVX_KEY_ODBC_DATA_SOURCE, row.value, changed));
    QvToolRun run = Run({"-server_import_config", changed});
    EXPECT_EQ(run.exitCode, row.taken ? 0 : 1) << run.out << run.err;
    EXPECT_EQ(QvHas(run.out, "The specified configuration file cannot be imported: OdbcDataSource is too long: at "
                             "most 32 bytes.\n"),
              !row.taken)
        << run.out;
    if (row.taken) held = row.value;
    EXPECT_EQ(ServerLeaf({}, KVX_KEY_ODBC_DATA_SOURCE), held);
  }

  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  const struct {
    const char* key;
    std::string value;
    const char* why;
  } sent[] = {
      {KVX_KEY_ODBC_DATA_SOURCE, std::string(31, 'd') + euro, "OdbcDataSource is too long: at most 32 bytes."},
      {KVX_KEY_EMAIL_SERVER, std::string(260, 's'), "EmailServer is too long: at most 259 bytes."},
  };
  for (const auto& one : sent) {
    SCOPED_TRACE(one.key);
    KVX_ConfigObj* got = nullptr;
    ASSERT_TRUE(admin->GetUserConfig(&got));
    std::unique_ptr<KVX_ConfigObj> config(got);
    KVX_Field* leaf = LeafAt(config.get(), {}, one.key);
    ASSERT_NE(leaf, nullptr);
    ASSERT_TRUE(leaf->SetValueText(one.value.c_str(), static_cast<uint32_t>(one.value.size())));
    EXPECT_EQ(admin->KVX_QuorvellaClient::SetUserConfig(config.get(), KVX_CFG_PART_ALL), 0);
    EXPECT_EQ(admin->GetRefusalReason(), one.why);
    const std::string warning =
        std::string(" refused from ") + kQvAdminUser + "@127.0.0.1: " + one.why;
    EXPECT_TRUE(m_server.Process().WaitFor(warning)) << m_server.Process().Output();
    EXPECT_EQ(QvCountLogLines(m_server.Process().Output(), " W ", warning), 1u) << m_server.Process().Output();
  }
  EXPECT_EQ(ServerLeaf({}, KVX_KEY_ODBC_DATA_SOURCE), held);
  EXPECT_FALSE(QvHas(m_server.Process().Output(), "cannot serialize report index")) << m_server.Process().Output();
}

}  // namespace
