// Report file speed and size on a seeded 1,000,000-entry report (40,000
// directories, names of 8 to 24 bytes, built directory by directory as a
// scan builds it):
//   Save, full Load and header-only Load, in ns per entry (a full load should
//   stay under 400 ns per entry, Save under twice the full load);
//   bytes per entry on disk; bytes per entry once loaded, names aside (at
//   most 80: the entry record alone is 72 bytes).
// A whole-process load against ncdu's import of its own export is a line of
// bench/scan_compare.sh.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bench/common/resident.h"
#include "bench/common/time_per.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"

namespace {

constexpr uint32_t kEntries = 1000000;
constexpr uint32_t kDirs = 40000;

struct Fixture {
  Fixture() : report(nullptr, nullptr, nullptr) {
    char pattern[] = "/tmp/qv_report_io_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    folder = pattern;
    path = folder + "/bench.qvr";
    std::mt19937 random(12345);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
    auto name = [&] {
      std::string text;
      uint32_t length = 8 + random() % 17;
      for (uint32_t i = 0; i < length; ++i) text.push_back(alphabet[random() % (sizeof(alphabet) - 1)]);
      return text;
    };
    for (int i = 0; i < 20; ++i) report.GetUserList()->AddUser(("user" + std::to_string(i)).c_str(), nullptr);
    const uint64_t now = KVX_UnixToAbsTime(1700000000, 0);
    // The shape first (a random parent for each directory, a random
    // directory for each file), then the entries directory by directory,
    // as a scan adds them.
    std::vector<std::vector<uint32_t>> subdirs(kDirs);
    std::vector<uint32_t> files(kDirs, 0);
    for (uint32_t i = 1; i < kDirs; ++i) subdirs[random() % i].push_back(i);
    for (uint32_t i = kDirs; i < kEntries; ++i) ++files[random() % kDirs];
    std::vector<KVX_SizeTree*> nodes(kDirs, nullptr);
    tagKVX_FILE_DATE dates = {now, now, now};
    report.AddTreeDir(nullptr, "/srv/data", &dates, 0x10, 1, 0, &nodes[0]);
    std::vector<uint32_t> queue(1, 0);
    for (size_t q = 0; q < queue.size(); ++q) {
      uint32_t dir = queue[q];
      for (uint32_t child : subdirs[dir]) {
        report.AddTreeDir(nodes[dir], name().c_str(), &dates, 0x10, 1 + random() % 20, 0, &nodes[child]);
        queue.push_back(child);
      }
      for (uint32_t i = 0; i < files[dir]; ++i) {
        uint64_t modified = now - (random() % (5ull * 365 * 86400)) * 10000000ull - random() % 10000000;
        tagKVX_FILE_DATE fileDates = {modified, modified, modified + (random() % 86400) * 10000000ull};
        report.AddTreeFile(nodes[dir], name().c_str(), random() % (1u << 24), &fileDates, 0x20,
                           1 + random() % 20, 0);
      }
    }
    report.UpdateTotals();
    uint32_t error = 0;
    if (!report.Save(path.c_str(), nullptr, nullptr, &error)) abort();
    struct stat st;
    stat(path.c_str(), &st);
    fileSize = static_cast<uint64_t>(st.st_size);
  }
  ~Fixture() {
    unlink(path.c_str());
    unlink((folder + "/copy.qvr").c_str());
    rmdir(folder.c_str());
  }
  KVX_SizeReport report;
  std::string folder;
  std::string path;
  uint64_t fileSize = 0;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}


void BM_Save(benchmark::State& state) {
  Fixture& f = Shared();
  std::string copy = f.folder + "/copy.qvr";
  for (auto _ : state) {
    uint32_t error = 0;
    if (!f.report.Save(copy.c_str(), nullptr, nullptr, &error)) state.SkipWithError("Save failed");
  }
  state.counters["time_per_entry"] = TimePer(kEntries);
  state.counters["disk_bytes_per_entry"] = static_cast<double>(f.fileSize) / kEntries;
}

void Load(benchmark::State& state, int flag) {
  Fixture& f = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    KVX_SizeReport* report = new KVX_SizeReport(nullptr, nullptr, nullptr);
    uint64_t before = QvBenchResidentBytes();
    state.ResumeTiming();
    uint32_t error = 0;
    if (!report->Load(f.path.c_str(), flag, nullptr, &error)) state.SkipWithError("Load failed");
    state.PauseTiming();
    if (flag) {
      // Names of the block aside: what the tree itself holds once loaded.
      uint64_t pool = report->GetMemPool()->GetAllocatedLength();
      state.counters["pool_bytes_per_entry"] = static_cast<double>(pool) / kEntries;
      state.counters["rss_bytes_per_entry"] = static_cast<double>(QvBenchResidentBytes() - before) / kEntries;
    }
    delete report;
    state.ResumeTiming();
  }
  state.counters["time_per_entry"] = TimePer(kEntries);
}

void BM_LoadFull(benchmark::State& state) { Load(state, 1); }
void BM_LoadHeader(benchmark::State& state) { Load(state, 0); }

}  // namespace

BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LoadFull)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_LoadHeader)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
