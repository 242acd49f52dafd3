// What a save does to what its path names: a new file of the saver's own,
// or one of his own files replaced whole with its mode; no link followed at
// the last name, another user's file, link or FIFO kept as it is, devices
// and FIFOs of the saver's own written as they are (never waited on without
// a bound), folders refused, and made-up names that never replace anything,
// even when two processes pick the same one at once.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/fifo_reader.h"
#include "common/temp_swapper.h"
#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void Store(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string ReadAllFrom(int fd) {
  std::string bytes;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof(chunk))) > 0) bytes.append(chunk, static_cast<size_t>(n));
  return bytes;
}

class AtomicFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qvatomicXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string At(const std::string& name) const { return m_dir + "/" + name; }
  // A device of the kind /dev/null (1, 3) or /dev/full (1, 7): a private node
  // when this may make one, so a fault can never replace the system's own.
  std::string Device(const std::string& name, unsigned minor) const {
    if (geteuid() == 0 && mknod(At(name).c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return At(name);
    return minor == 3 ? "/dev/null" : "/dev/full";
  }
  // Names in the folder, hidden temporaries included.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) names.insert(entry.path().filename());
    return names;
  }

  std::string m_dir;
};

// The document goes through Write, or (the writers that take a file name)
// into the file GetTempPath names.
int Save(const std::string& path, const std::string& bytes, bool byName, uint32_t* error, uint32_t flags = 0,
         std::string* written = nullptr) {
  KVX_AtomicFile file;
  if (!file.Open(path.c_str(), error, flags)) return 0;
  if (byName) {
    const char* temp = file.GetTempPath();
    if (temp[0] == 0) return 0;
    Store(temp, bytes);
  } else if (!file.Write(bytes.data(), bytes.size(), error)) {
    return 0;
  }
  if (!file.Commit(error)) return 0;
  if (written != nullptr) *written = file.GetPath();
  return 1;
}

TEST_F(AtomicFileTest, TargetsAsTheirKindAsks) {
  const std::string doc = "the report\n";
  struct Case {
    const char* what;
    std::function<std::string()> make;          // the path to save to
    int saved;                                  // Commit's result
    uint32_t error;                             // when not saved
    std::function<void(const std::string&)> check;  // on disk afterwards, given the path
  };
  const Case cases[] = {
      {"new file", [&] { return At("new.txt"); }, 1, 0,
       [&](const std::string& path) { EXPECT_EQ(Contents(path), doc); }},
      {"existing regular file: replaced", [&] { Store(At("old.txt"), "old bytes"); return At("old.txt"); }, 1, 0,
       [&](const std::string& path) {
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
         EXPECT_EQ(Contents(path), doc);
       }},
      {"a link of its own to a file: never followed, both kept",
       [&] {
         Store(At("real.txt"), "old bytes");
         fs::create_symlink("real.txt", At("link.txt"));
         return At("link.txt");
       },
       0, KVX_ERR_NOT_REGULAR,
       [&](const std::string& path) {
         EXPECT_EQ(fs::read_symlink(path), "real.txt");
         EXPECT_EQ(Contents(At("real.txt")), "old bytes");
       }},
      {"dangling link: nothing made",
       [&] { fs::create_symlink("later.txt", At("dangling")); return At("dangling"); }, 0, KVX_ERR_NOT_REGULAR,
       [&](const std::string& path) {
         EXPECT_TRUE(fs::is_symlink(path));
         EXPECT_FALSE(fs::exists(At("later.txt")));
       }},
      {"folder: refused", [&] { fs::create_directory(At("dir")); return At("dir"); }, 0, EISDIR,
       [&](const std::string& path) { EXPECT_TRUE(fs::is_empty(path)); }},
      {"link to a folder: refused, nothing made in it",
       [&] { fs::create_directory(At("dir2")); fs::create_symlink("dir2", At("dirlink")); return At("dirlink"); }, 0,
       KVX_ERR_NOT_REGULAR, [&](const std::string& path) {
         EXPECT_TRUE(fs::is_symlink(path));
         EXPECT_TRUE(fs::is_empty(At("dir2")));
       }},
      {"null device: written, still the device", [&] { return Device("null", 3); }, 1, 0,
       [&](const std::string& path) { EXPECT_TRUE(fs::is_character_file(path)); }},
      {"full device: the device's error", [&] { return Device("full", 7); }, 0, ENOSPC,
       [&](const std::string& path) { EXPECT_TRUE(fs::is_character_file(path)); }},
  };
  for (bool byName : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (byName ? " (by name)" : " (by writes)"));
      fs::remove_all(m_dir);
      fs::create_directory(m_dir);
      const std::string path = c.make();
      uint32_t error = 0;
      EXPECT_EQ(Save(path, doc, byName, &error), c.saved);
      if (!c.saved) {
        EXPECT_EQ(error, c.error);
      }
      c.check(path);
      for (const std::string& name : Names()) EXPECT_NE(name[0], '.') << "a temporary was left: " << name;
    }
  }
}

TEST_F(AtomicFileTest, StreamsAreWrittenWhereTheyLead) {
  const std::string doc(200000, 'r');  // more than a pipe holds: the reader drains it as it comes
  for (bool byName : {false, true}) {
    SCOPED_TRACE(byName ? "by name" : "by writes");
    // A FIFO with a reader at the other end.
    const std::string fifo = At(byName ? "fifo-a" : "fifo-b");
    QvFifoReader reader(fifo);
    ASSERT_TRUE(reader.IsOpen());
    uint32_t error = 0;
    EXPECT_EQ(Save(fifo, doc, byName, &error), 1) << error;
    const std::string got = reader.Finish();
    EXPECT_EQ(got.size(), doc.size());
    EXPECT_TRUE(got == doc);
    EXPECT_TRUE(fs::is_fifo(fifo));

    // This process's own descriptor, as /dev/fd/N or /proc/self/fd/N names
    // it: no file to replace.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const std::string out = (byName ? "/dev/fd/" : "/proc/self/fd/") + std::to_string(pipeFds[1]);
    std::string drained;
    std::thread drain([&] { drained = ReadAllFrom(pipeFds[0]); });
    EXPECT_EQ(Save(out, doc, byName, &error), 1) << error;
    close(pipeFds[1]);  // the save's own copy is closed: the reader sees the end
    drain.join();
    close(pipeFds[0]);
    EXPECT_EQ(drained, doc);
  }
}

TEST_F(AtomicFileTest, MadeUpNamesNeverReplace) {
  const std::string name = At("quorvella_report_20261214_101500.txt");
  Store(At("victim.txt"), "keep me");
  std::vector<std::string> taken;
  for (int i = 0; i < 3; ++i) {
    std::string written;
    uint32_t error = 0;
    ASSERT_EQ(Save(name, "report " + std::to_string(i), i == 1, &error, KVX_ATOMIC_NEW_NAME, &written), 1);
    taken.push_back(written);
    if (i == 0) {
      // Something already at the next name, a link among them, is someone else's.
      fs::create_symlink("victim.txt", At("quorvella_report_20261214_101500-2.txt"));
    }
  }
  EXPECT_EQ(taken, (std::vector<std::string>{name, At("quorvella_report_20261214_101500-3.txt"),
                                             At("quorvella_report_20261214_101500-4.txt")}));
  EXPECT_EQ(Contents(taken[0]), "report 0");
  EXPECT_EQ(Contents(taken[2]), "report 2");
  EXPECT_EQ(Contents(At("victim.txt")), "keep me");

  // Processes that pick one name at the same moment each get their own.
  constexpr int kProcesses = 8;
  const std::string shared = At("quorvella_summary_20261214_101501.html.zip");
  int gate[2];
  int results[2];
  ASSERT_EQ(pipe(gate), 0);
  ASSERT_EQ(pipe(results), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char go;
      close(gate[1]);
      if (read(gate[0], &go, 1) != 1) _exit(2);
      KVX_AtomicFile file;
      uint32_t error = 0;
      const std::string doc = "process " + std::to_string(i);
      if (!file.Open(shared.c_str(), &error, KVX_ATOMIC_NEW_NAME) || !file.Write(doc.data(), doc.size()) ||
          !file.Commit(&error))
        _exit(1);
      const std::string line = std::string(file.GetPath()) + "\n";
      _exit(write(results[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 3);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(results[1]);
  const std::string go(kProcesses, 'g');
  ASSERT_EQ(write(gate[1], go.data(), go.size()), static_cast<ssize_t>(go.size()));
  close(gate[1]);
  const std::string lines = ReadAllFrom(results[0]);
  close(results[0]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> names;
  std::set<std::string> docs;
  std::istringstream in(lines);
  for (std::string path; std::getline(in, path);) {
    names.insert(path);
    docs.insert(Contents(path));
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kProcesses)) << lines;
  EXPECT_EQ(docs.size(), static_cast<size_t>(kProcesses));
  EXPECT_EQ(names.count(shared), 1u);
  EXPECT_EQ(names.count(At("quorvella_summary_20261214_101501-8.html.zip")), 1u) << lines;
}

constexpr uid_t kNobody = 65534;
constexpr uid_t kOther = 1234;  // a third user, with no account

// Runs fn in a child process as uid (and its gid); fn's result comes back,
// or -1 when the child could not become that user.
int RunAs(uid_t uid, const std::function<int()>& fn) {
  int result[2];
  if (pipe(result) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(result[0]);
    if (uid != geteuid() && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
                             setresuid(uid, uid, uid) != 0))
      _exit(2);
    const int value = fn();
    _exit(write(result[1], &value, sizeof(value)) == sizeof(value) ? 0 : 3);
  }
  close(result[1]);
  int value = -1;
  if (pid < 0 || read(result[0], &value, sizeof(value)) != sizeof(value)) value = -1;
  close(result[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return value;
}

// 0 when saved, else the error.
int SaveCode(const std::string& path, const std::string& bytes, uint32_t flags) {
  uint32_t error = 0;
  return Save(path, bytes, false, &error, flags) ? 0 : static_cast<int>(error);
}

struct stat Stat(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info;
}

TEST_F(AtomicFileTest, TrustsOnlyWhatTheSavingUserMayTrust) {
  if (geteuid() != 0) GTEST_SKIP() << "plants files as other users: needs root";
  const std::string doc = "the report\n";
  // The test folder: a folder every user may write (sticky, as /tmp), one
  // of root's, and one of nobody's.
  ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
  struct Case {
    const char* what;
    uid_t as;
    uint32_t flags;
    std::function<std::string()> make;        // the path saved to
    int code;                                 // SaveCode's result
    std::function<void(const std::string&)> check;
  };
  // victim.txt: root's, in root's folder; its inode and bytes must survive.
  auto plantVictim = [&] {
    fs::create_directory(At("root"));
    Store(At("root/victim.txt"), "keep");
    chmod(At("root/victim.txt").c_str(), 0644);
  };
  auto victimKept = [&](ino_t inode) {
    EXPECT_EQ(Contents(At("root/victim.txt")), "keep");
    EXPECT_EQ(Stat(At("root/victim.txt")).st_ino, inode);
  };
  auto shared = [&] {
    fs::create_directory(At("shared"));
    chmod(At("shared").c_str(), 01777);
  };
  auto link = [&](const std::string& to, const std::string& at, uid_t owner) {
    fs::create_symlink(to, At(at));
    EXPECT_EQ(lchown(At(at).c_str(), owner, owner), 0);
  };
  // nobody's file open to all, or nobody's FIFO with nobody's reader at its
  // other end, planted at name.
  auto plantFile = [&](const std::string& name) {
    Store(At(name), "planted");
    chown(At(name).c_str(), kNobody, kNobody);
    chmod(At(name).c_str(), 0666);
    return Stat(At(name)).st_ino;
  };
  auto plantedKept = [&](const std::string& path, ino_t inode) {
    const struct stat now = Stat(path);
    EXPECT_EQ(Contents(path), "planted");
    EXPECT_EQ(now.st_ino, inode);
    EXPECT_EQ(now.st_uid, kNobody);
    EXPECT_EQ(now.st_mode & 07777, 0666u);
  };
  std::unique_ptr<QvFifoReader> reader;
  auto plantFifo = [&](const std::string& name) {
    reader = std::make_unique<QvFifoReader>(At(name));
    chown(At(name).c_str(), kNobody, kNobody);
    chmod(At(name).c_str(), 0666);
    return At(name);
  };
  auto fifoUnread = [&](const std::string& path) {
    EXPECT_TRUE(fs::is_fifo(path));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Finish(), "");
  };
  ino_t victim = 0;
  const Case cases[] = {
      {"root: a link another user planted in a shared folder is not followed", 0, 0,
       [&] { plantVictim(); shared(); link(At("root/victim.txt"), "shared/report.txt", kNobody);
             victim = Stat(At("root/victim.txt")).st_ino; return At("shared/report.txt"); },
       static_cast<int>(KVX_ERR_NOT_REGULAR),
       [&](const std::string& path) { victimKept(victim); EXPECT_TRUE(fs::is_symlink(path)); }},
      {"root: its own link at the name is not followed either", 0, 0,
       [&] { plantVictim(); shared(); link(At("root/victim.txt"), "shared/report.txt", 0);
             victim = Stat(At("root/victim.txt")).st_ino; return At("shared/report.txt"); },
       static_cast<int>(KVX_ERR_NOT_REGULAR),
       [&](const std::string& path) { victimKept(victim); EXPECT_TRUE(fs::is_symlink(path)); }},
      {"root: a store name never follows a link, whoever planted it", 0, KVX_ATOMIC_STORE,
       [&] { plantVictim(); link(At("root/victim.txt"), "report_000000.qvr", 0);
             victim = Stat(At("root/victim.txt")).st_ino; return At("report_000000.qvr"); },
       static_cast<int>(KVX_ERR_NOT_REGULAR),
       [&](const std::string& path) { victimKept(victim); EXPECT_TRUE(fs::is_symlink(path)); }},
      {"root: a store name holding a FIFO is refused, nobody waited on", 0, KVX_ATOMIC_STORE,
       [&] { mkfifo(At("profile.qvx").c_str(), 0600); return At("profile.qvx"); },
       static_cast<int>(KVX_ERR_NOT_REGULAR), [&](const std::string& path) { EXPECT_TRUE(fs::is_fifo(path)); }},
      {"root: a file another user planted in a shared folder is his, kept as it was", 0, 0,
       [&] { shared(); victim = plantFile("shared/report.txt"); return At("shared/report.txt"); },
       static_cast<int>(KVX_ERR_NOT_OWNER), [&](const std::string& path) { plantedKept(path, victim); }},
      {"root: a FIFO another user planted in a shared folder: its reader gets nothing", 0, 0,
       [&] { shared(); return plantFifo("shared/report.fifo"); }, static_cast<int>(KVX_ERR_NOT_OWNER), fifoUnread},
      {"root: a made-up name holding another user's file is theirs, never replaced", 0, KVX_ATOMIC_MADE_UP,
       [&] { shared(); victim = plantFile("shared/quorvella_report_000004.qvr");
             return At("shared/quorvella_report_000004.qvr"); },
       static_cast<int>(KVX_ERR_NOT_OWNER), [&](const std::string& path) { plantedKept(path, victim); }},
      {"root: a made-up name holding another user's FIFO is refused, its reader gets nothing", 0, KVX_ATOMIC_MADE_UP, [&] { shared(); return plantFifo("shared/quorvella_report_000004.qvr"); },
       static_cast<int>(KVX_ERR_NOT_REGULAR), fifoUnread},
      {"root: a made-up name never follows a link, even its own", 0, KVX_ATOMIC_MADE_UP,
       [&] { plantVictim(); link(At("root/victim.txt"), "quorvella_report_000004.qvr", 0);
             victim = Stat(At("root/victim.txt")).st_ino; return At("quorvella_report_000004.qvr"); },
       static_cast<int>(KVX_ERR_NOT_REGULAR),
       [&](const std::string& path) { victimKept(victim); EXPECT_TRUE(fs::is_symlink(path)); }},
      {"root: a made-up name holding its own file replaces it, private", 0, KVX_ATOMIC_MADE_UP,
       [&] { Store(At("quorvella_report_000004.qvr"), "old"); chmod(At("quorvella_report_000004.qvr").c_str(), 0600);
             return At("quorvella_report_000004.qvr"); },
       0, [&](const std::string& path) {
         EXPECT_EQ(Contents(path), doc);
         EXPECT_EQ(Stat(path).st_mode & 07777, 0600u);
       }},
      {"root: a FIFO nobody reads is refused at once", 0, 0,
       [&] { mkfifo(At("out.fifo").c_str(), 0600); return At("out.fifo"); },
       static_cast<int>(KVX_ERR_NO_READER), [&](const std::string& path) { EXPECT_TRUE(fs::is_fifo(path)); }},
      {"nobody: a link a third user planted in a shared folder is not followed", kNobody, 0,
       [&] { shared(); Store(At("shared/mine.txt"), "keep"); chown(At("shared/mine.txt").c_str(), kNobody, kNobody);
             link("mine.txt", "shared/report.txt", kOther); victim = Stat(At("shared/mine.txt")).st_ino;
             return At("shared/report.txt"); },
       static_cast<int>(KVX_ERR_NOT_REGULAR), [&](const std::string&) {
         EXPECT_EQ(Contents(At("shared/mine.txt")), "keep");
         EXPECT_EQ(Stat(At("shared/mine.txt")).st_ino, victim);
       }},
      {"nobody: its own link in a shared folder is not followed", kNobody, 0,
       [&] { fs::create_directory(At("own")); chown(At("own").c_str(), kNobody, kNobody);
             Store(At("own/mine.txt"), "keep"); chown(At("own/mine.txt").c_str(), kNobody, kNobody); shared();
             link(At("own/mine.txt"), "shared/report.txt", kNobody); return At("shared/report.txt"); },
       static_cast<int>(KVX_ERR_NOT_REGULAR), [&](const std::string& path) {
         EXPECT_EQ(Contents(At("own/mine.txt")), "keep");
         EXPECT_TRUE(fs::is_symlink(path));
       }},
      {"nobody: a folder on the way that is a third user's link is not taken", kNobody, 0,
       [&] { shared(); fs::create_directory(At("own")); chown(At("own").c_str(), kNobody, kNobody);
             link(At("own"), "shared/there", kOther); return At("shared/there/report.txt"); },
       static_cast<int>(KVX_ERR_UNSAFE_LINK), [&](const std::string&) { EXPECT_TRUE(fs::is_empty(At("own"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_dir);
    fs::create_directory(m_dir);
    chmod(m_dir.c_str(), 0755);
    const std::string path = c.make();
    const int code = RunAs(c.as, [&] { return SaveCode(path, doc, c.flags); });
    EXPECT_EQ(code, c.code);
    c.check(path);
    reader.reset();
    for (const auto& entry : fs::recursive_directory_iterator(m_dir))
      EXPECT_EQ(entry.path().filename().string().find(".report"), std::string::npos) << entry.path();
  }
}

// A file of the saver's own is replaced by a new one with its mode and
// group; another user's file is never replaced, not even by root or by a
// user its group lets write it: it stays his, with his bytes and mode.
TEST_F(AtomicFileTest, ReplacedFilesKeepModeAndOwner) {
  const std::string doc = "the report\n";
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;  // -1: the saver
    gid_t group;  // -1: the saver's
    uid_t saver;  // -1: this process
    int code;
  };
  const uid_t self = static_cast<uid_t>(-1);
  const gid_t same = static_cast<gid_t>(-1);
  std::vector<Case> cases = {
      {"open.txt", 0664, self, same, self, 0},
      {"private.txt", 0600, self, same, self, 0},
  };
  if (root) {
    const std::vector<Case> others = {
        {"grouped.txt", 0640, self, kNobody, self, 0},
        {"theirs.txt", 0640, kOther, kOther, self, static_cast<int>(KVX_ERR_NOT_OWNER)},
        {"theirs-open.txt", 0666, kOther, kOther, self, static_cast<int>(KVX_ERR_NOT_OWNER)},
        // nobody may write it through its group, and still does not replace it.
        {"group-writable.txt", 0660, kOther, kNobody, kNobody, static_cast<int>(KVX_ERR_NOT_OWNER)},
        {"its-own.txt", 0644, kNobody, kNobody, kNobody, 0},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = At(c.name);
    Store(path, "old");
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    if (c.owner != self || c.group != same) {
      ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
    }
    const struct stat before = Stat(path);
    const int code = c.saver == self ? SaveCode(path, doc, 0) : RunAs(c.saver, [&] { return SaveCode(path, doc, 0); });
    EXPECT_EQ(code, c.code);
    const struct stat after = Stat(path);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (c.code == 0) {
      EXPECT_EQ(Contents(path), doc);
      EXPECT_NE(after.st_ino, before.st_ino);  // replaced whole, not written over
    } else {
      EXPECT_EQ(Contents(path), "old");
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
  }
  // A new file is its owner's alone.
  ASSERT_EQ(SaveCode(At("new.txt"), doc, 0), 0);
  EXPECT_EQ(Stat(At("new.txt")).st_mode & 07777, KVX_NEW_FILE_MODE);
  EXPECT_EQ(Stat(At("new.txt")).st_uid, geteuid());
  for (const std::string& name : Names()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// A store name in a folder every user may write, as root: what another user
// planted there (a file, a link, a FIFO), before the store's first save or
// after it, is refused and stays as it was; nothing of the store reaches it.
// What the store itself writes is root's, 0600, whatever it replaced.
TEST_F(AtomicFileTest, StoreNamesHoldOnlyTheStoresOwnFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "plants files as another user: needs root";
  const std::string doc = "the store's report\n";
  ASSERT_EQ(chmod(m_dir.c_str(), 01777), 0);
  fs::create_directory(At("root"));
  Store(At("root/secret"), "root only");
  ASSERT_EQ(chmod(At("root/secret").c_str(), 0600), 0);
  auto asNobody = [&](const std::function<int()>& plant) { ASSERT_EQ(RunAs(kNobody, plant), 0); };
  struct Case {
    const char* what;
    bool afterFirstSave;
    std::function<void(const std::string&)> plant;  // as nobody, at the name
    int code;                                       // the save's and the read's error
  };
  const Case cases[] = {
      {"nobody's file, mode 0666", false,
       [&](const std::string& at) {
         asNobody([&] {
           umask(0);
           const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
           return fd >= 0 && write(fd, "x\n", 2) == 2 && close(fd) == 0 ? 0 : 1;
         });
       },
       static_cast<int>(KVX_ERR_NOT_OWNER)},
      {"nobody's link to root's file", false,
       [&](const std::string& at) { asNobody([&] { return symlink(At("root/secret").c_str(), at.c_str()); }); },
       static_cast<int>(KVX_ERR_NOT_REGULAR)},
      {"nobody's FIFO", false, [&](const std::string& at) { asNobody([&] { return mkfifo(at.c_str(), 0666); }); },
       static_cast<int>(KVX_ERR_NOT_REGULAR)},
      // After a save nobody may not replace root's file in a sticky folder;
      // what is planted then is at the next name the store takes.
      {"nobody's file at the next name", true,
       [&](const std::string& at) { asNobody([&] { return Save(at, "x\n", false, nullptr) ? 0 : 1; }); },
       static_cast<int>(KVX_ERR_NOT_OWNER)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = At(std::string("report_") + (c.afterFirstSave ? "000001" : "000000") + ".qvr");
    fs::remove(name);
    fs::remove(At("report_000000.qvr"));
    if (c.afterFirstSave) ASSERT_EQ(SaveCode(At("report_000000.qvr"), doc, KVX_ATOMIC_STORE), 0);
    c.plant(name);
    const struct stat planted = Stat(name);
    const std::string bytes = S_ISREG(planted.st_mode) ? Contents(name) : "";
    EXPECT_EQ(SaveCode(name, doc, KVX_ATOMIC_STORE), c.code);
    uint32_t error = 0;
    EXPECT_EQ(KVX_OpenToRead(name.c_str(), KVX_ATOMIC_STORE, &error), -1);
    EXPECT_EQ(static_cast<int>(error), c.code);
    const struct stat after = Stat(name);
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(after.st_uid, kNobody);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    if (S_ISREG(after.st_mode)) EXPECT_EQ(Contents(name), bytes);
    EXPECT_EQ(Contents(At("root/secret")), "root only");
    for (const std::string& left : Names()) EXPECT_EQ(left.find(".tmp-"), std::string::npos) << left;
  }
  // The store's own file, however open it was, is replaced by a private one.
  Store(At("index.qvx"), "old");
  ASSERT_EQ(chmod(At("index.qvx").c_str(), 0664), 0);
  ASSERT_EQ(SaveCode(At("index.qvx"), doc, KVX_ATOMIC_STORE), 0);
  EXPECT_EQ(Stat(At("index.qvx")).st_mode & 07777, KVX_NEW_FILE_MODE);
  EXPECT_EQ(Stat(At("index.qvx")).st_uid, 0u);
  EXPECT_EQ(Contents(At("index.qvx")), doc);
}

// In a folder another user may rename in (0777, no sticky bit) he moves every
// temporary aside as it appears and puts his own file at its name. Whatever
// the kind of save (a store name, a made-up name replaced or new, a given
// name, a writer that takes the temporary's path, a save nested in that
// path as a document writer does it), a save that succeeds has published
// the file it wrote with its bytes, one that fails says why, and nothing of
// the saver's reaches his files.
TEST_F(AtomicFileTest, ASwappedTemporaryIsNeverPublishedNorWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "swaps files as another user: needs root";
  ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
  QvTempSwapper swapper;
  ASSERT_TRUE(swapper.Start(m_dir, ".", kNobody, kNobody));
  enum Writer { kWrite, kByName, kNested };
  const struct {
    const char* name;
    uint32_t flags;
    Writer writer;
  } kinds[] = {{"index.qvx", KVX_ATOMIC_STORE, kWrite},
               {"made.qvr", KVX_ATOMIC_MADE_UP, kByName},
               {"fresh.txt", KVX_ATOMIC_NEW_NAME, kNested},
               {"given.txt", 0, kWrite},
               {"given.pdf", 0, kNested}};
  int saved = 0;
  int refused = 0;
  for (int i = 0; i < 150; ++i) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(kind.name) + " #" + std::to_string(i));
      const std::string bytes = std::string(kind.name) + " save " + std::to_string(i) + "\n";
      KVX_AtomicFile file;
      uint32_t error = 0;
      ASSERT_TRUE(file.Open(At(kind.name).c_str(), &error, kind.flags)) << error;
      if (kind.writer == kWrite) {
        ASSERT_TRUE(file.Write(bytes.data(), bytes.size(), &error));
      } else if (kind.writer == kByName) {
        Store(file.GetTempPath(), bytes);
      } else {
        KVX_AtomicFile inner;
        ASSERT_TRUE(inner.Open(file.GetTempPath(), &error)) << error;
        ASSERT_TRUE(inner.Write(bytes.data(), bytes.size(), &error) && inner.Commit(&error)) << error;
      }
      if (file.Commit(&error)) {
        ++saved;
        const struct stat published = Stat(file.GetPath());
        EXPECT_TRUE(S_ISREG(published.st_mode) && published.st_uid == 0u) << file.GetPath();
        EXPECT_EQ(Contents(file.GetPath()), bytes) << file.GetPath();
      } else {
        ++refused;
        EXPECT_EQ(error, KVX_ERR_TEMP_SWAPPED);
      }
    }
  }
  const int swaps = swapper.Stop();
  std::cout << "[ note ] " << saved << " saved, " << refused << " refused, " << swaps << " swapped\n";
  for (const std::string& name : Names()) {
    const struct stat file = Stat(At(name));
    if (file.st_uid == kNobody) {
      EXPECT_EQ(Contents(At(name)), QvTempSwapper::kPlanted) << name;
      EXPECT_EQ(name[0], '.') << name << " was published";
    } else {
      // Only a temporary he moved aside is left besides what was published.
      EXPECT_TRUE(name.rfind("aside-", 0) == 0 || name[0] != '.') << name;
      EXPECT_EQ(file.st_mode & 077, 0u) << name;
    }
  }
}

TEST_F(AtomicFileTest, WaitsOnAReaderOnlyWhereAllowed) {
  const std::string doc(200000, 'r');  // more than a pipe holds
  // A process that may wait (the tool at its prompt) waits for the reader
  // as a shell redirection does; the reader comes after the writer opened.
  const std::string fifo = At("late.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);  // waits for the writer, as the writer waits for it
    if (fd >= 0) {
      got = ReadAllFrom(fd);
      close(fd);
    }
  });
  EXPECT_EQ(RunAs(geteuid(), [&] {
              KVX_AtomicFile::SetMayWait(1);
              return SaveCode(fifo, doc, 0);
            }),
            0);
  reader.join();
  EXPECT_TRUE(got == doc) << got.size();

  // A process that never waits gives up on a reader that holds the FIFO
  // but takes nothing once it is told to stop waiting (a server stopping).
  const std::string stuck = At("stuck.fifo");
  ASSERT_EQ(mkfifo(stuck.c_str(), 0600), 0);
  const int held = open(stuck.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  EXPECT_EQ(RunAs(geteuid(), [&] {
              KVX_AtomicFile::StopWaiting();
              return SaveCode(stuck, doc, 0);
            }),
            static_cast<int>(KVX_ERR_STOPPED));
  close(held);

  // The stop of a piece of work (a command's actions) reaches the saves of
  // the threads that work starts: a reader that takes nothing is given up
  // on at once, and a process that may wait stops waiting for a reader that
  // never comes.
  struct Saver : KVX_ThreadObj {
    std::string path;
    std::string bytes;
    std::atomic<int> code{-1};
    ~Saver() override {
      Unlock("test");
      Wait(KVX_INFINITE);
    }
    void ThreadFunc() override { code = SaveCode(path, bytes, 0); }
  };
  const std::string slow = At("slow.fifo");
  ASSERT_EQ(mkfifo(slow.c_str(), 0600), 0);
  const int taking = open(slow.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(taking, 0);
  for (int mayWait : {0, 1}) {
    SCOPED_TRACE(mayWait ? "may wait" : "never waits");
    for (const std::string& path : {slow, At("unread.fifo")}) {
      if (path != slow && !fs::exists(path)) ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      EXPECT_EQ(RunAs(geteuid(), [&] {
                  KVX_AtomicFile::SetMayWait(mayWait);
                  std::atomic<int> stop{1};
                  KVX_AtomicFile::SetThreadStop(&stop);
                  Saver saver;
                  saver.path = path;
                  saver.bytes = doc;
                  uint32_t error = 0;
                  if (!saver.Lock(&error)) return -1;
                  saver.Wait(KVX_INFINITE);
                  return saver.code.load();
                }),
                static_cast<int>(path == slow || mayWait ? KVX_ERR_STOPPED : KVX_ERR_NO_READER))
          << path;
    }
  }
  close(taking);

  // Nor does it wait without end for a reader that never comes.
  const std::string never = At("never.fifo");
  ASSERT_EQ(mkfifo(never.c_str(), 0600), 0);
  EXPECT_EQ(RunAs(geteuid(), [&] {
              KVX_AtomicFile::SetMayWait(1);
              return SaveCode(never, doc, 0);
            }),
            static_cast<int>(KVX_ERR_NO_READER));
}

TEST_F(AtomicFileTest, StoreFilesAreReadOnlyWhenRegular) {
  Store(At("index.qvx"), "bytes");
  fs::create_symlink("index.qvx", At("link.qvx"));
  ASSERT_EQ(mkfifo(At("fifo.qvx").c_str(), 0600), 0);
  const struct {
    const char* name;
    uint32_t flags;
    int code;
  } cases[] = {
      {"index.qvx", KVX_ATOMIC_STORE, 0},
      {"link.qvx", KVX_ATOMIC_STORE, static_cast<int>(KVX_ERR_NOT_REGULAR)},
      {"link.qvx", 0, 0},
      {"fifo.qvx", KVX_ATOMIC_STORE, static_cast<int>(KVX_ERR_NOT_REGULAR)},
      {"fifo.qvx", 0, static_cast<int>(KVX_ERR_NOT_REGULAR)},  // never waits for a writer
      {"missing.qvx", 0, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.flags ? " (store)" : ""));
    uint32_t error = 99;
    const int fd = KVX_OpenToRead(At(c.name).c_str(), c.flags, &error);
    EXPECT_EQ(static_cast<int>(error), c.code);
    EXPECT_EQ(fd >= 0, c.code == 0);
    if (fd >= 0) {
      EXPECT_EQ(ReadAllFrom(fd), "bytes");
      close(fd);
    }
  }
}

// What another user plants at a name in a folder he may write (sticky or
// not, shared with all or with a group), before the save or between its
// Open and its Commit, is his and is kept: root's save is refused, nothing
// of root's reaches the planter or a file outside the folder, nothing is
// waited on, and a save under a free name there is root's own, 0600.
TEST_F(AtomicFileTest, WhatAnotherUserPlantedIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "plants files as another user: needs root";
  const std::string doc = "root's listing\n";
  struct Folder {
    const char* what;
    mode_t mode;
    gid_t group;
  };
  const Folder folders[] = {{"sticky, every user's", 01777, 0},
                            {"a group's, set-group-id", 02775, kNobody},
                            {"every user's, not sticky", 0777, 0}};
  enum When { kBefore, kAfterOpen };
  struct Plant {
    const char* what;
    When when;
    std::function<int(const std::string& at)> make;  // as nobody
    int code;
  };
  const std::string secret = At("root/secret");
  const std::string rootDir = At("root/dir");
  const Plant plants[] = {
      {"an empty file", kBefore, [](const std::string& at) { return creat(at.c_str(), 0600) >= 0 ? 0 : 1; },
       static_cast<int>(KVX_ERR_NOT_OWNER)},
      {"a file that starts like ours", kBefore,
       [](const std::string& at) {
         umask(0);
         const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
         return fd >= 0 && write(fd, "Quorvella v", 11) == 11 && close(fd) == 0 ? 0 : 1;
       },
       static_cast<int>(KVX_ERR_NOT_OWNER)},
      {"a link to a root-only file", kBefore, [&](const std::string& at) { return symlink(secret.c_str(), at.c_str()); },
       static_cast<int>(KVX_ERR_NOT_REGULAR)},
      {"a link to a root-only folder", kBefore,
       [&](const std::string& at) { return symlink(rootDir.c_str(), at.c_str()); },
       static_cast<int>(KVX_ERR_NOT_REGULAR)},
      {"a dangling link", kBefore,
       [&](const std::string& at) { return symlink((rootDir + "/made.txt").c_str(), at.c_str()); },
       static_cast<int>(KVX_ERR_NOT_REGULAR)},
      {"a FIFO", kBefore, [](const std::string& at) { return mkfifo(at.c_str(), 0666); },
       static_cast<int>(KVX_ERR_NOT_OWNER)},
      {"a file, between Open and Commit", kAfterOpen,
       [](const std::string& at) { return creat(at.c_str(), 0644) >= 0 ? 0 : 1; }, EEXIST},
      {"a link, between Open and Commit", kAfterOpen,
       [&](const std::string& at) { return symlink(secret.c_str(), at.c_str()); }, EEXIST},
  };
  for (const Folder& folder : folders) {
    for (const Plant& plant : plants) {
      SCOPED_TRACE(std::string(plant.what) + " in a folder " + folder.what);
      fs::remove_all(m_dir);
      fs::create_directories(rootDir);
      ASSERT_EQ(chmod(At("root").c_str(), 0700), 0);
      Store(secret, "root only");
      ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
      const std::string shared = At("shared");
      fs::create_directory(shared);
      ASSERT_EQ(chown(shared.c_str(), 0, folder.group), 0);
      ASSERT_EQ(chmod(shared.c_str(), folder.mode), 0);
      ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
      const std::string name = shared + "/report.csv";
      // The planter holds his FIFO's other end open, as he would to read.
      int reader = -1;
      KVX_AtomicFile file;
      uint32_t error = 0;
      if (plant.when == kBefore) {
        ASSERT_EQ(RunAs(kNobody, [&] { return plant.make(name); }), 0);
        if (fs::is_fifo(fs::symlink_status(name))) reader = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      }
      const struct stat planted = Stat(name);
      int code = 0;
      if (!file.Open(name.c_str(), &error) || !file.Write(doc.data(), doc.size(), &error)) {
        code = static_cast<int>(error);
      } else {
        if (plant.when == kAfterOpen) {
          ASSERT_EQ(RunAs(kNobody, [&] { return plant.make(name); }), 0);
        }
        code = file.Commit(&error) ? 0 : static_cast<int>(error);
      }
      EXPECT_EQ(code, plant.code);
      const struct stat after = Stat(name);
      EXPECT_EQ(after.st_uid, kNobody);
      if (plant.when == kBefore) {
        EXPECT_EQ(after.st_ino, planted.st_ino);
      }
      if (S_ISREG(after.st_mode)) {
        EXPECT_NE(Contents(name), doc);
      }
      if (reader >= 0) {
        char byte;
        EXPECT_LE(read(reader, &byte, 1), 0) << "the planter read root's bytes";
        close(reader);
      }
      EXPECT_EQ(Contents(secret), "root only");
      EXPECT_TRUE(fs::is_empty(rootDir));
      for (const auto& entry : fs::directory_iterator(shared))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
      // A free name in the same folder is root's own, private.
      ASSERT_EQ(SaveCode(shared + "/plain.csv", doc, 0), 0);
      EXPECT_EQ(Stat(shared + "/plain.csv").st_uid, 0u);
      EXPECT_EQ(Stat(shared + "/plain.csv").st_mode & 07777, KVX_NEW_FILE_MODE);
    }
  }
}

TEST(AtomicFileNames, NumberGoesBeforeTheExtension) {
  const struct {
    const char* path;
    uint32_t n;
    const char* numbered;
  } cases[] = {
      {"/r/a_20261214_101500.qvr", 1, "/r/a_20261214_101500.qvr"},
      {"/r/a_20261214_101500.qvr", 2, "/r/a_20261214_101500-2.qvr"},
      {"/r/a.txt.zip", 3, "/r/a-3.txt.zip"},
      {"/r/a.ZIP", 2, "/r/a-2.ZIP"},
      {"/r.d/noext", 2, "/r.d/noext-2"},
      {"/r/.hidden", 2, "/r/.hidden-2"},
      {"plain.pdf", 10, "plain-10.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(KVX_NumberedName(c.path, c.n), c.numbered) << c.path;
}

}  // namespace
