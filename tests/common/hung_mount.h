#pragma once
// A FUSE file system that stops answering (tests/e2e/hung_fuse.py), as a
// hung network file system does, mounted until the end: killing its
// program ends every request it holds, and the mount goes with a lazy
// unmount. Needs root (or FUSE rights) and python3-fuse.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

class HungMount {
 public:
  ~HungMount() { Release(); }
  // An empty reason when mounted; else why this machine cannot.
  std::string Mount(const std::string& point, const char* mode, const std::string& ready) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse cannot be opened here";
    if (access("/usr/bin/python3", X_OK) != 0 ||
        system("/usr/bin/python3 -c 'import fuse' >/dev/null 2>&1") != 0)
      return "python3-fuse is not installed (scripts/install-deps --test)";
    if (mkdir(point.c_str(), 0755) != 0) return "cannot make the mount point";
    m_point = point;
    m_pid = fork();
    if (m_pid == 0) {
      const std::string program = std::string(QV_SOURCE_DIR) + "/tests/e2e/hung_fuse.py";
      execl("/usr/bin/python3", "python3", program.c_str(), point.c_str(), mode, ready.c_str(), nullptr);
      _exit(127);
    }
    // Mounted once the root answers as a directory of another device.
    struct stat mounted {}, parent {};
    for (int tries = 0; tries < 200; ++tries) {
      if (stat(point.c_str(), &mounted) == 0 && stat((point + "/..").c_str(), &parent) == 0 &&
          mounted.st_dev != parent.st_dev)
        return std::string();
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return "the FUSE program could not mount (no FUSE in this container)";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the FUSE mount did not appear";
  }
  // Mounts over the existing file a file of its size whose every read fails
  // with an I/O error (the first one writes ready); the file itself is left
  // as it is beneath. An empty reason when mounted.
  std::string FailReads(const std::string& file, const std::string& ready) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse cannot be opened here";
    if (access("/usr/bin/python3", X_OK) != 0 ||
        system("/usr/bin/python3 -c 'import fuse' >/dev/null 2>&1") != 0)
      return "python3-fuse is not installed (scripts/install-deps --test)";
    struct stat before {};
    if (stat(file.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return "no such file to mount over";
    m_point = file;
    m_pid = fork();
    if (m_pid == 0) {
      const std::string program = std::string(QV_SOURCE_DIR) + "/tests/e2e/hung_fuse.py";
      const std::string size = std::to_string(before.st_size);
      execl("/usr/bin/python3", "python3", program.c_str(), file.c_str(), "eio", ready.c_str(), size.c_str(),
            nullptr);
      _exit(127);
    }
    for (int tries = 0; tries < 200; ++tries) {
      struct stat mounted {};
      if (stat(file.c_str(), &mounted) == 0 && mounted.st_dev != before.st_dev) return std::string();
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        m_point.clear();
        return "the FUSE program could not mount (no FUSE in this container)";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the FUSE mount did not appear";
  }
  // Lets every request it holds go (they fail) and unmounts.
  void Release() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
    if (!m_point.empty()) {
      umount2(m_point.c_str(), MNT_DETACH);
      rmdir(m_point.c_str());  // a mount point of FailReads is the test's file: kept
      m_point.clear();
    }
  }

 private:
  pid_t m_pid = -1;
  std::string m_point;
};
