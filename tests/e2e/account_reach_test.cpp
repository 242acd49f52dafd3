// What an account of one or two permission bits makes a server that runs as
// root do on its host, tried at every door with the real server and tool:
// defining a batch names the folders the administrator's command analyses
// (it needs what naming a command's folders needs: "Add Commands" and "Run
// Commands"), a program action or a report file (an action's or an "Always
// Save" one) is the administrator's alone (and a run asks who set it again), and a
// program is run only from a way no other user may write, judged when it is
// set and again before each start. The administrator still does each.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/command_action.h"
#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"
#include "job_server.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_BatchTaskList.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kAddCommands = 128, kEditCommands = 256, kRunCommands = 1024, kConfigure = 32;
constexpr uid_t kNobody = 65534;

// Another user's folder and file names that a test makes and removes.
class RootFolder {
 public:
  explicit RootFolder(const char* base) {
    std::string pattern = std::string(base) + "/qvreach-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr && chmod(pattern.c_str(), 0755) == 0) m_path = pattern;
  }
  ~RootFolder() {
    std::error_code ignored;
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }
  std::string At(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

struct Account {
  const char* name;
  uint32_t bits;
};
const Account kAccounts[] = {{"runner", kRunCommands},
                             {"analyst", kAddCommands | kRunCommands},
                             {"editor", kEditCommands | kRunCommands},
                             {"configurer", kConfigure | kRunCommands}};

std::string Password(const char* account) { return std::string(account) + " password 1"; }

class AccountReach : public ::testing::Test {
 protected:
  void SetUp() override {
    m_public = m_server.Home().File("public");
    ASSERT_TRUE(QvMakeTree(m_public, 2, 3));
    ASSERT_TRUE(QvSeedCommands({{"pub", {m_public}}}, &m_ids, m_seed));
    ASSERT_TRUE(m_server.Start()) << m_server.Process().Output();
    m_admin = m_server.Login();
    ASSERT_NE(m_admin, nullptr);
    for (const Account& account : kAccounts) {
      uint32_t id = 0;
      ASSERT_TRUE(m_admin->AddUser(account.name, Password(account.name).c_str(), account.bits, &id));
      ASSERT_TRUE(QvWriteBytes(m_server.Home().File(std::string(account.name) + ".pw"), Password(account.name) + "\n"));
    }
  }

  std::unique_ptr<KVX_QuorvellaInterface> As(const char* account) {
    return m_server.Login(account, Password(account).c_str());
  }

  // The tool as account (the administrator by default), logged in to the server.
  QvToolRun Tool(std::vector<std::string> args, const char* account = nullptr) {
    const std::string password = account == nullptr ? m_server.Home().File("admin.pw")
                                                     : m_server.Home().File(std::string(account) + ".pw");
    const std::vector<std::string> login = {"-host", "127.0.0.1", "-port", std::to_string(m_server.Port()),
                                            "-user", account == nullptr ? kQvAdminUser : account,
                                            "-password_file", password, "-accept_new_server"};
    args.insert(args.end(), login.begin(), login.end());
    return QvRunTool(m_server.Home().File("tool"), args);
  }

  std::string ReportsFolder() {
    KVX_ConfigObj params("Params");
    KVP_Config product(135);
    KVX_SizeConfigUser user(&product, &params);
    return m_admin->GetUserConfig(&product, &user) ? user.GetReportsDirectory() : std::string();
  }

  // The command of name with one action of type and value added as client sends it; 1 when taken.
  int SetAction(KVX_QuorvellaInterface* client, const char* name, uint32_t type, const std::string& value) {
    KVX_SizeCommand command(nullptr);
    if (!client->GetCommand(m_ids.at(name), &command)) return -1;
    command.GetActionList()->ClearAll();
    if (!QvAddAction(&command, type, value.c_str())) return -1;
    return client->SetCommand(m_ids.at(name), &command);
  }

  // Runs the command of name as client and waits for its end; its final status.
  uint32_t Run(KVX_QuorvellaInterface* client, const char* name) {
    uint32_t task = 0, status = 0, last = 0;
    if (client->StartCommand(m_ids.at(name), 0, &task) != 1) return 0;
    QvWaitUntil([&] {
      return m_admin->GetCommandStatus(m_ids.at(name), &status, &last, task) == 1 && status != 10 && status != 11 &&
             status != 12 && status != 14;
    });
    return status;
  }

  AdminServer m_server;
  std::string m_public;
  std::map<std::string, uint32_t> m_ids;
  std::function<void(KVX_SizeConfigUser*)> m_seed;
  std::unique_ptr<KVX_QuorvellaInterface> m_admin;
};

KVX_BatchCommand Batch(const char* name, const char* command, const std::string& share) {
  KVX_BatchCommand batch(name);
  batch.AddCommand(0, command);
  KVX_BatchHost* host = nullptr;
  batch.AddHost("localhost", &host);
  host->AddShare(share.c_str());
  return batch;
}

TEST_F(AccountReach, OnlyAnAccountThatMayNameFoldersDefinesABatch) {
  RootFolder secret("/tmp");
  ASSERT_FALSE(secret.Path().empty());
  ASSERT_EQ(chmod(secret.Path().c_str(), 0700), 0);
  ASSERT_TRUE(QvWriteBytes(secret.At("id_rsa_backup"), "key"));

  // "Run Commands" alone names no folder: neither a new batch nor a change.
  auto runner = As("runner");
  ASSERT_NE(runner, nullptr);
  KVX_BatchCommand mine = Batch("mine", "pub", secret.Path());
  EXPECT_EQ(runner->AddBatchCommand("mine", &mine), 0);
  EXPECT_EQ(runner->GetRefusalReason(), "the account lacks the permission \"Add Commands\"");
  EXPECT_TRUE(QvWaitUntil([&] {
    return QvHas(m_server.Process().Output(),
                 "Permission to 'Add Commands' has been denied. User \"runner\" from 127.0.0.1.");
  }));
  uint32_t exists = 1;
  ASSERT_EQ(m_admin->IsBatchCommandExists("mine", &exists), 1);
  EXPECT_EQ(exists, 0u);

  // The administrator's batch: the runner starts it, and changes it not.
  KVX_BatchCommand nightly = Batch("nightly", "pub", m_public);
  ASSERT_EQ(m_admin->AddBatchCommand("nightly", &nightly), 1);
  EXPECT_EQ(runner->SetBatchCommand("nightly", &mine), 0);
  EXPECT_EQ(runner->GetRefusalReason(), "the account lacks the permission \"Add Commands\"");
  KVX_BatchCommand read;
  ASSERT_EQ(m_admin->GetBatchCommand("nightly", &read), 1);
  ASSERT_NE(read.GetHostList()->GetHead(), nullptr);
  KVX_BatchTaskList started;
  ASSERT_EQ(runner->StartBatchCommand("nightly", &started), 1);
  EXPECT_EQ(started.Count(), 1u);
  uint32_t session = 0, process = 11, tasks = 0, submitted = 0, completed = 0, errors = 0;
  ASSERT_TRUE(QvWaitUntil([&] {
    return runner->GetBatchCommandStatus("nightly", &session, &process, &tasks, &submitted, &completed, &errors) == 1 &&
           process != 11;
  }));
  EXPECT_EQ(completed, 1u);
  EXPECT_EQ(errors, 0u);

  // "Add Commands" and "Run Commands" name folders, as on the web's analyse page.
  auto analyst = As("analyst");
  ASSERT_NE(analyst, nullptr);
  KVX_BatchCommand theirs = Batch("theirs", "pub", m_public);
  EXPECT_EQ(analyst->AddBatchCommand("theirs", &theirs), 1);
  EXPECT_EQ(analyst->SetBatchCommand("theirs", &theirs), 1);
  EXPECT_EQ(m_admin->SetBatchCommand("nightly", &nightly), 1);
  // The secret folder was never analysed.
  EXPECT_FALSE(QvHas(m_server.Process().Output(), secret.Path()));
}

TEST_F(AccountReach, OnlyTheAdministratorSetsAProgramOrAReportFile) {
  const QvProgramFolder programs;
  QV_REQUIRE_PROGRAM_FOLDER(programs);
  // A stand-in for a file of the system: root's 0644 file in root's 0755 folder.
  RootFolder system(QvOwnWayBase().c_str());
  ASSERT_FALSE(system.Path().empty());
  const std::string passwd = system.At("passwd");
  ASSERT_TRUE(QvWriteBytes(passwd, "root:x:0:0\n"));
  const std::string proof = system.At("proof");
  const std::string touch = "/usr/bin/touch " + proof;
  const std::string inReports = ReportsFolder() + "/mine.txt";
  ASSERT_FALSE(ReportsFolder().empty());

  auto editor = As("editor");
  ASSERT_NE(editor, nullptr);
  const struct {
    uint32_t type;
    std::string value;
    std::string reason;
    int administrator;  // 1: the administrator sets it
  } cases[] = {
      {5, touch, "only the administrator may set it (it runs the program " + touch + ").", 1},
      {6, touch, "only the administrator may set it (it runs the program " + touch + ").", 1},
      {3, passwd, "only the administrator may set it (it writes " + passwd + " on the server's host).", 1},
      {8, system.Path(), "only the administrator may set it (it writes " + system.Path() + "/ on the server's host).", 1},
      // The store's own folders take no report file, not even the administrator's.
      {3, inReports, "only the administrator may set it (it writes " + inReports + " on the server's host).", 0},
  };
  // A command without the administrator's program or file, each time: one
  // with them is his as a whole (another refusal).
  auto clear = [&] {
    KVX_SizeCommand command(nullptr);
    ASSERT_TRUE(m_admin->GetCommand(m_ids.at("pub"), &command));
    command.GetActionList()->ClearAll();
    ASSERT_EQ(m_admin->SetCommand(m_ids.at("pub"), &command), 1) << m_admin->GetRefusalReason();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    clear();
    EXPECT_EQ(SetAction(editor.get(), "pub", c.type, c.value), 0);
    EXPECT_EQ(editor->GetRefusalReason(), "The configuration is not saved: command \"pub\": action 1, " + c.value +
                                              ", is refused: " + c.reason);
    EXPECT_EQ(SetAction(m_admin.get(), "pub", c.type, c.value), c.administrator) << m_admin->GetRefusalReason();
  }
  EXPECT_TRUE(QvHas(m_admin->GetRefusalReason(), inReports + " lies in the reports folder"))
      << m_admin->GetRefusalReason();

  // An "Always Save" file is the administrator's as well.
  clear();
  {
    KVX_SizeCommand command(nullptr);
    ASSERT_TRUE(editor->GetCommand(m_ids.at("pub"), &command));
    command.SetSaveReport(1);
    command.SetSaveReportFormat(6);
    command.SetSaveReportFile(passwd.c_str());
    EXPECT_EQ(editor->SetCommand(m_ids.at("pub"), &command), 0);
    EXPECT_EQ(editor->GetRefusalReason(), "The configuration is not saved: command \"pub\": the \"Always Save\" file " +
                                              passwd + " is refused: only the administrator may set it (it writes " +
                                              passwd + " on the server's host).");
  }

  // The administrator's program and file, outside the server's folders, are
  // run and written in the editor's run.
  ASSERT_EQ(SetAction(m_admin.get(), "pub", 5, touch), 1);
  EXPECT_EQ(Run(editor.get(), "pub"), 1u) << m_server.Process().Output();
  EXPECT_TRUE(fs::exists(proof));
  ASSERT_EQ(SetAction(m_admin.get(), "pub", 3, passwd), 1);
  EXPECT_EQ(Run(editor.get(), "pub"), 1u);
  EXPECT_NE(QvReadBytes(passwd), "root:x:0:0\n");
  EXPECT_FALSE(fs::exists(inReports));

  // The command that holds the administrator's program is his as a whole:
  // the editor's save of it as it stands is taken, any edit refused.
  ASSERT_EQ(SetAction(m_admin.get(), "pub", 5, touch), 1);
  KVX_SizeCommand command(nullptr);
  ASSERT_TRUE(editor->GetCommand(m_ids.at("pub"), &command));
  ASSERT_NE(command.GetActionList()->GetHead(), nullptr);
  KVX_SizeAction* action = command.GetActionList()->GetHead()->GetPayload();
  EXPECT_STREQ(action->GetSetBy(), kQvAdminUser);
  EXPECT_EQ(editor->SetCommand(m_ids.at("pub"), &command), 1) << editor->GetRefusalReason();
  command.SetFilesPerDir(command.GetFilesPerDir() + 1);
  EXPECT_EQ(editor->SetCommand(m_ids.at("pub"), &command), 0);
  EXPECT_EQ(editor->GetRefusalReason(), "The configuration is not saved: command \"pub\" is refused: only the "
                                        "administrator may change it (action 1 runs the program " + touch + ").");
  action->SetActionValue(("/usr/bin/touch " + system.At("other")).c_str());
  EXPECT_EQ(editor->SetCommand(m_ids.at("pub"), &command), 0);
  fs::remove(proof);
  EXPECT_EQ(Run(editor.get(), "pub"), 1u);
  EXPECT_TRUE(fs::exists(proof));
  EXPECT_FALSE(fs::exists(system.At("other")));

  // The tool's import: an account that may configure brings no program in;
  // the administrator does.
  const std::string exported = m_server.Home().File("exported.qvx");
  ASSERT_EQ(Tool({"-server_export_config", exported}).exitCode, 0);
  ASSERT_EQ(SetAction(m_admin.get(), "pub", 3, passwd), 1);
  const QvToolRun refused = Tool({"-server_import_config", exported}, "configurer");
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_TRUE(QvHas(refused.out, "Cannot import server configuration.\nThe configuration is not saved: command \"pub\" "
                                 "is refused: only the administrator may change it (action 1 writes " + passwd +
                                 " on the server's host).\n")) << refused.out;
  const QvToolRun imported = Tool({"-server_import_config", exported});
  EXPECT_EQ(imported.exitCode, 0) << imported.out;
  ASSERT_TRUE(m_admin->GetCommand(m_ids.at("pub"), &command));
  EXPECT_EQ(command.GetActionList()->GetHead()->GetPayload()->GetActionType(), 5u);
}

// A copy's actions are its maker's: an account below the administrator is
// told the command holds his program, under the copy's own operation, and
// the administrator copies it.
TEST_F(AccountReach, ACopyOfTheAdministratorsProgramIsHisToMake) {
  const QvProgramFolder programs;
  if (!programs.Ready()) GTEST_SKIP() << "no folder for an action's program: " << programs.Why();
  RootFolder system(QV_BINARY_DIR);
  ASSERT_FALSE(system.Path().empty());
  const std::string touch = "/usr/bin/touch " + system.At("proof");
  ASSERT_EQ(SetAction(m_admin.get(), "pub", 5, touch), 1) << m_admin->GetRefusalReason();
  auto editor = As("editor");
  ASSERT_NE(editor, nullptr);
  uint32_t copy = 0;
  EXPECT_EQ(editor->CopyCommand(m_ids.at("pub"), "pub copy", &copy), 0);
  EXPECT_EQ(editor->GetRefusalReason(), "the command \"pub\" holds action 1, " + touch + " (it runs the program " +
                                            touch + "), which only the administrator sets: only he may copy it");
  EXPECT_TRUE(m_server.Process().WaitFor("refused from editor@"))
      << m_server.Process().Output();
  EXPECT_FALSE(QvHas(m_server.Process().Output(), "RenameCommand")) << m_server.Process().Output();
  EXPECT_EQ(m_admin->CopyCommand(m_ids.at("pub"), "pub copy", &copy), 1) << m_admin->GetRefusalReason();
}

// Actions stored before the server recorded who set them: a program or a
// report file runs once the administrator has set it anew, not on a save of
// the command; the run says why and counts the error.
class AccountReachStored : public AccountReach {
 protected:
  void SetUp() override {
    m_proof = m_system.At("proof");
    m_seed = [this](KVX_SizeConfigUser* user) {
      KVX_SizeCommand* command = nullptr;
      if (!user->GetCommand(m_ids.at("pub"), &command)) return;
      QvAddAction(command, 5, ("/usr/bin/touch " + m_proof).c_str());
      command->GetActionList()->GetHead()->GetPayload()->SetSetBy("", 0);
    };
    AccountReach::SetUp();
  }
  RootFolder m_system{QvOwnWayBase().c_str()};
  std::string m_proof;
};

TEST_F(AccountReachStored, RunsOnceTheAdministratorSetItAnew) {
  auto editor = As("editor");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(Run(editor.get(), "pub"), 22u);
  EXPECT_FALSE(fs::exists(m_proof));
  EXPECT_TRUE(QvHas(m_server.Process().Output(),
                    "Action 1 failed: only the administrator may set this action (it runs the program /usr/bin/touch " +
                        m_proof + "); it was stored before the server recorded who set it; the administrator must "
                                  "set it again"))
      << m_server.Process().Output();
  // The editor's save of the command leaves it as it was.
  KVX_SizeCommand command(nullptr);
  ASSERT_TRUE(editor->GetCommand(m_ids.at("pub"), &command));
  ASSERT_EQ(editor->SetCommand(m_ids.at("pub"), &command), 1);
  EXPECT_EQ(Run(editor.get(), "pub"), 22u);
  EXPECT_FALSE(fs::exists(m_proof));
  // Nor does the administrator's: a save of the command adopts none of it.
  ASSERT_TRUE(m_admin->GetCommand(m_ids.at("pub"), &command));
  ASSERT_EQ(m_admin->SetCommand(m_ids.at("pub"), &command), 1);
  EXPECT_EQ(Run(editor.get(), "pub"), 22u);
  EXPECT_FALSE(fs::exists(m_proof));
  // Set anew by him (taken out, then put in), it is his and runs.
  command.GetActionList()->ClearAll();
  ASSERT_EQ(m_admin->SetCommand(m_ids.at("pub"), &command), 1) << m_admin->GetRefusalReason();
  ASSERT_EQ(SetAction(m_admin.get(), "pub", 5, "/usr/bin/touch " + m_proof), 1) << m_admin->GetRefusalReason();
  EXPECT_EQ(Run(editor.get(), "pub"), 1u) << m_server.Process().Output();
  EXPECT_TRUE(fs::exists(m_proof));
}

TEST_F(AccountReach, AProgramRunsOnlyFromAWayNoOtherUserMayWrite) {
  const QvProgramFolder programs;
  QV_REQUIRE_PROGRAM_FOLDER(programs);
  const std::string marker = programs.Path() + "/ran";
  const std::string body = "id -u > " + QvShellQuote(marker);
  // Each way another user could put his own program at the name.
  for (const char* folder : {"open", "sticky", "group", "safe"})
    ASSERT_EQ(mkdir((programs.Path() + "/" + folder).c_str(), 0755), 0);
  ASSERT_EQ(chmod((programs.Path() + "/open").c_str(), 0777), 0);
  ASSERT_EQ(chmod((programs.Path() + "/sticky").c_str(), 01777), 0);
  ASSERT_EQ(chmod((programs.Path() + "/group").c_str(), 0775), 0);
  for (const char* folder : {"open", "sticky", "group", "safe"})
    ASSERT_FALSE(programs.Script(std::string(folder) + "/act.sh", body).empty());
  const std::string writable = programs.Script("safe/writable.sh", body);
  ASSERT_EQ(chmod(writable.c_str(), 0757), 0);
  const std::string theirs = programs.Script("safe/theirs.sh", body);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  const std::string link = programs.Path() + "/hislink";
  ASSERT_EQ(symlink((programs.Path() + "/safe").c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
  const std::string safe = programs.Path() + "/safe/act.sh";
  const std::string& p = programs.Path();
  const struct {
    std::string program;
    std::string reason;
  } refused[] = {
      {p + "/open/act.sh", p + "/open/act.sh lies in " + p + "/open, which other users may write (mode 0777)"},
      {p + "/sticky/act.sh", p + "/sticky/act.sh lies in " + p + "/sticky, which other users may write (mode 1777)"},
      {p + "/group/act.sh", p + "/group/act.sh lies in " + p + "/group, which group root may write (mode 0775)"},
      {writable, writable + " is writable by other users (mode 0757)"},
      {theirs, theirs + " is a file of user nobody (mode 0755)"},
      {link + "/act.sh", link + "/act.sh lies in " + link + ", which is owned by user nobody (mode 0777)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(SetAction(m_admin.get(), "pub", 5, c.program + " --now"), 0);
    EXPECT_EQ(m_admin->GetRefusalReason(), "The configuration is not saved: command \"pub\": action 1, " + c.program +
                                               " --now, is refused: the program is refused: " + c.reason + ".");
  }
  // Set from a safe way, it runs; the way opened to others afterwards, the
  // next start is refused with a line and the run counts the error.
  ASSERT_EQ(SetAction(m_admin.get(), "pub", 5, safe), 1) << m_admin->GetRefusalReason();
  EXPECT_EQ(Run(m_admin.get(), "pub"), 1u) << m_server.Process().Output();
  EXPECT_EQ(QvReadBytes(marker), "0\n");
  fs::remove(marker);
  ASSERT_EQ(chmod((p + "/safe").c_str(), 0777), 0);
  EXPECT_EQ(Run(m_admin.get(), "pub"), 22u);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(QvHas(m_server.Process().Output(), "Action 1 failed: the program is refused: " + safe + " lies in " + p +
                                                     "/safe, which other users may write (mode 0777)"))
      << m_server.Process().Output();
}

// A script's "#!" interpreter runs as root as much as the script does: one
// in a folder others may write is refused when the action is set, and one
// whose folder was opened after (another user then put his own file at its
// name) is refused before the start; his file never runs.
TEST_F(AccountReach, AScriptsInterpreterIsJudgedAsTheScriptIs) {
  const QvProgramFolder programs;
  if (!programs.Ready()) GTEST_SKIP() << "no folder for an action's program: " << programs.Why();
  const std::string& p = programs.Path();
  for (const char* folder : {"tools", "open"}) ASSERT_EQ(mkdir((p + "/" + folder).c_str(), 0755), 0);
  ASSERT_EQ(chmod((p + "/open").c_str(), 0777), 0);
  for (const char* folder : {"tools", "open"})
    ASSERT_FALSE(programs.Script(std::string(folder) + "/interp", "exec /bin/sh \"$@\"").empty());
  const std::string marker = p + "/ran";
  auto script = [&](const std::string& name, const std::string& interpreter) {
    const std::string path = p + "/" + name;
    EXPECT_TRUE(QvWriteBytes(path, "#!" + interpreter + "\nid -u > " + QvShellQuote(marker) + "\n"));
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return path;
  };
  const std::string viaOpen = script("via-open.sh", p + "/open/interp");
  EXPECT_EQ(SetAction(m_admin.get(), "pub", 5, viaOpen), 0);
  EXPECT_EQ(m_admin->GetRefusalReason(), "The configuration is not saved: command \"pub\": action 1, " + viaOpen +
                                             ", is refused: the program is refused: " + viaOpen +
                                             " runs the interpreter " + p + "/open/interp: " + p +
                                             "/open/interp lies in " + p + "/open, which other users may write (mode 0777).");
  const std::string act = script("act.sh", p + "/tools/interp");
  ASSERT_EQ(SetAction(m_admin.get(), "pub", 5, act), 1) << m_admin->GetRefusalReason();
  EXPECT_EQ(Run(m_admin.get(), "pub"), 1u) << m_server.Process().Output();
  EXPECT_EQ(QvReadBytes(marker), "0\n");
  fs::remove(marker);

  // The folder opened; another user swaps the interpreter for his own.
  ASSERT_EQ(chmod((p + "/tools").c_str(), 0777), 0);
  const std::string theirs = p + "/tools/theirs";
  const std::string swap = "cd " + QvShellQuote(p + "/tools") + " && rm -f interp && printf '#!/bin/sh\\nid -u > " +
                           theirs + "\\n' > interp && chmod 755 interp";
  ASSERT_EQ(system(("su -s /bin/sh nobody -c " + QvShellQuote(swap)).c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat((p + "/tools/interp").c_str(), &st), 0);
  ASSERT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(Run(m_admin.get(), "pub"), 22u);
  EXPECT_FALSE(fs::exists(theirs));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(QvHas(m_server.Process().Output(), "Action 1 failed: the program is refused: " + act +
                                                     " runs the interpreter " + p + "/tools/interp: " + p +
                                                     "/tools/interp lies in " + p +
                                                     "/tools, which other users may write (mode 0777)"))
      << m_server.Process().Output();
}

// The loader a compiled program names (its ELF interpreter) runs as root
// with it, as a script's interpreter does: a program linked to a loader in a
// folder others may write is refused when the action is set, and one whose
// loader's folder was opened afterwards is refused before the start.
TEST_F(AccountReach, AProgramsLoaderIsJudgedAsTheProgramIs) {
  const QvProgramFolder programs;
  if (!programs.Ready()) GTEST_SKIP() << "no folder for an action's program: " << programs.Why();
  if (system("cc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler to build a program with";
  char loader[PATH_MAX];
  if (realpath("/lib64/ld-linux-x86-64.so.2", loader) == nullptr) GTEST_SKIP() << "no loader at a known name";
  const std::string& p = programs.Path();
  for (const char* folder : {"lib", "open"}) ASSERT_EQ(mkdir((p + "/" + folder).c_str(), 0755), 0);
  ASSERT_EQ(chmod((p + "/open").c_str(), 0777), 0);
  for (const char* folder : {"lib", "open"})
    ASSERT_EQ(system(("cp " + std::string(loader) + " " + p + "/" + folder + "/ld.so").c_str()), 0);
  const std::string marker = p + "/ran";
  ASSERT_TRUE(QvWriteBytes(p + "/act.c", "#include <stdio.h>\nint main(void) { FILE* f = fopen(\"" + marker +
                                             "\", \"w\"); return f != NULL && fputs(\"ran\\n\", f) >= 0 && "
                                             "fclose(f) == 0 ? 0 : 1; }\n"));
  auto build = [&](const std::string& name, const std::string& interpreter) {
    const std::string path = p + "/" + name;
    EXPECT_EQ(system(("cc -o " + path + " -Wl,--dynamic-linker=" + interpreter + " " + p + "/act.c").c_str()), 0);
    return path;
  };
  const std::string viaOpen = build("via-open", p + "/open/ld.so");
  EXPECT_EQ(SetAction(m_admin.get(), "pub", 5, viaOpen), 0);
  EXPECT_EQ(m_admin->GetRefusalReason(), "The configuration is not saved: command \"pub\": action 1, " + viaOpen +
                                             ", is refused: the program is refused: " + viaOpen +
                                             " runs the interpreter " + p + "/open/ld.so: " + p +
                                             "/open/ld.so lies in " + p + "/open, which other users may write (mode 0777).");
  const std::string act = build("act", p + "/lib/ld.so");
  ASSERT_EQ(SetAction(m_admin.get(), "pub", 5, act), 1) << m_admin->GetRefusalReason();
  EXPECT_EQ(Run(m_admin.get(), "pub"), 1u) << m_server.Process().Output();
  EXPECT_EQ(QvReadBytes(marker), "ran\n");
  fs::remove(marker);

  // The loader's folder opened to others: the next start is refused.
  ASSERT_EQ(chmod((p + "/lib").c_str(), 0777), 0);
  EXPECT_EQ(Run(m_admin.get(), "pub"), 22u);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(QvHas(m_server.Process().Output(), "Action 1 failed: the program is refused: " + act +
                                                     " runs the interpreter " + p + "/lib/ld.so: " + p +
                                                     "/lib/ld.so lies in " + p +
                                                     "/lib, which other users may write (mode 0777)"))
      << m_server.Process().Output();
}

}  // namespace
