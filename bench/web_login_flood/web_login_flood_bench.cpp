// Wrong logins from many addresses against the web interface of a real
// qvserver (QV_BENCH_QVSERVER names another build of it, to run the same
// flood against the server before a change).
//
// BM_LoginFlood/0: 200 keep-alive HTTPS clients from 50 loopback addresses
// (127.0.4.1 to .50) post the login form with random user names and wrong
// passwords, each as soon as its last answer is in, for QV_FLOOD_SECONDS
// (default 20). BM_LoginFlood/1: the same clients, each try on a new
// connection from a fresh address (127.5.0.0/16), a stranger every time.
// From an address where he logged in before (127.0.0.9) the
// administrator logs in (login form and post, on a new connection) and
// fetches the report list of the session, first with the server idle, then
// throughout the flood. "login_ratio" and "report_ratio", the median under
// the flood over the median idle, must be at most 3; "*_idle_ms" and
// "*_flood_ms" are those medians, "*_flood_max_ms" the slowest under the
// flood, "tries_per_second" the flood's rate and "errors" the
// administrator's failed requests (must be 0).
//
// BM_LocalFlood: another local user (nobody) floods from 127.0.0.1, the
// administrator's own address, with tests/e2e/web/local_flood.py: /0
// connections that pipeline requests and never read the answers, /1 plain
// connects beside kept-alive connections, /2 a 0-bit account logging in in
// a loop (its verifier of 1,000 iterations), /3 the same with a 0-bit
// account whose verifier has the server's own cost, as one made through the
// server has (each of its logins is a whole password check). The flood runs
// in a login session of its own, as another user's programs do. The
// administrator, as root from 127.0.0.1, visits as above;
// "log_lines_per_minute" counts the server's lines during the flood.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/http/KVX_WebSessions.h"
#include "tests/common/httplib_client.h"
#include "tests/common/source_address.h"
#include "bench/common/bench_profile.h"
#include "bench/common/bench_server.h"
#include "bench/common/flood_figures.h"
#include "bench/common/web_login.h"
#include "libplinth/KVX_Password.h"
#include "tests/common/local_flood.h"

namespace {

constexpr int kFloodClients = 200;
constexpr int kFloodAddresses = 50;
constexpr int kSamples = 10;
const char kPassword[] = "bench password";
const char kAdminAddress[] = "127.0.0.9";

int Quiet(tagKVX_ERROR_DESCR*, void*) { return 1; }

// A console server on free loopback ports with its web interface.
struct Server {
  Server() : home("web_login_flood", kPassword) {
    KVX_SetErrorCallback(&Quiet, nullptr);
    QvBenchWriteProfile();
    port = FreePort();
    webPort = FreePort();
    pid = QvBenchStartServer(home, {"-control_port", std::to_string(port), "-web_access_port", std::to_string(webPort)},
                             webPort);
  }
  ~Server() { QvBenchStopServer(pid); }

  QvBenchHome home;
  uint16_t port = 0;
  uint16_t webPort = 0;
  pid_t pid = -1;
};

// The administrator's login as a browser makes it, on a new connection, and
// then the report list of that session: their times in ms, or false.
bool AdminVisit(uint16_t port, double* loginMs, double* reportMs, const char* address = kAdminAddress) {
  QvSourceAddress from(address);
  auto client = QvBenchWebClient(port);
  const auto start = std::chrono::steady_clock::now();
  std::string token;
  std::string preLogin;
  if (!QvBenchLoginForm(client.get(), &token, &preLogin)) return false;
  httplib::Result login = QvBenchPostLogin(client.get(), token, preLogin, "vovad", kPassword);
  if (!login || login->status != 302) return false;
  *loginMs = QvMsSince(start);
  const std::string location = login->get_header_value("Location");
  const std::string sid = location.substr(location.find("sid=") + 4);
  const std::string session = QvBenchCookie(login, KVX_WEB_SESSION_COOKIE);
  const auto page = std::chrono::steady_clock::now();
  httplib::Result reports = client->Get(("/view_reports?sid=" + sid).c_str(), {{"Cookie", session}});
  if (!reports || reports->status != 200 || reports->body.find("Session ID") != std::string::npos) return false;
  *reportMs = QvMsSince(page);
  return true;
}

struct Samples {
  std::vector<double> login;
  std::vector<double> report;
  uint64_t errors = 0;
};

void Visit(uint16_t port, Samples* samples, const char* address = kAdminAddress) {
  for (int i = 0; i < kSamples; ++i) {
    double login = 0;
    double report = 0;
    if (AdminVisit(port, &login, &report, address)) {
      samples->login.push_back(login);
      samples->report.push_back(report);
    } else {
      ++samples->errors;
    }
  }
}

void BM_LoginFlood(benchmark::State& state) {
  static Server server;
  const uint16_t port = server.webPort;
  Samples idle;
  Samples flood;
  std::atomic<uint64_t> tries{0};
  double floodSeconds = 0;
  for (auto _ : state) {
    Visit(port, &idle);
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    const auto start = std::chrono::steady_clock::now();
    const bool fresh = state.range(0) == 1;
    std::atomic<uint32_t> nextAddress{0};
    for (int c = 0; c < kFloodClients; ++c)
      clients.emplace_back([&, c] {
        std::mt19937 random(static_cast<unsigned>(c));
        if (fresh) {
          while (!stop) {
            const uint32_t n = nextAddress++ % 60000;
            const std::string address = "127.5." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
            QvSourceAddress from(address.c_str());
            auto client = QvBenchWebClient(port);
            std::string token;
            std::string preLogin;
            if (!QvBenchLoginForm(client.get(), &token, &preLogin)) continue;
            const std::string user = "user" + std::to_string(random());
            if (QvBenchPostLogin(client.get(), token, preLogin, user, "wrong " + std::to_string(random()))) ++tries;
          }
          return;
        }
        const std::string address = "127.0.4." + std::to_string(1 + c % kFloodAddresses);
        QvSourceAddress from(address.c_str());
        auto client = QvBenchWebClient(port);
        std::string token;
        std::string preLogin;
        while (!stop && !QvBenchLoginForm(client.get(), &token, &preLogin)) std::this_thread::yield();
        while (!stop) {
          const std::string user = "user" + std::to_string(random());
          if (QvBenchPostLogin(client.get(), token, preLogin, user, "wrong " + std::to_string(random()))) ++tries;
        }
      });
    // The flood under way, the administrator comes by throughout it.
    const auto end = start + std::chrono::seconds(QvFloodSeconds());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    while (std::chrono::steady_clock::now() < end) Visit(port, &flood);
    stop = true;
    for (std::thread& client : clients) client.join();
    floodSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  QvCountVisits(state, "login", idle.login, flood.login);
  QvCountVisits(state, "report", idle.report, flood.report);
  state.counters["tries_per_second"] = floodSeconds > 0 ? static_cast<double>(tries.load()) / floodSeconds : 0;
  state.counters["errors"] = static_cast<double>(idle.errors + flood.errors);
  if (idle.errors + flood.errors != 0) state.SkipWithError("an administrator's request failed");
}
BENCHMARK(BM_LoginFlood)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A server with the 0-bit account "low" beside the administrator.
struct LocalServer {
  LocalServer() : home("web_local_flood", kPassword) {
    KVX_SetErrorCallback(&Quiet, nullptr);
    QvBenchWriteProfile([](KVX_SizeConfigUser& user) {
      KVX_ConfigObj list("UserList");
      for (const auto& [name, iterations] : {std::pair<const char*, uint32_t>{"low", 1000},
                                             std::pair<const char*, uint32_t>{"zero", KVX_PASSWORD_ITERATIONS}}) {
        std::string verifier;
        KVX_MakePasswordVerifier((std::string(name) + " password").c_str(), iterations, &verifier);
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
                             webPort);
  }
  ~LocalServer() { QvBenchStopServer(pid); }

  // Lines the server has written so far.
  size_t LogLines() const {
    FILE* file = fopen((home.path + "/server.log").c_str(), "r");
    if (file == nullptr) return 0;
    size_t lines = 0;
    for (int c = fgetc(file); c != EOF; c = fgetc(file))
      if (c == '\n') ++lines;
    fclose(file);
    return lines;
  }

  QvBenchHome home;
  uint16_t port = 0;
  uint16_t webPort = 0;
  pid_t pid = -1;
};

void BM_LocalFlood(benchmark::State& state) {
  static LocalServer server;
  const uint16_t port = server.webPort;
  static const std::vector<std::string> kModes[] = {
      {"unread"}, {"beside"}, {"login", "low", "low password"}, {"login", "zero", "zero password"}};
  Samples idle;
  Samples flood;
  double lines = 0;
  double minutes = 0;
  for (auto _ : state) {
    Visit(port, &idle, "127.0.0.1");
    std::vector<std::string> arguments = kModes[state.range(0)];
    arguments.insert(arguments.begin() + 1, std::to_string(port));
    QvLocalFlood flooding(arguments);
    if (!flooding.Ready()) {
      state.SkipWithError("the flood did not start (runs as root, with nobody and python3)");
      return;
    }
    const size_t before = server.LogLines();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(QvFloodSeconds());
    while (std::chrono::steady_clock::now() < end) Visit(port, &flood, "127.0.0.1");
    minutes += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;
    lines += static_cast<double>(server.LogLines() - before);
  }
  QvCountVisits(state, "login", idle.login, flood.login);
  QvCountVisits(state, "report", idle.report, flood.report);
  state.counters["log_lines_per_minute"] = minutes > 0 ? lines / minutes : 0;
  state.counters["errors"] = static_cast<double>(idle.errors + flood.errors);
  if (idle.errors + flood.errors != 0) state.SkipWithError("an administrator's request failed");
}
BENCHMARK(BM_LocalFlood)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
