// The temporary folders a killed server leaves ($TMPDIR/quorvella-*) are
// removed when a server starts, and said so; a folder a live process of
// this user still holds, one of another user, a link of that naming, and a
// folder of the user's own without the mark of a process are left as they
// are.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/store_fixture.h"
#include "e2e/cli_tool.h"
#include "job_server.h"
#include "libplinth/KVX_Path.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/KVP_ReportFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
constexpr uint32_t kCompleted = 1;

std::vector<std::string> TempFolders(const std::string& base) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(base))
    if (entry.path().filename().string().rfind("quorvella-", 0) == 0) names.push_back(entry.path());
  std::sort(names.begin(), names.end());
  return names;
}

// A process of this user that keeps its temporary folder until told to end.
class LiveHolder {
 public:
  bool Start() {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return false;
    m_pid = fork();
    if (m_pid == 0) {
      close(out[0]);
      close(in[1]);
      char path[4096] = "";
      KVX_GetTempDir(path, sizeof(path));
      if (write(out[1], path, strlen(path) + 1) < 0) _exit(1);
      char byte;
      while (read(in[0], &byte, 1) < 0) {
      }
      _exit(0);
    }
    close(out[1]);
    close(in[0]);
    m_tell = in[1];
    char path[4096] = "";
    const ssize_t n = read(out[0], path, sizeof(path) - 1);
    close(out[0]);
    if (n <= 0) return false;
    m_path = path;
    return !m_path.empty();
  }
  ~LiveHolder() {
    if (m_tell >= 0) close(m_tell);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  const std::string& Path() const { return m_path; }

 private:
  pid_t m_pid = -1;
  int m_tell = -1;
  std::string m_path;
};

TEST(ServerTempFolders, WhatAKilledServerLeftIsRemovedAtTheNextStartAndNothingElse) {
  // This test's own temporary folder stays where it is, out of the way.
  char own[4096] = "";
  ASSERT_TRUE(KVX_GetTempDir(own, sizeof(own)));
  QvTempHome temp;
  const char* before = getenv("TMPDIR");
  const std::string previous = before != nullptr ? before : "";
  setenv("TMPDIR", temp.Path().c_str(), 1);
  struct Restore {
    std::string value;
    bool had;
    ~Restore() { had ? setenv("TMPDIR", value.c_str(), 1) : unsetenv("TMPDIR"); }
  } restore{previous, before != nullptr};

  const std::string skip = QvSqlBackend::SkipReason(QvSqlBackend::kSqlite);
  if (!skip.empty()) GTEST_SKIP() << skip;
  AdminServer first;
  // A run that stores its report in the reports database as well makes the
  // server's temporary folder (the report's bytes pass through it).
  QvSqlBackend backend(QvSqlBackend::kSqlite, first.Home().Path());
  const std::string tree = first.Home().File("tree");
  ASSERT_TRUE(QvMakeTree(tree, 10, 20));
  std::map<std::string, uint32_t> ids;
  ASSERT_TRUE(QvSeedCommands({{"Data", {tree}}}, &ids, [&](KVX_SizeConfigUser* user) {
    backend.Configure(user);
    KVX_SizeCommand* command = nullptr;
    if (user->GetCommand(ids["Data"], &command)) {
      command->SetSaveReport(1);
      command->SetSaveReportFormat(KVP_REPORT_FORMAT_SQL);
    }
  }));
  ASSERT_TRUE(first.Start()) << first.Process().Output();
  {
    auto admin = first.Login();
    ASSERT_NE(admin, nullptr);
    uint32_t taskId = KVX_NO_ID;
    ASSERT_EQ(admin->StartCommand(ids["Data"], 0, &taskId), 1);
    ASSERT_TRUE(QvWaitUntil([&] {
      uint32_t status = 0, task = 0;
      return admin->GetCommandStatus(ids["Data"], &status, &task) && status == kCompleted;
    })) << first.Process().Output();
  }
  const std::vector<std::string> left = TempFolders(temp.Path());
  ASSERT_EQ(left.size(), 1u) << "the server made no temporary folder";
  first.Process().Signal(SIGKILL);
  first.Process().Wait(60000);
  ASSERT_TRUE(fs::exists(left[0]));

  // What stays: a live process's folder, a folder of the user's own that no
  // process marked, one of another user (root only) and a link of the naming.
  LiveHolder live;
  ASSERT_TRUE(live.Start());
  const std::string unmarked = temp.File("quorvella-nomark");
  ASSERT_TRUE(fs::create_directory(unmarked));
  ASSERT_EQ(chmod(unmarked.c_str(), 0700), 0);
  const std::string link = temp.File("quorvella-linked");
  ASSERT_EQ(symlink(left[0].c_str(), link.c_str()), 0);
  std::vector<std::string> kept = {live.Path(), unmarked, link};
  if (geteuid() == 0) {
    // Another user's, with a free mark of his in it.
    const std::string theirs = temp.File("quorvella-theirs");
    ASSERT_TRUE(fs::create_directory(theirs));
    ASSERT_EQ(chmod(theirs.c_str(), 0700), 0);
    ASSERT_TRUE(QvWriteBytes(theirs + "/.owner", ""));
    ASSERT_EQ(chown((theirs + "/.owner").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
    kept.push_back(theirs);
  }

  QvNextServer next;
  ASSERT_TRUE(next.Start(first)) << next.Process().Output();
  const std::string log = next.Process().Output();
  EXPECT_TRUE(QvHas(log, "Removed the temporary folder " + left[0] + ", which an ended process of this user left."))
      << log;
  EXPECT_EQ(QvCountLogLines(log, "", "Removed the temporary folder"), 1u) << log;
  EXPECT_FALSE(fs::exists(left[0]));
  for (const std::string& path : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
  EXPECT_TRUE(fs::exists(live.Path() + "/.owner"));
  next.Process().Signal(SIGINT);
  EXPECT_EQ(next.Process().Wait(60000), 0) << next.Process().Output();
  fs::remove(link);
}

}  // namespace
