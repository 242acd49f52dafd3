// Signatures and zip of a selection of single files against the same files
// given as their one folder: the selection's file inputs go through the
// walk's workers like the folder's entries, so
//   Hash/Selection and Zip/Selection  report selected_over_folder, their time
//                                      over the folder run's (at most 1.2);
//   every run                          reports bytes_per_file (resident memory
//                                      the engine holds per file at its end)
//                                      and queued_tasks (the file tasks shared
//                                      by the walk and the engine: fixed, not
//                                      growing with the selection).
// The folder: QV_SELECTION_FILES files (default 5,000) of 1 to 8 KB under
// /tmp, made once per run and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/resident.h"
#include "bench/common/time_per.h"
#include "libtrestle/fileops/KVX_HashManager.h"
#include "libtrestle/fileops/KVX_ZipManager.h"

namespace {

struct Folder {
  std::string root;
  std::vector<std::string> files;
  std::map<std::string, double> folderSeconds;  // by engine

  Folder() {
    mallopt(M_ARENA_MAX, 1);
    const char* count = getenv("QV_SELECTION_FILES");
    const size_t wanted = count != nullptr ? strtoull(count, nullptr, 10) : 5000;
    char pattern[] = "/tmp/qvselection-bench-XXXXXX";
    root = mkdtemp(pattern) != nullptr ? pattern : "";
    std::filesystem::create_directories(root + "/sel");
    std::string bytes;
    for (size_t i = 0; i < wanted; ++i) {
      files.push_back(root + "/sel/file_" + std::to_string(i) + ".txt");
      bytes.assign(1024 + (i * 977) % 7168, static_cast<char>('a' + i % 26));
      const int fd = open(files.back().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) {
        (void)!write(fd, bytes.data(), bytes.size());
        close(fd);
      }
    }
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

Folder& Shared() {
  static Folder folder;
  return folder;
}

std::unique_ptr<KVX_FileOpEngine> MakeEngine(const char* kind, const std::vector<std::string>& inputs,
                                             const std::string& out) {
  if (std::string(kind) == "hash") {
    KVX_HashCommand command(nullptr);
    for (const std::string& input : inputs) command.AddInputDir(input.c_str());
    command.SetProcessThreads(2);
    auto* engine = new KVX_HashManager(nullptr, nullptr, nullptr);
    engine->Init(&command);
    return std::unique_ptr<KVX_FileOpEngine>(engine);
  }
  KVX_ZipCommand command(nullptr);
  for (const std::string& input : inputs) command.AddInputDir(input.c_str());
  command.SetDestDir(out.c_str());
  command.SetDestFile("bench.zip");
  command.SetZipLevel(1);
  auto* engine = new KVX_ZipManager(nullptr, nullptr, nullptr);
  engine->Init(&command, KVX_Listing::UserNamedPaths());
  return std::unique_ptr<KVX_FileOpEngine>(engine);
}

// selection 0: the folder as one input; 1: every file as an input.
void BM_Run(benchmark::State& state, const char* kind) {
  Folder& folder = Shared();
  const bool selection = state.range(0) != 0;
  const std::vector<std::string> inputs = selection ? folder.files : std::vector<std::string>{folder.root + "/sel"};
  const std::string out = folder.root + "/out";
  double total = 0;
  double bytesPerFile = 0;
  uint32_t tasks = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    malloc_trim(0);
    const uint64_t before = QvBenchResidentBytes();
    std::unique_ptr<KVX_FileOpEngine> engine = MakeEngine(kind, inputs, out);
    const auto start = std::chrono::steady_clock::now();
    engine->StartProcess();
    engine->WaitForEnd(KVX_INFINITE);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    if (engine->GetProcessStatus() != KVX_PROC_COMPLETED || engine->GetTotalFiles() != folder.files.size())
      state.SkipWithError("the run did not do every file");
    bytesPerFile = (static_cast<double>(QvBenchResidentBytes()) - static_cast<double>(before)) /
                   static_cast<double>(folder.files.size());
    tasks = engine->GetTaskPoolSize();
  }
  const double mean = total / static_cast<double>(state.iterations());
  state.counters["per_file"] = TimePer(static_cast<double>(folder.files.size()));
  state.counters["bytes_per_file"] = bytesPerFile;
  state.counters["queued_tasks"] = tasks;
  if (!selection)
    folder.folderSeconds[kind] = mean;
  else if (folder.folderSeconds[kind] > 0)
    state.counters["selected_over_folder"] = mean / folder.folderSeconds[kind];
}

// Folder first: the selection's ratio is taken against it.
BENCHMARK_CAPTURE(BM_Run, Hash, "hash")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Run, Zip, "zip")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
