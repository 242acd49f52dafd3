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
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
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

  // Waits up to ms until the other side has closed every connection taken
  // (at least one): nothing of it is left waiting on this host.
  bool AllClosed(uint32_t ms = 60000) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(ms),
                              [&] { return !m_open.empty() && m_closed.size() == m_open.size(); });
  }

  void Stop() {
    m_stop = 1;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) close(m_listener);
    m_listener = -1;
    std::lock_guard<std::mutex> hold(m_lock);
    for (int fd : m_open) close(fd);
    m_open.clear();
    m_closed.clear();
  }

 private:
  void Serve() {
    while (!m_stop.load()) {
      // What a connection sends is read and dropped, never answered; its
      // end is counted.
      std::vector<pollfd> entries = {{m_listener, POLLIN, 0}};
      {
        std::lock_guard<std::mutex> hold(m_lock);
        for (int fd : m_open)
          if (m_closed.count(fd) == 0) entries.push_back({fd, POLLIN, 0});
      }
      if (poll(entries.data(), entries.size(), 50) <= 0) continue;
      for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].revents == 0) continue;
        char drop[4096];
        const ssize_t got = recv(entries[i].fd, drop, sizeof(drop), MSG_DONTWAIT);
        if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR))) continue;
        std::lock_guard<std::mutex> hold(m_lock);
        m_closed.insert(entries[i].fd);
        m_changed.notify_all();
      }
      if ((entries[0].revents & POLLIN) == 0) continue;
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
  std::set<int> m_closed;  // of m_open, ended by the other side
  std::string m_greeting;
};
