#pragma once
// A loopback server that takes connections and never says a word: a mail
// or database server that hangs after the connect. Each accepted connection
// is kept open until the peer goes, so the other side waits for its answer.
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
#include <vector>

#include "common/loopback_port.h"

class SilentPeer {
 public:
  SilentPeer() = default;
  ~SilentPeer() { Stop(); }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  // Listens on a free loopback port; false when none could be had.
  bool Start() {
    m_listener = ListenOnFreePort(&m_port);
    if (m_listener < 0) return false;
    m_thread = std::thread([this] { Serve(); });
    return true;
  }

  uint16_t Port() const { return m_port; }
  // A line sent on each connection as it is taken, before the silence (a
  // mail server that greets and then never answers); before Start.
  void SetGreeting(std::string line) { m_greeting = std::move(line); }

  // Waits up to ms until at least count connections were taken.
  bool Accepted(size_t count, uint32_t ms = 60000) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_open.size() >= count; });
  }

  void Stop() {
    m_stop = 1;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) close(m_listener);
    m_listener = -1;
    std::lock_guard<std::mutex> hold(m_lock);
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
      if (!m_greeting.empty() && send(fd, m_greeting.data(), m_greeting.size(), MSG_NOSIGNAL) < 0) {
        close(fd);
        continue;
      }
      std::lock_guard<std::mutex> hold(m_lock);
      m_open.push_back(fd);
      m_changed.notify_all();
    }
  }

  int m_listener = -1;
  uint16_t m_port = 0;
  std::atomic<int> m_stop{0};
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<int> m_open;
  std::string m_greeting;
};
