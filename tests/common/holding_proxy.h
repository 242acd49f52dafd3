#pragma once
// A loopback forwarder in front of a database server that goes silent on
// request: it passes each connection's bytes both ways until the client
// sends a given text (a statement of its own), then holds that connection:
// nothing more goes either way and the connection stays open, so the
// client waits for an answer in the middle of a statement, as it would on
// a host that stopped answering after the connect.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_port.h"

class HoldingProxy {
 public:
  HoldingProxy() = default;
  ~HoldingProxy() { Stop(); }
  HoldingProxy(const HoldingProxy&) = delete;
  HoldingProxy& operator=(const HoldingProxy&) = delete;

  // Forwards a free loopback port to the server's unix socket; false when
  // no port could be had.
  bool Start(const std::string& unixSocket) {
    m_target = unixSocket;
    m_listener = ListenOnFreePort(&m_port);
    if (m_listener < 0) return false;
    m_thread = std::thread([this] { Serve(); });
    return true;
  }
  uint16_t Port() const { return m_port; }
  // From now on, a connection whose client sends text is held there.
  void HoldOn(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_needle = text;
  }
  // From now on, a connection is held once the server has sent text and
  // it was passed on: a host that took the login (PostgreSQL's first
  // ReadyForQuery()) and then goes silent.
  void HoldAfterServer(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_serverNeedle = text;
  }
  // PostgreSQL's "ready for query" message, as the server sends it once the
  // login is done: 'Z' and its length 5 (its status byte follows).
  static std::string ReadyForQuery() { return std::string("Z\0\0\0\5", 5); }

  // Waits up to 60 s until count connections were held in all.
  bool Held(int count = 1) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return m_held >= count; });
  }
  // Waits up to ms until the client has closed every held connection.
  bool HeldClosed(uint32_t ms = 60000) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_held > 0 && m_heldClosed == m_held; });
  }

  // Lets the clients of held connections read their end: what waits on
  // them learns that the host has gone.
  void ReleaseHeld() { m_release = 1; }

  void Stop() {
    m_stop = 1;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) close(m_listener);
    m_listener = -1;
    for (Pair& pair : m_pairs) {
      close(pair.client);
      close(pair.server);
    }
    m_pairs.clear();
  }

 private:
  struct Pair {
    int client = -1;
    int server = -1;
    bool held = false;
    bool done = false;
    std::string tail;        // the client's last bytes, for a text split over reads
    std::string serverTail;  // alike, of the server's
  };

  int Connect() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (m_target.size() >= sizeof(address.sun_path)) {
      close(fd);
      return -1;
    }
    memcpy(address.sun_path, m_target.c_str(), m_target.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  void Serve() {
    while (!m_stop.load()) {
      if (m_release.exchange(0) != 0)
        for (Pair& pair : m_pairs)
          if (pair.held && !pair.done) shutdown(pair.client, SHUT_WR);
      std::vector<pollfd> entries = {{m_listener, POLLIN, 0}};
      std::vector<std::pair<size_t, bool>> owners;  // pair index, from the client
      for (size_t i = 0; i < m_pairs.size(); ++i) {
        if (m_pairs[i].done) continue;
        entries.push_back({m_pairs[i].client, POLLIN, 0});
        owners.push_back({i, true});
        if (m_pairs[i].held) continue;
        entries.push_back({m_pairs[i].server, POLLIN, 0});
        owners.push_back({i, false});
      }
      if (poll(entries.data(), entries.size(), 50) <= 0) continue;
      for (size_t e = 1; e < entries.size(); ++e) {
        if (entries[e].revents == 0) continue;
        Pair& pair = m_pairs[owners[e - 1].first];
        if (pair.done) continue;
        const bool fromClient = owners[e - 1].second;
        char buffer[16384];
        const ssize_t got = recv(entries[e].fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) {
          std::lock_guard<std::mutex> hold(m_lock);
          if (pair.held && fromClient) ++m_heldClosed;
          pair.done = true;
          shutdown(pair.client, SHUT_RDWR);
          shutdown(pair.server, SHUT_RDWR);
          m_changed.notify_all();
          continue;
        }
        if (pair.held) continue;  // read and dropped: the server never sees it
        if (fromClient) {
          std::lock_guard<std::mutex> hold(m_lock);
          if (!m_needle.empty()) {
            const std::string seen = pair.tail + std::string(buffer, static_cast<size_t>(got));
            if (seen.find(m_needle) != std::string::npos) {
              pair.held = true;
              ++m_held;
              m_changed.notify_all();
              continue;
            }
            pair.tail = seen.substr(seen.size() > m_needle.size() ? seen.size() - m_needle.size() : 0);
          }
        }
        bool holdAfter = false;
        if (!fromClient) {
          std::lock_guard<std::mutex> hold(m_lock);
          if (!m_serverNeedle.empty()) {
            const std::string seen = pair.serverTail + std::string(buffer, static_cast<size_t>(got));
            holdAfter = seen.find(m_serverNeedle) != std::string::npos;
            const size_t keep = m_serverNeedle.size();
            pair.serverTail = seen.substr(seen.size() > keep ? seen.size() - keep : 0);
          }
        }
        if (holdAfter) {
          // Passed on whole, then nothing more either way.
          (void)SendAll(pair.client, buffer, static_cast<size_t>(got));
          std::lock_guard<std::mutex> hold(m_lock);
          pair.held = true;
          ++m_held;
          m_changed.notify_all();
          continue;
        }
        if (!SendAll(fromClient ? pair.server : pair.client, buffer, static_cast<size_t>(got))) {
          pair.done = true;
          shutdown(pair.client, SHUT_RDWR);
          shutdown(pair.server, SHUT_RDWR);
        }
      }
      if ((entries[0].revents & POLLIN) == 0) continue;
      const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = Connect();
      if (server < 0) {
        close(client);
        continue;
      }
      Pair pair;
      pair.client = client;
      pair.server = server;
      m_pairs.push_back(pair);
    }
  }

  std::string m_target;
  int m_listener = -1;
  uint16_t m_port = 0;
  std::atomic<int> m_stop{0};
  std::atomic<int> m_release{0};
  std::thread m_thread;
  std::vector<Pair> m_pairs;  // the serving thread's alone
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::string m_needle;
  std::string m_serverNeedle;
  int m_held = 0;
  int m_heldClosed = 0;
};
