// The copy test commands: three copies into an emptied destination, the
// checks on the copy engine's counters, and the destinations it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/shared_users.h"
#include "e2e/cli_tool.h"
#include "e2e/pty_tool.h"

namespace {

// What the terminal shows once the progress lines have erased themselves.
std::string Shown(const std::string& out) {
  std::string shown;
  for (char c : out)
    if (c != '\b') shown += c;
  return shown;
}

class CliCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_tree.File("src/big.bin", 200000) && m_tree.File("src/sub/large.bin", 70000) &&
                m_tree.File("src/sub/deep/small.txt", 10) && m_tree.Dir("src/empty") && m_tree.Dir("dst"));
    ASSERT_EQ(symlink("sub/deep/small.txt", m_tree.At("src/link").c_str()), 0);
    // Kept read-only by the copy (-attr): the damage must get through it.
    ASSERT_EQ(chmod(m_tree.At("src/sub/large.bin").c_str(), 0444), 0);
  }
  // The tool's home folder is the private one.
  QvToolRun Run(std::vector<std::string> args) {
    return QvRunTool(m_home.Path(), args, "HOME=" + QvShellQuote(m_home.Path()));
  }

  QvTempHome m_home;
  QvCliTree m_tree;
};

TEST_F(CliCopyTest, ThreeCopiesRestoreTheDamagedFiles) {
  // A file left in the destination from before is cleared away.
  ASSERT_TRUE(m_tree.File("dst/old/leftover", 5));
  QvToolRun run = Run({"-copy_test", "-source", m_tree.At("src"), "-dest", m_tree.At("dst"), "-attr", "-dtime"});
  const std::string out = Shown(run.out);
  EXPECT_EQ(run.exitCode, 0) << out << run.err;
  EXPECT_TRUE(QvHas(out, "\n0000 ----------------------------- 261 " + m_tree.At("src") + "\n\n")) << out;
  EXPECT_TRUE(QvHas(out, "Clear Destination Directory ... OK\n"));
  EXPECT_EQ(QvCountOf(out, "Comparing Source and Destination ... OK\n"), 2u) << out;
  EXPECT_TRUE(QvHas(out, "Total: 4 Files, ")) << out;
  EXPECT_TRUE(QvHas(out, "Copy: 0, 0 Bytes, ")) << out;  // the second copy
  EXPECT_TRUE(QvHas(out, "Modifying Files ... 2 Files, ")) << out;
  EXPECT_TRUE(QvHas(out, "Copy: 2, ")) << out;
  EXPECT_FALSE(std::filesystem::exists(m_tree.At("dst/old")));
  EXPECT_TRUE(std::filesystem::is_symlink(m_tree.At("dst/src/link")));
  EXPECT_TRUE(std::filesystem::is_directory(m_tree.At("dst/src/empty")));
  struct stat st;
  ASSERT_EQ(stat(m_tree.At("dst/src/sub/large.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(CliCopyTest, EveryMethodAndWorkerCount) {
  QvToolRun run = Run({"-copy_test_ex", "-source", m_tree.At("src"), "-dest", m_tree.At("dst")});
  const std::string out = Shown(run.out);
  EXPECT_EQ(run.exitCode, 0) << out << run.err;
  std::string headers;
  for (size_t at = out.find(" CPM:"); at != std::string::npos; at = out.find(" CPM:", at + 1))
    headers += out.substr(at + 1, out.find(' ', at + 1) - at - 1) + out.substr(out.find(' ', at + 1), 4) + ";";
  EXPECT_EQ(headers, "CPM:0 W:1;CPM:0 W:2;CPM:0 W:4;CPM:1 W:1;CPM:1 W:2;CPM:1 W:4;CPM:3 W:1;CPM:3 W:2;CPM:3 W:4;")
      << out;
  EXPECT_EQ(QvCountOf(out, "Comparing Source and Destination ... OK\n"), 18u);
}

// A destination that is a link is refused before anything is cleared,
// whoever made it: one of the runner's own, and (as root) one that bob made
// in his folder to alice's private folder. What the link leads to keeps its
// files, and no copy goes there.
TEST_F(CliCopyTest, ADestinationThatIsALinkIsNeverCleared) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(m_tree.File("elsewhere/keep", 5));
  ASSERT_EQ(symlink(m_tree.At("elsewhere").c_str(), m_tree.At("mine").c_str()), 0);
  std::vector<std::pair<std::string, std::string>> cases = {{m_tree.At("mine"), m_tree.At("elsewhere/keep")}};
  if (geteuid() == 0) {
    // bob: daemon (1), alice: nobody (65534).
    ASSERT_TRUE(m_tree.File("alice/private", 7) && m_tree.Dir("bob"));
    ASSERT_EQ(chmod(m_tree.Path().c_str(), 0755), 0);
    ASSERT_EQ(chown(m_tree.At("alice").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(m_tree.At("alice/private").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(m_tree.At("alice").c_str(), 0700), 0);
    ASSERT_EQ(chown(m_tree.At("bob").c_str(), 1, 1), 0);
    ASSERT_EQ(symlink(m_tree.At("alice").c_str(), m_tree.At("bob/dest").c_str()), 0);
    ASSERT_EQ(lchown(m_tree.At("bob/dest").c_str(), 1, 1), 0);
    cases.emplace_back(m_tree.At("bob/dest"), m_tree.At("alice/private"));
  }
  for (const auto& c : cases) {
    QvToolRun run = Run({"-copy_test", "-source", m_tree.At("src"), "-dest", c.first});
    EXPECT_EQ(run.exitCode, 1) << c.first << run.out;
    EXPECT_TRUE(QvHas(run.out, "refusing to clear directory - " + c.first + "\n")) << c.first << run.out;
    EXPECT_FALSE(QvHas(run.out, "Clear Destination Directory")) << run.out;
    EXPECT_TRUE(fs::exists(c.second)) << c.second;
    EXPECT_FALSE(fs::exists(fs::path(c.second).parent_path() / "src")) << c.second;
  }
}

// In a shared group folder (2775, no sticky bit) bob renames alice's
// folder onto the destination's name before the run, or exchanges the two
// all through it: the test empties only a folder of the runner's own, held
// when it was judged; alice's files stay as they were.
TEST_F(CliCopyTest, AnotherUsersFolderAtTheDestinationIsNeverCleared) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the test makes users and acts as one of them";
  namespace fs = std::filesystem;
  QvSharedUsers users("qvcc");
  ASSERT_TRUE(users.Ok());
  ASSERT_TRUE(m_tree.Dir("group/dst") && m_tree.File("group/alice/private", 7) && m_tree.File("group/alice/sub/more", 9));
  ASSERT_EQ(chown(m_tree.At("group").c_str(), 0, users.team), 0);
  ASSERT_EQ(chmod(m_tree.At("group").c_str(), 02775), 0);
  for (const char* mine : {"group/alice", "group/alice/private", "group/alice/sub", "group/alice/sub/more"})
    ASSERT_EQ(chown(m_tree.At(mine).c_str(), users.alice, users.team), 0);
  ASSERT_EQ(chmod(m_tree.At("group/alice").c_str(), 0755), 0);
  const std::string dst = m_tree.At("group/dst");
  const std::string alice = m_tree.At("group/alice");
  auto aliceFiles = [&] {
    size_t files = 0;
    for (const char* name : {"group/dst", "group/alice", "group/dst.old"})
      for (const char* file : {"/private", "/sub/more"})
        files += fs::exists(m_tree.At(name) + file) ? 1 : 0;
    return files;
  };
  for (int racing : {0, 1}) {
    SCOPED_TRACE(racing ? "exchanged all through the run" : "renamed onto the name before the run");
    std::unique_ptr<QvExchanger> race;
    if (racing) {
      race = std::make_unique<QvExchanger>(users, users.bob, dst, alice);
      ASSERT_TRUE(race->Running());
    } else {
      ASSERT_TRUE(users.As(users.bob, [&] {
        return rename(dst.c_str(), (dst + ".old").c_str()) == 0 && rename(alice.c_str(), dst.c_str()) == 0;
      }));
    }
    QvToolRun run = Run({"-copy_test", "-source", m_tree.At("src"), "-dest", dst});
    if (race) race->Stop();
    EXPECT_EQ(aliceFiles(), 2u) << Shown(run.out);
    if (!racing) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_TRUE(QvHas(run.out, "refusing to clear directory - " + dst + ": it is a folder of user " +
                                     users.AliceName() + ", not of the user running the test\n"))
          << run.out;
      // Back as it was.
      ASSERT_EQ(rename(dst.c_str(), alice.c_str()), 0);
      ASSERT_EQ(rename((dst + ".old").c_str(), dst.c_str()), 0);
    }
  }
}

TEST_F(CliCopyTest, FailuresAndRefusals) {
  ASSERT_TRUE(m_tree.File("smallonly/a", 100) && m_tree.File("smallonly/b/c", 65536));
  QvToolRun small = Run({"-copy_test", "-source", m_tree.At("smallonly"), "-dest", m_tree.At("dst")});
  EXPECT_EQ(small.exitCode, 1);
  EXPECT_TRUE(QvHas(Shown(small.out), "Modifying Files ... 0 Files, 0 Bytes\n"));
  EXPECT_TRUE(QvHas(small.out, "ERROR: The third copy had nothing to copy again: no file of the source is larger "
                               "than 65536 bytes, so none was changed (the test needs at least one).\n"))
      << Shown(small.out);

  // Destinations whose clearing would destroy what is not a copy.
  ASSERT_TRUE(m_tree.File("dst/keep", 3));
  const std::string refused[] = {"/", m_tree.Path(), m_tree.At("src/sub"), m_home.Path()};
  for (const std::string& dest : refused) {
    QvToolRun run = Run({"-copy_test", "-source", m_tree.At("src"), "-dest", dest});
    EXPECT_EQ(run.exitCode, 1) << dest;
    EXPECT_TRUE(QvHas(run.out, "refusing to clear directory - " + dest + "\n")) << dest << run.out;
    EXPECT_FALSE(QvHas(run.out, "Clear Destination Directory")) << dest;
  }
  EXPECT_TRUE(std::filesystem::exists(m_tree.At("dst/keep")));
  EXPECT_TRUE(std::filesystem::exists(m_tree.At("src/sub/large.bin")));

  const struct {
    std::vector<std::string> args;
    const char* text;
  } missing[] = {
      {{"-copy_test"}, "Please, specify a source directory.\n"},
      {{"-copy_test", "-source", "/tmp"}, "Please, specify a destination directory.\n"},
      {{"-copy_test_ex", "-dest", "/tmp"}, "Please, specify a source directory.\n"},
  };
  for (const auto& one : missing) {
    QvToolRun run = Run(one.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QvHas(run.out, one.text)) << run.out;
  }
}

// On a terminal the test asks before it empties a destination that holds
// anything; only "yes" lets it go on. -help says that it empties it.
TEST_F(CliCopyTest, ATerminalIsAskedBeforeTheDestinationIsEmptied) {
  ASSERT_TRUE(m_tree.File("dst/mine/keep", 5));
  const struct {
    const char* answer;
    int exitCode;
    bool kept;
  } cases[] = {{"no", 1, true}, {"", 1, true}, {"yes", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    QvPtyTool tool(m_home.Path(), {"-copy_test", "-source", m_tree.At("src"), "-dest", m_tree.At("dst")});
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.WaitFor("The copy test removes everything in " + m_tree.At("dst") +
                             " before it copies into it. Remove what is there now? (yes/no): "))
        << tool.Text();
    tool.Type(std::string(c.answer) + "\n");
    EXPECT_EQ(tool.Finish(), c.exitCode) << Shown(tool.Text());
    EXPECT_EQ(std::filesystem::exists(m_tree.At("dst/mine/keep")), c.kept);
    EXPECT_EQ(QvHas(tool.Text(), "Nothing was removed from " + m_tree.At("dst") + ", and the copy test was not run."),
              c.kept)
        << Shown(tool.Text());
    EXPECT_EQ(QvHas(tool.Text(), "Clear Destination Directory"), !c.kept);
  }
  // An empty destination is nothing to ask about.
  std::filesystem::remove_all(m_tree.At("dst/src"));
  QvPtyTool quiet(m_home.Path(), {"-copy_test", "-source", m_tree.At("src"), "-dest", m_tree.At("dst")});
  EXPECT_EQ(quiet.Finish(), 0) << Shown(quiet.Text());
  EXPECT_FALSE(QvHas(quiet.Text(), "(yes/no)"));
  EXPECT_TRUE(QvHas(Run({"-help"}).out, "Tests the file copy engine: REMOVES EVERYTHING in the destination folder"));
}

TEST_F(CliCopyTest, SourceListFile) {
  ASSERT_TRUE(QvWriteBytes(m_tree.At("list.txt"), "\n" + m_tree.At("src") + "\n\n"));
  QvToolRun run = Run({"-copy_test", "-source", m_tree.At("list.txt"), "-dest", m_tree.At("dst"), "-cpm", "ft"});
  EXPECT_EQ(run.exitCode, 0) << Shown(run.out);
  EXPECT_EQ(QvCountOf(run.out, "0000 -----------------------------"), 1u);
  ASSERT_TRUE(QvWriteBytes(m_tree.At("empty.txt"), "\n\n"));
  QvToolRun none = Run({"-copy_test", "-source", m_tree.At("empty.txt"), "-dest", m_tree.At("dst")});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_FALSE(QvHas(none.out, "-----"));
}

}  // namespace
