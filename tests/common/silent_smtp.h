#pragma once
// A loopback mail server that speaks SMTP up to a phase of the test's
// choosing, then goes silent: it reads nothing more and never answers, but
// keeps the connection open until it is stopped. Reached() waits until a
// client got that far. It offers AUTH PLAIN and takes any account. Given a
// refusal, it answers that at the phase instead and goes on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/loopback_port.h"

class SilentSmtp {
 public:
  enum Phase {
    kGreeting,   // takes the connection, never greets
    kAfterEhlo,  // never answers EHLO
    kAfterAuth,  // never answers the login
    kAfterData,  // never answers DATA
    kMessage,    // answers DATA, then reads none of the message
    kAfterDot,   // takes the whole message, never answers its final "."
    kStartTls,   // offers STARTTLS, never answers it
  };

  explicit SilentSmtp(Phase phase, std::string refusal = "") : m_phase(phase), m_refusal(std::move(refusal)) {}
  ~SilentSmtp() { Stop(); }
  SilentSmtp(const SilentSmtp&) = delete;
  SilentSmtp& operator=(const SilentSmtp&) = delete;

  // Listens on a free loopback port; false when none could be had.
  bool Start() {
    m_listener = ListenOnFreePort(&m_port);
    if (m_listener < 0) return false;
    m_thread = std::thread([this] { Serve(); });
    return true;
  }

  uint16_t Port() const { return m_port; }

  // Waits up to ms until count sessions went silent at the phase.
  bool Reached(size_t count = 1, uint32_t ms = 60000) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_silent >= count; });
  }

  void Stop() {
    m_stop = 1;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) close(m_listener);
    m_listener = -1;
    for (int fd : m_open) close(fd);
    m_open.clear();
  }

 private:
  void Serve() {
    while (!m_stop.load()) {
      pollfd entry = {m_listener, POLLIN, 0};
      if (poll(&entry, 1, 50) <= 0) continue;
      const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      m_open.push_back(fd);
      if (Talk(fd)) {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_silent;
        m_changed.notify_all();
      }
    }
  }

  // One session; true when it went silent at the phase, or refused there.
  bool Talk(int fd) {
    std::string buffer;
    m_read = 0;
    bool refused = false;
    // At the phase: silent, or the refusal said and the session goes on.
    auto atPhase = [&] {
      if (m_refusal.empty()) return true;
      Say(fd, m_refusal);
      refused = true;
      return false;
    };
    if (m_phase == kGreeting ? atPhase() : (Say(fd, "220 silent.test ESMTP"), false)) return true;
    bool inData = false;
    for (;;) {
      std::string line;
      if (!ReadLine(fd, &buffer, &line)) return refused;
      if (inData) {
        if (line != ".") continue;
        inData = false;
        if (m_phase == kAfterDot) {
          if (atPhase()) return true;
          continue;
        }
        Say(fd, "250 queued");
        inData = false;
        continue;
      }
      std::string verb = line.substr(0, line.find(' '));
      for (char& c : verb) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      if (verb == "EHLO" || verb == "HELO") {
        if (m_phase == kAfterEhlo) {
          if (atPhase()) return true;
          continue;
        }
        Say(fd, m_phase == kStartTls ? "250-silent.test\r\n250-STARTTLS\r\n250 AUTH PLAIN"
                                     : "250-silent.test\r\n250 AUTH PLAIN");
      } else if (verb == "STARTTLS" && m_phase == kStartTls) {
        if (atPhase()) return true;
      } else if (verb == "AUTH") {
        // "AUTH PLAIN" alone: the credentials follow on a line of their own.
        if (line.find(' ', 5) == std::string::npos) {
          Say(fd, "334 ");
          if (!ReadLine(fd, &buffer, &line)) return false;
        }
        if (m_phase == kAfterAuth) {
          if (atPhase()) return true;
          continue;
        }
        Say(fd, "235 accepted");
      } else if (verb == "DATA") {
        if (m_phase == kAfterData) {
          if (atPhase()) return true;
          continue;
        }
        Say(fd, "354 go on");
        if (m_phase == kMessage) return true;
        inData = true;
      } else if (verb == "QUIT") {
        Say(fd, "221 bye");
        return refused;
      } else {
        Say(fd, "250 ok");
      }
    }
  }

  void Say(int fd, const std::string& text) {
    const std::string line = text + "\r\n";
    (void)!send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  }

  bool ReadLine(int fd, std::string* buffer, std::string* line) {
    for (;;) {
      const size_t end = buffer->find("\r\n", m_read);
      if (end != std::string::npos) {
        *line = buffer->substr(m_read, end - m_read);
        m_read = end + 2;
        if (m_read == buffer->size()) {
          buffer->clear();
          m_read = 0;
        }
        return true;
      }
      buffer->erase(0, m_read);
      m_read = 0;
      if (m_stop.load()) return false;
      pollfd entry = {fd, POLLIN, 0};
      if (poll(&entry, 1, 50) <= 0) continue;
      char chunk[65536];
      const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) return false;
      buffer->append(chunk, static_cast<size_t>(n));
    }
  }

  const Phase m_phase;
  const std::string m_refusal;
  int m_listener = -1;
  uint16_t m_port = 0;
  std::atomic<int> m_stop{0};
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_changed;
  size_t m_silent = 0;
  size_t m_read = 0;  // where the unread part of the session's buffer starts
  std::vector<int> m_open;  // the serving thread's alone until it is joined
};
