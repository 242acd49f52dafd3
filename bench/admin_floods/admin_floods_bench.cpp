// The administrator's way in under login floods on both ports of a real
// qvserver (QV_BENCH_QVSERVER names another build of it, to run the same
// floods against the server before a change). Each case starts a server of
// its own with its web interface and an account "zero" without any
// permission; the administrator logs in once from his addresses (the tool
// from 127.0.0.1, the browser from 127.0.0.9), then is measured idle and
// throughout the flood, which lasts QV_FLOOD_SECONDS (default 20):
//  /0  50 addresses (127.0.4.1 to .50) guessing names and passwords on both
//      ports, 48 clients a port;
//  /1  a fresh address for every guess, from 60,000 (127.5.0.0/16), on both
//      ports;
//  /3  "zero" logs in once from each of 4,100 addresses (127.7.0.0/16), then
//      /1, half the control port's clients guessing zero's password from
//      those 4,100 addresses;
//  /5  /1 right after a restart of the server;
//  /6  one wrong login under his name from each of his addresses, a
//      restart, then /1.
// "tool_*" is `quorvella -server_status` as a script runs it (a process of
// its own, the login and one status request), "web_*" the login form and
// its post on a new connection; "*_idle_ms" and "*_flood_ms" medians,
// "*_flood_max_ms" the slowest under the flood, "*_ratio" the median under
// the flood over the idle one (goal: at most 3), "failures" the
// administrator's refused or failed tries (goal: 0), "log_lines_per_minute"
// the server's log during the flood, "tries_per_second" the flood's rate.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "tests/common/httplib_client.h"
#include "tests/common/source_address.h"
#include "bench/common/bench_profile.h"
#include "bench/common/bench_server.h"
#include "bench/common/flood_figures.h"
#include "bench/common/web_login.h"

namespace {

constexpr int kClientsPerPort = 48;
constexpr int kZeroAddresses = 4100;
constexpr uint32_t kFreshAddresses = 60000;
const char kPassword[] = "bench password";
const char kZeroPassword[] = "zero password";
const char kWebAdminAddress[] = "127.0.0.9";

int Quiet(tagKVX_ERROR_DESCR*, void*) { return 1; }

std::string Address(const char* prefix, uint32_t n) {
  return std::string(prefix) + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
}

// A console server with its web interface and the account "zero", on
// ports kept across its restarts.
struct Server {
  Server() : home("admin_floods", kPassword) {
    KVX_SetErrorCallback(&Quiet, nullptr);
    QvBenchWriteProfile([&](KVX_SizeConfigUser& user) {
      KVX_ConfigObj list("UserList");
      std::string verifier;
      if (!KVX_MakePasswordVerifier(kZeroPassword, &verifier)) abort();
      KVX_ConfigObj* node = list.AddConfigObj("User");
      node->AddField("UserName", "zero", 0);
      node->AddField("Password", verifier.c_str(), 0);
      node->AddField("Permissions", static_cast<uint32_t>(0), 0);
      user.GetUserList()->Deserialize(&list);
    });
    char pattern[] = "/tmp/qv_admin_floods_tool_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    toolHome = pattern;
    port = FreePort();
    webPort = FreePort();
    Start();
  }
  ~Server() {
    QvBenchStopServer(pid);
    std::error_code ignored;
    std::filesystem::remove_all(toolHome, ignored);
  }
  void Start() {
    pid = QvBenchStartServer(home, {"-control_port", std::to_string(port), "-web_access_port", std::to_string(webPort)},
                             webPort);
    for (int i = 0; i < 600 && !PortOpen(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void Restart() {
    QvBenchStopServer(pid);
    Start();
  }
  // Lines the server has written to its log so far (a restart starts it anew).
  size_t LogLines() const {
    std::ifstream in(home.path + "/server.log");
    return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  }

  QvBenchHome home;
  std::string toolHome;
  uint16_t port = 0;
  uint16_t webPort = 0;
  pid_t pid = -1;
};

// `quorvella -server_status` of the administrator, from 127.0.0.1: 1 when
// it got in, with its time.
bool ToolStatus(const Server& server, double* ms) {
  const std::string command = "QUORVELLA_HOME='" + server.toolHome + "' '" + QV_QUORVELLA +
                              "' -server_status -host 127.0.0.1 -port " + std::to_string(server.port) +
                              " -user vovad -password_file '" + server.home.passwordFile +
                              "' -accept_new_server >/dev/null 2>&1 </dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int status = system(command.c_str());
  *ms = QvMsSince(start);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The administrator's browser login on a new connection.
bool WebLogin(uint16_t port, double* ms) {
  QvSourceAddress from(kWebAdminAddress);
  auto client = QvBenchWebClient(port);
  const auto start = std::chrono::steady_clock::now();
  std::string token;
  std::string preLogin;
  if (!QvBenchLoginForm(client.get(), &token, &preLogin)) return false;
  httplib::Result login = QvBenchPostLogin(client.get(), token, preLogin, "vovad", kPassword);
  *ms = QvMsSince(start);
  return login && login->status == 302;
}

// One control-port login from the address the thread holds.
bool ControlLogin(uint16_t port, const std::string& user, const std::string& password) {
  KVX_QuorvellaInterface client;
  uint32_t status = 0;
  if (!client.Connect("127.0.0.1", port, 10000, &status)) return false;
  uint32_t loginStatus = 0, userId = 0, permissions = 0;
  return client.Login(user.c_str(), password.c_str(), &loginStatus, &userId, &permissions) && loginStatus == 1;
}

struct Samples {
  std::vector<double> tool;
  std::vector<double> web;
  uint64_t failures = 0;
};

void Visit(const Server& server, Samples* samples) {
  double ms = 0;
  if (ToolStatus(server, &ms))
    samples->tool.push_back(ms);
  else
    ++samples->failures;
  if (WebLogin(server.webPort, &ms))
    samples->web.push_back(ms);
  else
    ++samples->failures;
}

void BM_AdminUnderFlood(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  Server server;
  Samples idle;
  Samples flood;
  std::atomic<uint64_t> tries{0};
  double floodSeconds = 0;
  double logLinesPerMinute = 0;
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) Visit(server, &idle);
    if (kind == 3) {
      // One cheap account's logins from thousands of addresses.
      std::atomic<uint32_t> next{0};
      std::vector<std::thread> logins;
      for (int t = 0; t < 16; ++t)
        logins.emplace_back([&] {
          for (uint32_t n = next++; n < kZeroAddresses; n = next++) {
            QvSourceAddress from(Address("127.7.", n).c_str());
            ControlLogin(server.port, "zero", kZeroPassword);
          }
        });
      for (std::thread& thread : logins) thread.join();
    }
    if (kind == 6) {
      // Anyone's one wrong guess at his name where he logs in from.
      {
        QvSourceAddress from("127.0.0.1");
        ControlLogin(server.port, "vovad", "one wrong guess");
      }
      QvSourceAddress from(kWebAdminAddress);
      auto client = QvBenchWebClient(server.webPort);
      std::string token;
      std::string preLogin;
      if (QvBenchLoginForm(client.get(), &token, &preLogin))
        QvBenchPostLogin(client.get(), token, preLogin, "vovad", "one wrong guess");
    }
    if (kind == 5 || kind == 6) server.Restart();
    const size_t linesBefore = server.LogLines();
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> nextFresh{0};
    std::vector<std::thread> clients;
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < kClientsPerPort; ++c) {
      clients.emplace_back([&, c] {
        std::mt19937 random(static_cast<unsigned>(c));
        while (!stop) {
          std::string address;
          std::string user = "user" + std::to_string(random());
          if (kind == 0) {
            address = "127.0.4." + std::to_string(1 + c % 50);
          } else if (kind == 3 && c % 2 == 0) {
            address = Address("127.7.", random() % kZeroAddresses);
            user = "zero";
          } else {
            address = Address("127.5.", nextFresh++ % kFreshAddresses);
          }
          QvSourceAddress from(address.c_str());
          ControlLogin(server.port, user, "wrong " + std::to_string(random()));
          ++tries;
        }
      });
      clients.emplace_back([&, c] {
        std::mt19937 random(static_cast<unsigned>(1000 + c));
        while (!stop) {
          const std::string address = kind == 0 ? "127.0.4." + std::to_string(1 + c % 50)
                                                : Address("127.5.", nextFresh++ % kFreshAddresses);
          QvSourceAddress from(address.c_str());
          auto client = QvBenchWebClient(server.webPort);
          std::string token;
          std::string preLogin;
          if (!QvBenchLoginForm(client.get(), &token, &preLogin)) continue;
          // Keep-alive guessing from the few addresses; a new connection
          // for every fresh one.
          do {
            const std::string user = "user" + std::to_string(random());
            if (QvBenchPostLogin(client.get(), token, preLogin, user, "wrong " + std::to_string(random()))) ++tries;
          } while (kind == 0 && !stop);
        }
      });
    }
    const auto end = start + std::chrono::seconds(QvFloodSeconds());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    while (std::chrono::steady_clock::now() < end) Visit(server, &flood);
    stop = true;
    for (std::thread& client : clients) client.join();
    floodSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logLinesPerMinute = static_cast<double>(server.LogLines() - linesBefore) * 60.0 / floodSeconds;
  }
  QvCountVisits(state, "tool", idle.tool, flood.tool);
  QvCountVisits(state, "web", idle.web, flood.web);
  state.counters["failures"] = static_cast<double>(idle.failures + flood.failures);
  state.counters["log_lines_per_minute"] = logLinesPerMinute;
  state.counters["tries_per_second"] = floodSeconds > 0 ? static_cast<double>(tries.load()) / floodSeconds : 0;
  state.counters["samples"] = static_cast<double>(flood.tool.size());
}
BENCHMARK(BM_AdminUnderFlood)->Arg(0)->Arg(1)->Arg(3)->Arg(5)->Arg(6)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
