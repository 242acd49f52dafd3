#pragma once
// A flood of the web port by another local user: tests/e2e/web/local_flood.py
// run as nobody (runuser), in a login session of its own as another user's
// programs are, ended with the object. (Where the kernel shares the
// processor between sessions before their threads, a flood in the caller's
// session takes its time from the share of the server and the
// administrator started there, not from its own.) For the tests and benchmarks that measure the
// administrator's browser, run as root from the same address, beside it.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

class QvLocalFlood {
 public:
  explicit QvLocalFlood(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe(fds) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      setsid();
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<std::string> words = {"runuser", "-u", "nobody", "--", "python3",
                                        QV_SOURCE_DIR "/tests/e2e/web/local_flood.py"};
      words.insert(words.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    m_out = fds[0];
  }
  ~QvLocalFlood() {
    if (m_pid > 0) {
      // Before its session began the child is alone: it goes by itself.
      if (kill(-m_pid, SIGKILL) != 0) kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
  }
  QvLocalFlood(const QvLocalFlood&) = delete;
  QvLocalFlood& operator=(const QvLocalFlood&) = delete;

  // Waits (at most 120 s) for the flood to say it is under way.
  bool Ready() {
    std::string said;
    char buffer[256];
    for (int round = 0; round < 1200 && said.find("ready") == std::string::npos; ++round) {
      struct pollfd polled = {m_out, POLLIN, 0};
      if (m_out < 0 || poll(&polled, 1, 100) < 0) return false;
      if (polled.revents == 0) continue;
      const ssize_t got = read(m_out, buffer, sizeof buffer);
      if (got <= 0) return false;
      said.append(buffer, static_cast<size_t>(got));
    }
    return said.find("ready") != std::string::npos;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
};

