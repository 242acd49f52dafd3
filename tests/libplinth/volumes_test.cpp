/*
 * Feeds the volume reader a mount table and a small device tree made for the test, then compares
 * its answers with what stat reports for this machine. A fixture table goes in through
 * tagKVX_VOLUME_SOURCES, which also redirects the device and label lookups, so the results do not
 * depend on the disks of the host. The last two tests pass no sources and read the real system.
 * Error variables start with the opposite of the expected value, so a check passes only if the
 * call wrote them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "libplinth/KVX_Volumes.h"

namespace {

// The pointer points into the caller's vector and is valid only while that vector is alive and
// unchanged. Null means the path was not listed, which the tests use to prove that a mount was
// left out.
const tagKVX_DISK_VOLUME* Find(const std::vector<tagKVX_DISK_VOLUME>& volumes, const std::string& path) {
  for (const tagKVX_DISK_VOLUME& volume : volumes)
    if (path == volume.path) return &volume;
  return nullptr;
}

// Failures are recorded with EXPECT, so the vector comes back even after a failed read; callers
// have to check its size before they index it.
std::vector<tagKVX_DISK_VOLUME> ReadFixture(const std::string& mountInfo, const char* sysRoot = nullptr,
                                            const char* labelDir = nullptr) {
  tagKVX_VOLUME_SOURCES sources;
  sources.mountInfo = mountInfo.c_str();
  // Point the device lookups at empty places unless a test builds its own.
  sources.sysRoot = sysRoot != nullptr ? sysRoot : "/nonexistent";
  sources.labelDir = labelDir != nullptr ? labelDir : "/nonexistent";
  std::vector<tagKVX_DISK_VOLUME> volumes;
  uint32_t error = 1;
  EXPECT_EQ(KVX_ReadDiskVolumes(&volumes, &error, &sources), 1);
  EXPECT_EQ(error, 0u);
  return volumes;
}

TEST(DiskVolumes, MountTableFixture) {
  std::vector<tagKVX_DISK_VOLUME> volumes =
      ReadFixture(std::string(QV_TEST_SOURCE_DIR) + "/data/mountinfo/mountinfo.txt");

  struct Case {
    const char* path;
    uint32_t type;
    const char* fileSystem;
    const char* description;
    const char* remoteName;
    int readOnly;
  } cases[] = {
      {"/", 1, "ext4", "Local Disk", "", 0},
      {"/mnt/my disk", 1, "ext4", "Local Disk", "", 0},  // "\040" in the table
      {"/srv/share", 4, "cifs", "Network Drive", "//fileserver/public docs", 0},
      {"/srv/nfs", 4, "nfs4", "Network Drive", "nas:/export/home", 0},
      {"/media/cdrom", 2, "iso9660", "CD-ROM Drive", "", 1},
      {"/data", 1, "xfs", "Local Disk", "", 0},  // the later of two stacked mounts
      {"/backup", 1, "ext4", "Local Disk", "", 1},  // read-only mount, no optional fields
      {"/var/lib/docker/overlay2/merged", 1, "overlay", "Local Disk", "", 0},
      {"/home/ann/remote", 4, "fuse.sshfs", "Network Drive", "ann@host:/home/ann", 0},
      {"/frozen", 1, "ext4", "Local Disk", "", 1},  // read-only super block
  };
  // Has to be an ASSERT: the loop below runs over the volumes but also indexes the cases, so a
  // longer result would read past the table. Rows are matched by position, which also fixes the
  // order of the list.
  ASSERT_EQ(volumes.size(), sizeof(cases) / sizeof(cases[0]));
  for (size_t i = 0; i < volumes.size(); ++i) {
    const Case& expected = cases[i];
    const tagKVX_DISK_VOLUME& volume = volumes[i];
    SCOPED_TRACE(expected.path);
    EXPECT_STREQ(volume.path, expected.path);
    EXPECT_EQ(volume.type, expected.type);
    EXPECT_STREQ(volume.fileSystem, expected.fileSystem);
    EXPECT_STREQ(volume.description, expected.description);
    EXPECT_STREQ(volume.remoteName, expected.remoteName);
    EXPECT_EQ(volume.readOnly, expected.readOnly);
  }
  // Pseudo file systems, and a mount hidden under a tmpfs, are not volumes.
  EXPECT_EQ(Find(volumes, "/proc"), nullptr);
  EXPECT_EQ(Find(volumes, "/run"), nullptr);
  // The table does list this mount: KVX_MountOf finds /hidden with device 0:22 in a later test.
  // Only the volume list drops it.
  EXPECT_EQ(Find(volumes, "/hidden"), nullptr);
  // The fixture's points do not exist here except "/": no sizes for them.
  const tagKVX_DISK_VOLUME* missing = Find(volumes, "/srv/share");
  ASSERT_NE(missing, nullptr);
  // Status 0 goes with sizes of 0, while the root of the running machine is expected to have
  // status 1. It tells an unread size from a full disk.
  EXPECT_EQ(missing->status, 0u);
  EXPECT_EQ(missing->totalDiskSpace, 0u);
  EXPECT_EQ(missing->freeDiskSpace, 0u);
}

TEST(DiskVolumes, MissingMountTableFails) {
  tagKVX_VOLUME_SOURCES sources;
  sources.mountInfo = "/nonexistent/mountinfo";
  std::vector<tagKVX_DISK_VOLUME> volumes(1);
  uint32_t error = 0;
  EXPECT_EQ(KVX_ReadDiskVolumes(&volumes, &error, &sources), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
}

// The mount of a path by its names alone, as the table lists it: the longest
// point above it, of stacked mounts the last; escaped points read as written.
TEST(DiskVolumes, MountOfAPathFromTheTableAlone) {
  const std::string table = std::string(QV_TEST_SOURCE_DIR) + "/data/mountinfo/mountinfo.txt";
  struct Case {
    const char* path;
    const char* point;
    const char* device;
  } cases[] = {
      {"/", "/", "8:1"},
      {"/srv", "/", "8:1"},
      {"/srv/nfs/ann/out", "/srv/nfs", "0:51"},
      {"/srv/nfsx", "/", "8:1"},
      {"/mnt/my disk/a", "/mnt/my disk", "8:2"},
      {"/data", "/data", "8:17"},
      {"/hidden/x", "/hidden", "0:22"},
      {"/home/ann/remote/deep/er", "/home/ann/remote", "0:54"},
  };
  // A point matches only at a path separator: /srv/nfsx begins with the text /srv/nfs but belongs
  // to "/" on 8:1. For /data, mounted twice, the later device 8:17 is the answer.
  for (const Case& c : cases) {
    tagKVX_MOUNT_OF mount;
    uint32_t error = 1;
    ASSERT_EQ(KVX_MountOf(c.path, &mount, &error, table.c_str()), 1) << c.path;
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(mount.point, c.point) << c.path;
    EXPECT_EQ(mount.device, c.device) << c.path;
  }
  uint32_t error = 0;
  // The missing table has to be reported as ENOENT even though no place for a result was given.
  EXPECT_EQ(KVX_MountOf("/srv", nullptr, &error, "/nonexistent/mountinfo"), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
}

// Removable disks and labels come from the device tree: build a small one.
TEST(DiskVolumes, RemovableDiskAndLabelFromDeviceTree) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/qv_volumes_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string root = folder;
  // Parents stand before their children, since mkdir creates one level at a time.
  for (const char* dir : {"/sys", "/sys/dev", "/sys/dev/block", "/sys/devices", "/sys/devices/sdc",
                          "/sys/devices/sdc/sdc1", "/sys/devices/sda", "/dev", "/by-label"})
    ASSERT_EQ(mkdir((root + dir).c_str(), 0700), 0) << dir;
  // The removable flag exists only on the disk sdc, while the mount names its partition 8:33. The
  // reader therefore has to go from sdc1 up to its parent to learn that the stick is removable.
  // Each temporary stream closes at the end of its statement, so the contents are on disk before
  // the read.
  std::ofstream(root + "/sys/devices/sdc/removable") << "1\n";
  std::ofstream(root + "/sys/devices/sdc/sdc1/partition") << "1\n";
  std::ofstream(root + "/sys/devices/sda/removable") << "0\n";
  // Relative link targets resolve from the folder of the link, so this one leads from
  // /sys/dev/block to /sys/devices/sdc/sdc1 inside the test tree.
  ASSERT_EQ(symlink("../../devices/sdc/sdc1", (root + "/sys/dev/block/8:33").c_str()), 0);
  ASSERT_EQ(symlink("../../devices/sda", (root + "/sys/dev/block/8:0").c_str()), 0);
  std::ofstream(root + "/dev/sdc1") << "";
  // The file name holds a literal backslash, x, 2 and 0, the way udev writes a blank in a label;
  // the reader has to turn it into "My Stick". The link ends at the same dev/sdc1 that the mount
  // table gives as source, which ties the label to the volume.
  ASSERT_EQ(symlink("../dev/sdc1", (root + "/by-label/My\\x20Stick").c_str()), 0);
  std::ofstream(root + "/mountinfo")
      << "40 1 8:33 / /media/stick rw - vfat " << root << "/dev/sdc1 rw\n"
      << "41 1 8:0 / /disk rw - ext4 /dev/whole rw\n";

  std::vector<tagKVX_DISK_VOLUME> volumes =
      ReadFixture(root + "/mountinfo", (root + "/sys").c_str(), (root + "/by-label").c_str());
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0].type, KVX_VOLUME_REMOVABLE);
  EXPECT_STREQ(volumes[0].description, "Removable Disk");
  EXPECT_STREQ(volumes[0].label, "My Stick");
  EXPECT_EQ(volumes[1].type, KVX_VOLUME_LOCAL);
  // No label link leads to /dev/whole, so the label stays empty.
  EXPECT_STREQ(volumes[1].label, "");

  std::string command = "rm -rf '" + root + "'";
  EXPECT_EQ(system(command.c_str()), 0);
}

// Fundamental block size, total blocks and available blocks of "/" as stat -f sees them.
bool StatRoot(uint64_t* total, uint64_t* available) {
  FILE* pipe = popen("stat -f -c '%S %b %a' /", "r");
  if (pipe == nullptr) return false;
  uint64_t size = 0, blocks = 0, free = 0;
  int read = fscanf(pipe, "%" SCNu64 " %" SCNu64 " %" SCNu64, &size, &blocks, &free);
  // Closed before the count is checked, so a failed scan does not leave the pipe open. The outputs
  // are written only when all three numbers were read.
  pclose(pipe);
  if (read != 3) return false;
  *total = size * blocks;
  *available = size * free;
  return true;
}

TEST(DiskVolumes, RootOfThisMachineHasTheSizesStatGives) {
  uint64_t totalBefore = 0, freeBefore = 0, totalAfter = 0, freeAfter = 0;
  ASSERT_TRUE(StatRoot(&totalBefore, &freeBefore));
  std::vector<tagKVX_DISK_VOLUME> volumes;
  uint32_t error = 0;
  ASSERT_EQ(KVX_ReadDiskVolumes(&volumes, &error), 1);
  // A second reading after the call gives a range for the free space, which may change while the
  // test runs. The total is compared exactly.
  ASSERT_TRUE(StatRoot(&totalAfter, &freeAfter));
  const tagKVX_DISK_VOLUME* root = Find(volumes, "/");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->status, 1u);
  EXPECT_EQ(root->totalDiskSpace, totalBefore);
  EXPECT_GT(root->maxNameLength, 0u);
  // Other work on this machine writes files meanwhile: free space may move a little.
  const uint64_t slack = 256ull << 20;
  // The slack of 256 MiB is added on one side instead of subtracted on the other, because an
  // unsigned difference would wrap on a nearly full disk.
  EXPECT_GE(root->freeDiskSpace + slack, std::min(freeBefore, freeAfter));
  EXPECT_LE(root->freeDiskSpace, std::max(freeBefore, freeAfter) + slack);
  for (const tagKVX_DISK_VOLUME& volume : volumes) {
    EXPECT_STRNE(volume.fileSystem, "proc");
    EXPECT_STRNE(volume.fileSystem, "sysfs");
  }
}

TEST(DiskVolumes, HeapRecordListMatchesTheVolumes) {
  KVX_List<tagKVX_DISK_VOLUME*> list;
  uint32_t error = 0;
  ASSERT_EQ(KVX_GetDiskVolumeList(&list, &error), 1);
  std::vector<tagKVX_DISK_VOLUME> volumes;
  // A second, separate read of the mount table; the comparison relies on nothing being mounted or
  // unmounted between the two.
  ASSERT_EQ(KVX_ReadDiskVolumes(&volumes, &error), 1);
  EXPECT_EQ(list.Count(), volumes.size());
  tagKVX_DISK_VOLUME* first = nullptr;
  ASSERT_EQ(list.GetHeadItem(&first), 1);
  EXPECT_STREQ(first->path, volumes[0].path);
  // The list node carries the path as its name, next to the record that GetHeadItem hands out.
  EXPECT_STREQ(list.GetHead()->GetName(), volumes[0].path);
  // Must come after the last use of first, which points to a record of this list.
  KVX_FreeDiskVolumeList(&list);
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
