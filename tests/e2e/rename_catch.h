#pragma once
// gdb on a running server: when one of its threads enters a rename onto a
// name ending in file (or, armed for kUnlink, an unlink of one; for kOpen,
// an open of one), the server is caught there, before the call runs, and
// then killed or held until Release (gdb then lets it go on). Every wait on
// gdb is bounded: a call that never comes fails the wait, and gdb is ended
// with the catcher.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "common/profile_fixture.h"

class QvRenameCatch {
 public:
  enum class Then { kKill, kHold };
  enum class Call { kRename, kUnlink, kOpen };
  // Generous, for a loaded machine: a wait that reaches it has failed.
  static constexpr uint32_t kWaitMs = 120000;

  QvRenameCatch() = default;
  QvRenameCatch(const QvRenameCatch&) = delete;
  QvRenameCatch& operator=(const QvRenameCatch&) = delete;
  ~QvRenameCatch() {
    if (m_pid > 0) {
      // A held server goes on; one not caught yet is let go when it is.
      if (m_then == Then::kHold && !m_released) {
        m_released = true;
        if (QvWriteBytes(m_go, "go") && m_output.find("CAUGHT\n") != std::string::npos) ReadUntil("RELEASED");
      }
      // Still waiting for its call: told to end, gdb detaches from the server.
      if (!Ended(0)) {
        kill(m_pid, SIGTERM);
        if (!Ended(10000)) {
          kill(m_pid, SIGKILL);
          waitpid(m_pid, nullptr, 0);
        }
      }
    }
    if (m_out >= 0) close(m_out);
  }
  // True once gdb has attached and waits for the rename; its script goes
  // in folder.
  bool Arm(int pid, const std::string& folder, const std::string& file, Then then, Call call = Call::kRename) {
    m_then = then;
    m_go = folder + "/rename-catch.go";
    const std::string script = folder + "/rename-catch.py";
    const std::string caught = then == Then::kKill ? "        gdb.execute('kill')\n"
                                                   : "        while not os.path.exists('" + m_go + "'):\n"
                                                     "            time.sleep(0.05)\n"
                                                     "        gdb.execute('detach')\n"
                                                     "        print('RELEASED', flush=True)\n";
    if (!QvWriteBytes(script,
                      "import gdb, os, time\n"
                      "gdb.execute('handle all nostop noprint pass')\n"
                      + std::string(call == Call::kRename   ? "gdb.execute('catch syscall rename renameat renameat2')\n"
                                    : call == Call::kUnlink ? "gdb.execute('catch syscall unlink unlinkat')\n"
                                                            : "gdb.execute('catch syscall open openat')\n") +
                      "print('ARMED', flush=True)\n"
                      "while True:\n"
                      "    try:\n"
                      "        gdb.execute('continue')\n"
                      "    except gdb.error:\n"
                      "        break\n"
                      // rename(old, new); renameat and renameat2 take the new name fourth;
                      // unlink(name); unlinkat(folder, name, flags); open(name, ...);
                      // openat(folder, name, ...).
                      + std::string(call == Call::kRename
                                        ? "    target = '$rsi' if int(gdb.parse_and_eval('$orig_rax')) == 82 else '$r10'\n"
                                    : call == Call::kUnlink
                                        ? "    target = '$rdi' if int(gdb.parse_and_eval('$orig_rax')) == 87 else '$rsi'\n"
                                        : "    target = '$rdi' if int(gdb.parse_and_eval('$orig_rax')) == 2 else '$rsi'\n") +
                      "    name = gdb.parse_and_eval('(char*)' + target).string()\n"
                      "    if name == '" + file + "' or name.endswith('/" + file + "'):\n"
                      "        print('CAUGHT', flush=True)\n" +
                          caught + "        break\n"))
      return false;
    const std::string target = std::to_string(pid);
    const char* argv[] = {"gdb", "-nx", "-batch", "-q", "-iex", "set auto-solib-add off", "-p", target.c_str(),
                          "-x", script.c_str(), nullptr};
    int fds[2] = {-1, -1};
    if (m_pid > 0 || pipe2(fds, O_CLOEXEC) != 0) return false;
    m_pid = fork();
    if (m_pid < 0) {
      close(fds[0]);
      close(fds[1]);
      return false;
    }
    if (m_pid == 0) {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      execvp(argv[0], const_cast<char* const*>(argv));
      _exit(127);
    }
    close(fds[1]);
    m_out = fds[0];
    return ReadUntil("ARMED");
  }
  // True once the server is caught at the call (with kKill: killed); false
  // when it was not within ms.
  bool Caught(uint32_t ms = kWaitMs) { return ReadUntil("CAUGHT", ms); }
  // With kHold: lets the held server go on; true once gdb has let go.
  bool Release() {
    if (m_pid <= 0 || m_then != Then::kHold || m_released) return true;
    m_released = true;
    return QvWriteBytes(m_go, "go") && ReadUntil("RELEASED");
  }
  const std::string& Output() const { return m_output; }

 private:
  bool ReadUntil(const std::string& line, uint32_t ms = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[4096];
    while (m_output.find(line + "\n") == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (m_out < 0 || left <= 0) return false;
      struct pollfd ready = {m_out, POLLIN, 0};
      const int polled = poll(&ready, 1, static_cast<int>(left));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return false;
      const ssize_t got = read(m_out, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      m_output.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  // True once gdb has ended (within ms), reaped.
  bool Ended(uint32_t ms) {
    for (uint32_t waited = 0;; waited += 50) {
      const pid_t done = waitpid(m_pid, nullptr, WNOHANG);
      if (done == m_pid || done < 0) return true;
      if (waited >= ms) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  pid_t m_pid = -1;
  int m_out = -1;
  Then m_then = Then::kKill;
  std::string m_go;
  bool m_released = false;
  std::string m_output;
};
