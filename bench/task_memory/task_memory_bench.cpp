// Memory of repeated analyses on the server: one command over a tree of
// 500,000 entries run 5 times through the task manager (scan, finish, report
// stored). Resident memory after the fifth run should be within 10 % of the
// first: a finished task must give back its tree. The allocator is set up as
// qvserver sets it up.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/common/resident.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"

namespace {

// Fills a throwaway data root with a tree of empty files, then runs one stored command over it
// again and again in this process, sampling resident memory after each run. The benchmark thread
// posts a start request, waits for its answer to learn the task id, then polls that task under the
// mutex it handed to the manager. Every run uses the same manager and report manager, so what one
// run leaves behind shows in the next sample.
constexpr uint32_t kDirs = 5000;
constexpr uint32_t kFilesPerDir = 99;  // 5,000 directories + 495,000 files
constexpr int kRuns = 5;

int Quiet(tagKVX_ERROR_DESCR*, void*) { return 1; }


// The root must not exist yet: mkdir fails on an existing directory, and the first failure ends
// the build with what was made left in place.
bool MakeTree(const std::string& root) {
  if (mkdir(root.c_str(), 0755) != 0) return false;
  for (uint32_t d = 0; d < kDirs; ++d) {
    const std::string dir = root + "/d" + std::to_string(d);
    if (mkdir(dir.c_str(), 0755) != 0) return false;
    for (uint32_t f = 0; f < kFilesPerDir; ++f) {
      const int fd = open((dir + "/file-" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) return false;
      close(fd);
    }
  }
  return true;
}

void BM_RepeatedAnalysis(benchmark::State& state) {
  KVX_QuorvellaCtrl::TuneAllocator();
  // mkdtemp writes the unique name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/qv_task_memory_XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  const std::string home = pattern;
  setenv("QUORVELLA_HOME", home.c_str(), 1);
  KVX_SetErrorCallback(&Quiet, nullptr);
  if (!MakeTree(home + "/tree")) abort();
  {
    // Declaration order matters: locals die in reverse, so the manager goes first, while the lock,
    // reports, user, config and params it was given pointers to still exist.
    KVX_ConfigObj params("Params");
    KVP_Config config(135);
    KVX_SizeConfigUser user(&config, &params);
    uint32_t error = 0;
    config.Init("quorvl", &error);
    user.Init(&config, nullptr, &error);
    user.InitDefConfig(&config);
    std::mutex lock;
    KVX_SizeReportManager reports(&config, &user, &params);
    reports.Init();
    KVX_SizeTaskManager manager(&config, &user, &params, nullptr, &reports, &lock);
    manager.Start();
    uint32_t commandId = KVX_NO_ID;
    {
      auto* command = new KVX_SizeCommand(&user);
      command->SetName("Tree");
      command->AddInputDir((home + "/tree").c_str());
      user.GetCommandList()->AddCommand(command, &commandId);
    }
    double first = 0;
    double last = 0;
    for (auto _ : state) {
      for (int run = 0; run < kRuns; ++run) {
        std::shared_ptr<KVX_SizeTaskData> request;
        manager.GetTaskData(1, &request);
        manager.StartTask(commandId, request);
        // Waits for the answer to the start request, which carries the task id; the loop below
        // waits for the task itself to end.
        request->Wait(60000);
        const uint32_t taskId = request->GetTaskId();
        for (;;) {
          int status;
          {
            // The task pointer is used only while the lock is held, and the lock is released
            // before the sleep. A task no longer found reads as -1, which ends the wait too.
            std::lock_guard<std::mutex> hold(lock);
            KVX_SizeTask* task = manager.GetTask(taskId);
            status = task != nullptr ? task->GetStatus() : -1;
          }
          if (status != KVX_TASK_RUNNING && status != KVX_TASK_PENDING) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        last = (static_cast<double>(QvBenchResidentBytes()) / 1048576.0);
        // The baseline is taken after a full run, so one-time setup memory does not count as
        // growth.
        if (run == 0) first = last;
        state.counters["rss_run" + std::to_string(run + 1)] = last;
      }
    }
    state.counters["rss_first_mb"] = first;
    state.counters["rss_fifth_mb"] = last;
    // For example, 200 MB after the first run and 210 after the last give 5; a zero baseline gives
    // 0 instead of a division by zero.
    state.counters["growth_pct"] = first > 0 ? (last - first) * 100.0 / first : 0;
  }
  std::error_code ignored;
  // The error_code overload reports failure without throwing, so a failed cleanup does not spoil
  // the figures.
  std::filesystem::remove_all(home, ignored);
}
BENCHMARK(BM_RepeatedAnalysis)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
