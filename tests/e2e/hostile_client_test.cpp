// A client that breaks the rules of the control port, driven by hand over
// TLS from loopback addresses: connections that stay idle, frames that
// announce far more than they bring, messages of millions of empty fields,
// a flood from one address. The server refuses each, spends on them no more
// than a bounded share of memory and threads, says so in its log, and
// serves a well-behaved client all along; connections that never log in
// give their places to a real client when the server is full. The web port
// the same way: header floods, slow and idle connections by the hundred,
// large bodies before login, addresses at their caps, an account logging
// in a thousand times; each refusal in the server's log.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "admin_server.h"
#include "cli_tool.h"
#include "job_server.h"
#include "common/held_flood.h"
#include "common/hostile_peer.h"
#include "common/local_flood.h"
#include "common/net_raw_peer.h"
#include "web_login.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_VirtualCmdServer.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_AccountCheck.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libtrestle/http/KVX_HttpServer.h"

namespace {

constexpr const char* kFlooder = "127.0.0.1";
constexpr const char* kNeighbour = "127.0.0.2";
constexpr uint64_t kMemoryBoundKiB = 64 * 1024;

// The connection settings of the server about to start in the current data root.
bool WriteConnectionSettings(uint32_t loginSeconds, uint32_t idleSeconds, uint32_t maxPerAddress,
                             uint32_t maxConnections = 0) {
  KVP_Config config(KVP_PRODUCT_TYPE);
  uint32_t error = 0;
  if (!config.Init("quorvl", &error) || !config.LoadConfig(&error)) return false;
  config.SetLoginTimeout(loginSeconds);
  config.SetIdleTimeout(idleSeconds);
  config.SetMaxPeerConnections(maxPerAddress);
  if (maxConnections != 0) config.SetMaxConnections(maxConnections);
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

// The real tool's -server_status as the administrator, from 127.0.0.1 (or
// ::1 to a server there).
QvToolRun ToolStatus(const QvTempHome& home, uint16_t port, const char* host = "127.0.0.1") {
  return QvRunTool(home.Path(), {"-server_status", "-host", host, "-port", std::to_string(port), "-user",
                                 kQvAdminUser, "-password_file", QvPasswordFile(home.Path(), kQvAdminPassword),
                                 "-accept_new_server"});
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

  // A thousand connections from one address that say nothing: the
  // address's share is taken, each newcomer taking the place of the oldest
  // that has sent nothing (the others closed), and a client from that
  // address and one from another are served meanwhile.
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
  EXPECT_NE(server.Login(), nullptr) << "a client from the flooding address";
  EXPECT_TRUE(NeighbourIsServed(port));
  EXPECT_TRUE(GetsStatus(client.get()));
  EXPECT_TRUE(server.Process().WaitFor("takes the place of a connection that has sent nothing, from 127.0.0.1:"));
  EXPECT_TRUE(server.Process().WaitFor("the limit of 64 connections from that address is reached"));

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

// The server full of connections from many addresses that did the set-up
// and never logged in: a real tool still gets in once their login grace is
// over, in the place of the oldest of the busiest address, while a connection that logged in before them all keeps
// its place.
TEST(HostileClient, ConnectionsThatNeverLogInGiveWayToARealClient) {
  constexpr uint32_t kTotal = 48;
  constexpr int kAddresses = 12;
  AdminServer server;
  ASSERT_TRUE(WriteConnectionSettings(300, 0, 128, kTotal));
  ASSERT_TRUE(server.Start());
  const uint16_t port = server.Port();
  QvHostilePeer loggedIn;
  ASSERT_TRUE(loggedIn.Open(kNeighbour, port) && loggedIn.Login(kQvAdminUser, kQvAdminPassword));
  std::vector<std::unique_ptr<QvHostilePeer>> waiting;
  for (uint32_t i = 0; i + 1 < kTotal; ++i) {
    waiting.push_back(std::make_unique<QvHostilePeer>());
    const std::string from = "127.0.2." + std::to_string(1 + i % kAddresses);
    ASSERT_TRUE(waiting.back()->Open(from.c_str(), port)) << i;
  }
  // Each keeps its place through its login grace; then it may give way.
  std::this_thread::sleep_for(std::chrono::milliseconds(KVX_NET_LOGIN_GRACE + 500));

  QvTempHome toolHome;
  const QvToolRun run = ToolStatus(toolHome, port);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("Cannot connect"), std::string::npos) << run.err;
  EXPECT_TRUE(server.Process().WaitFor("connection from 127.0.0.1 takes the place of a connection that has not"
                                       " logged in, from 127.0.2.1:"))
      << server.Process().Output();
  EXPECT_TRUE(waiting.front()->SeesClose(30000));
  std::string name;
  KVX_ConfigObj answer;
  EXPECT_TRUE(loggedIn.Call("GetStatusEx", KVX_ConfigObj(), &name, &answer));
  EXPECT_EQ(name, "OK");
}

// The administrator's login as the clients make it (connection, set-up,
// login), in milliseconds; -1 when it fails. A figure for the record, never
// compared with a time.
double AdminLoginMs(const AdminServer& server) {
  const auto start = std::chrono::steady_clock::now();
  auto client = server.Login();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return client != nullptr ? ms : -1;
}

// The slowest of three logins of the administrator; -1 when one fails.
double SlowestAdminLoginMs(const AdminServer& server) {
  double slowest = 0;
  for (int i = 0; i < 3; ++i) {
    const double ms = AdminLoginMs(server);
    if (ms < 0) return -1;
    slowest = std::max(slowest, ms);
  }
  return slowest;
}

// The lines of text (from the position from on) that hold what; with what
// null, the lines of errors.
size_t LinesHolding(const std::string& text, size_t from, const char* what) {
  size_t count = 0;
  size_t at = from;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (what == nullptr ? text.compare(at, 3, "ERR") == 0 : text.substr(at, end - at).find(what) != std::string::npos)
      ++count;
    at = end + 1;
  }
  return count;
}

// Anonymous connections from eight addresses that send what needs a login,
// again and again, each on a new connection once the server has closed the
// last: each is answered "ERR" a few times and closed, its refusals are
// summed up by address (no line each, none an error of the server's), and
// the administrator's tool and login get in meanwhile. Connections that
// never log in are summed up the same way.
TEST(HostileClient, RequestsBeforeALoginAreSummedUpAndEndTheConnection) {
  AdminServer server;
  ASSERT_TRUE(WriteConnectionSettings(5, 0, 128));
  ASSERT_TRUE(server.Start());
  const uint16_t port = server.Port();
  QvTempHome toolHome;
  const auto started = std::chrono::steady_clock::now();
  struct Row {
    const char* name;
    const char* request;  // null: set up and then say nothing
    const char* subnet;   // the flood's eight addresses: subnet + 1..8
    const char* logged;
  };
  const Row rows[] = {
      {"status before a login", "GetStatusEx", "127.0.7.", "GetStatusEx from 127.0.7."},
      {"an unknown request before a login", "NoSuchRequest", "127.0.8.", "An unknown request from 127.0.8."},
      {"connections that never log in", nullptr, "127.0.9.", "closed: no login within 5000 ms"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t mark = server.Process().Output().size();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> refused{0};
    std::atomic<uint64_t> connections{0};
    std::atomic<uint32_t> mostAnswers{0};
    std::atomic<uint32_t> notErr{0};
    std::vector<std::thread> flood;
    for (int a = 1; a <= 8; ++a)
      flood.emplace_back([&, a] {
        const std::string from = row.subnet + std::to_string(a);
        while (!stop.load()) {
          QvHostilePeer peer;
          if (!peer.Open(from.c_str(), port)) continue;
          ++connections;
          if (row.request == nullptr) {
            peer.SeesClose(60000);
            continue;
          }
          uint32_t answers = 0;
          std::string name;
          KVX_ConfigObj answer;
          while (!stop.load() && peer.Call(row.request, KVX_ConfigObj(), &name, &answer, 30000)) {
            ++answers;
            ++refused;
            if (name != "ERR") ++notErr;
          }
          uint32_t most = mostAnswers.load();
          while (answers > most && !mostAnswers.compare_exchange_weak(most, answers)) {
          }
        }
      });
    // Meanwhile the administrator: the tool, and a login by hand.
    for (int i = 0; i < 3; ++i) {
      const QvToolRun run = ToolStatus(toolHome, port);
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      EXPECT_GT(AdminLoginMs(server), 0);
      server.Process().Output();
    }
    // A flood worth the name before it ends: a thousand refusals, or for
    // the silent ones, each address closed twice.
    for (int i = 0; i < 6000 && (row.request != nullptr ? refused.load() < 1000 : connections.load() < 24); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      server.Process().Output();
    }
    stop.store(true);
    for (std::thread& thread : flood) thread.join();
    EXPECT_EQ(notErr.load(), 0u);
    EXPECT_LE(mostAnswers.load(), KVX_NET_REFUSALS_BEFORE_LOGIN);
    // One line an address and a minute (and one that sums up the rest);
    // none of them, nor anything else, an error of the server's.
    const double minutes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60;
    const std::string& output = server.Process().Output();
    const size_t lines = LinesHolding(output, mark, row.logged);
    EXPECT_GE(lines, 1u) << output.substr(mark);
    EXPECT_LE(lines, 8 * (static_cast<size_t>(minutes) + 2)) << output.substr(mark);
    EXPECT_EQ(LinesHolding(output, mark, nullptr), 0u) << output.substr(mark);
    printf("%s: %llu refusals on %llu connections, %zu lines\n", row.name,
           static_cast<unsigned long long>(refused.load()), static_cast<unsigned long long>(connections.load()),
           lines);
  }
}

// Plain TCP connects that never send a byte, as fast as the server takes
// them: each of kThreads threads takes the sources in turn (every connect
// from the next one) and keeps at most kHeld open, until the server closes
// them or the churn ends.
class ConnectChurn {
 public:
  ConnectChurn(const std::vector<std::string>& sources, uint16_t port) {
    for (size_t t = 0; t < kThreads; ++t)
      m_threads.emplace_back([this, &sources, port, t] {
        std::vector<std::unique_ptr<QvHostilePeer>> held;
        size_t next = t;
        while (!m_stop.load()) {
          auto peer = std::make_unique<QvHostilePeer>();
          const std::string& source = sources[next % sources.size()];
          next += kThreads;
          if (peer->ConnectTcp(source.c_str(), port, 2000)) {
            ++m_connects;
            held.push_back(std::move(peer));
          }
          if (held.size() < kHeld) continue;
          // Those the server closed go, and as many new ones follow; with
          // none closed, it waits for the server (never closing its own).
          std::vector<struct pollfd> fds;
          for (const auto& p : held) fds.push_back({p->Fd(), POLLIN | POLLRDHUP, 0});
          poll(fds.data(), fds.size(), 100);
          std::vector<std::unique_ptr<QvHostilePeer>> open;
          for (size_t i = 0; i < held.size(); ++i)
            if (fds[i].revents == 0) open.push_back(std::move(held[i]));
          held = std::move(open);
        }
      });
  }
  ~ConnectChurn() {
    m_stop.store(true);
    for (auto& thread : m_threads) thread.join();
  }
  uint64_t Connects() const { return m_connects.load(); }
  static constexpr size_t kThreads = 8;
  static constexpr size_t kHeld = 128;

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_connects{0};
  std::vector<std::thread> m_threads;
};

// The median and the largest of times.
std::pair<double, double> MedianAndWorst(std::vector<double> times) {
  if (times.empty()) return {0, 0};
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.back()};
}

// count addresses: prefix and the last two parts, from "<first>.1" on, 250
// to a step of the part before the last (IPv4: "127.9." + "x.y"; IPv6:
// "fd00:78::" + "x:y", x from first + 1).
std::vector<std::string> Addresses(const std::string& prefix, int count, bool ipv6, int first = 0) {
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) {
    const int high = first + i / 250;
    const int low = 1 + i % 250;
    addresses.push_back(ipv6 ? prefix + std::to_string(high + 1) + ":" + std::to_string(low)
                             : prefix + std::to_string(high) + "." + std::to_string(low));
  }
  return addresses;
}

// A full server under a churn of plain TCP connects that send nothing: from
// eight addresses, from 30,000 and from 30,000 of one IPv6 /64 (where this
// machine lets the test have a network of its own; a server on ::1). Those
// that come while the server is full get no place unless they speak; one
// that has sent nothing gives its place to a client that speaks; one that
// is logging in keeps it, so a client that pauses 2 s between its set-up
// and its login gets in, the tool gets in, and so does the administrator by
// hand. A /64 counts as one address: it holds no more than an address's
// share.
TEST(HostileClient, ConnectChurnLeavesPlacesToClientsThatAreLoggingIn) {
  constexpr uint32_t kTotal = 256;
  constexpr uint32_t kPerAddress = 128;
  ASSERT_TRUE(QvRaiseFileLimit(ConnectChurn::kThreads * ConnectChurn::kHeld + 1024))
      << "the test needs more open files";
  const bool ipv6 = QvEnterPrivateNetwork("fd00:78::/64") && QvHasIpv6Route("fd00:78::/64");
  if (!ipv6) printf("IPv6 row not judged: no network of the test's own (needs CAP_NET_ADMIN)\n");
  struct Row {
    const char* name;
    std::vector<std::string> sources;
    const char* slowSource;
    const char* logged;  // a line the churn leaves in the log
  };
  std::vector<Row> rows = {
      {"8 addresses", Addresses("127.0.", 8, false, 3), "127.0.4.1",
       "closed: it sent nothing within 1000 ms and the limit of 256 connections in all is reached"},
      {"30,000 addresses", Addresses("127.9.", 30000, false), "127.0.4.1",
       "closed: it sent nothing within 1000 ms and the limit of 256 connections in all is reached"},
  };
  if (ipv6)
    rows.push_back({"30,000 addresses of one IPv6 /64", Addresses("fd00:78::", 30000, true), "::1",
                    "the limit of 128 connections from that address is reached"});
  QvTempHome toolHome;
  std::unique_ptr<AdminServer> server;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool six = strchr(row.slowSource, ':') != nullptr;
    if (server == nullptr || six) {
      server.reset();
      server = std::make_unique<AdminServer>();
      server->ListenOn(six ? "::1" : "127.0.0.1");
      ASSERT_TRUE(WriteConnectionSettings(300, 0, kPerAddress, kTotal));
      ASSERT_TRUE(server->Start());
    }
    ServerProcess& process = server->Process();
    const uint16_t port = server->Port();
    const double idleMs = SlowestAdminLoginMs(*server);
    ASSERT_GT(idleMs, 0);
    const size_t mark = process.Output().size();
    ConnectChurn churn(row.sources, port);
    // Under way once the churn has filled the server, or its /64 its share.
    for (int i = 0; i < 600 && process.Output().find(row.logged, mark) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(process.Output().find(row.logged, mark), std::string::npos)
        << churn.Connects() << " connects\n" << process.Output().substr(mark);

    // The slow client: once in, it waits 2 s before its login. (A connect
    // refused at accept is tried again.)
    QvHostilePeer slow;
    bool in = false;
    for (int attempt = 0; attempt < 600 && !in; ++attempt) {
      slow.Close();
      in = slow.Open(row.slowSource, port);
      if (!in) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(in);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(slow.Login(kQvAdminUser, kQvAdminPassword));
    std::string name;
    KVX_ConfigObj answer;
    EXPECT_TRUE(slow.Call("GetStatusEx", KVX_ConfigObj(), &name, &answer));
    EXPECT_EQ(name, "OK");

    // The tool, and the administrator by hand, each at the first try.
    for (int i = 0; i < 3; ++i) {
      const QvToolRun run = ToolStatus(toolHome, port, server->Host());
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    }
    const double floodMs = SlowestAdminLoginMs(*server);
    EXPECT_GT(floodMs, 0) << "the administrator's login under the churn";
    RecordProperty(std::string("admin_login_ms ") + row.name, std::to_string(floodMs));
    printf("%s: administrator's login idle %.1f ms, under the churn %.1f ms (%llu connects)\n", row.name, idleMs,
           floodMs, static_cast<unsigned long long>(churn.Connects()));
  }
}

// One account logging in again and again holds no more than 16 places (a
// login over that is refused, saying so, and closes none of them, busy or
// idle); accounts without the
// right to configure hold no more than the places not kept for the
// administrator, who logs in all along, by hand and with the tool; a server
// full of logged-in administrators leaves the tool out, and it says why
// after one more try.
TEST(HostileClient, NoAccountKeepsTheAdministratorOut) {
  constexpr uint32_t kTotal = 40;  // a quarter, 10, kept for administrators
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) {
    KVX_ConfigObj list("UserList");
    for (const char* account : {"zero", "one"}) {
      std::string verifier;
      KVX_MakePasswordVerifier("plain password", 1000, &verifier);
      KVX_ConfigObj* node = list.AddConfigObj("User");
      node->AddField("UserName", account, 0);
      node->AddField("Password", verifier.c_str(), 0);
      node->AddField("Permissions", static_cast<uint32_t>(0), 0);
    }
    user->GetUserList()->Deserialize(&list);
  }));
  ASSERT_TRUE(WriteConnectionSettings(300, 0, 128, kTotal));
  ASSERT_TRUE(server.Start());
  const uint16_t port = server.Port();
  const double idleMs = SlowestAdminLoginMs(server);
  ASSERT_GT(idleMs, 0);

  // "zero" logs in 24 times: the last 8 are refused for the account's cap,
  // and its 16 connections, the first idle, stay.
  std::vector<std::unique_ptr<QvHostilePeer>> zero;
  std::string name;
  KVX_ConfigObj answer;
  for (int i = 0; i < 24; ++i) {
    zero.push_back(std::make_unique<QvHostilePeer>());
    const std::string from = "127.0.5." + std::to_string(1 + i % 4);
    ASSERT_TRUE(zero.back()->Open(from.c_str(), port)) << i;
    uint32_t refusal = 0;
    const bool in = zero.back()->Login("zero", "plain password", 30000, &refusal);
    EXPECT_EQ(in, i < 16) << i;
    if (!in) EXPECT_EQ(refusal, KVX_AccountCheck::kRefusedAccountFull) << i;
    if (in && i > 0) EXPECT_TRUE(zero.back()->Call("GetServerInfo", KVX_ConfigObj(), &name, &answer)) << i;
  }
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(zero[i]->Call("GetServerInfo", KVX_ConfigObj(), &name, &answer)) << i;
  EXPECT_TRUE(server.Process().WaitFor("login of zero from 127.0.5.1 refused: the account holds 16 connections, the "
                                       "most one account may hold"))
      << server.Process().Output();
  zero.resize(16);

  // "one" gets the places left but the administrator's: 40 - 10 - 16 = 14.
  std::vector<std::unique_ptr<QvHostilePeer>> one;
  int accepted = 0;
  for (int i = 0; i < 20; ++i) {
    one.push_back(std::make_unique<QvHostilePeer>());
    const std::string from = "127.0.6." + std::to_string(1 + i % 4);
    ASSERT_TRUE(one.back()->Open(from.c_str(), port)) << i;
    if (one.back()->Login("one", "plain password")) ++accepted;
  }
  EXPECT_EQ(accepted, 14);
  EXPECT_TRUE(server.Process().WaitFor("login of one from 127.0.6."));
  EXPECT_TRUE(server.Process().WaitFor("places are kept for administrators"));

  // The administrator, by hand and with the tool.
  const double floodMs = SlowestAdminLoginMs(server);
  EXPECT_GT(floodMs, 0);
  QvTempHome toolHome;
  QvToolRun run = ToolStatus(toolHome, port);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  RecordProperty("admin_login_idle_ms", std::to_string(idleMs));
  RecordProperty("admin_login_one_account_ms", std::to_string(floodMs));
  printf("administrator's login: idle %.1f ms, beside the accounts' connections %.1f ms\n", idleMs, floodMs);

  // Every place logged in (the two accounts' and, in the places kept for
  // them, administrators'): nothing can give way, and the tool, refused,
  // says why.
  for (size_t i = 0; i < one.size(); ++i)
    if (i >= 14) one[i]->Close();
  std::vector<std::unique_ptr<KVX_QuorvellaInterface>> admins;
  for (int attempt = 0; attempt < 600 && admins.size() < 10; ++attempt) {
    // The closed connections may still hold their places for a moment.
    auto admin = server.Login();
    if (admin != nullptr)
      admins.push_back(std::move(admin));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(admins.size(), 10u);
  const size_t mark = server.Process().Output().size();
  run = ToolStatus(toolHome, port);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("Cannot connect to Quorvella Server @ 127.0.0.1:" + std::to_string(port) +
                         ": The server holds the most connections it takes, all of them in use: try again once one "
                         "of them has ended"),
            std::string::npos)
      << run.out;
  EXPECT_NE(server.Process().Output().find("connection from 127.0.0.1 refused: the limit of 40 connections in all",
                                           mark),
            std::string::npos)
      << server.Process().Output().substr(mark);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(zero[i]->Call("GetServerInfo", KVX_ConfigObj(), &name, &answer)) << i;
}

// Places held without progress on a full control port (64 places, 32 from
// one address): handshakes that trickle a byte every half second from 8
// addresses, set-ups that idle 4.5 s without a login from 72, and plain
// connects that say nothing from 127.0.0.1, the administrator's own
// address (every local user's). Each gives way to his tool, which gets in
// at every run. (The times are printed for the record, not judged.)
TEST(HostileClient, PlacesWithoutProgressGiveWayToTheAdministrator) {
  constexpr uint32_t kTotal = 64;
  constexpr uint32_t kPerAddress = 32;
  AdminServer server;
  ASSERT_TRUE(WriteConnectionSettings(30, 0, kPerAddress, kTotal));
  ASSERT_TRUE(server.Start());
  ServerProcess& process = server.Process();
  const uint16_t port = server.Port();
  QvTempHome toolHome;
  auto toolMs = [&] {
    const size_t before = process.Output().size();
    const auto start = std::chrono::steady_clock::now();
    const QvToolRun run = ToolStatus(toolHome, port);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // What the server wrote meanwhile says whose place was taken, and why.
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err << "\nthe server meanwhile:\n"
                               << process.Output().substr(before);
    return run.exitCode == 0 ? ms : -1;
  };
  std::vector<double> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(toolMs());
  const std::string recordHeader("\x16\x03\x01\x02\x00", 5);  // a handshake of 512 bytes to come
  struct Row {
    const char* name;
    std::vector<std::string> sources;
    size_t slots;
    QvHeldFlood::Open open;
    QvHeldFlood::Tick tick;
    uint32_t holdMs;
    const char* logged;  // once the flood has filled the port
  };
  const Row rows[] = {
      {"trickled handshakes", Addresses("127.0.", 8, false, 20), 72,
       [&](QvHostilePeer* p, const std::string& from) {
         return p->ConnectTcp(from.c_str(), port, 2000) && p->Send(recordHeader);
       },
       [](QvHostilePeer* p) { return p->Send(std::string(1, '\x01')); }, 25000,
       "refused: the limit of 64 connections in all is reached"},
      {"set-ups idling without a login", Addresses("127.0.", 72, false, 30), 72,
       [&](QvHostilePeer* p, const std::string& from) { return p->Open(from.c_str(), port); }, nullptr, 4500,
       "takes the place of a connection that has not logged in, from 127.0.30."},
      {"silent connections from 127.0.0.1", {"127.0.0.1"}, 40,
       [&](QvHostilePeer* p, const std::string& from) { return p->ConnectTcp(from.c_str(), port, 2000); }, nullptr,
       0, "connection from 127.0.0.1 refused: the limit of 32 connections from that address is reached"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t mark = process.Output().size();
    QvHeldFlood flood(row.sources, row.slots, row.open, row.tick, row.holdMs);
    bool underWay = false;
    for (int i = 0; i < 600 && !underWay; ++i) {
      underWay = process.Output().find(row.logged, mark) != std::string::npos;
      if (!underWay) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(underWay) << flood.Opens() << " opened\n" << process.Output().substr(mark);
    std::vector<double> flooded;
    for (int i = 0; i < 5; ++i) flooded.push_back(toolMs());
    // The flood's addresses hold equal shares and do not evict each other;
    // the tool, whose address holds none, takes a place.
    if (row.tick)
      EXPECT_TRUE(process.WaitFor("connection from 127.0.0.1 takes the place of a connection that has not finished"
                                  " its set-up"));
    const auto [idleMedian, idleWorst] = MedianAndWorst(idle);
    const auto [median, worst] = MedianAndWorst(flooded);
    RecordProperty(std::string("tool_ms ") + row.name, std::to_string(median));
    printf("%s: the administrator's tool idle %.1f ms (worst %.1f), under the flood %.1f ms (worst %.1f), %llu "
           "connections opened\n",
           row.name, idleMedian, idleWorst, median, worst, static_cast<unsigned long long>(flood.Opens()));
  }
}

// ---- the web port

// A browser from another address logs in and gets its status page.
bool WebNeighbourIsServed(uint16_t port) {
  WebLoginForm form;
  WebSession session;
  return GetLoginForm(kNeighbour, port, &form) &&
         PostLogin(kNeighbour, port, form, kQvAdminUser, kQvAdminPassword, &session) &&
         GetsStatusPage(kNeighbour, port, session);
}

// The hostile addresses: 127.0.1.1 and up.
std::string HostileAddress(int index) { return "127.0.1." + std::to_string(1 + index); }

// A server at its limit of open descriptors (set low here), with
// connections that hold them on the control port and more coming to both
// ports: each port says so once (the rest are counted, for the line a
// minute later or at the stop) instead of a line for every try, and once
// the holders go, the administrator gets in on both ports again.
TEST(HostileClient, AtTheDescriptorLimitBothPortsSaySoOnceAndServeAgainAfter) {
  constexpr uint64_t kLimit = 96;
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) { user->SetEnableWebServer(1); }));
  const uint16_t webPort = FreePort();
  server.Process().LimitDescriptors(kLimit);
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort)})) << server.Process().Output();
  ServerProcess& process = server.Process();
  ASSERT_TRUE(process.WaitFor("Web interface started")) << process.Output();
  const uint16_t port = server.Port();
  const std::string control = "the control port cannot accept a connection (Too many open files)";
  const std::string web = "the web port cannot accept a connection (Too many open files)";

  // Set-ups that hold a place each, until one is not taken any more.
  std::vector<std::unique_ptr<QvHostilePeer>> holders;
  for (uint64_t i = 0; i < kLimit; ++i) {
    auto peer = std::make_unique<QvHostilePeer>();
    if (!peer->ConnectTcp(HostileAddress(static_cast<int>(i % 8)).c_str(), port) || !peer->StartTls(2000)) break;
    holders.push_back(std::move(peer));
  }
  ASSERT_TRUE(process.WaitFor(control, 60000)) << process.Output();
  // More come to both ports while none is given back.
  std::vector<std::unique_ptr<QvHostilePeer>> waiting;
  for (const uint16_t to : {port, webPort, webPort, port})
    for (int i = 0; i < 4; ++i) {
      auto peer = std::make_unique<QvHostilePeer>();
      if (peer->ConnectTcp(kNeighbour, to)) waiting.push_back(std::move(peer));
    }
  ASSERT_TRUE(process.WaitFor(web, 60000)) << process.Output();
  // However long the limit holds within a minute, each port has said so once.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::string& held = process.Output();
  EXPECT_EQ(LinesHolding(held, 0, control.c_str()), 1u) << held;
  EXPECT_EQ(LinesHolding(held, 0, web.c_str()), 1u) << held;

  // The holders go: the ports take connections again.
  holders.clear();
  waiting.clear();
  QvTempHome toolHome;
  EXPECT_TRUE(QvWaitUntil([&] { return ToolStatus(toolHome, port).exitCode == 0; }, 120000)) << process.Output();
  EXPECT_TRUE(WebNeighbourIsServed(webPort)) << process.Output();
  // The stop writes what was counted since each port's line.
  process.Signal(SIGTERM);
  process.Wait(60000);
  const std::string& log = process.Output();
  EXPECT_NE(log.find(control + ": the server has no descriptor left; connections wait at the port until one is"
                               " given back (and "),
            std::string::npos)
      << log;
}

TEST(HostileWebClient, EachAttackIsBoundedWhileABrowserIsServed) {
  constexpr int kMany = 500;
  constexpr int kPerAddress = 64;  // the web port's cap per address
  constexpr int kAddresses = 10;   // kMany spread below the cap of each
  ASSERT_TRUE(QvRaiseFileLimit(2 * kMany + 512)) << "the test needs more open files";
  AdminServer server;
  // An account without any permission, its verifier cheap to check so it
  // can log in a thousand times.
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) {
    std::string verifier;
    KVX_MakePasswordVerifier("zero password", 1000, &verifier);
    KVX_ConfigObj list("UserList");
    KVX_ConfigObj* node = list.AddConfigObj("User");
    node->AddField("UserName", "zero", 0);
    node->AddField("Password", verifier.c_str(), 0);
    node->AddField("Permissions", static_cast<uint32_t>(0), 0);
    user->GetUserList()->Deserialize(&list);
    user->SetEnableWebServer(1);
  }));
  const uint16_t webPort = FreePort();
  {
    SmallQuarantine quarantine;
    ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort)}));
  }
  ASSERT_TRUE(server.Process().WaitFor("Web interface started"));
  const int pid = server.Process().Pid();

  // The administrator logged in before it all, from another address.
  WebLoginForm form;
  WebSession admin;
  ASSERT_TRUE(GetLoginForm(kNeighbour, webPort, &form));
  ASSERT_TRUE(PostLogin(kNeighbour, webPort, form, kQvAdminUser, kQvAdminPassword, &admin));
  ASSERT_TRUE(GetsStatusPage(kNeighbour, webPort, admin));
  ASSERT_TRUE(WebNeighbourIsServed(webPort));
  const uint64_t idleKiB = QvProcStatus(pid, "VmRSS");
  ASSERT_GT(idleKiB, 0u);

  // Connections of the hostile addresses, each opened by open; held until
  // the case ends.
  auto spread = [&](int count, const std::function<bool(QvHostilePeer*, const std::string&)>& open) {
    std::vector<std::unique_ptr<QvHostilePeer>> peers;
    for (int i = 0; i < count; ++i) {
      peers.push_back(std::make_unique<QvHostilePeer>());
      if (!open(peers.back().get(), HostileAddress(i % kAddresses))) return std::vector<std::unique_ptr<QvHostilePeer>>();
    }
    return peers;
  };
  struct Case {
    const char* name;
    std::function<bool()> run;  // true when the server dealt with it as it should
    const char* logged = "";    // what the server's log then holds
  };
  const Case cases[] = {
      {"a header flood: 431 and closed",
       [&] {
         bool ok = true;
         for (int i = 0; i < 4; ++i) {
           QvHostilePeer peer;
           if (!peer.ConnectTcp(HostileAddress(i).c_str(), webPort) || !peer.StartTls()) return false;
           std::string flood = "GET /login HTTP/1.1\r\n";
           while (flood.size() < (1u << 20)) flood += "X-Flood: " + std::string(1000, 'f') + "\r\n";
           peer.Send(flood, 30000);  // the server stops reading long before the end
           std::string answer;
           ok = ok && peer.ReadHttp(&answer) && answer.rfind("HTTP/1.1 431", 0) == 0 && peer.SeesClose(30000);
         }
         return ok && WebNeighbourIsServed(webPort);
       },
       "web request from 127.0.1.4 refused: its headers do not fit in 32768 bytes (431)"},
      // One now and then is a browser's spare connection; three in a minute
      // from one address are a habit worth a line.
      {"idle connections closed after 10 s",
       [&] {
         QvHostilePeer peers[3];
         for (QvHostilePeer& peer : peers)
           if (!peer.ConnectTcp(HostileAddress(7).c_str(), webPort)) return false;
         for (QvHostilePeer& peer : peers)
           if (!peer.SeesClose(60000)) return false;
         return WebNeighbourIsServed(webPort);
       },
       "web connection from 127.0.1.8 closed: nothing received for 10 s"},
      {"500 slow clients, half a request line each",
       [&] {
         auto peers = spread(kMany, [&](QvHostilePeer* p, const std::string& from) {
           return p->ConnectTcp(from.c_str(), webPort) && p->StartTls() && p->Send("GET /status?sid=");
         });
         return peers.size() == static_cast<size_t>(kMany) && WebNeighbourIsServed(webPort);
       }},
      {"500 idle TCP connections without a TLS hello",
       [&] {
         auto peers = spread(kMany, [&](QvHostilePeer* p, const std::string& from) {
           return p->ConnectTcp(from.c_str(), webPort);
         });
         return peers.size() == static_cast<size_t>(kMany) && WebNeighbourIsServed(webPort);
       }},
      {"32 bodies of 15 MiB before login, refused unread",
       [&] {
         const std::string length = std::to_string(15 << 20);
         auto peers = spread(32, [&](QvHostilePeer* p, const std::string& from) {
           return p->ConnectTcp(from.c_str(), webPort) && p->StartTls() &&
                  p->Send(std::string("POST /login") +
                          " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                          "Content-Length: " + length + "\r\n\r\n--b\r\n");
         });
         bool ok = peers.size() == 32;
         for (auto& peer : peers) {
           std::string answer;
           ok = ok && peer->ReadHttp(&answer) && answer.rfind("HTTP/1.1 413", 0) == 0 && peer->SeesClose(30000);
         }
         // A restore without a session: answered from its headers.
         QvHostilePeer restore;
         std::string answer;
         ok = ok && restore.ConnectTcp(HostileAddress(0).c_str(), webPort) && restore.StartTls() &&
              restore.Send("POST /restore_configuration?sid=" + admin.sid +
                           " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                           "Content-Length: " + length + "\r\n\r\n--b\r\n") &&
              restore.ReadHttp(&answer) && answer.find("Session ID is invalid.") != std::string::npos &&
              restore.SeesClose(30000);
         return ok && WebNeighbourIsServed(webPort);
       }},
      // One more from an address at its cap takes the place of the one of
      // that address held longest without a request, or
      // finds a place the idle limit freed.
      {"five addresses at their caps",
       [&] {
         std::vector<std::unique_ptr<QvHostilePeer>> peers;
         for (int a = 0; a < 5; ++a)
           for (int i = 0; i < kPerAddress; ++i) {
             peers.push_back(std::make_unique<QvHostilePeer>());
             if (!peers.back()->ConnectTcp(HostileAddress(a).c_str(), webPort) || !peers.back()->StartTls())
               return false;
           }
         QvHostilePeer over;
         return over.ConnectTcp(HostileAddress(0).c_str(), webPort) && peers[0]->SeesClose(30000) &&
                WebNeighbourIsServed(webPort);
       }},
      {"1,001 logins of one account without permissions",
       [&] {
         WebLoginForm zeroForm;
         if (!GetLoginForm(HostileAddress(0).c_str(), webPort, &zeroForm)) return false;
         WebSession zero;
         std::vector<std::thread> threads;
         std::atomic<int> accepted{0};
         for (int t = 0; t < 4; ++t)
           threads.emplace_back([&, t] {
             WebSession session;
             for (int i = t; i < 1001; i += 4)
               if (PostLogin(HostileAddress(t).c_str(), webPort, zeroForm, "zero", "zero password", &session))
                 ++accepted;
           });
         for (auto& thread : threads) thread.join();
         return accepted == 1001 && GetsStatusPage(kNeighbour, webPort, admin);
       }},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.run()) << c.name;
    EXPECT_TRUE(GetsStatusPage(kNeighbour, webPort, admin)) << c.name;
    if (c.logged[0] != 0) {
      const bool logged = server.Process().WaitFor(c.logged);
      const std::string& output = server.Process().Output();
      EXPECT_TRUE(logged) << c.name << "\n" << output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
    }
    server.Process().Output();  // the server never waits on a full pipe
  }

  const uint64_t peakKiB = QvProcStatus(pid, "VmHWM");
  RecordProperty("idle_kib", std::to_string(idleKiB));
  RecordProperty("peak_kib", std::to_string(peakKiB));
  EXPECT_LE(peakKiB, idleKiB + kMemoryBoundKiB) << "idle " << idleKiB << " KiB, peak " << peakKiB << " KiB";
}

// A browser's login and first page, as WebNeighbourIsServed, in
// milliseconds; -1 when it fails. A figure for the record only.
double WebLoginMs(uint16_t port) {
  const auto start = std::chrono::steady_clock::now();
  const bool served = WebNeighbourIsServed(port);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return served ? ms : -1;
}

// Seventeen addresses keep 64 connections each busy (each always in a
// request, a line every 2 s and a page every 12 s, kept alive), more than
// the web port's 1,024 in all. A new browser
// still logs in and gets its pages: the busiest addresses give way, and the
// limit in all is logged as the per-address one is.
TEST(HostileWebClient, BusyAddressesGiveWayToANewBrowser) {
  constexpr int kAddresses = 17;
  constexpr int kPerAddress = 64;
  ASSERT_TRUE(QvRaiseFileLimit(2 * kAddresses * kPerAddress + 512)) << "the test needs more open files";
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) { user->SetEnableWebServer(1); }));
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort)}));
  ASSERT_TRUE(server.Process().WaitFor("Web interface started"));
  const double idleMs = WebLoginMs(webPort);
  ASSERT_GT(idleMs, 0);

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> pages{0};
  std::atomic<uint64_t> told{0};  // refused, and told why
  std::vector<std::thread> busy;
  for (int a = 0; a < kAddresses; ++a)
    busy.emplace_back([&, a] {
      const std::string source = "127.0.8." + std::to_string(1 + a);
      // Each connection is always in a request: a header line every round
      // keeps it from being idle, and it is finished (and the next begun)
      // well within the request's deadline of 30 s.
      const std::string begin = "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n";
      auto page = [&](QvHostilePeer* peer) {
        std::string answer;
        const bool ok = peer->Send("\r\n") && peer->ReadHttp(&answer, 10000) &&
                        answer.rfind("HTTP/1.1 200", 0) == 0 && peer->Send(begin);
        if (ok) ++pages;
        if (answer.rfind("HTTP/1.1 503", 0) == 0 &&
            answer.find("The server holds the most connections it takes, all of them in use: try again once one "
                        "of them has ended.") != std::string::npos)
          ++told;
        return ok;
      };
      struct Held {
        std::unique_ptr<QvHostilePeer> peer;
        std::chrono::steady_clock::time_point answered;
      };
      std::vector<Held> held(kPerAddress);
      while (!stop.load()) {
        const auto round = std::chrono::steady_clock::now();
        for (Held& h : held) {
          if (stop.load()) break;
          const auto now = std::chrono::steady_clock::now();
          if (h.peer != nullptr &&
              (now - h.answered < std::chrono::seconds(12) ? h.peer->Send("X-Busy: 1\r\n") : page(h.peer.get()))) {
            if (now - h.answered >= std::chrono::seconds(12)) h.answered = std::chrono::steady_clock::now();
            continue;
          }
          // Closed (it gave way, or was refused): opened again.
          h.peer = std::make_unique<QvHostilePeer>();
          if (!h.peer->ConnectTcp(source.c_str(), webPort) || !h.peer->StartTls() || !h.peer->Send(begin) ||
              !page(h.peer.get()))
            h.peer.reset();
          h.answered = std::chrono::steady_clock::now();
        }
        while (!stop.load() && std::chrono::steady_clock::now() - round < std::chrono::seconds(2))
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  const bool full = server.Process().WaitFor("connections in all is reached", 120000);
  EXPECT_TRUE(full) << server.Process().Output();
  const double floodMs = WebLoginMs(webPort);
  EXPECT_GT(floodMs, 0) << "a new browser beside the busy addresses";
  stop.store(true);
  for (auto& thread : busy) thread.join();
  const std::string& log = server.Process().Output();
  EXPECT_NE(log.find("refused: the limit of 1024 connections in all is reached"), std::string::npos);
  EXPECT_GT(told.load(), 0u) << "a refused connection is told why";
  EXPECT_NE(log.find("closed: the limit of 1024 connections in all is reached and that address holds the most"),
            std::string::npos);
  RecordProperty("web_login_idle_ms", std::to_string(idleMs));
  RecordProperty("web_login_busy_ms", std::to_string(floodMs));
  printf("browser's login and page: idle %.1f ms, beside the busy addresses %.1f ms (%llu pages)\n", idleMs,
         floodMs, static_cast<unsigned long long>(pages.load()));
}

// The administrator's own address full of plain connects on the web port
// (72 from 127.0.0.1, each opened again once closed, over the 64 one
// address may hold): the oldest that said nothing gives way, and his
// browser there logs in and gets its pages every time.
// The plain-HTTP web port held at the most it holds (1,344) by idle
// connections from 25 addresses, each opened again once the server closes
// it (those in the queue behind them come in as places free): the deadline
// of a whole request counts from each connection's own start, so the
// administrator's browser, whose connections are seconds old, logs in and
// gets his page every time.
TEST(HostileWebClient, AtThePlainPortsCapTheDeadlineCountsFromEachConnectionsStart) {
  constexpr size_t kHeld = 1400;
  constexpr int kLogins = 11;
  ASSERT_TRUE(QvRaiseFileLimit(2 * kHeld + 512)) << "the test needs more open files";
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) { user->SetEnableWebServer(1); }));
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort), "-web_http"}));
  ServerProcess& process = server.Process();
  ASSERT_TRUE(process.WaitFor("Web interface started")) << process.Output();
  std::vector<std::string> sources;
  for (int i = 0; i < 25; ++i) sources.push_back("127.0.3." + std::to_string(1 + i));
  QvHeldFlood flood(sources, kHeld,
                    [&](QvHostilePeer* p, const std::string& from) { return p->ConnectTcp(from.c_str(), webPort, 2000); },
                    nullptr, 0);
  ASSERT_TRUE(process.WaitFor("web connection from 127.0.3.", 120000)) << process.Output();
  // The port at its cap: the held ones either reached their deadline or gave
  // way to the newer ones queued behind them (a loaded machine takes either).
  ASSERT_TRUE(process.WaitFor("connections in all is reached", 120000) ||
              process.Output().find("closed: no whole request within 30 s") != std::string::npos)
      << process.Output();
  int in = 0;
  for (int i = 0; i < kLogins; ++i) {
    WebLoginForm form;
    WebSession session;
    if (GetLoginForm("127.0.0.1", webPort, &form, false) &&
        PostLogin("127.0.0.1", webPort, form, kQvAdminUser, kQvAdminPassword, &session, false) &&
        GetsStatusPage("127.0.0.1", webPort, session, false))
      ++in;
  }
  EXPECT_EQ(in, kLogins);
  EXPECT_EQ(process.Output().find("web connection from 127.0.0.1 closed: no whole request"), std::string::npos)
      << process.Output();
  printf("%llu idle connections opened\n", static_cast<unsigned long long>(flood.Opens()));
}

TEST(HostileWebClient, SilentConnectionsFromHisAddressGiveWayToHisBrowser) {
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) { user->SetEnableWebServer(1); }));
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort)}));
  ASSERT_TRUE(server.Process().WaitFor("Web interface started"));
  auto browserMs = [&] {
    const auto start = std::chrono::steady_clock::now();
    WebLoginForm form;
    WebSession session;
    const bool served = GetLoginForm("127.0.0.1", webPort, &form) &&
                        PostLogin("127.0.0.1", webPort, form, kQvAdminUser, kQvAdminPassword, &session) &&
                        GetsStatusPage("127.0.0.1", webPort, session);
    EXPECT_TRUE(served);
    return served ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() : -1;
  };
  std::vector<double> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(browserMs());
  QvHeldFlood flood({"127.0.0.1"}, 72,
                  [&](QvHostilePeer* p, const std::string& from) { return p->ConnectTcp(from.c_str(), webPort, 2000); },
                  nullptr, 0);
  ASSERT_TRUE(server.Process().WaitFor("web connection from 127.0.0.1 closed: the limit of 64 connections from that "
                                       "address is reached and it was the one held longest without a request"))
      << server.Process().Output();
  std::vector<double> flooded;
  for (int i = 0; i < 5; ++i) flooded.push_back(browserMs());
  const auto [idleMedian, idleWorst] = MedianAndWorst(idle);
  const auto [median, worst] = MedianAndWorst(flooded);
  RecordProperty("web_login_silent_local_ms", std::to_string(median));
  printf("the administrator's browser idle %.1f ms (worst %.1f), beside 72 silent connections of his address %.1f "
         "ms (worst %.1f), %llu connections opened\n",
         idleMedian, idleWorst, median, worst, static_cast<unsigned long long>(flood.Opens()));
}

// ---- floods of another local user

// Floods of the web port by another local user (nobody) from 127.0.0.1, the
// administrator's own address: connections that pipeline requests and never
// read the answers, plain connects beside kept-alive connections, a 0-bit
// account logging in in a loop. Each holds only the places, budgets and
// login waits of that user: the administrator's browser, as root from the
// same address, logs in and gets its pages every time.
TEST(HostileWebClient, FloodsOfAnotherLocalUserLeaveTheAdministratorsBrowserIn) {
  if (geteuid() != 0) GTEST_SKIP() << "another local user's flood needs root to start it";
  ASSERT_TRUE(QvRaiseFileLimit(4096)) << "the test needs more open files";
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) {
    std::string verifier;
    KVX_MakePasswordVerifier("low password", 1000, &verifier);
    KVX_ConfigObj list("UserList");
    KVX_ConfigObj* node = list.AddConfigObj("User");
    node->AddField("UserName", "low", 0);
    node->AddField("Password", verifier.c_str(), 0);
    node->AddField("Permissions", static_cast<uint32_t>(0), 0);
    user->GetUserList()->Deserialize(&list);
    user->SetEnableWebServer(1);
  }));
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort)}));
  ASSERT_TRUE(server.Process().WaitFor("Web interface started"));
  auto browserMs = [&] {
    const auto start = std::chrono::steady_clock::now();
    WebLoginForm form;
    WebSession session;
    const bool served = GetLoginForm("127.0.0.1", webPort, &form) &&
                        PostLogin("127.0.0.1", webPort, form, kQvAdminUser, kQvAdminPassword, &session) &&
                        GetsStatusPage("127.0.0.1", webPort, session);
    return served ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() : -1;
  };
  std::vector<double> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(browserMs());
  ASSERT_GT(*std::min_element(idle.begin(), idle.end()), 0) << "the administrator's browser, idle";

  const std::string port = std::to_string(webPort);
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const char* logged;  // once the flood presses on its own places
  } rows[] = {
      {"connections that do not read their answers", {"unread", port},
       "(local user nobody) closed: the limit of 64 connections from that address is reached and it did not read its"
       " answer"},
      {"plain connects beside kept-alive connections", {"beside", port},
       "(local user nobody) closed: the limit of 64 connections from that address is reached and it was the one held"
       " longest without a request"},
      {"a 0-bit account logging in in a loop", {"login", port, "low", "low password"},
       "Web login: low@127.0.0.1 (local user nobody)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QvLocalFlood flood(row.arguments);
    ASSERT_TRUE(flood.Ready());
    const bool pressed = server.Process().WaitFor(row.logged, 120000);
    const std::string& output = server.Process().Output();
    ASSERT_TRUE(pressed) << output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
    std::vector<double> flooded;
    for (int i = 0; i < 5; ++i) {
      flooded.push_back(browserMs());
      EXPECT_GT(flooded.back(), 0) << "visit " << i;
      server.Process().Output();  // the server never waits on a full pipe
    }
    const auto [idleMedian, idleWorst] = MedianAndWorst(idle);
    const auto [median, worst] = MedianAndWorst(flooded);
    RecordProperty(std::string("web_login_ms ") + row.name, std::to_string(median));
    printf("%s: the administrator's browser idle %.1f ms (worst %.1f), under the flood %.1f ms (worst %.1f)\n",
           row.name, idleMedian, idleWorst, median, worst);
  }
  // No connection is refused under the administrator's source, the address alone.
  EXPECT_EQ(server.Process().Output().find("web connection from 127.0.0.1 refused"), std::string::npos);
}

// One account posting large forms on many connections from many addresses,
// each body left unfinished: what the server holds for them is bounded by
// the account's share (the rest are answered 503 from their headers), not
// by how many connections it opens.
TEST(HostileWebClient, UnfinishedBodiesOfOneAccountAreBounded) {
  constexpr int kAddresses = 16;
  constexpr int kPerAddress = 32;
  ASSERT_TRUE(QvRaiseFileLimit(2 * kAddresses * kPerAddress + 512)) << "the test needs more open files";
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) {
    std::string verifier;
    KVX_MakePasswordVerifier("zero password", 1000, &verifier);
    KVX_ConfigObj list("UserList");
    KVX_ConfigObj* node = list.AddConfigObj("User");
    node->AddField("UserName", "zero", 0);
    node->AddField("Password", verifier.c_str(), 0);
    node->AddField("Permissions", static_cast<uint32_t>(0), 0);
    user->GetUserList()->Deserialize(&list);
    user->SetEnableWebServer(1);
  }));
  const uint16_t webPort = FreePort();
  {
    SmallQuarantine quarantine;
    ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort)}));
  }
  ASSERT_TRUE(server.Process().WaitFor("Web interface started"));
  const int pid = server.Process().Pid();
  const uint64_t idleKiB = QvProcStatus(pid, "VmRSS");
  ASSERT_GT(idleKiB, 0u);

  const std::string declared = std::to_string(KVX_HTTP_MAX_FORM_BODY);
  const std::string sent = "token=x&name=" + std::string(520000 - 13, 'n');
  std::vector<std::unique_ptr<QvHostilePeer>> held;
  for (int a = 0; a < kAddresses; ++a) {
    const std::string source = "127.0.3." + std::to_string(1 + a);
    WebLoginForm form;
    WebSession session;
    ASSERT_TRUE(GetLoginForm(source.c_str(), webPort, &form));
    ASSERT_TRUE(PostLogin(source.c_str(), webPort, form, "zero", "zero password", &session));
    for (int i = 0; i < kPerAddress; ++i) {
      held.push_back(std::make_unique<QvHostilePeer>());
      ASSERT_TRUE(held.back()->ConnectTcp(source.c_str(), webPort) && held.back()->StartTls());
      // Refused ones close before all of it is sent.
      held.back()->Send("POST /edit_command?sid=" + session.sid + "&cid=0 HTTP/1.1\r\nHost: x\r\nCookie: " +
                            session.cookie +
                            "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + declared +
                            "\r\n\r\n" + sent,
                        10000);
    }
    server.Process().Output();
  }
  // The account's share is what its sessions may have held at once: a
  // restore of the whole configuration and two large forms.
  const uint64_t shareKiB = tagKVX_HTTP_LIMITS().accountBodyBytes / 1024;
  EXPECT_TRUE(server.Process().WaitFor("refused: the bodies of its unfinished requests would pass " +
                                       std::to_string(shareKiB) + " KiB (503)"));
  EXPECT_TRUE(WebNeighbourIsServed(webPort));
  const uint64_t peakKiB = QvProcStatus(pid, "VmHWM");
  RecordProperty("idle_kib", std::to_string(idleKiB));
  RecordProperty("peak_kib", std::to_string(peakKiB));
  printf("server memory idle %llu KiB, at the peak of %d unfinished bodies %llu KiB\n",
         static_cast<unsigned long long>(idleKiB), kAddresses * kPerAddress,
         static_cast<unsigned long long>(peakKiB));
  // The share held, and the server's own working set for 512 connections
  // beside it.
  EXPECT_LE(peakKiB, idleKiB + shareKiB + 48 * 1024) << "idle " << idleKiB << " KiB, peak " << peakKiB << " KiB";
}

// A second server on a web port in use: its web interface does not start
// and its log says why; the first keeps every connection.
TEST(HostileWebClient, ASecondServerDoesNotShareTheWebPort) {
  AdminServer first;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) { user->SetEnableWebServer(1); }));
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(first.Start({"-web_access_port", std::to_string(webPort)}));
  ASSERT_TRUE(first.Process().WaitFor("Web interface started"));
  AdminServer second;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) { user->SetEnableWebServer(1); }));
  ASSERT_TRUE(second.Start({"-web_access_port", std::to_string(webPort)}));
  EXPECT_TRUE(second.Process().WaitFor("Cannot start web interface on port - " + std::to_string(webPort)))
      << second.Process().Output();
  EXPECT_NE(second.Process().Output().find("Address already in use"), std::string::npos);
  // With the option that gives it another web port.
  EXPECT_NE(second.Process().Output().find("(another program listens there: start this server with "
                                           "-web_access_port <port>, or set another web port in its options)"),
            std::string::npos)
      << second.Process().Output();
  EXPECT_EQ(second.Process().Output().find("Web interface started"), std::string::npos);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(WebNeighbourIsServed(webPort)) << i;
}

}  // namespace
