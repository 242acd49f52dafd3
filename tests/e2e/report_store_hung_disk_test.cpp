// A real server whose reports folder is on a file system that stops taking
// writes (frozen, as a disk that does not answer): a delete of a report waits
// in its index save, and meanwhile the report lists, a new login and the
// status are answered; once the disk answers again the delete ends and holds.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "admin_server.h"
#include "common/make_tree.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"

namespace {

// An ext4 image mounted over a folder while it lives; Freeze stops every
// write to it until Thaw (or the end).
class FreezableDisk {
 public:
  // An empty reason when mounted; else why this machine cannot.
  std::string Mount(const std::string& image, const std::string& point) {
    m_image = image;
    const std::string make = "truncate -s 64M '" + image + "' && mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1";
    if (system(make.c_str()) != 0) return "cannot make an ext4 image (mkfs.ext4)";
    if (mkdir(point.c_str(), 0700) != 0) return "cannot make the mount point";
    const std::string mount = "mount -o loop '" + image + "' '" + point + "' 2>/dev/null";
    if (system(mount.c_str()) != 0) return "no loop device here";
    m_point = point;
    chmod(point.c_str(), 0700);
    return std::string();
  }
  bool Freeze() {
    m_frozen = system(("fsfreeze -f '" + m_point + "'").c_str()) == 0;
    return m_frozen;
  }
  void Thaw() {
    if (m_frozen) system(("fsfreeze -u '" + m_point + "'").c_str());
    m_frozen = false;
  }
  ~FreezableDisk() {
    Thaw();
    if (!m_point.empty()) umount2(m_point.c_str(), MNT_DETACH);
    if (!m_image.empty()) unlink(m_image.c_str());
  }

 private:
  std::string m_image;
  std::string m_point;
  bool m_frozen = false;
};

// 1 when a thread of process pid waits in the kernel, as a write to a
// frozen file system does (state D).
bool HasThreadInDiskWait(int pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return false;
  bool waiting = false;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'D') waiting = true;
  }
  closedir(dir);
  return waiting;
}

template <typename Done>
bool WaitUntil(Done done) {
  for (int tries = 0; tries < 1200; ++tries) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

}  // namespace

TEST(ReportStoreHungDisk, ListsLoginsAndStatusAreAnsweredWhileTheIndexSaveWaits) {
  AdminServer server;
  FreezableDisk disk;
  const std::string why = disk.Mount(server.Home().Path() + "/reports.img", server.Home().Path() + "/reports");
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(server.Start());
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);

  // Two reports the real server made of a real folder.
  const std::string tree = server.Home().Path() + "/data";
  ASSERT_TRUE(QvMakeTree(tree, 2, 3));
  uint32_t commandId = 0;
  ASSERT_TRUE(admin->AddCommand("Data", &commandId));
  KVX_SizeCommand command(nullptr);
  ASSERT_TRUE(admin->GetCommand(commandId, &command));
  command.AddInputDir(tree.c_str());
  ASSERT_TRUE(admin->SetCommand(commandId, &command));
  for (int run = 0; run < 2; ++run) {
    uint32_t taskId = 0;
    ASSERT_EQ(admin->StartCommand(commandId, 0, &taskId), 1);
    ASSERT_TRUE(WaitUntil([&] {
      KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
      uint32_t status = 0;
      return admin->GetReportIndex(0, &status, &index) && index.Count() == static_cast<uint32_t>(run + 1);
    }));
  }
  KVX_SizeReportIndex before(nullptr, nullptr, nullptr);
  uint32_t status = 0;
  ASSERT_TRUE(admin->GetReportIndex(0, &status, &before));
  const uint32_t first = before.GetHead()->GetId();

  // The disk stops answering writes; a delete waits in its index save.
  auto deleter = server.Login();
  ASSERT_NE(deleter, nullptr);
  ASSERT_TRUE(disk.Freeze());
  std::future<int> deleted = std::async(std::launch::async, [&] { return deleter->DeleteReport(0, first); });
  ASSERT_TRUE(WaitUntil([&] { return HasThreadInDiskWait(server.Process().Pid()); }));
  ASSERT_EQ(deleted.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the delete did not wait";

  // Meanwhile the store answers: the list (both reports still), a new
  // login and the status.
  std::future<bool> answered = std::async(std::launch::async, [&] {
    KVX_SizeReportIndex listed(nullptr, nullptr, nullptr);
    uint32_t reportsStatus = 0;
    auto again = server.Login();
    KVX_ConfigObj* serverStatus = nullptr;
    KVX_ConfigObj* commands = nullptr;
    KVX_ConfigObj* monitors = nullptr;
    const bool ok = admin->GetReportIndex(0, &reportsStatus, &listed) && listed.Count() >= 1 && again != nullptr &&
                    admin->GetStatusEx(&serverStatus, &commands, &monitors);
    for (KVX_ConfigObj* object : {serverStatus, commands, monitors})
      if (object != nullptr) object->Destroy();
    return ok;
  });
  // Bounded by the test's own limit, not by a time the answer must keep:
  // before the mend they waited for as long as the disk did.
  const bool inTime = answered.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
  disk.Thaw();
  ASSERT_TRUE(inTime) << "the store did not answer while its disk waited";
  EXPECT_TRUE(answered.get());
  EXPECT_EQ(deleted.get(), 1);
  KVX_SizeReportIndex after(nullptr, nullptr, nullptr);
  ASSERT_TRUE(admin->GetReportIndex(0, &status, &after));
  EXPECT_EQ(after.Count(), 1u);
  EXPECT_EQ(after.GetListItem(first), nullptr);
}

// A run ends while its reports disk takes no writes: its report waits in
// the store, and only it. Another command starts and the waiting run's
// stop is answered meanwhile; the status names the run and the folder it
// waits on; once the disk answers, both reports are stored.
TEST(ReportStoreHungDisk, ARunWhoseReportWaitsHoldsNoOtherStartOrStop) {
  AdminServer server;
  FreezableDisk disk;
  const std::string reports = server.Home().Path() + "/reports";
  const std::string why = disk.Mount(server.Home().Path() + "/reports.img", reports);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(server.Start());
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t ids[2] = {0, 0};
  const char* names[2] = {"c1", "c2"};
  for (int i = 0; i < 2; ++i) {
    const std::string tree = server.Home().Path() + "/data" + std::to_string(i);
    ASSERT_TRUE(QvMakeTree(tree, 2, 3));
    ASSERT_TRUE(admin->AddCommand(names[i], &ids[i]));
    KVX_SizeCommand command(nullptr);
    ASSERT_TRUE(admin->GetCommand(ids[i], &command));
    command.AddInputDir(tree.c_str());
    ASSERT_TRUE(admin->SetCommand(ids[i], &command));
  }
  auto waiting = [&] {
    KVX_ConfigObj* serverStatus = nullptr;
    KVX_ConfigObj* commands = nullptr;
    KVX_ConfigObj* monitors = nullptr;
    char text[4096] = "";
    if (admin->GetStatusEx(&serverStatus, &commands, &monitors) && serverStatus != nullptr)
      serverStatus->GetField("ReportStoresWaiting", text, sizeof(text));
    for (KVX_ConfigObj* object : {serverStatus, commands, monitors})
      if (object != nullptr) object->Destroy();
    return std::string(text);
  };

  ASSERT_TRUE(disk.Freeze());
  uint32_t taskId = 0;
  ASSERT_EQ(admin->StartCommand(ids[0], 0, &taskId), 1);
  // The status names the run and the folder its report waits on.
  ASSERT_TRUE(WaitUntil([&] { return waiting().find("\"c1\"") != std::string::npos; }))
      << server.Process().Output();
  EXPECT_NE(waiting().find("for the reports folder " + reports + " to take its report"), std::string::npos)
      << waiting();

  // Another start and the waiting run's stop are answered: bounded by the
  // test's own limit (before, each waited for the task manager's 60 s).
  auto other = server.Login();
  ASSERT_NE(other, nullptr);
  std::future<int> started = std::async(std::launch::async, [&] {
    uint32_t task = 0;
    return other->StartCommand(ids[1], 0, &task);
  });
  const bool startInTime = started.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  std::future<int> stopped = std::async(std::launch::async, [&] { return other->StopCommand(ids[0]); });
  const bool stopInTime = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  disk.Thaw();
  ASSERT_TRUE(startInTime) << "a start waited for the store of another run";
  ASSERT_TRUE(stopInTime) << "the stop waited for the run's store";
  EXPECT_EQ(started.get(), 1);
  EXPECT_EQ(stopped.get(), 1);

  // The disk answers: both reports are stored and listed, and the status
  // names no waiting run.
  ASSERT_TRUE(WaitUntil([&] {
    KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
    uint32_t status = 0;
    return admin->GetReportIndex(0, &status, &index) && index.Count() == 2;
  })) << server.Process().Output();
  EXPECT_TRUE(WaitUntil([&] { return waiting().empty(); })) << waiting();
}
