/*
 * Checks path functions first as pure text, against tables of inputs and expected outputs, and
 * then against real files, with the kernel's own answers as the measure. The file tests work in
 * scratch folders that mkdtemp makes under /tmp and that are removed again at the end. Two
 * fixtures carry shared state: one holds a small tree with links, the other points TMPDIR at its
 * own folder and restores it afterwards. The temp folder tests fork a child, because the removal
 * they look for happens when a process exits.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_PathRoom.h"

namespace {

namespace fs = std::filesystem;

// Folds the return value and the buffer into one string, so a single comparison checks both. A
// refusal that leaves the buffer empty reads "<0:>"; leftover text would show between the colon
// and the bracket.
std::string Normalized(const char* path, size_t size = 4096) {
  // The vector starts zero-filled, so the buffer reads as an empty string even if the call writes
  // nothing.
  std::vector<char> out(size);
  return KVX_NormalizePath(path, out.data(), size, 1) ? std::string(out.data()) : "<0:" + std::string(out.data()) + ">";
}

TEST(PathText, NormalizeTable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a//b/./c/", "/a/b/c"},
      {"//host/share/dir/", "//host/share/dir"},  // a network path keeps its two slashes
      {"///a", "/a"},
      {"a/./b//", "a/b"},
      {"./a", "a"},
      {"/", "/"},
      {"//", "//"},
      {".", "."},
      {"a/../b", "a/../b"},       // no ".." folding, links may lie between
      {"a\\b", "a\\b"},           // a backslash is a name character here
      {"", "<0:>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Normalized(c.in), c.out);
  }
  // The text has 8 bytes and its terminator makes 9: a buffer of 8 is one short, 9 is an exact
  // fit.
  EXPECT_EQ(Normalized("/abc/def", 8), "<0:>");  // refused, not cut
  EXPECT_EQ(Normalized("/abc/def", 9), "/abc/def");
}

TEST(PathText, JoinAndSplit) {
  struct JoinCase {
    const char* dir;
    const char* name;
    const char* out;
  } joins[] = {{"/tmp", "x.qvr", "/tmp/x.qvr"}, {"/tmp/", "x", "/tmp/x"}, {"/", "x", "/x"},
               {"", "x", "x"},                  {"a", "/b", "a/b"}};
  char out[4096];
  for (const JoinCase& c : joins) {
    SCOPED_TRACE(c.dir);
    ASSERT_EQ(KVX_JoinPath(c.dir, c.name, out, sizeof(out)), 1);
    EXPECT_STREQ(out, c.out);
  }
  char small[7];  // "/tmp/x" and its terminator
  EXPECT_EQ(KVX_JoinPath("/tmp", "x", small, sizeof(small)), 1);
  // "/tmp/xy" is 7 bytes before its terminator, one more than the buffer can hold.
  EXPECT_EQ(KVX_JoinPath("/tmp", "xy", small, sizeof(small)), 0);

  // Folder and name do not always add up to the path: "/a/b/" has the folder "/a" but an empty
  // name, since the name is what follows the last slash. A dot counts for the extension only
  // within the name, so "dir.d/name" has none.
  struct SplitCase {
    const char* path;
    const char* dir;  // null: no parent
    const char* name;
    const char* ext;  // null: no extension
  } splits[] = {
      {"/a/b/report.tar.gz", "/a/b", "report.tar.gz", "gz"},
      {"/a/b/", "/a", "", nullptr},
      {"/a", "/", "a", nullptr},
      {"/", nullptr, "", nullptr},
      {"name", nullptr, "name", nullptr},
      {"dir.d/name", "dir.d", "name", nullptr},
      {"//host/share", "//host", "share", nullptr},
      {"/x/.profile", "/x", ".profile", "profile"},
  };
  for (const SplitCase& c : splits) {
    SCOPED_TRACE(c.path);
    int ok = KVX_GetDirName(c.path, out, sizeof(out));
    EXPECT_EQ(ok, c.dir ? 1 : 0);
    if (c.dir) {
      EXPECT_STREQ(out, c.dir);
    }
    EXPECT_STREQ(KVX_GetFileName(c.path), c.name);
    const char* ext = KVX_GetExtension(c.path);
    if (c.ext)
      EXPECT_STREQ(ext, c.ext);
    else
      EXPECT_EQ(ext, nullptr);
  }
}

// The room a folder leaves for the names made in it is the kernel's own:
// where the check says yes, the kernel makes the longest name there; one
// byte more and both refuse, naming why.
TEST(PathText, FolderRoomIsTheKernelsLimit) {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char base[] = "/tmp/qvroom-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  const std::string name(64, 'n');
  struct Case {
    size_t length;  // of the folder
    // With a name of 64 bytes, a folder of 4030 gives 4030 + 1 slash + 64 = 4095 and fits; a
    // folder of 4031 gives 4096 and is refused.
    int room;
  } cases[] = {{250, 1}, {1000, 1}, {3000, 1}, {4095 - 1 - 64, 1}, {4095 - 64, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string folder = base;
    // Grows the path to the exact length in pieces of at most 200 bytes, which stay below the
    // 255-byte limit for a single name.
    while (folder.size() + 1 < c.length) {
      size_t chunk = std::min<size_t>(200, c.length - folder.size() - 1);
      // A single byte left over could not be filled, as a new piece needs a slash and a letter.
      // With 202 bytes to go, 200 would leave 1, so 199 is taken and the last 2 become "/d".
      if (c.length - folder.size() - 1 - chunk == 1) --chunk;
      folder += "/" + std::string(chunk, 'd');
    }
    ASSERT_EQ(folder.size(), c.length);
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    std::string why;
    EXPECT_EQ(KVX_CheckFolderRoom(folder.c_str(), name.size(), &why), c.room) << why;
    // The kernel is asked with the same folder and name, and its answer is held to the same
    // expected value as the check's.
    const int made = mkdir((folder + "/" + name).c_str(), 0700) == 0;
    EXPECT_EQ(made, c.room) << strerror(errno);
    if (!c.room) {
      EXPECT_EQ(errno, ENAMETOOLONG);
      EXPECT_NE(why.find("4,095 bytes (File name too long)"), std::string::npos) << why;
    }
  }
  std::string why;
  EXPECT_EQ(KVX_CheckFolderRoom(("/tmp/" + std::string(255, 'a')).c_str(), 64, &why), 1) << why;
  // The overlong name sits in the middle of the path, so looking at the last name alone would miss
  // it.
  EXPECT_EQ(KVX_CheckFolderRoom(("/tmp/" + std::string(256, 'a') + "/x").c_str(), 64, &why), 0);
  EXPECT_NE(why.find("is 256 bytes long, over the system's limit of 255 bytes for a name (File name too long)"),
            std::string::npos)
      << why;
  std::error_code ignored;
  fs::remove_all(base, ignored);
}

TEST(PathText, RootsAndFileNames) {
  struct Case {
    const char* text;
    int root;
    int validName;
  } cases[] = {
      {"/", 1, 0},        {"//", 1, 0},   {"/a", 0, 0},   {"", 0, 0},     {".", 0, 0},
      {"..", 0, 0},       {"a:b*?", 0, 1}, {"My Cmd", 0, 1}, {"a\nb", 0, 0}, {"caf\xC3\xA9", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KVX_IsDiskRoot(c.text), c.root);
    EXPECT_EQ(KVX_ValidateFileName(c.text), c.validName);
  }
  // The limit for a name is 255 bytes, the terminator not counted.
  EXPECT_EQ(KVX_ValidateFileName(std::string(255, 'n').c_str()), 1);
  EXPECT_EQ(KVX_ValidateFileName(std::string(256, 'n').c_str()), 0);
  char root[4];
  ASSERT_EQ(KVX_GetSystemDisk(root, sizeof(root)), 1);
  EXPECT_STREQ(root, "/");
}

// A scratch tree: a file, a folder, a link to the file and a dangling link.
class PathTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qv_path_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    std::ofstream(root_ + "/file") << "data";
    fs::create_directory(root_ + "/dir");
    fs::create_symlink(root_ + "/file", root_ + "/link");
    fs::create_symlink(root_ + "/gone", root_ + "/dangling");
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure there and does not throw out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string P(const char* name) const { return root_ + "/" + name; }
  std::string root_;
};

TEST_F(PathTree, ExistenceOfFilesAndFolders) {
  struct Case {
    const char* name;
    int path;
    // Both questions follow links: "link" counts as a file because its target is one, and
    // "dangling" counts as absent although its entry is in the folder.
    int file;
  } cases[] = {{"file", 1, 1}, {"dir", 1, 0}, {"link", 1, 1}, {"dangling", 0, 0}, {"none", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KVX_IsPathExists(P(c.name).c_str()), c.path);
    EXPECT_EQ(KVX_IsFileExists(P(c.name).c_str()), c.file);
  }
  EXPECT_EQ(KVX_IsPathExists(nullptr), 0);
  EXPECT_EQ(KVX_IsPathExists(""), 0);
}

TEST_F(PathTree, CreateDirectoryMakesParents) {
  uint32_t error = 0;
  std::string deep = P("a/b//c/");
  ASSERT_EQ(KVX_CreateDirectory(deep.c_str(), &error), 1);
  EXPECT_TRUE(fs::is_directory(P("a/b/c")));
  EXPECT_EQ(KVX_CreateDirectory(deep.c_str(), &error), 1);  // already there

  EXPECT_EQ(KVX_CreateDirectory(P("file/sub").c_str(), &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOTDIR));
  // A file in the folder's place is not taken for "already there", and the error is ENOTDIR, not
  // the EEXIST a bare mkdir would give.
  EXPECT_EQ(KVX_CreateDirectory(P("file").c_str(), &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOTDIR));
}

TEST_F(PathTree, DeleteFilesButNotFolders) {
  uint32_t error = 0;
  // The link is deleted while its target still exists; the other way round, the next line could
  // not show that the target is spared.
  ASSERT_EQ(KVX_DeleteFileEx(P("link").c_str(), 0xFFFFFFFF, &error), 1);
  EXPECT_TRUE(fs::exists(P("file")));  // the link goes, not its target
  ASSERT_EQ(KVX_DeleteFile(P("file").c_str()), 1);
  EXPECT_FALSE(fs::exists(P("file")));
  EXPECT_EQ(KVX_DeleteFileEx(P("file").c_str(), 0xFFFFFFFF, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
  // The folder is empty, so the refusal is for being a folder and not for its contents.
  EXPECT_EQ(KVX_DeleteFileEx(P("dir").c_str(), 0xFFFFFFFF, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(EISDIR));
  EXPECT_TRUE(fs::is_directory(P("dir")));
}

TEST_F(PathTree, OwnerOfAPath) {
  char me[260];
  ASSERT_EQ(KVX_GetUserName(me, sizeof(me)), 1);
  char owner[260];
  uint32_t error = 0;
  // "dangling" has an owner only if the link itself is looked at; following it would end in
  // ENOENT.
  for (const char* name : {"file", "dir", "dangling"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(KVX_GetFileUser(P(name).c_str(), owner, sizeof(owner), &error), 1);
    EXPECT_STREQ(owner, me);
  }
  EXPECT_EQ(KVX_GetFileUser(P("none").c_str(), owner, sizeof(owner), &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
  // The buffer still held the name from the loop, so a failed call must have emptied it.
  EXPECT_STREQ(owner, "");
}

TEST(UserDir, HomeOrTheAccountsFolder) {
  const char* old = getenv("HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  char buf[4096];
  setenv("HOME", "/srv//home/u/", 1);
  ASSERT_EQ(KVX_GetUserDir(buf, sizeof(buf)), 1);
  EXPECT_STREQ(buf, "/srv/home/u");
  char tiny[4];
  EXPECT_EQ(KVX_GetUserDir(tiny, sizeof(tiny)), 0);
  unsetenv("HOME");
  // Without HOME the answer depends on the account, so only its form is checked, and only if there
  // is one.
  if (KVX_GetUserDir(buf, sizeof(buf))) {
    EXPECT_EQ(buf[0], '/');
  }
  if (old) setenv("HOME", saved.c_str(), 1);
}

// Runs body in a forked child; the child's exit code is its verdict.
int RunChild(int (*body)(int fd), std::string* message) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    exit(body(fds[1]));  // exit(), not _exit(): exit handlers must run
  }
  // The parent must drop its own write end, or read would never see the end of the pipe and the
  // loop below would hang.
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0) message->append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waits only after the pipe is drained, so a child with a long message cannot block on a full
  // pipe.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qv_tmpdir_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    base_ = name;
    const char* old = getenv("TMPDIR");
    // Kept apart from the value, so that an unset TMPDIR is not restored as an empty one.
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("TMPDIR", base_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  std::string base_, old_;
  bool hadOld_ = false;
};

TEST_F(TempDir, PrivateFolderGoneWhenTheProcessExits) {
  std::string path;
  int rc = RunChild(
      [](int fd) {
        char dir[4096], again[4096];
        // Each step has its own exit code, so rc in a failed test names the step. Asking twice
        // must give the same folder.
        if (!KVX_GetTempDir(dir, sizeof(dir), 1) || !KVX_GetTempDir(again, sizeof(again), 1)) return 2;
        if (std::string(dir) != again) return 3;
        struct stat st;
        // lstat does not follow links, so a link to a folder would fail here.
        if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 07777) != 0700) return 4;
        // The folder gets a file and a subfolder, so a plain rmdir at exit would not be enough.
        std::ofstream(std::string(dir) + "/report.qvr") << "content";
        fs::create_directory(std::string(dir) + "/sub");
        if (write(fd, dir, strlen(dir)) < 0) return 5;
        return 0;
      },
      &path);
  ASSERT_EQ(rc, 0) << path;
  EXPECT_EQ(path.rfind(base_ + "/", 0), 0u) << path;  // made under $TMPDIR
  EXPECT_FALSE(fs::exists(path)) << path;
}

TEST_F(TempDir, AChildsExitLeavesTheParentsFolder) {
  char dir[4096];
  // The parent asks before the fork, so the child starts with the memory of a folder already made.
  // It must neither hand that one out nor remove it on exit.
  ASSERT_EQ(KVX_GetTempDir(dir, sizeof(dir), 1), 1);
  std::string childDir;
  int rc = RunChild(
      [](int fd) {
        char own[4096];
        if (!KVX_GetTempDir(own, sizeof(own), 1)) return 2;
        if (write(fd, own, strlen(own)) < 0) return 3;
        return 0;
      },
      &childDir);
  ASSERT_EQ(rc, 0);
  EXPECT_NE(childDir, dir);  // a folder of its own
  EXPECT_FALSE(fs::exists(childDir));
  EXPECT_TRUE(fs::is_directory(dir));
}

}  // namespace
