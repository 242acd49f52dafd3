// The report browser's page of one large directory.
//
// BM_ReportPage: a control object on a private data root stores a report
// whose one input holds 100 000 files with names that need escaping; the web
// server object serves "view_report" for it to a logged-in session in
// process (no sockets): sorting the directory, its rows, its chart data and
// the escaping of every name. "ns_per_entry" must be at most 2000 and
// "bytes_per_entry" (of the page's body) at most 400.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "tests/common/web_in_process.h"

namespace {

constexpr uint32_t kEntries = 100000;
const char kPassword[] = "bench-password-1";

int Quiet(tagKVX_ERROR_DESCR*, void*) { return 1; }

void BM_ReportPage(benchmark::State& state) {
  KVX_SetErrorCallback(&Quiet, nullptr);
  char pattern[] = "/tmp/qv-report-page-XXXXXX";
  const std::string home = mkdtemp(pattern);
  setenv("QUORVELLA_HOME", home.c_str(), 1);
  const std::string passwordFile = home + "/admin.pw";
  FILE* file = fopen(passwordFile.c_str(), "w");
  fprintf(file, "%s\n", kPassword);
  fclose(file);
  {
    KVX_QuorvellaCtrl ctrl;
    std::vector<std::string> words = {"qvserver", "-console", "-admin_password_file", passwordFile};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    uint32_t code = 0;
    if (!ctrl.Init(static_cast<int>(argv.size()), argv.data(), &code) || !ctrl.GetReportManager()->Init()) {
      state.SkipWithError("the control object did not start");
      return;
    }
    KVX_SizeReportManager* store = ctrl.GetReportManager();
    uint32_t reportId = KVX_NO_ID;
    {
      KVX_SizeReport report(store->GetConfig(), store->GetUserConfig(), store->GetParams());
      report.SetHostName("bench");
      report.SetLabel("large & <odd>");
      report.SetInputSignature("sig");
      report.SetAbsTime(KVX_GetAbsTime());
      const tagKVX_FILE_DATE dates = {report.GetAbsTime(), report.GetAbsTime(), report.GetAbsTime()};
      KVX_SizeTree* input = nullptr;
      report.AddTreeDir(nullptr, "/srv/data", &dates, 0x10, 0, 0, &input);
      for (uint32_t i = 0; i < kEntries; ++i) {
        const std::string name = "file <" + std::to_string(i) + "> & 'more'.dat";
        report.AddTreeFile(input, name.c_str(), 1000 + (i * 7919u) % 100000, &dates, 0x20, 0, 0);
      }
      report.UpdateTotals();
      report.SetTotalFiles(report.GetSizeTree()->GetTotalFiles());
      report.SetTotalSpace(report.GetSizeTree()->GetTotalSpace());
      if (!store->AddReport(nullptr, &report, &reportId, nullptr)) {
        state.SkipWithError("the report was not stored");
        return;
      }
    }
    auto web = std::make_unique<KVX_SizeWebSrv>(&ctrl);
    if (!web->IsConstructed() || !web->InitWebCommands()) {
      state.SkipWithError("the web interface was not made");
      return;
    }
    const auto [sid, cookie] = QvWebLogin(web.get(), "vovad", kPassword);
    const std::string url = "/view_report?sid=" + sid + "&rid=" + std::to_string(reportId);
    // The first page loads the report into the store's cache.
    size_t bytes = QvWebSend(web.get(), "GET", url, cookie, "").body.size();
    if (bytes < kEntries * 100) {
      state.SkipWithError("the page holds no rows");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      const QvWebReply page = QvWebSend(web.get(), "GET", url, cookie, "");
      bytes = page.body.size();
      benchmark::DoNotOptimize(bytes);
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.counters["ns_per_entry"] = ns / (static_cast<double>(kEntries) * static_cast<double>(state.iterations()));
    state.counters["bytes_per_entry"] = static_cast<double>(bytes) / kEntries;
    web.reset();
  }
  std::filesystem::remove_all(home);
  KVX_SetErrorCallback(nullptr, nullptr);
}

BENCHMARK(BM_ReportPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
