// Every door that sets the reports folder judges it as the start does, as
// named: a way through another user's folder, or through his link in a
// folder of root's, is refused with the reason, nothing is made where it
// leads and the profile stays as it was; at the configuration operation as
// the client sends it, the tool's import, the web's Restore and the profile
// at start, which then says how to set it back (-reset_folders, which does).
// A refused start and -check_data_folder make nothing, whatever names the
// data folder. A reports folder chosen inside the data folder moves with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/httplib_client.h"
#include "e2e/cli_server.h"
#include "e2e/cli_tool.h"
#include "e2e/web_forms.h"
#include "job_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
constexpr uint32_t kCompleted = 1;
constexpr const char* kResetHint =
    "To set the reports and log folders back to the data folder's own, run qvserver with -reset_folders";

// Another user's ways to a folder of root's ("target"): his own folder
// holding his link to it, and his link in a folder of root's. Kept outside
// every data folder, and out of QUORVELLA_HOME.
class TheirWays {
 public:
  TheirWays() {
    char pattern[] = "/tmp/qvways-XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_root = pattern;
    m_target = m_root + "/target";
    m_theirs = m_root + "/theirs";
    m_mine = m_root + "/mine";
    m_ready = mkdir(m_target.c_str(), 0700) == 0 && mkdir(m_theirs.c_str(), 0755) == 0 &&
              mkdir(m_mine.c_str(), 0700) == 0 && chown(m_theirs.c_str(), kNobody, kNobody) == 0 &&
              symlink(m_target.c_str(), (m_theirs + "/lnk").c_str()) == 0 &&
              lchown((m_theirs + "/lnk").c_str(), kNobody, kNobody) == 0 &&
              symlink(m_target.c_str(), (m_mine + "/hislink").c_str()) == 0 &&
              lchown((m_mine + "/hislink").c_str(), kNobody, kNobody) == 0;
  }
  ~TheirWays() {
    std::error_code ignored;
    if (!m_root.empty()) fs::remove_all(m_root, ignored);
  }
  bool Ready() const { return m_ready; }
  const std::string& Theirs() const { return m_theirs; }
  const std::string& Mine() const { return m_mine; }
  const std::string& Target() const { return m_target; }

  struct Way {
    std::string folder;  // as a door is given it
    std::string reason;  // how the server says why it cannot use it
  };
  std::vector<Way> Refused(const std::string& leaf = "reports") const {
    const std::string first = m_theirs + "/lnk/" + leaf;
    const std::string second = m_mine + "/hislink/" + leaf;
    return {{first, "the reports folder " + first + " lies in " + m_theirs +
                        ", which is owned by user nobody (mode 0755)."},
            {second, "the reports folder " + second + " lies in " + m_mine +
                         "/hislink, which is owned by user nobody (mode 0777)."}};
  }
  // Nothing was made where his links lead.
  bool MadeNothing() const { return fs::is_empty(m_target); }

 private:
  std::string m_root, m_target, m_theirs, m_mine;
  bool m_ready = false;
};

// qvserver run to its end with args on the data folder QUORVELLA_HOME names.
struct Ended {
  int exitCode;
  std::string output;
};
Ended RunServer(const std::vector<std::string>& args) {
  ServerProcess process;
  if (!process.Start(args)) return {-1, "not started"};
  const int code = process.Wait(60000);
  return {code, process.Output()};
}

// The configuration as the client's Options send it back, with the reports
// folder changed: 1 when the server took it, else its reason in *reason.
bool SetReportsFolderAsTheClient(KVX_QuorvellaInterface* admin, const std::string& folder, std::string* reason) {
  KVP_Config product(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&product, &params);
  if (!admin->GetProductConfig(&product) || !admin->GetUserConfig(&product, &user)) {
    *reason = "no configuration";
    return false;
  }
  user.SetReportsDirectory(folder.c_str());
  const bool taken = admin->SetUserConfig(&user, KVX_CFG_PARTS_OPTIONS_DIALOG) != 0;
  *reason = admin->GetRefusalReason();
  return taken;
}

TEST(FolderSettingDoors, TheClientsConfigurationOperationRefusesAWayThroughAnotherUsersFolderOrLink) {
  if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
  TheirWays ways;
  ASSERT_TRUE(ways.Ready());
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  const std::string profile = server.Home().File("profile.qvx");
  for (const TheirWays::Way& way : ways.Refused()) {
    SCOPED_TRACE(way.folder);
    const std::string before = QvReadBytes(profile);
    std::string reason;
    EXPECT_FALSE(SetReportsFolderAsTheClient(admin.get(), way.folder, &reason));
    EXPECT_EQ(reason, "The configuration is not saved: " + way.reason);
    EXPECT_TRUE(server.Process().WaitFor("The configuration is not saved: " + way.reason))
        << server.Process().Output();
    EXPECT_EQ(QvReadBytes(profile), before);
    EXPECT_TRUE(ways.MadeNothing());
  }
  // A folder the server may use is taken as before: made private and saved.
  const std::string chosen = server.Home().File("chosen/reports");
  std::string reason;
  EXPECT_TRUE(SetReportsFolderAsTheClient(admin.get(), chosen, &reason)) << reason;
  struct stat st {};
  ASSERT_EQ(stat(chosen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  KVP_Config product(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&product, &params);
  ASSERT_TRUE(admin->GetProductConfig(&product));
  ASSERT_TRUE(admin->GetUserConfig(&product, &user));
  EXPECT_EQ(std::string(user.GetConfiguredReportsDirectory()), chosen);
}

class FolderSettingTool : public QvCliServerTest {};

TEST_F(FolderSettingTool, TheToolsImportRefusesAWayThroughAnotherUsersFolderOrLink) {
  if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
  TheirWays ways;
  ASSERT_TRUE(ways.Ready());
  const std::string exported = m_toolHome.File("server.qvx");
  const QvToolRun exporting = Run({"-server_export_config", exported});
  ASSERT_EQ(exporting.exitCode, 0) << exporting.out << exporting.err;
  const std::string profile = m_server.Home().File("profile.qvx");
  for (const TheirWays::Way& way : ways.Refused()) {
    SCOPED_TRACE(way.folder);
    // The export edited as an administrator would, then imported.
    KVX_ConfigObj object("UserConfig");
    uint32_t error = 0;
    KVX_Field* field = nullptr;
    ASSERT_TRUE(object.Load(exported.c_str(), &error)) << error;
    ASSERT_TRUE(object.GetFieldByName(KVX_KEY_REPORTS_DIRECTORY, &field));
    ASSERT_TRUE(field->SetValueText(way.folder.c_str(), static_cast<uint32_t>(way.folder.size())));
    const std::string edited = m_toolHome.File("edited.qvx");
    ASSERT_TRUE(object.Save(edited.c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error)) << error;
    const std::string before = QvReadBytes(profile);
    const QvToolRun importing = Run({"-server_import_config", edited});
    EXPECT_EQ(importing.exitCode, 1) << importing.out << importing.err;
    EXPECT_TRUE(QvHas(importing.out, "Cannot import server configuration.\nThe configuration is not saved: " +
                                         way.reason + "\n"))
        << importing.out;
    EXPECT_EQ(QvReadBytes(profile), before);
    EXPECT_TRUE(ways.MadeNothing());
  }
  // The export as it was imports as before.
  const QvToolRun importing = Run({"-server_import_config", exported});
  EXPECT_EQ(importing.exitCode, 0) << importing.out << importing.err;
}

using WebBrowser = QvWebForms;

TEST(FolderSettingDoors, TheWebsOptionsAndRestoreRefuseAWayThroughAnotherUsersFolderOrLink) {
  if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
  TheirWays ways;
  ASSERT_TRUE(ways.Ready());
  AdminServer server;
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort), "-web_http"})) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  // A backup of this server's configuration, as the tool or the client keeps one.
  KVX_ConfigObj* received = nullptr;
  ASSERT_TRUE(admin->GetUserConfig(&received));
  std::unique_ptr<KVX_ConfigObj> backup(received);
  WebBrowser browser(webPort);
  ASSERT_TRUE(browser.LogIn());
  const std::string profile = server.Home().File("profile.qvx");
  const std::string file = server.Home().File("edited-backup.qvx");
  for (const TheirWays::Way& way : ways.Refused()) {
    SCOPED_TRACE(way.folder);
    KVX_Field* field = nullptr;
    ASSERT_TRUE(backup->GetFieldByName(KVX_KEY_REPORTS_DIRECTORY, &field));
    ASSERT_TRUE(field->SetValueText(way.folder.c_str(), static_cast<uint32_t>(way.folder.size())));
    ASSERT_TRUE(backup->SetName("UserConfig"));
    uint32_t error = 0;
    ASSERT_TRUE(backup->Save(file.c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error)) << error;
    const std::string before = QvReadBytes(profile);
    const std::string page = browser.Restore(QvReadBytes(file));
    EXPECT_TRUE(QvHas(page, "Cannot restore product configuration: " + way.reason)) << page.substr(0, 2000);
    EXPECT_EQ(QvReadBytes(profile), before);
    EXPECT_TRUE(ways.MadeNothing());
    const std::string options = browser.SetReportsFolder(way.folder);
    EXPECT_TRUE(QvHas(options, "The reports directory cannot be used: " + way.reason)) << options.substr(0, 2000);
    EXPECT_EQ(QvReadBytes(profile), before);
    EXPECT_TRUE(ways.MadeNothing());
  }
}

// A profile that names such a folder (set while no door judged it) stops
// the start with the reason and the way back, and makes nothing; the way
// back works, and the server starts on its own reports folder again.
TEST(FolderSettingDoors, AProfileNamingSuchAFolderStopsTheStartWhichSaysHowToSetItBack) {
  if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
  TheirWays ways;
  ASSERT_TRUE(ways.Ready());
  AdminServer first;
  ASSERT_TRUE(first.Start()) << first.Process().Output();
  first.Process().Signal(SIGINT);
  ASSERT_EQ(first.Process().Wait(60000), 0) << first.Process().Output();
  const std::string home = first.Home().Path();
  for (const TheirWays::Way& way : ways.Refused()) {
    SCOPED_TRACE(way.folder);
    ASSERT_TRUE(QvSeedCommands({}, nullptr, [&](KVX_SizeConfigUser* user) {
      user->SetReportsDirectory(way.folder.c_str());
    }));
    const std::string before = QvReadBytes(home + "/profile.qvx");
    QvNextServer refused;
    EXPECT_FALSE(refused.Start(first));
    EXPECT_EQ(refused.Process().Wait(60000), 1) << refused.Process().Output();
    EXPECT_TRUE(QvHas(refused.Process().Output(), "Cannot start: " + way.reason + " " + kResetHint))
        << refused.Process().Output();
    EXPECT_EQ(QvReadBytes(home + "/profile.qvx"), before);
    EXPECT_TRUE(ways.MadeNothing());

    const Ended reset = RunServer({"-console", "-reset_folders"});
    EXPECT_EQ(reset.exitCode, 0) << reset.output;
    EXPECT_TRUE(QvHas(reset.output, "The profile " + home + "/profile.qvx names the reports folder " + home +
                                        "/reports and the log folder " + home + "/logs again."))
        << reset.output;
    QvNextServer next;
    ASSERT_TRUE(next.Start(first)) << next.Process().Output();
    // While a server holds the folder, the way back changes nothing.
    const std::string held = QvReadBytes(home + "/profile.qvx");
    const Ended busy = RunServer({"-console", "-reset_folders"});
    EXPECT_EQ(busy.exitCode, 1) << busy.output;
    EXPECT_TRUE(QvHas(busy.output, "Cannot reset the folders: the data folder " + home + " is in use by process " +
                                       std::to_string(next.Process().Pid())))
        << busy.output;
    EXPECT_EQ(QvReadBytes(home + "/profile.qvx"), held);
    next.Process().Signal(SIGINT);
    EXPECT_EQ(next.Process().Wait(60000), 0) << next.Process().Output();
  }
}

// The data folder's own reports folder opened to others: -reset_folders
// would name that same folder again, so the start says to close it; closed,
// the server starts on it.
TEST(FolderSettingDoors, TheDataFoldersOwnReportsFolderOpenedToOthersIsToBeClosed) {
  AdminServer first;
  ASSERT_TRUE(first.Start()) << first.Process().Output();
  first.Process().Signal(SIGINT);
  ASSERT_EQ(first.Process().Wait(60000), 0) << first.Process().Output();
  const std::string reports = first.Home().Path() + "/reports";
  ASSERT_EQ(chmod(reports.c_str(), 0777), 0);
  QvNextServer refused;
  EXPECT_FALSE(refused.Start(first));
  EXPECT_EQ(refused.Process().Wait(60000), 1) << refused.Process().Output();
  const std::string said = refused.Process().Output();
  EXPECT_TRUE(QvHas(said, "It is the data folder's own reports folder: close it to other users (chmod go-w " +
                              reports + ", and any folder above it that they may write), then start again."))
      << said;
  EXPECT_FALSE(QvHas(said, "-reset_folders")) << said;
  ASSERT_EQ(chmod(reports.c_str(), 0700), 0);
  QvNextServer next;
  ASSERT_TRUE(next.Start(first)) << next.Process().Output();
  next.Process().Signal(SIGINT);
  EXPECT_EQ(next.Process().Wait(60000), 0) << next.Process().Output();
}

// A start or a check refused for its data folder makes nothing: not the
// folder, not through another user's link, not a profile or a lock for a
// relative QUORVELLA_HOME; a check of a free folder leaves no lock file.
TEST(FolderSettingDoors, ARefusedStartOrACheckMakesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
  TheirWays ways;
  ASSERT_TRUE(ways.Ready());
  QvTempHome scratch;
  const std::string open = scratch.File("open");
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  const std::string relative = "qv-relative-home-" + std::to_string(getpid());
  struct Case {
    const char* name;
    std::string home;     // QUORVELLA_HOME
    std::string said;     // the reason, after "Cannot start: " or "qvserver: "
    std::string nothing;  // what must not come to be
  };
  const Case cases[] = {
      {"in a folder every user may write", open + "/home",
       "the data folder " + open + "/home lies in " + open + ", which other users may write (mode 0777).",
       open + "/home"},
      {"in his folder", ways.Theirs() + "/home",
       "the data folder " + ways.Theirs() + "/home lies in " + ways.Theirs() +
           ", which is owned by user nobody (mode 0755).",
       ways.Theirs() + "/home"},
      {"through his link", ways.Theirs() + "/lnk/home",
       "the data folder " + ways.Theirs() + "/lnk/home lies in " + ways.Theirs() +
           ", which is owned by user nobody (mode 0755).",
       ways.Target() + "/home"},
      {"through his link in root's folder", ways.Mine() + "/hislink/home",
       "the data folder " + ways.Mine() + "/hislink/home lies in " + ways.Mine() +
           "/hislink, which is owned by user nobody (mode 0777).",
       ways.Target() + "/home"},
      {"relative", relative,
       "the data folder \"" + relative + "\" is no absolute path (QUORVELLA_HOME); nothing is made there.", relative},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvHomeAt at(c.home);
    const Ended start = RunServer({"-console", "-listen_address", "127.0.0.1", "-control_port",
                                   std::to_string(FreePort())});
    EXPECT_EQ(start.exitCode, 1) << start.output;
    EXPECT_TRUE(QvHas(start.output, "Cannot start: " + c.said)) << start.output;
    const Ended check = RunServer({"-console", "-check_data_folder"});
    EXPECT_EQ(check.exitCode, 1) << check.output;
    EXPECT_TRUE(QvHas(check.output, "qvserver: " + c.said)) << check.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.nothing))) << c.nothing;
    EXPECT_TRUE(ways.MadeNothing());
  }
  // A free data folder, its default reports folder in it: asked, and left as it was.
  const std::string free = scratch.File("free");
  ASSERT_EQ(mkdir(free.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((free + "/reports").c_str(), 0700), 0);
  QvHomeAt at(free);
  const Ended check = RunServer({"-console", "-check_data_folder"});
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_TRUE(fs::is_empty(free + "/reports"));
  EXPECT_EQ(std::distance(fs::directory_iterator(free), fs::directory_iterator()), 1);
}

// The administrator's own hands: a reports folder chosen inside the data
// folder (through the client's Options) moves with the data folder, a copy
// elsewhere serves its own reports from its own copy of that folder and the
// original is not touched. A profile saved before this, naming the folder
// by its whole path, is refused at the copy, and the step it names works.
TEST(FolderSettingDoors, AReportsFolderChosenInsideTheDataFolderMovesWithIt) {
  AdminServer first;
  const std::string home = first.Home().Path();
  const std::string tree = first.Home().File("tree");
  ASSERT_TRUE(QvMakeTree(tree, 10, 20));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids));
  ASSERT_TRUE(first.Start()) << first.Process().Output();
  {
    auto admin = first.Login();
    ASSERT_NE(admin, nullptr);
    std::string reason;
    ASSERT_TRUE(SetReportsFolderAsTheClient(admin.get(), home + "/myreports", &reason)) << reason;
  }
  first.Process().Signal(SIGINT);
  ASSERT_EQ(first.Process().Wait(60000), 0) << first.Process().Output();
  {
    QvNextServer moved;
    ASSERT_TRUE(moved.Start(first)) << moved.Process().Output();
    auto admin = moved.Login();
    ASSERT_NE(admin, nullptr);
    uint32_t taskId = KVX_NO_ID;
    ASSERT_EQ(admin->StartCommand(ids["Data"], 0, &taskId), 1);
    ASSERT_TRUE(QvWaitUntil([&] {
      uint32_t status = 0, task = 0;
      return admin->GetCommandStatus(ids["Data"], &status, &task) && status == kCompleted;
    })) << moved.Process().Output();
    admin.reset();
    moved.Process().Signal(SIGINT);
    ASSERT_EQ(moved.Process().Wait(60000), 0) << moved.Process().Output();
  }
  ASSERT_TRUE(fs::exists(home + "/myreports/report_000000.qvr"));
  auto startCopy = [&](const std::string& copy, bool* served) {
    *served = false;
    const std::string command =
        "tar -C " + QvShellQuote(home) + " -cpf - . | tar -C " + QvShellQuote(copy) + " -xpf -";
    ASSERT_EQ(system(command.c_str()), 0);
    QvHomeAt at(copy);
    QvNextServer next;
    if (!next.Start(copy + "/admin.pw")) {
      EXPECT_EQ(next.Process().Wait(60000), 1);
      EXPECT_TRUE(QvHas(next.Process().Output(), "names the reports folder " + home + "/myreports"))
          << next.Process().Output();
      return;
    }
    auto client = next.Login();
    ASSERT_NE(client, nullptr);
    KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
    uint32_t reportsStatus = 0;
    ASSERT_TRUE(client->GetReportIndex(0, &reportsStatus, &index));
    EXPECT_EQ(index.Count(), 1u);
    client.reset();
    next.Process().Signal(SIGINT);
    EXPECT_EQ(next.Process().Wait(60000), 0) << next.Process().Output();
    *served = true;
  };
  const std::string before = QvReadBytes(home + "/myreports/report_index.qvx");
  {
    QvTempHome copy;
    bool served = false;
    startCopy(copy.Path(), &served);
    EXPECT_TRUE(served);
    EXPECT_TRUE(fs::exists(copy.File("myreports/report_000000.qvr")));
  }
  EXPECT_EQ(QvReadBytes(home + "/myreports/report_index.qvx"), before);

  // The profile as saved before: the folder by its whole path.
  {
    KVX_ConfigObj root("UserConfig");
    uint32_t error = 0;
    KVX_Field* field = nullptr;
    ASSERT_TRUE(root.Load((home + "/profile.qvx").c_str(), &error)) << error;
    ASSERT_TRUE(root.GetFieldByName(KVX_KEY_REPORTS_DIRECTORY, &field));
    EXPECT_EQ(std::string(field->GetValue(), field->GetValueLength()), "myreports");
    const std::string whole = home + "/myreports";
    ASSERT_TRUE(field->SetValueText(whole.c_str(), static_cast<uint32_t>(whole.size())));
    ASSERT_TRUE(root.Save((home + "/profile.qvx").c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error));
  }
  {
    QvTempHome copy;
    bool served = true;
    startCopy(copy.Path(), &served);
    EXPECT_FALSE(served);
  }
  // The step the refusal names: the server started once at the old path.
  QvNextServer again;
  ASSERT_TRUE(again.Start(first)) << again.Process().Output();
  again.Process().Signal(SIGINT);
  ASSERT_EQ(again.Process().Wait(60000), 0) << again.Process().Output();
  {
    QvTempHome copy;
    bool served = false;
    startCopy(copy.Path(), &served);
    EXPECT_TRUE(served);
  }
}

}  // namespace

namespace {

std::string StoredFolder(const std::string& profile) {
  KVX_ConfigObj root("UserConfig");
  uint32_t error = 0;
  char value[4096] = "";
  if (!root.Load(profile.c_str(), &error) || !root.GetField(KVX_KEY_REPORTS_DIRECTORY, value, sizeof(value)))
    return "<unread>";
  return value;
}

bool StoreFolderAs(const std::string& profile, const std::string& value) {
  KVX_ConfigObj root("UserConfig");
  uint32_t error = 0;
  KVX_Field* field = nullptr;
  return root.Load(profile.c_str(), &error) && root.GetFieldByName(KVX_KEY_REPORTS_DIRECTORY, &field) &&
         field->SetValueText(value.c_str(), static_cast<uint32_t>(value.size())) &&
         root.Save(profile.c_str(), KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error);
}

}  // namespace

// A reports folder named through the data folder but leading out of it, by
// ".." or by the administrator's link, is no folder of the data folder: it
// is stored as named, and a copy of the data folder (whose ".." or link
// leads to the same folder) is refused rather than taking the original's
// store for its own. A profile that stored such a folder relative is
// refused at the copy too, and written as named by the server it belongs to.
TEST(FolderSettingDoors, AFolderNamedThroughTheDataFolderButLeadingOutIsNotTakenByACopy) {
  QvCliTree outside;
  ASSERT_TRUE(outside.Dir("big"));
  const std::string tree = outside.At("tree");
  ASSERT_TRUE(QvMakeTree(tree, 5, 10));
  // Beside the data folders, as every copy's "../" names it.
  const std::string sharedName = "qvshared-" + std::to_string(getpid());
  struct Case {
    const char* name;
    std::string relative;  // below the data folder
  };
  const Case cases[] = {
      {"up and out by ..", "../" + sharedName},
      {"through the administrator's link", "big/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdminServer first;
    const std::string home = first.Home().Path();
    const std::string shared = fs::path(home).parent_path().string() + "/" + sharedName;
    const std::string profile = home + "/profile.qvx";
    const std::string named = home + "/" + c.relative;
    fs::create_directory_symlink(outside.At("big"), home + "/big");
    std::map<std::string, uint32_t> ids;
    ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids));
    ASSERT_TRUE(first.Start()) << first.Process().Output();
    {
      auto admin = first.Login();
      ASSERT_NE(admin, nullptr);
      std::string reason;
      ASSERT_TRUE(SetReportsFolderAsTheClient(admin.get(), named, &reason)) << reason;
    }
    first.Process().Signal(SIGINT);
    ASSERT_EQ(first.Process().Wait(60000), 0) << first.Process().Output();
    EXPECT_EQ(StoredFolder(profile), named);
    {
      QvNextServer moved;
      ASSERT_TRUE(moved.Start(first)) << moved.Process().Output();
      auto admin = moved.Login();
      ASSERT_NE(admin, nullptr);
      uint32_t taskId = KVX_NO_ID;
      ASSERT_EQ(admin->StartCommand(ids["Data"], 0, &taskId), 1);
      ASSERT_TRUE(QvWaitUntil([&] {
        uint32_t status = 0, task = 0;
        return admin->GetCommandStatus(ids["Data"], &status, &task) && status == kCompleted;
      })) << moved.Process().Output();
      admin.reset();
      moved.Process().Signal(SIGINT);
      ASSERT_EQ(moved.Process().Wait(60000), 0) << moved.Process().Output();
    }
    const std::string index = named + "/report_index.qvx";
    ASSERT_TRUE(fs::exists(named + "/report_000000.qvr"));
    const std::string before = QvReadBytes(index);
    // A copy at another path: its ".." or link leads to the same folder.
    auto copyRefused = [&](const std::string& said) {
      QvTempHome copy;
      const std::string command =
          "tar -C " + QvShellQuote(home) + " -cpf - . | tar -C " + QvShellQuote(copy.Path()) + " -xpf -";
      ASSERT_EQ(system(command.c_str()), 0);
      QvHomeAt at(copy.Path());
      QvNextServer next;
      EXPECT_FALSE(next.Start(copy.File("admin.pw")));
      EXPECT_EQ(next.Process().Wait(60000), 1) << next.Process().Output();
      // Said as it is: it leads out; the way offered first names it anew.
      EXPECT_TRUE(QvHas(next.Process().Output(), "names the reports folder " + said +
                                                      ", which is named through the data folder " + home +
                                                      " it was made in but leads out of it"))
          << next.Process().Output();
      EXPECT_FALSE(QvHas(next.Process().Output(), "which lie in the data folder")) << next.Process().Output();
      EXPECT_TRUE(QvHas(next.Process().Output(), "name a folder that leads out of it by its own path"))
          << next.Process().Output();
    };
    copyRefused(named);
    EXPECT_EQ(QvReadBytes(index), before);

    // As an earlier version stored it: relative.
    ASSERT_TRUE(StoreFolderAs(profile, c.relative));
    copyRefused(named);
    EXPECT_EQ(QvReadBytes(index), before);
    QvNextServer own;
    ASSERT_TRUE(own.Start(first)) << own.Process().Output();
    own.Process().Signal(SIGINT);
    ASSERT_EQ(own.Process().Wait(60000), 0) << own.Process().Output();
    EXPECT_EQ(StoredFolder(profile), named);
    std::error_code ignored;
    fs::remove_all(shared, ignored);
  }
}
