// Whether the client of a connection has gone by the time its request is
// served (a login is dropped unchecked then): one look at a real loopback
// TCP connection, whatever the client did after its request.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "libplinth/net/KVX_AcceptBurst.h"

namespace {

// A connected pair on loopback: the client's end and the server's.
struct Pair {
  Pair() {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
  }
  ~Pair() {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
  }
  // Waits until the server's end has seen what the client did.
  void Settle() const {
    struct pollfd look = {server, POLLIN | POLLRDHUP, 0};
    poll(&look, 1, 10000);
  }
  int client = -1;
  int server = -1;
};

TEST(PeerGone, OneLookTellsAClientThatLeftFromOneThatWaits) {
  struct Case {
    const char* name;
    bool sends;   // the request, before what follows
    int ends;     // 0 stays, 1 closes, 2 resets
    int gone;
  };
  const Case cases[] = {
      {"waits for its answer", true, 0, 0},
      {"closed after its request", true, 1, 1},
      {"reset after its request", true, 2, 1},
      {"closed before a byte", false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair;
    ASSERT_GE(pair.server, 0);
    if (c.sends) {
      ASSERT_EQ(send(pair.client, "POST /login", 11, MSG_NOSIGNAL), 11);
    }
    if (c.ends == 2) {
      struct linger abort = {1, 0};
      setsockopt(pair.client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    if (c.ends != 0) {
      close(pair.client);
      pair.client = -1;
    }
    pair.Settle();
    EXPECT_EQ(KVX_SocketPeerGone(pair.server), c.gone);
    // The look reads nothing: the request is still there to be read.
    if (c.sends && c.ends != 2) {
      char bytes[16];
      EXPECT_EQ(recv(pair.server, bytes, sizeof bytes, MSG_DONTWAIT), 11);
    }
  }
  EXPECT_EQ(KVX_SocketPeerGone(-1), 0);
}

}  // namespace
