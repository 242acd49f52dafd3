/*
 * Checks how network shares are named, mounted, unmounted and listed, mainly through the ways each
 * call must fail. The mount tests run on a fixture that points the mount root at a temporary home,
 * so a folder left behind can be looked for on disk after the call. Each call is judged by its
 * return value together with the error number it writes, and some by the text captured from the
 * report log. Success in listing needs a local Samba server, and tests that need root or a helper
 * program skip themselves when it is missing.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/samba_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/net/KVX_NetDrive.h"
#include "libplinth/net/KVX_NetEnum.h"

namespace {

// Mount folders live under the test's own data root.
class NetDriveTest : public ::testing::Test {
 protected:
  // The root is process-wide, so TearDown sets it back to null. That runs before m_home is
  // destroyed, so the setting does not outlive the folder it names.
  void SetUp() override { KVX_SetNetworkDriveRoot(m_home.Path().c_str()); }
  void TearDown() override { KVX_SetNetworkDriveRoot(nullptr); }
  std::string Mnt() const { return m_home.File("mnt"); }
  QvTempHome m_home;
};

TEST(NetDriveNames, ShareNamesNormaliseOrAreRefused) {
  // Backslashes become slashes, one trailing separator goes, and a port is rewritten as a plain
  // number: ":01445" gives ":1445". Ports 0 and 99999 fall outside the valid range, and an empty
  // port is refused too.
  struct Case {
    const char* name;
    const char* expected;  // null: refused
  } cases[] = {
      {"//host/share", "//host/share"},
      {"\\\\host\\share", "//host/share"},
      {"//host/share/", "//host/share"},
      {"\\\\10.0.0.5\\My Docs\\", "//10.0.0.5/My Docs"},
      {"//Host:01445/s", "//Host:1445/s"},
      {"//host", nullptr},
      {"/host/share", nullptr},
      {"///share", nullptr},
      {"//host/a/b", nullptr},
      {"//host/..", nullptr},
      {"//host/a,b", nullptr},
      {"//ho st/share", nullptr},
      {"//host:0/share", nullptr},
      {"//host:99999/share", nullptr},
      {"//host:/share", nullptr},
  };
  for (const Case& c : cases) {
    char out[64] = "unchanged";
    const int ok = KVX_NormalizeShareName(c.name, out, sizeof(out));
    EXPECT_EQ(ok, c.expected != nullptr ? 1 : 0) << c.name;
    if (c.expected != nullptr) {
      EXPECT_STREQ(out, c.expected) << c.name;
    }
  }
  // "//host/share" takes 12 characters and a terminator, so 8 bytes cannot hold it: the call must
  // fail, not cut the name short.
  char small[8];
  EXPECT_EQ(KVX_NormalizeShareName("//host/share", small, sizeof(small)), 0);
  EXPECT_EQ(KVX_IsNetworkShareName("\\\\h\\s"), 1);
  EXPECT_EQ(KVX_IsNetworkShareName("/srv/data"), 0);
}

// Anything that could add a mount option or leave the mount folder is
// refused before a folder is made or a program runs.
TEST_F(NetDriveTest, BadNamesAndLoginsAreRefusedBeforeAnythingRuns) {
  struct Case {
    const char* local;
    const char* remote;
    const char* user;
    const char* password;
  } cases[] = {
      {"../x", "//host/share", nullptr, nullptr},  {"..", "//host/share", nullptr, nullptr},
      {"a/b", "//host/share", nullptr, nullptr},   {"a,b", "//host/share", nullptr, nullptr},
      {"x", "//host/a,b", nullptr, nullptr},       {"x", "//host/../etc", nullptr, nullptr},
      {"x", "host/share", nullptr, nullptr},       {"x", nullptr, nullptr, nullptr},
      {"x", "//host/share", "bob\nuid=0", "pw"},   {"x", "//host/share", "bob,uid=0", "pw"},
      {"x", "//host/share", "bob", "pw\nuser=x"},  {"x", "//host/share", "bob", "pw\r"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so an EINVAL found below was written by this call and not left by the
    // one before.
    uint32_t error = 0;
    EXPECT_EQ(KVX_ConnectNetworkDrive(c.local, c.remote, c.user, c.password, &error), 0) << c.local;
    EXPECT_EQ(error, static_cast<uint32_t>(EINVAL)) << (c.remote != nullptr ? c.remote : "null");
  }
  struct stat st;
  // A local name "x" would have become a folder under mnt, while "../x" would have landed beside
  // mnt in the home itself. Both places are looked at, with lstat so that even a dangling link
  // would count.
  EXPECT_NE(lstat((Mnt() + "/x").c_str(), &st), 0);
  EXPECT_NE(lstat(m_home.File("x").c_str(), &st), 0);
}

// A local name is one folder name: up to 255 bytes it goes to the mount
// whole (which fails here: nothing answers on port 9, or no root); one
// letter more is refused by name before any folder is made.
TEST_F(NetDriveTest, LocalNameIsTakenWholeToAFolderNamesLimit) {
  // One letter of three bytes and one of four, to show that the limit counts bytes and not
  // letters: 85 * 3 = 255 passes and one more "d" makes 256; 63 * 4 + 3 = 255 passes and 64 * 4 =
  // 256 does not.
  const std::string three = "\xE2\x82\xAC", four = "\xF0\x9F\x98\x80";
  auto repeated = [](const std::string& letter, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += letter;
    return text;
  };
  struct Case {
    std::string local;
    bool refused;
  } cases[] = {
      {std::string(255, 'd'), false},           {std::string(256, 'd'), true},
      {repeated(three, 85), false},             {repeated(three, 85) + "d", true},
      {repeated(four, 63) + "ddd", false},      {repeated(four, 64), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.local.size()) + " bytes");
    // A new capture for each case, so the text of an earlier refusal cannot count for this one.
    QvReportCapture capture;
    uint32_t error = 0;
    EXPECT_EQ(KVX_ConnectNetworkDrive(c.local.c_str(), "//127.0.0.1:9/nothing", nullptr, nullptr, &error), 0);
    EXPECT_EQ(capture.Contains("The local name is too long: at most 255 bytes."), c.refused);
    if (c.refused) {
      EXPECT_EQ(error, static_cast<uint32_t>(ENAMETOOLONG));
    } else {
      // An accepted name still fails to mount, so only the kind of error tells the cases apart: it
      // must be neither of the two that refuse a name.
      EXPECT_NE(error, static_cast<uint32_t>(ENAMETOOLONG));
      EXPECT_NE(error, static_cast<uint32_t>(EINVAL));
    }
  }
  // No folder of a cut name, nor any other, stays.
  DIR* dir = opendir(Mnt().c_str());
  // No mount folder at all is as good as an empty one, so a failed opendir is accepted.
  if (dir != nullptr) {
    for (dirent* entry; (entry = readdir(dir)) != nullptr;)
      EXPECT_TRUE(strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) << entry->d_name;
    closedir(dir);
  }
}

TEST_F(NetDriveTest, OnlyOwnMountsCanBeDisconnected) {
  uint32_t error = 0;
  // "/" is a mount point, but not one made under this root, so it is reported as not found; an
  // empty name is an invalid argument instead.
  EXPECT_EQ(KVX_DisconnectNetworkDrive("/", 1, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
  EXPECT_EQ(KVX_DisconnectNetworkDrive("//host/share", 0, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
  EXPECT_EQ(KVX_DisconnectNetworkDrive("", 0, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(EINVAL));
}

TEST(NetDriveLetters, ThereAreNoDriveLetters) {
  KVX_ConfigObj letters("DiskLetters");
  // An empty list is a success here; only a missing object to fill makes the call fail.
  EXPECT_EQ(KVX_GetAvailableDiskLetters(&letters), 1);
  EXPECT_EQ(letters.GetFieldCount(), 0u);
  EXPECT_EQ(KVX_GetAvailableDiskLetters(nullptr), 0);
}

// A process without root cannot mount: EPERM and the reported text, in a
// child that really gave root up.
TEST_F(NetDriveTest, WithoutRootMountingFailsWithItsText) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give it up";
  // The child's results come back as text through this pipe, since a failed expectation inside the
  // child would not be seen by the parent's test run.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    QvReportCapture capture;
    // The group goes first: once the user id is given up, the process may no longer change its
    // group ids. Exit code 2 makes the parent's status check fail if root could not be dropped.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    uint32_t error = 0;
    const int ok = KVX_ConnectNetworkDrive("x", "//127.0.0.1/share", nullptr, nullptr, &error);
    char scanPath[256];
    uint32_t scanError = 0;
    const int scanned = KVX_AcquireScanShare("//127.0.0.1/share", nullptr, nullptr, &fds, scanPath,
                                             sizeof(scanPath), &scanError);
    const std::string line = std::to_string(ok) + " " + std::to_string(error) + " " + std::to_string(scanned) + " " +
                             std::to_string(scanError) + " " +
                             (capture.Contains("Mounting network shares needs the server to run as root") ? "1" : "0");
    (void)!write(fds[1], line.data(), line.size());
    // _exit skips destructors and exit handlers, so the child does not clean up the temporary home
    // that the parent still uses.
    _exit(0);
  }
  // The parent must close its own copy of the write end, or the read loop below would never see
  // the end of the data.
  close(fds[1]);
  char buffer[64] = {};
  ssize_t got = 0;
  // Reads until end of file, since a pipe may deliver the line in parts. One byte is held back, so
  // the zeroed buffer stays terminated.
  for (ssize_t n; (n = read(fds[0], buffer + got, sizeof(buffer) - 1 - static_cast<size_t>(got))) > 0;) got += n;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // In order: connect failed, EPERM (1), scan share failed, EPERM again, and the report text was
  // seen.
  EXPECT_STREQ(buffer, "0 1 0 1 1");
}

// A mount that fails (no server, or no kernel support) leaves no folder.
TEST_F(NetDriveTest, FailedMountLeavesNoFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (access("/usr/sbin/mount.cifs", X_OK) != 0 && access("/sbin/mount.cifs", X_OK) != 0)
    GTEST_SKIP() << "mount.cifs is not installed";
  uint32_t error = 0;
  // Port 9 of loopback: nothing answers there.
  EXPECT_EQ(KVX_ConnectNetworkDrive(nullptr, "//127.0.0.1:9/nothing", "bob", "secret", &error), 0);
  EXPECT_NE(error, 0u);
  EXPECT_EQ(KVX_ConnectNetworkDrive("drive", "//127.0.0.1:9/nothing", nullptr, nullptr, &error), 0);
  struct stat st;
  // With a null local name the folder would be named after the host and port, the colon turned
  // into an underscore.
  EXPECT_NE(lstat((Mnt() + "/127.0.0.1_9").c_str(), &st), 0);
  EXPECT_NE(lstat((Mnt() + "/drive").c_str(), &st), 0);
  // The credentials file went with the attempt.
  char temp[4096];
  ASSERT_EQ(KVX_GetTempDir(temp, sizeof(temp)), 1);
  DIR* dir = opendir(temp);
  ASSERT_NE(dir, nullptr);
  for (dirent* entry; (entry = readdir(dir)) != nullptr;) EXPECT_NE(strncmp(entry->d_name, "cifs-", 5), 0);
  closedir(dir);
}

// Collects the RemoteName of each child object, sorted so that comparisons do not depend on the
// order in which the server lists its shares.
std::vector<std::string> RemoteNames(const KVX_ConfigObj& shares) {
  std::vector<std::string> names;
  for (KVX_Field* field = shares.GetHead(); field != nullptr; field = field->GetNext()) {
    char remote[4096] = "";
    // The type test comes first because the cast is valid only for node fields; other fields are
    // passed over.
    if (field->GetType() == KVX_FIELD_TYPE_NODE &&
        static_cast<KVX_ConfigObj*>(field)->GetField("RemoteName", remote, sizeof(remote)))
      names.push_back(remote);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Disk shares are listed as "//host/share" (hidden "$" shares left out), and
// appended to what the object already holds.
TEST(NetEnum, ListsTheDiskSharesOfALoopbackServer) {
  QvSambaServer samba;
  if (!samba.Start({"one", "two", "hidden$"})) GTEST_SKIP() << samba.Reason();
  const std::string host = "127.0.0.1:" + std::to_string(samba.Port());
  KVX_ConfigObj shares("ShareList");
  // An entry put in beforehand: it must still be there after the call, which shows that the list
  // is added to and not replaced.
  shares.AddConfigObj("Share")->AddField("RemoteName", "//earlier/share", 0);
  // Starts at a value other than zero, so the check for 0 proves that success clears it.
  uint32_t error = 77;
  ASSERT_EQ(KVX_EnumNetworkDrives(host.c_str(), 0, &shares, &error), 1) << error;
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(RemoteNames(shares),
            (std::vector<std::string>{"//" + host + "/one", "//" + host + "/two", "//earlier/share"}));
}

TEST(NetEnum, HostsThatCannotBeAskedFail) {
  KVX_ConfigObj shares("ShareList");
  // Each is refused as a host before any connection matters: empty, with a path, with a user, with
  // an empty port, with no host, and with a port that is not all digits.
  for (const char* host : {"", "a/b", "user@host", "host:", ":445", "h:44a5"}) {
    uint32_t error = 0;
    EXPECT_EQ(KVX_EnumNetworkDrives(host, 0, &shares, &error), 0) << host;
    EXPECT_EQ(error, static_cast<uint32_t>(EINVAL)) << host;
  }
  uint32_t error = 0;
  EXPECT_EQ(KVX_EnumNetworkDrives(nullptr, 0, &shares, &error), 0);
  // Nothing listens on port 9 of loopback.
  EXPECT_EQ(KVX_EnumNetworkDrives("127.0.0.1:9", 0, &shares, &error), 0);
  EXPECT_NE(error, 0u);
  // None of the failed calls above may have left a partial entry in the shared list.
  EXPECT_EQ(shares.GetFieldCount(), 0u);
  EXPECT_EQ(KVX_EnumHosts(nullptr, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(EINVAL));
}

}  // namespace
