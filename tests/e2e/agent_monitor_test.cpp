// Space monitors on a running server: checks of real folders seen in the
// status rows, command actions started through the task manager, enabling,
// moving and deleting, reads that need a login, and monitors and users that
// survive a kill right after the server acknowledged them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin_server.h"
#include "common/mail_config_fixture.h"
#include "common/smtp_sink.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"

namespace {

// Checked every second; an action that always holds (free percent below 101)
// with report status 4.
KVX_SpaceMon MonitorOf(const std::string& path, uint32_t maxErrors = 0) {
  KVX_SpaceMon monitor;
  monitor.SetPath(path.c_str());
  monitor.SetFrequency(1);
  // The limit and the switch go together: the default of 0 leaves auto-disable off, while the
  // missing-path case passes 2 and turns both on.
  monitor.SetAutoDisable(maxErrors != 0 ? 1 : 0);
  monitor.SetMaxErrorCount(maxErrors);
  auto* action = new KVX_SpaceMonAction();
  action->SetCondType(KVX_SPACE_COND_LESS);
  // Free space is at most 100 percent, so "less than 101" does not depend on how full the
  // machine's disk is.
  action->SetCondValue(101);
  action->SetCondUnits(KVX_SPACE_UNITS_PERCENT_FREE);
  action->SetRepStatus(4);
  action->SetRepStatusString("Watched");
  monitor.AddAction(action);
  return monitor;
}

// Starts from MonitorOf and edits its one action in place through the list's pointer, so the
// condition that always holds is also what starts the command.
KVX_SpaceMon CommandMonitorOf(const std::string& path, uint32_t commandType, const char* commandName) {
  KVX_SpaceMon monitor = MonitorOf(path);
  KVX_SpaceMonAction* action = nullptr;
  monitor.GetActionList()->GetHeadItem(&action);
  action->SetExecuteCommand(1);
  action->SetCommandType(commandType);
  action->SetCommandName(commandName);
  return monitor;
}

// Monitor ids in list order.
std::vector<uint32_t> MonitorIds(KVX_QuorvellaInterface* client) {
  KVX_SpaceMonList list;
  std::vector<uint32_t> ids;
  // A failed call gives the same empty vector as an empty list; AddMonitor turns both into
  // KVX_NO_ID.
  if (!client->GetSpaceMonitorList(&list, 0)) return ids;
  for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext()) ids.push_back(item->GetId());
  return ids;
}

// The id is read back as the last entry of the list. This relies on the server appending new
// monitors and on no other client adding one in between. KVX_NO_ID stands for a refused add as
// well as for a list without entries.
uint32_t AddMonitor(KVX_QuorvellaInterface* client, KVX_SpaceMon monitor) {
  if (!client->AddSpaceMonitor(&monitor)) return KVX_NO_ID;
  std::vector<uint32_t> ids = MonitorIds(client);
  return ids.empty() ? KVX_NO_ID : ids.back();
}

// Numbers stay 0 until a row was read, so a wait for nonzero values such as status 1 and repStatus
// 4 cannot pass on an absent row.
struct Row {
  bool found = false;
  uint32_t enabled = 0, status = 0, repStatus = 0;
  uint64_t total = 0, free = 0, device = 0;
  std::string repString;
};

// Fetches the status of all monitors and picks the child whose name is the id in decimal, so id 3
// is looked up as "3".
Row StatusRow(KVX_QuorvellaInterface* client, uint32_t id) {
  Row row;
  KVX_ConfigObj* raw = nullptr;
  if (!client->GetSpaceMonitorsStatusObj(&raw) || raw == nullptr) return row;
  // Owns the reply from here on, so the early return below frees it too. The values are copied
  // into the row before it goes.
  std::unique_ptr<KVX_ConfigObj> status(raw);
  KVX_ConfigObj* node = nullptr;
  if (!status->GetConfigObj(std::to_string(id).c_str(), &node)) return row;
  char text[KVX_NAME_SIZE] = {};
  // The chain stops at the first field that cannot be read: found is true only if all six were
  // there, and the fields after a failed one keep their defaults.
  row.found = node->GetField("Enabled", &row.enabled) && node->GetField("Status", &row.status) &&
              node->GetField("RepStatus", &row.repStatus) && node->GetField("Total", &row.total) &&
              node->GetField("Free", &row.free) && node->GetField("RepString", text, sizeof(text));
  // Read outside the chain, so a row without a device still counts as found and shows device 0.
  node->GetField("Device", &row.device);
  row.repString = text;
  return row;
}

// Polls every 100 ms, by default up to 200 times; the time the calls take is not counted, so the
// real limit is somewhat longer. It returns only whether the condition was met. Callers fetch the
// row again for its values, which may then come from a later check.
bool WaitRow(KVX_QuorvellaInterface* client, uint32_t id, const std::function<bool(const Row&)>& done,
             uint32_t ms = 20000) {
  for (uint32_t waited = 0; waited < ms; waited += 100) {
    if (done(StatusRow(client, id))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

uint32_t MonitorsStatusId(KVX_QuorvellaInterface* client) {
  KVX_ConfigObj *server = nullptr, *commands = nullptr, *monitors = nullptr;
  if (!client->GetStatusEx(&server, &commands, &monitors)) return KVX_NO_ID;
  // All three objects are owned here although only the first is read, so none is left behind.
  std::unique_ptr<KVX_ConfigObj> a(server), b(commands), c(monitors);
  uint32_t id = KVX_NO_ID;
  if (server != nullptr) server->GetField("MonitorsStatusId", &id);
  return id;
}

// Call it before adding the monitor, so that the first check already finds the path.
std::string MakeFolder(AdminServer& server, const std::string& name) {
  const std::string path = server.Home().File(name);
  mkdir(path.c_str(), 0755);
  return path;
}

// The blocks build on each other: the first monitor is checked, disabled, enabled and moved, the
// second fails and goes idle, and the third joins them for the reordering.
TEST(AgentMonitors, ChecksShowInStatusRowsAndEnablingMovingDeletingChangeTheList) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  const std::string folder = MakeFolder(server, "watched");

  const uint32_t first = AddMonitor(client.get(), MonitorOf(folder));
  ASSERT_NE(first, KVX_NO_ID);
  struct statvfs disk = {};
  ASSERT_EQ(statvfs(folder.c_str(), &disk), 0);
  ASSERT_TRUE(WaitRow(client.get(), first, [](const Row& r) { return r.status == 1 && r.repStatus == 4; }))
      << server.Process().Output();
  Row row = StatusRow(client.get(), first);
  // f_blocks counts units of f_frsize: 1000 blocks of 4096 bytes are 4096000 bytes. The cast comes
  // first so that the product is computed in 64 bits.
  EXPECT_EQ(row.total, static_cast<uint64_t>(disk.f_blocks) * disk.f_frsize);
  // Free space may change between two readings, so it is not compared with statvfs as the total
  // is.
  EXPECT_GT(row.free, 0u);
  EXPECT_EQ(row.repString, "Watched");
  // The file system is named by its device: the client sums each once.
  struct stat where = {};
  ASSERT_EQ(stat(folder.c_str(), &where), 0);
  EXPECT_EQ(row.device, static_cast<uint64_t>(where.st_dev));
  KVX_SpaceMon read;
  ASSERT_TRUE(client->GetSpaceMonitor(first, 1, &read));
  EXPECT_EQ(read.GetStatus(), 1u);
  EXPECT_EQ(read.GetTotalDiskSpace(), row.total);
  KVX_SpaceMonAction* action = nullptr;
  ASSERT_TRUE(read.GetActionList()->GetHeadItem(&action));
  EXPECT_EQ(action->GetTriggerCount(), 1u);

  // A missing path reports an error and is disabled at its second one.
  const uint32_t missing = AddMonitor(client.get(), MonitorOf(server.Home().File("gone"), 2));
  ASSERT_TRUE(WaitRow(client.get(), missing, [](const Row& r) { return r.enabled == 0; }));
  row = StatusRow(client.get(), missing);
  // The error outlives the disabling: the row keeps report status 5 and its text, while status 10
  // is the same idle value a monitor disabled by hand shows below.
  EXPECT_EQ(row.repStatus, 5u);
  EXPECT_EQ(row.status, 10u);
  EXPECT_NE(row.repString, "");

  // Disabling goes idle and moves the change counter; an unknown id is no
  // failure and changes nothing.
  uint32_t counter = MonitorsStatusId(client.get());
  ASSERT_TRUE(client->EnableSpaceMonitor(first, 0));
  row = StatusRow(client.get(), first);
  EXPECT_EQ(row.enabled, 0u);
  EXPECT_EQ(row.status, 10u);
  EXPECT_EQ(MonitorsStatusId(client.get()), counter + 1);
  EXPECT_TRUE(client->EnableSpaceMonitor(999, 0));
  EXPECT_EQ(MonitorsStatusId(client.get()), counter + 1);
  ASSERT_TRUE(client->EnableSpaceMonitor(first, 1));
  // Disabling shows in the next read, but status 1 after enabling is waited for.
  ASSERT_TRUE(WaitRow(client.get(), first, [](const Row& r) { return r.enabled == 1 && r.status == 1; }));
  // Starts at 7 so that the 0 can only come from the reply. The first monitor was still enabled
  // before the call, so this is not the number of monitors changed.
  uint32_t count = 7;
  ASSERT_TRUE(client->EnableAllSpaceMonitors(0, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(StatusRow(client.get(), first).status, 10u);
  EXPECT_EQ(StatusRow(client.get(), missing).enabled, 0u);

  // Moves reorder; deletes remove.
  const uint32_t third = AddMonitor(client.get(), MonitorOf(folder));
  ASSERT_EQ(MonitorIds(client.get()), (std::vector<uint32_t>{first, missing, third}));
  // A move shifts a monitor by one place, and each expected order starts from the one before it.
  ASSERT_TRUE(client->MoveSpaceMonitorUp(third));
  EXPECT_EQ(MonitorIds(client.get()), (std::vector<uint32_t>{first, third, missing}));
  ASSERT_TRUE(client->MoveSpaceMonitorDown(first));
  EXPECT_EQ(MonitorIds(client.get()), (std::vector<uint32_t>{third, first, missing}));
  ASSERT_TRUE(client->DeleteSpaceMonitor(first));
  EXPECT_EQ(MonitorIds(client.get()), (std::vector<uint32_t>{third, missing}));
  // Reading a deleted id fails, unlike enabling or disabling an unknown one, which succeeds.
  EXPECT_FALSE(client->GetSpaceMonitor(first, 0, &read));
  ASSERT_TRUE(client->DeleteAllSpaceMonitors());
  EXPECT_TRUE(MonitorIds(client.get()).empty());

  // Monitor reads need a login.
  auto anonymous = server.Connect();
  // Connected but not logged in. The connection itself has to stand, or the refusals below would
  // prove nothing.
  ASSERT_NE(anonymous, nullptr);
  KVX_ConfigObj* object = nullptr;
  EXPECT_FALSE(anonymous->GetSpaceMonitorListObj(&object, 0));
  EXPECT_FALSE(anonymous->GetSpaceMonitorsStatusObj(&object));
  EXPECT_FALSE(anonymous->GetSpaceMonitorObj(third, 0, &object));
}

TEST(AgentMonitors, CommandActionsStartAnalysesOfTheServer) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  const std::string folder = MakeFolder(server, "disk");
  ASSERT_TRUE(QvWriteBytes(folder + "/today.txt", "fresh"));

  ASSERT_NE(AddMonitor(client.get(), CommandMonitorOf(folder, KVX_SPACE_CMD_DEFAULT, "")), KVX_NO_ID);
  // The server builds the command's name from the monitored path; the same text is searched for in
  // the output and then in the command list.
  const std::string name = "Disk Space Monitor - " + folder;
  EXPECT_TRUE(server.Process().WaitFor("Start Command: " + name)) << server.Process().Output();
  EXPECT_TRUE(server.Process().WaitFor("Stop Command: " + name)) << server.Process().Output();
  // The command stays on the server with its report.
  KVX_List<uint32_t> commands;
  ASSERT_TRUE(client->GetCommandInfoList(&commands));
  uint32_t commandId = KVX_NO_ID;
  // Items carry the command's name, with its id as payload. The name is tested for null first,
  // because comparing a std::string with a null pointer is undefined.
  for (auto* item = commands.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetName() != nullptr && name == item->GetName()) commandId = item->GetPayload();
  ASSERT_NE(commandId, KVX_NO_ID);
  KVX_SizeCommand command(nullptr);
  // The report id may appear after the stop line, so the command is read again for up to about 10
  // seconds.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(client->GetCommand(commandId, &command));
    if (command.GetLastReportId() != KVX_NO_ID) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_STREQ(command.GetReportTitle(), ("Disk Space Monitor Report - " + folder).c_str());
  EXPECT_NE(command.GetLastReportId(), KVX_NO_ID);

  // The add is accepted even though no such command exists; the name is rejected in the server's
  // output when the action runs.
  ASSERT_NE(AddMonitor(client.get(), CommandMonitorOf(folder, KVX_SPACE_CMD_NAMED, "No Such Command")), KVX_NO_ID);
  EXPECT_TRUE(server.Process().WaitFor("Invalid command name - No Such Command")) << server.Process().Output();
}

TEST(AgentMonitors, EmailActionReachesTheMailServer) {
  // The sink has to be listening first, since its port goes into the server's mail settings.
  SmtpSink sink;
  ASSERT_TRUE(sink.Start());
  AdminServer server;
  {
    // The server's mail settings, in its profile before it starts.
    QvMailUserConfig mail;
    uint32_t error = 0;
    ASSERT_TRUE(mail.Init(sink.Port(), "server@example.test", &error)) << error;
    ASSERT_TRUE(mail.user.SaveConfig(&error)) << error;
  }
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  const std::string folder = MakeFolder(server, "mailed");
  ASSERT_TRUE(QvWriteBytes(folder + "/today.txt", "fresh"));
  // The action mails the alert and runs the folder's default command, whose
  // report then follows by mail as a text document.
  KVX_SpaceMon monitor = CommandMonitorOf(folder, KVX_SPACE_CMD_DEFAULT, "");
  // Changes the action already in the monitor, so a single trigger both sends the alert and starts
  // the command.
  KVX_SpaceMonAction* action = nullptr;
  monitor.GetActionList()->GetHeadItem(&action);
  action->SetSendEmail(1);
  action->SetEmailFormat(1);
  action->SetEmailAddress("admin@example.test");
  ASSERT_NE(AddMonitor(client.get(), monitor), KVX_NO_ID);
  std::vector<std::string> mails = sink.Messages(2, 60000);
  ASSERT_EQ(mails.size(), 2u) << server.Process().Output();
  int alerts = 0, reports = 0;
  for (const std::string& mail : mails) {
    EXPECT_NE(mail.find("admin@example.test"), std::string::npos) << mail;
    // Neither subject contains the other, because " - " follows "Monitor" directly in the alert
    // and "Report" in the other. The mails may therefore arrive in either order, and the counts
    // below rule out two of one kind.
    if (mail.find("Subject: Disk Space Monitor - " + folder) != std::string::npos) {
      ++alerts;
    } else if (mail.find("Subject: Disk Space Monitor Report - " + folder) != std::string::npos) {
      ++reports;
      EXPECT_NE(mail.find("attachment"), std::string::npos) << mail;
      EXPECT_NE(mail.find(".txt"), std::string::npos) << mail;
    }
  }
  EXPECT_EQ(alerts, 1);
  EXPECT_EQ(reports, 1);
}

// ---- kill -9 right after the acknowledgement

TEST(AgentMonitors, AddedMonitorAndUserSurviveAKill) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const std::string folder = MakeFolder(server, "kept");
  {
    auto client = server.Login();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(AddMonitor(client.get(), MonitorOf(folder)), KVX_NO_ID);
    uint32_t userId = KVX_NO_ID;
    ASSERT_TRUE(client->AddUser("kept-user", "kept password 1", 1, &userId));
    // SIGKILL cannot be caught, so the server gets no chance to save on exit: only what it had
    // stored by the time it answered can be found again.
    server.Process().Signal(SIGKILL);
  }
  // Waits for the old process to be gone before another one takes over its port and its data.
  server.Process().Wait();

  ServerProcess again;
  // Same port and password file as before, so server.Login below reaches the new process although
  // the AdminServer did not start it.
  ASSERT_TRUE(again.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(server.Port()),
                           "-admin_password_file", server.Home().File("admin.pw")}));
  ASSERT_TRUE(again.WaitFor("Initialization Completed")) << again.Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr) << again.Output();
  KVX_SpaceMonList monitors;
  ASSERT_TRUE(client->GetSpaceMonitorList(&monitors, 0));
  // Exactly one: the monitor was neither lost nor loaded twice.
  ASSERT_EQ(monitors.Count(), 1u);
  KVX_SpaceMon* monitor = nullptr;
  ASSERT_TRUE(monitors.GetHeadItem(&monitor));
  EXPECT_STREQ(monitor->GetPath(), folder.c_str());
  EXPECT_EQ(monitor->GetActionCount(), 1u);
  // Logging in shows that the password was kept along with the user's name.
  EXPECT_NE(server.Login("kept-user", "kept password 1"), nullptr);
}

}  // namespace
