// A command that holds the administrator's program action is his as a
// whole: what root runs for it (its folders, its actions' mode and
// conditions) and what starts it (a batch, a periodic job, a space monitor)
// only he changes, at every door (the protocol, the web pages, the tool's
// import, the web's restore); an account that may run commands still starts
// it exactly as it stands. A job's or a monitor's start of any command needs
// "Run Commands" as a start by hand does. Each account of one or two bits
// tries each door on the real server; the administrator then does each.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/command_action.h"
#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"
#include "e2e/web_forms.h"
#include "job_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kConfigure = 32, kUsers = 64, kAddCommands = 128, kEditCommands = 256, kRunCommands = 1024,
                   kAddJobs = 2048, kChangeJobs = 4096;

struct Account {
  const char* name;
  uint32_t bits;
};
const Account kAccounts[] = {{"runner", kRunCommands},
                             {"editor", kEditCommands},
                             {"editrun", kEditCommands | kRunCommands},
                             {"addrun", kAddCommands | kRunCommands},
                             {"config", kConfigure},
                             {"configrun", kConfigure | kRunCommands},
                             {"configusers", kConfigure | kUsers},
                             {"jobs", kAddJobs},
                             {"jobsrun", kAddJobs | kRunCommands},
                             {"jobchange", kChangeJobs | kRunCommands}};

// Web passwords travel url-encoded: no blanks in them.
std::string Password(const char* account) { return std::string(account) + "-password-1"; }

// A page's text as a reader sees it: the entities of quotes and the like undone.
std::string Unescaped(std::string page) {
  for (const auto& [entity, text] : std::vector<std::pair<std::string, std::string>>{
           {"&quot;", "\""}, {"&#39;", "'"}, {"&#34;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
    for (size_t at = page.find(entity); at != std::string::npos; at = page.find(entity, at + text.size()))
      page.replace(at, entity.size(), text);
  return page;
}

std::string UrlEncoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A root folder of the build's way, 0700 (another user's secrets stand-in), removed with its content.
class SecretFolder {
 public:
  SecretFolder() {
    std::string pattern = std::string(QV_BINARY_DIR) + "/qvsecret-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~SecretFolder() {
    std::error_code ignored;
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

KVX_SpaceMon StartingMonitor(const char* command) { return QvStartingMonitor(command); }

KVX_PeriodicJob Job(const char* name, uint32_t commandId, uint32_t hours) {
  KVX_PeriodicJob job;
  job.SetJobName(name);
  job.SetEnabled(1);
  job.SetTimeUnits(KVX_JOB_HOURS);
  job.SetTimeValue(hours);
  job.AddCommand(commandId);
  return job;
}

KVX_BatchCommand Batch(const char* name, const char* command, const std::string& share) {
  KVX_BatchCommand batch(name);
  batch.AddCommand(0, command);
  KVX_BatchHost* host = nullptr;
  batch.AddHost("localhost", &host);
  host->AddShare(share.c_str());
  return batch;
}

class AdministratorsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the server's power is root's: needs root";
    ASSERT_TRUE(m_programs.Ready()) << m_programs.Why();
    m_proof = m_programs.Path() + "/proof";
    m_program = "/usr/bin/touch " + m_proof;
    ASSERT_FALSE(m_secret.Path().empty());
    ASSERT_TRUE(QvWriteBytes(m_secret.Path() + "/id_rsa_backup", "key"));
    m_public = m_server.Home().File("public");
    ASSERT_TRUE(QvMakeTree(m_public, 2, 3));
    // His program action, kept in "Preview Actions": it never runs.
    ASSERT_TRUE(QvSeedCommands({{"pub", {m_public}}, {"plain", {m_public}}}, &m_ids, [&](KVX_SizeConfigUser* user) {
      KVX_SizeCommand* command = nullptr;
      if (!user->GetCommand(m_ids.at("pub"), &command) || !QvAddAction(command, 5, m_program.c_str())) return;
      command->GetActionList()->SetActionsMode(0);
    }));
    m_webPort = FreePort();
    ASSERT_TRUE(m_server.Start({"-web_access_port", std::to_string(m_webPort), "-web_http"}))
        << m_server.Process().Output();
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
  std::unique_ptr<QvWebForms> Web(const char* account) {
    auto web = std::make_unique<QvWebForms>(m_webPort);
    return web->LogInAs(account, Password(account), nullptr) ? std::move(web) : nullptr;
  }
  QvToolRun Tool(std::vector<std::string> args, const char* account = nullptr) {
    const std::string password = account == nullptr ? m_server.Home().File("admin.pw")
                                                     : m_server.Home().File(std::string(account) + ".pw");
    const std::vector<std::string> login = {"-host", "127.0.0.1", "-port", std::to_string(m_server.Port()),
                                            "-user", account == nullptr ? kQvAdminUser : account,
                                            "-password_file", password, "-accept_new_server"};
    args.insert(args.end(), login.begin(), login.end());
    return QvRunTool(m_server.Home().File("tool"), args);
  }

  // The command as the server holds it now.
  KVX_SizeCommand Pub() {
    KVX_SizeCommand command(nullptr);
    EXPECT_TRUE(m_admin->GetCommand(m_ids.at("pub"), &command));
    return command;
  }
  // The command of name changed by change and sent by client; 1 when taken.
  int SetCommand(KVX_QuorvellaInterface* client, const char* name,
                 const std::function<void(KVX_SizeCommand*)>& change) {
    KVX_SizeCommand command(nullptr);
    if (!client->GetCommand(m_ids.at(name), &command)) return -1;
    change(&command);
    return client->SetCommand(m_ids.at(name), &command);
  }
  uint32_t Run(KVX_QuorvellaInterface* client, const char* name) {
    uint32_t task = 0, status = 0, last = 0;
    if (client->StartCommand(m_ids.at(name), 0, &task) != 1) return 0;
    QvWaitUntil([&] {
      return m_admin->GetCommandStatus(m_ids.at(name), &status, &last, task) == 1 && status != 10 && status != 11 &&
             status != 12 && status != 14;
    });
    return status;
  }

  const QvProgramFolder m_programs;
  SecretFolder m_secret;
  std::string m_proof, m_program, m_public;
  AdminServer m_server;
  uint16_t m_webPort = 0;
  std::map<std::string, uint32_t> m_ids;
  std::unique_ptr<KVX_QuorvellaInterface> m_admin;
};

TEST_F(AdministratorsCommand, OnlyHeChangesWhatRootRunsForHisProgramAndWhatStartsIt) {
  const std::string held = "action 1 runs the program " + m_program;
  const std::string commandRefused = "command \"pub\" is refused: only the administrator may change it (" + held + ").";
  const std::string startRefused = "only the administrator may set what starts command \"pub\" (" + held + ").";
  const std::string lacksRun = "the account lacks the permission \"Run Commands\"";
  const uint32_t pub = m_ids.at("pub");
  // An export of his configuration with pub executing its actions over the
  // secret folder: what an import or a restore would bring in.
  KVX_SizeCommand original = Pub();
  ASSERT_EQ(SetCommand(m_admin.get(), "pub", [&](KVX_SizeCommand* c) {
              c->GetActionList()->SetActionsMode(1);
              c->AddInputDir(m_secret.Path().c_str());
            }),
            1)
      << m_admin->GetRefusalReason();
  const std::string exported = m_server.Home().File("exported.qvx");
  ASSERT_EQ(Tool({"-server_export_config", exported}).exitCode, 0);
  KVX_ConfigObj* received = nullptr;
  ASSERT_TRUE(m_admin->GetUserConfig(&received));
  std::unique_ptr<KVX_ConfigObj> backup(received);
  ASSERT_TRUE(backup->SetName("UserConfig"));
  const std::string backupFile = m_server.Home().File("backup.qvx");
  uint32_t error = 0;
  ASSERT_TRUE(backup->Save(backupFile.c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error)) << error;
  // Put back as first read. That copy was read before the change above, and a
  // stale copy is refused whole: its settings go as a new object.
  KVX_ConfigObj settings(KVX_KEY_COMMAND_OBJ);
  ASSERT_TRUE(original.Serialize(&settings));
  KVX_SizeCommand restore(nullptr);
  ASSERT_TRUE(restore.Deserialize(&settings));
  ASSERT_EQ(m_admin->SetCommand(pub, &restore), 1) << m_admin->GetRefusalReason();
  const std::string profile = m_server.Home().File("profile.qvx");
  const std::string before = QvReadBytes(profile);
  ASSERT_FALSE(before.empty());

  KVX_PeriodicJob his = Job("his", pub, 12);
  his.SetEnabled(0);
  ASSERT_EQ(m_admin->AddPeriodicJob("his", &his), 1) << m_admin->GetRefusalReason();
  auto jobOf = [&](const char* name) {
    KVX_PeriodicJobs jobs;
    KVX_PeriodicJob* job = nullptr;
    return m_admin->GetPeriodicJobs(&jobs) && jobs.GetJobA(name, &job) ? job->GetJobId() : KVX_NO_ID;
  };
  const uint32_t hisJob = jobOf("his");
  ASSERT_NE(hisJob, KVX_NO_ID);
  const std::string kept = QvReadBytes(profile);

  // Each door as each account below him: what it asks for, what it is told.
  using Try = std::function<std::string(const char* account)>;
  auto protocol = [&](std::function<int(KVX_QuorvellaInterface*)> call) -> Try {
    return [this, call](const char* account) {
      auto client = As(account);
      if (client == nullptr) return std::string("no login");
      return call(client.get()) == 1 ? std::string("taken") : client->GetRefusalReason();
    };
  };
  auto web = [&](std::string page, std::string query, std::string fields) -> Try {
    return [this, page, query, fields](const char* account) {
      auto browser = Web(account);
      return browser == nullptr ? std::string("no login") : Unescaped(browser->Post(page, query, fields));
    };
  };
  const std::string cid = "&cid=" + std::to_string(pub);
  const struct {
    const char* what;
    const char* account;
    Try attempt;
    std::string reason;
  } cases[] = {
      {"his actions executed", "editrun",
       protocol([&](auto* c) { return SetCommand(c, "pub", [](KVX_SizeCommand* x) { x->GetActionList()->SetActionsMode(1); }); }),
       commandRefused},
      {"his actions executed, edit alone", "editor",
       protocol([&](auto* c) { return SetCommand(c, "pub", [](KVX_SizeCommand* x) { x->GetActionList()->SetActionsMode(1); }); }),
       commandRefused},
      {"his actions executed on the web", "editor", web("edit_command_actions", cid, "actions_mode=1"),
       commandRefused},
      {"his condition's threshold", "editrun", protocol([&](auto* c) {
         return SetCommand(c, "pub", [](KVX_SizeCommand* x) {
           x->GetActionList()->GetHead()->GetPayload()->SetCondValue(7);
         });
       }),
       commandRefused},
      {"his condition on the web", "editrun",
       web("edit_command_action", cid + "&aid=0",
           "action_cond_mode=0&action_cond_type=1&action_cond_value=100&action_cond_units=0&action_type=5&"
           "action_value=" + UrlEncoded(m_program)),
       commandRefused},
      {"his folders", "editrun", protocol([&](auto* c) {
         return SetCommand(c, "pub", [&](KVX_SizeCommand* x) { x->AddInputDir(m_secret.Path().c_str()); });
       }),
       commandRefused},
      {"his folders on the web", "editor", web("command_add_dir", cid, "input_dir=" + UrlEncoded(m_secret.Path())),
       commandRefused},
      {"his name", "editrun", protocol([&](auto* c) { return c->RenameCommand(pub, "renamed"); }), commandRefused},
      {"a batch over his command", "addrun", protocol([&](auto* c) {
         KVX_BatchCommand batch = Batch("nightly", "pub", m_secret.Path());
         return c->AddBatchCommand("nightly", &batch);
       }),
       "batch command \"nightly\" is refused: " + startRefused.substr(0, startRefused.size() - 1)},
      {"a monitor that starts it, configuring alone", "config", protocol([&](auto* c) {
         KVX_SpaceMon monitor = StartingMonitor("pub");
         return c->AddSpaceMonitor(&monitor);
       }),
       "The configuration is not saved: space monitor / is refused: " + lacksRun + " (its action starts command \"pub\")."},
      {"a monitor that starts it", "configrun", protocol([&](auto* c) {
         KVX_SpaceMon monitor = StartingMonitor("pub");
         return c->AddSpaceMonitor(&monitor);
       }),
       "The configuration is not saved: space monitor / is refused: " + startRefused},
      {"a job that starts it, jobs alone", "jobs", protocol([&](auto* c) {
         KVX_PeriodicJob job = Job("mine", pub, 1);
         return c->AddPeriodicJob("mine", &job);
       }),
       "The configuration is not saved: periodic job \"mine\" is refused: " + lacksRun + " (it starts commands)."},
      {"a job that starts it", "jobsrun", protocol([&](auto* c) {
         KVX_PeriodicJob job = Job("mine", pub, 1);
         return c->AddPeriodicJob("mine", &job);
       }),
       "The configuration is not saved: periodic job \"mine\" is refused: " + startRefused},
      {"a job that starts it on the web", "jobsrun",
       web("add_job", "", "job_name=mine&jenable=on&job_value=1&job_units=2&job_commands=" + std::to_string(pub)),
       "periodic job \"mine\" is refused: " + startRefused},
      {"his job's hours", "jobchange", protocol([&](auto* c) {
         KVX_PeriodicJob job = Job("his", pub, 1);
         job.SetEnabled(0);
         return c->SetPeriodicJob(hisJob, &job);
       }),
       "The configuration is not saved: periodic job \"his\" is refused: " + startRefused},
      {"an import", "configrun", [&](const char* account) {
         const QvToolRun run = Tool({"-server_import_config", exported}, account);
         return run.exitCode == 0 ? std::string("taken") : run.out + run.err;
       },
       commandRefused},
      {"a restore", "configusers", [&](const char* account) {
         auto browser = Web(account);
         return browser == nullptr ? std::string("no login") : Unescaped(browser->Restore(QvReadBytes(backupFile)));
       },
       commandRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " as " + c.account);
    const std::string told = c.attempt(c.account);
    EXPECT_TRUE(QvHas(told, c.reason)) << told.substr(0, 3000);
    EXPECT_EQ(QvReadBytes(profile), kept);
  }
  // Nothing was set that starts or changes his program: the runner starts
  // his command as it stands, and the program does not run.
  KVX_SpaceMonList monitors;
  ASSERT_TRUE(m_admin->GetSpaceMonitorList(&monitors, 0));
  EXPECT_EQ(monitors.Count(), 0u);
  uint32_t exists = 1;
  ASSERT_EQ(m_admin->IsBatchCommandExists("nightly", &exists), 1);
  EXPECT_EQ(exists, 0u);
  auto runner = As("runner");
  ASSERT_NE(runner, nullptr);
  EXPECT_EQ(Run(runner.get(), "pub"), 1u) << m_server.Process().Output();
  EXPECT_FALSE(fs::exists(m_proof));
  EXPECT_FALSE(QvHas(m_server.Process().Output(), m_secret.Path() + "/id_rsa_backup"));

  // Below him, a start of others' commands is as before, with the bits a start needs.
  auto jobsrun = As("jobsrun");
  KVX_PeriodicJob theirs = Job("theirs", m_ids.at("plain"), 6);
  EXPECT_EQ(jobsrun->AddPeriodicJob("theirs", &theirs), 1) << jobsrun->GetRefusalReason();
  auto configrun = As("configrun");
  KVX_SpaceMon plainMonitor = StartingMonitor("plain");
  plainMonitor.SetEnabled(0);
  EXPECT_EQ(configrun->AddSpaceMonitor(&plainMonitor), 1) << configrun->GetRefusalReason();
  auto editrun = As("editrun");
  EXPECT_EQ(SetCommand(editrun.get(), "plain", [&](KVX_SizeCommand* x) { x->AddInputDir(m_programs.Path().c_str()); }),
            1)
      << editrun->GetRefusalReason();
  // His program runs as he left it, started by the runner.
  ASSERT_EQ(SetCommand(m_admin.get(), "pub", [](KVX_SizeCommand* x) { x->GetActionList()->SetActionsMode(1); }), 1);
  EXPECT_EQ(Run(runner.get(), "pub"), 1u) << m_server.Process().Output();
  EXPECT_TRUE(fs::exists(m_proof));

  // The administrator does each.
  EXPECT_EQ(SetCommand(m_admin.get(), "pub", [](KVX_SizeCommand* x) {
              x->GetActionList()->GetHead()->GetPayload()->SetCondValue(7);
            }),
            1);
  KVX_BatchCommand batch = Batch("nightly", "pub", m_public);
  EXPECT_EQ(m_admin->AddBatchCommand("nightly", &batch), 1) << m_admin->GetRefusalReason();
  KVX_PeriodicJob job = Job("mine", pub, 1);
  job.SetEnabled(0);
  EXPECT_EQ(m_admin->AddPeriodicJob("mine", &job), 1) << m_admin->GetRefusalReason();
  KVX_SpaceMon monitor = StartingMonitor("pub");
  monitor.SetEnabled(0);
  EXPECT_EQ(m_admin->AddSpaceMonitor(&monitor), 1) << m_admin->GetRefusalReason();
  const QvToolRun imported = Tool({"-server_import_config", exported});
  EXPECT_EQ(imported.exitCode, 0) << imported.out << imported.err;
  EXPECT_EQ(Pub().GetActionList()->GetActionsMode(), 1u);
}

// A monitor of an account that may only configure the server starts no
// command: before, "more than 0 MB used" on "/" started the command within
// seconds. With "Run Commands" as well it does, a command of others.
TEST_F(AdministratorsCommand, AMonitorStartsACommandOnlyForAnAccountThatMayStartOne) {
  auto config = As("config");
  ASSERT_NE(config, nullptr);
  KVX_SpaceMon monitor = StartingMonitor("plain");
  EXPECT_EQ(config->AddSpaceMonitor(&monitor), 0);
  EXPECT_EQ(config->GetRefusalReason(), "The configuration is not saved: space monitor / is refused: the account "
                                        "lacks the permission \"Run Commands\" (its action starts command \"plain\").");
  auto configrun = As("configrun");
  ASSERT_NE(configrun, nullptr);
  EXPECT_EQ(configrun->AddSpaceMonitor(&monitor), 1) << configrun->GetRefusalReason();
  EXPECT_TRUE(m_server.Process().WaitFor("Start Command: plain")) << m_server.Process().Output();
  EXPECT_FALSE(QvHas(m_server.Process().Output(), "Start Command: pub"));
}

// What a batch names is judged again as it starts, with the rights of the
// account that set it: a command that became the administrator's after the
// batch was set is his to start from a batch, and the copy the server makes
// of his command for his batch's run ("late - localhost (0)") is no one's to
// name, at set time nor at start. Before, an account with "Add Commands"
// and "Run Commands" named the copies before they existed, and its batch,
// started while his ran, had root run his program over its own folder.
TEST_F(AdministratorsCommand, WhatABatchNamesIsJudgedAgainAsItStarts) {
  // His program: notes the folder it is given, then holds the run until released.
  const std::string notes = m_programs.Path() + "/notes", release = m_programs.Path() + "/release";
  const std::string waiter = m_programs.Script(
      "waiter", "echo \"$@\" >> " + notes + "\nwhile [ ! -e " + release + " ]; do sleep 0.05; done");
  ASSERT_FALSE(waiter.empty());
  auto addrun = As("addrun");
  ASSERT_NE(addrun, nullptr);
  auto batchOver = [&](const char* name, const std::vector<std::string>& commands, const std::string& share) {
    KVX_BatchCommand batch(name);
    for (const std::string& command : commands) batch.AddCommand(0, command.c_str());
    KVX_BatchHost* host = nullptr;
    batch.AddHost("localhost", &host);
    host->AddShare(share.c_str());
    return batch;
  };
  std::vector<std::string> copies;
  for (int task = 0; task < 80; ++task) copies.push_back("late - localhost (" + std::to_string(task) + ")");

  // Set while no command "late" is there: nothing to refuse yet.
  KVX_BatchCommand early = batchOver("early", {"late"}, m_secret.Path());
  ASSERT_EQ(addrun->AddBatchCommand("early", &early), 1) << addrun->GetRefusalReason();
  KVX_BatchCommand named = batchOver("copies", copies, m_secret.Path());
  ASSERT_EQ(addrun->AddBatchCommand("copies", &named), 1) << addrun->GetRefusalReason();

  // Set time: a copy's name, his own command's included, is refused to
  // everyone; a refusal names the batch it was asked for.
  const std::string copyRefused = "\" is a copy the server makes of a command for a batch's run, which no one may name";
  const struct {
    const char* what;
    KVX_QuorvellaInterface* client;
    const char* name;
    KVX_BatchCommand batch;
    std::string reason;
  } refusals[] = {
      {"a copy of his command", addrun.get(), "mine", batchOver("mine", {"pub - localhost (3)"}, m_secret.Path()),
       "batch command \"mine\" is refused: \"pub - localhost (3)" + copyRefused},
      {"a copy, by him", m_admin.get(), "his copy", batchOver("his copy", {"plain - host (0)"}, m_public),
       "batch command \"his copy\" is refused: \"plain - host (0)" + copyRefused},
      {"his command from an object without a name", addrun.get(), "nightly", batchOver("", {"pub"}, m_secret.Path()),
       "batch command \"nightly\" is refused: only the administrator may set what starts command \"pub\" (action 1 "
       "runs the program " + m_program + ")"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    KVX_BatchCommand batch = c.batch;
    EXPECT_EQ(c.client->AddBatchCommand(c.name, &batch), 0);
    EXPECT_EQ(c.client->GetRefusalReason(), c.reason);
  }

  // "plain" becomes his command "late", with his program; his batch runs it
  // over the public folder and holds there.
  ASSERT_EQ(m_admin->RenameCommand(m_ids.at("plain"), "late"), 1) << m_admin->GetRefusalReason();
  ASSERT_EQ(SetCommand(m_admin.get(), "plain", [&](KVX_SizeCommand* x) {
              x->GetActionList()->ClearAll();
              QvAddAction(x, 5, waiter.c_str());
            }),
            1)
      << m_admin->GetRefusalReason();
  KVX_BatchCommand his = batchOver("his", {"late"}, m_public);
  ASSERT_EQ(m_admin->AddBatchCommand("his", &his), 1) << m_admin->GetRefusalReason();
  KVX_BatchTaskList tasks;
  ASSERT_EQ(m_admin->StartBatchCommand("his", &tasks), 1);
  ASSERT_EQ(tasks.Count(), 1u);
  ASSERT_TRUE(QvWaitUntil([&] { return QvHas(QvReadBytes(notes), m_public); })) << m_server.Process().Output();

  // Start time, while his copy runs: the account's batches start nothing,
  // and the copy is started by no one by hand either.
  KVX_BatchTaskList theirs;
  EXPECT_EQ(addrun->StartBatchCommand("copies", &theirs), 1);
  EXPECT_EQ(theirs.Count(), 0u);
  EXPECT_TRUE(m_server.Process().WaitFor("batch command \"copies\" is refused: \"late - localhost (0)\" is a copy made "
                                         "for a batch's run, which no one may name"))
      << m_server.Process().Output();
  EXPECT_EQ(addrun->StartBatchCommand("early", &theirs), 1);
  EXPECT_EQ(theirs.Count(), 0u);
  EXPECT_TRUE(m_server.Process().WaitFor("batch command \"early\" is refused: only the administrator may set what "
                                         "starts command \"late\" (action 1 runs the program " + waiter +
                                         "); it was set by addrun"))
      << m_server.Process().Output();
  KVX_List<uint32_t> listed;
  ASSERT_EQ(m_admin->GetCommandInfoList(&listed), 1);
  uint32_t copyId = KVX_NO_ID;
  for (auto* item = listed.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetName() != nullptr && std::string(item->GetName()) == "late - localhost (0)")
      copyId = item->GetPayload();
  if (copyId != KVX_NO_ID) {
    auto runner = As("runner");
    uint32_t task = 0;
    EXPECT_EQ(runner->StartCommand(copyId, 0, &task), 0);
  }

  // His batch ends well; his program never saw the account's folder.
  ASSERT_TRUE(QvWriteBytes(release, ""));
  uint32_t session = 0, process = 11, changes = 0, submitted = 0, completed = 0, errors = 0;
  ASSERT_TRUE(QvWaitUntil([&] {
    return m_admin->GetBatchCommandStatus("his", &session, &process, &changes, &submitted, &completed, &errors) == 1 &&
           process != 11;
  }));
  EXPECT_EQ(process, 1u) << m_server.Process().Output();
  EXPECT_EQ(errors, 0u);
  EXPECT_FALSE(QvHas(QvReadBytes(notes), m_secret.Path())) << QvReadBytes(notes);
  // Once it is over, the names still read as copies of his command.
  EXPECT_EQ(addrun->StartBatchCommand("copies", &theirs), 1);
  EXPECT_EQ(theirs.Count(), 0u);
  EXPECT_FALSE(QvHas(QvReadBytes(notes), m_secret.Path()));
}

}  // namespace
