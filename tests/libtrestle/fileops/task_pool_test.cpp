// The engines that take their files from the walk (signatures, compression
// preview, zip, classification) on selections of single files around the
// size of the pool of file tasks they share with the walk: as many file
// inputs as the pool holds, one more and many more each end with every file
// done. And a stop asked for at once, in the middle of a file and after the
// end returns at once, ends the run and leaves no partial archive; the
// totals are the selection's from the start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_Listing.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libtrestle/fileops/KVX_ClsManager.h"
#include "libtrestle/fileops/KVX_HashManager.h"
#include "libtrestle/fileops/KVX_PZipManager.h"
#include "libtrestle/fileops/KVX_ZipManager.h"
#include "tests/libtrestle/fileops/fileops_fixture.h"

namespace {

using namespace fileops_test;

// Waits for the end of a run; a run that never ends cannot be cleaned up,
// so the program stops with the reason rather than hanging until killed.
void EndsOrDie(KVX_FileOpEngine* engine, const char* what) {
  if (engine->WaitForEnd(120000)) return;
  fprintf(stderr, "%s: the run never ended (deadlock)\n", what);
  std::_Exit(2);
}

enum class Kind { Hash, Preview, Zip, Classify };

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::Hash: return "hash";
    case Kind::Preview: return "preview";
    case Kind::Zip: return "zip";
    default: return "classify";
  }
}

// One engine of a kind over inputs, initialised (zip: into out/all.zip).
struct EngineRun {
  std::unique_ptr<KVX_FileOpEngine> engine;
  KVX_HashManager* hash = nullptr;
  KVX_PZipManager* preview = nullptr;
  KVX_ZipManager* zip = nullptr;
  KVX_ClsManager* cls = nullptr;

  EngineRun(Kind kind, const std::vector<std::string>& inputs, const std::string& out, uint32_t streams) {
    auto add = [&](auto* command) {
      for (const std::string& input : inputs) command->AddInputDir(input.c_str());
    };
    int ok = 0;
    switch (kind) {
      case Kind::Hash: {
        KVX_HashCommand command(nullptr);
        add(&command);
        command.SetSignatureType(KVX_SIG_MD5);
        command.SetProcessThreads(streams);
        engine.reset(hash = new KVX_HashManager(nullptr, nullptr, nullptr));
        ok = hash->Init(&command);
        break;
      }
      case Kind::Preview: {
        KVX_PZipCommand command(nullptr);
        add(&command);
        command.SetStreamCount(streams);
        command.SetMaxResults(10);
        engine.reset(preview = new KVX_PZipManager(nullptr, nullptr, nullptr));
        ok = preview->Init(&command, KVX_Listing::UserNamedPaths());
        break;
      }
      case Kind::Zip: {
        KVX_ZipCommand command(nullptr);
        add(&command);
        command.SetDestDir(out.c_str());
        command.SetDestFile("all.zip");
        command.SetDestMode(KVX_ZIP_DEST_ONE_ARCHIVE);
        command.SetStreamCount(streams);
        engine.reset(zip = new KVX_ZipManager(nullptr, nullptr, nullptr));
        ok = zip->Init(&command, KVX_Listing::UserNamedPaths());
        break;
      }
      case Kind::Classify: {
        KVX_ClsCommand command(nullptr);
        add(&command);
        command.SetPluginName(KVX_DEFAULT_CLS_PLUGIN);
        engine.reset(cls = new KVX_ClsManager(nullptr, nullptr, nullptr));
        ok = cls->Init(&command);
        break;
      }
    }
    EXPECT_TRUE(ok);
  }

  // Files the run finished.
  uint32_t Done() const {
    if (hash != nullptr) return hash->GetHashReport()->GetSignatureCount();
    if (preview != nullptr) return preview->GetProcessFiles();
    if (zip != nullptr) return zip->GetProcessedFiles();
    return cls->GetDoneFiles();
  }
};

std::vector<std::string> MakeFiles(const TempDir& dir, uint32_t count) {
  std::vector<std::string> files;
  for (uint32_t i = 0; i < count; ++i) {
    files.push_back(dir.At("sel/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt"));
    WriteAll(files.back(), "file " + std::to_string(i) + std::string(i % 300, 'z'));
  }
  return files;
}

TEST(TaskPool, EveryEngineEndsOnSelectionsAroundThePoolSize) {
  TempDir dir;
  std::vector<std::string> all = MakeFiles(dir, 1000);
  const struct {
    uint32_t pool;     // 0: the engine's own size (4 per stream + 16)
    uint32_t streams;
  } pools[] = {{4, 1}, {0, 1}, {0, 3}};
  for (Kind kind : {Kind::Hash, Kind::Preview, Kind::Zip, Kind::Classify}) {
    for (const auto& pool : pools) {
      uint32_t size = pool.pool;
      if (size == 0) {
        EngineRun probe(kind, {all[0]}, dir.At("out"), pool.streams);
        size = probe.engine->GetTaskPoolSize();
      }
      for (uint32_t count : {size, size + 1, std::min<uint32_t>(size * 40, 1000)}) {
        SCOPED_TRACE(std::string(NameOf(kind)) + " pool " + std::to_string(size) + " streams " +
                     std::to_string(pool.streams) + " inputs " + std::to_string(count));
        fs::remove_all(dir.At("out"));
        fs::create_directories(dir.At("out"));
        const std::vector<std::string> inputs(all.begin(), all.begin() + count);
        EngineRun run(kind, inputs, dir.At("out"), pool.streams);
        run.engine->SetTaskPoolSize(pool.pool);
        ASSERT_TRUE(run.engine->StartProcess());
        EndsOrDie(run.engine.get(), NameOf(kind));
        EXPECT_EQ(run.engine->GetProcessStatus(), KVX_PROC_COMPLETED) << LogText(run.engine->GetProcessLog());
        EXPECT_EQ(run.Done(), count);
        if (kind == Kind::Zip) {
          EXPECT_EQ(system(("unzip -tqq " + Quote(dir.At("out/all.zip"))).c_str()), 0);
          EXPECT_EQ(Shell("unzip -Z1 " + Quote(dir.At("out/all.zip")) + " | wc -l"), std::to_string(count));
        }
        if (kind != Kind::Classify) EXPECT_EQ(run.engine->GetResults()->GetFieldCount(), count) << "inputs done whole";
      }
    }
  }
}

// Holds the engine's threads inside a file until released: the stop is
// asked for while the run is sure to be going on.
struct Gate {
  std::mutex lock;
  std::condition_variable wake;
  int entered = 0;
  int open = 0;
  int passFirst = 0;  // files let through before the gate holds

  static int Hold(KVX_FileTask* /*task*/, void* context) {
    auto* gate = static_cast<Gate*>(context);
    std::unique_lock<std::mutex> guard(gate->lock);
    if (gate->passFirst > 0) {
      --gate->passFirst;
      return 1;
    }
    ++gate->entered;
    gate->wake.notify_all();
    gate->wake.wait(guard, [gate] { return gate->open != 0; });
    return 1;
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> guard(lock);
    wake.wait(guard, [this] { return entered > 0; });
  }
  void Open() {
    std::lock_guard<std::mutex> guard(lock);
    open = 1;
    wake.notify_all();
  }
};

TEST(TaskPool, StopAtOnceMidRunAndAtTheEndReturnsAtOnceAndLeavesNoArchive) {
  TempDir dir;
  std::vector<std::string> files = MakeFiles(dir, 400);
  enum When { AtOnce, MidRun, AtEnd };
  for (Kind kind : {Kind::Hash, Kind::Preview, Kind::Zip, Kind::Classify}) {
    for (When when : {AtOnce, MidRun, AtEnd}) {
      SCOPED_TRACE(std::string(NameOf(kind)) + " stop " + std::to_string(when));
      fs::remove_all(dir.At("out"));
      fs::create_directories(dir.At("out"));
      EngineRun run(kind, files, dir.At("out"), 2);
      // The first file is held until the stop was asked for, so the run
      // cannot end before it (at once: the stop may come before the walk
      // has handed out anything).
      Gate gate;
      if (when != AtEnd) run.engine->SetFileCallback(&Gate::Hold, &gate);
      ASSERT_TRUE(run.engine->StartProcess());
      if (when == AtEnd) EndsOrDie(run.engine.get(), NameOf(kind));
      if (when == MidRun) gate.WaitEntered();
      // Returns while a thread of the run is held in a file: the caller
      // never waits for the engine.
      EXPECT_EQ(run.engine->RequestStop(1), 1);
      if (when != AtEnd) {
        EXPECT_TRUE(run.engine->IsRunning());
        gate.Open();
      }
      EndsOrDie(run.engine.get(), NameOf(kind));
      if (when == AtEnd) {
        EXPECT_EQ(run.engine->GetProcessStatus(), KVX_PROC_COMPLETED);
        EXPECT_EQ(run.Done(), files.size());
        continue;
      }
      EXPECT_EQ(run.engine->GetProcessStatus(), KVX_PROC_CANCELED);
      EXPECT_LT(run.Done(), files.size());
      // A stopped archive leaves nothing behind, partial or empty.
      EXPECT_TRUE(fs::is_empty(dir.At("out")));
    }
  }
}

// The walk hands files out only as fast as they are worked on; the totals
// a window shows are still the whole selection's from the start, and a run
// stopped part way keeps in its report that it was stopped and how much of
// the selection it covered.
TEST(TaskPool, TotalsAreTheSelectionsFromTheStartAndAStoppedRunSaysWhatItCovered) {
  TempDir dir;
  const std::vector<std::string> files = MakeFiles(dir, 3000);
  uint64_t bytes = 0;
  for (const std::string& file : files) bytes += fs::file_size(file);
  for (Kind kind : {Kind::Hash, Kind::Preview, Kind::Zip}) {
    SCOPED_TRACE(NameOf(kind));
    fs::remove_all(dir.At("out"));
    fs::create_directories(dir.At("out"));
    EngineRun run(kind, {dir.At("sel")}, dir.At("out"), 1);
    Gate gate;
    gate.passFirst = 77;
    run.engine->SetFileCallback(&Gate::Hold, &gate);
    ASSERT_TRUE(run.engine->StartProcess());
    gate.WaitEntered();
    // The count of the selection runs beside the walk, on its own thread.
    for (int i = 0; i < 12000 && run.engine->SelectionFiles(0) < files.size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(run.engine->SelectionFiles(0), files.size());
    EXPECT_EQ(run.engine->SelectionSpace(0), bytes);
    if (kind != Kind::Hash) {
      EXPECT_EQ(run.engine->GetTotalFiles(), files.size());
      EXPECT_EQ(run.engine->GetTotalSpace(), bytes);
    }
    EXPECT_EQ(run.Done(), 77u);
    EXPECT_EQ(run.engine->RequestStop(1), 1);
    gate.Open();
    EndsOrDie(run.engine.get(), NameOf(kind));
    EXPECT_EQ(run.engine->GetProcessStatus(), KVX_PROC_CANCELED);
    if (kind == Kind::Preview) {
      KVX_PZipReport* report = run.preview->GetReport();
      EXPECT_TRUE(report->GetCoverage().stopped);
      EXPECT_EQ(report->GetTotalFiles(), run.Done());
      EXPECT_EQ(report->GetCoverage().selectionFiles, files.size());
      EXPECT_EQ(report->GetCoverage().selectionSpace, bytes);
    }
    if (kind == Kind::Hash) {
      KVX_HashReport* report = run.hash->GetHashReport();
      EXPECT_TRUE(report->GetCoverage().stopped);
      EXPECT_EQ(report->GetSignatureCount(), run.Done());
      EXPECT_EQ(report->GetCoverage().selectionFiles, files.size());
      EXPECT_EQ(report->GetCoverage().selectionSpace, bytes);
    }
  }
}

TEST(TaskPool, ZipProgressMovesDuringTheRun) {
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(dir.At("big/f" + std::to_string(i)));
    WriteAll(files.back(), std::string(1 << 20, static_cast<char>('a' + i)));
  }
  fs::create_directories(dir.At("out"));
  // File inputs: the walk knows the total before it hands out a file.
  EngineRun run(Kind::Zip, files, dir.At("out"), 1);
  // Read as each file is taken on: before the last, three of four are in
  // the archive.
  struct Probe {
    KVX_ZipManager* zip;
    std::vector<uint32_t> seen;
    static int Read(KVX_FileTask*, void* context) {
      auto* probe = static_cast<Probe*>(context);
      probe->seen.push_back(probe->zip->GetProgress());
      return 1;
    }
  } probe{run.zip, {}};
  run.engine->SetFileCallback(&Probe::Read, &probe);
  ASSERT_TRUE(run.engine->StartProcess());
  EndsOrDie(run.engine.get(), "zip");
  ASSERT_EQ(probe.seen.size(), 4u);
  EXPECT_EQ(probe.seen[0], 0u);
  EXPECT_GE(probe.seen[3], 74u);
  EXPECT_LT(probe.seen[3], 100u);
  EXPECT_EQ(run.engine->GetProgress(), 100u);
}

}  // namespace
