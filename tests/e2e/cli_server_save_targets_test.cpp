// A server whose reports folder other users may write: the store's report
// names never lead to another file and never hold up a run or a stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>

#include "common/fifo_reader.h"
#include "common/temp_swapper.h"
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
                                  "index: Not a regular file (a link or special file is neither read nor written through).\n"))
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
    EXPECT_TRUE(QvHas(shared.out, "Exporting Report " + std::to_string(id + 1) + " of 3 ... Not Exported: " +
                                      name("shared", id) + " is there already (" + kinds[id] +
                                      "), which is kept as it is.\n"))
        << shared.out;
  EXPECT_FALSE(QvHas(shared.out, "... OK\n")) << shared.out;
  EXPECT_FALSE(QvHas(shared.out, "Already Exported")) << shared.out;
  // Nothing of the tool's is left there either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_tree.At("shared")),
                          std::filesystem::directory_iterator()),
            3);
  EXPECT_EQ(planter.Finish(), "");
  EXPECT_TRUE(std::filesystem::is_fifo(name("shared", 0)));
  EXPECT_EQ(QvReadBytes(name("shared", 1)), "planted");
  EXPECT_EQ(LStat(name("shared", 1)).st_ino, planted);
  EXPECT_EQ(LStat(name("shared", 1)).st_uid, kNobody);
  EXPECT_TRUE(std::filesystem::is_symlink(name("shared", 2)));
  EXPECT_EQ(QvReadBytes(m_tree.At("victim.txt")), "keep");
  EXPECT_EQ(LStat(m_tree.At("victim.txt")).st_ino, victim);

  // Into root's own folder each is saved, root's alone; the next export finds
  // the same bytes in its own file there and says so.
  for (const char* said : {"OK\n", "Already Exported\n"}) {
    SCOPED_TRACE(said);
    QvToolRun own = Run({"-server_export_reports", "-reports_dir", m_tree.At("own")});
    EXPECT_EQ(own.exitCode, 0) << own.out << own.err;
    for (int id = 0; id < 3; ++id) {
      EXPECT_TRUE(QvHas(own.out, "Exporting Report " + std::to_string(id + 1) + " of 3 ... " + said)) << own.out;
      const struct stat file = LStat(name("own", id));
      EXPECT_TRUE(S_ISREG(file.st_mode));
      EXPECT_EQ(file.st_uid, 0u);
      EXPECT_EQ(file.st_mode & 07777, 0600u);
      EXPECT_EQ(QvReadBytes(name("own", id)).compare(0, 3, "QVR"), 0);
    }
  }
}

// Saves into a folder another user may rename in (0777, no sticky bit) while
// he moves every temporary aside as it appears and puts his own file at its
// name: the tool's exports and a given name's save publish only the files
// they wrote, never write into his, and say OK, "Already Exported" or
// "Saved To" only for a file of theirs with the right bytes. An export makes
// no named temporary there, so he has none to swap.
TEST_F(CliServerSaveTargets, SavesRacingATemporarySwapperPublishOnlyTheirOwnFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "swaps files as another user: needs root";
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("data/sub/b.bin", 300));
  ASSERT_TRUE(m_tree.Dir("own") && m_tree.Dir("open"));
  ASSERT_EQ(chmod(m_tree.At("own").c_str(), 0700), 0);
  ASSERT_EQ(chmod(m_tree.At("open").c_str(), 0777), 0);
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", m_tree.At("data")}).exitCode, 0);
  constexpr int kReports = 4;
  for (int run = 0; run < kReports; ++run) ASSERT_EQ(Run({"-server_execute_command", "T"}).exitCode, 0);
  auto name = [&](const std::string& folder, int id) {
    char file[40];
    snprintf(file, sizeof(file), "/quorvella_report_%06d.qvr", id);
    return m_tree.At(folder) + file;
  };
  // The bytes each export must hold, saved where nobody else may write.
  ASSERT_EQ(Run({"-server_export_reports", "-reports_dir", m_tree.At("own")}).exitCode, 0);
  std::map<int, std::string> right;
  for (int id = 0; id < kReports; ++id) right[id] = QvReadBytes(name("own", id));

  QvTempSwapper swapper;
  ASSERT_TRUE(swapper.Start(m_tree.At("open"), ".", kNobody, kNobody));
  const std::string text = m_tree.At("open/root.txt");
  int saved = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Every other round the names are free again, so each export is made anew.
    const bool fresh = round % 2 == 0;
    if (fresh)
      for (int id = 0; id < kReports; ++id) std::filesystem::remove(name("open", id));
    QvToolRun exported = Run({"-server_export_reports", "-reports_dir", m_tree.At("open")});
    EXPECT_EQ(exported.exitCode, 0) << exported.out << exported.err;
    for (int id = 0; id < kReports; ++id) {
      const std::string line = "Exporting Report " + std::to_string(id + 1) + " of " + std::to_string(kReports) + " ... ";
      EXPECT_TRUE(QvHas(exported.out, line + (fresh ? "OK\n" : "Already Exported\n"))) << exported.out;
      saved += fresh ? 1 : 0;
      const struct stat file = LStat(name("open", id));
      EXPECT_TRUE(S_ISREG(file.st_mode) && file.st_uid == 0u) << name("open", id);
      EXPECT_EQ(file.st_mode & 07777, 0600u) << name("open", id);
      EXPECT_EQ(QvReadBytes(name("open", id)), right[id]) << name("open", id);
    }
    QvToolRun text_saved = RunBare({"-analyze", "-dir", m_tree.At("data"), "-save_text_report", text});
    if (text_saved.exitCode == 0) {
      EXPECT_TRUE(QvHas(text_saved.out, "Disk Space Analysis Report Saved To:\n\n" + text + "\n")) << text_saved.out;
      EXPECT_EQ(LStat(text).st_uid, 0u);
      EXPECT_NE(QvReadBytes(text).find(m_tree.At("data")), std::string::npos);
    } else {
      EXPECT_FALSE(QvHas(text_saved.out, "Saved To")) << text_saved.out;
      EXPECT_TRUE(QvHas(text_saved.out, "moved or replaced by another user")) << text_saved.out;
    }
  }
  const int swaps = swapper.Stop();
  std::cout << "[ note ] " << saved << " exports saved, " << swaps
            << " temporaries moved aside by the other user\n";
  // His files hold only his bytes; a name the tool publishes is root's.
  for (const auto& entry : std::filesystem::directory_iterator(m_tree.At("open"))) {
    const std::string path = entry.path();
    const struct stat file = LStat(path);
    if (file.st_uid == kNobody) {
      EXPECT_EQ(QvReadBytes(path), QvTempSwapper::kPlanted) << path;
      EXPECT_EQ(entry.path().filename().string()[0], '.') << path << " was published";
    } else {
      EXPECT_EQ(file.st_mode & 077, 0u) << path;
    }
  }
}

}  // namespace
