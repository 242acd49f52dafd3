// The administrator's web and control logins while the report store reads
// and writes big reports, against a real qvserver process on loopback:
// readers fetch a 300,000-file report as an object over and over (each
// fetch reads it from its file again, the store lets it go after), one
// writer stores new 100,000-file reports one after another. Each login is
// timed idle and under that load, beside the load's own counts:
//  - web_login_idle_ms / web_login_flood_ms / web_login_flood_max_ms and the
//    ratio; the same for control_login_*;
//  - reads and writes done during the flood.
// A login holds no wait on the store (its session's end deletes its views):
// its time under the load should stay near its idle time (ratio a few at
// most on a loaded machine), never the length of a report's read or write.
// QV_FLOOD_SECONDS sets the length of the load (20 by default).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_profile.h"
#include "bench/common/bench_report.h"
#include "bench/common/bench_server.h"
#include "bench/common/flood_figures.h"
#include "bench/common/web_login.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_System.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"

namespace {

const char kPassword[] = "bench password";
constexpr uint32_t kReadFiles = 300000;
constexpr uint32_t kWriteFiles = 100000;
constexpr int kReaders = 6;
constexpr int kSamples = 12;

int Quiet(tagKVX_ERROR_DESCR*, void*) { return 1; }

std::unique_ptr<KVX_QuorvellaInterface> Login(uint16_t port) {
  auto client = std::make_unique<KVX_QuorvellaInterface>();
  uint32_t status = 0, userId = 0, permissions = 0;
  if (!client->Connect("127.0.0.1", port, 10000, &status) ||
      !client->Login("vovad", kPassword, &status, &userId, &permissions) || status != 1)
    return nullptr;
  return client;
}

struct Server {
  Server() : home("store_logins", kPassword) {
    if (!KVX_InitSystem(0xFFFFFFFFu)) abort();
    KVX_SetErrorCallback(&Quiet, nullptr);
    QvBenchWriteProfile();
    port = FreePort();
    webPort = FreePort();
    pid = QvBenchStartServer(home, {"-control_port", std::to_string(port), "-web_access_port", std::to_string(webPort)},
                             webPort);
    auto client = Login(port);
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvBenchMakeReport(&report, kReadFiles, "read");
    uint32_t status = 0;
    if (client == nullptr || !client->AddReport(0, &report, &status, &readId) || readId == KVX_NO_ID) abort();
  }
  ~Server() { QvBenchStopServer(pid); }

  QvBenchHome home;
  uint16_t port = 0;
  uint16_t webPort = 0;
  pid_t pid = -1;
  uint32_t readId = KVX_NO_ID;
};

bool WebLogin(uint16_t webPort, double* ms) {
  auto client = QvBenchWebClient(webPort);
  const auto start = std::chrono::steady_clock::now();
  std::string token, preLogin;
  if (!QvBenchLoginForm(client.get(), &token, &preLogin)) return false;
  httplib::Result login = QvBenchPostLogin(client.get(), token, preLogin, "vovad", kPassword);
  if (!login || login->status != 302) return false;
  *ms = QvMsSince(start);
  return true;
}

bool ControlLogin(uint16_t port, double* ms) {
  const auto start = std::chrono::steady_clock::now();
  auto client = Login(port);
  if (client == nullptr) return false;
  *ms = QvMsSince(start);
  return true;
}

struct Samples {
  std::vector<double> web, control;
  uint64_t errors = 0;
};

void Sample(const Server& server, Samples* samples) {
  for (int i = 0; i < kSamples; ++i) {
    double ms = 0;
    if (WebLogin(server.webPort, &ms)) samples->web.push_back(ms);
    else ++samples->errors;
    if (ControlLogin(server.port, &ms)) samples->control.push_back(ms);
    else ++samples->errors;
  }
}

void BM_LoginsDuringReportReadsAndWrites(benchmark::State& state) {
  static Server server;
  for (auto _ : state) {
    Samples idle, flood;
    Sample(server, &idle);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> reads{0}, writes{0};
    std::vector<std::thread> load;
    for (int r = 0; r < kReaders; ++r)
      load.emplace_back([&] {
        auto client = Login(server.port);
        while (client != nullptr && !stop) {
          KVX_SizeReport report(nullptr, nullptr, nullptr);
          if (client->GetReport(0, server.readId, &report)) ++reads;
        }
      });
    load.emplace_back([&] {
      auto client = Login(server.port);
      for (int n = 0; client != nullptr && !stop; ++n) {
        KVX_SizeReport report(nullptr, nullptr, nullptr);
        QvBenchMakeReport(&report, kWriteFiles, "write-" + std::to_string(n));
        uint32_t status = 0, id = KVX_NO_ID;
        if (client->AddReport(0, &report, &status, &id) && id != KVX_NO_ID) ++writes;
      }
    });
    // The load under way before the logins are timed.
    while (reads.load() == 0 && writes.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(QvFloodSeconds());
    while (std::chrono::steady_clock::now() < until) Sample(server, &flood);
    stop = true;
    for (std::thread& thread : load) thread.join();
    QvCountVisits(state, "web_login", idle.web, flood.web);
    QvCountVisits(state, "control_login", idle.control, flood.control);
    state.counters["reads"] = static_cast<double>(reads.load());
    state.counters["writes"] = static_cast<double>(writes.load());
    state.counters["login_errors"] = static_cast<double>(idle.errors + flood.errors);
  }
}
BENCHMARK(BM_LoginsDuringReportReadsAndWrites)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
