// Peers that break the rules: each loses only its own connection, while a
// well-behaved client goes on being answered.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/hostile_peer.h"
#include "common/net_echo_server.h"
#include "common/net_raw_peer.h"
#include "common/profile_fixture.h"
#include "common/source_address.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libplinth/net/KVX_VirtualCmdServer.h"

namespace {

// Plain TCP socket to the server; -1 on failure.
int PlainSocket(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// True when the server closes a plain socket within 10 s.
bool PlainSeesClose(int fd) {
  char buffer[4096];
  for (int i = 0; i < 100; ++i) {
    struct pollfd pfd = {fd, POLLIN, 0};
    if (poll(&pfd, 1, 100) != 1) continue;
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return true;
  }
  return false;
}

std::string Payload() {
  KVX_ConfigObj data;
  data.AddField("Field", "value", 0);
  return NetEncode(data);
}

TEST(NetBadPeer, EachBadPeerLosesOnlyItsOwnConnection) {
  QvTempHome home;
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  server.SetHandshakeTimeout(500);
  const uint16_t port = server.GetListenPort();

  // A client polling all along (logged in: the handshake limit runs until then).
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::atomic<int> failed{0};
  std::thread poller([&] {
    KVX_NetTransport client(nullptr);
    if (!NetConnect(&client, port) || !NetCallPath(&client, "Login", "")) {
      failed = 1;
      return;
    }
    for (uint32_t i = 0; i < 1000000 && !done; ++i) {
      KVX_NetMessage request;
      KVX_NetMessage reply;
      request.Init("Echo");
      request.GetData()->AddField("Tag", i, 0);
      uint32_t tag = 0;
      if (NetCall(&client, &request, &reply) && reply.GetData()->GetField("Tag", &tag) && tag == i) ++answered;
      else ++failed;
    }
  });

  struct Case {
    const char* name;
    std::function<bool()> run;  // true when the server closed the bad connection
  };
  auto afterSetUp = [port](const std::string& bytes, bool closeAfter) {
    auto link = NetRawClient(port);
    if (!link || !NetRawWrite(link.get(), bytes)) return false;
    if (closeAfter) {
      link->Close();
      return true;
    }
    return NetRawSeesClose(link.get());
  };
  const Case cases[] = {
      {"plain TCP junk",
       [port] {
         int fd = PlainSocket(port);
         const char junk[] = "GET / HTTP/1.0\r\n\r\n";
         bool closed = fd >= 0 && send(fd, junk, sizeof(junk) - 1, MSG_NOSIGNAL) > 0 && PlainSeesClose(fd);
         if (fd >= 0) close(fd);
         return closed;
       }},
      {"silent in the handshake",
       [port] {
         int fd = PlainSocket(port);
         const unsigned char start[] = {0x16, 0x03, 0x01, 0x00, 0x80};  // a record header, then nothing
         bool closed = fd >= 0 && send(fd, start, sizeof(start), MSG_NOSIGNAL) > 0 && PlainSeesClose(fd);
         if (fd >= 0) close(fd);
         return closed;
       }},
      {"no set-up after the handshake",
       [port] {
         auto link = NetRawClient(port, false);
         return link && NetRawSeesClose(link.get());
       }},
      {"wrong magic",
       [&] {
         std::string frame = NetRawFrame(2, KVX_NETCTL_MESSAGE, "Junk", Payload());
         frame[0] = 'X';
         return afterSetUp(frame, false);
       }},
      {"length over the cap",
       [&] { return afterSetUp(NetRawFrame(2, KVX_NETCTL_MESSAGE, "Junk", "", KVX_NET_MAX_PAYLOAD + 1), false); }},
      {"payload that is no record",
       [&] { return afterSetUp(NetRawFrame(2, KVX_NETCTL_MESSAGE, "Junk", "\x01\x02\x03garbage"), false); }},
      {"unknown control code", [&] { return afterSetUp(NetRawFrame(2, 99, "Junk", Payload()), false); }},
      {"name without terminator",
       [&] {
         std::string frame = NetRawFrame(2, KVX_NETCTL_MESSAGE, "Junk", Payload());
         memset(frame.data() + 24, 'J', 64);
         return afterSetUp(frame, false);
       }},
      {"truncated frame",
       [&] { return afterSetUp(NetRawFrame(2, KVX_NETCTL_MESSAGE, "Junk", Payload(), 1000), true); }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.run()) << c.name;

  // Only the poller is left, and no bad frame ever reached a handler.
  for (int i = 0; i < 1000 && server.GetAgentCount() != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.GetAgentCount(), 1u);
  int before = answered;
  for (int i = 0; i < 1000 && answered < before + 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  done = true;
  poller.join();
  EXPECT_EQ(failed, 0);
  EXPECT_GE(answered, before + 10);
  for (const std::string& line : server.Journal()) EXPECT_EQ(line.find("Junk"), std::string::npos) << line;
}

// Frames with the transport's own control codes are the transport's
// business: a stray one is dropped and never reaches a handler.
TEST(NetBadPeer, TransportCodesNeverReachTheHandler) {
  QvTempHome home;
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  auto link = NetRawClient(server.GetListenPort());
  ASSERT_TRUE(link);
  for (uint32_t code : {KVX_NETCTL_SETUP_REQUEST, KVX_NETCTL_DATA, KVX_NETCTL_DATA_END, KVX_NETCTL_TRANSFER_ABORT})
    ASSERT_TRUE(NetRawWrite(link.get(), NetRawFrame(2, code, "Junk", Payload())));
  ASSERT_TRUE(NetRawWrite(link.get(), NetRawFrame(3, KVX_NETCTL_MESSAGE, "Echo", Payload())));
  std::string reply;
  ASSERT_TRUE(NetRawReadFrame(link.get(), &reply));
  EXPECT_EQ(NetRawSequence(reply), 3u);
  EXPECT_EQ(reply.substr(24, 3), std::string("OK\0", 3));
  for (const std::string& line : server.Journal()) EXPECT_EQ(line.find("Junk"), std::string::npos) << line;
}

// Before a login a connection brings only small frames; after it the
// frame cap is the transport's, and a message of more fields than the codec
// takes is refused without being made.
TEST(NetBadPeer, FramesBeforeLoginAreSmallAndAfterItWithinTheCodecsLimits) {
  QvTempHome home;
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  const uint16_t port = server.GetListenPort();
  auto echo = [](uint32_t sequence, size_t bytes) {
    KVX_ConfigObj data;
    if (bytes <= 16384)
      data.AddField("Bulk", std::string(bytes, 'x').c_str(), 0);
    else
      NetAddBulk(&data, bytes);
    return NetRawFrame(sequence, KVX_NETCTL_MESSAGE, "Echo", NetEncode(data));
  };
  const std::string login = NetRawFrame(2, KVX_NETCTL_MESSAGE, "Login", "");
  std::string empties = "2\x01\x01" + std::to_string(KVX_FIELD_MAX_COUNT) + "\x01";
  for (uint64_t i = 0; i < KVX_FIELD_MAX_COUNT; ++i) empties.append("1\x01\x01\x01", 4);

  struct Case {
    const char* name;
    std::string before;  // sent and answered first (empty: nothing)
    std::string frame;
    const char* answer;  // "OK" or "ERR"; nullptr: the server closes the connection
  };
  const Case cases[] = {
      {"a login-sized request before login", "", echo(2, 2000), "OK"},
      {"a request over the login limit before login", "", echo(2, KVX_NET_LOGIN_MAX_PAYLOAD), nullptr},
      {"a header over the login limit before login", "",
       NetRawFrame(2, KVX_NETCTL_MESSAGE, "Echo", "", KVX_NET_LOGIN_MAX_PAYLOAD + 1), nullptr},
      {"a set-up again over the login limit", "", NetRawFrame(2, KVX_NETCTL_SETUP_REQUEST, "Setup", std::string(KVX_NET_LOGIN_MAX_PAYLOAD + 1000, 'x')),
       nullptr},
      {"a large request after login", login, echo(3, 1u << 20), "OK"},
      // What a request may decode to is drawn on the account's share of the
      // budget first: refused with the reason, the connection kept.
      {"more fields than the codec takes, after login", login, NetRawFrame(3, KVX_NETCTL_MESSAGE, "Echo", empties),
       "ERR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto link = NetRawClient(port);
    ASSERT_TRUE(link);
    std::string reply;
    if (!c.before.empty()) {
      ASSERT_TRUE(NetRawWrite(link.get(), c.before));
      ASSERT_TRUE(NetRawReadFrame(link.get(), &reply));
    }
    // The server may close before it has taken the whole frame.
    bool sent = NetRawWrite(link.get(), c.frame);
    if (c.answer != nullptr) {
      ASSERT_TRUE(sent);
      ASSERT_TRUE(NetRawReadFrame(link.get(), &reply, 30000));
      EXPECT_EQ(reply.substr(24, strlen(c.answer) + 1), std::string(c.answer, strlen(c.answer) + 1));
    } else {
      EXPECT_TRUE(NetRawSeesClose(link.get(), 30000));
    }
  }
}

// A request is bounded by its progress, not by a time for the whole: one
// whose bytes keep coming over a slow line is answered however long it
// takes; one held half-sent (no byte for longer than the server's receive
// time) or one trickled below the floor of bytes a second ends its
// connection, said in the log with its holder's address and the cause.
TEST(NetBadPeer, ARequestIsBoundedByItsProgressNotByAWholeTime) {
  QvTempHome home;
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  constexpr uint32_t kGapMs = 1000;
  server.SetRequestReceiveTime(kGapMs);
  const uint16_t port = server.GetListenPort();
  QvReportCapture log;
  KVX_ConfigObj big;
  NetAddBulk(&big, 1u << 20);
  KVX_ConfigObj small;
  NetAddBulk(&small, 6 * 1024);
  const std::string frame = NetRawFrame(3, KVX_NETCTL_MESSAGE, "Echo", NetEncode(big));
  const std::string slow = NetRawFrame(3, KVX_NETCTL_MESSAGE, "Echo", NetEncode(small));
  const std::string login = NetRawFrame(2, KVX_NETCTL_MESSAGE, "Login", "");
  struct Case {
    const char* name;
    const std::string* bytes;
    size_t piece;      // bytes written at a time (0: all, or half for a stall)
    uint32_t pauseMs;  // between two pieces: the line's pace
    const char* said;  // in the log when the connection is closed; null: answered
  } const cases[] = {
      {"sent whole", &frame, 0, 0, nullptr},
      // 6 KiB at 2 KiB a second: three seconds, three times the receive time.
      {"over a slow line", &slow, 512, 250, nullptr},
      {"held half-sent", &frame, 0, 0, "bytes stopped arriving or came slower than 512 bytes a second ("},
      // A byte each 300 ms: never a pause past the bound, but far below the floor.
      {"trickled below the floor", &slow, 1, 300, " stopped arriving or came slower than 512 bytes a second ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto link = NetRawClient(port);
    ASSERT_TRUE(link);
    std::string reply;
    ASSERT_TRUE(NetRawWrite(link.get(), login));
    ASSERT_TRUE(NetRawReadFrame(link.get(), &reply));
    if (c.piece == 0) {
      ASSERT_TRUE(NetRawWrite(link.get(), c.said == nullptr ? *c.bytes : c.bytes->substr(0, c.bytes->size() / 2)));
    } else {
      // Paced as the line would carry it; a write after the server closed
      // the connection fails and ends it.
      for (size_t at = 0; at < c.bytes->size(); at += c.piece) {
        if (!NetRawWrite(link.get(), c.bytes->substr(at, c.piece))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
      }
    }
    if (c.said == nullptr) {
      ASSERT_TRUE(NetRawReadFrame(link.get(), &reply, 30000));
      EXPECT_EQ(reply.substr(24, 3), std::string("OK\0", 3));
      continue;
    }
    EXPECT_TRUE(NetRawSeesClose(link.get(), 60000));
    EXPECT_TRUE(log.Contains(c.said));
  }
}

// Connections beyond their address's limit are closed at accept; one beyond
// the server's limit (with no login grace) takes the place of one that has
// not logged in, or is closed when every one has. The others go on, and a
// place that frees is taken again.
TEST(NetBadPeer, ConnectionsOverTheLimitsAreClosedAtAccept) {
  QvTempHome home;
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  server.SetConnectionLimits(4, 2);
  server.SetLoginGrace(0);
  const uint16_t port = server.GetListenPort();
  QvReportCapture log;
  struct Case {
    const char* name;
    const char* source;
    bool served;
    bool login;  // logs in once served
  };
  const Case cases[] = {
      {"first from one address", "127.0.0.3", true, true},
      {"second from it", "127.0.0.3", true, true},
      {"third from it", "127.0.0.3", false, false},
      {"first from another", "127.0.0.4", true, true},
      {"second from that one, not logged in", "127.0.0.4", true, false},
      {"one over the limit in all takes the place of the one not logged in", "127.0.0.5", true, true},
      {"one over the limit in all, every one logged in", "127.0.0.6", false, false},
  };
  std::vector<std::unique_ptr<QvHostilePeer>> peers;
  for (const Case& c : cases) {
    auto peer = std::make_unique<QvHostilePeer>();
    ASSERT_TRUE(peer->ConnectTcp(c.source, port)) << c.name;
    const bool served = peer->StartTls() && peer->SetUp();
    EXPECT_EQ(served, c.served) << c.name;
    if (!served) {
      EXPECT_TRUE(peer->SeesClose(10000)) << c.name;
    }
    if (c.login) {
      std::string name;
      KVX_ConfigObj answer;
      EXPECT_TRUE(peer->Call("Login", KVX_ConfigObj(), &name, &answer)) << c.name;
    }
    peers.push_back(std::move(peer));
  }
  EXPECT_TRUE(peers[4]->SeesClose(10000)) << "the connection that gave its place";
  for (int i = 0; i < 1000 && server.GetAgentCount() != 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.GetAgentCount(), 4u);
  size_t reported = 0;
  for (const auto& message : log.Messages())
    if (message.text.find("refused: the limit of") != std::string::npos) ++reported;
  EXPECT_GE(reported, 1u);

  // One of the first address ends: its place is free again.
  peers[0]->Close();
  for (int i = 0; i < 1000 && server.GetAgentCount() != 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  QvHostilePeer again;
  EXPECT_TRUE(again.Open("127.0.0.3", port));
}

// A full server of connections that have not logged in: a newcomer takes
// the place of the oldest connection of the address holding the most, when
// its own address holds none or that address holds at least two more (churn
// from addresses of equal share evicts no one), and never of one in its
// login grace.
TEST(NetBadPeer, ANewcomerDisplacesByShareAndNeverWithinTheGrace) {
  QvTempHome home;
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  server.SetConnectionLimits(4, 4);
  server.SetLoginGrace(0);
  // Set-up connections idle give way only after the stall, which is never
  // longer than the grace: within a long grace they keep their places.
  server.SetSetupStall(60000);
  const uint16_t port = server.GetListenPort();
  struct Case {
    const char* name;
    const char* source;
    bool served;
    int displaced;  // index of the connection that gives its place; -1 none
    uint32_t grace = 0;
  };
  const Case cases[] = {
      {"0: first of .3", "127.0.0.3", true, -1},
      {"1: second of .3", "127.0.0.3", true, -1},
      {"2: first of .4", "127.0.0.4", true, -1},
      {"3: second of .4, the server is full", "127.0.0.4", true, -1},
      {"within their grace all keep their places", "127.0.0.5", false, -1, 60000},
      {"an address of the same share takes no place", "127.0.0.3", false, -1},
      {"a new address takes the oldest place of the busiest", "127.0.0.5", true, 0},
      {"then the busiest is .4", "127.0.0.6", true, 2},
      {"an address holding one takes no place of one holding one", "127.0.0.5", false, -1},
  };
  std::vector<std::unique_ptr<QvHostilePeer>> peers;
  for (const Case& c : cases) {
    server.SetLoginGrace(c.grace);
    auto peer = std::make_unique<QvHostilePeer>();
    ASSERT_TRUE(peer->ConnectTcp(c.source, port)) << c.name;
    EXPECT_EQ(peer->StartTls() && peer->SetUp(), c.served) << c.name;
    if (c.displaced >= 0) {
      EXPECT_TRUE(peers[c.displaced]->SeesClose(10000)) << c.name;
    }
    peers.push_back(std::move(peer));
  }
  // The ones that kept their places are still served.
  for (int i : {1, 3}) {
    std::string name;
    KVX_ConfigObj answer;
    EXPECT_TRUE(peers[i]->Call("Login", KVX_ConfigObj(), &name, &answer)) << i;
  }
}

// A full server whose places are all young set-ups, none of them idle for
// the stall yet: a newcomer that has spoken is not refused; it waits at
// accept and takes the first place that idles out. (A flood that keeps
// every place young would otherwise keep each client out that comes
// between two of its connections.) A place taken meanwhile by a login is
// none to wait for: past the wait, a newcomer is refused.
TEST(NetBadPeer, ANewcomerThatSpokeWaitsForAPlaceToIdleOut) {
  QvTempHome home;
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  server.SetConnectionLimits(2, 2);
  server.SetLoginGrace(60000);
  server.SetSetupStall(1500);
  const uint16_t port = server.GetListenPort();
  QvReportCapture log;
  QvHostilePeer young[2];
  ASSERT_TRUE(young[0].Open("127.0.0.3", port));
  ASSERT_TRUE(young[1].Open("127.0.0.4", port));
  QvHostilePeer newcomer;
  ASSERT_TRUE(newcomer.Open("127.0.0.5", port)) << "the newcomer waited for a place";
  int gave = -1;
  for (int i = 0; i < 200 && gave < 0; ++i)
    for (int k = 0; k < 2 && gave < 0; ++k)
      if (young[k].SeesClose(50)) gave = k;
  ASSERT_GE(gave, 0) << "a young set-up idled out and gave its place";
  std::string name;
  KVX_ConfigObj answer;
  EXPECT_TRUE(newcomer.Call("Login", KVX_ConfigObj(), &name, &answer));
  EXPECT_TRUE(young[1 - gave].Call("Login", KVX_ConfigObj(), &name, &answer));
  for (const auto& message : log.Messages())
    EXPECT_EQ(message.text.find("refused"), std::string::npos) << message.text;

  // Both places logged in: nothing gives way, and one more is refused once
  // its wait is over.
  QvHostilePeer late;
  ASSERT_TRUE(late.ConnectTcp("127.0.0.6", port));
  EXPECT_FALSE(late.StartTls() && late.SetUp());
  EXPECT_TRUE(late.SeesClose(10000));
  EXPECT_TRUE(newcomer.Call("GetServerInfo", KVX_ConfigObj(), &name, &answer));
}

// A full server: a connection that has sent nothing gives its place at once
// to any newcomer that speaks, whatever the shares and the grace; then one
// whose TLS handshake is unfinished after the stall; then one set up that
// has sent no login since (within its grace too); a newcomer that says
// nothing gets no place.
TEST(NetBadPeer, ConnectionsThatSendNothingGiveWayFirst) {
  QvTempHome home;
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  server.SetConnectionLimits(4, 4);
  server.SetLoginGrace(60000);
  const uint16_t port = server.GetListenPort();
  enum Kind { kSetUp, kNothing, kHalfHandshake };
  struct Case {
    const char* name;
    const char* source;
    Kind kind;
    bool served;    // a set-up newcomer gets in
    int displaced;  // index of the connection that gives its place; -1 none
    bool afterStall = false;
  };
  const Case cases[] = {
      {"0: set up", "127.0.0.3", kSetUp, true, -1},
      {"1: plain TCP, nothing sent", "127.0.0.3", kNothing, true, -1},
      {"2: the first bytes of a handshake, then silence", "127.0.0.4", kHalfHandshake, true, -1},
      {"3: set up, the server is full", "127.0.0.4", kSetUp, true, -1},
      {"the one that sent nothing goes, though its address holds as many", "127.0.0.3", kSetUp, true, 1},
      {"then the unfinished handshake, once past the stall", "127.0.0.5", kSetUp, true, 2, true},
      {"then one set up that sent no login, of the address holding the most", "127.0.0.6", kSetUp, true, 0},
  };
  std::vector<std::unique_ptr<QvHostilePeer>> peers;
  for (const Case& c : cases) {
    // The stall is a least time: waiting longer changes nothing.
    if (c.afterStall) std::this_thread::sleep_for(std::chrono::milliseconds(KVX_NET_SETUP_STALL + 500));
    auto peer = std::make_unique<QvHostilePeer>();
    ASSERT_TRUE(peer->ConnectTcp(c.source, port)) << c.name;
    if (c.kind == kSetUp) {
      EXPECT_EQ(peer->StartTls() && peer->SetUp(), c.served) << c.name;
    } else if (c.kind == kHalfHandshake) {
      // A TLS record header announcing a handshake message, and no more.
      ASSERT_TRUE(peer->Send(std::string("\x16\x03\x01\x00\x80", 5))) << c.name;
    }
    if (c.displaced >= 0) {
      EXPECT_TRUE(peers[c.displaced]->SeesClose(10000)) << c.name;
    }
    peers.push_back(std::move(peer));
  }
  // One that comes while it is full and says nothing gets no place.
  QvHostilePeer silent;
  ASSERT_TRUE(silent.ConnectTcp("127.0.0.7", port));
  EXPECT_TRUE(silent.SeesClose(10000));
  // The set-up ones are still served.
  for (int i : {3, 4, 5, 6}) {
    std::string name;
    KVX_ConfigObj answer;
    EXPECT_TRUE(peers[i]->Call("Login", KVX_ConfigObj(), &name, &answer)) << i;
  }
}

// A handshake that trickles a byte at a time is no progress: past the
// stall it gives its place to a newcomer however busy its peer keeps, and
// it ends at the set-up's whole deadline, never one byte's.
TEST(NetBadPeer, ATrickledHandshakeGivesWayAndEndsAtItsDeadline) {
  QvTempHome home;
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  server.SetConnectionLimits(2, 2);
  server.SetLoginGrace(60000);
  server.SetSetupStall(300);
  server.SetSetupTimeout(3000);
  const uint16_t port = server.GetListenPort();
  QvReportCapture log;
  QvHostilePeer trickled[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(trickled[i].ConnectTcp(i == 0 ? "127.0.0.3" : "127.0.0.4", port));
    ASSERT_TRUE(trickled[i].Send(std::string("\x16\x03\x01\x02\x00", 5)));
  }
  // A byte each 100 ms from both, for at least twice the stall.
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600)) {
    for (QvHostilePeer& peer : trickled) ASSERT_TRUE(peer.Send(std::string(1, '\x01')));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  QvHostilePeer newcomer;
  EXPECT_TRUE(newcomer.Open("127.0.0.5", port));
  // One of the two gave its place (on a busy machine either may be the one
  // stalled longest); the other trickles on until the server ends it at the
  // whole deadline, and says so.
  int gave = -1;
  for (int i = 0; i < 100 && gave < 0; ++i)
    for (int k = 0; k < 2 && gave < 0; ++k)
      if (trickled[k].SeesClose(50)) gave = k;
  ASSERT_GE(gave, 0) << "a trickled handshake gave its place";
  QvHostilePeer& other = trickled[1 - gave];
  bool closed = false;
  for (int i = 0; i < 600 && !closed; ++i) closed = !other.Send(std::string(1, '\x01')) || other.SeesClose(100);
  EXPECT_TRUE(closed);
  const std::string address = gave == 0 ? "connection from 127.0.0.4:" : "connection from 127.0.0.3:";
  auto logged = [&] {
    for (const auto& message : log.Messages())
      if (message.text.find(address) != std::string::npos &&
          message.text.find("closed: its TLS set-up did not finish within 3000 ms") != std::string::npos)
        return true;
    return false;
  };
  // The line is written as the connection ends: wait for it, bounded.
  for (int i = 0; i < 100 && !logged(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(logged());
  std::string name;
  KVX_ConfigObj answer;
  EXPECT_TRUE(newcomer.Call("Login", KVX_ConfigObj(), &name, &answer));
}

// An address at its limit (127.0.0.1 and a NAT address are many users'):
// a newcomer from it takes the place of one of its connections that makes
// no progress, the one that sent nothing first, then one set up without a
// login once idle; with every one logging in or logged in, it is refused.
TEST(NetBadPeer, AnAddressAtItsLimitMakesRoomAmongItsOwn) {
  QvTempHome home;
  NetEchoServer server;
  ASSERT_TRUE(server.IsValid());
  server.SetConnectionLimits(16, 2);
  server.SetLoginGrace(60000);
  server.SetSetupStall(60000);
  const uint16_t port = server.GetListenPort();
  QvReportCapture log;
  struct Case {
    const char* name;
    bool speaks;     // sets up
    bool login;      // logs in once served
    bool served;
    int displaced;   // index of the connection that gives its place; -1 none
    uint32_t stall;  // the server's stall from this case on
  };
  const Case cases[] = {
      {"0: plain TCP, nothing sent", false, false, true, -1, 60000},
      {"1: logged in", true, true, true, -1, 60000},
      {"the one that sent nothing goes", true, false, true, 0, 60000},
      {"one logged in and one setting up: refused", true, false, false, -1, 60000},
      {"once it idles, the one set up without a login goes", true, false, true, 2, 0},
  };
  std::vector<std::unique_ptr<QvHostilePeer>> peers;
  for (const Case& c : cases) {
    server.SetSetupStall(c.stall);
    auto peer = std::make_unique<QvHostilePeer>();
    ASSERT_TRUE(peer->ConnectTcp("127.0.0.3", port)) << c.name;
    if (c.speaks) {
      EXPECT_EQ(peer->StartTls() && peer->SetUp(), c.served) << c.name;
      if (!c.served) {
        EXPECT_TRUE(peer->SeesClose(10000)) << c.name;
      }
    }
    if (c.login) {
      std::string name;
      KVX_ConfigObj answer;
      EXPECT_TRUE(peer->Call("Login", KVX_ConfigObj(), &name, &answer)) << c.name;
    }
    if (c.displaced >= 0) {
      EXPECT_TRUE(peers[c.displaced]->SeesClose(10000)) << c.name;
    }
    if (!c.served) {
      // A real client refused the same way is told why.
      QvSourceAddress from("127.0.0.3");
      KVX_NetTransport client(nullptr);
      uint32_t status = 0;
      EXPECT_FALSE(NetConnect(&client, port, &status)) << c.name;
      EXPECT_EQ(status, KVX_ERR_NET_ADDRESS_FULL) << c.name;
    }
    peers.push_back(std::move(peer));
  }
  std::string name;
  KVX_ConfigObj answer;
  EXPECT_TRUE(peers[1]->Call("Echo", KVX_ConfigObj(), &name, &answer)) << "the logged-in one stays";
  bool gaveWay = false, refused = false;
  for (const auto& message : log.Messages()) {
    if (message.text.find("takes the place of a connection that has sent nothing, from 127.0.0.3:") !=
            std::string::npos &&
        message.text.find("the limit of 2 connections from that address is reached") != std::string::npos)
      gaveWay = true;
    if (message.text.find("connection from 127.0.0.3 refused: the limit of 2 connections from that address") !=
        std::string::npos)
      refused = true;
  }
  EXPECT_TRUE(gaveWay);
  EXPECT_TRUE(refused);
}

// The client end refuses a bad answer the same way and closes.
TEST(NetBadPeer, ClientDropsTheConnectionOnABadAnswer) {
  QvTempHome home;
  struct Case {
    const char* name;
    std::function<std::string(uint32_t sequence)> answer;
    uint32_t status;
  };
  const Case cases[] = {
      {"wrong magic",
       [](uint32_t sequence) {
         std::string frame = NetRawFrame(sequence, KVX_NETCTL_MESSAGE, "OK", Payload());
         frame[1] = 'X';
         return frame;
       },
       KVX_ERR_NET_BAD_FRAME},
      {"length over the cap",
       [](uint32_t sequence) { return NetRawFrame(sequence, KVX_NETCTL_MESSAGE, "OK", "", KVX_NET_MAX_PAYLOAD + 1); },
       KVX_ERR_NET_TOO_LARGE},
      {"payload that is no record",
       [](uint32_t sequence) { return NetRawFrame(sequence, KVX_NETCTL_MESSAGE, "OK", "\x02garbage"); },
       KVX_ERR_NET_BAD_FRAME},
  };
  for (const Case& c : cases) {
    NetRawServer peer;
    ASSERT_NE(peer.Port(), 0);
    std::thread script([&] {
      auto link = peer.Accept();
      std::string request;
      if (link && NetRawReadFrame(link.get(), &request)) {
        NetRawWrite(link.get(), c.answer(NetRawSequence(request)));
        NetRawSeesClose(link.get());
      }
    });
    KVX_NetTransport client(nullptr);
    ASSERT_TRUE(NetConnect(&client, peer.Port())) << c.name;
    KVX_NetMessage request;
    KVX_NetMessage reply;
    uint32_t status = 0;
    request.Init("Echo");
    EXPECT_FALSE(NetCall(&client, &request, &reply, &status)) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_FALSE(client.IsConnected()) << c.name;
    script.join();
  }
}

}  // namespace
