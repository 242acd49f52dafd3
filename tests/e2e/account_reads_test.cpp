// What a command set by an account below the administrator makes the
// server read: the folders it names, and of a file's bytes only what any
// local user without privileges may read. A content rule or a RegEx File
// over a root-only file decides the same whatever the file holds (one bit a
// run is no read at all); over a file every local user may read it works.
// And the names the server gives its own commands (a space monitor's) are
// no one's to take: the monitor runs only the command it made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/cli_tool.h"
#include "e2e/web_forms.h"
#include "job_server.h"
#include "libplinth/KVX_QvxFile.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kAddCommands = 128, kEditCommands = 256, kRunCommands = 1024;

std::string Password(const char* account) { return std::string(account) + "-password-1"; }

// A tree every local user may search, under /tmp: "pub" holds a file all
// may read, "priv" (0700) a root-only key and pattern file.
class Tree {
 public:
  Tree() {
    std::string pattern = "/tmp/qvreads-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    m_root = pattern;
    chmod(m_root.c_str(), 0755);
    fs::create_directory(m_root + "/pub");
    chmod((m_root + "/pub").c_str(), 0755);
    fs::create_directory(m_root + "/priv");
    chmod((m_root + "/priv").c_str(), 0700);
    m_ok = QvWriteBytes(m_root + "/pub/note.txt", "Quiet notes") && QvWriteBytes(m_root + "/pub/names", "^note") &&
           QvWriteBytes(m_root + "/priv/secret.key", "Sealed key") && QvWriteBytes(m_root + "/priv/names", "^secret");
    chmod((m_root + "/pub/note.txt").c_str(), 0644);
    chmod((m_root + "/pub/names").c_str(), 0644);
    chmod((m_root + "/priv/secret.key").c_str(), 0600);
    chmod((m_root + "/priv/names").c_str(), 0600);
  }
  ~Tree() {
    std::error_code ignored;
    if (!m_root.empty()) fs::remove_all(m_root, ignored);
  }
  bool Ok() const { return m_ok; }
  const std::string& Root() const { return m_root; }

 private:
  std::string m_root;
  bool m_ok = false;
};

// Rules: every rule given must hold (AND). Each rule is a type and its values
// as the rule's descriptor carries them (code word, then the values).
struct Rule {
  uint32_t type;
  tagKVX_RULE_VALUES values;
};

bool SetRules(KVX_SizeCommand* command, const std::vector<Rule>& rules) {
  KVX_SearchRuleList* list = command->GetSearchRules();
  list->ClearAll();
  list->SetRuleLogic(1);
  KVX_SearchRuleFactory factory(nullptr, 1);
  for (const Rule& wanted : rules) {
    KVX_SearchRule* rule = nullptr;
    char message[256] = "";
    if (!list->AddRule(&factory, wanted.type, &rule, KVX_NO_ID, KVX_NO_ID) ||
        !rule->SetValues(wanted.values, message, sizeof(message)))
      return false;
  }
  return true;
}

Rule Name(const char* op, const std::string& text) { return {1, {op, {text}, 0, 0}}; }
Rule Content(uint32_t type, const std::string& pattern) { return {type, {"EQ", {pattern, "0"}, 0, 0}}; }

class AccountReads : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the server reads as root: needs root";
    ASSERT_TRUE(m_tree.Ok());
    // Stored before the server recorded who set it: counts as set below him.
    // "legacy" holds a byte rule over the root-only key, as the
    // administrator's commands of an older profile do.
    ASSERT_TRUE(QvSeedCommands({{"scan", {m_tree.Root()}}, {"legacy", {m_tree.Root()}}}, &m_ids,
                               [this](KVX_SizeConfigUser* user) {
                                 KVX_SizeCommand* legacy = nullptr;
                                 user->GetCommand(m_ids.at("legacy"), &legacy);
                                 SetRules(legacy, {Name("EQ", "secret.key"), Content(12, "53")});
                               }));
    m_webPort = FreePort();
    ASSERT_TRUE(m_server.Start({"-web_access_port", std::to_string(m_webPort), "-web_http"}))
        << m_server.Process().Output();
    m_admin = m_server.Login();
    ASSERT_NE(m_admin, nullptr);
    for (const auto& [name, bits] : std::vector<std::pair<const char*, uint32_t>>{
             {"editrun", kEditCommands | kRunCommands}, {"addedit", kAddCommands | kEditCommands}}) {
      uint32_t id = 0;
      ASSERT_TRUE(m_admin->AddUser(name, Password(name).c_str(), bits, &id));
      ASSERT_TRUE(QvWriteBytes(m_server.Home().File(std::string(name) + ".pw"), Password(name) + "\n"));
    }
  }

  // The tool as account.
  QvToolRun Tool(std::vector<std::string> args, const char* account) {
    const std::vector<std::string> login = {"-host", "127.0.0.1", "-port", std::to_string(m_server.Port()),
                                            "-user", account, "-password_file",
                                            m_server.Home().File(std::string(account) + ".pw"), "-accept_new_server"};
    args.insert(args.end(), login.begin(), login.end());
    return QvRunTool(m_server.Home().File("tool"), args);
  }

  std::unique_ptr<KVX_QuorvellaInterface> As(const char* account) {
    return m_server.Login(account, Password(account).c_str());
  }

  // What a run of "scan" with rules, set by client, shows every account:
  // "files=<n> report=<yes|no> status=<n>", or why it was not set or run.
  std::string Outcome(KVX_QuorvellaInterface* client, const std::vector<Rule>& rules) {
    const uint32_t id = m_ids.at("scan");
    KVX_SizeCommand command(nullptr);
    if (client->GetCommand(id, &command) != 1 || !SetRules(&command, rules)) return "cannot set the rules";
    if (client->SetCommand(id, &command) != 1) return "refused: " + client->GetRefusalReason();
    return Run(client, id);
  }

  // A run of command id as it stands, started by client: as Outcome says it.
  std::string Run(KVX_QuorvellaInterface* client, uint32_t id) {
    uint32_t task = 0, status = 0, last = 0;
    if (client->StartCommand(id, 0, &task) != 1) return "not started";
    const bool ended = QvWaitUntil([&] {
      return m_admin->GetCommandStatus(id, &status, &last, task) == 1 && status != 10 && status != 11 &&
             status != 12 && status != 14;
    });
    if (!ended) return "never ended";
    // A run whose rules leave no file stores no report: its totals are the report's.
    uint32_t report = KVX_NO_ID, files = 0, errors = 0;
    if (m_admin->GetCommandStatusEx(id, &status, &last, &report, &files, &errors, task) != 1) return "gone";
    return "files=" + std::to_string(report != KVX_NO_ID ? files : 0) +
           " report=" + (report != KVX_NO_ID ? "yes" : "no") + " errors=" + std::to_string(errors) +
           " status=" + std::to_string(status);
  }

  // What the status of command id says its rules read as others for ("" for nothing).
  std::string ReadsAsOthers(uint32_t id) {
    KVX_ConfigObj* object = nullptr;
    if (m_admin->GetCommandDebugStatus(id, &object) != 1 || object == nullptr) return std::string("<none>");
    char text[1024] = "";
    object->GetField("ReadsAsOthers", text, sizeof(text));
    object->Destroy();
    return std::string(text);
  }

  Tree m_tree;
  AdminServer m_server;
  uint16_t m_webPort = 0;
  std::map<std::string, uint32_t> m_ids;
  std::unique_ptr<KVX_QuorvellaInterface> m_admin;
};

TEST_F(AccountReads, AnAccountsRulesReadNoByteOfARootOnlyFileAndStillReadWhatAllMay) {
  auto editor = As("editrun");
  ASSERT_NE(editor, nullptr);
  // The administrator's own rules, over folders he saved, read as root.
  // (Each change below sets other rules than the one before: a command
  // sent back unchanged is no one's change.)
  EXPECT_NE(Outcome(m_admin.get(), {Name("EQ", "secret.key"), Content(12, "54")}).find("files=0"),
            std::string::npos);
  EXPECT_NE(Outcome(m_admin.get(), {Name("EQ", "secret.key"), Content(13, "S")}).find("files=1"),
            std::string::npos);
  // Hex of the first byte, right and wrong, for the binary and the text rule.
  const struct {
    const char* what;
    uint32_t type;
    const char* right;
    const char* wrong;
  } rules[] = {{"binary pattern", 12, "53", "54"}, {"text string", 13, "s", "t"}};
  for (const auto& rule : rules) {
    SCOPED_TRACE(rule.what);
    // Over the root-only key: the same outcome whatever its first byte is.
    const std::string right = Outcome(editor.get(), {Name("EQ", "secret.key"), Content(rule.type, rule.right)});
    const std::string wrong = Outcome(editor.get(), {Name("EQ", "secret.key"), Content(rule.type, rule.wrong)});
    EXPECT_EQ(right, wrong);
    EXPECT_NE(right.find("files=0"), std::string::npos) << right;
    // Over a file every local user may read the rule still works.
    const std::string pubRight =
        Outcome(editor.get(), {Name("EQ", "note.txt"), Content(rule.type, rule.type == 12 ? "51" : "q")});
    const std::string pubWrong =
        Outcome(editor.get(), {Name("EQ", "note.txt"), Content(rule.type, rule.type == 12 ? "52" : "r")});
    EXPECT_NE(pubRight.find("files=1"), std::string::npos) << pubRight;
    EXPECT_NE(pubWrong.find("files=0"), std::string::npos) << pubWrong;
  }
  // Once the account set it, its folder stays the account's: the
  // administrator's rule there too finds nothing (over his own folders: below).
  EXPECT_NE(Outcome(m_admin.get(), {Name("EQ", "secret.key"), Content(12, "53")}).find("files=0"),
            std::string::npos);
}

TEST_F(AccountReads, ARegexFileIsReadOnlyWhereAllMayAndARootOnlyOneTellsNothing) {
  auto editor = As("editrun");
  ASSERT_NE(editor, nullptr);
  const std::string root = m_tree.Root();
  // The administrator's, over folders he saved, reads the root-only one.
  EXPECT_NE(Outcome(m_admin.get(), {Name("REGEX_FILE", root + "/priv/names")}).find("files=1"), std::string::npos);
  // An account's, once it set the command: inside the root-only folder,
  // one that exists and one that does not read alike.
  const std::string absent = Outcome(editor.get(), {Name("REGEX_FILE", root + "/priv/absent")});
  const std::string there = Outcome(editor.get(), {Name("REGEX_FILE", root + "/priv/names")});
  EXPECT_EQ(there, absent);
  EXPECT_EQ(there.find("files=1"), std::string::npos) << there;
  // One every local user may read is used.
  EXPECT_NE(Outcome(editor.get(), {Name("REGEX_FILE", root + "/pub/names")}).find("files=1"), std::string::npos);
}

TEST_F(AccountReads, TheRuleFormSaysWhatAnAccountsRulesRead) {
  const std::string note = "read only files that any local user without special rights may read";
  for (const auto& [account, shown] : std::vector<std::pair<const char*, bool>>{{"editrun", true}, {nullptr, false}}) {
    QvWebForms web(m_webPort);
    const bool in = account != nullptr ? web.LogInAs(account, Password(account), nullptr)
                                       : web.LogInAs(kQvAdminUser, kQvAdminPassword, nullptr);
    ASSERT_TRUE(in);
    // The rules page opens the copy the rule form edits.
    const std::string cid = "&cid=" + std::to_string(m_ids.at("scan"));
    web.Get("edit_command_rules", cid);
    const std::string page = web.Get("add_command_rule", cid + "&pid=0");
    EXPECT_NE(page.find("Binary Pattern"), std::string::npos) << page.substr(0, 2000);
    EXPECT_EQ(page.find(note) != std::string::npos, shown) << (account != nullptr ? account : "administrator");
  }
}

TEST_F(AccountReads, NoOneTakesTheNameOfTheMonitorsCommandAndTheMonitorRunsOnlyItsOwn) {
  const std::string path = m_tree.Root() + "/pub";
  const std::string name = "Disk Space Monitor - " + path;
  auto account = As("addedit");
  ASSERT_NE(account, nullptr);
  // Made beforehand (the tool, the protocol), renamed into, or taken by a
  // change: refused, for the administrator too.
  const QvToolRun tool = Tool({"-server_add_command", name, "-dir", "/root"}, "addedit");
  EXPECT_NE(tool.exitCode, 0) << tool.out;
  EXPECT_NE((tool.out + tool.err).find("the server gives that name"), std::string::npos) << tool.out << tool.err;
  uint32_t id = 0;
  EXPECT_EQ(account->AddCommand(name.c_str(), &id), 0);
  EXPECT_NE(account->GetRefusalReason().find("the server gives that name to the command it makes for a space monitor"),
            std::string::npos)
      << account->GetRefusalReason();
  ASSERT_EQ(account->AddCommand("mine", &id), 1) << account->GetRefusalReason();
  EXPECT_EQ(account->RenameCommand(id, name.c_str()), 0);
  KVX_SizeCommand mine(nullptr);
  ASSERT_EQ(account->GetCommand(id, &mine), 1);
  mine.SetName(name.c_str());
  mine.SetReportTitle("OK");
  EXPECT_EQ(account->SetCommand(id, &mine), 0);
  EXPECT_EQ(m_admin->AddCommand(name.c_str(), &id), 0);

  // The monitor makes its own and runs it.
  KVX_SpaceMon monitor = QvDefaultCommandMonitor(path);
  ASSERT_EQ(m_admin->AddSpaceMonitor(&monitor), 1) << m_admin->GetRefusalReason();
  ASSERT_TRUE(m_server.Process().WaitFor("Start Command: " + name)) << m_server.Process().Output();
  uint32_t made = KVX_NO_ID, status = 0;
  ASSERT_EQ(m_admin->IsCommandExists(name.c_str(), &status, &made), 1);
  ASSERT_EQ(status, 1u);
  KVX_SizeCommand own(nullptr);
  ASSERT_EQ(m_admin->GetCommand(made, &own), 1);
  EXPECT_STREQ(own.GetReportTitle(), ("Disk Space Monitor Report - " + path).c_str());
  EXPECT_TRUE(own.IsMadeByServer());

  // Its command is no one's to change or start by hand.
  auto runner = As("editrun");
  ASSERT_NE(runner, nullptr);
  KVX_SizeCommand changed = own;
  changed.SetReportTitle("OK");
  EXPECT_EQ(runner->SetCommand(made, &changed), 0);
  EXPECT_EQ(m_admin->SetCommand(made, &changed), 0);
  uint32_t task = 0;
  EXPECT_EQ(runner->StartCommand(made, 0, &task), 0);
  EXPECT_NE(runner->GetRefusalReason().find("starts with its monitor alone"), std::string::npos)
      << runner->GetRefusalReason();
  KVX_SizeCommand still(nullptr);
  ASSERT_EQ(m_admin->GetCommand(made, &still), 1);
  EXPECT_STREQ(still.GetReportTitle(), ("Disk Space Monitor Report - " + path).c_str());
}

// What the administrator does to an account's command (renames it, gives it
// a report title on the web, copies it, saves it unchanged from the client)
// lends its rules none of his reads: its byte rule over the root-only key,
// right about the key's first byte, still finds nothing. A rule he sets
// himself reads as his.
TEST_F(AccountReads, TheAdministratorsChangesOfAnAccountsCommandLendItsRulesNoRead) {
  auto editor = As("editrun");
  ASSERT_NE(editor, nullptr);
  const uint32_t id = m_ids.at("scan");
  ASSERT_NE(Outcome(editor.get(), {Name("EQ", "secret.key"), Content(12, "53")}).find("files=0"), std::string::npos);
  QvWebForms web(m_webPort);
  ASSERT_TRUE(web.LogInAs(kQvAdminUser, kQvAdminPassword, nullptr));
  const std::string cid = "&cid=" + std::to_string(id);
  const struct {
    const char* door;
    std::function<bool(uint32_t* run)> act;
  } doors[] = {
      {"rename", [&](uint32_t* run) { *run = id; return m_admin->RenameCommand(id, "scan renamed") == 1; }},
      {"report title on the web",
       [&](uint32_t* run) {
         *run = id;
         web.Post("edit_command_options", cid, "report_title=Retitled");
         KVX_SizeCommand now(nullptr);
         return m_admin->GetCommand(id, &now) == 1 && std::string(now.GetReportTitle()) == "Retitled";
       }},
      {"copy", [&](uint32_t* run) { return m_admin->CopyCommand(id, "scan copy", run) == 1; }},
      {"client save",
       [&](uint32_t* run) {
         *run = id;
         KVX_SizeCommand now(nullptr);
         return m_admin->GetCommand(id, &now) == 1 && m_admin->SetCommand(id, &now) == 1;
       }},
  };
  for (const auto& door : doors) {
    SCOPED_TRACE(door.door);
    uint32_t run = KVX_NO_ID;
    ASSERT_TRUE(door.act(&run)) << m_admin->GetRefusalReason();
    const std::string outcome = Run(editor.get(), run);
    EXPECT_NE(outcome.find("files=0"), std::string::npos) << outcome;
  }
  // A rule he adds is his, but the folder is still the account's: there his
  // rule too reads as others (his own folders: the next test).
  EXPECT_NE(Outcome(m_admin.get(), {Name("EQ", "secret.key"), Content(13, "s")}).find("files=0"), std::string::npos);
}

// Each folder is its setter's: the administrator's folder added to an
// account's command is read as his rules may, the account's folder beside
// it as others, through his saves, an account's change and a restart.
TEST_F(AccountReads, EachFolderOfACommandReadsAsItsSetterMay) {
  // A root-only key in the account's folder too, the same first byte.
  const std::string pub = m_tree.Root() + "/pub", priv = m_tree.Root() + "/priv";
  ASSERT_TRUE(QvWriteBytes(pub + "/secret.key", "Sealed copy"));
  chmod((pub + "/secret.key").c_str(), 0600);
  const uint32_t id = m_ids.at("scan");
  auto editor = As("editrun");
  ASSERT_NE(editor, nullptr);
  auto setFolders = [&](KVX_QuorvellaInterface* client, const std::vector<std::string>& folders,
                        const std::vector<Rule>& rules) {
    KVX_SizeCommand command(nullptr);
    if (client->GetCommand(id, &command) != 1 || !SetRules(&command, rules)) return false;
    KVX_InputList inputs;
    for (const std::string& folder : folders) inputs.AddItemToTail(KVX_INPUT_DIRECTORY, folder.c_str());
    return command.SetInputDirs(&inputs) && client->SetCommand(id, &command) == 1;
  };
  const std::vector<Rule> keyRule = {Name("EQ", "secret.key"), Content(12, "53")};
  ASSERT_TRUE(setFolders(editor.get(), {pub}, {})) << editor->GetRefusalReason();
  // He adds his folder and his byte rule: the key in his folder is found,
  // the one in the account's is not.
  ASSERT_TRUE(setFolders(m_admin.get(), {pub, priv}, keyRule)) << m_admin->GetRefusalReason();
  const struct {
    const char* step;
    std::function<bool()> act;
    const char* outcome;
  } steps[] = {
      {"his change", [] { return true; }, "files=1"},
      {"his save unchanged",
       [&] {
         KVX_SizeCommand now(nullptr);
         return m_admin->GetCommand(id, &now) == 1 && m_admin->SetCommand(id, &now) == 1;
       },
       "files=1"},
      {"his rename", [&] { return m_admin->RenameCommand(id, "scan both") == 1; }, "files=1"},
      {"a restart",
       [&] {
         m_server.Process().Signal(SIGTERM);
         if (m_server.Process().Wait() == -1 ||
             !m_server.Start({"-web_access_port", std::to_string(FreePort()), "-web_http"}))
           return false;
         m_admin = m_server.Login();
         editor = As("editrun");
         return m_admin != nullptr && editor != nullptr;
       },
       "files=1"},
      // The account's change takes his reads from every folder.
      {"the account's change (a title)",
       [&] {
         KVX_SizeCommand now(nullptr);
         if (editor->GetCommand(id, &now) != 1) return false;
         now.SetReportTitle("the account's");
         return editor->SetCommand(id, &now) == 1;
       },
       "files=0"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    ASSERT_TRUE(step.act()) << m_server.Process().Output();
    const std::string outcome = Run(m_admin.get(), id);
    EXPECT_NE(outcome.find(step.outcome), std::string::npos) << outcome;
  }
}

// A command of the administrator's stored before the server recorded who set
// what: its byte rule reads as others, said at the start, at its run and in
// its status, until he saves the command (a rename does not do it).
TEST_F(AccountReads, AnOlderCommandsRulesAreTheAdministratorsOnceHeSavesIt) {
  const uint32_t id = m_ids.at("legacy");
  const std::string said = "Command \"legacy\": rule 2 reads files' contents only where any local user without "
                           "special rights may read them";
  EXPECT_NE(m_server.Process().Output().find(said), std::string::npos) << m_server.Process().Output();
  auto status = [&] { return ReadsAsOthers(id); };
  EXPECT_NE(status().find("the administrator's save of the command makes it his"), std::string::npos) << status();
  ASSERT_EQ(m_admin->RenameCommand(id, "legacy renamed"), 1);
  EXPECT_NE(Run(m_admin.get(), id).find("files=0"), std::string::npos);
  KVX_SizeCommand command(nullptr);
  ASSERT_EQ(m_admin->GetCommand(id, &command), 1);
  ASSERT_EQ(m_admin->SetCommand(id, &command), 1) << m_admin->GetRefusalReason();
  EXPECT_NE(Run(m_admin.get(), id).find("files=1"), std::string::npos);
  EXPECT_EQ(status(), "");
}

// Takes every field named key out of object and out of every node below it.
void DropDeep(KVX_ConfigObj* object, const char* key) {
  KVX_Field* field = nullptr;
  while (object->GetFieldByName(key, &field) && object->RemoveField(key)) field->Destroy();
  for (field = object->GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == KVX_FIELD_TYPE_NODE) DropDeep(static_cast<KVX_ConfigObj*>(field), key);
}

// The profile at path with the command named name as the build before
// rules and folders kept their own setters wrote it after the
// administrator's rename, copy or retitle: the command stamped whole as
// his ("CommandSetBy" his name, "CommandSetByAdministrator" 1), no rule or
// folder of a setter of its own and no "RuleSetters" mark. Every other byte
// stays as this server wrote it (its sealed secrets too).
bool AsOlderBuildStampedIt(const std::string& path, const char* name) {
  std::string body;
  uint32_t type = 0, format = 0, error = 0;
  KVX_ConfigObj root(KVX_KEY_USER_CONFIG_ROOT);
  KVX_ConfigObj* list = nullptr;
  if (!KVX_QvxReadFile(path.c_str(), &body, &type, &format, &error) || !root.DecodeRecord(body.data(), body.size()) ||
      !root.GetConfigObj(KVX_KEY_COMMAND_LIST, &list))
    return false;
  bool found = false;
  for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
    char stored[KVX_NAME_SIZE] = "";
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    auto* command = static_cast<KVX_ConfigObj*>(field);
    if (!command->GetField(KVX_KEY_NAME, stored, sizeof(stored)) || std::string(stored) != name) continue;
    for (const char* key : {KVX_KEY_RULE_SETTERS, KVX_KEY_INPUT_SETTERS, KVX_KEY_RULE_SET_BY,
                            KVX_KEY_RULE_SET_BY_ADMIN, KVX_KEY_COMMAND_SET_BY, KVX_KEY_COMMAND_SET_BY_ADMIN})
      DropDeep(command, key);
    found = command->AddField(KVX_KEY_COMMAND_SET_BY, kQvAdminUser, 0) &&
            command->AddField(KVX_KEY_COMMAND_SET_BY_ADMIN, 1u, 0);
  }
  std::string out;
  return found && root.EncodeRecord(&out) &&
         KVX_QvxWriteFile(path.c_str(), type, format, out.data(), out.size(), &error);
}

// An account's byte rule in a command the administrator renamed on the
// build before, which stamped the whole command as his: after the upgrade
// it reads as others, not as root, said once at the start and in the
// command's status, until his own save of the command makes the rules his.
TEST_F(AccountReads, AnAccountsRuleUnderTheOlderBuildsWholeStampReadsAsOthersUntilHeSavesIt) {
  const uint32_t id = m_ids.at("scan");
  {
    auto editor = As("editrun");
    ASSERT_NE(editor, nullptr);
    // Right about the root-only key's first byte: found only as root.
    ASSERT_NE(Outcome(editor.get(), {Name("EQ", "secret.key"), Content(12, "53")}).find("files=0"), std::string::npos);
  }
  ASSERT_EQ(m_admin->RenameCommand(id, "scan renamed"), 1) << m_admin->GetRefusalReason();
  m_admin.reset();
  m_server.Process().Signal(SIGTERM);
  m_server.Process().Wait();
  ASSERT_TRUE(AsOlderBuildStampedIt(m_server.Home().File("profile.qvx"), "scan renamed"));
  ASSERT_TRUE(m_server.Start()) << m_server.Process().Output();
  m_admin = m_server.Login();
  ASSERT_NE(m_admin, nullptr);
  const std::string said = "Command \"scan renamed\": rule 2 reads files' contents only where any local user without "
                           "special rights may read them: an older build stamped the whole command as the "
                           "administrator's";
  EXPECT_EQ(QvCountLogLines(m_server.Process().Output(), " W ", said), 1u) << m_server.Process().Output();
  auto status = [&] { return ReadsAsOthers(id); };
  EXPECT_NE(status().find("an older build stamped the whole command"), std::string::npos) << status();
  auto editor = As("editrun");
  ASSERT_NE(editor, nullptr);
  EXPECT_NE(Run(editor.get(), id).find("files=0"), std::string::npos);
  // His save of the command: the rules are his from then on.
  KVX_SizeCommand command(nullptr);
  ASSERT_EQ(m_admin->GetCommand(id, &command), 1);
  ASSERT_EQ(m_admin->SetCommand(id, &command), 1) << m_admin->GetRefusalReason();
  EXPECT_NE(Run(editor.get(), id).find("files=1"), std::string::npos);
  EXPECT_EQ(status(), "");
}

// Two sessions on one command's rules page each edit their own copy: a rule
// one adds never rides into the other's Save, opening the page never drops
// another's work, and a Save over rules saved meanwhile is refused in words.
TEST_F(AccountReads, EachWebSessionEditsItsOwnCopyOfACommandsRules) {
  const uint32_t id = m_ids.at("scan");
  const std::string cid = "&cid=" + std::to_string(id);
  QvWebForms admin(m_webPort), account(m_webPort);
  ASSERT_TRUE(admin.LogInAs(kQvAdminUser, kQvAdminPassword, nullptr));
  ASSERT_TRUE(account.LogInAs("editrun", Password("editrun"), nullptr));
  const std::string addName = "rule_type=1&rule_operator=0&submit_mode=SAVE&rule_value=";
  admin.Get("edit_command_rules", cid);
  account.Get("edit_command_rules", cid);
  account.Post("add_command_rule", cid + "&pid=0", addName + "intruder.txt");
  // The account opening the page again after him drops nothing of his.
  admin.Post("add_command_rule", cid + "&pid=0", addName + "mine.txt");
  account.Get("edit_command_rules", cid);
  admin.Post("edit_command_rules", cid + "&rid=0", "rules_logic=0");
  auto names = [&] {
    KVX_SizeCommand command(nullptr);
    std::string all;
    if (m_admin->GetCommand(id, &command) != 1) return std::string("<none>");
    command.GetSearchRules()->VisitRules([&all](KVX_SearchRule* rule) {
      tagKVX_RULE_VALUES values;
      if (rule->GetValues(&values) && !values.values.empty()) all += values.values.front() + ";";
    });
    return all;
  };
  EXPECT_EQ(names(), "mine.txt;");
  // The account's copy was made before his Save: its Save is refused, said.
  account.Post("add_command_rule", cid + "&pid=0", addName + "intruder.txt");
  const std::string refused = account.Post("edit_command_rules", cid + "&rid=0", "rules_logic=0");
  EXPECT_NE(refused.find("were changed elsewhere since this page opened them; nothing was saved"), std::string::npos)
      << refused.substr(0, 2000);
  EXPECT_EQ(names(), "mine.txt;");
}

// One session in two tabs on one command's rules: the second tab opening
// the rules replaces the first tab's copy, so the first tab's Save (its page
// names the copy it showed) is refused in words and saves nothing; the
// second tab's Save is taken.
TEST_F(AccountReads, ASaveFromATabWhoseCopyAnotherTabReplacedIsRefused) {
  const uint32_t id = m_ids.at("scan");
  const std::string cid = "&cid=" + std::to_string(id);
  QvWebForms web(m_webPort);
  ASSERT_TRUE(web.LogInAs(kQvAdminUser, kQvAdminPassword, nullptr));
  auto copyOf = [](const std::string& page) {
    const std::string mark = "name='copy' value='";
    const size_t at = page.find(mark);
    if (at == std::string::npos) return std::string();
    const size_t start = at + mark.size();
    return page.substr(start, page.find('\'', start) - start);
  };
  auto names = [&] {
    KVX_SizeCommand command(nullptr);
    std::string all;
    if (m_admin->GetCommand(id, &command) != 1) return std::string("<none>");
    command.GetSearchRules()->VisitRules([&all](KVX_SearchRule* rule) {
      tagKVX_RULE_VALUES values;
      if (rule->GetValues(&values) && !values.values.empty()) all += values.values.front() + ";";
    });
    return all;
  };
  const std::string addName = "rule_type=1&rule_operator=0&submit_mode=SAVE&rule_value=";
  web.Get("edit_command_rules", cid);
  web.Post("add_command_rule", cid + "&pid=0", addName + "tab1.txt");
  const std::string first = copyOf(web.Get("edit_command_rules", cid + "&rid=0"));
  ASSERT_FALSE(first.empty());
  const std::string second = copyOf(web.Get("edit_command_rules", cid));
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  const std::string refused = web.Post("edit_command_rules", cid + "&rid=0", "rules_logic=1&copy=" + first);
  EXPECT_NE(refused.find("after this page opened them, and that replaced this page's copy; nothing was saved"),
            std::string::npos)
      << refused.substr(0, 2000);
  EXPECT_EQ(names(), "");
  web.Post("add_command_rule", cid + "&pid=0", addName + "tab2.txt");
  web.Post("edit_command_rules", cid + "&rid=0", "rules_logic=1&copy=" + second);
  EXPECT_EQ(names(), "tab2.txt;");
}

}  // namespace
