#pragma once
// Two local users that the test makes, bob and alice, both in a group of
// their own making: the members of a shared group folder (2775, no sticky
// bit) that root works in too. The names carry a prefix per test program
// and the process id: the cases of one program run as processes of their
// own at once, and one's start would remove the users another works with.
// Needs root; removed again at the end.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/syscall.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

class QvSharedUsers {
 public:
  explicit QvSharedUsers(const std::string& prefix)
      : m_team(prefix + Tag() + "team"), m_bobName(prefix + Tag() + "bob"), m_aliceName(prefix + Tag() + "alice") {
    if (geteuid() != 0) return;
    Drop();
    if (Run("groupadd " + m_team) != 0 ||
        Run("useradd -M -N -g " + m_team + " -s /usr/sbin/nologin " + m_bobName) != 0 ||
        Run("useradd -M -N -g " + m_team + " -s /usr/sbin/nologin " + m_aliceName) != 0)
      return;
    // Each read at once: the lookups share one record.
    const passwd* bob = getpwnam(m_bobName.c_str());
    if (bob == nullptr) return;
    this->bob = bob->pw_uid;
    const passwd* alice = getpwnam(m_aliceName.c_str());
    if (alice == nullptr) return;
    this->alice = alice->pw_uid;
    const group* team = getgrnam(m_team.c_str());
    if (team == nullptr) return;
    this->team = team->gr_gid;
    m_ok = true;
  }
  ~QvSharedUsers() {
    if (geteuid() == 0) Drop();
  }
  QvSharedUsers(const QvSharedUsers&) = delete;
  QvSharedUsers& operator=(const QvSharedUsers&) = delete;

  bool Ok() const { return m_ok; }
  const std::string& BobName() const { return m_bobName; }
  const std::string& AliceName() const { return m_aliceName; }
  const std::string& TeamName() const { return m_team; }

  // Runs what in a child process as uid, with the team as his group; true
  // when it returned true.
  bool As(uid_t uid, const std::function<bool()>& what) const {
    const pid_t child = fork();
    if (child == 0) {
      const gid_t groups[] = {team};
      if (setgroups(1, groups) != 0 || setgid(team) != 0 || setuid(uid) != 0) _exit(2);
      _exit(what() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  uid_t bob = 0;
  uid_t alice = 0;
  gid_t team = 0;

 private:
  // The process id in base 36: names stay short (at most 32 characters).
  static std::string Tag() {
    std::string tag;
    for (unsigned long id = static_cast<unsigned long>(getpid()); id != 0; id /= 36)
      tag.insert(tag.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[id % 36]);
    return tag;
  }
  static int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
  void Drop() const {
    Run("userdel " + m_bobName);
    Run("userdel " + m_aliceName);
    Run("groupdel " + m_team);
  }

  std::string m_team;
  std::string m_bobName;
  std::string m_aliceName;
  bool m_ok = false;
};

// A process running as uid (in the team) that exchanges two names again and
// again (renameat2 RENAME_EXCHANGE) until it is stopped. Running() once the
// first exchange went through: the race is on.
class QvExchanger {
 public:
  QvExchanger(const QvSharedUsers& users, uid_t uid, const std::string& a, const std::string& b) {
    int ready[2];
    if (pipe(ready) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(ready[0]);
      const gid_t groups[] = {users.team};
      if (setgroups(1, groups) != 0 || setgid(users.team) != 0 || setuid(uid) != 0) _exit(2);
      bool said = false;
      for (;;) {
        if (syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 && !said) {
          said = write(ready[1], "x", 1) == 1;
          close(ready[1]);
        }
      }
    }
    close(ready[1]);
    char byte = 0;
    m_running = m_pid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~QvExchanger() { Stop(); }
  QvExchanger(const QvExchanger&) = delete;
  QvExchanger& operator=(const QvExchanger&) = delete;
  bool Running() const { return m_running; }
  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  bool m_running = false;
};
