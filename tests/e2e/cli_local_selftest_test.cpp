// The local self-test: the file scanner's totals against every analysis,
// and the exports of every format and mode.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/store_fixture.h"
#include "e2e/cli_tool.h"

namespace {

// Runs the tool's -test command on a small tree of awkward files and checks its printed results,
// exit code and exported files. SetUp builds the tree and a separate home folder for each test,
// and Run points HOME at that folder, so the exports can be found and counted there. The tests
// cover a full pass, the choice of which tests run, refused arguments, and the database test
// without and then with a configured database.
class CliSelfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hard links, links and a sparse file: the scanner and the engine must
    // count them alike. A name with XML's special characters must survive
    // the command file.
    ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("data/R&D <'x'>/b.bin", 300) && m_tree.Dir("home"));
    ASSERT_EQ(link(m_tree.At("data/a.txt").c_str(), m_tree.At("data/R&D <'x'>/a-link").c_str()), 0);
    // The target is relative to the link's own folder, so it leads to data/a.txt wherever the tree
    // stands.
    ASSERT_EQ(symlink("a.txt", m_tree.At("data/soft").c_str()), 0);
    int fd = open(m_tree.At("data/sparse").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length to 50 << 20 = 52,428,800 bytes without writing data. The 5000 and 300 bytes
    // of the other files bring it to 52,434,100, about 50.005 MB, which the tests expect as 50.01
    // MB.
    ASSERT_EQ(ftruncate(fd, 50 << 20), 0);
    close(fd);
  }
  QvToolRun Run(std::vector<std::string> args, const std::string& env = "") {
    return QvRunTool(m_home.Path(), args, "HOME=" + QvShellQuote(m_tree.At("home")) + " " + QvFontLeakEnv() + " " + env);
  }

  QvTempHome m_home;
  QvCliTree m_tree;
};

TEST_F(CliSelfTest, EveryTestPasses) {
  QvToolRun run = Run({"-test", m_tree.At("data")});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "001 -------------------------------------------------------\n\n001 Test File Scanner ")) << run.out;
  // Tests 001 to 028, with the database test among them: not asked for, it still reports Ok.
  EXPECT_EQ(QvCountOf(run.out, " ... Ok"), 28u) << run.out;
  // The five files are a.txt, b.bin, a-link, soft and sparse: the hard link and the symbolic link
  // count as one each.
  EXPECT_TRUE(QvHas(run.out, "005 Test Analyze Users HP                        ... Ok --> Files: 5, Space: 50.01 MB, "
                           "Users: 1, Scan: HPx2\n"))
      << run.out;
  EXPECT_TRUE(QvHas(run.out, "028 Test SQL Database                            ... Ok --> SQL Database Test Disabled\n"));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_tree.At("home")))
    if (entry.path().filename().string().rfind("quorvella_test_", 0) == 0) ++files;
  EXPECT_EQ(files, 22u);
}

TEST_F(CliSelfTest, RunSelection) {
  QvToolRun single = Run({"-test", m_tree.At("data"), "-single_test", "Test PDF Summary"});
  EXPECT_EQ(single.exitCode, 0) << single.out;
  // Everything after the banner is compared, so an extra test or a number heading would fail here.
  // The scanner runs first even when another test is the one chosen.
  EXPECT_EQ(single.out.substr(std::string(QvBanner()).size()),
            "Test File Scanner                            ... Ok --> Files: 5, Space: 50.01 MB\n"
            "Test PDF Summary                             ... Ok --> PDF Summary Saved To: quorvella_test_summary.pdf\n")
      << single.out;

  QvToolRun twice = Run({"-test", m_tree.At("data"), "-i", "2", "-stop_test", "Test Analyze"});
  EXPECT_EQ(twice.exitCode, 0);
  // Two rounds of two tests, the scanner and the named stop test, which is itself run: 2 x 2 = 4.
  EXPECT_EQ(QvCountOf(twice.out, " ... Ok"), 4u) << twice.out;
  EXPECT_TRUE(QvHas(twice.out, "\n002 -------------------------------------------------------\n\n001 Test File Scanner"));

  QvToolRun late = Run({"-test", m_tree.At("data"), "-start_test", "Test QVR Report"});
  EXPECT_EQ(late.exitCode, 0);
  EXPECT_TRUE(QvHas(late.out, "001 Test File Scanner ") && QvHas(late.out, "027 Test QVR Report ") &&
              QvHas(late.out, "028 Test SQL Database ") && !QvHas(late.out, "002 Test Analyze"))
      << late.out;

  const struct {
    std::vector<std::string> args;
    std::string text;
  } refused[] = {
      {{"-test", m_tree.At("data"), "-start_test", "Test File Scanner"}, "Invalid start test name - Test File Scanner\n"},
      {{"-test", m_tree.At("data") + ";" + m_tree.At("none")}, m_tree.At("none") + " - Test directory does not exist.\n"},
      {{"-test"}, "Test directory is missing.\n"},
  };
  for (const auto& one : refused) {
    QvToolRun run = Run(one.args);
    EXPECT_EQ(run.exitCode, 1) << one.text;
    EXPECT_TRUE(QvHas(run.out, one.text)) << run.out;
  }
}

TEST_F(CliSelfTest, DatabaseTest) {
  std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  if (!skip.empty()) GTEST_SKIP() << skip;
  // Runs before the profile is edited: with -test_database a disabled database is an error, not
  // the Ok of a plain run.
  QvToolRun off = Run({"-test", m_tree.At("data"), "-single_test", "Test SQL Database", "-test_database"});
  EXPECT_EQ(off.exitCode, 1);
  EXPECT_TRUE(QvHas(off.out, "Error --> SQL Database is Disabled in User Configuration\n")) << off.out;

  QvSqlBackend backend(QvSqlBackend::kSqlite, m_tree.Path());
  ASSERT_TRUE(QvEditProfile([&](KVX_SizeConfigUser* user) { backend.Configure(user); }));
  QvToolRun run = Run({"-test", m_tree.At("data"), "-single_test", "Test SQL Database", "-test_database"},
                      "ASAN_OPTIONS=detect_leaks=0");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "Ok --> Report Saved to the SQL Database\n")) << run.out;
}

}  // namespace
