// A profile stored before its lists had bounds: a server that holds a
// command of more rules, inputs, excluded folders or actions than a command
// now takes, and a job of more commands than a job now takes, starts on it
// with every account, password, command, job and setting it holds; each
// object past a bound is set aside alone, named at the start, in the
// command list and on the web's command and job pages, and stays in the
// profile as it was stored. An export carries them as stored, an import
// of it sets them aside again, and the administrator deletes them (a
// monitor set aside with all monitors).
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "admin_server.h"
#include "cli_server.h"
#include "cli_tool.h"
#include "common/stored_rules.h"
#include "job_server.h"
#include "web_forms.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_QvxFile.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"

namespace {

constexpr const char* kEditor = "editor";
constexpr const char* kEditorPassword = "Editor-secret 7";
constexpr uint32_t kEditAndRun = 1280;

// How each command is grown past its bound in the stored profile, and the
// words that name it at the start.
struct Overgrowth {
  const char* command;
  void (*grow)(KVX_ConfigObj* command);
  const char* why;
};

KVX_ConfigObj* Renewed(KVX_ConfigObj* parent, const char* name) {
  KVX_Field* old = nullptr;
  if (parent->GetFieldByName(name, &old) && parent->RemoveField(name)) old->Destroy();
  return parent->AddConfigObj(name);
}

void GrowRules(KVX_ConfigObj* command) { QvFillStoredRules(Renewed(command, KVX_KEY_SEARCH_RULES), 4097); }
void GrowInputs(KVX_ConfigObj* command) {
  KVX_ConfigObj* inputs = Renewed(command, KVX_KEY_INPUTS);
  for (int k = 0; k < 4097; ++k) inputs->AddField(("/srv/share" + std::to_string(k)).c_str(), 0u, 0);
}
void GrowExcluded(KVX_ConfigObj* command) {
  KVX_ConfigObj* excluded = Renewed(command, KVX_KEY_EXCLUDE_DIRS);
  for (int k = 0; k < 4097; ++k) excluded->AddField(("/srv/skip" + std::to_string(k)).c_str(), "", 0);
}
void GrowActions(KVX_ConfigObj* command) {
  KVX_ConfigObj* actions = Renewed(command, KVX_KEY_ACTION_LIST);
  for (uint32_t k = 0; k < 257; ++k) {
    KVX_SizeAction action;
    action.SetActionId(k);
    action.Serialize(actions->AddConfigObj(KVX_KEY_ACTION));
  }
}

constexpr const char* kRulesWhy = "too many rules (4097): a rule list holds at most 4096";

const Overgrowth kOvergrowths[] = {
    {"rules", &GrowRules, kRulesWhy},
    {"inputs", &GrowInputs, "too many inputs (4097): a command takes at most 4096"},
    {"excluded", &GrowExcluded, "too many excluded folders (4097): a command takes at most 4096"},
    {"actions", &GrowActions, "too many actions (257): a command takes at most 256"},
};

// The node of list (a stored list's node) whose field key is name.
KVX_ConfigObj* NodeNamed(KVX_ConfigObj* list, const char* key, const std::string& name) {
  for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    char value[KVX_NAME_SIZE] = "";
    auto* node = static_cast<KVX_ConfigObj*>(field);
    if (node->GetField(key, value, sizeof(value)) && name == value) return node;
  }
  return nullptr;
}

// How many rules the stored command name of commands (a stored command
// list) holds; 0 when it holds none.
uint32_t StoredRules(KVX_ConfigObj* commands, const char* name) {
  KVX_ConfigObj* command = NodeNamed(commands, KVX_KEY_NAME, name);
  KVX_ConfigObj* list = nullptr;
  KVX_ConfigObj* leaves = nullptr;
  return command != nullptr && command->GetConfigObj(KVX_KEY_SEARCH_RULES, &list) &&
                 list->GetConfigObj("Rules", &leaves)
             ? leaves->GetFieldCount()
             : 0;
}

bool ReadProfile(const std::string& path, KVX_ConfigObj* root) {
  std::string body;
  uint32_t type = 0, error = 0;
  return KVX_QvxReadFile(path.c_str(), &body, &type, nullptr, &error) && type == KVP_FILE_TYPE_USER_CONFIG &&
         root->DecodeRecord(body.data(), body.size());
}

std::vector<std::string> CommandNames(KVX_QuorvellaInterface* client) {
  std::vector<std::string> names;
  uint32_t count = 0;
  if (!client->GetCommandCount(&count)) return {"<no answer>"};
  for (uint32_t index = 0; index < count; ++index) {
    uint32_t id = 0, status = 0;
    char name[KVX_NAME_SIZE] = "";
    if (!client->GetCommandInfo(index, &id, name, &status)) return {"<no answer>"};
    names.push_back(name);
  }
  return names;
}

bool Login(uint16_t port, const char* user, const char* password) {
  KVX_QuorvellaInterface client;
  uint32_t status = 0, userId = 0, permissions = 0;
  return client.Connect("127.0.0.1", port, 10000, &status) &&
         client.Login(user, password, &status, &userId, &permissions) && status == 1;
}

}  // namespace

TEST(StoredBounds, AProfileWithObjectsPastTheBoundsStartsWholeAndSetsThemAside) {
  AdminServer server;
  const QvCliTree tree, toolHome;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  {
    auto admin = server.Login();
    ASSERT_NE(admin, nullptr);
    uint32_t id = 0, status = 0;
    ASSERT_TRUE(admin->AddUser(kEditor, kEditorPassword, kEditAndRun, &id));
    std::map<std::string, uint32_t> ids;
    // Added as a client adds one: the command, then its settings.
    for (const char* name : {"kept", "rules", "inputs", "excluded", "actions"}) {
      ASSERT_TRUE(admin->AddCommand(name, &ids[name])) << name;
      KVX_SizeCommand command(nullptr);
      ASSERT_TRUE(admin->GetCommand(ids[name], &command)) << name;
      command.AddInputDir(tree.Path().c_str());
      ASSERT_TRUE(admin->SetCommand(ids[name], &command)) << name;
    }
    for (const char* name : {"Nightly", "Wide"}) {
      KVX_PeriodicJob job(name);
      job.AddCommand(ids["kept"]);
      ASSERT_EQ(admin->AddPeriodicJob(name, &job), 1) << name;
    }
    // A space monitor, grown past its actions below.
    KVX_SpaceMon monitor;
    monitor.SetPath(tree.Path().c_str());
    monitor.SetFrequency(3600);
    auto* action = new KVX_SpaceMonAction();
    action->SetCondType(KVX_SPACE_COND_LESS);
    action->SetCondValue(1);
    action->SetCondUnits(KVX_SPACE_UNITS_PERCENT_FREE);
    monitor.AddAction(action);
    ASSERT_TRUE(admin->AddSpaceMonitor(&monitor));
    ASSERT_TRUE(admin->SetupSmtpServer("mail.kept.invalid", "", "", "qv@kept.invalid", 2525, 0, 0, 0, 0, &status));
  }
  server.Process().Signal(SIGINT);
  ASSERT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();

  // Grown as a build without the bounds stored them, through the codec.
  const std::string profile = server.Home().File("profile.qvx");
  {
    KVX_ConfigObj root("UserConfig");
    ASSERT_TRUE(ReadProfile(profile, &root));
    KVX_ConfigObj* commands = nullptr;
    ASSERT_TRUE(root.GetConfigObj(KVX_KEY_COMMAND_LIST, &commands));
    for (const Overgrowth& case_ : kOvergrowths) {
      KVX_ConfigObj* command = NodeNamed(commands, KVX_KEY_NAME, case_.command);
      ASSERT_NE(command, nullptr) << case_.command;
      case_.grow(command);
    }
    KVX_ConfigObj* jobs = nullptr;
    ASSERT_TRUE(root.GetConfigObj(KVX_KEY_PERIODIC_JOBS, &jobs));
    KVX_ConfigObj* wide = NodeNamed(jobs, "JobName", "Wide");
    ASSERT_NE(wide, nullptr);
    KVX_ConfigObj* scheduled = Renewed(wide, "ScheduledCommands");
    for (uint32_t k = 0; k < 4097; ++k) scheduled->AddField("CommandId", k, 0);
    KVX_ConfigObj* monitors = nullptr;
    ASSERT_TRUE(root.GetConfigObj(KVX_KEY_SPACE_MONITORS, &monitors));
    KVX_ConfigObj* watched = NodeNamed(monitors, "Path", tree.Path());
    KVX_ConfigObj* actions = nullptr;
    ASSERT_TRUE(watched != nullptr && watched->GetConfigObj("ActionList", &actions));
    KVX_Field* first = actions->GetHead();
    while (first != nullptr && first->GetType() != KVX_FIELD_TYPE_NODE) first = first->GetNext();
    ASSERT_NE(first, nullptr);
    for (uint32_t k = 1; k < KVX_SPACE_MON_MAX_ACTIONS + 1; ++k) ASSERT_TRUE(actions->AddField(first->Clone(), 0));
    // The profile's own rule list, a single setting, past the same bound.
    ASSERT_TRUE(QvFillStoredRules(Renewed(&root, KVX_KEY_RULES), 4097));
    uint32_t error = 0;
    ASSERT_TRUE(root.Save(profile.c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error)) << error;
  }
  const std::string oldExport = server.Home().File("old-export.qvx");
  ASSERT_TRUE(QvWriteBytes(oldExport, QvReadBytes(profile)));

  // Started as an upgrade starts it: no password given, the stored one holds.
  ServerProcess next;
  const uint16_t port = FreePort(), webPort = FreePort();
  ASSERT_TRUE(next.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(port),
                          "-web_access_port", std::to_string(webPort), "-web_http"}));
  ASSERT_TRUE(next.WaitFor("Initialization Completed")) << next.Output();
  const std::string output = next.Output();
  EXPECT_FALSE(QvHas(output, "corrupted")) << output;
  EXPECT_FALSE(QvHas(output, "initial-admin-password")) << output;
  for (const Overgrowth& case_ : kOvergrowths)
    EXPECT_TRUE(QvHas(output, std::string("Set aside from the profile: the command \"") + case_.command + "\" (" +
                                  case_.why))
        << case_.command << "\n" << output;
  EXPECT_TRUE(QvHas(output, "Set aside from the profile: the periodic job \"Wide\" (too many commands (4097)"))
      << output;
  EXPECT_TRUE(QvHas(output, std::string("Set aside from the profile: the profile's own rule list (") + kRulesWhy))
      << output;
  EXPECT_TRUE(QvHas(output, "Set aside from the profile: the space monitor \"" + tree.Path() +
                                "\" (too many actions (257): a space monitor takes at most 256"))
      << output;

  EXPECT_TRUE(Login(port, kEditor, kEditorPassword));
  {
    KVX_QuorvellaInterface admin;
    uint32_t status = 0, userId = 0, permissions = 0;
    ASSERT_TRUE(admin.Connect("127.0.0.1", port, 10000, &status));
    ASSERT_TRUE(admin.Login(kQvAdminUser, kQvAdminPassword, &status, &userId, &permissions));
    ASSERT_EQ(status, 1u);
    EXPECT_EQ(CommandNames(&admin), std::vector<std::string>{"kept"});
    for (const char* job : {"Nightly", "Wide"}) {
      status = 9;
      ASSERT_TRUE(admin.IsPeriodicJobExists(job, &status));
      EXPECT_EQ(status, job == std::string("Nightly") ? 1u : 0u) << job;
    }
    KVX_ConfigObj* smtp = nullptr;
    ASSERT_TRUE(admin.GetSmtpServerSetup(&smtp));
    std::string record;
    ASSERT_TRUE(smtp->EncodeRecord(&record));
    smtp->Destroy();
    EXPECT_TRUE(QvHas(record, "mail.kept.invalid"));
  }

  // The command list names each command set aside, with why.
  QvAdminTool tool(server, toolHome.Path());
  QvToolRun shown = tool.On(port, {"-server_show_commands"});
  EXPECT_EQ(shown.exitCode, 0) << shown.out << shown.err;
  for (const Overgrowth& case_ : kOvergrowths)
    EXPECT_TRUE(QvHas(shown.out, std::string("    ") + case_.command + " - " + case_.why)) << shown.out;

  // The web's pages list them after the others, each with why, and give
  // none of them a link or a tool: they have no id to reach.
  {
    QvWebForms web(webPort);
    ASSERT_TRUE(web.LogIn());
    const auto setAside = [](const std::string& page) {
      const size_t at = page.find("<table class='set_aside'");
      return at == std::string::npos ? std::string() : page.substr(at, page.find("</table>", at) - at);
    };
    const std::string status = web.Get("status", "");
    const std::string commands = setAside(status);
    EXPECT_TRUE(QvHas(status, "edit_command?sid=")) << status;  // the command in use keeps its tools
    for (const Overgrowth& case_ : kOvergrowths)
      EXPECT_TRUE(QvHas(commands, std::string("<td><bdi>") + case_.command +
                                      "</bdi></td><td>Set aside</td><td>Set aside at the server&#39;s start: " +
                                      case_.why))
          << case_.command << "\n" << status;
    const std::string jobs = setAside(web.Get("periodic_jobs", ""));
    EXPECT_TRUE(QvHas(jobs, "<td><bdi>Wide</bdi></td><td>Set aside</td><td>Set aside at the server&#39;s start: too "
                            "many commands (4097)"))
        << jobs;
    for (const std::string& table : {commands, jobs})
      for (const char* way : {"href", "data-go", "cid=", "jid=", "<form", "<input"})
        EXPECT_FALSE(QvHas(table, way)) << way << "\n" << table;
  }

  // A change that the server saves writes each one back as it stood.
  {
    KVX_QuorvellaInterface admin;
    uint32_t status = 0, userId = 0, permissions = 0, id = 0;
    ASSERT_TRUE(admin.Connect("127.0.0.1", port, 10000, &status));
    ASSERT_TRUE(admin.Login(kQvAdminUser, kQvAdminPassword, &status, &userId, &permissions));
    ASSERT_TRUE(admin.AddCommand("added", &id));
    KVX_SizeCommand command(nullptr);
    ASSERT_TRUE(admin.GetCommand(id, &command));
    command.AddInputDir(tree.Path().c_str());
    ASSERT_TRUE(admin.SetCommand(id, &command));
  }
  {
    KVX_ConfigObj root("UserConfig");
    ASSERT_TRUE(ReadProfile(profile, &root));
    KVX_ConfigObj* commands = nullptr;
    ASSERT_TRUE(root.GetConfigObj(KVX_KEY_COMMAND_LIST, &commands));
    for (const char* name : {"kept", "added", "rules", "inputs", "excluded", "actions"})
      EXPECT_NE(NodeNamed(commands, KVX_KEY_NAME, name), nullptr) << name;
    EXPECT_EQ(StoredRules(commands, "rules"), 4097u);
    KVX_ConfigObj* leaves = nullptr;
    KVX_ConfigObj* jobs = nullptr;
    ASSERT_TRUE(root.GetConfigObj(KVX_KEY_PERIODIC_JOBS, &jobs));
    EXPECT_NE(NodeNamed(jobs, "JobName", "Wide"), nullptr);
    KVX_ConfigObj* own = nullptr;
    ASSERT_TRUE(root.GetConfigObj(KVX_KEY_RULES, &own) && own->GetConfigObj("Rules", &leaves));
    EXPECT_EQ(leaves->GetFieldCount(), 4097u);
  }

  // The export carries each as stored and says so; no command takes the
  // name of one set aside.
  const std::string exported = server.Home().File("export.qvx");
  QvToolRun exportRun = tool.On(port, {"-server_export_config", exported});
  EXPECT_EQ(exportRun.exitCode, 0) << exportRun.out << exportRun.err;
  for (const Overgrowth& case_ : kOvergrowths)
    EXPECT_TRUE(QvHas(exportRun.out, std::string("Set aside on the server, exported as stored: the command \"") +
                                         case_.command + "\": " + case_.why))
        << exportRun.out;
  EXPECT_TRUE(QvHas(exportRun.out, "Set aside on the server, exported as stored: the periodic job \"Wide\"")) << exportRun.out;
  {
    KVX_ConfigObj root("UserConfig");
    ASSERT_TRUE(ReadProfile(exported, &root));
    KVX_ConfigObj* commands = nullptr;
    ASSERT_TRUE(root.GetConfigObj(KVX_KEY_COMMAND_LIST, &commands));
    EXPECT_EQ(StoredRules(commands, "rules"), 4097u);
  }
  QvToolRun taken = tool.On(port, {"-server_add_command", "rules", "-dir", tree.Path()});
  EXPECT_NE(taken.exitCode, 0) << taken.out;
  EXPECT_TRUE(QvHas(taken.out + taken.err, "a command the server set aside at its start has that name"))
      << taken.out << taken.err;

  // An export of such a profile imports whole, each object past a bound
  // set aside again, said by name.
  QvToolRun imported = tool.On(port, {"-server_import_config", oldExport});
  EXPECT_EQ(imported.exitCode, 0) << imported.out << imported.err;
  const std::string again = "Set aside again (kept in the server's profile as stored, not in use): ";
  for (const Overgrowth& case_ : kOvergrowths)
    EXPECT_TRUE(QvHas(imported.out, again + "the command \"" + case_.command + "\": " + case_.why)) << imported.out;
  EXPECT_TRUE(QvHas(imported.out, again + "the profile's own rule list: " + kRulesWhy)) << imported.out;
  EXPECT_TRUE(Login(port, kEditor, kEditorPassword));
  shown = tool.On(port, {"-server_show_commands"});
  for (const Overgrowth& case_ : kOvergrowths)
    EXPECT_TRUE(QvHas(shown.out, std::string("    ") + case_.command + " - " + case_.why)) << shown.out;

  // So does the export on a fresh server. There the web's Delete All
  // Periodic Jobs names the job set aside and deletes it with the others.
  {
    AdminServer fresh;
    const uint16_t freshWeb = FreePort();
    ASSERT_TRUE(fresh.Start({"-web_access_port", std::to_string(freshWeb), "-web_http"})) << fresh.Process().Output();
    QvToolRun there = tool.On(fresh.Port(), {"-server_import_config", exported});
    EXPECT_EQ(there.exitCode, 0) << there.out << there.err;
    QvToolRun listed = tool.On(fresh.Port(), {"-server_show_commands"});
    for (const Overgrowth& case_ : kOvergrowths)
      EXPECT_TRUE(QvHas(listed.out, std::string("    ") + case_.command + " - " + case_.why)) << listed.out;
    QvWebForms web(freshWeb);
    ASSERT_TRUE(web.LogIn());
    const std::string asked = web.Get("delete_all_jobs", "");
    EXPECT_TRUE(QvHas(asked, "So will the periodic jobs set aside at the server's start, which stand in its profile "
                             "as they were stored: <bdi>Wide</bdi>."))
        << asked;
    web.Post("delete_all_jobs", "", "");
    EXPECT_TRUE(fresh.Process().WaitFor("Delete Periodic Job: Wide (set aside at the start)"))
        << fresh.Process().Output();
    const std::string jobs = web.Get("periodic_jobs", "");
    EXPECT_FALSE(QvHas(jobs, "set_aside")) << jobs;
    EXPECT_TRUE(QvHas(jobs, "No periodic jobs configured.")) << jobs;
    KVX_ConfigObj root("UserConfig");
    ASSERT_TRUE(ReadProfile(fresh.Home().File("profile.qvx"), &root));
    KVX_ConfigObj* stored = nullptr;
    if (root.GetConfigObj(KVX_KEY_PERIODIC_JOBS, &stored)) {
      EXPECT_EQ(NodeNamed(stored, "JobName", "Wide"), nullptr);
      EXPECT_EQ(NodeNamed(stored, "JobName", "Nightly"), nullptr);
    }
  }

  // The administrator deletes them: one by name, the rest with all others.
  QvToolRun deleted = tool.On(port, {"-server_delete_command", "rules"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.out << deleted.err;
  EXPECT_TRUE(QvHas(deleted.out, "rules - command deleted.")) << deleted.out;
  shown = tool.On(port, {"-server_show_commands"});
  EXPECT_FALSE(QvHas(shown.out, "    rules - ")) << shown.out;
  EXPECT_TRUE(QvHas(shown.out, "    inputs - ")) << shown.out;
  deleted = tool.On(port, {"-server_delete_all_commands"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.out << deleted.err;
  EXPECT_TRUE(QvHas(deleted.out, "command deleted (set aside at the server's start)")) << deleted.out;
  {
    KVX_QuorvellaInterface admin;
    uint32_t status = 0, userId = 0, permissions = 0;
    ASSERT_TRUE(admin.Connect("127.0.0.1", port, 10000, &status));
    ASSERT_TRUE(admin.Login(kQvAdminUser, kQvAdminPassword, &status, &userId, &permissions));
    ASSERT_TRUE(admin.DeleteAllPeriodicJobs());
    ASSERT_TRUE(admin.DeleteAllSpaceMonitors());
  }
  shown = tool.On(port, {"-server_show_commands"});
  EXPECT_FALSE(QvHas(shown.out, "Set aside")) << shown.out;
  {
    KVX_ConfigObj root("UserConfig");
    ASSERT_TRUE(ReadProfile(profile, &root));
    KVX_ConfigObj* commands = nullptr;
    if (root.GetConfigObj(KVX_KEY_COMMAND_LIST, &commands)) {
      for (const Overgrowth& case_ : kOvergrowths) EXPECT_EQ(NodeNamed(commands, KVX_KEY_NAME, case_.command), nullptr);
    }
    KVX_ConfigObj* jobs = nullptr;
    if (root.GetConfigObj(KVX_KEY_PERIODIC_JOBS, &jobs)) {
      EXPECT_EQ(NodeNamed(jobs, "JobName", "Wide"), nullptr);
    }
    KVX_ConfigObj* monitors = nullptr;
    if (root.GetConfigObj(KVX_KEY_SPACE_MONITORS, &monitors)) {
      EXPECT_EQ(NodeNamed(monitors, "Path", tree.Path()), nullptr);
    }
  }
  next.Signal(SIGINT);
  EXPECT_EQ(next.Wait(60000), 0) << next.Output();
}
