// A change is made, judged and saved without the server's state lock,
// whichever door it comes through: while one is held there, logins, the
// status, the command list and the administrator's own change are answered;
// the change made meanwhile is kept, the held one made again on top of it
// (or refused, for a window's copy read before it). And what a message
// cannot carry of a configuration as stored is said in words.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Field.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "libtrestle/KVP_UserPermission.h"
#include "common/stored_rules.h"
#include "common/web_in_process.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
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

// The real server with an account that edits commands, the administrator
// on the control port, and the web interface over the same server.
struct Doors {
  Doors()
      : server({{"editor", "editor pw", KVP_PERMISSION_ADD_COMMANDS | KVP_PERMISSION_EDIT_COMMANDS |
                                            KVP_PERMISSION_DELETE_COMMANDS},
                {"configurer", "configurer pw", KVP_PERMISSION_CONFIGURE_SERVER}}),
        web(server.Ctrl()) {}
  bool Ready() {
    if (!server.Ready() || !web.IsConstructed() || !web.InitWebCommands()) return false;
    editor = LoggedIn(&server, "editor", "editor pw");
    maker = LoggedIn(&server, "vovad", kLoginAdminPassword);
    configurer = LoggedIn(&server, "configurer", "configurer pw");
    admin = LoggedIn(&server, "vovad", kLoginAdminPassword);
    return editor != nullptr && maker != nullptr && configurer != nullptr && admin != nullptr &&
           QvWebLogin(&web, "vovad", kLoginAdminPassword, &browser);
  }
  // A form of the web interface posted as a browser posts it (its token
  // read from the form): the page answered.
  QvWebReply PostForm(const std::string& page, const std::string& fields) {
    const std::string url = "/" + page + (page.find('?') == std::string::npos ? "?" : "&") + "sid=" + browser.sid;
    const QvWebReply form = QvWebSend(&web, "GET", url, browser.cookie, "");
    return QvWebSend(&web, "POST", url, browser.cookie, "token=" + QvWebToken(form.body) + "&" + fields);
  }
  uint32_t CommandId(const char* name) {
    std::lock_guard<std::mutex> hold(*server.Ctrl()->GetStateLock());
    KVX_SizeCommand* command = nullptr;
    return server.Ctrl()->GetUserConfig()->GetCommand(name, &command) && command != nullptr ? command->GetId()
                                                                                          : KVX_NO_ID;
  }

  QvTempHome home;
  LoginServer server;
  KVX_SizeWebSrv web;
  QvWebSession browser;
  // The administrator makes the held changes of his; the configurer those
  // of the configuration (its refusal then is logged as his, not the
  // administrator's).
  std::unique_ptr<KVX_QuorvellaInterface> editor, maker, configurer, admin;
};

// The configuration as its file holds it now.
std::unique_ptr<KVX_SizeConfigUser> Reread(LoginServer* server) {
  KVX_SizeConfigUser* live = server->Ctrl()->GetUserConfig();
  auto reread = std::make_unique<KVX_SizeConfigUser>(live->GetProductConfig(), live->GetOptions());
  uint32_t error = 0;
  if (!reread->Init(live->GetProductConfig(), nullptr, &error) || !reread->LoadConfig(live->GetProductConfig(), &error))
    return nullptr;
  return reread;
}

}  // namespace

TEST(ConfigChangeLock, AChangeHeldWhileItIsJudgedHoldsNoOtherRequestAtAnyDoor) {
  Doors doors;
  ASSERT_TRUE(doors.Ready());
  const std::string newReports = doors.home.Path() + "/next-reports";
  struct Door {
    const char* name;
    // Before the change is held: what it starts from.
    std::function<bool(Doors&)> setUp;
    // The held change: 1 when the server took it.
    std::function<int(Doors&)> make;
    // What it leaves in a configuration (the one in use, then its file).
    std::function<bool(KVX_SizeConfigUser*)> holds;
    // "" when taken; else the refusal the maker is told, what the change
    // made meanwhile undid.
    std::string refusal;
  };
  std::vector<Door> cases = {
      {"a large command saved by an account",
       [](Doors& d) {
         uint32_t id = 0;
         return d.editor->AddCommand("large", &id) == 1;
       },
       [](Doors& d) {
         const uint32_t id = d.CommandId("large");
         KVX_ConfigObj* command = WithRules(d.editor.get(), id, 2500);
         const int set = command != nullptr && d.editor->SetCommandObj(id, command);
         if (command != nullptr) command->Destroy();
         return set;
       },
       [](KVX_SizeConfigUser* u) {
         KVX_SizeCommand* command = nullptr;
         return u->GetCommand("large", &command) && command->GetSearchRules()->CountTreeRules() == 2500u;
       }},
      {"a command added by an account", nullptr,
       [](Doors& d) {
         uint32_t id = 0;
         return d.editor->AddCommand("added", &id);
       },
       [](KVX_SizeConfigUser* u) { return u->IsCommandExists("added") != 0; }},
      {"a command renamed", nullptr,
       [](Doors& d) { return d.editor->RenameCommand(d.CommandId("added"), "renamed"); },
       [](KVX_SizeConfigUser* u) { return u->IsCommandExists("renamed") && !u->IsCommandExists("added"); }},
      {"a command deleted", nullptr, [](Doors& d) { return d.editor->DeleteCommand(d.CommandId("renamed")); },
       [](KVX_SizeConfigUser* u) { return !u->IsCommandExists("renamed"); }},
      {"a space monitor added", nullptr,
       [](Doors& d) {
         KVX_SpaceMon monitor;
         monitor.SetPath(d.home.Path().c_str());
         monitor.SetFrequency(60);
         auto* action = new KVX_SpaceMonAction();
         action->SetCondType(KVX_SPACE_COND_LESS);
         action->SetCondValue(1);
         action->SetCondUnits(KVX_SPACE_UNITS_PERCENT_FREE);
         monitor.AddAction(action);
         return d.maker->AddSpaceMonitor(&monitor);
       },
       [&doors](KVX_SizeConfigUser* u) {
         for (auto* item = u->GetSpaceMonitors()->GetHead(); item != nullptr; item = item->GetNext())
           if (doors.home.Path() == item->GetPayload()->GetPath()) return true;
         return false;
       }},
      {"a periodic job added", nullptr,
       [](Doors& d) {
         KVX_PeriodicJob job("held job");
         job.SetTimeUnits(KVX_JOB_HOURS);
         job.SetTimeValue(12);
         return d.maker->AddPeriodicJob("held job", &job);
       },
       [](KVX_SizeConfigUser* u) {
         KVX_PeriodicJob* job = nullptr;
         return u->GetPeriodicJobs()->GetJobA("held job", &job) != 0;
       }},
      {"an account added", nullptr,
       [](Doors& d) {
         uint32_t id = 0;
         return d.maker->AddUser("addeduser", "added user pw", KVP_PERMISSION_ADD_COMMANDS, &id);
       },
       [](KVX_SizeConfigUser* u) { return u->GetUserList()->IsUserExists("addeduser") != 0; }},
      {"a configuration imported (no window's mark)", nullptr,
       [](Doors& d) {
         KVX_ConfigObj* config = nullptr;
         if (!d.configurer->KVX_QuorvellaClient::GetUserConfig(&config) || config == nullptr) return 0;
         // As a file holds it: no counter it was read at.
         for (const char* key : {KVX_KEY_BASED_ON_STATUS_ID, KVX_KEY_CONFIG_STATUS_ID}) {
           KVX_Field* field = nullptr;
           if (config->GetFieldByName(key, &field) && config->RemoveField(key)) field->Destroy();
         }
         KVX_Field* field = nullptr;
         const int set = config->GetFieldByName(KVX_KEY_REPORTS_DATE_FORMAT, &field) && field->SetValueInt(7) &&
                         d.configurer->KVX_QuorvellaClient::SetUserConfig(config, KVX_CFG_PART_GENERAL);
         config->Destroy();
         return set;
       },
       [](KVX_SizeConfigUser* u) { return u->GetReportsDateFormat() == 7u; }},
      {"a window's copy of the configuration read before the change made meanwhile", nullptr,
       [](Doors& d) {
         KVP_Config product(d.server.Ctrl()->GetUserConfig()->GetProductConfig()->GetProductType());
         KVX_ConfigObj params("Params");
         KVX_SizeConfigUser copy(&product, &params);
         if (!d.configurer->GetUserConfig(&product, &copy)) return 0;
         copy.SetReportsDateFormat(9);
         return d.configurer->SetUserConfig(&copy, KVX_CFG_PART_ALL);
       },
       [](KVX_SizeConfigUser* u) { return u->GetReportsDateFormat() != 9u; },
       "the server configuration was changed elsewhere (another window, session or tool) after this window read it, "
       "and nothing was saved: open it again to see it as it is now"},
      {"a command added on the web", nullptr,
       [](Doors& d) { return d.PostForm("add_command", "command_name=" + QvFormValue("web added")).status == 302 ? 1 : 0; },
       [](KVX_SizeConfigUser* u) { return u->IsCommandExists("web added") != 0; }},
      {"a new reports folder set on the web", nullptr,
       [&newReports](Doors& d) {
         return d.PostForm("server_options", "reports_dir=" + QvFormValue(newReports) + "&max_report_files=100")
                            .status == 302
                    ? 1
                    : 0;
       },
       [&newReports](KVX_SizeConfigUser* u) { return newReports == u->GetConfiguredReportsDirectory(); }},
  };
  int meanwhile = 0;
  for (Door& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setUp) ASSERT_TRUE(c.setUp(doors));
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
    std::future<int> made = std::async(std::launch::async, [&] { return c.make(doors); });
    const bool held = judging.get_future().wait_for(kTestLimit) == std::future_status::ready;

    // Meanwhile: a new login, the status, the list, and a change of the
    // administrator's.
    const std::string other = "meanwhile " + std::to_string(++meanwhile);
    std::future<bool> answered = std::async(std::launch::async, [&] {
      auto again = LoggedIn(&doors.server, "editor", "editor pw");
      KVX_ConfigObj* status = nullptr;
      KVX_ConfigObj* commands = nullptr;
      KVX_ConfigObj* monitors = nullptr;
      uint32_t count = 0, id = 0;
      const bool ok = again != nullptr && doors.admin->GetStatusEx(&status, &commands, &monitors) &&
                      doors.admin->GetCommandCount(&count) && doors.admin->AddCommand(other.c_str(), &id);
      for (KVX_ConfigObj* object : {status, commands, monitors})
        if (object != nullptr) object->Destroy();
      return ok;
    });
    // The test's own limit, no time the answers must keep: before, they
    // waited for as long as the change was held.
    const bool inTime = answered.wait_for(kTestLimit) == std::future_status::ready;
    release.set_value();
    const int taken = made.get();
    KVX_AgentConfigChange::SetJudgingHook(nullptr);
    ASSERT_TRUE(held) << "the change was never judged";
    ASSERT_TRUE(inTime) << "the server did not answer while a change was judged";
    EXPECT_TRUE(answered.get());
    EXPECT_EQ(taken, c.refusal.empty() ? 1 : 0);
    if (!c.refusal.empty()) {
      EXPECT_EQ(doors.configurer->GetRefusalReason(), c.refusal);
    }
    // Both hold, in use and in the file.
    {
      std::lock_guard<std::mutex> hold(*doors.server.Ctrl()->GetStateLock());
      KVX_SizeConfigUser* live = doors.server.Ctrl()->GetUserConfig();
      EXPECT_TRUE(c.holds(live)) << "in use";
      EXPECT_TRUE(live->IsCommandExists(other.c_str())) << "in use";
    }
    auto reread = Reread(&doors.server);
    ASSERT_NE(reread, nullptr);
    EXPECT_TRUE(c.holds(reread.get())) << "in the file";
    EXPECT_TRUE(reread->IsCommandExists(other.c_str())) << "in the file";
  }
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
