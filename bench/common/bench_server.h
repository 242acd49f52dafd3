#pragma once
// What the benchmarks that start a server share: a scratch data root with
// the administrator's password file, and a console qvserver process on
// loopback whose output goes to a file there. QV_BENCH_QVSERVER names
// another build of the program (to measure the server before a change);
// QV_QVSERVER, set by the build, is this one.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/common/loopback_port.h"

extern char** environ;

// /tmp/qv_<name>_XXXXXX, made the process's data root (QUORVELLA_HOME);
// holds "admin-pw" with password. Removed with everything in it at the end.
struct QvBenchHome {
  QvBenchHome(const char* name, const char* password) {
    std::string pattern = std::string("/tmp/qv_") + name + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    path = pattern;
    setenv("QUORVELLA_HOME", path.c_str(), 1);
    passwordFile = path + "/admin-pw";
    FILE* file = fopen(passwordFile.c_str(), "w");
    if (file == nullptr) abort();
    fprintf(file, "%s\n", password);
    fclose(file);
  }
  ~QvBenchHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  QvBenchHome(const QvBenchHome&) = delete;
  QvBenchHome& operator=(const QvBenchHome&) = delete;

  std::string path;
  std::string passwordFile;
};

#ifdef QV_QVSERVER
// Starts `qvserver -console -listen_address <listen> -admin_password_file
// <home's> <args>` with its output in <home>/server.log and waits until
// waitPort answers; aborts when it does not.
// listen: another -listen_address (::1 is waited for there).
inline pid_t QvBenchStartServer(const QvBenchHome& home, const std::vector<std::string>& args, uint16_t waitPort,
                                const char* listen = "127.0.0.1") {
  const char* other = getenv("QV_BENCH_QVSERVER");
  std::string program = other != nullptr && *other ? other : QV_QVSERVER;
  std::vector<std::string> words = {program, "-console", "-listen_address", listen, "-admin_password_file",
                                    home.passwordFile};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (home.path + "/server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) abort();
  posix_spawn_file_actions_destroy(&actions);
  // A server on ::1 is waited for there.
  auto open = [&] {
    if (strchr(listen, ':') == nullptr) return PortOpen(waitPort);
    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address = {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(waitPort);
    const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return answered;
  };
  for (int i = 0; i < 1200 && !open(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!open()) abort();
  return pid;
}

inline void QvBenchStopServer(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}
#endif
