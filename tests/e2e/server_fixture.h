#pragma once
// A real qvserver process for end-to-end tests: started with its own
// arguments (and the test's QUORVELLA_HOME), its output read as it comes,
// signals and keys sent to it, its exit awaited with a bound.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_port.h"
#include "common/sandbox.h"

// Waits (bounded) until the port is open (or closed).
inline bool WaitPort(uint16_t port, bool open, uint32_t ms = 20000) {
  for (uint32_t waited = 0; waited < ms; waited += 50) {
    if (PortOpen(port) == open) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return PortOpen(port) == open;
}

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) close(m_output);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // A file size limit (bytes) for the next Start, with SIGXFSZ at its default
  // action in the server: what the server itself makes of the limit shows.
  void LimitFileSize(uint64_t bytes) { m_fileSizeLimit = bytes; }
  // The next Start's server sees /proc/net empty, as a sandbox that hides
  // it leaves it (a mount namespace of its own; needs root).
  void HideProcNet() { m_hideProcNet = true; }
  // A limit of open descriptors for the next Start (0: the test's own).
  void LimitDescriptors(uint64_t count) { m_descriptorLimit = count; }
  // Caps the server's memory at mb (before Start): its address space without
  // the sanitizers, else their own bound of what it holds, as they reserve
  // terabytes of address space they never use. Past it the server ends.
  void LimitMemory(uint64_t mb) { m_memoryLimitMb = mb; }

  // Runs the server with args; with terminal, stdin and stdout are a pty.
  bool Start(const std::vector<std::string>& args, bool terminal = false) {
    // A start again begins afresh: what the last run printed is no sign of this one.
    if (m_output >= 0) close(m_output);
    m_output = m_input = -1;
    m_text.clear();
    std::vector<char*> argv;
    std::string program = QV_QVSERVER;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int master = -1;
    int slave = -1;
    int pipeFds[2] = {-1, -1};
    if (terminal) {
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    } else if (pipe(pipeFds) != 0) {
      return false;
    }
    // Made before the fork: the child only puts it in place.
    const char* options = getenv("ASAN_OPTIONS");
    std::string cappedOptions = "ASAN_OPTIONS=" + std::string(options != nullptr ? options : "") +
                                ":hard_rss_limit_mb=" + std::to_string(m_memoryLimitMb);
    m_pid = fork();
    if (m_pid < 0) return false;
    if (m_pid == 0) {
      if (terminal) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
      } else {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
      }
      // The test's own blocked signals must not carry over.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (m_fileSizeLimit != 0) {
        signal(SIGXFSZ, SIG_DFL);
        const struct rlimit limit = {m_fileSizeLimit, m_fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      }
      if (m_hideProcNet && !HideProcNetInThisProcess()) _exit(125);
      if (m_descriptorLimit != 0) {
        const struct rlimit limit = {m_descriptorLimit, m_descriptorLimit};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
      }
      if (m_memoryLimitMb != 0) {
#if defined(__SANITIZE_ADDRESS__)
        putenv(cappedOptions.data());
#else
        const struct rlimit limit = {m_memoryLimitMb << 20, m_memoryLimitMb << 20};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
#endif
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (terminal) {
      close(slave);
      m_output = master;
      m_input = master;
    } else {
      close(pipeFds[1]);
      m_output = pipeFds[0];
    }
    return true;
  }

  // Runs the server with args(port) for a control port from FreePort and
  // waits until it prints ready (a start that fails ends the server, so the
  // bound is only reached by one that hangs: it is generous, for a loaded
  // machine); true then, with the port in *port. When the server finds the
  // port taken ("Cannot listen on ... Address already in use": a program
  // that asks for address reuse got there first), it ends, and the start is
  // made again on another port, at most kPortTries times.
  static constexpr int kPortTries = 5;
  static constexpr uint32_t kStartMs = 120000;
  bool StartOnFreePort(const std::function<std::vector<std::string>(uint16_t)>& args, const std::string& ready,
                       uint16_t* port) {
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
      *port = FreePort();
      if (*port == 0 || !Start(args(*port))) return false;
      if (WaitFor(ready, kStartMs)) return true;
      if (!SaidPortTaken(*port) || Wait() < 0) return false;
    }
    return false;
  }

  // True when the server said it cannot listen on port as it is taken.
  bool SaidPortTaken(uint16_t port) {
    const std::string taken = " port " + std::to_string(port) + ": Address already in use";
    const std::string& text = Output();
    for (size_t at = text.find("Cannot listen on "); at != std::string::npos;
         at = text.find("Cannot listen on ", at + 1)) {
      const size_t end = text.find('\n', at);
      if (text.substr(at, end == std::string::npos ? std::string::npos : end - at).find(taken) != std::string::npos)
        return true;
    }
    return false;
  }

  // Reads output until it holds text (or the process closed it, or ms
  // passed); true when found.
  bool WaitFor(const std::string& text, uint32_t ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (m_text.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return m_text.find(text) != std::string::npos;
    }
    return true;
  }
  // Everything printed so far (and what is waiting).
  const std::string& Output() {
    while (ReadSome(0)) {
    }
    return m_text;
  }
  // The process id while it runs (-1 after Wait saw it end).
  int Pid() const { return m_pid; }
  void Signal(int number) {
    if (m_pid > 0) kill(m_pid, number);
  }
  // Stops the process; true once every thread of it has stopped (its parent
  // is told only then), false when that was not within ms.
  bool Pause(uint32_t ms = 30000) {
    if (m_pid <= 0 || kill(m_pid, SIGSTOP) != 0) return false;
    for (uint32_t waited = 0; waited <= ms; waited += 10) {
      int status = 0;
      const pid_t done = waitpid(m_pid, &status, WUNTRACED | WNOHANG);
      if (done == m_pid) return WIFSTOPPED(status);
      if (done < 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Type(const std::string& keys) {
    if (m_input >= 0) (void)!write(m_input, keys.data(), keys.size());
  }
  // The exit code, or -1 when it did not end within ms (then it is killed).
  int Wait(uint32_t ms = 30000) {
    for (uint32_t waited = 0; m_pid > 0; waited += 10) {
      int status = 0;
      const pid_t done = waitpid(m_pid, &status, WNOHANG);
      if (done == m_pid) {
        m_pid = -1;
        Output();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (waited >= ms) break;
      ReadSome(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  bool ReadSome(int ms) {
    if (m_output < 0) return false;
    pollfd entry = {m_output, POLLIN, 0};
    if (poll(&entry, 1, ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(m_output, buffer, sizeof(buffer));
    if (n <= 0) return false;
    m_text.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t m_pid = -1;
  uint64_t m_fileSizeLimit = 0;
  bool m_hideProcNet = false;
  uint64_t m_descriptorLimit = 0;
  uint64_t m_memoryLimitMb = 0;
  int m_output = -1;
  int m_input = -1;
  std::string m_text;
};
