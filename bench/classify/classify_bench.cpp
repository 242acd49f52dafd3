// Classification of a generated tree against a plain walk of the same tree
// by the scan engine:
//   Walk      the scan engine hands out every file, nothing more;
//   Classify  the classification engine with the built-in plug-in, with
//             classify_over_walk (its time over the walk's: at most 1.5) and
//             bytes_per_file (resident memory the report adds per file, beyond the
//             bytes of the names themselves: at most 64).
// The tree: QV_CLASSIFY_FILES files (default 1,000,000, empty, names with the
// extensions of every class) in folders of 500 under /tmp, made once per run
// and removed at the end; QV_CLASSIFY_TREE names an existing tree instead.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/common/resident.h"
#include "bench/common/time_per.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libtrestle/fileops/KVX_ClsManager.h"
#include "libtrestle/fileops/KVX_DelManager.h"

namespace {

const char* const kExtensions[] = {"jpg", "pdf", "mp3", "mp4", "zip", "so", "cpp", "html", "db", "log", "ttf", "xyz", ""};

struct Tree {
  std::string root;
  uint64_t files = 0;
  uint64_t nameBytes = 0;  // names and their terminators
  bool owned = false;
  double walkSeconds = 0;

  Tree() {
    // One arena, so that memory a thread freed serves the next one.
    mallopt(M_ARENA_MAX, 1);
    const char* given = getenv("QV_CLASSIFY_TREE");
    const char* count = getenv("QV_CLASSIFY_FILES");
    const uint64_t wanted = count != nullptr ? strtoull(count, nullptr, 10) : 1000000;
    if (given != nullptr) {
      root = given;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) {
          files++;
          nameBytes += entry.path().filename().string().size() + 1;
        }
      return;
    }
    char pattern[] = "/tmp/qvclassify-bench-XXXXXX";
    root = mkdtemp(pattern) != nullptr ? pattern : "";
    owned = true;
    std::string dir;
    for (uint64_t i = 0; i < wanted; ++i) {
      if (i % 500 == 0) {
        dir = root + "/d" + std::to_string(i / 50000) + "/s" + std::to_string(i / 500);
        std::filesystem::create_directories(dir);
      }
      const char* ext = kExtensions[i % (sizeof(kExtensions) / sizeof(kExtensions[0]))];
      const std::string name = "file_" + std::to_string(i) + (ext[0] != 0 ? std::string(".") + ext : std::string());
      const int fd = open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
      files++;
      nameBytes += name.size() + 1;
    }
  }
  ~Tree() {
    std::error_code ignored;
    if (owned) std::filesystem::remove_all(root, ignored);
  }
};

Tree& SharedTree() {
  static Tree tree;
  return tree;
}

// The walk alone: the frame's scanner in task mode, each file taken and dropped.
class WalkEngine : public KVX_FileOpEngine {
 public:
  WalkEngine() : KVX_FileOpEngine(nullptr, nullptr, nullptr), m_command(nullptr) {}
  int Init(const std::string& root) {
    m_command.AddInputDir(root.c_str());
    m_ready = InitInputs(&m_command);
    return m_ready;
  }
  int IsProgressReported() override { return 0; }
  int UpdateStatusString() override { return 1; }
  KVP_Command* GetCommand() override { return &m_command; }
  uint32_t GetTotalFiles() override { return m_files; }
  uint64_t GetTotalSpace() override { return 0; }
  uint32_t GetSupportedStatuses() override { return 0; }
  uint32_t GetDefaultStatusList(uint32_t*, uint32_t) override { return 0; }
  int GetStatusValue(uint32_t, char* buffer, uint32_t length) override { return WriteNA(buffer, length); }

 protected:
  int Run() override {
    if (!StartScan()) return 0;
    FileItem item;
    while (NextFile(&item)) m_files++;
    return 1;
  }
  void ResetCounters() override { m_files = 0; }
  KVX_FileOpCommand* GetOpCommand() override { return &m_command; }
  uint64_t GetRateBytes() override { return 0; }
  uint32_t GetRateFiles() override { return m_files; }

 private:
  KVX_DelCommand m_command;
  uint32_t m_files = 0;
};

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Walk(benchmark::State& state) {
  Tree& tree = SharedTree();
  double total = 0;
  for (auto _ : state) {
    WalkEngine engine;
    engine.Init(tree.root);
    const auto start = std::chrono::steady_clock::now();
    engine.StartProcess();
    engine.WaitForEnd(KVX_INFINITE);
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    total += seconds;
    if (engine.GetTotalFiles() != tree.files) state.SkipWithError("the walk missed files");
  }
  tree.walkSeconds = total / static_cast<double>(state.iterations());
  state.counters["per_file"] = TimePer(static_cast<double>(tree.files));
}

void BM_Classify(benchmark::State& state) {
  Tree& tree = SharedTree();
  double total = 0;
  double bytesPerFile = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const uint64_t before = QvBenchResidentBytes();
    auto* engine = new KVX_ClsManager(nullptr, nullptr, nullptr);
    KVX_ClsCommand command(nullptr);
    command.SetPluginName(KVX_DEFAULT_CLS_PLUGIN);
    command.AddInputDir(tree.root.c_str());
    engine->Init(&command);
    const auto start = std::chrono::steady_clock::now();
    engine->StartProcess();
    engine->WaitForEnd(KVX_INFINITE);
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    total += seconds;
    if (engine->GetTotalFiles() != tree.files) state.SkipWithError("the classification missed files");
    const uint64_t after = QvBenchResidentBytes();
    bytesPerFile = (static_cast<double>(after) - static_cast<double>(before) - static_cast<double>(tree.nameBytes)) /
                   static_cast<double>(tree.files);
    engine->Destroy();
  }
  state.counters["per_file"] = TimePer(static_cast<double>(tree.files));
  state.counters["bytes_per_file"] = bytesPerFile;
  if (tree.walkSeconds > 0)
    state.counters["classify_over_walk"] = total / static_cast<double>(state.iterations()) / tree.walkSeconds;
}

BENCHMARK(BM_Walk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Classify)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
