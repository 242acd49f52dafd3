// Batch analyses over the shares of hosts, run on the server and followed
// by the tool to their end, with a report file per task.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "common/samba_fixture.h"
#include "common/silent_peer.h"
#include "e2e/cli_server.h"
#include "e2e/hold_proxy.h"
#include "e2e/job_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"

namespace {

// Empty when this machine can mount an SMB share for the server, else why not.
std::string MountReason() {
  if (geteuid() != 0) return "mounting needs root";
  if (access("/usr/sbin/mount.cifs", X_OK) != 0 && access("/sbin/mount.cifs", X_OK) != 0)
    return "mount.cifs is not installed";
  std::ifstream filesystems("/proc/filesystems");
  std::string line;
  while (std::getline(filesystems, line))
    if (QvHas(line, "\tcifs") || QvHas(line, "\tsmb3")) return "";
  return "the kernel has no cifs file system";
}

size_t FilesIn(const std::string& folder) {
  size_t count = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) count += entry.is_regular_file();
  return count;
}

class CliServerBatch : public QvCliServerTest {
 protected:
  bool NoBatchLeft() {
    auto admin = m_server.Login();
    KVX_ConfigObj* index = nullptr;
    if (admin == nullptr || !admin->GetBatchCommandsIndex(&index) || index == nullptr) return false;
    std::unique_ptr<KVX_ConfigObj> owned(index);
    return index->GetFieldCount() == 0;
  }
};

TEST_F(CliServerBatch, ArgumentsCheckedBeforeAnySearch) {
  // Nothing serves SMB at a free port of loopback.
  const std::string nobody = "127.0.0.1:" + std::to_string(FreePort());
  m_vars["NOBODY"] = nobody;
  RunTable("batch.txt", {
                            {"no command", {"-server_batch_analyze", "-server", nobody}, 1},
                            {"no server", {"-server_batch_analyze", "-command", "T"}, 1},
                            {"missing report directory",
                             {"-server_batch_analyze", "-command", "T", "-server", nobody, "-save_pdf_reports",
                              m_tree.At("missing")},
                             1},
                            // A server that cannot be asked is said, and the batch fails.
                            {"no shares", {"-server_batch_analyze", "-command", "T", "-server", nobody}, 1},
                        });
}

TEST_F(CliServerBatch, TwoSharesAnalysedWithAReportEach) {
  QvSambaServer samba;
  if (!samba.Start({"one", "two"})) GTEST_SKIP() << samba.Reason();
  ASSERT_TRUE(QvWriteBytes(samba.SharePath("one") + "/a.bin", std::string(1000, 'a')));
  ASSERT_TRUE(QvWriteBytes(samba.SharePath("two") + "/b.bin", std::string(500, 'b')));
  ASSERT_TRUE(m_tree.Dir("data") && m_tree.Dir("html"));
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", m_tree.At("data")}).exitCode, 0);
  m_vars["SMB"] = "127.0.0.1:" + std::to_string(samba.Port());
  RunTable("batch.txt", {{"two shares",
                          {"-server_batch_analyze", "-command", "T", "-server", m_vars["SMB"], "-save_html_reports",
                           m_tree.At("html")},
                          0,
                          true,
                          true}});
  const std::string& out = m_runs["two shares"].out;
  EXPECT_TRUE(QvHas(out, " - batch disk space analysis command started (2 Tasks)\n")) << out;
  EXPECT_TRUE(QvHas(out, "\nBatch Disk Space Analysis Completed\n\n")) << out;
  EXPECT_TRUE(NoBatchLeft());
  const std::string reason = MountReason();
  if (!reason.empty()) GTEST_SKIP() << "the shares were listed; the server cannot mount them here: " << reason;
  EXPECT_EQ(QvCountOf(out, " - Disk Space Analysis Task Completed: 1 Files, "), 2u) << out;
  EXPECT_EQ(FilesIn(m_tree.At("html")), 2u);
}

// Whether signal number is waiting for delivery to pid or one of its threads.
bool SignalPending(pid_t pid, int number) {
  const uint64_t bit = 1ull << (number - 1);
  auto pendingIn = [bit](const std::string& file, const char* field) {
    std::ifstream status(file);
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(field, 0) == 0) return (std::stoull(line.substr(strlen(field)), nullptr, 16) & bit) != 0;
    return false;
  };
  const std::string root = "/proc/" + std::to_string(pid);
  if (pendingIn(root + "/status", "ShdPnd:")) return true;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator(root + "/task", ignored))
    if (pendingIn(task.path().string() + "/status", "SigPnd:")) return true;
  return false;
}

// ESC (here Ctrl-C, which the wait takes alike) right after the start: the
// batch is stopped before it goes, and the server goes on answering. The
// server's answers to the tool are held from the announced wait until the
// interrupt has been taken, so it always comes while the tool waits.
TEST_F(CliServerBatch, CancelStopsTheBatchBeforeItIsDeleted) {
  QvSambaServer samba;
  if (!samba.Start({"one", "two"})) GTEST_SKIP() << samba.Reason();
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(QvWriteBytes(samba.SharePath("one") + "/f" + std::to_string(i), std::string(100, 'f')));
  ASSERT_TRUE(m_tree.Dir("data"));
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", m_tree.At("data")}).exitCode, 0);
  const std::string smb = "127.0.0.1:" + std::to_string(samba.Port());

  const std::string outFile = m_tree.At("batch.out");
  auto announced = [&outFile] { return QvHas(QvReadBytes(outFile), "Please Wait, Analysis In Progress"); };
  QvHoldProxy proxy(m_server.Port(), announced);
  ASSERT_NE(proxy.Port(), 0);
  const pid_t child = Spawn({"-server_batch_analyze", "-command", "T", "-server", smb}, proxy.Port(), outFile);
  ASSERT_GE(child, 0);
  QvWaitUntil([&] { return proxy.Holding() || QvChildEnded(child); }, 300000);
  const bool holding = proxy.Holding();
  if (holding) {
    kill(child, SIGINT);
    QvWaitUntil([child] { return !SignalPending(child, SIGINT); });
  }
  proxy.Release();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string out = QvReadBytes(outFile);
  ASSERT_TRUE(holding) << out;
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_TRUE(QvHas(out, "\nBatch Disk Space Analysis Completed\n\n")) << out;
  EXPECT_TRUE(NoBatchLeft());
  // No task of it runs on: the command is idle or finished, and the server answers.
  QvToolRun after = Run({"-server_command_status", "T"});
  EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
  EXPECT_FALSE(QvHas(after.out, "Active")) << after.out;
}

// The host list is taken whole, however long: the one host that serves
// shares stands last, far past a host name's 259 bytes into the list,
// behind hosts that answer nothing and hosts of 259 bytes (the last letter
// of one, three or four bytes ending there). A host one letter past its 259
// bytes is refused by name before anything is searched.
TEST_F(CliServerBatch, LongHostListsAreTakenWhole) {
  QvSambaServer samba;
  if (!samba.Start({"one"})) GTEST_SKIP() << samba.Reason();
  ASSERT_TRUE(QvWriteBytes(samba.SharePath("one") + "/a.bin", std::string(1000, 'a')));
  ASSERT_TRUE(m_tree.Dir("data"));
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", m_tree.At("data")}).exitCode, 0);
  const std::string smb = "127.0.0.1:" + std::to_string(samba.Port());
  const std::string dead = std::to_string(FreePort());
  std::string silent;
  for (int i = 2; i < 30; ++i) silent += "127.0.0." + std::to_string(i) + ":" + dead + ";";
  // Hosts no server answers for, refused by the share browser at once.
  const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  const std::string atLimit[] = {"127.0.0.1:" + std::string(249, '9'), std::string(256, 'h') + euro,
                                 std::string(255, 'h') + smile};
  std::string list = silent;
  for (const std::string& host : atLimit) {
    ASSERT_EQ(host.size(), 259u);
    list += host + ";";
  }
  list += smb;
  ASSERT_GT(list.find(smb), 259u * 3);
  QvToolRun run = Run({"-server_batch_analyze", "-command", "T", "-server", list});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "1 - network share detected on - " + smb + "\n")) << run.out;
  EXPECT_TRUE(QvHas(run.out, " - batch disk space analysis command started (1 Task)\n")) << run.out;
  EXPECT_FALSE(QvHas(run.out, "too long")) << run.out;

  const std::string past[] = {"127.0.0.1:" + std::string(250, '9'), std::string(258, 'h') + euro,
                              std::string(257, 'h') + smile};
  for (const std::string& host : past) {
    SCOPED_TRACE(host.size());
    QvToolRun refused = Run({"-server_batch_analyze", "-command", "T", "-server", silent + host + ";" + smb});
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_TRUE(QvHas(refused.out, "-server: The host name is too long: at most 259 bytes.\n")) << refused.out;
    EXPECT_FALSE(QvHas(refused.out, "Searching Network Shares")) << refused.out;
  }
  EXPECT_TRUE(NoBatchLeft());
}

// A share server that takes the connection and never answers is said, and
// the batch fails: it is no server without shares.
TEST_F(CliServerBatch, AServerThatDoesNotAnswerIsSaidAndTheBatchFails) {
  SilentPeer peer;
  ASSERT_TRUE(peer.Start());
  ASSERT_TRUE(m_tree.Dir("data"));
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", m_tree.At("data")}).exitCode, 0);
  const std::string silent = "127.0.0.1:" + std::to_string(peer.Port());
  const QvToolRun run = Run({"-server_batch_analyze", "-command", "T", "-server", silent});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "Cannot list the network shares of " + silent + ": ")) << run.out;
  EXPECT_TRUE(QvHas(run.out, "No network shares detected: 1 of 1 servers could not be asked.")) << run.out;
  EXPECT_FALSE(QvHas(run.out, "No accessible network shares detected.")) << run.out;
}

// Batches started in the same second (two or three cron lines) each get a
// name of their own and all run. The names of the coming minutes are taken
// first, so every tool finds its first name taken and the three race for
// the next ones.
TEST_F(CliServerBatch, BatchesOfOneSecondEachGetANameOfTheirOwn) {
  QvSambaServer samba;
  if (!samba.Start({"one"})) GTEST_SKIP() << samba.Reason();
  ASSERT_TRUE(QvWriteBytes(samba.SharePath("one") + "/a.bin", std::string(1000, 'a')));
  ASSERT_TRUE(m_tree.Dir("data"));
  ASSERT_EQ(Run({"-server_add_command", "T", "-dir", m_tree.At("data")}).exitCode, 0);
  {
    auto admin = m_server.Login();
    ASSERT_NE(admin, nullptr);
    const uint64_t now = KVX_GetAbsTime();
    for (uint64_t second = 0; second < 180; ++second) {
      tagKVX_DATE date;
      tagKVX_TIME time;
      ASSERT_TRUE(KVX_ConvertAbsTime(now + second * KVX_ABS_TIME_PER_SECOND, &date, &time));
      char name[64];
      snprintf(name, sizeof(name), "Batch Disk Space Analysis (%04u-%02u-%02u %02u%02u%02u)", date.year, date.month,
               date.day, time.hour, time.minute, time.second);
      KVX_BatchCommand taken(name);
      ASSERT_EQ(admin->AddBatchCommand(name, &taken), 1) << name;
    }
  }
  const std::string smb = "127.0.0.1:" + std::to_string(samba.Port());
  std::vector<pid_t> children;
  for (int i = 0; i < 3; ++i) {
    children.push_back(Spawn({"-server_batch_analyze", "-command", "T", "-server", smb}, m_server.Port(),
                             m_tree.At("batch" + std::to_string(i) + ".out")));
    ASSERT_GE(children.back(), 0);
  }
  std::set<std::string> names;
  size_t listed = 0;
  for (int i = 0; i < 3; ++i) {
    int status = 0;
    ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
    const std::string out = QvReadBytes(m_tree.At("batch" + std::to_string(i) + ".out"));
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_FALSE(QvHas(out, "ERROR")) << out;
    // The share server may leave one of three listings at once unanswered
    // on a loaded machine: that tool says so, adds no batch and fails.
    if (QvHas(out, "could not be asked.")) {
      EXPECT_EQ(WEXITSTATUS(status), 1) << out;
      EXPECT_TRUE(QvHas(out, "Cannot list the network shares of ")) << out;
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    ++listed;
    EXPECT_TRUE(QvHas(out, "\nBatch Disk Space Analysis Completed\n\n")) << out;
    const std::string started = " - batch disk space analysis command started (1 Task)\n";
    const size_t end = out.find(started);
    ASSERT_NE(end, std::string::npos) << out;
    const size_t begin = out.rfind('\n', end) + 1;
    const std::string name = out.substr(begin, end - begin);
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(Batch Disk Space Analysis \(\d{4}-\d\d-\d\d \d{6}\) \([2-9]\))")))
        << name;
    names.insert(name);
  }
  ASSERT_GE(listed, 2u) << "the share server answered fewer than two listings";
  EXPECT_EQ(names.size(), listed);
}

}  // namespace
