// A server whose reports folder other users may write: the store's report
// names never lead to another file and never hold up a run or a stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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
    EXPECT_TRUE(QvHas(executed.out, "The report could not be saved on the server: Not a regular file (a link or "
                                    "special file is never written through).\n"))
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

}  // namespace
