// A server whose reports folder other users may write: the store's report
// names never lead to another file and never hold up a run or a stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/fifo_reader.h"
#include "e2e/cli_server.h"

namespace {

constexpr uid_t kNobody = 65534;

struct stat LStat(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info;
}

class CliServerSaveTargets : public QvCliServerTest {};

TEST_F(CliServerSaveTargets, PlantedNamesInASharedReportsFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "plants files as another user: needs root";
  const std::string reports = m_server.Home().Path() + "/reports";
  ASSERT_TRUE(std::filesystem::is_directory(reports)) << reports;
  ASSERT_EQ(chmod(reports.c_str(), 01777), 0);
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("data/sub/b.bin", 300));
  ASSERT_TRUE(QvWriteBytes(m_tree.At("victim.txt"), "keep"));
  ASSERT_EQ(chmod(m_tree.At("victim.txt").c_str(), 0600), 0);
  const ino_t victim = LStat(m_tree.At("victim.txt")).st_ino;
  // Another user's link at every even report name, a FIFO nobody reads at
  // every odd one: whichever id a run takes meets one of them.
  for (int id = 0; id < 4; ++id) {
    char name[32];
    snprintf(name, sizeof(name), "/report_%06d.qvr", id);
    const std::string path = reports + name;
    if (id % 2 == 0) {
      std::filesystem::create_symlink(m_tree.At("victim.txt"), path);
    } else {
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    }
    ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", m_tree.At("data")}).exitCode, 0);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    QvToolRun executed = Run({"-server_execute_command", "T"});
    EXPECT_EQ(executed.exitCode, 1) << executed.out << executed.err;
    // Every planted name is passed over, and the folder open to others gets nothing.
    EXPECT_TRUE(QvHas(executed.out, "The report could not be saved on the server: The folder is refused: other users "
                                    "may change it or a folder above it, or the server lost its lock.\n"))
        << executed.out;
    EXPECT_FALSE(QvHas(executed.out, "Not every input could be read")) << executed.out;
  }
  EXPECT_EQ(QvReadBytes(m_tree.At("victim.txt")), "keep");
  EXPECT_EQ(LStat(m_tree.At("victim.txt")).st_ino, victim);
  EXPECT_EQ(LStat(m_tree.At("victim.txt")).st_mode & 07777, 0600u);
  for (int id = 0; id < 4; ++id) {
    char name[32];
    snprintf(name, sizeof(name), "/report_%06d.qvr", id);
    const std::string path = reports + name;
    EXPECT_TRUE(id % 2 == 0 ? std::filesystem::is_symlink(path) : std::filesystem::is_fifo(path)) << path;
  }
  // The server still answers, and stops when told.
  EXPECT_EQ(Run({"-server_show_reports"}).exitCode, 0);
  m_server.Process().Signal(SIGTERM);
  EXPECT_EQ(m_server.Process().Wait(), 0);
}

// A report stored whose index the server could not save is told as that,
// with the reason: the report is on the server, its index is not.
TEST_F(CliServerSaveTargets, AStoredReportWhoseIndexWasRefusedIsToldSo) {
  const std::string reports = m_server.Home().Path() + "/reports";
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000));
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", m_tree.At("data")}).exitCode, 0);
  std::filesystem::remove(reports + "/report_index.qvx");
  ASSERT_EQ(mkfifo((reports + "/report_index.qvx").c_str(), 0600), 0);
  QvToolRun executed = Run({"-server_execute_command", "T"});
  EXPECT_EQ(executed.exitCode, 1) << executed.out << executed.err;
  EXPECT_TRUE(QvHas(executed.out, "The report was stored on the server, but the server could not save its report "
                                  "index: Not a regular file (a link or special file is never written through).\n"))
      << executed.out;
  EXPECT_FALSE(QvHas(executed.out, "The report could not be saved on the server")) << executed.out;
  EXPECT_TRUE(std::filesystem::is_regular_file(reports + "/report_000000.qvr"));
  EXPECT_TRUE(std::filesystem::is_fifo(reports + "/report_index.qvx"));
}

// Exports into a folder every user may write: the names the tool makes up
// there (one per report id) hold only what it saves, never a planter's FIFO,
// link or file, and only a report saved is told OK.
TEST_F(CliServerSaveTargets, ExportsNeverGoThroughWhatOthersPlanted) {
  if (geteuid() != 0) GTEST_SKIP() << "plants files as another user: needs root";
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("data/sub/b.bin", 300));
  ASSERT_TRUE(m_tree.Dir("shared") && m_tree.Dir("own"));
  ASSERT_EQ(chmod(m_tree.At("shared").c_str(), 01777), 0);
  ASSERT_EQ(chmod(m_tree.At("own").c_str(), 0700), 0);
  ASSERT_TRUE(QvWriteBytes(m_tree.At("victim.txt"), "keep"));
  const ino_t victim = LStat(m_tree.At("victim.txt")).st_ino;
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", m_tree.At("data")}).exitCode, 0);
  for (int run = 0; run < 3; ++run) ASSERT_EQ(Run({"-server_execute_command", "T"}).exitCode, 0);
  auto name = [&](const std::string& folder, int id) {
    char file[40];
    snprintf(file, sizeof(file), "/quorvella_report_%06d.qvr", id);
    return m_tree.At(folder) + file;
  };
  // nobody's FIFO (nobody reads it), file open to all, and link to root's file.
  QvFifoReader planter(name("shared", 0));
  ASSERT_TRUE(planter.IsOpen());
  ASSERT_TRUE(QvWriteBytes(name("shared", 1), "planted"));
  ASSERT_EQ(chmod(name("shared", 1).c_str(), 0666), 0);
  std::filesystem::create_symlink(m_tree.At("victim.txt"), name("shared", 2));
  for (int id = 0; id < 3; ++id) ASSERT_EQ(lchown(name("shared", id).c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(name("shared", 0).c_str(), 0666), 0);
  const ino_t planted = LStat(name("shared", 1)).st_ino;

  QvToolRun shared = Run({"-server_export_reports", "-reports_dir", m_tree.At("shared")});
  EXPECT_EQ(shared.exitCode, 1) << shared.out << shared.err;
  const char* kinds[] = {"a FIFO of nobody", "a file of nobody", "a link of nobody"};
  for (int id = 0; id < 3; ++id)
    EXPECT_TRUE(QvHas(shared.out, "Exporting Report " + std::to_string(id + 1) + " of 3 ... Cannot save report file - " +
                                      name("shared", id) + ": it is " + kinds[id] +
                                      ", which is never written through or replaced\n"))
        << shared.out;
  EXPECT_FALSE(QvHas(shared.out, "... OK\n")) << shared.out;
  EXPECT_EQ(planter.Finish(), "");
  EXPECT_TRUE(std::filesystem::is_fifo(name("shared", 0)));
  EXPECT_EQ(QvReadBytes(name("shared", 1)), "planted");
  EXPECT_EQ(LStat(name("shared", 1)).st_ino, planted);
  EXPECT_EQ(LStat(name("shared", 1)).st_uid, kNobody);
  EXPECT_TRUE(std::filesystem::is_symlink(name("shared", 2)));
  EXPECT_EQ(QvReadBytes(m_tree.At("victim.txt")), "keep");
  EXPECT_EQ(LStat(m_tree.At("victim.txt")).st_ino, victim);

  // Into root's own folder each is saved, root's alone, and saved again over
  // its own file by the next export.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    QvToolRun own = Run({"-server_export_reports", "-reports_dir", m_tree.At("own")});
    EXPECT_EQ(own.exitCode, 0) << own.out << own.err;
    for (int id = 0; id < 3; ++id) {
      EXPECT_TRUE(QvHas(own.out, "Exporting Report " + std::to_string(id + 1) + " of 3 ... OK\n")) << own.out;
      const struct stat file = LStat(name("own", id));
      EXPECT_TRUE(S_ISREG(file.st_mode));
      EXPECT_EQ(file.st_uid, 0u);
      EXPECT_EQ(file.st_mode & 07777, 0600u);
      EXPECT_EQ(QvReadBytes(name("own", id)).compare(0, 3, "QVR"), 0);
    }
  }
}

}  // namespace
