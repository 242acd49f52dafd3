/*
 * Runs a private smbd on the loopback address for tests, with its state, configuration, log and
 * shares in one temporary folder. Start stops any earlier server, builds the folder, writes the
 * configuration, forks smbd and polls its port until it answers, exits or times out. Stop ends the
 * processes first and then removes the folder. The folder path and process id tell Stop what is
 * left to undo, so it can be called repeatedly.
 */
#include "common/samba_fixture.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/loopback_port.h"

namespace {

constexpr char kSmbd[] = "/usr/sbin/smbd";

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Ends pid (a child of ours or a helper smbd started for us): TERM, then KILL.
void EndProcess(pid_t pid, bool child) {
  // Zero and negative ids address whole groups of processes in kill, so they must not get through.
  if (pid <= 0 || kill(pid, SIGTERM) != 0) return;
  for (int i = 0; i < 100; ++i) {
    // A child has to be reaped with waitpid, as a zombie still answers kill; a process that is not
    // ours can just be probed with signal 0. 100 rounds of 50 ms allow about 5 seconds.
    if (child ? waitpid(pid, nullptr, WNOHANG) == pid : kill(pid, 0) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  if (child) waitpid(pid, nullptr, 0);
}

}  // namespace

QvSambaServer::~QvSambaServer() { Stop(); }

std::string QvSambaServer::SharePath(const std::string& share) const {
  if (std::find(m_shares.begin(), m_shares.end(), share) == m_shares.end()) return "";
  return m_dir + "/shares/" + share;
}

std::string QvSambaServer::ShareName(const std::string& share) const {
  return "//127.0.0.1:" + std::to_string(m_port) + "/" + share;
}

bool QvSambaServer::Start(const std::vector<std::string>& shares) {
  Stop();
  if (access(kSmbd, X_OK) != 0) {
    m_reason = "smbd is not installed";
    return false;
  }
  char tmpl[] = "/tmp/qvsmb-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    m_reason = "cannot make a temporary folder";
    return false;
  }
  m_dir = tmpl;
  // Must be set before the share folders are made, because SharePath returns an empty string for
  // names not in this list.
  m_shares = shares;
  // Guests are served as the account running smbd, which must reach the shares.
  chmod(m_dir.c_str(), 0755);
  for (const char* sub : {"state", "lock", "private", "cache", "pid", "log", "ncalrpc", "shares"})
    mkdir((m_dir + "/" + sub).c_str(), sub == std::string("private") ? 0700 : 0755);
  for (const std::string& share : shares) mkdir(SharePath(share).c_str(), 0755);
  std::string dfree;
  if (m_dfreeTotal != 0) {
    dfree = m_dir + "/dfree.sh";
    std::ofstream script(dfree);
    // Samba reads the answer as total blocks, free blocks and block size, so a total of 1000 means
    // 1000 KiB.
    script << "#!/bin/sh\necho " << m_dfreeTotal << " " << m_dfreeFree << " 1024\n";
    script.close();
    chmod(dfree.c_str(), 0755);
  }
  const passwd* account = getpwuid(geteuid());
  const std::string user = account != nullptr ? account->pw_name : "nobody";

  for (int attempt = 0; attempt < 3; ++attempt) {
    m_port = FreePort();
    const std::string conf = m_dir + "/smb.conf";
    {
      // The inner block closes the stream, so smb.conf is fully written before smbd is started.
      std::ofstream out(conf);
      out << "[global]\n"
          << "  netbios name = QVTEST\n  workgroup = QVGROUP\n  server role = standalone server\n"
          << "  disable netbios = yes\n  smb ports = " << m_port << "\n"
          << "  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
          << "  state directory = " << m_dir << "/state\n  lock directory = " << m_dir << "/lock\n"
          << "  private dir = " << m_dir << "/private\n  cache directory = " << m_dir << "/cache\n"
          << "  pid directory = " << m_dir << "/pid\n  ncalrpc dir = " << m_dir << "/ncalrpc\n"
          << "  log file = " << m_dir << "/log/smbd.log\n"
          << "  passdb backend = tdbsam:" << m_dir << "/private/passdb.tdb\n"
          << "  map to guest = Bad User\n  guest account = " << user << "\n"
          << "  load printers = no\n  printing = bsd\n  printcap name = /dev/null\n  disable spoolss = yes\n";
      if (!dfree.empty()) out << "  dfree command = " << dfree << "\n";
      for (const std::string& share : shares)
        out << "[" << share << "]\n  path = " << SharePath(share) << "\n  guest ok = yes\n  read only = no\n"
            << "  force user = " << user << "\n";
      if (!out) {
        m_reason = "cannot write smb.conf";
        return false;
      }
    }
    const std::string output = m_dir + "/log/output.txt";
    m_pid = fork();
    if (m_pid < 0) {
      m_reason = "cannot fork";
      return false;
    }
    // Between fork and exec the child makes only async-signal-safe calls, since other threads of
    // the test may have held locks at the fork. Keep allocation and streams out of here.
    if (m_pid == 0) {
      const int null = open("/dev/null", O_RDONLY);
      const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(null, 0);
      dup2(log, 1);
      dup2(log, 2);
      // The signal mask survives exec; a blocked SIGTERM would leave smbd deaf to Stop until the
      // KILL.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      // smbd ends its whole process group when it stops: that must not be ours.
      setpgid(0, 0);
      execl(kSmbd, "smbd", "--foreground", "--no-process-group", "--debug-stdout", "-s", conf.c_str(),
            static_cast<char*>(nullptr));
      // Reached only if exec failed. _exit skips the exit handlers and buffered output copied from
      // the test program.
      _exit(127);
    }
    // Up to 400 polls, about 20 seconds.
    for (int waited = 0; waited < 20000; waited += 50) {
      if (PortOpen(m_port)) {
        m_reason.clear();
        return true;
      }
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        // Already reaped, so the id may be reused; -1 makes the EndProcess below do nothing.
        m_pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string text = ReadText(output);
    if (text.size() > 400) text = text.substr(text.size() - 400);
    m_reason = "smbd did not start: " + text;
    EndProcess(m_pid, true);
    m_pid = -1;
    // Another process may have taken the port meanwhile: try another.
    if (text.find("Address already in use") == std::string::npos) break;
  }
  // The folder and its log stay until the next Start, Stop or the destructor.
  return false;
}

void QvSambaServer::Stop() {
  if (m_pid > 0) EndProcess(m_pid, true);
  m_pid = -1;
  if (m_dir.empty()) return;
  // The RPC helper smbd started on demand runs apart from it.
  const std::string pidFile = m_dir + "/pid/samba-dcerpcd.pid";
  // A missing file reads as empty text, which atoi turns into 0, and the helper step is skipped.
  const pid_t helper = static_cast<pid_t>(atoi(ReadText(pidFile).c_str()));
  // The id may by now belong to another process, so it is signalled only if its command line
  // mentions our folder.
  if (helper > 0 && ReadText("/proc/" + std::to_string(helper) + "/cmdline").find(m_dir) != std::string::npos)
    EndProcess(helper, false);
  // With an error code remove_all does not throw on a file system error, which matters as the
  // destructor calls Stop.
  std::error_code ignored;
  std::filesystem::remove_all(m_dir, ignored);
  m_dir.clear();
  m_shares.clear();
}
