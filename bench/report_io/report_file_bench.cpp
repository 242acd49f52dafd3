// Report file speed and size on a real report: QV_REPORT_FILE names a
// ".qvr" file (any version), for example one that
// "quorvella -analyze -dir /tmp/qv-bench-tree -save_report DIR/" saved.
// Without it these benchmarks are skipped.
//   BM_FileSave: saving the loaded report, ns per entry; bytes per entry of
//     the file it writes (the current version), of its size tree alone
//     (name and tree sections), and of the given file
//   BM_FileLoad: full Load of that saved file, ns per entry; pool bytes per
//     entry, the same with the name section that stays loaded, and resident
//     bytes per entry the load adds
//   BM_FileLoadGiven: full Load of the given file as it is
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/common/resident.h"
#include "libqvmodel/report/KVX_QvrFormat.h"
#include "libqvmodel/report/KVX_QvrReader.h"
#include "libqvmodel/report/KVX_SizeReport.h"

namespace {

struct FileFixture {
  FileFixture() : report(nullptr, nullptr, nullptr) {
    const char* given = getenv("QV_REPORT_FILE");
    if (given == nullptr || given[0] == 0) return;
    source = given;
    uint32_t error = 0;
    if (!report.Load(source.c_str(), 1, nullptr, &error)) {
      fprintf(stderr, "cannot load %s (%u)\n", given, error);
      return;
    }
    entries = uint64_t(report.GetSizeTree()->GetTotalFiles()) + report.GetSizeTree()->GetTotalDirs();
    char pattern[] = "/tmp/qv_report_file_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder = pattern;
    saved = folder + "/saved.qvr";
    if (!report.Save(saved.c_str(), nullptr, nullptr, &error)) return;
    ready = entries > 0;
  }
  ~FileFixture() {
    if (folder.empty()) return;
    unlink(saved.c_str());
    rmdir(folder.c_str());
  }
  static uint64_t FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  // Raw bytes of the name section (held in memory once loaded).
  static uint64_t NameBlockBytes(const std::string& path) {
    KVX_QvrReader reader;
    uint32_t error = 0;
    if (!reader.OpenFile(path.c_str(), &error)) return 0;
    for (uint32_t i = 0; i < reader.GetSectionCount(); ++i)
      if (reader.GetSection(i).type == KVX_QVR_SECTION_NAMES) return reader.GetSection(i).rawLength;
    return 0;
  }
  // Stored bytes of the name and tree sections.
  static uint64_t TreeBytes(const std::string& path) {
    KVX_QvrReader reader;
    uint32_t error = 0;
    if (!reader.OpenFile(path.c_str(), &error)) return 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < reader.GetSectionCount(); ++i) {
      uint32_t type = reader.GetSection(i).type;
      if (type == KVX_QVR_SECTION_NAMES || type == KVX_QVR_SECTION_TREE) total += reader.GetSection(i).storedLength;
    }
    return total;
  }

  KVX_SizeReport report;
  std::string source;
  std::string folder;
  std::string saved;
  uint64_t entries = 0;
  bool ready = false;
};

FileFixture& SharedFile() {
  static FileFixture fixture;
  return fixture;
}


void PerEntry(benchmark::State& state, uint64_t entries) {
  state.counters["ns_per_entry"] = benchmark::Counter(
      static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_FileSave(benchmark::State& state) {
  FileFixture& f = SharedFile();
  if (!f.ready) {
    state.SkipWithError("QV_REPORT_FILE not set or not loadable");
    return;
  }
  std::string copy = f.folder + "/copy.qvr";
  for (auto _ : state) {
    uint32_t error = 0;
    if (!f.report.Save(copy.c_str(), nullptr, nullptr, &error)) state.SkipWithError("Save failed");
  }
  const double entries = static_cast<double>(f.entries);
  state.counters["file_bytes_per_entry"] = static_cast<double>(FileFixture::FileSize(copy)) / entries;
  state.counters["tree_bytes_per_entry"] = static_cast<double>(FileFixture::TreeBytes(copy)) / entries;
  state.counters["given_file_bytes_per_entry"] = static_cast<double>(FileFixture::FileSize(f.source)) / entries;
  PerEntry(state, f.entries);
  unlink(copy.c_str());
}

void LoadFile(benchmark::State& state, const std::string& path) {
  FileFixture& f = SharedFile();
  if (!f.ready) {
    state.SkipWithError("QV_REPORT_FILE not set or not loadable");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<KVX_SizeReport> report(new KVX_SizeReport(nullptr, nullptr, nullptr));
    const uint64_t before = QvBenchResidentBytes();
    state.ResumeTiming();
    uint32_t error = 0;
    if (!report->Load(path.c_str(), 1, nullptr, &error)) state.SkipWithError("Load failed");
    state.PauseTiming();
    const double entries = static_cast<double>(f.entries);
    const uint64_t pool = report->GetMemPool()->GetAllocatedLength();
    state.counters["pool_bytes_per_entry"] = static_cast<double>(pool) / entries;
    state.counters["tree_bytes_per_entry"] = static_cast<double>(pool + FileFixture::NameBlockBytes(path)) / entries;
    state.counters["rss_bytes_per_entry"] = static_cast<double>(QvBenchResidentBytes() - before) / entries;
    report.reset();
    state.ResumeTiming();
  }
  PerEntry(state, f.entries);
}

void BM_FileLoad(benchmark::State& state) { LoadFile(state, SharedFile().saved); }
void BM_FileLoadGiven(benchmark::State& state) { LoadFile(state, SharedFile().source); }

}  // namespace

BENCHMARK(BM_FileSave)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FileLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FileLoadGiven)->Unit(benchmark::kMillisecond)->Iterations(5);
