/*
 * Checks what the library reports about the machine and this process by asking the operating
 * system the same question and comparing the answers. Account names, host name, memory and
 * processor count are read inside the process. Program starts are judged from outside, by files
 * the started program leaves in a temporary folder. Those files may appear after the start call
 * has returned, so the test polls for them before looking further.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_Machine.h"

namespace {

// An id without an account still succeeds, with the number as its name. 4294967295 must print
// unsigned, not as -1. With a size of 3, "root" becomes "ro" plus the terminator.
TEST(Accounts, NamesOfIdsAndUnknownIdsAsNumbers) {
  struct Case {
    bool group;
    uint32_t id;
    size_t size;
    const char* name;
  } cases[] = {
      {false, 0, 260, "root"},
      {true, 0, 260, "root"},
      {false, 0, 3, "ro"},  // cut to the buffer
      {false, 4000000000u, 260, "4000000000"},
      {true, 4000000001u, 260, "4000000001"},
      {false, 4294967295u, 260, "4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The buffer starts with other text, so a call that reports success without writing a name
    // fails the comparison.
    char buf[260] = "junk";
    uint32_t error = 0;
    int ok = c.group ? KVX_GetGroupNameById(c.id, buf, c.size, &error)
                     : KVX_GetUserNameById(c.id, buf, c.size, &error);
    EXPECT_EQ(ok, 1);
    EXPECT_STREQ(buf, c.name);
    EXPECT_EQ(error, 0u);
  }
  // No buffer at all is a failure, unlike a buffer that is merely too short.
  EXPECT_EQ(KVX_GetUserNameById(0, nullptr, 0), 0);
}

TEST(Accounts, CurrentUserIsTheEffectiveOne) {
  char buf[260];
  ASSERT_EQ(KVX_GetUserName(buf, sizeof(buf)), 1);
  struct passwd* entry = getpwuid(geteuid());
  // When the account has no passwd entry the expected text is the number. The temporary string
  // lives until the whole comparison has been evaluated, so its c_str() stays valid.
  EXPECT_STREQ(buf, entry ? entry->pw_name : std::to_string(geteuid()).c_str());
}

TEST(ThisProcess, IdentityOfThisProcess) {
  EXPECT_EQ(KVX_GetProcId(), static_cast<uint32_t>(getpid()));

  char host[260];
  char expected[256] = {};
  ASSERT_EQ(KVX_GetHostName(host, sizeof(host)), 1);
  // One byte is held back in a zeroed array, so `expected` stays terminated even if the host name
  // fills the rest.
  gethostname(expected, sizeof(expected) - 1);
  EXPECT_STREQ(host, expected);

  char exe[4096];
  uint32_t error = 0;
  ASSERT_EQ(KVX_GetExeFileName(exe, sizeof(exe), &error), 1);
  EXPECT_EQ(exe[0], '/');
  EXPECT_NE(std::string(exe).find("test_libplinth"), std::string::npos) << exe;
  // A path that does not fit is refused, not cut into another name.
  EXPECT_EQ(KVX_GetExeFileName(exe, 4, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENAMETOOLONG));
}

// Resident and peak bytes: 64 MiB touched and held show in both.
TEST(ThisProcess, MemoryUsageInBytes) {
  constexpr uint64_t kHeld = 64u << 20;
  // Filling with 1 writes to every page of the block. Memory that is merely reserved would not
  // count as resident.
  std::vector<char> block(kHeld, 1);
  uint64_t resident = 0, peak = 0;
  ASSERT_EQ(KVX_GetMemoryUsage(&resident, &peak), 1);
  EXPECT_GE(resident, kHeld);
  EXPECT_GE(peak, resident);
  // Reading the block after the measurement keeps it in use up to this point.
  EXPECT_EQ(block[kHeld - 1], 1);
}

// The processors a thread is confined to are all it counts: one, then two
// where the process has two.
TEST(ThisProcess, CpuCountFollowsTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  EXPECT_EQ(KVX_GetCpuCount(), static_cast<uint32_t>(CPU_COUNT(&all)));
  std::vector<int> allowed;
  // The processors picked come from the current mask, because a process may be barred from
  // processor 0 or have gaps in its set. Two are enough, and with one allowed the loop below runs
  // once.
  for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
  for (size_t want = 1; want <= allowed.size(); ++want) {
    SCOPED_TRACE(want);
    uint32_t counted = 0;
    int set = -1;
    // On Linux, sched_setaffinity with 0 changes the calling thread alone. A short-lived thread
    // takes the narrower mask, so the test's own thread keeps its full one.
    std::thread confined([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (size_t i = 0; i < want; ++i) CPU_SET(allowed[i], &some);
      set = sched_setaffinity(0, sizeof(some), &some);
      counted = KVX_GetCpuCount();
    });
    confined.join();
    // Checked after the join, where both results are settled and where ASSERT can leave the test;
    // inside the lambda it would leave just the lambda.
    ASSERT_EQ(set, 0);
    EXPECT_EQ(counted, want);
  }
}

// Polls 1000 times with 10 ms between tries, so a file that never comes costs about ten seconds
// before false is returned.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ThisProcess, StartsProgramsWithoutAShell) {
  char dirTemplate[] = "/tmp/qv_machine_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  std::string dir = dirTemplate;
  uint32_t error = 0;

  // A quoted argument keeps its blank; shell characters stay literal.
  std::string params = "\"" + dir + "/two words\" " + dir + "/semi;colon";
  // The parameters must reach touch as two arguments, one with a blank and one with a semicolon. A
  // shell would end the command at the semicolon, and the second file would never appear under its
  // full name.
  ASSERT_EQ(KVX_ShellExecuteEx("touch", params.c_str(), nullptr, 0, &error), 1);
  EXPECT_TRUE(WaitForFile(dir + "/two words"));
  EXPECT_TRUE(WaitForFile(dir + "/semi;colon"));

  // The working folder is the given directory.
  ASSERT_EQ(KVX_ShellExecuteEx("touch", "relative", dir.c_str(), 0, &error), 1);
  EXPECT_TRUE(WaitForFile(dir + "/relative"));

  // Failures to start must come back through the call itself. A missing program and a missing
  // working folder both give ENOENT, the second although touch exists.
  EXPECT_EQ(KVX_ShellExecuteEx("/nonexistent/program", "", nullptr, 0, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
  EXPECT_EQ(KVX_ShellExecuteEx("touch", "x", (dir + "/missing").c_str(), 0, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));

  // Started programs get default signal handling, whatever this process set.
  void (*old)(int) = signal(SIGPIPE, SIG_IGN);
  // An ignored signal stays ignored across exec, so SIGPIPE would reach the child that way unless
  // it is reset. The output goes to signals.tmp first and is then renamed, so the wait below
  // cannot find a half-written file.
  std::string probe = "\"grep -E '^Sig(Ign|Blk)' /proc/self/status > " + dir + "/signals.tmp && mv " +
                      dir + "/signals.tmp " + dir + "/signals\"";
  ASSERT_EQ(KVX_ShellExecuteEx("/bin/sh", ("-c " + probe).c_str(), nullptr, 0, &error), 1);
  signal(SIGPIPE, old);
  ASSERT_TRUE(WaitForFile(dir + "/signals"));
  std::ifstream in(dir + "/signals");
  std::string line;
  while (std::getline(in, line)) {
    // Each line is a name, a colon and a hexadecimal mask in which signal n is bit n - 1. SIGPIPE
    // is 13 on common Linux platforms, so the bit tested is 0x1000; it must be clear in both the
    // ignored and the blocked mask.
    unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
  }

  std::string cleanup = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cleanup.c_str()), 0);
}

}  // namespace
