#pragma once
// The tool run on a pseudo-terminal, as a person at a terminal runs it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/cli_tool.h"

extern char** environ;

// The tool on a pseudo-terminal: what it prints is read from the master
// side, what a user types is written to it.
class QvPtyTool {
 public:
  QvPtyTool(const std::string& home, const std::vector<std::string>& args) {
    std::vector<std::string> env = {"QUORVELLA_HOME=" + home};
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (strncmp(*entry, "QUORVELLA_", 10) != 0) env.emplace_back(*entry);
    std::vector<std::string> argv = {QV_QUORVELLA};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argp;
    for (std::string& arg : argv) argp.push_back(arg.data());
    argp.push_back(nullptr);
    m_pid = forkpty(&m_master, nullptr, nullptr, nullptr);
    if (m_pid == 0) {
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
  }
  ~QvPtyTool() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_master >= 0) close(m_master);
  }
  QvPtyTool(const QvPtyTool&) = delete;
  QvPtyTool& operator=(const QvPtyTool&) = delete;

  bool Started() const { return m_pid > 0 && m_master >= 0; }
  // Reads until the output holds text or the tool closed the terminal.
  bool WaitFor(const std::string& text) {
    while (m_text.find(text, m_seen) == std::string::npos)
      if (!ReadSome()) return false;
    m_seen = m_text.find(text, m_seen) + text.size();
    return true;
  }
  void Type(const std::string& keys) { ASSERT_EQ(write(m_master, keys.data(), keys.size()), (ssize_t)keys.size()); }
  // Reads to the end and returns the exit code.
  int Finish() {
    while (ReadSome()) {
    }
    int status = 0;
    if (waitpid(m_pid, &status, 0) != m_pid) return -1;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Text() const { return m_text; }

 private:
  // One read, waiting at most a minute for it: the bound of a tool that
  // hangs, not a timing the test relies on.
  bool ReadSome() {
    pollfd one = {m_master, POLLIN, 0};
    if (poll(&one, 1, 60000) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(m_master, buffer, sizeof(buffer));
    if (got <= 0) return false;
    m_text.append(buffer, static_cast<size_t>(got));
    return true;
  }

  pid_t m_pid = -1;
  int m_master = -1;
  std::string m_text;
  size_t m_seen = 0;
};
