// Root's Compress and Copy of his private folder into a group folder (2775,
// no sticky bit) under a name another member made first (the window's default
// name is known to the second): whatever she planted there (an empty file, a
// file that starts like an archive, a link to a root-only file or folder, a
// dangling link, a FIFO she reads) stays hers and as it was, the run says it
// could not make the archive, and nothing of root's reaches her or a file
// outside the folder. Under a free name the archive is root's own, 0600.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "libplinth/KVX_Listing.h"
#include "libtrestle/fileops/KVX_ZipCommand.h"
#include "libtrestle/fileops/KVX_ZipManager.h"
#include "tests/libtrestle/fileops/fileops_fixture.h"

namespace {

using namespace fileops_test;

constexpr uid_t kAlice = 65534;  // nobody
constexpr gid_t kTeam = 65534;   // nogroup: the group folder's group

// Runs fn as alice (her group the folder's); 0 when it did.
int AsAlice(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    const gid_t groups[] = {kTeam};
    if (setgroups(1, groups) != 0 || setgid(kTeam) != 0 || setuid(kAlice) != 0) _exit(2);
    _exit(fn() == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct stat LStat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

TEST(ArchivePlants, AnArchiveNameAnotherUserTookIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the test plants as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  const std::string group = dir.At("group");
  const std::string secret = dir.At("root/secret.txt");
  const std::string rootDir = dir.At("root/dir");
  const std::string name = "Quorvella Results 2026-12-17 104500.zip";
  const std::string at = group + "/" + name;
  struct Plant {
    const char* what;
    std::function<int()> make;  // as alice, at the archive's name
  };
  const Plant plants[] = {
      {"an empty file", [&] { return creat(at.c_str(), 0600) >= 0 ? 0 : 1; }},
      {"a file that starts like an archive",
       [&] {
         umask(0);
         const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
         return fd >= 0 && write(fd, "PK\3\4", 4) == 4 && close(fd) == 0 ? 0 : 1;
       }},
      {"a link to a root-only file", [&] { return symlink(secret.c_str(), at.c_str()); }},
      {"a link to a root-only folder", [&] { return symlink(rootDir.c_str(), at.c_str()); }},
      {"a dangling link", [&] { return symlink((rootDir + "/made.zip").c_str(), at.c_str()); }},
      {"a FIFO", [&] { return mkfifo(at.c_str(), 0666); }},
      {"nothing", [] { return 0; }},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.what);
    fs::remove_all(dir.At("group"));
    fs::remove_all(dir.At("root"));
    fs::create_directories(rootDir);
    ASSERT_EQ(chmod(dir.At("root").c_str(), 0700), 0);
    WriteAll(secret, "root only");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    // Root's private folder to pack: 0700, its files 0600.
    for (int i = 0; i < 50; ++i) {
      const std::string file = dir.At("root/src/f" + std::to_string(i));
      WriteAll(file, "root's file " + std::to_string(i));
      ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    }
    ASSERT_EQ(chmod(dir.At("root/src").c_str(), 0700), 0);
    fs::create_directories(group);
    ASSERT_EQ(chown(group.c_str(), 0, kTeam), 0);
    ASSERT_EQ(chmod(group.c_str(), 02775), 0);
    ASSERT_EQ(AsAlice(plant.make), 0);
    const bool planted = std::string(plant.what) != "nothing";
    const struct stat before = LStat(at);
    // She holds her FIFO's other end open, as she would to read it.
    const int reader = S_ISFIFO(before.st_mode) ? open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;

    KVX_ZipCommand command(nullptr);
    command.AddInputDir(dir.At("root/src").c_str());
    command.SetDestDir(group.c_str());
    command.SetDestFile(name.c_str());
    KVX_ZipManager zip(nullptr, nullptr, nullptr);
    ASSERT_TRUE(zip.Init(&command, KVX_Listing::UserNamedPaths()));
    RunToEnd(&zip);
    const std::string log = LogText(zip.GetProcessLog());

    EXPECT_EQ(ReadAll(secret), "root only");
    EXPECT_TRUE(fs::is_empty(rootDir));
    if (planted) {
      EXPECT_NE(log.find(at + ": Cannot create the archive: it is there already (a "), std::string::npos) << log;
      EXPECT_NE(log.find(" of nobody), which is kept as it is"), std::string::npos) << log;
      EXPECT_GT(zip.GetErrorFiles(), 0u);
      const struct stat after = LStat(at);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_uid, kAlice);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_size, before.st_size);
    } else {
      EXPECT_EQ(zip.GetErrorFiles(), 0u) << log;
      const struct stat made = LStat(at);
      EXPECT_TRUE(S_ISREG(made.st_mode));
      EXPECT_EQ(made.st_uid, 0u);
      EXPECT_EQ(made.st_mode & 07777, 0600u);
      EXPECT_NE(Shell("unzip -Z1 " + Quote(at)).find("f49"), std::string::npos);
    }
    if (reader >= 0) {
      char byte;
      EXPECT_LE(read(reader, &byte, 1), 0) << "she read root's archive";
      close(reader);
    }
    for (const auto& entry : fs::directory_iterator(group))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

}  // namespace
