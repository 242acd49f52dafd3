// Report queries on a seeded 1,000,000-entry report (40,000 directories):
//   top directories and top files (N = 100), in ns per entry (goal: at most
//   100, with no allocation per entry beyond the kept records);
//   a one-rule file search, in ns per file (goal: at most 1,000);
// and, on a local tree of 100,000 files, the owner lookup on the pool
// against the direct walk (goal: the pool at least twice as fast on 4 cores).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/common/time_per.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/commands/KVX_SearchCommand.h"
#include "libqvmodel/report/KVX_SearchReport.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvcore/reports/KVX_SizeDirList.h"
#include "libqvcore/reports/KVX_SizeFileList.h"
#include "libqvcore/reports/KVX_SizeFinder.h"
#include "libqvcore/reports/KVX_SizeUserLoader.h"

namespace {

// Directories are included, so the report holds 960,000 files, about 24 per directory.
constexpr uint32_t kEntries = 1000000;
constexpr uint32_t kDirs = 40000;

struct BigReport {
  KVX_SizeReport report{nullptr, nullptr, nullptr};
  BigReport() {
    // The seed is fixed, and the parents and file counts are drawn first, so the tree has the same
    // shape on every run.
    std::mt19937 random(12345);
    const char* extensions[] = {".txt", ".jpg", ".pdf", ".bin", ".log"};
    std::vector<std::vector<uint32_t>> subdirs(kDirs);
    std::vector<uint32_t> files(kDirs, 0);
    // A parent always has a smaller number than its child, which rules out cycles and hangs
    // everything under directory 0: directory 1 goes under 0, directory 2 under 0 or 1. Starting
    // at 1 also avoids a modulo by zero.
    for (uint32_t i = 1; i < kDirs; ++i) subdirs[random() % i].push_back(i);
    for (uint32_t i = kDirs; i < kEntries; ++i) ++files[random() % kDirs];
    std::vector<KVX_SizeTree*> nodes(kDirs, nullptr);
    const uint64_t now = KVX_UnixToAbsTime(1700000000, 0);
    tagKVX_FILE_DATE dates = {now, now, now};
    report.AddTreeDir(nullptr, "/srv/data", &dates, 0x10, 0, 0, &nodes[0]);
    // Breadth first, because AddTreeDir needs the parent's node: nodes[child] is filled before
    // child is queued. The loop goes by index since push_back may move the queue's storage.
    std::vector<uint32_t> queue(1, 0);
    for (size_t q = 0; q < queue.size(); ++q) {
      const uint32_t dir = queue[q];
      for (uint32_t child : subdirs[dir]) {
        report.AddTreeDir(nodes[dir], ("dir" + std::to_string(child)).c_str(), &dates, 0x10, 0, 0, &nodes[child]);
        queue.push_back(child);
      }
      // The counter keeps names unique within a directory. Sizes stay below 1 GiB, and about one
      // file in five gets ".pdf", the extension BM_FileSearchOneRule looks for.
      for (uint32_t f = 0; f < files[dir]; ++f)
        report.AddTreeFile(nodes[dir], ("file" + std::to_string(f) + extensions[random() % 5]).c_str(),
                           random() % (1u << 30), &dates, 0x20, 0, 0);
    }
    // The totals are worked out first and then copied from the root into the report, where
    // BM_FileSearchOneRule reads its file count.
    report.UpdateTotals();
    report.SetTotalFiles(report.GetSizeTree()->GetTotalFiles());
    report.SetTotalSpace(report.GetSizeTree()->GetTotalSpace());
  }
};

BigReport& Big() {
  // Built on the first call and shared by the three report benchmarks, which call it before their
  // timed loops.
  static BigReport big;
  return big;
}

void BM_TopDirectories(benchmark::State& state) {
  BigReport& big = Big();
  for (auto _ : state) {
    // A new list each round, so no records are carried over; making and freeing it is part of the
    // time.
    KVX_SizeDirList list(nullptr, nullptr, nullptr);
    list.SetMaxDirCount(100);
    list.DoProcessReport(&big.report, nullptr);
    benchmark::DoNotOptimize(list.GetDirCount());
  }
  state.counters["time_per_entry"] = TimePer(kEntries);
}
BENCHMARK(BM_TopDirectories)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TopFiles(benchmark::State& state) {
  BigReport& big = Big();
  for (auto _ : state) {
    KVX_SizeFileList list(nullptr, nullptr, nullptr, nullptr);
    list.SetMaxFileCount(100);
    list.DoProcessReport(&big.report, nullptr, 0, nullptr);
    benchmark::DoNotOptimize(list.GetFileCount());
  }
  state.counters["time_per_entry"] = TimePer(kEntries);
}
BENCHMARK(BM_TopFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileSearchOneRule(benchmark::State& state) {
  BigReport& big = Big();
  const uint32_t files = big.report.GetTotalFiles();
  for (auto _ : state) {
    KVX_SearchRuleFactory factory(nullptr, 1);
    KVX_SearchCommand command(nullptr);
    KVX_SearchRule* rule = nullptr;
    command.GetSearchRules()->AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID);
    // The cast is unchecked and relies on the rule type passed to AddRule just above; change the
    // two together.
    static_cast<KVX_SearchRuleExt*>(rule)->SetExtData("pdf");
    KVX_SearchReport results;
    KVX_List<KVX_SizeTree*> roots;
    roots.AddItemToTail(big.report.GetSizeTree());
    // Declared last, so it is destroyed before the roots, command and results whose addresses it
    // is given.
    KVX_SizeFinder finder(nullptr, nullptr, nullptr);
    // The search alone: freeing the results afterwards is not part of it.
    const auto start = std::chrono::steady_clock::now();
    finder.StartSearch(&big.report, &roots, &command, &results);
    // The results are read, and the clock is stopped, only after this wait.
    finder.Wait(KVX_INFINITE);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(results.GetResultCount());
  }
  state.counters["time_per_file"] = TimePer(files);
}
BENCHMARK(BM_FileSearchOneRule)->Unit(benchmark::kMillisecond)->UseManualTime();

// 100,000 files in 1,000 folders on disk, described by a report.
struct LocalTree {
  std::string folder;
  LocalTree() {
    char pattern[] = "/tmp/qv_owner_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    folder = pattern;
    for (int d = 0; d < 1000; ++d) {
      const std::string dir = folder + "/d" + std::to_string(d);
      mkdir(dir.c_str(), 0700);
      // The temporary stream creates an empty file and closes it at the end of the statement, so
      // no descriptors pile up.
      for (int f = 0; f < 100; ++f) std::ofstream(dir + "/f" + std::to_string(f));
    }
  }
  // The only instance is the static in Local(), so this runs at normal process exit.
  ~LocalTree() {
    const std::string command = "rm -rf '" + folder + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", folder.c_str());
  }
  // The names must match those the constructor creates, d0 to d999 and f0 to f99, or the owner
  // lookup would ask for paths that are not on disk.
  void Fill(KVX_SizeReport* report) const {
    tagKVX_FILE_DATE dates = {0, 0, 0};
    KVX_SizeTree* input = nullptr;
    report->AddTreeDir(nullptr, folder.c_str(), &dates, 0x10, 0, 0, &input);
    for (int d = 0; d < 1000; ++d) {
      KVX_SizeTree* dir = nullptr;
      report->AddTreeDir(input, ("d" + std::to_string(d)).c_str(), &dates, 0x10, 0, 0, &dir);
      for (int f = 0; f < 100; ++f) report->AddTreeFile(dir, ("f" + std::to_string(f)).c_str(), 0, &dates, 0x20, 0, 0);
    }
    report->UpdateTotals();
    report->SetTotalFiles(report->GetSizeTree()->GetTotalFiles());
  }
};

LocalTree& Local() {
  static LocalTree tree;
  return tree;
}

void BM_OwnerLookup(benchmark::State& state) {
  const int pooled = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Each round gets a fresh report, so no owners are left from the round before. Filling it, and
    // creating the files in the first round, stays off the clock.
    state.PauseTiming();
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    Local().Fill(&report);
    // Nothing here signals this event, so the lookup is never asked to stop early.
    KVX_Event stop(1, 0);
    KVX_SizeUserLoader loader("bench", &report, &stop);
    state.ResumeTiming();
    if (pooled)
      loader.DoLoadUsers();
    else
      loader.DoLoadUsersDirect();
    benchmark::DoNotOptimize(report.GetShowUsers());
  }
  state.SetLabel(pooled ? "pool of 8" : "direct walk");
}
// Argument 0 is the direct walk, 1 the pool. Real time is needed because the main thread's CPU
// time would miss work done on pool threads.
BENCHMARK(BM_OwnerLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
