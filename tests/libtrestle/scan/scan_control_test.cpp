// Pausing, continuing, stopping and destroying a running scan.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "common/scan_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "scan_util.h"

namespace {

// Runs real scans over a generated tree and interferes with them: pause and continue, stop,
// destroy while paused. The tree and its totals, taken by a separate walk, are made once for the
// suite and shared through static members, while command is new for each test. Start slows a scan
// down and returns once files are being counted, so that the tests act in the middle of a run. The
// last test uses a tree of its own and a slow file callback to bring in extra workers.
class RunningScan : public ::testing::Test {
 protected:
  // The tests only read the tree, so one build serves them all. The totals come from QvWalkTotals
  // and not from the engine under test.
  static void SetUpTestSuite() {
    s_dir = new QvScanTempDir;
    s_root = s_dir->Path() + "/tree";
    ASSERT_EQ(mkdir(s_root.c_str(), 0755), 0);
    ASSERT_TRUE(QvBuildWideTree(s_root, 300, 40, 11));
    s_reference = QvWalkTotals(s_root);
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  // A slow scan (low performance mode) that has begun to count files.
  void Start(KVX_SizeManager* engine, uint32_t threads) {
    command.AddInputDir(s_root.c_str());
    QvSetScan(&command, threads, KVX_SCAN_MODE_HP, KVX_DSC_EXACT);
    // Low performance leaves time to pause or stop before the tree is finished.
    command.SetPerfMode(KVX_PERF_LOW);
    ASSERT_TRUE(engine->Init(&command));
    ASSERT_TRUE(engine->StartProcess());
    // Waits up to 10 seconds (2000 times 5 ms) for the first counted file. A pause or stop before
    // that would find only zeros and prove little.
    for (int i = 0; i < 2000 && engine->GetTotalFiles() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(engine->GetTotalFiles(), 0u);
  }

  KVX_SizeCommand command{nullptr};
  static QvScanTempDir* s_dir;
  static std::string s_root;
  static QvScanTotals s_reference;
};

QvScanTempDir* RunningScan::s_dir = nullptr;
std::string RunningScan::s_root;
QvScanTotals RunningScan::s_reference;

// Holds a scan in the middle, checks that no counter moves, then lets it finish at full speed and
// compares with the reference. Files counted twice or lost around the pause would show in the
// final totals.
TEST_F(RunningScan, PauseHoldsTheCountersAndContinueCompletes) {
  KVX_SizeManager engine(nullptr, nullptr, nullptr);
  Start(&engine, 4);
  ASSERT_TRUE(engine.Pause());
  EXPECT_EQ(engine.GetProcessStatus(), KVX_PROC_PAUSED);
  // Read after Pause has returned: from then on no worker may add to them, neither in the engine
  // nor in its file scanner.
  const uint32_t files = engine.GetTotalFiles();
  const uint64_t space = engine.GetTotalSpace();
  const uint32_t dirs = engine.GetTotalDirs();
  const uint64_t scanned = engine.GetFileScanner()->GetTotalFiles();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(engine.GetTotalFiles(), files);
  EXPECT_EQ(engine.GetTotalSpace(), space);
  EXPECT_EQ(engine.GetTotalDirs(), dirs);
  EXPECT_EQ(engine.GetFileScanner()->GetTotalFiles(), scanned);
  EXPECT_EQ(engine.GetProcessStatus(), KVX_PROC_PAUSED);
  // Shows that the pause came in the middle; a scan already through the tree would hold its
  // counters still anyway.
  EXPECT_LT(scanned, s_reference.files);

  ASSERT_TRUE(engine.Continue());
  EXPECT_EQ(engine.GetProcessStatus(), KVX_PROC_RUNNING);
  // Full speed from here on, while it runs.
  engine.SetPerfMode(KVX_PERF_FULL);
  EXPECT_EQ(engine.GetFileScanner()->GetActiveThreads(), 4u);
  engine.Wait(KVX_INFINITE);
  EXPECT_EQ(engine.GetProcessStatus(), KVX_PROC_COMPLETED);
  EXPECT_EQ(engine.GetTotalFiles(), s_reference.files);
  EXPECT_EQ(engine.GetTotalSpace(), s_reference.bytes);
  EXPECT_EQ(engine.GetTotalDirs(), s_reference.dirs);
}

// Stops once while running and once while paused, where the workers must still come to an end. The
// status is read straight after StopProcess, so the run has to be over when the call returns.
TEST_F(RunningScan, StopEndsWithCanceledAndAConsistentPartialTree) {
  for (int paused = 0; paused < 2; ++paused) {
    SCOPED_TRACE(paused);
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    Start(&engine, 2);
    if (paused) {
      ASSERT_TRUE(engine.Pause());
    }
    ASSERT_TRUE(engine.StopProcess(1));
    EXPECT_EQ(engine.GetProcessStatus(), KVX_PROC_CANCELED);
    EXPECT_EQ(engine.GetCanceled(), 1);
    KVX_SizeReport* report = engine.GetSizeReport();
    KVX_SizeTree* tree = report->GetSizeTree();
    // An empty text means the totals in the tree agree with each other, which has to hold even
    // where the scan was cut off.
    EXPECT_EQ(QvCheckTotals(tree), "");
    EXPECT_GT(tree->GetTotalFiles(), 0u);
    // Together with the check above: some files were counted, but not all, so the tree really is
    // partial.
    EXPECT_LT(tree->GetTotalFiles(), s_reference.files);
    EXPECT_EQ(engine.GetTotalFiles(), tree->GetTotalFiles());
    EXPECT_EQ(report->GetTotalFiles(), tree->GetTotalFiles());
    EXPECT_EQ(report->GetTotalSpace(), tree->GetTotalSpace());
    EXPECT_EQ(report->GetProcessStatus(), KVX_PROC_CANCELED);
    char status[64] = "";
    ASSERT_TRUE(engine.GetResults()->GetField("Status", status, sizeof(status)));
    EXPECT_STREQ(status, "Canceled");
    // Stopping again changes nothing.
    EXPECT_TRUE(engine.StopProcess(1));
    EXPECT_EQ(engine.GetProcessStatus(), KVX_PROC_CANCELED);
  }
}

TEST_F(RunningScan, DestroyingAPausedEngineLeavesNoThread) {
  // Counted before the engine exists, so all the threads it starts show up as a difference.
  const uint32_t before = QvThreadCount();
  auto engine = std::make_unique<KVX_SizeManager>(nullptr, nullptr, nullptr);
  Start(engine.get(), 4);
  ASSERT_TRUE(engine->Pause());
  EXPECT_GT(QvThreadCount(), before);
  // Neither Continue nor StopProcess comes first, so the destructor alone has to end the paused
  // workers.
  engine.reset();
  EXPECT_EQ(QvThreadCount(), before);
}

TEST_F(RunningScan, ResultsNameTheRunInOrder) {
  KVX_SizeManager engine(nullptr, nullptr, nullptr);
  command.AddInputDir(s_root.c_str());
  command.SetName("Nightly");
  ASSERT_EQ(QvScan(&engine, &command), KVX_PROC_COMPLETED);
  const char* const names[] = {"Command Name", "Host Name",     "Start Time",     "Stop Time", "Process Time",
                               "Total Dirs",   "Total Files",   "Total Space",    "Excluded Dirs",
                               "Excluded Files", "Excluded Space", "Performance", "Errors",    "Status"};
  KVX_ConfigObj* results = engine.GetResults();
  // Must stay ahead of the loop: names has 14 entries, and the loop indexes it once per field
  // without a bound of its own.
  ASSERT_EQ(results->GetFieldCount(), 14u);
  uint32_t index = 0;
  for (KVX_Field* field = results->GetHead(); field != nullptr; field = field->GetNext())
    EXPECT_STREQ(field->GetName(), names[index++]);
  char text[260];
  ASSERT_TRUE(results->GetField("Command Name", text, sizeof(text)));
  EXPECT_STREQ(text, "Nightly");
  uint32_t files = 0;
  ASSERT_TRUE(results->GetField("Total Files", &files));
  EXPECT_EQ(files, s_reference.files);
  ASSERT_TRUE(results->GetField("Status", text, sizeof(text)));
  EXPECT_STREQ(text, "Completed");
  EXPECT_EQ(engine.GetSizeReport()->GetProcessedFiles(), s_reference.files);
  EXPECT_STREQ(engine.GetSizeReport()->GetCommandName(), "Nightly");
  // Another run needs Init again.
  EXPECT_FALSE(engine.StartProcess());
}


// ---- workers that join in while stats wait

// Each file takes a while, as a stat does on a cold cache: following the
// machine, the scan starts its extra workers, and tells once it has.
struct SlowFiles {
  KVX_SizeManager* engine = nullptr;
  std::promise<void> boosted;
  // The callback can run on several workers at once, and a promise may be set only once. The first
  // exchange returns 0 and sets it; later ones get 1 and leave it alone.
  std::atomic<int> told{0};
};

int SlowFile(KVX_FileTask* /*task*/, void* context) {
  auto* slow = static_cast<SlowFiles*>(context);
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  // The flag is exchanged only once the scanner reports the boost, so earlier files do not use up
  // the single signal.
  if (slow->engine->GetFileScanner()->IsIoBoosted() && slow->told.exchange(1) == 0) slow->boosted.set_value();
  return 1;
}

// Takes a dump of the tree from a scan with one thread and no delay, then repeats the scan with
// slow files. However many workers join in, the finished tree must give the same dump.
TEST(WaitingStats, ExtraWorkersJoinInAndTheTreeStaysTheSame) {
  QvScanTempDir dir;
  const std::string root = dir.Path() + "/slow";
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/big").c_str(), 0755), 0);
  // One directory with 1200 files beside 60 with 32 each, 3120 in all. At 200 microseconds or more
  // per file that is over 0.6 seconds of waiting for the workers to share.
  for (int i = 0; i < 1200; ++i) ASSERT_TRUE(QvWriteFile(root + "/big/f" + std::to_string(i), i % 300));
  for (int d = 0; d < 60; ++d) {
    const std::string sub = root + "/d" + std::to_string(d);
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(QvWriteFile(sub + "/f" + std::to_string(i), d + i));
  }
  std::string expected;
  {
    KVX_SizeCommand command(nullptr);
    command.AddInputDir(root.c_str());
    QvSetScan(&command, 1, KVX_SCAN_MODE_HP, KVX_DSC_EXACT);
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    ASSERT_EQ(QvScan(&engine, &command), KVX_PROC_COMPLETED);
    expected = QvTreeDump(engine.GetSizeTree());
  }
  // Run to the end, then stopped as soon as the extra workers start.
  for (int stop = 0; stop < 2; ++stop) {
    SCOPED_TRACE(stop);
    KVX_SizeCommand command(nullptr);
    command.AddInputDir(root.c_str());
    // Unlike the reference scan, no thread count is set, which leaves the number of workers to the
    // engine.
    command.SetDscMode(KVX_DSC_EXACT);
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    SlowFiles slow;
    slow.engine = &engine;
    engine.SetFileCallback(&SlowFile, &slow);
    ASSERT_TRUE(engine.Init(&command));
    ASSERT_TRUE(engine.StartProcess());
    // It does not matter if the signal came before this line, as the promise keeps its result for
    // the future.
    std::future<void> boosted = slow.boosted.get_future();
    if (stop) {
      // The 120 seconds are only an upper limit for slow machines; the wait ends with the signal.
      ASSERT_EQ(boosted.wait_for(std::chrono::seconds(120)), std::future_status::ready);
      ASSERT_TRUE(engine.StopProcess(1));
      EXPECT_EQ(engine.GetProcessStatus(), KVX_PROC_CANCELED);
      EXPECT_EQ(QvCheckTotals(engine.GetSizeTree()), "");
      continue;
    }
    engine.Wait(KVX_INFINITE);
    ASSERT_EQ(engine.GetProcessStatus(), KVX_PROC_COMPLETED);
    EXPECT_EQ(engine.GetFileScanner()->IsIoBoosted(), 1);
    EXPECT_EQ(engine.GetFileScanner()->GetActiveThreads(), KVP_GetMaxProcThreads(0));
    EXPECT_EQ(QvTreeDump(engine.GetSizeTree()), expected);
    EXPECT_EQ(QvCheckTotals(engine.GetSizeTree()), "");
  }
}

}  // namespace
