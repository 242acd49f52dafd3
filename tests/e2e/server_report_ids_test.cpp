// A reports folder changed while the server runs: the new folder's index
// keeps the next report id from the moment the change is acknowledged, and
// every run after it raises it again, so a server killed before its next
// start (no stop kept anything) still goes on from the ids it gave out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "e2e/cli_tool.h"
#include "e2e/web_forms.h"
#include "job_server.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_ReportFolderRecord.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCompleted = 1;

uint32_t ReportCount(KVX_QuorvellaInterface* client) {
  KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
  uint32_t status = 0;
  return client->GetReportIndex(0, &status, &index) ? index.Count() : 0;
}

// Runs the command once and waits until its report is listed.
bool RunOnce(KVX_QuorvellaInterface* client, uint32_t command) {
  const uint32_t before = ReportCount(client);
  uint32_t taskId = KVX_NO_ID;
  if (client->StartCommand(command, 0, &taskId) != 1) return false;
  return QvWaitUntil([&] {
    uint32_t status = 0, task = 0;
    return client->GetCommandStatus(command, &status, &task) && status == kCompleted &&
           ReportCount(client) == before + 1;
  });
}

bool SetAsTheClient(KVX_QuorvellaInterface* admin, const std::string& folder) {
  KVP_Config product(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&product, &params);
  if (!admin->GetProductConfig(&product) || !admin->GetUserConfig(&product, &user)) return false;
  user.SetReportsDirectory(folder.c_str());
  return admin->SetUserConfig(&user, KVX_CFG_PARTS_OPTIONS_DIALOG) != 0;
}

// A tree of 10 folders of 20 files in server's data folder and the command
// "Data" over it (its id in *data), seeded before the server starts.
bool SeedData(const AdminServer& server, uint32_t* data) {
  const std::string tree = server.Home().File("tree");
  std::map<std::string, uint32_t> ids;
  if (!QvMakeTree(tree, 10, 20) || !QvSeedCommands({{"Data", {tree}}}, &ids)) return false;
  *data = ids["Data"];
  return true;
}

// A server whose command "Data" (its id in *data) analyses a small tree runs
// times into the data folder's own reports folder; the client then sets
// folder (unless empty) as the reports folder, and the server stops.
void RunThenChoose(AdminServer* first, const std::string& folder, uint32_t* data, int runs = 1) {
  ASSERT_TRUE(SeedData(*first, data));
  ASSERT_TRUE(first->Start()) << first->Process().Output();
  {
    auto admin = first->Login();
    ASSERT_NE(admin, nullptr);
    for (int i = 0; i < runs; ++i) ASSERT_TRUE(RunOnce(admin.get(), *data)) << first->Process().Output();
    if (!folder.empty()) ASSERT_TRUE(SetAsTheClient(admin.get(), folder)) << admin->GetRefusalReason();
  }
  first->Process().Signal(SIGINT);
  ASSERT_EQ(first->Process().Wait(60000), 0) << first->Process().Output();
}

// A server started on first's data folder (first has ended) runs the
// command data runs times; then(admin, its process), when given, checks
// what it made; the server stops.
void RunsOnTheNextStart(const AdminServer& first, uint32_t data, int runs,
                        const std::function<void(KVX_QuorvellaInterface*, ServerProcess&)>& then = {}) {
  QvNextServer next;
  ASSERT_TRUE(next.Start(first)) << next.Process().Output();
  auto admin = next.Login();
  ASSERT_NE(admin, nullptr);
  for (int i = 0; i < runs; ++i) ASSERT_TRUE(RunOnce(admin.get(), data)) << next.Process().Output();
  if (then) then(admin.get(), next.Process());
  admin.reset();
  next.Process().Signal(SIGINT);
  ASSERT_EQ(next.Process().Wait(60000), 0) << next.Process().Output();
}

TEST(ServerReportIds, AKillAfterAReportsFolderChangeGivesNoIdTwice) {
  struct Door {
    const char* name;
    std::function<bool(AdminServer&, uint16_t, const std::string&)> set;
  };
  const Door doors[] = {
      {"web options",
       [](AdminServer&, uint16_t webPort, const std::string& folder) {
         QvWebForms browser(webPort);
         // Acknowledged: the folder is held for the next start.
         return browser.LogIn() && !QvHas(browser.SetReportsFolder(folder), "cannot") &&
                fs::exists(folder + "/qvserver.lock");
       }},
      {"client configuration",
       [](AdminServer& server, uint16_t, const std::string& folder) {
         auto admin = server.Login();
         return admin != nullptr && SetAsTheClient(admin.get(), folder);
       }},
  };
  for (const Door& door : doors) {
    SCOPED_TRACE(door.name);
    AdminServer first;
    uint32_t data = 0;
    ASSERT_TRUE(SeedData(first, &data));
    const uint16_t webPort = FreePort();
    ASSERT_TRUE(first.Start({"-web_access_port", std::to_string(webPort), "-web_http"})) << first.Process().Output();
    const std::string old = first.Home().File("reports");
    const std::string next = first.Home().File("elsewhere/reports");
    {
      auto admin = first.Login();
      ASSERT_NE(admin, nullptr);
      for (int i = 0; i < 2; ++i) ASSERT_TRUE(RunOnce(admin.get(), data)) << first.Process().Output();
      ASSERT_TRUE(door.set(first, webPort, next)) << first.Process().Output();
      // A run after the change still goes into the folder in use.
      ASSERT_TRUE(RunOnce(admin.get(), data)) << first.Process().Output();
    }
    ASSERT_TRUE(fs::exists(old + "/report_000002.qvr"));
    first.Process().Signal(SIGKILL);
    first.Process().Wait(60000);

    ASSERT_NO_FATAL_FAILURE(RunsOnTheNextStart(first, data, 2, [&](KVX_QuorvellaInterface*, ServerProcess&) {
      EXPECT_TRUE(fs::exists(next + "/report_000003.qvr"));
      EXPECT_TRUE(fs::exists(next + "/report_000004.qvr"));
      EXPECT_FALSE(fs::exists(next + "/report_000000.qvr"));
    }));
  }
}

// Back from a folder the reports went to, to the data folder's own
// (qvserver -reset_folders): the ids given out there are not given out
// again.
TEST(ServerReportIds, ResetFoldersGoesOnFromTheIdsOfTheFolderLeft) {
  AdminServer first;
  const std::string own = first.Home().File("reports");
  const std::string elsewhere = first.Home().File("elsewhere/reports");
  uint32_t data = 0;
  ASSERT_NO_FATAL_FAILURE(RunThenChoose(&first, elsewhere, &data));
  ASSERT_NO_FATAL_FAILURE(RunsOnTheNextStart(first, data, 2));
  ASSERT_TRUE(fs::exists(elsewhere + "/report_000002.qvr"));

  ServerProcess reset;
  ASSERT_TRUE(reset.Start({"-console", "-reset_folders"}));
  ASSERT_EQ(reset.Wait(60000), 0) << reset.Output();
  // The reports left behind are said, and where they are.
  EXPECT_TRUE(QvHas(reset.Output(), "The reports stored in the reports folder left, " + elsewhere +
                                        ", stay in it and are no longer listed: to list them again, set the "
                                        "reports folder back to it."))
      << reset.Output();

  RunsOnTheNextStart(first, data, 1, [&](KVX_QuorvellaInterface*, ServerProcess& back) {
    EXPECT_TRUE(fs::exists(own + "/report_000003.qvr")) << back.Output();
    EXPECT_FALSE(fs::exists(own + "/report_000001.qvr")) << back.Output();
  });
}

// The reports folder on another disk that is not mounted at a start (here:
// renamed away between two starts): the start is refused in words and
// nothing is made in its place; back, the store goes on. Gone again, the way
// back to the data folder's own (-reset_folders) gives none of its ids
// twice.
TEST(ServerReportIds, AReportsFolderThatIsNotThereStopsTheStartAndNoIdIsGivenTwice) {
  AdminServer first;
  const std::string own = first.Home().File("reports");
  const std::string disk = first.Home().File("disk/reports");
  const std::string away = first.Home().File("away");
  uint32_t data = 0;
  ASSERT_NO_FATAL_FAILURE(RunThenChoose(&first, disk, &data));
  ASSERT_NO_FATAL_FAILURE(RunsOnTheNextStart(first, data, 2));
  ASSERT_TRUE(fs::exists(disk + "/report_000002.qvr"));

  fs::rename(first.Home().File("disk"), away);
  {
    QvNextServer refused;
    EXPECT_FALSE(refused.Start(first));
    EXPECT_EQ(refused.Process().Wait(60000), 1) << refused.Process().Output();
    EXPECT_TRUE(QvHas(refused.Process().Output(), "Cannot start: the reports folder " + disk +
                                                       " is not there (is the disk it is on mounted?)"))
        << refused.Process().Output();
    EXPECT_TRUE(QvHas(refused.Process().Output(), "-reset_folders")) << refused.Process().Output();
    EXPECT_FALSE(fs::exists(disk)) << "an empty folder was made in its place";
  }
  fs::rename(away, first.Home().File("disk"));
  ASSERT_NO_FATAL_FAILURE(RunsOnTheNextStart(first, data, 1, [&](KVX_QuorvellaInterface* admin, ServerProcess& back) {
    EXPECT_TRUE(fs::exists(disk + "/report_000003.qvr")) << back.Output();
    EXPECT_EQ(ReportCount(admin), 3u);
  }));

  fs::rename(first.Home().File("disk"), away);
  ServerProcess reset;
  ASSERT_TRUE(reset.Start({"-console", "-reset_folders"}));
  ASSERT_EQ(reset.Wait(60000), 0) << reset.Output();
  EXPECT_TRUE(QvHas(reset.Output(), "The reports folder " + disk + " is not there")) << reset.Output();
  EXPECT_TRUE(QvHas(reset.Output(), "from 4 on")) << reset.Output();
  RunsOnTheNextStart(first, data, 1, [&](KVX_QuorvellaInterface*, ServerProcess& home) {
    EXPECT_TRUE(fs::exists(own + "/report_000004.qvr")) << home.Output();
    for (const char* taken : {"report_000001.qvr", "report_000002.qvr", "report_000003.qvr"})
      EXPECT_FALSE(fs::exists(own + "/" + taken)) << taken;
  });
}

// A folder chosen, taken by a restart of the running server, and then
// another chosen: the index of the folder the store runs in stays, and the
// store goes on writing it.
TEST(ServerReportIds, ChoosingAnotherFolderKeepsTheIndexOfTheFolderInUse) {
  AdminServer server;
  uint32_t data = 0;
  ASSERT_TRUE(SeedData(server, &data));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const std::string inUse = server.Home().File("x");
  const std::string next = server.Home().File("y");
  {
    auto admin = server.Login();
    ASSERT_NE(admin, nullptr);
    ASSERT_TRUE(SetAsTheClient(admin.get(), inUse)) << admin->GetRefusalReason();
    ASSERT_EQ(admin->RestartServer(), 1);
  }
  ASSERT_TRUE(server.Process().WaitFor("SERVER RESTART COMMAND")) << server.Process().Output();
  // Served again once the second start has completed.
  ASSERT_TRUE(QvWaitUntil([&] {
    const std::string& output = server.Process().Output();
    const size_t first = output.find("Initialization Completed");
    return first != std::string::npos && output.find("Initialization Completed", first + 1) != std::string::npos;
  })) << server.Process().Output();
  std::unique_ptr<KVX_QuorvellaInterface> admin;
  ASSERT_TRUE(QvWaitUntil([&] {
    admin = server.Login();
    uint32_t status = 0;
    return admin != nullptr && admin->GetStatus(&status) == 1 && status == 1;
  })) << server.Process().Output();
  ASSERT_TRUE(RunOnce(admin.get(), data)) << server.Process().Output();
  ASSERT_TRUE(fs::exists(inUse + "/report_000000.qvr")) << server.Process().Output();
  ASSERT_TRUE(SetAsTheClient(admin.get(), next)) << admin->GetRefusalReason();
  EXPECT_TRUE(fs::exists(inUse + "/" + KVX_REPORT_INDEX_FILE));
  ASSERT_TRUE(RunOnce(admin.get(), data)) << server.Process().Output();
  EXPECT_EQ(KVX_SizeReportIndex::ReadStoredNextReportId(inUse.c_str()), 2u);
  EXPECT_EQ(ReportCount(admin.get()), 2u);
  admin.reset();
  server.Process().Signal(SIGINT);
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
}

// A reports folder chosen and then another (or the one in use again) is
// left as it was found: the index made there to keep the next id goes with
// the choice, while an index the folder had before stays.
TEST(ServerReportIds, AFolderChosenAndThenAnotherIsLeftAsItWasFound) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  const std::string first = server.Home().File("first");
  const std::string second = server.Home().File("second");
  const std::string kept = server.Home().File("kept");
  fs::create_directories(kept);
  ASSERT_TRUE(KVX_SizeReportIndex::RaiseStoredNextReportId(kept.c_str(), 7, nullptr));
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  const std::string own = server.Home().File("reports");
  // Each folder chosen, and the one the choice before it leaves.
  const struct {
    const std::string& chosen;
    const std::string& left;
  } steps[] = {{first, own}, {second, first}, {kept, second}, {own, kept}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.chosen);
    ASSERT_TRUE(SetAsTheClient(admin.get(), step.chosen)) << admin->GetRefusalReason();
    // The folder in use keeps its index as the store writes it.
    if (step.chosen != own) EXPECT_TRUE(fs::exists(step.chosen + "/" + KVX_REPORT_INDEX_FILE));
    if (step.left != kept && step.left != own) EXPECT_FALSE(fs::exists(step.left + "/" + KVX_REPORT_INDEX_FILE));
  }
  // The index the folder had before is its own and stays.
  EXPECT_TRUE(fs::exists(kept + "/" + KVX_REPORT_INDEX_FILE));
  admin.reset();
  server.Process().Signal(SIGINT);
  EXPECT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
}

// A disk mounted on a folder of the test's own for as long as it lives.
class BindMount {
 public:
  BindMount(const std::string& disk, const std::string& at) : m_at(at) { Mount(disk); }
  ~BindMount() { Unmount(); }
  bool Mount(const std::string& disk) {
    m_mounted = mount(disk.c_str(), m_at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    return m_mounted;
  }
  bool Unmount() {
    if (m_mounted && umount2(m_at.c_str(), 0) == 0) m_mounted = false;
    return !m_mounted;
  }
  bool Mounted() const { return m_mounted; }

 private:
  std::string m_at;
  bool m_mounted = false;
};

// The reports folder is its own mount point. Its disk not mounted, the
// bare folder is there and empty: the start is refused in words and
// nothing is made in it, the data folder's record of its reports folders
// there or not (a data folder of a build older than the record); mounted again, the store goes on and no id is
// given twice.
TEST(ServerReportIds, AReportsFolderWhoseDiskIsNotMountedStopsTheStart) {
  AdminServer first;
  const std::string disk = first.Home().File("disk");
  const std::string point = first.Home().File("mnt");
  fs::create_directories(disk);
  fs::create_directories(point);
  fs::permissions(disk, fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(point, fs::perms::owner_all, fs::perm_options::replace);
  BindMount mounted(disk, point);
  if (!mounted.Mounted()) GTEST_SKIP() << "no bind mount here: " << strerror(errno);
  uint32_t data = 0;
  ASSERT_NO_FATAL_FAILURE(RunThenChoose(&first, point, &data));
  {
    SCOPED_TRACE("on the disk");
    ASSERT_NO_FATAL_FAILURE(RunsOnTheNextStart(first, data, 2));
  }
  ASSERT_TRUE(fs::exists(disk + "/report_000002.qvr"));

  ASSERT_TRUE(mounted.Unmount());
  // Refused with the data folder's record of its reports folders, and
  // without it, as a build older than the record left the data folder
  // (the record is not made then either).
  const std::string record = first.Home().File(KVX_REPORT_FOLDER_RECORD_FILE);
  for (const bool withRecord : {true, false}) {
    SCOPED_TRACE(withRecord ? "with the record" : "a data folder of a build without the record");
    if (!withRecord) {
      ASSERT_TRUE(fs::remove(record));
    }
    QvNextServer refused;
    EXPECT_FALSE(refused.Start(first));
    EXPECT_EQ(refused.Process().Wait(60000), 1) << refused.Process().Output();
    EXPECT_TRUE(QvHas(refused.Process().Output(), "Cannot start: the reports folder " + point +
                                                       " held this server's reports before"))
        << refused.Process().Output();
    EXPECT_TRUE(QvHas(refused.Process().Output(), "(is the disk it is on mounted?)")) << refused.Process().Output();
    // A new disk mounted there is no way round: a new folder on it is.
    EXPECT_TRUE(QvHas(refused.Process().Output(), "If a new disk is mounted there, make a new folder on it and "
                                                  "choose that one as the reports folder."))
        << refused.Process().Output();
    EXPECT_FALSE(QvHas(refused.Process().Output(), "Initialization Completed")) << refused.Process().Output();
    EXPECT_TRUE(fs::is_empty(point)) << "the start made something in the bare mount point";
    EXPECT_EQ(fs::exists(record), withRecord);
  }
  ASSERT_TRUE(mounted.Mount(disk));
  RunsOnTheNextStart(first, data, 1, [&](KVX_QuorvellaInterface* admin, ServerProcess& back) {
    EXPECT_TRUE(fs::exists(disk + "/report_000003.qvr")) << back.Output();
    EXPECT_EQ(ReportCount(admin), 3u);
  });
}

// A record of the reports folders that cannot be read stops the start with
// the way on: moved away, the next start makes a new one and the store in
// use goes on.
TEST(ServerReportIds, ADamagedRecordOfTheFoldersSaysThatMovingItAwayWorks) {
  AdminServer first;
  uint32_t data = 0;
  ASSERT_NO_FATAL_FAILURE(RunThenChoose(&first, "", &data, 2));
  const std::string record = first.Home().File(KVX_REPORT_FOLDER_RECORD_FILE);
  ASSERT_TRUE(QvWriteBytes(record, "damaged, not a record"));
  {
    QvNextServer refused;
    EXPECT_FALSE(refused.Start(first));
    EXPECT_EQ(refused.Process().Wait(60000), 1) << refused.Process().Output();
    EXPECT_TRUE(QvHas(refused.Process().Output(), "If the record is damaged, move it away (mv " + record + " " +
                                                       record + ".damaged)"))
        << refused.Process().Output();
    EXPECT_FALSE(QvHas(refused.Process().Output(), "rmdir")) << refused.Process().Output();
  }
  fs::rename(record, record + ".damaged");
  RunsOnTheNextStart(first, data, 1, [&](KVX_QuorvellaInterface* admin, ServerProcess&) {
    EXPECT_EQ(ReportCount(admin), 3u);
  });
}

// The data folder's own reports folder removed after use is made anew, and
// its ids go on from those the data folder's record kept.
TEST(ServerReportIds, TheOwnReportsFolderRemovedIsMadeAnewWithoutGivingAnIdTwice) {
  AdminServer first;
  const std::string own = first.Home().File("reports");
  uint32_t data = 0;
  ASSERT_NO_FATAL_FAILURE(RunThenChoose(&first, "", &data, 2));
  fs::remove_all(own);

  RunsOnTheNextStart(first, data, 1, [&](KVX_QuorvellaInterface*, ServerProcess& anew) {
    EXPECT_TRUE(fs::exists(own + "/report_000002.qvr")) << anew.Output();
    EXPECT_FALSE(fs::exists(own + "/report_000000.qvr")) << anew.Output();
  });
}

// -reset_folders on a data folder of a build that kept no record of the
// folders, its store away in another folder: it cannot know the ids given
// out there, says so, and claims nothing.
TEST(ServerReportIds, ResetFoldersSaysWhenTheIdsOfTheFolderLeftAreNotKnown) {
  AdminServer first;
  const std::string elsewhere = first.Home().File("disk/reports");
  uint32_t data = 0;
  ASSERT_NO_FATAL_FAILURE(RunThenChoose(&first, elsewhere, &data));
  ASSERT_NO_FATAL_FAILURE(RunsOnTheNextStart(first, data, 2));
  // As the older build left it: no record, the disk away.
  ASSERT_TRUE(fs::remove(first.Home().File(KVX_REPORT_FOLDER_RECORD_FILE)));
  fs::rename(first.Home().File("disk"), first.Home().File("away"));
  ServerProcess reset;
  ASSERT_TRUE(reset.Start({"-console", "-reset_folders"}));
  ASSERT_EQ(reset.Wait(60000), 0) << reset.Output();
  EXPECT_TRUE(QvHas(reset.Output(), "The ids it gave out are not known here")) << reset.Output();
  EXPECT_TRUE(QvHas(reset.Output(), "new reports take ids from 1 on, and these may be ids it gave out"))
      << reset.Output();
  EXPECT_FALSE(QvHas(reset.Output(), "past those it gave out")) << reset.Output();
}

}  // namespace
