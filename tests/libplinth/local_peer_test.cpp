// The owner of a loopback connection's other end, read from the kernel's
// socket table, over netlink and, where netlink is refused, from
// /proc/net/tcp and tcp6: another local user's connection is told apart
// from root's own over IPv4, IPv6 and a dual-stack listener; an end whose
// process let go of it (closed or reset) is an unknown user's, never
// root's; where neither can be had, every local peer is that unknown
// user's; a connection that is not TCP over loopback is not told.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "common/long_socket_table.h"
#include "common/sandbox.h"
#include "libplinth/net/KVX_LocalPeer.h"
#include "libplinth/net/KVX_LocalPeerCheck.h"

namespace {

constexpr uint32_t kNobody = 65534;

struct Listener {
  int fd = -1;
  sockaddr_storage address{};
  socklen_t size = 0;
  ~Listener() {
    if (fd >= 0) close(fd);
  }
};

// A listener on address (family's loopback; dualStack: the IPv6 wildcard
// taking IPv4 too) on a port the kernel picks.
void Listen(int family, const char* address, bool dualStack, Listener* l) {
  l->fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(l->fd, 0) << strerror(errno);
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&l->address);
    in->sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, address, &in->sin_addr), 1);
    l->size = sizeof(sockaddr_in);
  } else {
    int v6only = dualStack ? 0 : 1;
    ASSERT_EQ(setsockopt(l->fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof(v6only)), 0);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&l->address);
    in6->sin6_family = AF_INET6;
    ASSERT_EQ(inet_pton(AF_INET6, address, &in6->sin6_addr), 1);
    l->size = sizeof(sockaddr_in6);
  }
  ASSERT_EQ(bind(l->fd, reinterpret_cast<sockaddr*>(&l->address), l->size), 0) << strerror(errno);
  ASSERT_EQ(listen(l->fd, 8), 0);
  ASSERT_EQ(getsockname(l->fd, reinterpret_cast<sockaddr*>(&l->address), &l->size), 0);
}

// Connects to host:port of the listener's family (host may differ from the
// listener's address, as 127.0.0.1 to a dual-stack wildcard).
int ConnectTo(const Listener& l, int family, const char* host) {
  sockaddr_storage to{};
  socklen_t size;
  uint16_t port = l.address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&l.address)->sin_port
                                                  : reinterpret_cast<const sockaddr_in6*>(&l.address)->sin6_port;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&to);
    in->sin_family = AF_INET;
    in->sin_port = port;
    inet_pton(AF_INET, host, &in->sin_addr);
    size = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&to);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = port;
    inet_pton(AF_INET6, host, &in6->sin6_addr);
    size = sizeof(sockaddr_in6);
  }
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), size) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A child that becomes nobody, connects and holds the connection until the
// server end closes (hold) or lets go of it at once (!hold), closing it or
// resetting it (reset).
pid_t ConnectAsNobody(const Listener& l, int family, const char* host, bool hold, bool reset = false) {
  pid_t child = fork();
  if (child != 0) return child;
  if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
  int fd = ConnectTo(l, family, host);
  if (fd < 0) _exit(3);
  if (hold) {
    char byte;
    while (read(fd, &byte, 1) > 0) {
    }
  }
  const linger now{1, 0};
  if (reset) setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
  close(fd);
  _exit(0);
}

int AcceptOne(const Listener& l) {
  pollfd p{l.fd, POLLIN, 0};
  if (poll(&p, 1, 60000) != 1) return -1;
  return accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
}

int ExitCode(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct LoopbackCase {
  const char* name;
  int listenFamily;
  const char* listenAddress;
  bool dualStack;
  int connectFamily;
  const char* connectHost;
};

const LoopbackCase kLoopbacks[] = {
    {"IPv4", AF_INET, "127.0.0.1", false, AF_INET, "127.0.0.1"},
    {"IPv4 beyond .1", AF_INET, "127.0.0.7", false, AF_INET, "127.0.0.7"},
    {"IPv6", AF_INET6, "::1", false, AF_INET6, "::1"},
    {"IPv4 to a dual-stack listener", AF_INET6, "::", true, AF_INET, "127.0.0.1"},
    {"IPv4-mapped IPv6 to a dual-stack listener", AF_INET6, "::", true, AF_INET6, "::ffff:127.0.0.1"},
};

// Runs body once with the kernel's table asked over netlink, once on a
// thread where netlink is refused, so it is read from /proc/net.
void EachWay(const std::function<void()>& body) {
  for (bool netlink : {true, false}) {
    std::thread([&] {
      SCOPED_TRACE(netlink ? "netlink" : "netlink refused, /proc/net read");
      if (!netlink) {
        ASSERT_TRUE(RefuseNetlinkOnThisThread());
      }
      body();
    }).join();
  }
}

TEST(LocalPeer, TellsAnotherLocalUsersConnectionFromRootsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  EachWay([] {
    for (const LoopbackCase& c : kLoopbacks) {
      SCOPED_TRACE(c.name);
      Listener l;
      ASSERT_NO_FATAL_FAILURE(Listen(c.listenFamily, c.listenAddress, c.dualStack, &l));

      pid_t child = ConnectAsNobody(l, c.connectFamily, c.connectHost, true);
      ASSERT_GT(child, 0);
      int fromNobody = AcceptOne(l);
      ASSERT_GE(fromNobody, 0);
      uint32_t uid = 12345;
      EXPECT_EQ(KVX_LocalPeerUid(fromNobody, &uid), 1);
      EXPECT_EQ(uid, kNobody);
      EXPECT_EQ(KVX_PeerSource(fromNobody, "127.0.0.1"), "127.0.0.1 (local user nobody)");
      close(fromNobody);
      EXPECT_EQ(ExitCode(child), 0);

      int mine = ConnectTo(l, c.connectFamily, c.connectHost);
      ASSERT_GE(mine, 0);
      int fromRoot = AcceptOne(l);
      ASSERT_GE(fromRoot, 0);
      uid = 12345;
      EXPECT_EQ(KVX_LocalPeerUid(fromRoot, &uid), 1);
      EXPECT_EQ(uid, geteuid());
      EXPECT_EQ(KVX_PeerSource(fromRoot, "127.0.0.1"), "127.0.0.1");
      close(fromRoot);
      close(mine);
    }
  });
}

// Where the table is read from /proc/net, however long another user makes
// it (16,000 listening sockets before the connections: /proc/net/tcp past
// 2 MiB), both ends are found: nobody's connection is his, root's is
// root's, and the process's own check says local users are told apart.
TEST(LocalPeer, ALongSocketTableIsReadWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  QvLongSocketTable table(16000);
  ASSERT_TRUE(table.Made());
  std::thread([] {
    ASSERT_TRUE(RefuseNetlinkOnThisThread());
    std::string how;
    EXPECT_EQ(KVX_LocalPeerCheck(&how), 1) << how;
    Listener l;
    ASSERT_NO_FATAL_FAILURE(Listen(AF_INET, "127.0.0.1", false, &l));
    pid_t child = ConnectAsNobody(l, AF_INET, "127.0.0.1", true);
    ASSERT_GT(child, 0);
    int fromNobody = AcceptOne(l);
    ASSERT_GE(fromNobody, 0);
    int mine = ConnectTo(l, AF_INET, "127.0.0.1");
    ASSERT_GE(mine, 0);
    int fromRoot = AcceptOne(l);
    ASSERT_GE(fromRoot, 0);
    uint32_t uid = 12345;
    EXPECT_EQ(KVX_LocalPeerOwner(fromNobody, &uid), KVX_PEER_OWNED);
    EXPECT_EQ(uid, kNobody);
    EXPECT_EQ(KVX_PeerSource(fromRoot, "127.0.0.1"), "127.0.0.1");
    close(fromNobody);
    close(fromRoot);
    close(mine);
    EXPECT_EQ(ExitCode(child), 0);
  }).join();
}

TEST(LocalPeer, AnotherLocalUserIsASourceOfItsOwnTheAdministratorIsHisAddress) {
  const struct {
    const char* address;
    uint32_t uid;
    const char* source;
  } cases[] = {
      {"127.0.0.1", 0, "127.0.0.1"},
      {"127.0.0.1", kNobody, "127.0.0.1 (local user nobody)"},
      {"::1", kNobody, "::1 (local user nobody)"},
      {"127.0.0.1", 4000000000u, "127.0.0.1 (local user 4000000000)"},
  };
  for (const auto& c : cases) EXPECT_EQ(KVX_PeerSourceOf(c.address, c.uid), c.source) << c.uid;
  EXPECT_EQ(KVX_PeerSourceOf("127.0.0.1", geteuid()), "127.0.0.1");
}

TEST(LocalPeer, AnEndItsProcessLetGoOfIsAnUnknownUsersNeverRoots) {
  // The kernel keeps a closed end until the connection is finished, owned by
  // no one; its table shows it as uid 0. A reset end is not in it at all.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  EachWay([] {
    for (bool reset : {false, true}) {
      SCOPED_TRACE(reset ? "reset" : "closed");
      Listener l;
      ASSERT_NO_FATAL_FAILURE(Listen(AF_INET, "127.0.0.1", false, &l));
      pid_t child = ConnectAsNobody(l, AF_INET, "127.0.0.1", false, reset);
      ASSERT_GT(child, 0);
      ASSERT_EQ(ExitCode(child), 0);
      int fromGone = AcceptOne(l);
      ASSERT_GE(fromGone, 0);
      uint32_t uid = 12345;
      EXPECT_EQ(KVX_LocalPeerOwner(fromGone, &uid), KVX_PEER_GONE);
      EXPECT_EQ(KVX_LocalPeerUid(fromGone, &uid), 0);
      EXPECT_EQ(uid, 12345u);
      EXPECT_EQ(KVX_PeerSource(fromGone, "127.0.0.1"), "127.0.0.1 (local user unknown)");
      close(fromGone);
    }
  });
}

// The process's check of its own connection, each way: told over netlink
// without a word; told from /proc/net, saying so; neither (netlink refused,
// /proc/net hidden in a child of its own): not told, saying why, and a
// local peer is then the unknown user's.
TEST(LocalPeer, TheCheckSaysHowLocalUsersAreToldApartOrWhyNot) {
  std::thread([] {
    std::string why = "x";
    EXPECT_EQ(KVX_LocalPeerCheck(&why), 1) << why;
    EXPECT_EQ(why, "");
  }).join();
  std::thread([] {
    ASSERT_TRUE(RefuseNetlinkOnThisThread());
    std::string how;
    EXPECT_EQ(KVX_LocalPeerCheck(&how), 1) << how;
    EXPECT_EQ(how, "the kernel's socket table is read from /proc/net/tcp and /proc/net/tcp6 (a netlink socket is "
                   "refused: Address family not supported by protocol)");
  }).join();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc/net";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // Forked from a thread that never asked: no table socket of its own is
  // open in the child, as in a server started in the sandbox.
  pid_t child = -1;
  std::thread([&] {
    child = fork();
    if (child != 0) return;
    close(pipeFds[0]);
    std::string said;
    if (!RefuseNetlinkOnThisThread() || !HideProcNetInThisProcess()) _exit(2);
    if (KVX_LocalPeerCheck(&said) != 0) _exit(3);
    Listener l;
    Listen(AF_INET, "127.0.0.1", false, &l);
    const int mine = ConnectTo(l, AF_INET, "127.0.0.1");
    const int accepted = AcceptOne(l);
    uint32_t uid = 12345;
    if (KVX_LocalPeerOwner(accepted, &uid) != KVX_PEER_UNTOLD || uid != 12345) _exit(4);
    said += "\n" + KVX_PeerSource(accepted, "127.0.0.1");
    if (write(pipeFds[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(5);
    close(mine);
    _exit(0);
  }).join();
  ASSERT_GE(child, 0);
  close(pipeFds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  close(pipeFds[0]);
  EXPECT_EQ(ExitCode(child), 0) << said;
  EXPECT_EQ(said,
            "the kernel's socket table can be neither asked (a netlink socket is refused: Address family not "
            "supported by protocol) nor read from /proc/net/tcp (No such file or directory)\n"
            "127.0.0.1 (local user unknown)");
}

TEST(LocalPeer, OnlyTcpOverLoopbackIsTold) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  uint32_t uid = 12345;
  EXPECT_EQ(KVX_LocalPeerUid(pair[0], &uid), 0);
  EXPECT_EQ(KVX_LocalPeerOwner(pair[0], &uid), KVX_PEER_NOT_LOCAL);
  EXPECT_EQ(KVX_PeerSource(pair[0], "127.0.0.1"), "127.0.0.1");
  close(pair[0]);
  close(pair[1]);
  EXPECT_EQ(KVX_LocalPeerUid(-1, &uid), 0);
  int unconnected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(KVX_LocalPeerUid(unconnected, &uid), 0);
  close(unconnected);
  EXPECT_EQ(uid, 12345u);
}

}  // namespace
