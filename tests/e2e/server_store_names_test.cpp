// The store's names as another local user meets them: a file planted at
// the next report name or at the index gets nothing of the server's (the
// planter keeps their file as it was, and the next start names it); a
// reports folder the profile names through a link serves its reports as
// any other.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "e2e/cli_server.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

struct stat LStat(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info;
}

// Makes path as nobody with umask 0 (mode 0666) holding bytes; 0 on success.
int PlantAsNobody(const std::string& path, const std::string& bytes) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(2);
    umask(0);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    _exit(fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
  }
  int status = -1;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ServerStoreNames : public QvCliServerTest {};

// The reports folder open to every user (sticky, as /tmp) while the server
// runs: nobody plants a file at the next report name, then at the index
// before its first save. Neither gets a byte of the server's nor changes
// hands (the store writes nothing into the open folder); the next start
// refuses the folder, then the index, by name.
TEST_F(ServerStoreNames, AFilePlantedAtAStoreNameGetsNothingOfTheServers) {
  if (geteuid() != 0) GTEST_SKIP() << "plants files as another user: needs root";
  const std::string reports = m_server.Home().File("reports");
  ASSERT_EQ(chmod(m_server.Home().Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(reports.c_str(), 01777), 0);
  ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("data/sub/b.bin", 300));
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", m_tree.At("data")}).exitCode, 0);
  const std::string report = reports + "/report_000000.qvr";
  const std::string index = reports + "/report_index.qvx";
  // The start made an empty index of the store's own, so a folder found
  // later without it is known; taken away, its name is open to a planter.
  ASSERT_TRUE(fs::is_regular_file(index));
  ASSERT_EQ(unlink(index.c_str()), 0);
  struct Planted {
    std::string path;
    std::string says;  // in the server's log
    bool reportSaved;  // the run's report file is saved (only its index is not)
  };
  // The folder is judged again at each save: open to others, it gets no
  // report at all, and a planted name is never taken (the run takes the next id).
  const std::string open = reports + " is writable by other users (mode 1777).";
  const Planted planted[] = {
      {report, "Nothing is written to " + reports + "/report_000001.qvr: " + open, false},
      {index, "Nothing is written to " + reports + "/report_000002.qvr: " + open, false},
  };
  for (const Planted& p : planted) {
    SCOPED_TRACE(p.path);
    ASSERT_EQ(PlantAsNobody(p.path, "x\n"), 0);
    const struct stat before = LStat(p.path);
    QvToolRun executed = Run({"-server_execute_command", "T"});
    EXPECT_EQ(executed.exitCode, 1) << executed.out << executed.err;
    if (!p.reportSaved)
      EXPECT_TRUE(QvHas(executed.out, "The report could not be saved on the server")) << executed.out;
    ASSERT_TRUE(m_server.Process().WaitFor(p.says)) << m_server.Process().Output();
    const struct stat after = LStat(p.path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kNobody);
    EXPECT_EQ(after.st_gid, kNobody);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(QvReadBytes(p.path), "x\n");
  }
  // What the store wrote itself is root's alone.
  for (const auto& entry : fs::directory_iterator(reports)) {
    const struct stat st = LStat(entry.path());
    if (st.st_uid == kNobody) continue;
    EXPECT_EQ(st.st_uid, 0u) << entry.path();
    EXPECT_EQ(st.st_mode & 077, 0u) << entry.path();
  }
  m_server.Process().Signal(SIGINT);
  ASSERT_EQ(m_server.Process().Wait(60000), 0) << m_server.Process().Output();

  // The next start names what it will not trust, one after the other.
  const std::string refusals[] = {
      "Cannot start: the reports folder " + reports + " is writable by other users (mode 1777).",
      "Cannot start: " + index + " is a file of user nobody; the server reads and writes only a regular file of its "
      "own there.",
  };
  for (const std::string& refusal : refusals) {
    SCOPED_TRACE(refusal);
    ServerProcess again;
    ASSERT_TRUE(again.Start({"-console", "-listen_address", "127.0.0.1", "-control_port", std::to_string(FreePort()),
                             "-web_access_port", std::to_string(FreePort()), "-admin_password_file",
                             m_server.Home().File("admin.pw")}));
    EXPECT_EQ(again.Wait(60000), 1) << again.Output();
    EXPECT_TRUE(QvHas(again.Output(), refusal)) << again.Output();
    EXPECT_EQ(QvReadBytes(index), "x\n");
    ASSERT_EQ(chmod(reports.c_str(), 0700), 0);
  }
  // Once the administrator took the planted files away the store is whole.
  // The folder then holds nothing of a store the server used: the start
  // says so, and takes it once removed, as its words say.
  ASSERT_TRUE(fs::remove(index));
  ASSERT_TRUE(fs::remove(report));
  {
    ServerProcess refused;
    ASSERT_TRUE(refused.Start({"-console", "-listen_address", "127.0.0.1", "-control_port",
                               std::to_string(FreePort()), "-web_access_port", std::to_string(FreePort()),
                               "-admin_password_file", m_server.Home().File("admin.pw")}));
    EXPECT_EQ(refused.Wait(60000), 1) << refused.Output();
    EXPECT_TRUE(QvHas(refused.Output(), "held this server's reports before")) << refused.Output();
  }
  fs::remove_all(reports);
  ASSERT_TRUE(m_server.Start()) << m_server.Process().Output();
  QvToolRun executed = Run({"-server_execute_command", "T"});
  EXPECT_EQ(executed.exitCode, 0) << executed.out << executed.err;
  EXPECT_EQ(LStat(index).st_uid, 0u);
  EXPECT_EQ(LStat(index).st_mode & 07777, 0600u);
}

// The profile names the reports folder through a link (rep -> real): runs
// store their reports, the tool shows a run's report and archives the
// reports as with any folder.
TEST_F(ServerStoreNames, AReportsFolderNamedThroughALinkServesItsReports) {
  m_server.Process().Signal(SIGINT);
  ASSERT_EQ(m_server.Process().Wait(60000), 0) << m_server.Process().Output();
  const std::string real = m_server.Home().File("real");
  const std::string link = m_server.Home().File("rep");
  ASSERT_TRUE(fs::create_directory(real));
  ASSERT_EQ(chmod(real.c_str(), 0700), 0);
  fs::create_directory_symlink(real, link);
  ASSERT_TRUE(QvEditProfile([&](KVX_SizeConfigUser* user) { user->SetReportsDirectory(link.c_str()); }));
  ASSERT_TRUE(m_server.Start()) << m_server.Process().Output();

  ASSERT_TRUE(m_tree.File("data/a.txt", 5000) && m_tree.File("data/sub/b.bin", 300));
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", m_tree.At("data")}).exitCode, 0);
  for (int run = 0; run < 2; ++run) {
    QvToolRun executed = Run({"-server_execute_command", "T"});
    EXPECT_EQ(executed.exitCode, 0) << executed.out << executed.err;
    EXPECT_FALSE(QvHas(executed.out, "Cannot get command report.")) << executed.out;
  }
  EXPECT_TRUE(fs::exists(real + "/report_000001.qvr"));
  EXPECT_TRUE(fs::is_symlink(link));
  ASSERT_TRUE(fs::create_directory(m_tree.At("archive")));
  QvToolRun archived = Run({"-server_archive_all_reports", "-reports_dir", m_tree.At("archive")});
  EXPECT_EQ(archived.exitCode, 0) << archived.out << archived.err;
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(m_tree.At("archive")))
    files += entry.is_regular_file() && entry.path().extension() == ".qvr";
  EXPECT_EQ(files, 2u) << archived.out;
  // The profile keeps the folder as it was set.
  m_server.Process().Signal(SIGINT);
  ASSERT_EQ(m_server.Process().Wait(60000), 0) << m_server.Process().Output();
  std::string configured;
  ASSERT_TRUE(QvEditProfile([&](KVX_SizeConfigUser* user) { configured = user->GetReportsDirectory(); }));
  EXPECT_EQ(configured, link);
}

}  // namespace
