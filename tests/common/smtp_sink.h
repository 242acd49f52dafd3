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
#include <cstring>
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
      for (const std::string& name : Files("auth-", ".txt")) unlink((m_folder + "/" + name).c_str());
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

  // Every AUTH tried on a sink with an account, right or wrong, as "login
  // password", in arrival order.
  std::vector<std::string> Logins() const {
    std::vector<std::string> out;
    for (const std::string& name : Files("auth-", ".txt")) {
      std::ifstream file(m_folder + "/" + name, std::ios::binary);
      std::stringstream text;
      text << file.rdbuf();
      out.push_back(text.str());
    }
    return out;
  }

  static uint16_t LoopbackFreePort() { return FreePort(); }

 private:
  std::vector<std::string> Files(const char* prefix = "mail-", const char* suffix = ".eml") const {
    std::vector<std::string> names;
    DIR* dir = opendir(m_folder.c_str());
    if (dir == nullptr) return names;
    const size_t tail = strlen(suffix);
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.rfind(prefix, 0) == 0 && name.size() > tail && name.compare(name.size() - tail, tail, suffix) == 0)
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

// The longest line of a received mail's header, its line end not counted.
inline size_t QvLongestHeaderLine(const std::string& mail) {
  const size_t end = mail.find("\r\n\r\n");
  size_t longest = 0;
  for (size_t start = 0; start < end;) {
    size_t next = mail.find("\r\n", start);
    if (next == std::string::npos || next > end) next = end;
    longest = std::max(longest, next - start);
    start = next + 2;
  }
  return longest;
}

// The Subject of a received mail as its reader shows it: its folded lines
// joined, its UTF-8 encoded words ("=?UTF-8?B?...?=") decoded; "<none>"
// when it has none.
inline std::string QvMailSubject(const std::string& mail) {
  const size_t at = mail.find("\r\nSubject: ");
  if (at == std::string::npos) return "<none>";
  std::string value;
  for (size_t start = at + 11;;) {
    const size_t end = mail.find("\r\n", start);
    value += mail.substr(start, end - start);
    if (end == std::string::npos || (mail[end + 2] != ' ' && mail[end + 2] != '\t')) break;
    start = end + 2;
  }
  auto decode = [](const std::string& text) {
    static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
      const size_t index = letters.find(c);
      if (index == std::string::npos) continue;
      bits = (bits << 6) | static_cast<uint32_t>(index);
      if ((count += 6) >= 8) out.push_back(static_cast<char>((bits >> (count -= 8)) & 0xFF));
    }
    return out;
  };
  const std::string open = "=?UTF-8?B?";
  if (value.rfind(open, 0) != 0) return value;
  // Encoded words, with blanks between them that are no part of the text.
  std::string text;
  for (size_t start = value.find(open); start != std::string::npos; start = value.find(open, start)) {
    const size_t close = value.find("?=", start + open.size());
    if (close == std::string::npos) break;
    text += decode(value.substr(start + open.size(), close - start - open.size()));
    start = close + 2;
  }
  return text;
}
