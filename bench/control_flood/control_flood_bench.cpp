// Anonymous floods of the control port of a real qvserver (QV_BENCH_QVSERVER
// names another build of it, to run the same floods against the server
// before a change), each for QV_FLOOD_SECONDS (default 20):
//
// BM_ControlFlood/0: plain TCP connects that send nothing, each from the
//   next of 30,000 loopback addresses (127.6.0.0/16), from kChurnThreads
//   threads, each holding at most kHeld until the server closes them.
// BM_ControlFlood/1: the same from 30,000 addresses of one IPv6 /64
//   (fd00:78::/64) to a server on ::1. The benchmark makes itself a network
//   of its own for the floods (root or CAP_NET_ADMIN); without one this case
//   is skipped.
// BM_ControlFlood/2: 8 connections (127.0.7.1 to .8) send GetStatusEx
//   without logging in, each again on a new connection once the server has
//   closed the last.
// BM_ControlFlood/3: 8 addresses (127.0.8.1 to .8) x 66 connections each
//   send a TLS record header, then one byte every 0.5 s, and connect again
//   after 25 s (or once closed).
// BM_ControlFlood/4: TLS and the set-up, then nothing for 4.5 s, closed,
//   and again from the next of 600 addresses (127.0.9.1 to 127.0.11.100),
//   512 held at once (about 113 set-ups a second).
// BM_ControlFlood/5: plain connects that say nothing from 127.0.0.1, the
//   administrator's own address, held open and made again once closed:
//   130 on the control port, 66 on the web port; here the administrator's
//   browser comes from 127.0.0.1 too.
// BM_ControlFlood/6: the same as /2 with LoginEx2 whose login data cannot be read
//   (a sealed leaf "00ff"), from 127.0.12.1 to .8.
// BM_ControlFlood/7: 8 connections (127.0.13.1 to .8) log in as "low", an
//   account without any permission, and ask GetProductConfig in a loop, each
//   again on a new connection once the server has closed the last.
//
//
// Floods run by another local user (nobody: the threads that make the
// flood's sockets take its file-system user, so the kernel's socket table
// names nobody as their owner), all from 127.0.0.1, the administrator's
// own address; the tool and the web login as the administrator from there:
// BM_ControlFlood/8: wrong guesses under the administrator's name, a new
//   connection a try, one thread.
// BM_ControlFlood/9: 140 connections finish TLS and the set-up, then send
//   one byte of a frame header every 0.5 s, and connect again after 4 s.
// BM_ControlFlood/10: 8 accounts without rights x 16 logged-in idle
//   connections ("low0" to "low7"), kept.
// BM_ControlFlood/11: wrong logins under names that are no account from
//   fresh addresses (127.8.0.0/16, 8 threads) and, meanwhile, nobody's
//   wrong logins as "vovad" from 127.0.0.1 every 2 s: "guess_lines" counts
//   the lines naming that guess (each must be there).
// BM_ControlFlood/12: "low" logging in and out in a loop from 127.0.40.1 to
//   .250 (an address a login), 8 threads.
//
// Meanwhile the administrator runs the tool (`quorvella -server_status`,
// a whole process) and logs in on the web from 127.0.0.9 (the tool alone
// for the server on ::1), first with the
// server idle, then throughout the flood. Counters: "tool_*" and "web_*"
// (median idle, median and slowest under the flood, ratio of the medians,
// which must be at most 3), "failures" (must be 0), "log_lines" and
// "log_lines_per_minute" (every line the server wrote during the flood; its
// refusal log keeps to 120 a minute, so run a minute or more for a rate),
// "log_bytes", "error_lines" (must be 0) and "flood_per_second". The
// server's log is kept in the file QV_FLOOD_LOG names, when set.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "tests/common/held_flood.h"
#include "tests/common/hostile_peer.h"
#include "tests/common/source_address.h"
#include "bench/common/bench_profile.h"
#include "bench/common/bench_server.h"
#include "bench/common/flood_figures.h"
#include "bench/common/web_login.h"

namespace {

constexpr int kChurnThreads = 64;
constexpr size_t kHeld = 32;
constexpr int kAddresses = 30000;
constexpr int kSamples = 5;
const char kPassword[] = "bench password";
const char kLowPassword[] = "low password";
const char kWebAddress[] = "127.0.0.9";
const char kPrefix6[] = "fd00:78::/64";

int Quiet(tagKVX_ERROR_DESCR*, void*) { return 1; }

// 1 when the benchmark is in a network of its own with kPrefix6 routed to
// it (made at the first call, when the process may).
bool PrivateIpv6() {
  static const bool ready = QvEnterPrivateNetwork(kPrefix6) && QvHasIpv6Route(kPrefix6);
  return ready;
}

// A console server with its web interface on free ports, listening on
// 127.0.0.1 or on ::1 (then the administrator comes from ::1).
struct Server {
  explicit Server(bool ipv6) : home("control_flood", kPassword), host(ipv6 ? "::1" : "127.0.0.1") {
    KVX_SetErrorCallback(&Quiet, nullptr);
    QvBenchWriteProfile([](KVX_SizeConfigUser& user) {
      KVX_ConfigObj list("UserList");
      std::string verifier;
      if (!KVX_MakePasswordVerifier(kLowPassword, &verifier)) abort();
      for (const char* name : {"low", "low0", "low1", "low2", "low3", "low4", "low5", "low6", "low7"}) {
        KVX_ConfigObj* node = list.AddConfigObj("User");
        node->AddField("UserName", name, 0);
        node->AddField("Password", verifier.c_str(), 0);
        node->AddField("Permissions", static_cast<uint32_t>(0), 0);
      }
      user.GetUserList()->Deserialize(&list);
    });
    port = FreePort();
    webPort = FreePort();
    pid = QvBenchStartServer(home, {"-control_port", std::to_string(port), "-web_access_port", std::to_string(webPort)},
                             webPort, host);
    toolHome = home.path + "/tool";
    std::filesystem::create_directory(toolHome);
  }
  ~Server() {
    QvBenchStopServer(pid);
    // QV_FLOOD_LOG names a file to keep the server's log in (it goes with its folder).
    const char* keep = getenv("QV_FLOOD_LOG");
    std::error_code ignored;
    if (keep != nullptr && *keep)
      std::filesystem::copy_file(home.path + "/server.log", keep, std::filesystem::copy_options::overwrite_existing,
                                 ignored);
  }

  size_t LogSize() const {
    std::error_code ignored;
    return static_cast<size_t>(std::filesystem::file_size(home.path + "/server.log", ignored));
  }
  // The server's lines from offset on that hold what.
  uint64_t CountLines(size_t from, const std::string& what) const {
    std::ifstream in(home.path + "/server.log");
    in.seekg(static_cast<std::streamoff>(from));
    std::string line;
    uint64_t count = 0;
    while (std::getline(in, line)) count += line.find(what) != std::string::npos;
    return count;
  }
  // The server's lines written from offset on: all of them, and its errors.
  void LogLines(size_t from, uint64_t* lines, uint64_t* errors) const {
    std::ifstream in(home.path + "/server.log");
    in.seekg(static_cast<std::streamoff>(from));
    std::string line;
    *lines = 0;
    *errors = 0;
    while (std::getline(in, line)) {
      ++*lines;
      if (line.rfind("ERR", 0) == 0) ++*errors;
    }
  }

  QvBenchHome home;
  const char* host;
  std::string toolHome;
  uint16_t port = 0;
  uint16_t webPort = 0;
  pid_t pid = -1;
};

// `quorvella -server_status` as the administrator, a whole process: its
// time in ms, or -1 when it fails.
double ToolMs(const Server& server) {
  const std::string command = "env QUORVELLA_HOME=" + server.toolHome + " " + QV_QUORVELLA +
                              " -server_status -host " + server.host + " -port " + std::to_string(server.port) +
                              " -user vovad -password_file " + server.home.passwordFile +
                              " -accept_new_server >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int status = system(command.c_str());
  const double ms = QvMsSince(start);
  return status == 0 ? ms : -1;
}

// The administrator's login as a browser makes it, on a new connection
// from webFrom.
double WebMs(const Server& server, const char* webFrom) {
  QvSourceAddress from(webFrom);
  auto client = QvBenchWebClient(server.webPort);
  const auto start = std::chrono::steady_clock::now();
  std::string token;
  std::string preLogin;
  if (!QvBenchLoginForm(client.get(), &token, &preLogin)) return -1;
  httplib::Result login = QvBenchPostLogin(client.get(), token, preLogin, "vovad", kPassword);
  return login && login->status == 302 ? QvMsSince(start) : -1;
}

struct Samples {
  std::vector<double> tool;
  std::vector<double> web;
  uint64_t failures = 0;
};

void Visit(const Server& server, Samples* samples, const char* webFrom = kWebAddress) {
  const double tool = ToolMs(server);
  // The web login is measured on IPv4 (the bench's web client leaves from
  // kWebAddress).
  if (strchr(server.host, ':') != nullptr) {
    if (tool >= 0) samples->tool.push_back(tool);
    samples->failures += tool < 0;
    return;
  }
  const double web = WebMs(server, webFrom);
  if (tool >= 0) samples->tool.push_back(tool);
  if (web >= 0) samples->web.push_back(web);
  samples->failures += (tool < 0) + (web < 0);
}

// A non-blocking TCP connect from source (bound without being an address
// of the machine's, for IPv6) to the loopback address of its family; -1
// when it cannot even start.
int ConnectFrom(const std::string& source, uint16_t port) {
  sockaddr_storage from = {};
  sockaddr_storage to = {};
  socklen_t length = 0;
  if (source.find(':') != std::string::npos) {
    auto* f = reinterpret_cast<sockaddr_in6*>(&from);
    auto* t = reinterpret_cast<sockaddr_in6*>(&to);
    f->sin6_family = t->sin6_family = AF_INET6;
    inet_pton(AF_INET6, source.c_str(), &f->sin6_addr);
    t->sin6_addr = in6addr_loopback;
    t->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    auto* f = reinterpret_cast<sockaddr_in*>(&from);
    auto* t = reinterpret_cast<sockaddr_in*>(&to);
    f->sin_family = t->sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &f->sin_addr);
    t->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    t->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  }
  const int fd = socket(from.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  if (from.ss_family == AF_INET6) setsockopt(fd, SOL_IP, IP_FREEBIND, &one, sizeof(one));
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), length) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&to), length) != 0 && errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string Address(int kind, uint32_t n) {
  n %= kAddresses;
  if (kind == 1) return "fd00:78::" + std::to_string(1 + n / 250) + ":" + std::to_string(1 + n % 250);
  return "127.6." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
}

// Plain connects that send nothing until stop, each from the next address.
void Churn(int kind, uint16_t port, std::atomic<bool>* stop, std::atomic<uint64_t>* done) {
  std::atomic<uint32_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kChurnThreads; ++t)
    threads.emplace_back([&] {
      std::vector<int> held;
      while (!stop->load()) {
        const int fd = ConnectFrom(Address(kind, next++), port);
        if (fd >= 0) {
          held.push_back(fd);
          ++*done;
        }
        if (held.size() < kHeld) continue;
        std::vector<pollfd> fds;
        for (int h : held) fds.push_back({h, POLLIN | POLLRDHUP, 0});
        poll(fds.data(), fds.size(), 50);
        std::vector<int> open;
        for (size_t i = 0; i < held.size(); ++i) {
          if (fds[i].revents == 0)
            open.push_back(held[i]);
          else
            close(held[i]);
        }
        // None closed by the server: the oldest goes, so the churn goes on.
        if (open.size() == held.size()) {
          close(open.front());
          open.erase(open.begin());
        }
        held = std::move(open);
      }
      for (int h : held) close(h);
    });
  for (std::thread& thread : threads) thread.join();
}

// 8 addresses (prefix + 1 to 8), a connection each, asking request with
// data in a loop, again on a new connection once the server has closed the
// last; user (non-null) logs in first.
void AskInALoop(uint16_t port, const char* prefix, const char* user, const char* request, const KVX_ConfigObj& data,
                std::atomic<bool>* stop, std::atomic<uint64_t>* done) {
  std::vector<std::thread> threads;
  for (int a = 1; a <= 8; ++a)
    threads.emplace_back([&, a] {
      const std::string from = prefix + std::to_string(a);
      while (!stop->load()) {
        QvHostilePeer peer;
        if (!peer.Open(from.c_str(), port)) continue;
        if (user != nullptr && !peer.Login(user, kLowPassword)) continue;
        std::string name;
        KVX_ConfigObj answer;
        while (!stop->load() && peer.Call(request, data, &name, &answer, 30000)) ++*done;
      }
    });
  for (std::thread& thread : threads) thread.join();
}

// Login data that cannot be opened: a sealed leaf of two bytes.
KVX_ConfigObj MalformedLogin() {
  KVX_ConfigObj request;
  request.AddConfigObj("LoginData")->AddField("QVX-AES-GCM", "00ff", 0);
  return request;
}

// Places held without progress (kinds 3 to 5) until stop; *done counts the
// connections made.
void HoldPlaces(int kind, const Server& server, std::atomic<bool>* stop, std::atomic<uint64_t>* done) {
  const std::string header("\x16\x03\x01\x02\x00", 5);  // a handshake of 512 bytes to come
  std::vector<std::unique_ptr<QvHeldFlood>> floods;
  auto plain = [](uint16_t port) {
    return [port](QvHostilePeer* p, const std::string& from) { return p->ConnectTcp(from.c_str(), port, 2000); };
  };
  if (kind == 3) {
    std::vector<std::string> sources;
    for (int a = 1; a <= 8; ++a) sources.push_back("127.0.8." + std::to_string(a));
    floods.push_back(std::make_unique<QvHeldFlood>(
        sources, 8 * 66,
        [&server, header](QvHostilePeer* p, const std::string& from) {
          return p->ConnectTcp(from.c_str(), server.port, 2000) && p->Send(header);
        },
        [](QvHostilePeer* p) { return p->Send(std::string(1, '\x01')); }, 25000));
  } else if (kind == 4) {
    // Four threads of 128: each slot takes the next of the 600 addresses.
    for (int t = 0; t < 4; ++t) {
      std::vector<std::string> sources;
      for (int n = t; n < 600; n += 4)
        sources.push_back("127.0." + std::to_string(9 + n / 250) + "." + std::to_string(1 + n % 250));
      auto next = std::make_shared<std::atomic<size_t>>(0);
      floods.push_back(std::make_unique<QvHeldFlood>(
          std::vector<std::string>{""}, 128,
          [&server, sources, next](QvHostilePeer* p, const std::string&) {
            return p->Open(sources[(*next)++ % sources.size()].c_str(), server.port);
          },
          nullptr, 4500));
    }
  } else {
    floods.push_back(std::make_unique<QvHeldFlood>(std::vector<std::string>{"127.0.0.1"}, 130, plain(server.port),
                                                   nullptr, 0));
    floods.push_back(std::make_unique<QvHeldFlood>(std::vector<std::string>{"127.0.0.1"}, 66,
                                                   plain(server.webPort), nullptr, 0));
  }
  while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const auto& flood : floods) *done += flood->Opens();
}

constexpr uid_t kNobody = 65534;

// The floods of another local user (kinds 8 to 12) until stop; *done counts
// what they made. Every socket is made on a thread whose file-system user
// is nobody (threads it starts take it too).
void AsAnotherUser(int kind, const Server& server, std::atomic<bool>* stop, std::atomic<uint64_t>* done) {
  setfsuid(kNobody);
  const uint16_t port = server.port;
  if (kind == 8) {
    while (!stop->load()) {
      QvHostilePeer peer;
      if (peer.Open("127.0.0.1", port)) peer.Login("vovad", "wrong guess", 30000);
      ++*done;
    }
  } else if (kind == 9) {
    const std::string headerByte(1, '\0');
    QvHeldFlood flood({"127.0.0.1"}, 140,
                      [port](QvHostilePeer* p, const std::string& from) { return p->Open(from.c_str(), port); },
                      [headerByte](QvHostilePeer* p) { return p->Send(headerByte); }, 4000);
    while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    *done += flood.Opens();
  } else if (kind == 10) {
    std::vector<std::unique_ptr<QvHostilePeer>> held;
    for (int i = 0; i < 8 * 16 && !stop->load(); ++i) {
      auto peer = std::make_unique<QvHostilePeer>();
      const std::string account = "low" + std::to_string(i % 8);
      if (peer->Open("127.0.0.1", port) && peer->Login(account.c_str(), kLowPassword, 30000)) {
        held.push_back(std::move(peer));
        ++*done;
      }
    }
    while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } else if (kind == 11) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        // The fresh addresses are root's: only the guess is nobody's.
        setfsuid(0);
        for (int n = t; !stop->load(); n += 8) {
          QvHostilePeer peer;
          const std::string from = "127.8." + std::to_string((n / 250) % 250) + "." + std::to_string(1 + n % 250);
          if (peer.Open(from.c_str(), port)) peer.Login(("nosuch" + std::to_string(n)).c_str(), "x", 30000);
          ++*done;
        }
      });
    while (!stop->load()) {
      QvHostilePeer peer;
      if (peer.Open("127.0.0.1", port)) peer.Login("vovad", "wrong guess", 30000);
      for (int i = 0; i < 20 && !stop->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::thread& thread : threads) thread.join();
  } else {
    std::vector<std::thread> threads;
    std::atomic<uint32_t> next{0};
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        while (!stop->load()) {
          QvHostilePeer peer;
          const std::string from = "127.0.40." + std::to_string(1 + next++ % 250);
          if (peer.Open(from.c_str(), port) && peer.Login("low", kLowPassword, 30000)) ++*done;
        }
      });
    for (std::thread& thread : threads) thread.join();
  }
}

void BM_ControlFlood(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  // Every flood in the network of its own where there is one.
  if (!PrivateIpv6() && kind == 1) {
    state.SkipWithError("no IPv6 network of the benchmark's own (needs CAP_NET_ADMIN)");
    return;
  }
  Server server(kind == 1);
  Samples idle;
  Samples flood;
  std::atomic<uint64_t> done{0};
  double floodSeconds = 0;
  uint64_t lines = 0;
  uint64_t errors = 0;
  uint64_t bytes = 0;
  uint64_t guessLines = 0;
  uint64_t acceptedLines = 0;
  for (auto _ : state) {
    const char* webFrom = kind == 5 || kind >= 8 ? "127.0.0.1" : kWebAddress;
    for (int i = 0; i < kSamples; ++i) Visit(server, &idle, webFrom);
    std::atomic<bool> stop{false};
    const size_t mark = server.LogSize();
    const auto start = std::chrono::steady_clock::now();
    std::thread attacker([&] {
      if (kind == 2)
        AskInALoop(server.port, "127.0.7.", nullptr, "GetStatusEx", KVX_ConfigObj(), &stop, &done);
      else if (kind >= 3 && kind <= 5)
        HoldPlaces(kind, server, &stop, &done);
      else if (kind == 6)
        AskInALoop(server.port, "127.0.12.", nullptr, "LoginEx2", MalformedLogin(), &stop, &done);
      else if (kind == 7)
        AskInALoop(server.port, "127.0.13.", "low", "GetProductConfig", KVX_ConfigObj(), &stop, &done);
      else if (kind >= 8)
        AsAnotherUser(kind, server, &stop, &done);
      else
        Churn(kind, server.port, &stop, &done);
    });
    const auto end = start + std::chrono::seconds(QvFloodSeconds());
    std::this_thread::sleep_for(std::chrono::seconds((kind >= 3 && kind <= 5) || kind >= 9 ? 6 : 2));
    while (std::chrono::steady_clock::now() < end) Visit(server, &flood, webFrom);
    stop = true;
    attacker.join();
    floodSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    server.LogLines(mark, &lines, &errors);
    bytes = server.LogSize() - mark;
    if (kind == 11) guessLines = server.CountLines(mark, "User \"vovad\" from 127.0.0.1 (local user nobody)");
    if (kind == 12) acceptedLines = server.CountLines(mark, "Connected: low@");
  }
  QvCountVisits(state, "tool", idle.tool, flood.tool);
  QvCountVisits(state, "web", idle.web, flood.web);
  state.counters["failures"] = static_cast<double>(idle.failures + flood.failures);
  state.counters["samples"] = static_cast<double>(flood.tool.size() + flood.web.size());
  state.counters["log_lines"] = static_cast<double>(lines);
  state.counters["log_lines_per_minute"] = floodSeconds > 0 ? static_cast<double>(lines) * 60 / floodSeconds : 0;
  state.counters["log_bytes"] = static_cast<double>(bytes);
  state.counters["error_lines"] = static_cast<double>(errors);
  state.counters["flood_per_second"] = floodSeconds > 0 ? static_cast<double>(done.load()) / floodSeconds : 0;
  if (kind == 11) state.counters["guess_lines"] = static_cast<double>(guessLines);
  if (kind == 12) state.counters["accepted_lines"] = static_cast<double>(acceptedLines);
}
BENCHMARK(BM_ControlFlood)->DenseRange(0, 12)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
