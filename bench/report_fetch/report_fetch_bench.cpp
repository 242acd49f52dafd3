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

#include "bench/common/bench_server.h"
#include "libplinth/KVX_System.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvcore/model/base/KVX_UserList.h"
#include "libqvcore/model/report/KVX_SizeReport.h"
#include "libqvcore/model/report/KVX_SizeTree.h"

namespace {

const char kPassword[] = "bench password";

// A report of files files spread over directories of 1000 files each, with
// one owner, as an analysis of a server folder leaves it.
void MakeReport(KVX_SizeReport* report, uint32_t files) {
  report->ClearAll();
  report->SetHostName("bench-host");
  report->SetLabel(("files-" + std::to_string(files)).c_str());
  report->SetInputSignature("bench-sig");
  report->SetInputDescription("/data");
  report->SetCommandName("Bench");
  report->SetReportTitle("Disk Space Analysis Report");
  report->SetDate("2026/12/13");
  report->SetTime("12:00:00");
  report->SetAbsTime(KVX_UnixToAbsTime(1765627200, 0));
  report->SetUserName("admin");
  report->SetProcessStatus(1);
  report->SetReportStatus(1);
  tagKVX_FILE_DATE dates = {report->GetAbsTime(), report->GetAbsTime(), report->GetAbsTime()};
  KVX_SizeTree* input = nullptr;
  report->AddTreeDir(nullptr, "/data", &dates, 0x10, 0, 0, &input);
  KVX_UserInfo* owner = nullptr;
  report->GetUserList()->AddUser("alice", &owner);
  KVX_SizeTree* dir = nullptr;
  uint32_t dirs = 0;
  for (uint32_t i = 0; i < files; ++i) {
    if (i % 1000 == 0) {
      const std::string name = "dir-" + std::to_string(dirs++);
      report->AddTreeDir(input, name.c_str(), &dates, 0x10, 0, 0, &dir);
    }
    const std::string name = "file-" + std::to_string(i) + ".dat";
    report->AddTreeFile(dir, name.c_str(), 4096 + i % 977, &dates, 0x20, owner->GetUserId(), 0);
    owner->AddFile(4096 + i % 977);
  }
  report->UpdateTotals();
  report->SetTotalDirs(dirs + 1);
  report->SetTotalFiles(files);
  report->SetTotalSpace(report->GetSizeTree()->GetTotalSpace());
}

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
    MakeReport(&report, files);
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
