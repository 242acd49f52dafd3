#pragma once
// A real SMTP server for tests: the aiosmtpd sink of tests/data/smtp on a
// free loopback port, optionally with one AUTH account and STARTTLS. Each
// received message is read back as its raw text.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_port.h"

class SmtpSink {
 public:
  SmtpSink() = default;
  ~SmtpSink() { Stop(); }
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  // Starts the sink; user empty: no account. cert and key: PEM files for
  // STARTTLS. False when it does not come up.
  bool Start(const std::string& user = "", const std::string& password = "", const std::string& cert = "",
             const std::string& key = "") {
    char pattern[] = "/tmp/qv-smtp-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    m_folder = pattern;
    m_port = LoopbackFreePort();
    std::vector<std::string> args = {"/usr/bin/python3", std::string(QV_TEST_SOURCE_DIR) + "/data/smtp/smtp_sink.py",
                                     std::to_string(m_port), m_folder};
    if (!user.empty()) args.insert(args.end(), {"--user", user, "--password", password});
    if (!cert.empty()) args.insert(args.end(), {"--cert", cert, "--key", key});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    m_pid = fork();
    if (m_pid < 0) return false;
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(in[1]);
      close(out[0]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_stdin = in[1];
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find("READY") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd entry = {out[0], POLLIN, 0};
      if (poll(&entry, 1, 200) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(out[0], buffer, sizeof(buffer));
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    m_stdout = out[0];
    return text.find("READY") != std::string::npos;
  }

  void Stop() {
    if (m_stdin >= 0) close(m_stdin);
    if (m_stdout >= 0) close(m_stdout);
    m_stdin = m_stdout = -1;
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
    if (!m_folder.empty()) {
      for (const std::string& name : Files()) unlink((m_folder + "/" + name).c_str());
      rmdir(m_folder.c_str());
      m_folder.clear();
    }
  }

  uint16_t Port() const { return m_port; }

  // Received messages in arrival order, waiting up to ms for at least count.
  std::vector<std::string> Messages(size_t count = 0, uint32_t ms = 10000) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<std::string> names = Files();
    while (names.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      names = Files();
    }
    std::vector<std::string> out;
    for (const std::string& name : names) {
      std::ifstream file(m_folder + "/" + name, std::ios::binary);
      std::stringstream text;
      text << file.rdbuf();
      out.push_back(text.str());
    }
    return out;
  }

  static uint16_t LoopbackFreePort() { return FreePort(); }

 private:
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    DIR* dir = opendir(m_folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.rfind("mail-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".eml") == 0)
        names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }

  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_stdout = -1;
  uint16_t m_port = 0;
  std::string m_folder;
};
