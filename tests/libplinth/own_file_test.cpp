// The one reader of a secret a path names, and the judge under it: what
// another user owns or may write on the way, a link at the name, a FIFO,
// a file others may read and a sparse gigabyte are refused in words, at
// once; root's own private file is read, its first line only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "common/profile_fixture.h"
#include "common/shared_users.h"
#include "libplinth/KVX_FolderLock.h"

namespace {

TEST(OwnFile, SecretsAreReadOnlyFromTheUsersOwnPrivateFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the test makes users and plants files as one of them";
  QvSharedUsers users("qvof");
  ASSERT_TRUE(users.Ok());
  QvTempHome tree;  // 0700, root's
  const std::string open = tree.File("open");
  const std::string group = tree.File("group");
  const std::string bobs = tree.File("bobs");
  ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(group.c_str(), 02775), 0);
  ASSERT_EQ(chown(group.c_str(), 0, users.team), 0);
  ASSERT_EQ(chmod(group.c_str(), 02775), 0);
  ASSERT_EQ(mkdir(bobs.c_str(), 0700), 0);
  ASSERT_EQ(chown(bobs.c_str(), users.bob, users.team), 0);
  auto write = [&](const std::string& path, const std::string& bytes, uid_t owner, mode_t mode) {
    return QvWriteBytes(path, bytes) && chown(path.c_str(), owner, owner == 0 ? 0 : users.team) == 0 &&
           chmod(path.c_str(), mode) == 0;
  };
  ASSERT_TRUE(write(open + "/own", "Secret 1\r\nsecond line\n", 0, 0600));
  ASSERT_TRUE(write(open + "/readable", "Secret 1\n", 0, 0644));
  ASSERT_TRUE(write(tree.File("closed"), "Secret 1\n", 0, 0644));  // in a folder only root may enter
  ASSERT_TRUE(write(open + "/bob", "Bob 1\n", users.bob, 0600));
  ASSERT_TRUE(write(group + "/bob", "Bob 1\n", users.bob, 0600));
  ASSERT_TRUE(write(bobs + "/pw", "Bob 1\n", users.bob, 0600));
  ASSERT_TRUE(write(open + "/rootonly", "Root-only 1\n", 0, 0600));
  ASSERT_EQ(symlink((open + "/rootonly").c_str(), (open + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((open + "/fifo").c_str(), 0600), 0);
  // A sparse gigabyte: refused by its size, never read.
  const int sparse = ::open((open + "/sparse").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(sparse, 0);
  ASSERT_EQ(ftruncate(sparse, 1 << 30), 0);
  close(sparse);

  const std::string bob = users.BobName();
  const struct {
    std::string path;
    std::string line;  // read, when taken
    std::string why;   // "" when taken
  } cases[] = {
      {open + "/own", "Secret 1", ""},
      {tree.File("closed"), "Secret 1", ""},
      {open + "/readable", "",
       open + "/readable is readable by other users (mode 0644); a password file must be readable by its owner alone"},
      {open + "/bob", "",
       open + "/bob is a file of user " + bob + " (mode 0600); only a password file of your own or of root's is read"},
      {group + "/bob", "",
       group + " is writable by group " + users.TeamName() +
           " (mode 2775); a password file is read only from a folder no one else may write"},
      {bobs + "/pw", "", bobs + " is owned by user " + bob + " (mode 0700)"},
      {open + "/link", "", open + "/link is a link; a password file is read only from the file itself, never through a link"},
      {open + "/fifo", "", open + "/fifo is a FIFO, not a regular file"},
      {open + "/sparse", "", open + "/sparse holds 1073741824 bytes, more than a password file may (65536)"},
      {open, "", open + " is a folder, not a regular file"},
      {open + "/none", "", open + "/none: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string line = "unchanged", why;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KVX_ReadSecretFile(c.path.c_str(), &line, &why), c.why.empty() ? 1 : 0) << why;
    // Nothing is waited on: a FIFO is refused as it is found.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    if (c.why.empty()) {
      EXPECT_EQ(line, c.line);
    } else {
      EXPECT_TRUE(line.empty()) << line;
      EXPECT_EQ(why.substr(0, c.why.size()), c.why) << why;
    }
  }
}

}  // namespace
