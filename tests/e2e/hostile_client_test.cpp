// A client that breaks the rules of the control port, driven by hand over
// TLS from loopback addresses: connections that stay idle, frames that
// announce far more than they bring, messages of millions of empty fields,
// a flood from one address. The server refuses each, spends on them no more
// than a bounded share of memory and threads, says so in its log, and
// serves a well-behaved client all along.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin_server.h"
#include "common/hostile_peer.h"
#include "common/net_raw_peer.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libqvcore/model/base/KVP_Product.h"
#include "libqvcore/model/config/KVP_Config.h"

namespace {

constexpr const char* kFlooder = "127.0.0.1";
constexpr const char* kNeighbour = "127.0.0.2";
constexpr uint64_t kMemoryBoundKiB = 64 * 1024;

// The connection settings of the server about to start in the current data root.
bool WriteConnectionSettings(uint32_t loginSeconds, uint32_t idleSeconds, uint32_t maxPerAddress) {
  KVP_Config config(KVP_PRODUCT_TYPE);
  uint32_t error = 0;
  if (!config.Init("quorvl", &error) || !config.LoadConfig(&error)) return false;
  config.SetLoginTimeout(loginSeconds);
  config.SetIdleTimeout(idleSeconds);
  config.SetMaxPeerConnections(maxPerAddress);
  return config.SaveConfig(&error) == 1;
}

// Under the address sanitizer freed blocks wait in a quarantine (256 MiB by
// default) and would count as the server's; a small one keeps the resident
// size a measure of what the server holds. Set for the server's start only.
class SmallQuarantine {
 public:
  SmallQuarantine() {
    const char* old = getenv("ASAN_OPTIONS");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    std::string options = m_old;
    if (!options.empty()) options += ":";
    setenv("ASAN_OPTIONS", (options + "quarantine_size_mb=8:thread_local_quarantine_size_kb=64").c_str(), 1);
  }
  ~SmallQuarantine() {
    if (m_had)
      setenv("ASAN_OPTIONS", m_old.c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
  }

 private:
  bool m_had = false;
  std::string m_old;
};

// A frame header announcing length payload bytes, and the first byte of them.
std::string HeaderAndOneByte(uint32_t code, const char* name, uint32_t length) {
  return NetRawFrame(2, code, name, "x", length);
}

// A record of one root node holding as many empty leaves as fit in 64 MiB.
std::string MillionsOfEmptyFields() {
  const uint64_t count = (KVX_NET_MAX_PAYLOAD - 16) / 4;
  std::string record = "2\x01\x01" + std::to_string(count) + "\x01";
  record.reserve(record.size() + count * 4);
  for (uint64_t i = 0; i < count; ++i) record.append("1\x01\x01\x01", 4);
  return record;
}

// Peers of 127.0.0.0/8 connected to port, each by open; null when one fails.
std::vector<std::unique_ptr<QvHostilePeer>> Peers(int count, const std::function<bool(QvHostilePeer*)>& open) {
  std::vector<std::unique_ptr<QvHostilePeer>> peers;
  for (int i = 0; i < count; ++i) {
    peers.push_back(std::make_unique<QvHostilePeer>());
    if (!open(peers.back().get())) return {};
  }
  return peers;
}

bool AllSeeClose(const std::vector<std::unique_ptr<QvHostilePeer>>& peers) {
  for (const auto& peer : peers)
    if (!peer->SeesClose(30000)) return false;
  return !peers.empty();
}

// Waits (at most 60 s, on the sockets) until at least least of fds have been
// closed by the server; returns how many were.
size_t WaitClosed(const std::vector<int>& fds, size_t least) {
  std::vector<bool> closed(fds.size(), false);
  size_t count = 0;
  for (int round = 0; round < 600 && count < least; ++round) {
    std::vector<struct pollfd> polled;
    std::vector<size_t> index;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (closed[i]) continue;
      polled.push_back({fds[i], POLLIN, 0});
      index.push_back(i);
    }
    if (poll(polled.data(), polled.size(), 100) <= 0) continue;
    for (size_t j = 0; j < polled.size(); ++j) {
      if (!polled[j].revents) continue;
      char byte;
      if (read(polled[j].fd, &byte, 1) <= 0) {
        closed[index[j]] = true;
        ++count;
      }
    }
  }
  return count;
}

bool GetsStatus(KVX_QuorvellaInterface* client) {
  KVX_ConfigObj* objects[3] = {};
  const int ok = client->GetStatusEx(&objects[0], &objects[1], &objects[2]);
  for (KVX_ConfigObj* object : objects)
    if (object != nullptr) object->Destroy();
  return ok == 1;
}

// A client from another address than the flood: it logs in by hand and asks
// for the status that only a logged-in connection gets.
bool NeighbourIsServed(uint16_t port) {
  QvHostilePeer peer;
  std::string name;
  KVX_ConfigObj answer;
  return peer.Open(kNeighbour, port) && peer.Login(kQvAdminUser, kQvAdminPassword) &&
         peer.Call("GetStatusEx", KVX_ConfigObj(), &name, &answer) && name == "OK";
}

TEST(HostileClient, EachAttackIsRefusedWithinBoundsWhileAClientIsServed) {
  constexpr uint32_t kPerAddress = 64;
  constexpr int kFlood = 1000;
  ASSERT_TRUE(QvRaiseFileLimit(kFlood + 256)) << "the test needs more open files";
  AdminServer server;
  ASSERT_TRUE(WriteConnectionSettings(120, 0, kPerAddress));
  {
    SmallQuarantine quarantine;
    ASSERT_TRUE(server.Start());
  }
  const uint16_t port = server.Port();
  const int pid = server.Process().Pid();

  // A client logged in before it all, polling between the attacks.
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(GetsStatus(client.get()));
  ASSERT_TRUE(NeighbourIsServed(port));
  const uint64_t idleKiB = QvProcStatus(pid, "VmRSS");
  const uint64_t idleThreads = QvProcStatus(pid, "Threads");
  ASSERT_GT(idleKiB, 0u);
  ASSERT_GT(idleThreads, 0u);

  const std::string fields = MillionsOfEmptyFields();
  std::vector<std::unique_ptr<QvHostilePeer>> held;
  struct Case {
    const char* name;
    std::function<bool()> run;  // true when the server dealt with it as it should
  };
  const Case cases[] = {
      {"idle connections after the set-up are held, not refused",
       [&] {
         auto peers = Peers(16, [&](QvHostilePeer* p) { return p->Open(kFlooder, port); });
         for (auto& peer : peers) held.push_back(std::move(peer));
         return held.size() == 16;
       }},
      {"a header announcing 64 MiB with one byte sent, before login",
       [&] {
         return AllSeeClose(Peers(8, [&](QvHostilePeer* p) {
           return p->Open(kFlooder, port) &&
                  p->Send(HeaderAndOneByte(KVX_NETCTL_MESSAGE, "LoginEx2", KVX_NET_MAX_PAYLOAD));
         }));
       }},
      {"a header announcing 64 MiB with one byte sent, after login",
       [&] {
         auto peers = Peers(8, [&](QvHostilePeer* p) {
           return p->Open(kFlooder, port) && p->Login(kQvAdminUser, kQvAdminPassword) &&
                  p->Send(HeaderAndOneByte(KVX_NETCTL_MESSAGE, "GetStatus", KVX_NET_MAX_PAYLOAD));
         });
         // A logged-in connection may send large frames: it is held, with only what arrived.
         const bool ok = peers.size() == 8;
         for (auto& peer : peers) held.push_back(std::move(peer));
         return ok;
       }},
      {"a set-up frame of millions of empty fields",
       [&] {
         QvHostilePeer peer;
         if (!peer.ConnectTcp(kFlooder, port) || !peer.StartTls()) return false;
         // The server closes before it has read the frame: the rest may not go out.
         peer.Send(NetRawFrame(1, KVX_NETCTL_SETUP_REQUEST, "Setup", fields), 30000);
         return peer.SeesClose(30000);
       }},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.run()) << c.name;
    EXPECT_TRUE(GetsStatus(client.get())) << c.name;
    server.Process().Output();  // the server never waits on a full pipe
  }

  // A thousand connections from one address: the address's share is taken,
  // the rest closed at accept, and another address is served meanwhile.
  std::vector<std::unique_ptr<QvHostilePeer>> flood;
  std::vector<int> fds;
  for (int i = 0; i < kFlood; ++i) {
    flood.push_back(std::make_unique<QvHostilePeer>());
    ASSERT_TRUE(flood.back()->ConnectTcp(kFlooder, port)) << i;
    fds.push_back(flood.back()->Fd());
  }
  const size_t refused = WaitClosed(fds, kFlood - kPerAddress);
  EXPECT_GE(refused, static_cast<size_t>(kFlood - kPerAddress));
  const uint64_t threads = QvProcStatus(pid, "Threads");
  RecordProperty("threads_idle", std::to_string(idleThreads));
  RecordProperty("threads_in_the_flood", std::to_string(threads));
  EXPECT_LE(threads, idleThreads + kPerAddress + 2);
  EXPECT_EQ(server.Connect(), nullptr) << "a new connection from the flooding address";
  EXPECT_TRUE(NeighbourIsServed(port));
  EXPECT_TRUE(GetsStatus(client.get()));
  EXPECT_TRUE(server.Process().WaitFor("refused: the limit of 64 connections from that address is reached"));

  // What the attacks made the server hold, at its peak.
  const uint64_t peakKiB = QvProcStatus(pid, "VmHWM");
  RecordProperty("idle_kib", std::to_string(idleKiB));
  RecordProperty("peak_kib", std::to_string(peakKiB));
  EXPECT_LE(peakKiB, idleKiB + kMemoryBoundKiB) << "idle " << idleKiB << " KiB, peak " << peakKiB << " KiB";
}

// A connection has from its accept until its login the server's login time;
// after the login only the idle limit (when set) ends it. Everything here
// waits for the server to close the socket.
TEST(HostileClient, ConnectionsThatDoNotLogInAreClosedAtTheDeadline) {
  AdminServer server;
  ASSERT_TRUE(WriteConnectionSettings(5, 5, 128));
  ASSERT_TRUE(server.Start());
  const uint16_t port = server.Port();

  struct Case {
    const char* name;
    std::function<bool(QvHostilePeer*)> open;
  };
  const Case cases[] = {
      {"TCP only", [&](QvHostilePeer* p) { return p->ConnectTcp(kFlooder, port); }},
      {"TLS without the set-up", [&](QvHostilePeer* p) { return p->ConnectTcp(kFlooder, port) && p->StartTls(); }},
      {"the set-up, then nothing", [&](QvHostilePeer* p) { return p->Open(kFlooder, port); }},
      {"the set-up and a frame cut short",
       [&](QvHostilePeer* p) { return p->Open(kFlooder, port) && p->Send(HeaderAndOneByte(1, "LoginEx2", 1000)); }},
  };
  std::vector<QvHostilePeer> peers(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) ASSERT_TRUE(cases[i].open(&peers[i])) << cases[i].name;

  // Requests that need no login do not hold the connection open either; a
  // logged-in connection, busy meanwhile, outlives them all.
  QvHostilePeer asking;
  QvHostilePeer loggedIn;
  ASSERT_TRUE(asking.Open(kFlooder, port));
  ASSERT_TRUE(loggedIn.Open(kNeighbour, port));
  ASSERT_TRUE(loggedIn.Login(kQvAdminUser, kQvAdminPassword));
  std::string name;
  KVX_ConfigObj answer;
  bool askingClosed = false;
  for (int i = 0; i < 100000 && !askingClosed; ++i) {
    askingClosed = !asking.Call("GetStatus", KVX_ConfigObj(), &name, &answer, 30000);
    ASSERT_TRUE(loggedIn.Call("GetStatusEx", KVX_ConfigObj(), &name, &answer)) << i;
    ASSERT_EQ(name, "OK");
    if (i % 64 == 0) server.Process().Output();
  }
  EXPECT_TRUE(askingClosed);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_TRUE(peers[i].SeesClose(30000)) << cases[i].name;
  EXPECT_TRUE(loggedIn.Call("GetStatusEx", KVX_ConfigObj(), &name, &answer));
  EXPECT_EQ(name, "OK");
  EXPECT_TRUE(server.Process().WaitFor("closed: no login within 5000 ms"));

  // Left alone, the logged-in connection goes at the idle limit.
  EXPECT_TRUE(loggedIn.SeesClose(30000));
  EXPECT_TRUE(server.Process().WaitFor("closed: no request for 5000 ms"));
}

}  // namespace
