// The client's in-place report fetch against a real qvserver process on
// loopback: the report's record (GetReportInfo), then the download into a
// private copy and its load (GetLocalReport). The client's GUI thread waits
// for this whole fetch for every report below 100000 files, so the largest
// such report sets the longest wait by design:
//  - BM_InPlaceFetch/99999: one fetch of a 99,999-file report (the whole
//    tree read, its totals counted anew); the time per iteration should stay
//    under 0.5 s (about 15 ms on the 8-core development machine under load).
//  - BM_InPlaceFetch/10000: the same for a tenth of it, to see how the time
//    grows with the file count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/common/bench_report.h"
#include "bench/common/bench_server.h"
#include "libplinth/KVX_System.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"

namespace {

const char kPassword[] = "bench password";

struct Server {
  Server() : home("report_fetch", kPassword) {
    if (!KVX_InitSystem(0xFFFFFFFFu)) abort();
    port = FreePort();
    pid = QvBenchStartServer(home, {"-control_port", std::to_string(port)}, port);
    uint32_t status = 0, userId = 0, permissions = 0;
    if (!client.Connect("127.0.0.1", port, 10000, &status) ||
        !client.Login("vovad", kPassword, &status, &userId, &permissions) || status != 1)
      abort();
  }
  ~Server() { QvBenchStopServer(pid); }

  // The id of a stored report of that many files, uploaded once.
  uint32_t ReportOf(uint32_t files) {
    auto found = reports.find(files);
    if (found != reports.end()) return found->second;
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvBenchMakeReport(&report, files, "files-" + std::to_string(files));
    uint32_t status = 0, id = KVX_NO_ID;
    if (!client.AddReport(0, &report, &status, &id) || id == KVX_NO_ID) abort();
    reports[files] = id;
    return id;
  }

  QvBenchHome home;
  uint16_t port = 0;
  pid_t pid = -1;
  KVX_QuorvellaInterface client;
  std::map<uint32_t, uint32_t> reports;
};

Server& Shared() {
  static Server server;
  return server;
}

void BM_InPlaceFetch(benchmark::State& state) {
  Server& server = Shared();
  const uint32_t files = static_cast<uint32_t>(state.range(0));
  const uint32_t id = server.ReportOf(files);
  std::unique_ptr<KVX_SizeReport> report;
  for (auto _ : state) {
    // Freeing the previous copy is not part of the fetch: the client frees
    // it after its results dialog closed.
    state.PauseTiming();
    report = std::make_unique<KVX_SizeReport>(nullptr, nullptr, nullptr);
    state.ResumeTiming();
    uint32_t status = 0, total = 0;
    char date[260], time[260];
    if (!server.client.GetReportInfo(0, id, &status, date, time, &total) || total != files ||
        !server.client.GetLocalReport(id, report.get()) || report->GetSizeTree()->GetTotalFiles() != files) {
      state.SkipWithError("fetch failed");
      break;
    }
    benchmark::DoNotOptimize(report->GetSizeTree());
  }
  state.counters["files"] = files;
}
BENCHMARK(BM_InPlaceFetch)->Arg(10000)->Arg(99999)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
