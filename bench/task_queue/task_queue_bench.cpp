// Request round trip through the task manager's queue: post a request, the
// manager thread wakes, runs the handler under the state mutex and answers,
// the caller wakes. From 1 and 8 caller threads at once. The median should
// stay at least 100 times below the manager's 100 ms idle tick (under 1 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"

namespace {

int Quiet(tagKVX_ERROR_DESCR*, void*) { return 1; }

// One started task manager on a private data root for the whole run.
struct Bench {
  Bench() {
    char pattern[] = "/tmp/qv_task_queue_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    home = pattern;
    setenv("QUORVELLA_HOME", home.c_str(), 1);
    KVX_SetErrorCallback(&Quiet, nullptr);
    config = std::make_unique<KVP_Config>(135);
    user = std::make_unique<KVX_SizeConfigUser>(config.get(), &params);
    uint32_t error = 0;
    config->Init("quorvl", &error);
    user->Init(config.get(), nullptr, &error);
    user->InitDefConfig(config.get());
    reports = std::make_unique<KVX_SizeReportManager>(config.get(), user.get(), &params);
    reports->Init();
    manager = std::make_unique<KVX_SizeTaskManager>(config.get(), user.get(), &params, nullptr, reports.get(), &state);
    manager->Start();
  }
  ~Bench() {
    manager.reset();
    reports.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  std::string home;
  KVX_ConfigObj params{"Params"};
  std::unique_ptr<KVP_Config> config;
  std::unique_ptr<KVX_SizeConfigUser> user;
  std::mutex state;
  std::unique_ptr<KVX_SizeReportManager> reports;
  std::unique_ptr<KVX_SizeTaskManager> manager;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

void BM_RequestRoundTrip(benchmark::State& state) {
  Bench& bench = Shared();
  const uint32_t caller = static_cast<uint32_t>(state.thread_index()) + 1;
  for (auto _ : state) {
    std::shared_ptr<KVX_SizeTaskData> request;
    bench.manager->GetTaskData(caller, &request);
    // Deleting a task that does not exist: the handler answers at once, silently.
    bench.manager->DeleteTask(KVX_NO_ID - 1, request);
    request->Wait(60000);
    benchmark::DoNotOptimize(request->GetResult());
  }
}
BENCHMARK(BM_RequestRoundTrip)->Threads(1)->Threads(8)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
