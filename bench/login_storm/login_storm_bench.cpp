// The control port under many short sessions, against a real qvserver
// process on loopback (QV_BENCH_QVSERVER names another build of it, to run
// the same storm against the server before a change):
//  - BM_LoginStorm: 8 threads connect, log in and close, again and again for
//    QV_STORM_SECONDS (default 20); "logins_per_second" should stay at or
//    above 0.9 of the server before the change, "errors" at 0. On a shared
//    machine "server_cpu_ms_per_login" (the server's CPU time per session)
//    is the steadier figure to compare.
//  - BM_IdleBeforeLogin: connections that have done the set-up and then
//    stay silent. "idle_kib_per_connection" is what each of 200 more costs
//    the server's resident size once 100 are open (the allocator's
//    per-thread arenas, at most 8 a core, are made by then) and should be at
//    most 64; "idle_kib_first_100" is the growth per connection over the
//    first 100, arenas included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/net/KVX_NetTransport.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "bench/common/bench_server.h"

namespace {

constexpr int kStormThreads = 8;
constexpr int kFirstIdle = 100;
constexpr int kMoreIdle = 200;
const char kPassword[] = "bench password";

uint64_t ProcStatus(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return strtoull(line.c_str() + prefix.size(), nullptr, 10);
  return 0;
}

// CPU time the process has used, in milliseconds.
double CpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // utime and stime are fields 14 and 15, counted after the command's ")".
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  const char* p = text.c_str() + close + 2;
  unsigned long long values[13] = {};
  for (int field = 3, i = 0; field <= 15 && *p; ++field) {
    char* end = nullptr;
    const unsigned long long v = strtoull(p, &end, 10);
    if (field >= 14) values[i++] = v;
    p = *end ? end + 1 : end;
  }
  return static_cast<double>(values[0] + values[1]) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A console server on a free loopback port with its own data root.
struct Server {
  Server() : home("login_storm", kPassword) {
    port = FreePort();
    // One address holds all the idle connections.
    KVP_Config config(KVP_PRODUCT_TYPE);
    uint32_t error = 0;
    if (!config.Init("quorvl", &error) || !config.LoadConfig(&error)) abort();
    config.SetMaxPeerConnections(kFirstIdle + kMoreIdle + 16);
    if (!config.SaveConfig(&error)) abort();
    pid = QvBenchStartServer(home, {"-control_port", std::to_string(port)}, port);
  }
  ~Server() { QvBenchStopServer(pid); }

  QvBenchHome home;
  uint16_t port = 0;
  pid_t pid = -1;
};

Server& Shared() {
  static Server server;
  return server;
}

void BM_LoginStorm(benchmark::State& state) {
  Server& server = Shared();
  const char* configured = getenv("QV_STORM_SECONDS");
  const int seconds = configured != nullptr && atoi(configured) > 0 ? atoi(configured) : 20;
  std::atomic<uint64_t> logins{0};
  std::atomic<uint64_t> errors{0};
  double elapsed = 0;
  const double cpuBefore = CpuMs(server.pid);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int t = 0; t < kStormThreads; ++t) {
      threads.emplace_back([&] {
        while (std::chrono::steady_clock::now() < end) {
          KVX_QuorvellaInterface client;
          uint32_t status = 0, userId = 0, permissions = 0;
          if (client.Connect("127.0.0.1", server.port, 10000, &status) &&
              client.Login("vovad", kPassword, &status, &userId, &permissions) && status == 1)
            logins.fetch_add(1);
          else
            errors.fetch_add(1);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["logins_per_second"] = static_cast<double>(logins.load()) / (elapsed > 0 ? elapsed : 1);
  // The server's own cost of a session, which the machine's other load does not change.
  state.counters["server_cpu_ms_per_login"] =
      logins.load() ? (CpuMs(server.pid) - cpuBefore) / static_cast<double>(logins.load()) : 0;
  state.counters["errors"] = static_cast<double>(errors.load());
  if (errors.load() != 0) state.SkipWithError("a login failed");
}
BENCHMARK(BM_LoginStorm)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_IdleBeforeLogin(benchmark::State& state) {
  Server& server = Shared();
  // Settled first: one session made the server's lazy parts.
  {
    KVX_QuorvellaInterface client;
    uint32_t status = 0, userId = 0, permissions = 0;
    if (!client.Connect("127.0.0.1", server.port, 10000, &status) ||
        !client.Login("vovad", kPassword, &status, &userId, &permissions)) {
      state.SkipWithError("no session");
      return;
    }
  }
  double first = 0;
  double more = 0;
  for (auto _ : state) {
    const uint64_t threads = ProcStatus(server.pid, "Threads");
    std::vector<std::unique_ptr<KVX_NetTransport>> idle;
    // The server's resident size once count connections are open and set up.
    auto openUpTo = [&](size_t count) -> uint64_t {
      while (idle.size() < count) {
        auto transport = std::make_unique<KVX_NetTransport>(nullptr);
        uint32_t status = 0;
        if (!transport->Connect("127.0.0.1", server.port, 10000, &status)) return 0;
        idle.push_back(std::move(transport));
      }
      // Every connection has its thread on the server and has answered the set-up.
      for (int i = 0; i < 500 && ProcStatus(server.pid, "Threads") < threads + count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return ProcStatus(server.pid, "VmRSS");
    };
    const uint64_t before = ProcStatus(server.pid, "VmRSS");
    const uint64_t atFirst = openUpTo(kFirstIdle);
    const uint64_t atMore = openUpTo(kFirstIdle + kMoreIdle);
    if (atFirst == 0 || atMore == 0) {
      state.SkipWithError("a connection failed");
      return;
    }
    first = atFirst > before ? static_cast<double>(atFirst - before) / kFirstIdle : 0;
    more = atMore > atFirst ? static_cast<double>(atMore - atFirst) / kMoreIdle : 0;
    idle.clear();
    // The server's threads end before the next round.
    for (int i = 0; i < 500 && ProcStatus(server.pid, "Threads") > threads; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  state.counters["idle_kib_per_connection"] = more;
  state.counters["idle_kib_first_100"] = first;
}
BENCHMARK(BM_IdleBeforeLogin)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
