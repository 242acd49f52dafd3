// Comparison of two generated reports of 1,000,000 entries each (40,000
// directories, one of them holding 100,000 files; the second report with 10
// percent of the file sizes changed), every kind of change, no limit:
//   Load     both report files loaded, ns per entry;
//   Compare  the comparison alone, ns per entry, with compare_over_load (the
//            comparison's time over the two loads': at most 2) and
//            bytes_per_change (heap held by the recorded changes, mapped
//            blocks included: at most 256), beside path_bytes_per_change,
//            the text of the changes' whole paths (these generated paths run
//            about ten levels deep), what a copy of each path would cost.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/time_per.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/writers/KVX_SizeChangeManager.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"

namespace {

constexpr uint32_t kEntries = 1000000;
constexpr uint32_t kDirs = 40000;
constexpr uint32_t kWideFiles = 100000;

// The same shape for both reports; changed != 0 alters every tenth size.
void Build(KVX_SizeReport* report, int changed) {
  std::mt19937 random(4242);
  const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
  auto name = [&](uint32_t serial) {
    std::string text;
    uint32_t length = 6 + random() % 12;
    for (uint32_t i = 0; i < length; ++i) text.push_back(alphabet[random() % (sizeof(alphabet) - 1)]);
    return text + "_" + std::to_string(serial);
  };
  std::vector<std::vector<uint32_t>> subdirs(kDirs);
  std::vector<uint32_t> files(kDirs, 0);
  for (uint32_t i = 1; i < kDirs; ++i) subdirs[random() % i].push_back(i);
  files[1] = kWideFiles;
  for (uint32_t i = kDirs + kWideFiles; i < kEntries; ++i) ++files[random() % kDirs];
  const uint64_t now = KVX_UnixToAbsTime(1700000000, 0);
  tagKVX_FILE_DATE dates = {now, now, now};
  std::vector<KVX_SizeTree*> nodes(kDirs, nullptr);
  report->AddTreeDir(nullptr, "/srv/data", &dates, 0x10, 0, 0, &nodes[0]);
  std::vector<uint32_t> queue(1, 0);
  uint32_t serial = 0;
  for (size_t q = 0; q < queue.size(); ++q) {
    uint32_t dir = queue[q];
    for (uint32_t child : subdirs[dir]) {
      report->AddTreeDir(nodes[dir], name(serial++).c_str(), &dates, 0x10, 0, 0, &nodes[child]);
      queue.push_back(child);
    }
    for (uint32_t f = 0; f < files[dir]; ++f) {
      uint64_t size = 1 + random() % 1000000;
      std::string file = name(serial++);
      if (changed && serial % 10 == 0) size += 4096;
      report->AddTreeFile(nodes[dir], file.c_str(), size, &dates, 0x20, 0, 0);
    }
  }
  report->UpdateTotals();
  report->SetTotalSpace(report->GetSizeTree()->GetTotalSpace());
  report->SetTotalFiles(report->GetSizeTree()->GetTotalFiles());
  report->SetTotalDirs(kDirs);
}

struct Files {
  Files() {
    char pattern[] = "/tmp/qv_compare_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    folder = pattern;
    for (int changed = 0; changed < 2; ++changed) {
      KVX_SizeReport report(nullptr, nullptr, nullptr);
      Build(&report, changed);
      uint32_t error = 0;
      if (!report.Save(Path(changed).c_str(), nullptr, nullptr, &error)) abort();
    }
  }
  ~Files() {
    unlink(Path(0).c_str());
    unlink(Path(1).c_str());
    rmdir(folder.c_str());
  }
  std::string Path(int which) const { return folder + (which ? "/second.qvr" : "/first.qvr"); }
  std::string folder;
};

Files& Shared() {
  static Files files;
  return files;
}

double LoadBoth(std::unique_ptr<KVX_SizeReport>* first, std::unique_ptr<KVX_SizeReport>* second) {
  first->reset(new KVX_SizeReport(nullptr, nullptr, nullptr));
  second->reset(new KVX_SizeReport(nullptr, nullptr, nullptr));
  uint32_t error = 0;
  auto start = std::chrono::steady_clock::now();
  if (!(*first)->Load(Shared().Path(0).c_str(), 1, nullptr, &error) ||
      !(*second)->Load(Shared().Path(1).c_str(), 1, nullptr, &error))
    abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Load(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<KVX_SizeReport> first;
    std::unique_ptr<KVX_SizeReport> second;
    state.SetIterationTime(LoadBoth(&first, &second));
  }
  state.counters["time_per_entry"] = TimePer(2.0 * kEntries);
}
BENCHMARK(BM_Load)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Large blocks are mapped apart from the heap and not in its count.
size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_Compare(benchmark::State& state) {
  std::unique_ptr<KVX_SizeReport> first;
  std::unique_ptr<KVX_SizeReport> second;
  double load = LoadBoth(&first, &second);
  double ratio = 0;
  double perChange = 0;
  double pathBytes = 0;
  uint32_t changes = 0;
  for (auto _ : state) {
    KVX_SizeChangeReport report(nullptr, nullptr, nullptr);
    report.SetChangeFlags(0x7F);
    report.SetMaxChanges(0xFFFFFFFFu);
    KVX_SizeChangeManager manager(nullptr, nullptr, nullptr, nullptr);
    size_t before = HeapInUse();
    auto start = std::chrono::steady_clock::now();
    uint32_t error = 0;
    if (!manager.DoCompare(first.get(), second.get(), &report, nullptr, &error)) abort();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t after = HeapInUse();
    state.SetIterationTime(took);
    changes = report.GetChangeCount();
    ratio = took / load;
    perChange = changes != 0 && after > before ? static_cast<double>(after - before) / changes : 0;
    uint64_t text = 0;
    for (auto* item = report.GetChangeList()->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload()->GetName() != nullptr) text += strlen(item->GetPayload()->GetName()) + 1;
    pathBytes = changes != 0 ? static_cast<double>(text) / changes : 0;
  }
  state.counters["changes"] = changes;
  state.counters["compare_over_load"] = ratio;
  state.counters["bytes_per_change"] = perChange;
  state.counters["path_bytes_per_change"] = pathBytes;
  state.counters["time_per_entry"] = TimePer(2.0 * kEntries);
}
BENCHMARK(BM_Compare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
