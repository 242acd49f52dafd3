#pragma once
// A loopback relay in front of a server's control port that can hold the
// server's answers back: once hold() is true when an answer arrives, that
// answer and everything after it wait until Release (or until Cut ends
// every connection it relays, as a line that drops does). A test uses it to stop
// a client at a chosen step (the step's effect is what hold() looks at), not
// at a moment on the clock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_port.h"

class QvHoldProxy {
 public:
  QvHoldProxy(uint16_t target, std::function<bool()> hold) : m_target(target), m_hold(std::move(hold)) {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listen, 8) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
    if (pipe(m_wake) != 0) return;
    m_thread = std::thread([this] { Relay(); });
  }
  ~QvHoldProxy() {
    m_done.store(true);
    Wake();
    if (m_thread.joinable()) m_thread.join();
    for (Pair& pair : m_pairs) {
      close(pair.client);
      close(pair.server);
    }
    for (int fd : {m_listen, m_wake[0], m_wake[1]})
      if (fd >= 0) close(fd);
  }
  QvHoldProxy(const QvHoldProxy&) = delete;
  QvHoldProxy& operator=(const QvHoldProxy&) = delete;

  // 0 when the relay could not start.
  uint16_t Port() const { return m_port; }
  // Whether answers are being held back (until Release).
  bool Holding() const { return m_holding.load() && !m_released.load(); }
  // A slow line instead of a held one: from the hold on, the server's bytes
  // of the connections open then pass at bytes a tick of 100 ms, and later
  // connections pass whole (0, the default: nothing passes until Release).
  void Trickle(size_t bytes) { m_trickle.store(bytes); }
  // Bytes passed by the trickle so far.
  uint64_t Trickled() const { return m_trickled.load(); }
  // Sends what was held and holds nothing from here on.
  void Release() {
    m_released.store(true);
    Wake();
  }
  // Closes both ends of every connection relayed so far, what was held unsent.
  void Cut() {
    m_cut.store(true);
    Wake();
  }

 private:
  struct Pair {
    int client;
    int server;
    std::string held;  // server bytes not yet sent to the client
    bool serverEnded;
    uint64_t serial = 0;  // in the order accepted
  };

  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
  }
  void Wake() {
    if (m_wake[1] >= 0) (void)!write(m_wake[1], "w", 1);
  }

  void Relay() {
    std::vector<char> buffer(65536);
    while (!m_done.load()) {
      std::vector<pollfd> fds = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
      const size_t polled = m_pairs.size();
      for (const Pair& pair : m_pairs) {
        fds.push_back({pair.client, POLLIN, 0});
        fds.push_back({pair.serverEnded ? -1 : pair.server, POLLIN, 0});
      }
      const size_t trickle = m_trickle.load();
      bool waiting = false;
      for (const Pair& pair : m_pairs) waiting = waiting || !pair.held.empty();
      const bool slow = trickle != 0 && waiting && m_holding.load() && !m_released.load();
      if (poll(fds.data(), fds.size(), slow ? kTickMs : -1) < 0) continue;
      if (fds[1].revents != 0) (void)!read(m_wake[0], buffer.data(), buffer.size());
      if (m_cut.exchange(false)) {
        for (Pair& pair : m_pairs) {
          close(pair.client);
          close(pair.server);
        }
        m_pairs.clear();
        continue;
      }
      std::vector<Pair> open;
      for (size_t i = 0; i < m_pairs.size(); ++i) {
        Pair& pair = m_pairs[i];
        bool alive = true;
        if (i < polled && fds[2 + 2 * i].revents != 0) {
          const ssize_t n = recv(pair.client, buffer.data(), buffer.size(), 0);
          alive = n > 0 && SendAll(pair.server, buffer.data(), static_cast<size_t>(n));
        }
        if (alive && i < polled && fds[3 + 2 * i].revents != 0) {
          const ssize_t n = recv(pair.server, buffer.data(), buffer.size(), 0);
          if (n > 0)
            pair.held.append(buffer.data(), static_cast<size_t>(n));
          else
            pair.serverEnded = true;
        }
        if (alive && !pair.held.empty()) {
          if (!m_released.load() && !m_holding.load() && m_hold()) {
            m_holding.store(true);
            m_slowBelow = m_accepted;
          }
          // A slow line slows the connections it found; later ones pass.
          if (!m_holding.load() || m_released.load() || (trickle != 0 && pair.serial >= m_slowBelow)) {
            alive = SendAll(pair.client, pair.held.data(), pair.held.size());
            pair.held.clear();
          } else if (trickle != 0 && Tick()) {
            const size_t part = std::min(trickle, pair.held.size());
            alive = SendAll(pair.client, pair.held.data(), part);
            pair.held.erase(0, part);
            m_trickled.fetch_add(part);
          }
        }
        if (alive && pair.serverEnded && pair.held.empty()) alive = false;
        if (alive) {
          open.push_back(std::move(pair));
        } else {
          close(pair.client);
          close(pair.server);
        }
      }
      m_pairs = std::move(open);
      if (fds[0].revents & POLLIN) Accept();
    }
  }

  // Whether a tick has passed since the trickle last sent.
  bool Tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastTick < std::chrono::milliseconds(kTickMs)) return false;
    m_lastTick = now;
    return true;
  }

  void Accept() {
    const int client = accept(m_listen, nullptr, nullptr);
    if (client < 0) return;
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(m_target);
    if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      close(client);
      if (server >= 0) close(server);
      return;
    }
    m_pairs.push_back({client, server, std::string(), false, m_accepted++});
  }

  uint16_t m_target;
  std::function<bool()> m_hold;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  uint16_t m_port = 0;
  std::vector<Pair> m_pairs;  // the relay thread's own
  std::atomic<bool> m_done{false};
  std::atomic<bool> m_released{false};
  std::atomic<bool> m_holding{false};
  std::atomic<bool> m_cut{false};
  std::atomic<size_t> m_trickle{0};
  std::atomic<uint64_t> m_trickled{0};
  static constexpr int kTickMs = 100;
  // The relay thread's own: the trickle's last send, the pairs accepted,
  // and the first not open when the hold began.
  std::chrono::steady_clock::time_point m_lastTick{};
  uint64_t m_accepted = 0;
  uint64_t m_slowBelow = 0;
  std::thread m_thread;
};
