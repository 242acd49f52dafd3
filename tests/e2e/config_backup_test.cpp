// A server's configuration moves to a fresh server whole: the tool's export
// imported there, and the web's backup restored there by the web, bring its
// commands, its jobs and its space monitors with the command the server
// made for a monitor (that name stays the server's for anyone else).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli_server.h"
#include "cli_tool.h"
#include "job_server.h"
#include "web_forms.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"

namespace {

// The web port an AdminServer is started with.
std::vector<std::string> WebOn(uint16_t port) { return {"-web_access_port", std::to_string(port), "-web_http"}; }

// The form token of the link to action on page.
std::string LinkToken(const std::string& page, const std::string& action) {
  const size_t at = page.find(action + "?sid=");
  const size_t token = at == std::string::npos ? at : page.find("token=", at);
  return token == std::string::npos ? std::string() : page.substr(token + 6, page.find_first_of("'\"&", token + 6) - token - 6);
}

// What a fresh server must hold after taking the configuration of the first.
void ExpectWhole(AdminServer* server, const std::string& monitored, const std::string& monitorCommand) {
  auto admin = server->Login();
  ASSERT_NE(admin, nullptr);
  uint32_t status = 0, id = 0;
  for (const std::string& name : {std::string("scan"), monitorCommand}) {
    status = 0;
    EXPECT_EQ(admin->IsCommandExists(name.c_str(), &status, &id), 1);
    EXPECT_EQ(status, 1u) << name;
  }
  status = 0;
  EXPECT_TRUE(admin->IsPeriodicJobExists("Nightly", &status));
  EXPECT_EQ(status, 1u);
  KVX_SpaceMonList monitors;
  ASSERT_EQ(admin->GetSpaceMonitorList(&monitors, 0), 1);
  ASSERT_EQ(monitors.Count(), 1u);
  EXPECT_EQ(monitors.GetHead()->GetPayload()->GetPath(), monitored);
  // The command that came with the monitor is the one it makes.
  status = 0;
  ASSERT_EQ(admin->IsCommandExists(monitorCommand.c_str(), &status, &id), 1);
  KVX_SizeCommand own(nullptr);
  ASSERT_EQ(admin->GetCommand(id, &own), 1);
  EXPECT_EQ(own.GetReportTitle(), "Disk Space Monitor Report - " + monitored);
}

}  // namespace

TEST(ConfigBackup, AServerWithASpaceMonitorRestoresOnAFreshServerByTheToolAndByTheWeb) {
  QvCliTree tree;
  const QvCliTree toolHome;
  ASSERT_TRUE(tree.File("pub/a.txt", 4096));
  const std::string monitored = tree.At("pub");
  const std::string monitorCommand = "Disk Space Monitor - " + monitored;
  const uint16_t webA = FreePort();
  AdminServer first;
  ASSERT_TRUE(first.Start(WebOn(webA))) << first.Process().Output();
  {
    auto admin = first.Login();
    ASSERT_NE(admin, nullptr);
    uint32_t id = 0, scan = 0;
    ASSERT_TRUE(admin->AddUser("keeper", "Keeper-secret 9", 1, &id));
    ASSERT_TRUE(admin->AddCommand("scan", &scan));
    KVX_SizeCommand command(nullptr);
    ASSERT_TRUE(admin->GetCommand(scan, &command));
    command.AddInputDir(tree.Path().c_str());
    ASSERT_TRUE(admin->SetCommand(scan, &command));
    KVX_PeriodicJob job("Nightly");
    job.AddCommand(scan);
    ASSERT_EQ(admin->AddPeriodicJob("Nightly", &job), 1);
    // The monitor makes its command and runs it.
    KVX_SpaceMon monitor = QvDefaultCommandMonitor(monitored);
    ASSERT_EQ(admin->AddSpaceMonitor(&monitor), 1) << admin->GetRefusalReason();
    ASSERT_TRUE(first.Process().WaitFor("Start Command: " + monitorCommand)) << first.Process().Output();
  }
  QvAdminTool tool(first, toolHome.Path());
  const std::string exported = tree.At("first.qvx");
  QvToolRun run = tool({"-server_export_config", exported});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  QvWebForms web(webA);
  ASSERT_TRUE(web.LogInAs(kQvAdminUser, kQvAdminPassword, nullptr));
  const std::string answer =
      web.Get("backup_configuration", "&token=" + LinkToken(web.Get("settings", ""), "backup_configuration"));
  const size_t link = answer.find("resources/", answer.find("Download Backup File"));
  ASSERT_NE(link, std::string::npos) << answer;
  const std::string backup =
      QvReadBytes(first.Home().File("web-downloads") + "/" + answer.substr(link + 10, answer.find('\'', link) - link - 10));
  ASSERT_FALSE(backup.empty());

  // The tool's import on a fresh server.
  {
    AdminServer fresh;
    ASSERT_TRUE(fresh.Start()) << fresh.Process().Output();
    QvToolRun imported = tool.On(fresh.Port(), {"-server_import_config", exported});
    EXPECT_EQ(imported.exitCode, 0) << imported.out << imported.err;
    EXPECT_TRUE(QvHas(imported.out, "Quorvella configuration imported from - " + exported)) << imported.out;
    ExpectWhole(&fresh, monitored, monitorCommand);
    // Without its monitor the name stays the server's: no one adds it.
    QvToolRun taken = tool.On(fresh.Port(), {"-server_add_command", "Disk Space Monitor - /srv", "-dir", "/srv"});
    EXPECT_NE(taken.exitCode, 0) << taken.out;
    EXPECT_TRUE(QvHas(taken.out + taken.err, "the server gives that name")) << taken.out << taken.err;
  }
  // The web's restore of the web's backup on another.
  {
    const uint16_t webB = FreePort();
    AdminServer fresh;
    ASSERT_TRUE(fresh.Start(WebOn(webB))) << fresh.Process().Output();
    QvWebForms restore(webB);
    ASSERT_TRUE(restore.LogInAs(kQvAdminUser, kQvAdminPassword, nullptr));
    const std::string page = restore.Restore(backup);
    EXPECT_TRUE(QvHas(page, "Product configuration restored.")) << page;
    ExpectWhole(&fresh, monitored, monitorCommand);
  }
}
