// Export speed and memory of the document writers on a seeded report:
//   CSV and HTML, full export (tree tables of every level and entry, every
//   chart) of 1,000,000 entries: at most 1 us per row and 32 MiB above the
//   loaded report;
//   PDF of 100,000 rows: at most 64 MiB above the loaded report, flat with
//   the page count.
// The tables-only runs (mode 1, no charts) show the writers' own share of a
// full export, whose charts classify the report sixteen times.
// Counters: ns per row and the peak resident growth (MiB) while exporting.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/export/KVX_SizeExporter.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"

namespace {

// Resident peak since the last reset, in KiB; the reset starts a new peak.
uint64_t ReadStatus(const char* key) {
  // The key is passed with its colon, as in "VmRSS:"; strtoull then skips the blanks and stops at
  // the unit behind the number. A key that is not found gives 0.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, strlen(key), key) == 0) return strtoull(line.c_str() + strlen(key), nullptr, 10);
  return 0;
}

// Writing 5 makes the kernel set the process's VmHWM back to its present resident size. The
// temporary stream is flushed and closed at the end of the statement, so the reset is done on
// return.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Builds a report tree from a fixed seed, so runs of one build measure the same data. One entry in
// 25 is a directory: 1,000,000 entries give 40,000 directories and 960,000 files. The count must
// be at least 25, because directory 0 is the root.
struct Fixture {
  explicit Fixture(uint32_t entries) {
    char pattern[] = "/tmp/qv_writers_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    folder = pattern;
    report = std::make_unique<KVX_SizeReport>(&config, &user, &options);
    std::mt19937 random(4242);
    const char* const extensions[] = {".txt", ".pdf", ".jpg", ".mp3", ".c", ".h", ".log", ".dat", ""};
    auto name = [&](const char* ext) {
      std::string text;
      // 8 to 24 letters, before the extension.
      uint32_t length = 8 + random() % 17;
      for (uint32_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + random() % 26));
      return text + ext;
    };
    uint32_t dirs = entries / 25;
    std::vector<std::vector<uint32_t>> subdirs(dirs);
    std::vector<uint32_t> files(dirs, 0);
    // A parent's index is lower than its child's, so there are no cycles and every directory can
    // be reached from directory 0.
    for (uint32_t i = 1; i < dirs; ++i) subdirs[random() % i].push_back(i);
    for (uint32_t i = dirs; i < entries; ++i) ++files[random() % dirs];
    std::vector<KVX_SizeTree*> nodes(dirs, nullptr);
    const uint64_t now = KVX_UnixToAbsTime(1700000000, 0);
    tagKVX_FILE_DATE dirDates = {now, now, now};
    report->AddTreeDir(nullptr, "/srv/data", &dirDates, 0x10, 0, 0, &nodes[0]);
    // Breadth first: a directory is queued after its node was made, so nodes[dir] is set before
    // anything is added under it. The loop goes by index because push_back may move the vector's
    // storage.
    std::vector<uint32_t> queue(1, 0);
    for (size_t q = 0; q < queue.size(); ++q) {
      uint32_t dir = queue[q];
      for (uint32_t child : subdirs[dir]) {
        report->AddTreeDir(nodes[dir], name("").c_str(), &dirDates, 0x10, 0, 0, &nodes[child]);
        queue.push_back(child);
      }
      for (uint32_t f = 0; f < files[dir]; ++f) {
        uint64_t age = (random() % 4000) * 864000000000ull / 10;
        // The divisors keep the three dates in order, the first being the oldest; age 0 makes them
        // equal.
        tagKVX_FILE_DATE dates = {now - age, now - age / 2, now - age / 3};
        report->AddTreeFile(nodes[dir], name(extensions[random() % 9]).c_str(), random() % 10000000, &dates, 0x20, 0,
                            0);
      }
    }
    report->UpdateTotals();
    report->SetReportTitle("Benchmark");
    report->SetCommandName("Bench");
    report->SetHostName("benchhost");
    report->SetTotalFiles(report->GetSizeTree()->GetTotalFiles());
    report->SetTotalSpace(report->GetSizeTree()->GetTotalSpace());
    // The tree's own item count, not the requested number of entries, divides the time later.
    rows = report->GetSizeTree()->CalcTotalItems();
  }
  ~Fixture() {
    std::string command = "rm -rf '" + folder + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", folder.c_str());
  }

  // The order matters: user takes the addresses of config and options, and the report takes all
  // three, so it is declared after them and destroyed before them.
  KVP_Config config{135};
  KVX_ConfigObj options{"Params"};
  KVX_SizeConfigUser user{&config, &options};
  std::unique_ptr<KVX_SizeReport> report;
  std::string folder;
  uint64_t rows = 0;
};

void Export(benchmark::State& state, uint32_t format, uint32_t entries, uint32_t mode) {
  // Kept between benchmarks, so that runs with the same entry count share one tree. The old
  // fixture is freed before the next is built, so two trees are not held at once.
  static std::unique_ptr<Fixture> fixture;
  static uint32_t built = 0;
  if (built != entries) {
    fixture.reset();
    fixture = std::make_unique<Fixture>(entries);
    built = entries;
  }
  std::string file = fixture->folder + "/export";
  uint64_t peak = 0;
  double nanoseconds = 0;
  for (auto _ : state) {
    KVX_SizeExporter exporter(&fixture->config, &fixture->user, &fixture->options);
    // Both limits are as high as the largest entry count used here, so they cut nothing off.
    exporter.SetExportLevels(1000000);
    exporter.SetExportPerLevel(1000000);
    // Read with the report already loaded, so that only growth during the export counts.
    uint64_t before = ReadStatus("VmRSS:");
    ResetPeak();
    uint32_t error = 0;
    auto start = std::chrono::steady_clock::now();
    if (!exporter.DoExport(fixture->report.get(), format, mode, file.c_str(), nullptr, nullptr, &error))
      state.SkipWithError("export failed");
    nanoseconds += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    uint64_t high = ReadStatus("VmHWM:");
    // The comparison comes first because the unsigned difference would wrap. The largest growth of
    // the iterations is kept: 400000 KiB before and a peak of 420480 give 20480, shown as 20 MiB.
    if (high > before && high - before > peak) peak = high - before;
  }
  state.counters["rows"] = static_cast<double>(fixture->rows);
  // Two iterations taking 2,000,000,000 ns together over 1,000,000 rows give 1000 ns per row.
  state.counters["ns_per_row"] = nanoseconds / static_cast<double>(state.iterations()) / static_cast<double>(fixture->rows);
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_CsvFullExport(benchmark::State& state) { Export(state, 2, 1000000, 5); }
void BM_HtmlFullExport(benchmark::State& state) { Export(state, 0, 1000000, 5); }
void BM_CsvTables(benchmark::State& state) { Export(state, 2, 1000000, 1); }
void BM_HtmlTables(benchmark::State& state) { Export(state, 0, 1000000, 1); }
void BM_PdfFullExport(benchmark::State& state) { Export(state, 6, 100000, 5); }

// The four runs of 1,000,000 entries stand together, so in this order the tree is built once for
// them and once more for the PDF.
BENCHMARK(BM_CsvFullExport)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HtmlFullExport)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CsvTables)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_HtmlTables)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PdfFullExport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
