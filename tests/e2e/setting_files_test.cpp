// The files a server writes for a setting: the report of a post-analysis
// action, a command's "Always Save" report and the task logs. Each is judged
// as the store judges its own folders: a way through another user's folder
// or link, or a folder others may write, is refused at every door that sets
// it (the protocol as the client sends it, the tool's import, the web's
// pages, the profile at start) with the reason, and nothing is saved; and
// again when a run writes it, where a folder opened and swapped since is
// refused with a line while the run goes on and completes with errors.
// "Always Save" writes its report at the end of every run of the command,
// in every format its settings offer, on the server and in the tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/command_action.h"
#include "common/store_fixture.h"
#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"
#include "e2e/documents.h"
#include "e2e/web_forms.h"
#include "job_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// Folders outside every data folder: root's own ("mine", "target"), another
// user's holding his link to root's target, and one every user may write.
class SettingWays {
 public:
  SettingWays() {
    char pattern[] = "/tmp/qvset-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    m_root = pattern;
    const std::string theirs = Theirs(), target = Target(), open = Open();
    m_ready = chmod(m_root.c_str(), 0755) == 0 && mkdir(target.c_str(), 0700) == 0 &&
              mkdir(Mine().c_str(), 0755) == 0 && mkdir(theirs.c_str(), 0755) == 0 &&
              chown(theirs.c_str(), kNobody, kNobody) == 0 && symlink(target.c_str(), (theirs + "/lnk").c_str()) == 0 &&
              lchown((theirs + "/lnk").c_str(), kNobody, kNobody) == 0 && mkdir(open.c_str(), 0700) == 0 &&
              chmod(open.c_str(), 0777) == 0;
  }
  ~SettingWays() {
    std::error_code ignored;
    if (!m_root.empty()) fs::remove_all(m_root, ignored);
  }
  bool Ready() const { return m_ready; }
  std::string Mine() const { return m_root + "/mine"; }
  std::string Target() const { return m_root + "/target"; }
  std::string Theirs() const { return m_root + "/theirs"; }
  std::string Open() const { return m_root + "/open"; }

  struct Way {
    std::string path;    // as a door is given it
    std::string reason;  // the judge's reason
  };
  // The file leaf through his link and in the open folder.
  std::vector<Way> RefusedFiles(const std::string& leaf) const {
    return {{Theirs() + "/lnk/" + leaf,
             Theirs() + "/lnk lies in " + Theirs() + ", which is owned by user nobody (mode 0755)"},
            {Open() + "/" + leaf, Open() + " is writable by other users (mode 0777)"}};
  }
  // The folder leaf the same ways.
  std::vector<Way> RefusedFolders(const std::string& leaf) const {
    return {{Theirs() + "/lnk/" + leaf,
             Theirs() + "/lnk/" + leaf + " lies in " + Theirs() + ", which is owned by user nobody (mode 0755)"},
            {Open() + "/" + leaf, Open() + "/" + leaf + " lies in " + Open() + ", which other users may write (mode 0777)"}};
  }
  // Nothing reached the folders his link leads to or others may write.
  bool NothingThere() const { return fs::is_empty(Target()) && fs::is_empty(Open()); }

 private:
  std::string m_root;
  bool m_ready = false;
};

// The command's file settings as the client's command dialog sends them: an
// HTML report action to file, or "Always Save" as PDF to file. The server's
// reason in *reason.
bool SetActionTarget(KVX_QuorvellaInterface* client, uint32_t id, const std::string& file, std::string* reason) {
  KVX_SizeCommand command(nullptr);
  if (!client->GetCommand(id, &command) || !QvAddAction(&command, 2 /* "Save HTML Report To" */, file.c_str())) {
    *reason = "no command";
    return false;
  }
  const bool taken = client->SetCommand(id, &command) != 0;
  *reason = client->GetRefusalReason();
  return taken;
}
bool SetAlwaysSave(KVX_QuorvellaInterface* client, uint32_t id, uint32_t format, const std::string& file,
                   std::string* reason) {
  KVX_SizeCommand command(nullptr);
  if (!client->GetCommand(id, &command)) {
    *reason = "no command";
    return false;
  }
  command.SetSaveReport(1);
  command.SetSaveReportFormat(format);
  command.SetSaveReportFile(file.c_str());
  const bool taken = client->SetCommand(id, &command) != 0;
  *reason = client->GetRefusalReason();
  return taken;
}
// The task log folder as the client's Options send it.
bool SetTaskLogFolder(KVX_QuorvellaInterface* client, const std::string& folder, std::string* reason) {
  KVP_Config product(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&product, &params);
  if (!client->GetProductConfig(&product) || !client->GetUserConfig(&product, &user)) {
    *reason = "no configuration";
    return false;
  }
  user.SetSaveTaskLog(1);
  user.SetTaskLogDirectory(folder.c_str());
  const bool taken = client->SetUserConfig(&user, KVX_CFG_PARTS_OPTIONS_DIALOG) != 0;
  *reason = client->GetRefusalReason();
  return taken;
}

// A server with the command "Data" over root's own folder, started with
// args, beside the other user's ways.
class SettingDoors : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& args = {}) {
    if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
    ASSERT_TRUE(ways.Ready());
    ASSERT_TRUE(QvSeedCommands({{"Data", {ways.Mine()}}}, &ids));
    ASSERT_TRUE(server.Start(args)) << server.Process().Output();
  }

  SettingWays ways;
  AdminServer server;
  std::map<std::string, uint32_t> ids;
};

TEST_F(SettingDoors, TheClientsOperationsRefuseEachSettingThroughAnotherUsersWayAndSaveNothing) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  const std::string profile = server.Home().File("profile.qvx");
  const uint32_t id = ids["Data"];

  const std::string denied = "The configuration is not saved: ";
  for (const SettingWays::Way& way : ways.RefusedFiles("out.html")) {
    SCOPED_TRACE(way.path);
    const std::string before = QvReadBytes(profile);
    std::string reason;
    EXPECT_FALSE(SetActionTarget(admin.get(), id, way.path, &reason));
    EXPECT_EQ(reason, denied + "command \"Data\": the report file of action 1, " + way.path + ", is refused: " +
                          way.reason + ".");
    EXPECT_FALSE(SetAlwaysSave(admin.get(), id, 6, way.path, &reason));
    EXPECT_EQ(reason, denied + "command \"Data\": the \"Always Save\" file " + way.path + " is refused: " + way.reason +
                          ".");
    EXPECT_EQ(QvReadBytes(profile), before);
  }
  for (const SettingWays::Way& way : ways.RefusedFolders("logs")) {
    SCOPED_TRACE(way.path);
    const std::string before = QvReadBytes(profile);
    std::string reason;
    EXPECT_FALSE(SetTaskLogFolder(admin.get(), way.path, &reason));
    EXPECT_EQ(reason, denied + "the task log folder " + way.path + " is refused: " + way.reason + ".");
    EXPECT_EQ(QvReadBytes(profile), before);
  }
  EXPECT_TRUE(ways.NothingThere());

  // Root's own folders are taken, kept and shown again.
  std::string reason;
  EXPECT_TRUE(SetActionTarget(admin.get(), id, ways.Mine() + "/out.html", &reason)) << reason;
  EXPECT_TRUE(SetAlwaysSave(admin.get(), id, 6, ways.Mine() + "/", &reason)) << reason;
  EXPECT_TRUE(SetTaskLogFolder(admin.get(), ways.Mine() + "/logs", &reason)) << reason;
  KVX_SizeCommand kept(nullptr);
  ASSERT_TRUE(admin->GetCommand(id, &kept));
  EXPECT_EQ(std::string(kept.GetSaveReportFile()), ways.Mine() + "/");
  ASSERT_EQ(kept.GetActionList()->Count(), 1u);
  EXPECT_EQ(std::string(kept.GetActionList()->GetHead()->GetPayload()->GetActionValue()), ways.Mine() + "/out.html");
}

class SettingFilesTool : public QvCliServerTest {};

TEST_F(SettingFilesTool, TheToolsImportRefusesLogFoldersThroughAnotherUsersWay) {
  if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
  SettingWays ways;
  ASSERT_TRUE(ways.Ready());
  const std::string exported = m_toolHome.File("server.qvx");
  const QvToolRun exporting = Run({"-server_export_config", exported});
  ASSERT_EQ(exporting.exitCode, 0) << exporting.out << exporting.err;
  const std::string profile = m_server.Home().File("profile.qvx");
  for (const SettingWays::Way& way : ways.RefusedFolders("logs")) {
    SCOPED_TRACE(way.path);
    // The export edited as an administrator would: the three log folders.
    KVX_ConfigObj object("UserConfig");
    uint32_t error = 0;
    ASSERT_TRUE(object.Load(exported.c_str(), &error)) << error;
    for (const char* key : {KVX_KEY_ERROR_LOG_DIRECTORY, KVX_KEY_TASK_LOG_DIRECTORY, KVX_KEY_MESSAGE_LOG_DIRECTORY}) {
      KVX_Field* field = nullptr;
      ASSERT_TRUE(object.GetFieldByName(key, &field));
      ASSERT_TRUE(field->SetValueText(way.path.c_str(), static_cast<uint32_t>(way.path.size())));
    }
    const std::string edited = m_toolHome.File("edited.qvx");
    ASSERT_TRUE(object.Save(edited.c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error)) << error;
    const std::string before = QvReadBytes(profile);
    const QvToolRun importing = Run({"-server_import_config", edited});
    EXPECT_EQ(importing.exitCode, 1) << importing.out << importing.err;
    EXPECT_TRUE(QvHas(importing.out, "Cannot import server configuration.\nThe configuration is not saved: the error "
                                     "log folder " +
                                         way.path + " is refused: " + way.reason + ".\n"))
        << importing.out;
    EXPECT_EQ(QvReadBytes(profile), before);
  }
  EXPECT_TRUE(ways.NothingThere());
  const QvToolRun importing = Run({"-server_import_config", exported});
  EXPECT_EQ(importing.exitCode, 0) << importing.out << importing.err;
}

std::string FormText(const std::string& text) {
  std::string encoded;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/') {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      snprintf(hex, sizeof(hex), "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}

TEST_F(SettingDoors, TheWebPagesRefuseAnActionTargetAndAnAlwaysSaveFileWithTheReason) {
  const uint16_t webPort = FreePort();
  Start({"-web_access_port", std::to_string(webPort), "-web_http"});
  if (IsSkipped() || HasFatalFailure()) return;
  QvWebForms web(webPort);
  ASSERT_TRUE(web.LogIn());
  const std::string profile = server.Home().File("profile.qvx");
  const std::string command = "&cid=" + std::to_string(ids["Data"]);
  for (const SettingWays::Way& way : ways.RefusedFiles("out.html")) {
    SCOPED_TRACE(way.path);
    const std::string before = QvReadBytes(profile);
    const std::string action =
        web.Post("add_command_action", command,
                 "action_cond_mode=0&action_cond_type=0&action_cond_value=0&action_cond_units=0&action_type=2&"
                 "action_value=" + FormText(way.path));
    EXPECT_TRUE(QvHas(action, "The configuration is not saved: command &quot;Data&quot;: the report file of action 1, " +
                                  way.path + ", is refused: " + way.reason + "."))
        << action;
    const std::string options = web.Post("edit_command_options", command,
                                         "command_save_report=on&command_report_format=0&command_report_file=" +
                                             FormText(way.path));
    EXPECT_TRUE(QvHas(options, "The configuration is not saved: command &quot;Data&quot;: the &quot;Always "
                               "Save&quot; file " +
                                   way.path + " is refused: " + way.reason + "."))
        << options;
    EXPECT_EQ(QvReadBytes(profile), before);
  }
  // A file in root's own folder is taken and shown again on the page.
  web.Post("edit_command_options", command,
           "command_save_report=on&command_report_format=0&command_report_file=" + FormText(ways.Mine() + "/w.html"));
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  KVX_SizeCommand kept(nullptr);
  ASSERT_TRUE(admin->GetCommand(ids["Data"], &kept));
  EXPECT_EQ(kept.GetSaveReport(), 1);
  EXPECT_EQ(std::string(kept.GetSaveReportFile()), ways.Mine() + "/w.html");
  EXPECT_TRUE(ways.NothingThere());
}

// A server whose command "Data" saves an HTML report by an action, a PDF by
// "Always Save" and task logs, all under folder (the logs in logs when
// given); run through the tool.
class SettingFilesRun : public ::testing::Test {
 protected:
  void Seed(const std::string& folder, const std::string& logs = "") {
    ASSERT_TRUE(QvMakeTree(m_tree.At("data"), 2, 3));
    ASSERT_TRUE(QvSeedCommands({{"Data", {m_tree.At("data")}}}, &m_ids, [&](KVX_SizeConfigUser* user) {
      KVX_SizeCommand* command = nullptr;
      if (!user->GetCommand(m_ids["Data"], &command)) return;
      QvAddAction(command, 2 /* "Save HTML Report To" */, (folder + "/action.html").c_str());
      command->SetSaveReport(1);
      command->SetSaveReportFormat(6);
      command->SetSaveReportFile((folder + "/always.pdf").c_str());
      command->SetSaveReportSetBy(kQvAdminUser, 1);
      user->SetSaveTaskLog(1);
      user->SetTaskLogDirectory((logs.empty() ? folder + "/logs" : logs).c_str());
    }));
  }
  QvToolRun Execute() {
    const QvAdminTool tool(m_server, m_tree.At("tool"));
    return tool({"-server_execute_command", "Data"});
  }

  AdminServer m_server;
  QvCliTree m_tree;
  std::map<std::string, uint32_t> m_ids;
};

TEST_F(SettingFilesRun, AFolderSwappedAfterItWasSetIsRefusedWhenWrittenAndTheRunCompletesWithErrors) {
  if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
  SettingWays ways;
  ASSERT_TRUE(ways.Ready());
  const std::string out = ways.Mine() + "/out";
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((out + "/logs").c_str(), 0700), 0);
  Seed(out);
  ASSERT_TRUE(m_server.Start()) << m_server.Process().Output();
  EXPECT_FALSE(QvHas(m_server.Process().Output(), "is refused")) << m_server.Process().Output();

  // As set, every file is written.
  QvToolRun run = Execute();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_FALSE(QvParsedDocument("html", out + "/action.html").empty());
  EXPECT_TRUE(QvHas(QvParsedDocument("pdf", out + "/always.pdf"), m_tree.At("data")));
  EXPECT_FALSE(fs::is_empty(out + "/logs"));

  // The administrator opens the folder above; the other user puts his link
  // to root's target in place of the folder set.
  ASSERT_EQ(chmod(ways.Mine().c_str(), 0777), 0);
  ASSERT_EQ(rename(out.c_str(), (ways.Mine() + "/aside").c_str()), 0);
  ASSERT_EQ(symlink(ways.Target().c_str(), out.c_str()), 0);
  ASSERT_EQ(lchown(out.c_str(), kNobody, kNobody), 0);
  run = Execute();
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  const std::string reason = " lies in " + ways.Mine() + ", which other users may write (mode 0777)";
  for (const std::string& line :
       {"Action 1 failed: " + out + "/action.html is refused: " + out + reason,
        "Data - Cannot save the report (Always Save): " + out + "/always.pdf is refused: " + out + reason,
        "Invalid tasks log directory - " + out + "/logs: Log folder " + out + "/logs is refused: " + out + "/logs" +
            reason})
    EXPECT_TRUE(m_server.Process().WaitFor(line)) << line << "\n" << m_server.Process().Output();
  EXPECT_TRUE(QvHas(run.out, "\n3 Errors:\n")) << run.out;
  // Every input was read: only what the run's end writes failed.
  EXPECT_FALSE(QvHas(run.out, "Not every input could be read")) << run.out;
  KVX_ConfigObj results("Results");
  auto admin = m_server.Login();
  ASSERT_NE(admin, nullptr);
  ASSERT_TRUE(admin->GetCommandResults(m_ids["Data"], &results));
  char status[64] = "";
  results.GetField("Status", status, sizeof(status));
  EXPECT_STREQ(status, "Completed With Errors");
  EXPECT_TRUE(ways.NothingThere());
}

TEST_F(SettingFilesRun, TheProfileAtStartSaysWhatItRefusesAndNoRunWritesThere) {
  if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
  SettingWays ways;
  ASSERT_TRUE(ways.Ready());
  // A profile edited by hand: every file through his link.
  Seed(ways.Theirs() + "/lnk");
  ASSERT_TRUE(m_server.Start()) << m_server.Process().Output();
  const std::string lnk = ways.Theirs() + "/lnk";
  const std::string reason = " lies in " + ways.Theirs() + ", which is owned by user nobody (mode 0755)";
  for (const std::string& line :
       {"The task log folder " + lnk + "/logs is refused: " + lnk + "/logs" + reason +
            ". Nothing is written there while it stays so (it is judged again at each write).",
        "Command \"Data\": the report file of action 1, " + lnk + "/action.html, is refused: " + lnk + reason + ".",
        "Command \"Data\": the \"Always Save\" file " + lnk + "/always.pdf is refused: " + lnk + reason + "."})
    EXPECT_TRUE(QvHas(m_server.Process().Output(), line)) << line << "\n" << m_server.Process().Output();
  const QvToolRun run = Execute();
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "\n3 Errors:\n")) << run.out;
  EXPECT_TRUE(ways.NothingThere());
}

// Targets whose folders are not there yet (set before they were made, or
// removed since): the way to them is judged, the folders are made as the
// store makes its own (0700) and the reports written.
TEST_F(SettingFilesRun, AFolderNotThereYetIsMadeWhenTheRunWrites) {
  if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
  SettingWays ways;
  ASSERT_TRUE(ways.Ready());
  const std::string later = ways.Mine() + "/later";
  ASSERT_EQ(mkdir(later.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((later + "/logs").c_str(), 0700), 0);
  Seed(later + "/made/deeper", later + "/logs");
  ASSERT_TRUE(m_server.Start()) << m_server.Process().Output();
  EXPECT_FALSE(QvHas(m_server.Process().Output(), "is refused")) << m_server.Process().Output();
  const QvToolRun run = Execute();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err << m_server.Process().Output();
  EXPECT_FALSE(QvParsedDocument("html", later + "/made/deeper/action.html").empty());
  EXPECT_TRUE(QvHas(QvParsedDocument("pdf", later + "/made/deeper/always.pdf"), m_tree.At("data")));
  for (const std::string& folder : {later + "/made", later + "/made/deeper"}) {
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
  }
  EXPECT_FALSE(QvHas(m_server.Process().Output(), "invalid report file name")) << m_server.Process().Output();
}

// "Always Save" in every format a command's settings offer (the web page's
// and the client's dialog's), to a named file and into a folder, where each
// run makes a name of its own; each file read by its format's checker.
TEST(SettingFiles, AlwaysSaveWritesItsReportAtTheEndOfEveryRunInEveryFormat) {
  const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  AdminServer server;
  QvCliTree tree;
  ASSERT_TRUE(QvMakeTree(tree.At("data"), 2, 3));
  ASSERT_TRUE(tree.Dir("out"));
  std::unique_ptr<QvSqlBackend> backend;
  if (skip.empty()) backend = std::make_unique<QvSqlBackend>(QvSqlBackend::kSqlite, server.Home().Path());
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {tree.At("data")}}}, &ids, [&](KVX_SizeConfigUser* user) {
    if (backend) backend->Configure(user);
  }));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  const QvAdminTool tool(server, tree.At("tool"));
  const struct {
    uint32_t format;
    const char* kind;  // the checker's
    const char* name;  // the file named, "" for the folder
  } cases[] = {{0, "html", "r.html"}, {1, "text", ""},     {2, "csv", "r.csv"},  {3, "qvr", ""},
               {5, "xml", "r.xml"},   {6, "pdf", ""},      {9, "excel", "r.xlsx"}, {14, "json", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string folder = tree.At(std::string("out/") + c.kind);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string setting = c.name[0] != 0 ? folder + "/" + c.name : folder;
    std::string reason;
    ASSERT_TRUE(SetAlwaysSave(admin.get(), ids["Data"], c.format, setting, &reason)) << reason;
    for (int runs = 1; runs <= 2; ++runs) {
      const QvToolRun run = tool({"-server_execute_command", "Data"});
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      std::vector<std::string> files;
      for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().string());
      // A named file is replaced by the next run; a folder takes one more.
      ASSERT_EQ(files.size(), c.name[0] != 0 ? 1u : static_cast<size_t>(runs)) << server.Process().Output();
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string file = entry.path().string();
      EXPECT_TRUE(QvHas(server.Process().Output(), "Data - report saved to " + file)) << file;
      struct stat st {};
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
      if (c.format == 3) {
        KVX_SizeReport report(nullptr, nullptr, nullptr);
        uint32_t error = 0;
        EXPECT_TRUE(report.Load(file.c_str(), 1, nullptr, &error)) << file << " " << error;
        EXPECT_EQ(report.GetTotalFiles(), 6u);
        continue;
      }
      const std::string text = QvParsedDocument(c.kind, file);
      EXPECT_FALSE(text.empty()) << file << " does not parse";
      EXPECT_TRUE(QvHas(text, "Data")) << file;
    }
  }
  // To the reports database: a row for each run.
  if (!backend) GTEST_SKIP() << skip;
  std::string reason;
  ASSERT_TRUE(SetAlwaysSave(admin.get(), ids["Data"], 4, "", &reason)) << reason;
  const QvToolRun run = tool({"-server_execute_command", "Data"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(server.Process().WaitFor("Data - report saved to the reports database")) << server.Process().Output();
}

// The tool's -execute of a command of its profile saves the command's
// "Always Save" report as the server does, and a refused file fails the run
// with the reason.
TEST(SettingFiles, TheToolsExecuteSavesTheCommandsAlwaysSaveReport) {
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("data/a", 10) && tree.File("data/b", 20) && tree.Dir("out"));
  ASSERT_EQ(chmod(tree.At("out").c_str(), 0700), 0);
  ASSERT_EQ(QvRunTool(home.Path(), {"-v"}).exitCode, 0);
  auto seed = [&](const std::string& file) {
    return QvEditProfile([&](KVX_SizeConfigUser* user) {
      user->GetCommandList()->ClearAll();
      auto* command = new KVX_SizeCommand(user);
      command->SetName("Nightly");
      command->AddInputDir(tree.At("data").c_str());
      command->SetSaveReport(1);
      command->SetSaveReportFormat(5);
      command->SetSaveReportFile(file.c_str());
      user->GetCommandList()->AddCommand(command, nullptr);
    });
  };
  ASSERT_TRUE(seed(tree.At("out/nightly.xml")));
  QvToolRun run = QvRunTool(home.Path(), {"-execute", "Nightly"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "\nDisk Space Analysis Report Saved To:\n\n" + tree.At("out/nightly.xml") + "\n"))
      << run.out;
  EXPECT_TRUE(QvHas(QvParsedDocument("xml", tree.At("out/nightly.xml")), tree.At("data")));

  ASSERT_EQ(chmod(tree.At("out").c_str(), 0777), 0);
  ASSERT_TRUE(seed(tree.At("out/again.xml")));
  run = QvRunTool(home.Path(), {"-execute", "Nightly"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "\nCannot save the report (Always Save): " + tree.At("out/again.xml") +
                                 " is refused: " + tree.At("out") + " is writable by other users (mode 0777)\n"))
      << run.out;
  EXPECT_FALSE(fs::exists(tree.At("out/again.xml")));
}

}  // namespace

namespace {

// The server's own files as report targets: its key, profile and
// remembered logins, a stored report and the index, and its reports folder.
struct OwnTarget {
  std::string path;
  std::string reason;
};
std::vector<OwnTarget> ServerOwnTargets(const std::string& data) {
  const std::string own = ", whose files are the server's own";
  const std::string inData = " lies in the data folder " + data + own;
  const std::string reports = data + "/reports";
  const std::string inReports = " lies in the reports folder " + reports + own;
  return {{data + "/secret.key", data + "/secret.key" + inData},
          {data + "/profile.qvx", data + "/profile.qvx" + inData},
          {data + "/known-logins", data + "/known-logins" + inData},
          {reports + "/report_000000.qvr", reports + "/report_000000.qvr" + inReports},
          {reports + "/report_index.qvx", reports + "/report_index.qvx" + inReports},
          {reports + "/", reports + inReports}};
}

// The UserConfig file from, with the first command's "Always Save" file
// was replaced by value, saved as to.
bool SaveWithAlwaysSave(const std::string& from, const std::string& was, const std::string& value,
                        const std::string& to) {
  KVX_ConfigObj object("UserConfig");
  uint32_t error = 0;
  KVX_ConfigObj* node = nullptr;
  if (!object.Load(from.c_str(), &error) || !object.GetConfigObj(KVX_KEY_COMMAND_LIST, &node)) return false;
  for (KVX_Field* item = node->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_Field* leaf = nullptr;
    if (item->GetType() == KVX_FIELD_TYPE_NODE && item->GetFieldByName(KVX_KEY_SAVE_REPORT_FILE, &leaf) &&
        was == leaf->GetValue())
      return leaf->SetValueText(value.c_str(), static_cast<uint32_t>(value.size())) &&
             object.Save(to.c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error);
  }
  return false;
}

}  // namespace

// A report target in the server's own folders is refused at every door that
// sets one, with the reason, and nothing is saved: the protocol as the
// client's dialog sends it, the web's pages and the tool's configuration
// import. The same file set in root's own folder is taken.
TEST_F(SettingDoors, NoDoorSetsAReportFileIntoTheServersOwnFolders) {
  const uint16_t webPort = FreePort();
  Start({"-web_access_port", std::to_string(webPort), "-web_http"});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string data = server.Home().Path();
  const std::string profile = server.Home().File("profile.qvx");
  const uint32_t id = ids["Data"];
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  QvWebForms web(webPort);
  ASSERT_TRUE(web.LogIn());
  const std::string command = "&cid=" + std::to_string(id);
  // A file of root's own folder, for the tool's export to carry.
  const std::string allowed = ways.Mine() + "/w.pdf";
  std::string reason;
  ASSERT_TRUE(SetAlwaysSave(admin.get(), id, 6, allowed, &reason)) << reason;
  QvCliTree tool;
  const QvAdminTool run(server, tool.At("home"));
  const std::string exported = tool.At("server.qvx");
  const QvToolRun exporting = run({"-server_export_config", exported});
  ASSERT_EQ(exporting.exitCode, 0) << exporting.out << exporting.err;

  const std::string denied = "The configuration is not saved: ";
  for (const OwnTarget& target : ServerOwnTargets(data)) {
    SCOPED_TRACE(target.path);
    const std::string before = QvReadBytes(profile);
    EXPECT_FALSE(SetActionTarget(admin.get(), id, target.path, &reason));
    EXPECT_EQ(reason, denied + "command \"Data\": the report file of action 1, " + target.path + ", is refused: " +
                          target.reason + ".");
    EXPECT_FALSE(SetAlwaysSave(admin.get(), id, 6, target.path, &reason));
    EXPECT_EQ(reason, denied + "command \"Data\": the \"Always Save\" file " + target.path + " is refused: " +
                          target.reason + ".");

    // As the page shows it.
    const std::string shown = std::regex_replace(target.reason, std::regex("'"), "&#39;");
    const std::string action =
        web.Post("add_command_action", command,
                 "action_cond_mode=0&action_cond_type=0&action_cond_value=0&action_cond_units=0&action_type=2&"
                 "action_value=" + FormText(target.path));
    EXPECT_TRUE(QvHas(action, "The configuration is not saved: command &quot;Data&quot;: the report file of action 1, " +
                                  target.path + ", is refused: " + shown + "."))
        << action;
    const std::string options = web.Post("edit_command_options", command,
                                         "command_save_report=on&command_report_format=0&command_report_file=" +
                                             FormText(target.path));
    EXPECT_TRUE(QvHas(options, "The configuration is not saved: command &quot;Data&quot;: the &quot;Always "
                               "Save&quot; file " +
                                   target.path + " is refused: " + shown + "."))
        << options;

    const std::string edited = tool.At("edited.qvx");
    ASSERT_TRUE(SaveWithAlwaysSave(exported, allowed, target.path, edited));
    const QvToolRun importing = run({"-server_import_config", edited});
    EXPECT_EQ(importing.exitCode, 1) << importing.out << importing.err;
    EXPECT_TRUE(QvHas(importing.out, "Cannot import server configuration.\n" + denied + "command \"Data\": the "
                                     "\"Always Save\" file " +
                                         target.path + " is refused: " + target.reason + ".\n"))
        << importing.out;
    EXPECT_EQ(QvReadBytes(profile), before);
  }
  KVX_SizeCommand kept(nullptr);
  ASSERT_TRUE(admin->GetCommand(id, &kept));
  EXPECT_EQ(std::string(kept.GetSaveReportFile()), allowed);
}

// A report file set in root's own folder whose folder became root's link to
// the data folder since: the run writes nothing there and says so for each
// file; the server's key and profile are as they were.
TEST_F(SettingFilesRun, AReportFileLedIntoTheDataFolderIsRefusedWhenWritten) {
  const std::string out = m_tree.At("out");
  ASSERT_TRUE(m_tree.Dir("out"));
  ASSERT_TRUE(QvMakeTree(m_tree.At("data"), 2, 3));
  ASSERT_TRUE(QvSeedCommands({{"Data", {m_tree.At("data")}}}, &m_ids, [&](KVX_SizeConfigUser* user) {
    KVX_SizeCommand* command = nullptr;
    if (!user->GetCommand(m_ids["Data"], &command)) return;
    QvAddAction(command, 2 /* "Save HTML Report To" */, (out + "/secret.key").c_str());
    command->SetSaveReport(1);
    command->SetSaveReportFormat(6);
    command->SetSaveReportFile((out + "/profile.qvx").c_str());
    command->SetSaveReportSetBy(kQvAdminUser, 1);
  }));
  ASSERT_TRUE(m_server.Start()) << m_server.Process().Output();
  EXPECT_FALSE(QvHas(m_server.Process().Output(), "is refused")) << m_server.Process().Output();
  const std::string data = m_server.Home().Path();
  const std::string key = QvReadBytes(data + "/secret.key");
  ASSERT_FALSE(key.empty());

  ASSERT_EQ(rename(out.c_str(), m_tree.At("aside").c_str()), 0);
  ASSERT_EQ(symlink(data.c_str(), out.c_str()), 0);
  const QvToolRun run = Execute();
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  const std::string reason = " lies in the data folder " + data + ", whose files are the server's own";
  for (const std::string& line :
       {"Action 1 failed: " + out + "/secret.key is refused: " + out + "/secret.key" + reason,
        "Data - Cannot save the report (Always Save): " + out + "/profile.qvx is refused: " + out + "/profile.qvx" +
            reason})
    EXPECT_TRUE(m_server.Process().WaitFor(line)) << line << "\n" << m_server.Process().Output();
  EXPECT_EQ(QvReadBytes(data + "/secret.key"), key);
  EXPECT_NE(QvReadBytes(data + "/profile.qvx").rfind("%PDF", 0), 0u);
}
