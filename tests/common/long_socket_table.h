#pragma once
// A kernel socket table made long, as another local user's listening
// sockets make it (they come first in /proc/net/tcp, some 150 bytes a
// line): count listeners, held until the object goes. They share one port
// number over addresses 127.1.x.y, so the port range other tests take
// ports from is not spent. Raises the process's descriptor limit as needed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

class QvLongSocketTable {
 public:
  explicit QvLongSocketTable(size_t count) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur < count + 1024) {
      if (limit.rlim_max < count + 1024) return;
      limit.rlim_cur = count + 1024;
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    }
    uint16_t port = 0;
    for (size_t i = 0; i < count; ++i) {
      const std::string address =
          "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = port;
      if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) return;
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      m_fds.push_back(fd);
      socklen_t size = sizeof at;
      if (bind(fd, reinterpret_cast<sockaddr*>(&at), size) != 0 || listen(fd, 1) != 0) return;
      if (port == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0) port = at.sin_port;
    }
    m_made = true;
  }
  ~QvLongSocketTable() {
    for (int fd : m_fds) close(fd);
  }
  QvLongSocketTable(const QvLongSocketTable&) = delete;
  QvLongSocketTable& operator=(const QvLongSocketTable&) = delete;

  bool Made() const { return m_made; }

 private:
  std::vector<int> m_fds;
  bool m_made = false;
};
