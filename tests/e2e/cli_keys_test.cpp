// A run on a terminal: ESC or Ctrl-C cancels a slow analysis and nothing is
// saved; after those, and after SIGTERM, the terminal's settings are as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "e2e/cli_tool.h"

namespace {

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         memcmp(a.c_cc, b.c_cc, sizeof(a.c_cc)) == 0;
}

struct TerminalRun {
  int exitCode = -1;
  std::string out;
  bool sawStatus = false;
};

// Runs the tool on a new terminal; once its status line shows, types key
// (0: sends SIGTERM instead).
TerminalRun RunOnTerminal(const std::string& home, const std::vector<std::string>& args, char key,
                          termios* before, termios* after) {
  TerminalRun run;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  tcgetattr(slave, before);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    close(slave);
    setenv("QUORVELLA_HOME", home.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(QV_QUORVELLA)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QV_QUORVELLA, argv.data());
    _exit(127);
  }
  // Only a guard against a hung child: the run is stopped long before.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  bool typed = false;
  while (std::chrono::steady_clock::now() < giveUp) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof(buffer));
      if (n > 0) run.out.append(buffer, static_cast<size_t>(n));
    }
    if (!typed && run.out.find("Total: ") != std::string::npos) {
      run.sawStatus = true;
      typed = key != 0 ? write(master, &key, 1) == 1 : kill(pid, SIGTERM) == 0;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -2);
      break;
    }
  }
  if (run.exitCode == -1) {  // still running
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  tcgetattr(slave, after);
  // What the tool wrote just before it ended may still be in the terminal:
  // with every slave end closed the master reads it all, then reports EIO.
  close(slave);
  const auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < drainUntil) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof(buffer));
    if (n <= 0) break;
    run.out.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  return run;
}

TEST(CliKeys, StopKeysCancelASlowRunAndTheTerminalComesBack) {
  QvTempHome home;
  QvCliTree tree;
  // Slow enough at low speed to be running when the key arrives.
  for (int d = 0; d < 100; ++d)
    for (int f = 0; f < 200; ++f)
      ASSERT_TRUE(tree.File("data/d" + std::to_string(d) + "/f" + std::to_string(f), 0));
  ASSERT_TRUE(tree.Dir("out"));
  const std::vector<std::string> args{"-analyze", "-dir", tree.At("data"), "-perf", "LOW", "-save_report",
                                      tree.At("out/run.qvr")};
  for (char key : {'\x1b', '\x03'}) {
    SCOPED_TRACE(key == '\x1b' ? "ESC" : "Ctrl-C");
    termios before{};
    termios after{};
    TerminalRun run = RunOnTerminal(home.Path(), args, key, &before, &after);
    EXPECT_TRUE(run.sawStatus) << run.out;
    // Ctrl-C ends the tool as SIGINT does (130); both say the run was stopped.
    EXPECT_EQ(run.exitCode, key == '\x03' ? 128 + SIGINT : 1) << run.out;
    EXPECT_NE(run.out.find("Stopped: the analysis was stopped; nothing was saved."), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(tree.At("out/run.qvr")));
    EXPECT_EQ(run.out.find("Saving"), std::string::npos);
    EXPECT_TRUE(SameSettings(before, after));
  }
  // Terminated while waiting: the terminal is given back before the end.
  termios before{};
  termios after{};
  TerminalRun run = RunOnTerminal(home.Path(), args, 0, &before, &after);
  EXPECT_TRUE(run.sawStatus);
  EXPECT_EQ(run.exitCode, 128 + SIGTERM);
  EXPECT_TRUE(SameSettings(before, after));
}

}  // namespace
