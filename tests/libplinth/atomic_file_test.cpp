// What a save does to what its path names: files made or replaced whole,
// links followed and kept, devices and FIFOs written as they are, folders
// refused, and made-up names that never replace anything, even when two
// processes pick the same one at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/fifo_reader.h"
#include "libplinth/KVX_AtomicFile.h"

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
      {"links to a file: followed, the links kept",
       [&] {
         Store(At("real.txt"), "old bytes");
         fs::create_symlink("real.txt", At("hop"));
         fs::create_symlink(At("hop"), At("link.txt"));
         return At("link.txt");
       },
       1, 0,
       [&](const std::string& path) {
         EXPECT_TRUE(fs::is_symlink(path));
         EXPECT_EQ(fs::read_symlink(path), At("hop"));
         EXPECT_TRUE(fs::is_symlink(At("hop")));
         EXPECT_EQ(Contents(At("real.txt")), doc);
       }},
      {"dangling link: its file made, the link kept",
       [&] { fs::create_symlink("later.txt", At("dangling")); return At("dangling"); }, 1, 0,
       [&](const std::string& path) {
         EXPECT_TRUE(fs::is_symlink(path));
         EXPECT_EQ(Contents(At("later.txt")), doc);
       }},
      {"folder: refused", [&] { fs::create_directory(At("dir")); return At("dir"); }, 0, EISDIR,
       [&](const std::string& path) { EXPECT_TRUE(fs::is_empty(path)); }},
      {"link to a folder: refused",
       [&] { fs::create_directory(At("dir2")); fs::create_symlink("dir2", At("dirlink")); return At("dirlink"); }, 0,
       EISDIR, [&](const std::string& path) { EXPECT_TRUE(fs::is_symlink(path)); }},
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

    // This process's own descriptor, the way /dev/stdout names it: a link
    // into /proc/self/fd, which names no file to replace.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const std::string out = At(byName ? "stdout-a" : "stdout-b");
    fs::create_symlink("/proc/self/fd/" + std::to_string(pipeFds[1]), out);
    std::string drained;
    std::thread drain([&] { drained = ReadAllFrom(pipeFds[0]); });
    EXPECT_EQ(Save(out, doc, byName, &error), 1) << error;
    close(pipeFds[1]);  // the save's own copy is closed: the reader sees the end
    drain.join();
    close(pipeFds[0]);
    EXPECT_EQ(drained, doc);
    EXPECT_TRUE(fs::is_symlink(out));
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
