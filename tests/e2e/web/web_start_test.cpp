// Where and how the server starts its web interface: HTTPS on the web access
// port from a fresh profile, plain HTTP only on a loopback address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "e2e/server_fixture.h"

namespace {

// What a plain HTTP GET of path on the loopback port answers ("" when
// nothing does).
std::string PlainGet(uint16_t port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      ssize_t n = 0;
      while ((n = read(fd, buffer, sizeof(buffer))) > 0) answer.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return answer;
}

struct Start {
  const char* name;
  const char* listen;
  bool plain;
  const char* logged;  // with the port after it
};

TEST(WebStart, WhereTheWebInterfaceAnswers) {
  const Start cases[] = {
      {"a fresh profile serves HTTPS", "127.0.0.1", false, "Web interface started on - https://127.0.0.1:"},
      {"plain HTTP on loopback", "127.0.0.1", true, "Web interface started on - http://127.0.0.1:"},
      {"plain HTTP on every address is refused", "0.0.0.0", true, "Cannot start web interface on port - "},
      // The address as a browser takes it.
      {"IPv6 loopback", "::1", false, "Web interface started on - https://[::1]:"},
  };
  for (const Start& c : cases) {
    SCOPED_TRACE(c.name);
    QvTempHome home;
    const uint16_t webPort = FreePort();
    std::vector<std::string> args = {"-console",           "-listen_address", c.listen, "-control_port",
                                     std::to_string(FreePort()), "-web_access_port", std::to_string(webPort)};
    if (c.plain) args.push_back("-web_http");
    ServerProcess server;
    ASSERT_TRUE(server.Start(args));
    ASSERT_TRUE(server.WaitFor("Initialization Completed")) << server.Output();
    EXPECT_NE(server.Output().find(c.logged + std::to_string(webPort)), std::string::npos) << server.Output();
    const bool serves = std::string(c.logged).find("started") != std::string::npos;
    if (std::string(c.listen) != "::1") EXPECT_EQ(PortOpen(webPort), serves);
    if (serves && c.plain) {
      const std::string page = PlainGet(webPort, "/");
      EXPECT_EQ(page.rfind("HTTP/1.", 0), 0u) << page;
      EXPECT_NE(page.find("User Name:"), std::string::npos) << page;
    }
    if (serves && !c.plain) {
      EXPECT_EQ(PlainGet(webPort, "/").find("User Name:"), std::string::npos);
    }
    server.Signal(SIGINT);
    EXPECT_EQ(server.Wait(), 0);
  }
}

}  // namespace
