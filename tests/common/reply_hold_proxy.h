#pragma once
// A TLS relay in front of a real server's control port that holds back,
// sends half of and then nothing more, garbles (a frame that is none),
// cuts (the connection closed in its place) or oversizes (a header
// announcing more than any answer may hold) the server's answer to the
// first request of one name (per relay): a server stuck or broken in the
// middle of one answer, as its client sees it. It speaks TLS with the server's own
// certificate and key, so a client that trusts the server trusts it under
// its port. Later connections are relayed whole. It counts the requests
// that reach the server by name; kPass only counts them, holding nothing.
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_Error.h"
#include "libplinth/net/KVX_NetLink.h"
#include "libplinth/net/KVX_NetTls.h"

class QvReplyHoldProxy {
 public:
  enum Mode { kHold, kHalve, kGarble, kCut, kOversize, kPass };

  // serverRoot: the server's data folder (its tls/server.crt and tls/server.key).
  QvReplyHoldProxy(const std::string& serverRoot, uint16_t target, std::string request, Mode mode)
      : m_target(target), m_request(std::move(request)), m_mode(mode) {
    uint32_t error = 0;
    if (!KVX_NetTlsServerContext((serverRoot + "/tls").c_str(), &m_context, &error)) return;
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listen, 8) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { AcceptLoop(); });
  }
  ~QvReplyHoldProxy() {
    m_stop.store(true);
    if (m_acceptor.joinable()) m_acceptor.join();
    for (std::thread& relay : m_relays) relay.join();
    if (m_listen >= 0) close(m_listen);
    if (m_context != nullptr) SSL_CTX_free(m_context);
  }
  QvReplyHoldProxy(const QvReplyHoldProxy&) = delete;
  QvReplyHoldProxy& operator=(const QvReplyHoldProxy&) = delete;

  // 0 when the relay could not start.
  uint16_t Port() const { return m_port; }
  // The answer was held back (or cut) and its client still waits on that
  // connection: it has not closed it.
  bool Holding() const { return m_held.load() && !m_heldClientGone.load(); }
  bool Held() const { return m_held.load(); }
  // The client closed the connection whose answer was held.
  bool HeldClientGone() const { return m_heldClientGone.load(); }
  // Connections taken so far.
  int Connections() const { return m_connections.load(); }
  // Requests of that name sent on to the server so far, on every
  // connection.
  int Requests(const std::string& name) const {
    std::lock_guard<std::mutex> hold(m_countLock);
    const auto found = m_requests.find(name);
    return found != m_requests.end() ? found->second : 0;
  }

 private:
  static constexpr size_t kHeader = 88;
  static uint32_t Get32(const std::string& b, size_t at) {
    const auto* u = reinterpret_cast<const unsigned char*>(b.data() + at);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
  }
  // Takes the whole frames off the front of buffer: their sequence number, name and bytes.
  struct Frame {
    uint32_t sequence;
    std::string name;
    std::string bytes;
  };
  static std::vector<Frame> TakeFrames(std::string* buffer) {
    std::vector<Frame> frames;
    while (buffer->size() >= kHeader) {
      const size_t size = kHeader + Get32(*buffer, 20);
      if (buffer->size() < size) break;
      Frame frame;
      frame.sequence = Get32(*buffer, 8);
      frame.name.assign(buffer->data() + 24, strnlen(buffer->data() + 24, 64));
      frame.bytes = buffer->substr(0, size);
      buffer->erase(0, size);
      frames.push_back(std::move(frame));
    }
    return frames;
  }

  void AcceptLoop() {
    while (!m_stop.load()) {
      pollfd entry = {m_listen, POLLIN, 0};
      if (poll(&entry, 1, 50) <= 0) continue;
      const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++m_connections;
      m_relays.emplace_back([this, fd] { Relay(fd); });
    }
  }

  // One connection: the client's end and the server's, relayed frame by
  // frame from the server, byte by byte to it.
  void Relay(int fd) {
    KVX_NetLink client(fd, m_context, "client");
    KVX_NetLink server;
    uint32_t status = 0;
    if (!client.Accept(KVX_NetLink::DeadlineAfter(10000), &status) ||
        !server.Connect("127.0.0.1", m_target, KVX_NetLink::DeadlineAfter(10000), &status))
      return;
    std::map<uint32_t, std::string> names;
    std::string fromClient;
    std::string fromServer;
    bool holding = false;
    std::vector<char> buffer(65536);
    while (!m_stop.load()) {
      size_t got = 0;
      // Client to server, as it comes; the requests' names are noted.
      if (client.Read(buffer.data(), buffer.size(), &got, KVX_NetLink::NowMs() + 10, &status)) {
        fromClient.append(buffer.data(), got);
        for (const Frame& frame : TakeFrames(&fromClient)) {
          names[frame.sequence] = frame.name;
          std::lock_guard<std::mutex> hold(m_countLock);
          ++m_requests[frame.name];
        }
        if (!server.Write(buffer.data(), got, 10000, &status)) break;
      } else if (status != ETIMEDOUT) {
        if (holding) m_heldClientGone.store(true);
        break;
      }
      // Server to client, whole frames, but the one held.
      if (holding) continue;
      if (server.Read(buffer.data(), buffer.size(), &got, KVX_NetLink::NowMs() + 10, &status)) {
        fromServer.append(buffer.data(), got);
        for (const Frame& frame : TakeFrames(&fromServer)) {
          if (holding) break;
          if (m_mode != kPass && !m_used.load() && names[frame.sequence] == m_request && !m_used.exchange(true)) {
            holding = true;
            if (m_mode == kHalve)
              client.Write(frame.bytes.data(), kHeader + (frame.bytes.size() - kHeader) / 2, 10000, &status);
            if (m_mode == kGarble) {
              std::string garbled = frame.bytes;
              for (size_t i = 0; i < 4; ++i) garbled[i] = static_cast<char>(garbled[i] ^ 0x5A);
              client.Write(garbled.data(), garbled.size(), 10000, &status);
            }
            if (m_mode == kOversize) {
              std::string header = frame.bytes.substr(0, kHeader);
              for (size_t i = 20; i < 24; ++i) header[i] = static_cast<char>(0xFF);
              client.Write(header.data(), header.size(), 10000, &status);
            }
            m_held.store(true);
            if (m_mode == kCut) {
              m_heldClientGone.store(true);
              return;
            }
            continue;
          }
          if (!client.Write(frame.bytes.data(), frame.bytes.size(), 10000, &status)) return;
        }
      } else if (status != ETIMEDOUT) {
        break;
      }
    }
  }

  uint16_t m_target;
  std::string m_request;
  Mode m_mode;
  SSL_CTX* m_context = nullptr;
  int m_listen = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_used{false};
  std::atomic<bool> m_held{false};
  std::atomic<bool> m_heldClientGone{false};
  std::atomic<int> m_connections{0};
  mutable std::mutex m_countLock;
  std::map<std::string, int> m_requests;  // under m_countLock
  std::thread m_acceptor;
  std::vector<std::thread> m_relays;  // the acceptor's, joined after it
};
