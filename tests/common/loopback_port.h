#pragma once
// Loopback ports for tests and benchmarks that start their own servers.
// Header only, so programs outside the test tree can use it too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

// A loopback port held for this process until it ends (0 when none could
// be had): a server this test starts there takes it, nothing else can.
// The port stays bound here, not listening, with address reuse asked for
// after the bind: a bind without address reuse (another test's probe, any
// other program) fails on it, while a server that asks for address reuse
// before its bind, as qvserver and the helpers' listeners do, binds and
// listens there. Between the probe and the server's start nobody can take
// it, and a connection to it is refused until the server listens.
// Taken below the kernel's range of ephemeral ports, so outgoing
// connections never land on it; random, so parallel tests rarely try the
// same one.
inline uint16_t FreePort() {
  static thread_local uint32_t state = static_cast<uint32_t>(getpid()) * 2654435761u ^
                                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&state));
  uint32_t low = 32768;
  if (FILE* range = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    unsigned first = 0, last = 0;
    if (fscanf(range, "%u %u", &first, &last) == 2 && first > 12000) low = first;
    fclose(range);
  }
  const uint32_t base = 10000;
  for (int attempt = 0; attempt < 200; ++attempt) {
    state = state * 1664525u + 1013904223u;
    const uint16_t port = static_cast<uint16_t>(base + (state >> 8) % (low - base));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      continue;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
      close(fd);
      continue;
    }
    return port;  // fd stays open: the hold lasts as long as the process
  }
  return 0;
}

// 1 when something accepts TCP connections on the loopback port.
inline bool PortOpen(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return open;
}

// A socket listening on a loopback port the kernel chose (its number in
// *port), or -1 when none could be had.
inline int ListenOnFreePort(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// Sends all size bytes of data on fd (no SIGPIPE); false when the peer
// went first.
inline bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}
