// Network shares end to end: the tool lists and analyses the shares of a
// loopback SMB server, a share input without root fails with its reason,
// and the server connects shares, shows them as network volumes and lets
// them go.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "admin_server.h"
#include "cli_tool.h"
#include "common/samba_fixture.h"
#include "libqvmodel/base/KVX_DiskVolume.h"
#include "libqvmodel/base/KVX_DiskVolumeList.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVX_NetShareInfo.h"

namespace {

// Empty when this machine can mount an SMB share, else why not.
std::string MountReason() {
  if (geteuid() != 0) return "mounting needs root";
  if (access("/usr/sbin/mount.cifs", X_OK) != 0 && access("/sbin/mount.cifs", X_OK) != 0)
    return "mount.cifs is not installed";
  std::ifstream filesystems("/proc/filesystems");
  std::string line;
  while (std::getline(filesystems, line))
    if (QvHas(line, "\tcifs") || QvHas(line, "\tsmb3")) return "";
  return "the kernel has no cifs file system";
}

// 1 when something is mounted at or below folder.
bool MountedUnder(const std::string& folder) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line))
    if (QvHas(line, " " + folder + "/")) return true;
  return false;
}

TEST(ShareCli, NetworkAnalysisListsAndScansTheSharesOfAHost) {
  QvSambaServer samba;
  if (!samba.Start({"data"})) GTEST_SKIP() << samba.Reason();
  ASSERT_TRUE(QvWriteBytes(samba.SharePath("data") + "/a.bin", std::string(1000, 'a')));
  ASSERT_EQ(mkdir((samba.SharePath("data") + "/sub").c_str(), 0755), 0);
  ASSERT_TRUE(QvWriteBytes(samba.SharePath("data") + "/sub/b.bin", std::string(500, 'b')));
  QvCliTree home;
  const std::string share = samba.ShareName("data");

  QvToolRun run = QvRunTool(home.Path(), {"-analyze", "-server", "127.0.0.1:" + std::to_string(samba.Port())});
  EXPECT_TRUE(QvHas(run.out, "Detecting Available Network Shares ...\n\n1 - Accessible Network Share Detected:\n\n" +
                               share + "\n\nProcessing Network Shares:\n\n" + share + "\n\n"))
      << run.out << run.err;
  // The mount is gone with the run, and its folders with it.
  EXPECT_FALSE(MountedUnder(home.Path()));
  struct stat st;
  EXPECT_NE(lstat((home.At("mnt") + "/127.0.0.1_" + std::to_string(samba.Port())).c_str(), &st), 0);

  const std::string reason = MountReason();
  if (!reason.empty()) {
    EXPECT_EQ(run.exitCode, 1) << run.out;
    GTEST_SKIP() << "the share was listed; it cannot be mounted here: " << reason;
  }
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "Total Files          2\n")) << run.out;
  // The report speaks of the share, never of where it was mounted.
  EXPECT_TRUE(QvHas(run.out, "\n" + share + "\n\n")) << run.out;
  EXPECT_FALSE(QvHas(run.out, home.At("mnt"))) << run.out;
}

// Without root a share input fails with the reason, in either written form,
// and the other inputs are analysed; the run exits 1, so a script sees that
// not every input was read.
TEST(ShareCli, WithoutRootAShareInputFailsWithTheReason) {
  QvCliTree tree;
  QvCliTree home;
  ASSERT_TRUE(tree.File("local/a", 10));
  std::string prefix;
  if (geteuid() == 0) {
    ASSERT_EQ(chown(home.Path().c_str(), 65534, 65534), 0);
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  }
  QvToolRun run = QvRunTool(home.Path(), {"-analyze", "-dir", "\\\\127.0.0.1:9\\data", tree.At("local")}, prefix);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.err, "Mounting network shares needs the server to run as root")) << run.err;
  EXPECT_TRUE(QvHas(run.out, "\n1 Error:\n\n//127.0.0.1:9/data: Network share is not mounted (Mounting network shares "
                           "needs the server to run as root): "))
      << run.out;
  EXPECT_TRUE(QvHas(run.out, "Status               Completed With Errors\n")) << run.out;
  EXPECT_TRUE(QvHas(run.out, "Not every input could be read")) << run.out;
}

// Shares marked for it are connected when the server starts; one that
// cannot be mounted is reported, and the server starts and stops as always.
TEST(ShareServer, AutoConnectSharesAreConnectedAtStart) {
  AdminServer server;
  ASSERT_EQ(QvRunTool(server.Home().Path(), {"-v"}).exitCode, 0);
  ASSERT_TRUE(QvEditProfile([](KVX_SizeConfigUser* user) {
    auto* share = new KVX_NetShareInfo();
    share->SetShareName("//127.0.0.1:9/none");
    share->SetAutoConnect(1);
    if (!user->GetNetShares()->AddShare(share)) delete share;
  }));
  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(server.Process().WaitFor("cannot connect //127.0.0.1:9/none"))
      << server.Process().Output();
  server.Process().Signal(SIGTERM);
  EXPECT_EQ(server.Process().Wait(), 0);
}

// A connected share is a network volume of the server until it is
// disconnected, and is mounted under the server's data root.
TEST(ShareServer, ConnectedShareIsANetworkVolumeUntilDisconnected) {
  const std::string reason = MountReason();
  if (!reason.empty()) GTEST_SKIP() << reason;
  QvSambaServer samba;
  if (!samba.Start({"data"})) GTEST_SKIP() << samba.Reason();
  AdminServer server;
  ASSERT_TRUE(server.Start());
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  const std::string share = samba.ShareName("data");
  uint32_t status = 0;
  uint32_t code = 0;
  ASSERT_EQ(client->ConnectNetworkDrive("", share.c_str(), "", "", &status, &code), 1);
  ASSERT_EQ(status, 1u) << code;

  auto findShare = [&](KVX_DiskVolumeList* volumes) -> KVX_DiskVolume* {
    for (auto* item = volumes->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload()->GetType() == 4 && std::string(item->GetPayload()->GetRemoteName()) == "//127.0.0.1/data")
        return item->GetPayload();
    return nullptr;
  };
  {
    KVX_DiskVolumeList volumes;
    ASSERT_EQ(client->GetDiskVolumeList(&volumes), 1);
    KVX_DiskVolume* volume = findShare(&volumes);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(std::string(volume->GetPath()).rfind(server.Home().Path() + "/mnt/", 0), 0u) << volume->GetPath();
  }
  // A command over the share reads it where it is mounted and names it by the share.
  ASSERT_TRUE(QvWriteBytes(samba.SharePath("data") + "/a.bin", std::string(700, 'a')));
  uint32_t id = KVX_NO_ID;
  ASSERT_EQ(client->AddCommand("Share", &id), 1);
  {
    KVX_SizeCommand command(nullptr);
    ASSERT_EQ(client->GetCommand(id, &command), 1);
    command.AddInputDir(share.c_str());
    ASSERT_EQ(client->SetCommand(id, &command), 1);
  }
  uint32_t taskId = KVX_NO_ID;
  ASSERT_EQ(client->StartCommand(id, 0, &taskId), 1);
  uint32_t commandStatus = 0;
  for (int waited = 0; waited < 60000 && commandStatus != 1; waited += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(client->GetCommandStatus(id, &commandStatus, &taskId), 1);
  }
  ASSERT_EQ(commandStatus, 1u);
  KVX_ConfigObj* results = nullptr;
  ASSERT_EQ(client->GetCommandResultsObj(id, &results), 1);
  uint32_t files = 0;
  EXPECT_EQ(results->GetField("Total Files", &files), 1);
  EXPECT_EQ(files, 1u);
  results->Destroy();

  ASSERT_EQ(client->DisconnectNetworkDrive(share.c_str(), 1, &status, &code), 1);
  EXPECT_EQ(status, 1u) << code;
  KVX_DiskVolumeList volumes;
  ASSERT_EQ(client->GetDiskVolumeList(&volumes), 1);
  EXPECT_EQ(findShare(&volumes), nullptr);
  EXPECT_FALSE(MountedUnder(server.Home().Path()));
}

}  // namespace
