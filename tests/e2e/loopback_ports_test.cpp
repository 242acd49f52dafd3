// The loopback ports the tests' servers run on: a port a test took is its
// own until its server listens there, and a server whose port was taken all
// the same starts again on another.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "admin_server.h"

namespace {

// A TCP socket bound to address:port (listening when listens), address reuse
// asked for first when reuse; -1 with errno when it could not be had.
int BindTo(uint32_t address, uint16_t port, bool reuse, bool listens) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(address);
  at.sin_port = htons(port);
  if ((reuse && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) ||
      bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 || (listens && listen(fd, 4) != 0)) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

TEST(LoopbackPorts, APortTakenForAServerIsRefusedToOthersUntilTheServerListensThere) {
  const uint16_t web = FreePort();
  ASSERT_NE(web, 0);
  // Another program's bind, on the loopback address or on every address.
  for (const uint32_t address : {INADDR_LOOPBACK, INADDR_ANY}) {
    SCOPED_TRACE(address);
    const int other = BindTo(address, web, false, false);
    EXPECT_EQ(other, -1);
    EXPECT_EQ(errno, EADDRINUSE);
    if (other >= 0) close(other);
  }
  EXPECT_FALSE(PortOpen(web));  // nobody listens yet: a client is refused

  // The server given the port (and one the harness took for it) listens there.
  AdminServer server;
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(web), "-web_http"})) << server.Process().Output();
  EXPECT_TRUE(server.Process().WaitFor("Web interface started on - http://127.0.0.1:" + std::to_string(web) + "/"))
      << server.Process().Output();
  EXPECT_TRUE(PortOpen(web));
  EXPECT_NE(server.Login(), nullptr);
}

TEST(LoopbackPorts, AServerWhosePortWasTakenStartsAgainOnAnotherAndNoOtherFailureIsTriedTwice) {
  struct Case {
    const char* name;
    bool taken;  // a program that asks for address reuse listens on the first port before the server
    const char* passwordFile;
    bool started;
    int starts;
  };
  QvTempHome home;
  const std::string file = home.File("admin.pw");
  ASSERT_TRUE(QvWriteBytes(file, std::string(kQvAdminPassword) + "\n"));
  const Case cases[] = {
      {"the first port taken", true, "admin.pw", true, 2},
      {"an unreadable password file", false, "missing.pw", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int starts = 0;
    int squatter = -1;
    uint16_t first = 0;
    const auto args = [&](uint16_t port) {
      if (starts++ == 0) {
        first = port;
        if (c.taken) squatter = BindTo(INADDR_LOOPBACK, port, true, true);
      }
      return std::vector<std::string>{"-console", "-listen_address", "127.0.0.1", "-control_port",
                                      std::to_string(port), "-admin_password_file", home.File(c.passwordFile)};
    };
    ServerProcess server;
    uint16_t port = 0;
    EXPECT_EQ(server.StartOnFreePort(args, "Initialization Completed", &port), c.started) << server.Output();
    if (c.taken) ASSERT_GE(squatter, 0) << strerror(errno);
    EXPECT_EQ(starts, c.starts);
    if (c.started) {
      EXPECT_NE(port, first);
      EXPECT_TRUE(PortOpen(port));
    } else {
      EXPECT_EQ(port, first);
    }
    if (squatter >= 0) close(squatter);
  }
}

}  // namespace
