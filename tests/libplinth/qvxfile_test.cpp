// The checked file form: header bytes, damage detection, atomic replacement
// under crashes and write failures, and keeping damaged files aside.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"

namespace {

// Gives each test a fresh folder of its own and removes it afterwards. Names() lists whatever lies
// in it, which is how the tests prove that no temporary file was left behind.
class QvxFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvxfile-XXXXXX";
    // mkdtemp writes the final name into pattern, hence the writable data(). dir_ is set only on
    // success; after a failure the test body is skipped, but TearDown still runs, with dir_ empty.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& name : Names()) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  // Returns a snapshot, so callers may unlink files while they loop over it. A folder that cannot
  // be opened gives an empty set.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
      closedir(d);
    }
    return names;
  }

  static std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Bypasses the checked writer to plant any content; the temporary stream is closed at the end of
  // the statement, so the data is in the file on return.
  static void WriteRaw(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  }
  // An ASSERT in a helper ends only the helper: the calling test goes on after a failed save.
  static void Save(const std::string& path, const std::string& body) {
    uint32_t error = 0;
    ASSERT_EQ(KVX_QvxWriteFile(path.c_str(), 1011, 9, body.data(), body.size(), &error), 1) << error;
  }

  std::string dir_;
};

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

}  // namespace

TEST_F(QvxFileTest, WritesHeaderThenBodyAndReadsThemBack) {
  std::string path = PathOf("a.qvx");
  Save(path, "body");
  std::string raw = ReadRaw(path);
  ASSERT_EQ(raw.size(), 28u + 4);
  // Numbers are stored lowest byte first: 1011 is 0x03F3, hence F3 03 00 00. The fields take 4 + 4
  // + 4 + 4 + 8 = 24 bytes, and the CRC fills the next 4, up to the body at 28.
  std::string expected = Bytes({'Q', 'V', 'X', 'F', 1, 0, 0, 0,  // magic, version, reserved
                                0xF3, 0x03, 0, 0, 9, 0, 0, 0,     // type 1011, format 9
                                4, 0, 0, 0, 0, 0, 0, 0});         // body length
  EXPECT_EQ(raw.substr(0, 24), expected);
  // The CRC covers the header's first 24 bytes and the body.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(raw.data()), 24);
  // crc32 continues from the value passed in, so two calls equal one over the joined bytes, with
  // the CRC field itself left out.
  crc = crc32(crc, reinterpret_cast<const Bytef*>("body"), 4);
  uint32_t stored = 0;
  // Starts at raw[27], the top byte; the unsigned cast keeps bytes of 0x80 and above from being
  // sign-extended into the result.
  for (int i = 3; i >= 0; --i) stored = (stored << 8) | static_cast<unsigned char>(raw[24 + i]);
  EXPECT_EQ(stored, crc);
  EXPECT_EQ(raw.substr(28), "body");

  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Names(), std::set<std::string>{"a.qvx"});

  std::string body;
  uint32_t type = 0, format = 0, error = 0;
  ASSERT_EQ(KVX_QvxReadFile(path.c_str(), &body, &type, &format, &error), 1);
  EXPECT_EQ(body, "body");
  EXPECT_EQ(type, 1011u);
  EXPECT_EQ(format, 9u);

  // An empty body and a replaced file.
  Save(path, "");
  ASSERT_EQ(KVX_QvxReadFile(path.c_str(), &body, &type, &format, &error), 1);
  EXPECT_EQ(body, "");
}

// The file is 28 + 14 = 42 bytes, giving 84 single-bit flips, 42 truncations from empty to one
// byte short, and one appended byte. Each must be reported as bad content and leave body and type
// as they were.
TEST_F(QvxFileTest, AnyChangedTruncatedOrAppendedByteIsDamage) {
  std::string path = PathOf("a.qvx");
  Save(path, "some body text");
  const std::string good = ReadRaw(path);
  std::vector<std::pair<std::string, std::string>> damaged;
  for (size_t i = 0; i < good.size(); ++i)
    for (int mask : {0x01, 0x80}) {
      std::string s = good;
      s[i] = static_cast<char>(s[i] ^ mask);
      damaged.push_back({"byte " + std::to_string(i) + " ^ " + std::to_string(mask), s});
    }
  for (size_t n = 0; n < good.size(); ++n) damaged.push_back({"cut to " + std::to_string(n), good.substr(0, n)});
  damaged.push_back({"appended", good + "x"});

  for (const auto& [what, content] : damaged) {
    WriteRaw(path, content);
    std::string body = "unchanged";
    uint32_t type = 7, error = 0;
    EXPECT_EQ(KVX_QvxReadFile(path.c_str(), &body, &type, nullptr, &error), 0) << what;
    EXPECT_EQ(error, KVX_ERR_BAD_CONTENT) << what;
    EXPECT_EQ(body, "unchanged") << what;
    EXPECT_EQ(type, 7u) << what;
  }
}

TEST_F(QvxFileTest, UnreadableOrMissingGivesErrno) {
  uint32_t error = 0;
  std::string body;
  EXPECT_EQ(KVX_QvxReadFile(PathOf("none.qvx").c_str(), &body, nullptr, nullptr, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
  // On Linux a folder can be opened for reading; it is read() that fails, with EISDIR.
  EXPECT_EQ(KVX_QvxReadFile(dir_.c_str(), &body, nullptr, nullptr, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(EISDIR));
}

TEST_F(QvxFileTest, WriteIntoMissingFolderFailsAndLeavesNothing) {
  uint32_t error = 0;
  EXPECT_EQ(KVX_QvxWriteFile(PathOf("missing/a.qvx").c_str(), 1, 1, "x", 1, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
  EXPECT_TRUE(Names().empty());
}

TEST_F(QvxFileTest, RefusesBodyOverTheLimitWithoutTouchingTheFile) {
  std::string path = PathOf("a.qvx");
  Save(path, "old");
  uint32_t error = 0;
  // Refused before the body is read, so any pointer serves.
  EXPECT_EQ(KVX_QvxWriteFile(path.c_str(), 1, 1, "x", KVX_QVX_MAX_BODY + 1, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(EFBIG));
  std::string body;
  ASSERT_EQ(KVX_QvxReadFile(path.c_str(), &body, nullptr, nullptr, &error), 1);
  EXPECT_EQ(body, "old");
  EXPECT_EQ(Names(), std::set<std::string>{"a.qvx"});
}

TEST_F(QvxFileTest, FailedWriteLeavesOldFileWholeAndNoTemporary) {
  std::string path = PathOf("a.qvx");
  Save(path, "old body");
  // A file size limit makes the write fail part way; the limit stays in the child.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Past the limit the kernel sends SIGXFSZ, which would kill the child; ignored, it lets
    // write() fail with EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string big(100000, 'n');
    uint32_t error = 0;
    int rc = KVX_QvxWriteFile(path.c_str(), 1011, 9, big.data(), big.size(), &error);
    // _exit keeps the child out of the rest of the test and of TearDown, which would delete the
    // parent's folder.
    _exit(rc == 0 && error == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EFBIG";
  std::string body;
  uint32_t error = 0;
  ASSERT_EQ(KVX_QvxReadFile(path.c_str(), &body, nullptr, nullptr, &error), 1);
  EXPECT_EQ(body, "old body");
  EXPECT_EQ(Names(), std::set<std::string>{"a.qvx"});
}

// Relies on a pipe: the writer sends one byte after each finished write, so the parent knows which
// writes had returned when it kills. The bodies differ in letter and length, which makes a mixture
// recognisable.
TEST_F(QvxFileTest, KilledWriterAlwaysLeavesOneWholeVersion) {
  std::string path = PathOf("a.qvx");
  const std::string bodyA(200000, 'A');
  const std::string bodyB = std::string(150000, 'B') + "end";
  Save(path, bodyA);
  auto readBack = [&path](std::string* body) {
    uint32_t error = 0;
    return KVX_QvxReadFile(path.c_str(), body, nullptr, nullptr, &error) == 1;
  };
  // A killed writer may leave its temporary behind; only the target matters.
  auto dropTemporaries = [this] {
    for (const std::string& name : Names())
      if (name != "a.qvx") unlink(PathOf(name).c_str());
  };

  // A write that has returned is what a kill leaves, whichever version it was.
  for (const std::string* body : {&bodyB, &bodyA}) {
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(done[0]);
      uint32_t error = 0;
      if (!KVX_QvxWriteFile(path.c_str(), 1011, 9, body->data(), body->size(), &error)) _exit(2);
      (void)!write(done[1], "w", 1);
      for (;;) pause();
    }
    // With the parent's copy of the write end closed, a writer that dies early gives end of file
    // here rather than an endless wait.
    close(done[1]);
    char mark = 0;
    const bool wrote = read(done[0], &mark, 1) == 1;
    close(done[0]);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(wrote) << "writer failed by itself";
    std::string survivor;
    ASSERT_TRUE(readBack(&survivor));
    // Compared inside EXPECT_TRUE so that a failure prints one letter and not the whole body.
    EXPECT_TRUE(survivor == *body) << survivor.substr(0, 1);
  }

  // Kills anywhere in a stream of writes: the file is always one whole
  // version, the last one written or the one under way when the kill came.
  // The writer tells each finished write, so the kill always lands after the
  // first one, where the versions alternate.
  std::mt19937 random(12345);
  for (int round = 0; round < 60; ++round) {
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(done[0]);
      for (int i = 0;; ++i) {
        const std::string& body = i % 2 ? bodyA : bodyB;
        uint32_t error = 0;
        if (!KVX_QvxWriteFile(path.c_str(), 1011, 9, body.data(), body.size(), &error)) _exit(2);
        (void)!write(done[1], "w", 1);
      }
    }
    close(done[1]);
    char mark = 0;
    const bool started = read(done[0], &mark, 1) == 1;
    // Where the kill lands varies; nothing below depends on it.
    usleep(std::uniform_int_distribution<int>(0, 5000)(random));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // An exit through _exit(2) is not a death by signal, so a failed write is told apart from the
    // kill.
    ASSERT_TRUE(started && WIFSIGNALED(status)) << "writer failed by itself";
    // Starts at 1 for the mark already read. The writer is dead, so the loop drains the marks left
    // in the pipe and stops at end of file.
    size_t finished = 1;
    while (read(done[0], &mark, 1) == 1) ++finished;
    close(done[0]);

    // Writes count from 1 here and from 0 in the child, so odd ones are B. After 3 marks, write 3
    // (B) had returned, and write 4 (A) may have replaced the file before its mark was sent.
    auto version = [&](size_t write) -> const std::string& { return write % 2 ? bodyB : bodyA; };
    std::string survivor;
    ASSERT_TRUE(readBack(&survivor)) << "round " << round;
    EXPECT_TRUE(survivor == version(finished) || survivor == version(finished + 1))
        << "round " << round << " after " << finished << " writes: " << survivor.substr(0, 1);
    dropTemporaries();
    // The next round starts from the first version again.
    if (survivor != bodyA) Save(path, bodyA);
  }
}

namespace {

std::vector<std::string> g_warnings;
int CollectWarnings(tagKVX_ERROR_DESCR* message, void*) {
  if (message->level == KVX_LEVEL_WARNING) g_warnings.push_back(message->text);
  return 1;
}

// Rebuilds the stamp the kept name is expected to carry: local time to the second, 15 characters.
std::string StampNow() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
  return stamp;
}

}  // namespace

TEST_F(QvxFileTest, KeepsDamagedFileAsideUnderAFreeName) {
  std::string path = PathOf("p.qvx");
  g_warnings.clear();
  KVX_SetErrorCallback(&CollectWarnings, nullptr);
  // Names already taken in this second push the new one to "-3"; a second
  // boundary between choosing and renaming just gives a fresh stamp, so retry.
  std::string kept, base;
  for (int attempt = 0; attempt < 5; ++attempt) {
    for (const std::string& name : Names()) unlink(PathOf(name).c_str());
    base = path + ".corrupt-" + StampNow();
    WriteRaw(base, "first");
    WriteRaw(base + "-2", "second");
    WriteRaw(path, "damaged");
    char out[KVX_PATH_SIZE] = "";
    ASSERT_EQ(KVX_KeepFileAside(path.c_str(), out, sizeof(out)), 1);
    kept = out;
    // The prefix matches only if both stamps fell in the same second; otherwise the next attempt
    // clears the folder and starts over.
    if (kept.compare(0, base.size(), base) == 0) break;
  }
  KVX_SetErrorCallback(nullptr, nullptr);
  EXPECT_EQ(kept, base + "-3");
  EXPECT_EQ(ReadRaw(kept), "damaged");
  EXPECT_EQ(ReadRaw(base), "first");
  EXPECT_EQ(ReadRaw(base + "-2"), "second");
  EXPECT_EQ(access(path.c_str(), F_OK), -1);
  ASSERT_FALSE(g_warnings.empty());
  EXPECT_NE(g_warnings.back().find(kept), std::string::npos) << g_warnings.back();
}

TEST_F(QvxFileTest, KeepFileAsideFailsWithoutRenamingWhenNameDoesNotFit) {
  std::string path = PathOf("p.qvx");
  WriteRaw(path, "damaged");
  char out[16] = "";
  // The suffix .corrupt- and the stamp alone take 24 characters, so no result fits in 16 bytes,
  // and the file must keep its name.
  EXPECT_EQ(KVX_KeepFileAside(path.c_str(), out, sizeof(out)), 0);
  EXPECT_EQ(Names(), std::set<std::string>{"p.qvx"});
  EXPECT_EQ(KVX_KeepFileAside(PathOf("none").c_str(), nullptr, 0), 0);
}
