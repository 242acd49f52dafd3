// A server whose data folder is a small file system that fills up: a report
// that cannot be saved is an error of the run (its process log, its status,
// the error notification), and once there is room again the next run
// stores its report. A report stored while its index could not be saved
// is listed after the next start, after a clean stop and after a kill. A
// server starts again on its full disk, since a start writes back nothing
// it read; a start that must write says which file and why it could not.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/mail_config_fixture.h"
#include "common/smtp_sink.h"
#include "e2e/cli_tool.h"
#include "e2e/cli_server.h"
#include "job_server.h"
#include "rename_catch.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kCompleted = 1, kCompletedWithErrors = 22;

struct Reply {
  KVX_ConfigObj* object = nullptr;
  ~Reply() {
    if (object != nullptr) object->Destroy();
  }
};

// A tmpfs over a folder while it lives; detached even when still in use.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path) : m_path(path) {
    if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0700") == 0)
      m_mounted = true;
    else
      m_error = errno;
  }
  ~SmallDisk() {
    if (m_mounted) umount2(m_path.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return m_mounted; }
  int Error() const { return m_error; }

  // Fills the disk with one file until a write finds no room left.
  bool Fill() {
    const std::string filler = m_path + "/filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::vector<char> block(65536, 'x');
    for (size_t size : {block.size(), size_t{1}}) {
      for (;;) {
        const ssize_t n = write(fd, block.data(), size);
        if (n > 0) continue;
        if (n < 0 && errno == ENOSPC) break;
        close(fd);
        return false;
      }
    }
    close(fd);
    return true;
  }
  bool Free() { return unlink((m_path + "/filler").c_str()) == 0; }

 private:
  std::string m_path;
  bool m_mounted = false;
  int m_error = 0;
};

uint32_t Status(KVX_QuorvellaInterface* client, uint32_t commandId) {
  uint32_t status = 0, taskId = 0;
  return client->GetCommandStatus(commandId, &status, &taskId) ? status : 0xDEADu;
}

// A mail's text with quoted-printable soft line breaks joined.
std::string Unwrapped(std::string mail) {
  for (size_t at = mail.find("=\r\n"); at != std::string::npos; at = mail.find("=\r\n", at)) mail.erase(at, 3);
  return mail;
}

// The descriptions in a process log object.
std::vector<std::string> Descriptions(KVX_ConfigObj* log) {
  std::vector<std::string> out;
  for (KVX_Field* field = log->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    char text[4096] = {};
    static_cast<KVX_ConfigObj*>(field)->GetField("Description", text, sizeof(text));
    out.push_back(text);
  }
  return out;
}

TEST(ServerFullDisk, AReportThatCannotBeSavedIsAnErrorOfTheRun) {
  SmtpSink sink;
  ASSERT_TRUE(sink.Start());
  AdminServer server;
  SmallDisk disk(server.Home().Path());
  if (!disk.Mounted())
    GTEST_SKIP() << "cannot mount a tmpfs as the data folder: " << strerror(disk.Error());

  {
    QvMailUserConfig mail;
    uint32_t error = 0;
    ASSERT_TRUE(mail.Init(sink.Port(), "server@example.test", &error)) << error;
    mail.user.SetSendErrorNotifications(1);
    mail.user.SetErrorNotificationsAddress("ops@example.test");
    ASSERT_TRUE(mail.user.SaveConfig(&error)) << error;
  }
  const std::string tree = server.Home().File("tree");
  ASSERT_TRUE(QvMakeTree(tree, 2, 3));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Full", {tree}}}, &ids));
  const uint32_t id = ids["Full"];
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);

  ASSERT_TRUE(disk.Fill());
  uint32_t taskId = KVX_NO_ID;
  ASSERT_EQ(client->StartCommand(id, 0, &taskId), 1);
  ASSERT_TRUE(QvWaitUntil([&] { return Status(client.get(), id) == kCompletedWithErrors; }))
      << Status(client.get(), id) << server.Process().Output();

  uint32_t status = 0, lastTask = 0, lastReport = 0, files = 0, errors = 0;
  ASSERT_EQ(client->GetCommandStatusEx(id, &status, &lastTask, &lastReport, &files, &errors), 1);
  EXPECT_EQ(errors, 1u);
  EXPECT_EQ(lastReport, KVX_NO_ID);
  Reply log;
  ASSERT_EQ(client->GetCommandErrorsObj(id, &log.object), 1);
  const std::string expected = std::string("Cannot save report: ") + strerror(ENOSPC);
  EXPECT_EQ(Descriptions(log.object), std::vector<std::string>{expected});

  // The notification went out before the run showed its end.
  std::vector<std::string> mails = sink.Messages(1, 10000);
  ASSERT_EQ(mails.size(), 1u) << server.Process().Output();
  EXPECT_NE(mails[0].find("ops@example.test"), std::string::npos) << mails[0];
  EXPECT_NE(mails[0].find("Full - Completed With Errors"), std::string::npos) << mails[0];
  EXPECT_NE(Unwrapped(mails[0]).find(expected), std::string::npos) << mails[0];

  // Room again: the next run stores its report, and nothing is mailed.
  ASSERT_TRUE(disk.Free());
  ASSERT_EQ(client->StartCommand(id, 0, &taskId), 1);
  ASSERT_TRUE(QvWaitUntil([&] { return Status(client.get(), id) == kCompleted; })) << server.Process().Output();
  ASSERT_EQ(client->GetCommandStatusEx(id, &status, &lastTask, &lastReport, &files, &errors), 1);
  EXPECT_EQ(errors, 0u);
  EXPECT_NE(lastReport, KVX_NO_ID);
  EXPECT_EQ(sink.Messages().size(), 1u);
  client.reset();
  server.Process().Signal(SIGINT);
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
}

TEST(ServerFullDisk, AServerStartsAgainOnItsFullDiskAndSaysWhichFileAWriteNeeds) {
  AdminServer server;
  SmallDisk disk(server.Home().Path());
  if (!disk.Mounted())
    GTEST_SKIP() << "cannot mount a tmpfs as the data folder: " << strerror(disk.Error());
  // The analysed tree lies outside the small disk.
  QvCliTree outside;
  const std::string tree = outside.At("data");
  ASSERT_TRUE(QvMakeTree(tree, 20, 100));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  {
    auto client = server.Login();
    ASSERT_NE(client, nullptr);
    uint32_t userId = KVX_NO_ID, taskId = KVX_NO_ID;
    ASSERT_TRUE(client->AddUser("reader", "Reader pw 1", 1, &userId));
    ASSERT_EQ(client->StartCommand(ids["Data"], 0, &taskId), 1);
    ASSERT_TRUE(QvWaitUntil([&] { return Status(client.get(), ids["Data"]) == kCompleted; }))
        << server.Process().Output();
  }
  server.Process().Signal(SIGINT);
  ASSERT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
  ASSERT_TRUE(disk.Fill());
  const std::string profile = server.Home().File("profile.qvx");
  struct stat before;
  ASSERT_EQ(stat(profile.c_str(), &before), 0);

  // The same start again: it serves, the profile as it was. The tool asks
  // it, from a data folder of its own off the full disk.
  {
    const uint16_t port = FreePort();
    ServerProcess again;
    ASSERT_TRUE(again.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(port),
                             "-admin_password_file", server.Home().File("admin.pw")}));
    ASSERT_TRUE(again.WaitFor("Initialization Completed")) << again.Output();
    const QvToolRun listed =
        QvRunTool(outside.At("tool"), {"-server_show_reports", "-host", "127.0.0.1", "-port", std::to_string(port),
                                       "-user", kQvAdminUser, "-password_file", server.Home().File("admin.pw"),
                                       "-accept_new_server"});
    EXPECT_EQ(listed.exitCode, 0) << listed.out << listed.err;
    EXPECT_NE(listed.out.find("Data"), std::string::npos) << listed.out;
    struct stat after;
    ASSERT_EQ(stat(profile.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec * 1000000000LL + after.st_mtim.tv_nsec,
              before.st_mtim.tv_sec * 1000000000LL + before.st_mtim.tv_nsec);
    again.Signal(SIGINT);
    EXPECT_EQ(again.Wait(60000), 0) << again.Output();
  }

  // A new administrator password must be stored: the start ends and says
  // where and why it could not.
  const std::string password = outside.At("new.pw");
  ASSERT_TRUE(QvWriteBytes(password, "Another secret 5\n"));
  ASSERT_EQ(chmod(password.c_str(), 0600), 0);
  ServerProcess refused;
  ASSERT_TRUE(refused.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(FreePort()),
                             "-admin_password_file", password}));
  EXPECT_EQ(refused.Wait(60000), 1) << refused.Output();
  EXPECT_NE(refused.Output().find("Cannot save the user configuration " + profile + ": " + strerror(ENOSPC)),
            std::string::npos)
      << refused.Output();
}

// A delete the index cannot keep is refused with the reason; nothing goes,
// and after room is made and the server started again the report is still
// there until a delete that lasts.
TEST(ServerFullDisk, ADeleteThatCannotBeKeptIsRefusedAndTheReportStays) {
  AdminServer server;
  SmallDisk disk(server.Home().Path());
  if (!disk.Mounted())
    GTEST_SKIP() << "cannot mount a tmpfs as the data folder: " << strerror(disk.Error());
  QvCliTree outside;
  const std::string tree = outside.At("data");
  ASSERT_TRUE(QvMakeTree(tree, 20, 100));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  {
    auto client = server.Login();
    ASSERT_NE(client, nullptr);
    uint32_t taskId = KVX_NO_ID;
    ASSERT_EQ(client->StartCommand(ids["Data"], 0, &taskId), 1);
    ASSERT_TRUE(QvWaitUntil([&] { return Status(client.get(), ids["Data"]) == kCompleted; }))
        << server.Process().Output();
  }
  // A stop folds the index's journal in: the delete below has no journal
  // block with room left to write its record into, so it must save the
  // whole index, which the full disk cannot keep.
  const std::string file = server.Home().File("reports/report_000000.qvr");
  const std::string indexFile = server.Home().File("reports/report_index.qvx");
  server.Process().Signal(SIGINT);
  ASSERT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  ASSERT_FALSE(fs::exists(indexFile + ".journal"));
  const std::string content = QvReadBytes(file);
  ASSERT_FALSE(content.empty());
  const std::string indexBefore = QvReadBytes(indexFile);
  const QvAdminTool tool(server, outside.At("tool"));
  const auto listed = [&](uint16_t port) {
    KVX_QuorvellaInterface client;
    uint32_t status = 0, userId = 0, permissions = 0;
    KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
    if (!client.Connect("127.0.0.1", port, 10000, &status) ||
        !client.Login(kQvAdminUser, kQvAdminPassword, &status, &userId, &permissions) ||
        !client.GetReportIndex(0, &status, &index))
      return -1;
    return static_cast<int>(index.Count());
  };

  // The test's own client meets the started server before the disk is full.
  ASSERT_EQ(listed(server.Port()), 1);
  ASSERT_TRUE(disk.Fill());
  const std::vector<std::vector<std::string>> deletes = {{"-server_delete_report", "-id", "0"},
                                                         {"-server_delete_all_reports"}};
  for (const std::vector<std::string>& command : deletes) {
    SCOPED_TRACE(command[0]);
    const QvToolRun refused = tool(command);
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_FALSE(QvHas(refused.out, "deleted.")) << refused.out;
    if (command[0] == "-server_delete_report") {
      EXPECT_TRUE(QvHas(refused.out,
                        "Cannot delete report - 0: Cannot save report index: " + std::string(strerror(ENOSPC)) + "\n"))
          << refused.out;
    }
    if (command[0] == "-server_delete_all_reports") {
      EXPECT_TRUE(QvHas(refused.err,
                        "Report 0 was not deleted: the server refused: Cannot save report index: " +
                            std::string(strerror(ENOSPC)) + ".\n"))
          << refused.err;
      EXPECT_FALSE(QvHas(refused.out + refused.err, "::")) << refused.out << refused.err;
    }
    EXPECT_EQ(listed(server.Port()), 1);
    EXPECT_EQ(QvReadBytes(file), content);
    EXPECT_EQ(QvReadBytes(indexFile), indexBefore);
  }
  EXPECT_NE(server.Process().Output().find("Cannot save report index file - " + indexFile + " (" + strerror(ENOSPC)),
            std::string::npos)
      << server.Process().Output();

  ASSERT_TRUE(disk.Free());
  server.Process().Signal(SIGINT);
  ASSERT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  EXPECT_EQ(listed(server.Port()), 1);
  const QvToolRun deleted = tool({"-server_delete_report", "-id", "0"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.out << deleted.err;
  EXPECT_TRUE(QvHas(deleted.out, "Disk space analysis report 0 deleted.")) << deleted.out;
  EXPECT_EQ(listed(server.Port()), 0);
  EXPECT_FALSE(fs::exists(file));
  // A delete answered holds over a restart.
  server.Process().Signal(SIGINT);
  ASSERT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  EXPECT_EQ(listed(server.Port()), 0);
  EXPECT_FALSE(fs::exists(file));
}

// An import and a new command the full disk cannot keep are refused, and the
// tool says why: the server's reason reaches it. Nothing of either is left;
// with room again both go through.
TEST(ServerFullDisk, TheToolSaysWhyAFullDiskRefusedAnImportOrANewCommand) {
  AdminServer server;
  SmallDisk disk(server.Home().Path());
  if (!disk.Mounted())
    GTEST_SKIP() << "cannot mount a tmpfs as the data folder: " << strerror(disk.Error());
  QvCliTree outside;
  const std::string tree = outside.At("data");
  ASSERT_TRUE(QvMakeTree(tree, 20, 100));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const QvAdminTool tool(server, outside.At("tool"));
  // A report of this server, exported and then deleted, so that importing
  // it stores it again.
  const QvToolRun ran = tool({"-server_execute_command", "Data"});
  ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
  ASSERT_TRUE(fs::create_directory(outside.At("out")));
  const QvToolRun exported = tool({"-server_export_reports", "-reports_dir", outside.At("out")});
  ASSERT_EQ(exported.exitCode, 0) << exported.out << exported.err;
  const QvToolRun deleted = tool({"-server_delete_report", "-id", "0"});
  ASSERT_EQ(deleted.exitCode, 0) << deleted.out << deleted.err;
  const std::string reports = server.Home().File("reports");
  const auto reportFiles = [&] {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(reports))
      if (entry.path().extension() == ".qvr") ++count;
    return count;
  };
  ASSERT_EQ(reportFiles(), 0u);

  ASSERT_TRUE(disk.Fill());
  const std::string full = strerror(ENOSPC);
  const QvToolRun imported = tool({"-server_import_reports", "-reports_dir", outside.At("out")});
  EXPECT_EQ(imported.exitCode, 1) << imported.out << imported.err;
  EXPECT_TRUE(QvHas(imported.out, "Cannot import report file - " + outside.At("out/quorvella_report_000000.qvr") +
                                      ": " + full + "\n"))
      << imported.out;
  EXPECT_EQ(reportFiles(), 0u);
  const QvToolRun added = tool({"-server_add_command", "New", "-dir", tree});
  EXPECT_EQ(added.exitCode, 1) << added.out << added.err;
  EXPECT_TRUE(QvHas(added.out, "Cannot add command: Cannot save user configuration file. ")) << added.out;
  EXPECT_TRUE(QvHas(added.out, ": " + full + "\n")) << added.out;
  EXPECT_FALSE(QvHas(tool({"-server_show_commands"}).out, "New")) << "the refused command is not listed";

  ASSERT_TRUE(disk.Free());
  const QvToolRun importedLater = tool({"-server_import_reports", "-reports_dir", outside.At("out")});
  EXPECT_EQ(importedLater.exitCode, 0) << importedLater.out << importedLater.err;
  EXPECT_EQ(reportFiles(), 1u);
  const QvToolRun addedLater = tool({"-server_add_command", "New", "-dir", tree});
  EXPECT_EQ(addedLater.exitCode, 0) << addedLater.out << addedLater.err;
}

// The disk fills between a report file's rename and its index's save: the
// run says its report is stored and the index was not saved, and lists it.
// With room again, a clean stop writes the index; a kill leaves the index
// of the first report alone, and the next start takes the file back, past
// the next id that index had. Either way the report is listed after the
// start and the next run takes a new id.
TEST(ServerFullDisk, AReportStoredWhileItsIndexCouldNotBeSavedIsListedAfterTheNextStart) {
  struct Case {
    const char* name;
    int signal;
    const char* said;
  };
  const Case cases[] = {
      {"a clean stop", SIGINT, "The report index is saved with the changes an earlier save could not write."},
      {"a kill", SIGKILL, "report file added back to the report index - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdminServer server;
    SmallDisk disk(server.Home().Path());
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs as the data folder: " << strerror(disk.Error());
    QvCliTree outside;
    const std::string tree = outside.At("data");
    ASSERT_TRUE(QvMakeTree(tree, 20, 100));
    std::map<std::string, uint32_t> ids;
    ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids));
    const uint32_t id = ids["Data"];
    ASSERT_TRUE(server.Start()) << server.Process().Output();
    const auto listed = [&](KVX_QuorvellaInterface* client) {
      std::vector<uint32_t> out;
      KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
      uint32_t reportsStatus = 0;
      if (client->GetReportIndex(0, &reportsStatus, &index))
        for (auto* item = index.GetHead(); item != nullptr; item = item->GetNext()) out.push_back(item->GetId());
      return out;
    };
    auto client = server.Login();
    ASSERT_NE(client, nullptr);
    uint32_t taskId = KVX_NO_ID;
    ASSERT_EQ(client->StartCommand(id, 0, &taskId), 1);
    ASSERT_TRUE(QvWaitUntil([&] { return Status(client.get(), id) == kCompleted; })) << server.Process().Output();

    QvRenameCatch gdb;
    if (!gdb.Arm(server.Process().Pid(), outside.Path(), "report_000001.qvr", QvRenameCatch::Then::kHold))
      GTEST_SKIP() << "gdb cannot hold the server: " << gdb.Output();
    ASSERT_EQ(client->StartCommand(id, 0, &taskId), 1);
    ASSERT_TRUE(gdb.Caught()) << gdb.Output() << server.Process().Output();
    // The index's journal taken away: a journal's last page could still take
    // one record on the full disk, a new journal or a whole index cannot.
    std::error_code gone;
    fs::remove(server.Home().File("reports/report_index.qvx.journal"), gone);
    ASSERT_TRUE(disk.Fill());
    ASSERT_TRUE(gdb.Release()) << gdb.Output();
    ASSERT_TRUE(QvWaitUntil([&] { return Status(client.get(), id) == kCompletedWithErrors; }))
        << Status(client.get(), id) << server.Process().Output();
    Reply log;
    ASSERT_EQ(client->GetCommandErrorsObj(id, &log.object), 1);
    EXPECT_EQ(Descriptions(log.object),
              std::vector<std::string>{std::string("Cannot save report index: ") + strerror(ENOSPC)});
    EXPECT_EQ(listed(client.get()), (std::vector<uint32_t>{0, 1}));

    ASSERT_TRUE(disk.Free());
    client.reset();
    server.Process().Signal(c.signal);
    EXPECT_EQ(server.Process().Wait(60000), c.signal == SIGINT ? 0 : 128 + SIGKILL) << server.Process().Output();
    if (c.signal == SIGINT) {
      EXPECT_TRUE(QvHas(server.Process().Output(), c.said)) << server.Process().Output();
    }
    // What the administrator reads of the full disk names no function of the
    // code and gives the error's words, not its number.
    EXPECT_TRUE(QvHas(server.Process().Output(), strerror(ENOSPC))) << server.Process().Output();
    EXPECT_FALSE(QvHas(server.Process().Output(), "KVX_")) << server.Process().Output();
    EXPECT_FALSE(QvHas(server.Process().Output(), "ERR:")) << server.Process().Output();

    ASSERT_TRUE(server.Start()) << server.Process().Output();
    if (c.signal == SIGKILL) {
      EXPECT_TRUE(QvHas(server.Process().Output(),
                        c.said + server.Home().File("reports/report_000001.qvr") +
                            " (the report index as saved did not list it; the next id is now 2)"))
          << server.Process().Output();
    }
    EXPECT_FALSE(QvHas(server.Process().Output(), "never given out")) << server.Process().Output();
    client = server.Login();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(listed(client.get()), (std::vector<uint32_t>{0, 1}));
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    EXPECT_TRUE(client->GetLocalReport(1, &report));
    ASSERT_EQ(client->StartCommand(id, 0, &taskId), 1);
    ASSERT_TRUE(QvWaitUntil([&] { return listed(client.get()).size() == 3; })) << server.Process().Output();
    EXPECT_EQ(listed(client.get()), (std::vector<uint32_t>{0, 1, 2}));
    client.reset();
    server.Process().Signal(SIGINT);
    EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
  }
}

}  // namespace
