// Comparing two scans of the same tree: which changes are recorded under
// which flags, with their values, paths and order; the change limit and a
// stop; a threaded run and its end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/profile_fixture.h"
#include "common/scan_fixture.h"
#include "libplinth/KVX_Event.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvcore/writers/KVX_SizeChangeManager.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"
#include "libqvcore/writers/summary_fixture.h"
#include "libtrestle/scan/KVX_FileScanner.h"
#include "libtrestle/scan/KVX_SizeManager.h"

namespace {

namespace fs = std::filesystem;

// Scans or builds two report trees, lets a change manager compare them and checks the recorded
// changes as a flat, ordered list. An entry holds a change type, a path with the scanned root
// shortened to a tilde, and two values whose meaning depends on the type: old and new amounts for
// totals and sizes, size and file count for new or deleted items. Trees come either from real
// folders scanned before and after an edit, or from memory where exact root paths matter. The
// comparison runs in the calling thread through DoCompare or on a worker through Compare, and a
// gate in the progress callback holds that worker still while its state is examined.
struct Seen {
  uint32_t type;
  std::string path;  // below the scanned root; "" for the report level
  uint64_t value1;
  uint64_t value2;
  bool operator==(const Seen& o) const {
    return type == o.type && path == o.path && value1 == o.value1 && value2 == o.value2;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Seen. Without it a failed comparison would print raw bytes instead of the entries.
void PrintTo(const Seen& s, std::ostream* out) {
  *out << "{" << s.type << ", \"" << s.path << "\", " << s.value1 << ", " << s.value2 << "}";
}

// Flattens the report's change list in its recorded order, so the comparisons check the order of
// changes as well as their content.
std::vector<Seen> Changes(KVX_SizeChangeReport* report, const std::string& root) {
  std::vector<Seen> seen;
  for (auto* item = report->GetChangeList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeChange* change = item->GetPayload();
    std::string path = change->GetName() != nullptr ? change->GetName() : "";
    // With the root /tmp/t/root, the path /tmp/t/root/a becomes ~/a. A path that does not begin
    // with the root gets a question mark, so a wrong prefix shows up as a mismatch instead of
    // being hidden.
    if (!path.empty()) path = path.compare(0, root.size(), root) == 0 ? "~" + path.substr(root.size()) : "?" + path;
    seen.push_back(Seen{change->GetChangeType(), path, change->GetValue1(), change->GetValue2()});
  }
  return seen;
}

// One scan of root with one thread (entries in directory order).
std::unique_ptr<KVX_SizeManager> Scan(const std::string& root, uint32_t dsc = KVX_DSC_EXACT) {
  auto engine = std::make_unique<KVX_SizeManager>(nullptr, nullptr, nullptr);
  KVX_SizeCommand command(nullptr);
  command.AddInputDir(root.c_str());
  command.SetMaxScanThreads(1);
  command.SetDirScanMode(KVX_SCAN_MODE_FT);
  command.SetDscMode(dsc);
  // The process is not started when Init fails. EXPECT is used because an ASSERT can stand only in
  // a function returning void, and this one returns the engine.
  EXPECT_TRUE(engine->Init(&command) && engine->StartProcess());
  engine->Wait(KVX_INFINITE);
  EXPECT_EQ(engine->GetProcessStatus(), 1u);
  return engine;
}

// Creates missing parent folders first, so cases can name nested files directly. A failed ASSERT
// leaves just this helper, not the calling test, though the test is still marked as failed.
void Write(const std::string& path, size_t size) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(QvWriteFile(path, size)) << path;
}

TEST(ChangeCompare, ScansOfAChangedTree) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> before;
    std::function<void(const std::string&)> after;
    // Selects which kinds of change are recorded. The same grown file gives report and directory
    // totals under 15, but a single file entry with type 4 under 0x10.
    uint32_t flags;
    // In the case with limit 5, one file of 1 byte grows to 11 files with 1 + 10 * 2 = 21 bytes.
    // Four entries for totals come first, leaving room for one of the ten new files.
    uint32_t maxChanges;
    // For the grown file, 100 + 50 = 150 bytes become 300 + 50 = 350 at the report and the root,
    // while the folders a and a/b go from 100 to 300. File counts stay the same and so leave no
    // entry.
    std::vector<Seen> expected;
  } cases[] = {
      {"identical", [](const std::string& r) { Write(r + "/a/f", 10); Write(r + "/g", 5); },
       [](const std::string&) {}, 0x7F, 10000, {}},
      {"grown file, default flags",
       [](const std::string& r) { Write(r + "/a/b/f.txt", 100); Write(r + "/other.txt", 50); },
       [](const std::string& r) { Write(r + "/a/b/f.txt", 300); }, 15, 10000,
       {{0, "", 150, 350}, {2, "~", 150, 350}, {2, "~/a", 100, 300}, {2, "~/a/b", 100, 300}}},
      {"grown file, file sizes",
       [](const std::string& r) { Write(r + "/a/b/f.txt", 100); Write(r + "/other.txt", 50); },
       [](const std::string& r) { Write(r + "/a/b/f.txt", 300); }, 0x10, 10000, {{4, "~/a/b/f.txt", 100, 300}}},
      {"deleted file and directory, deleted files only",
       [](const std::string& r) { Write(r + "/gone.txt", 10); Write(r + "/olddir/in.txt", 40); Write(r + "/k", 1); },
       [](const std::string& r) { fs::remove(r + "/gone.txt"); fs::remove_all(r + "/olddir"); }, 0x40, 10000,
       {{8, "~/gone.txt", 10, 1}}},
      {"file turned into a directory",
       [](const std::string& r) { Write(r + "/x", 20); },
       [](const std::string& r) { fs::remove(r + "/x"); Write(r + "/x/inner", 5); }, 0x40 | 0x4, 10000,
       {{8, "~/x", 20, 1}}},
      {"names differing in case",
       [](const std::string& r) { Write(r + "/Docs/d.txt", 30); },
       [](const std::string& r) { fs::rename(r + "/Docs", r + "/docs"); }, 0x8 | 0x4, 10000,
       {{7, "~/Docs", 30, 1}, {5, "~/docs", 30, 1}}},
      {"limit of five",
       [](const std::string& r) { Write(r + "/seed", 1); },
       [](const std::string& r) { for (int i = 0; i < 10; ++i) Write(r + "/n" + std::to_string(i), 2); },
       0x1 | 0x2 | 0x20, 5, {{0, "", 1, 21}, {1, "", 1, 11}, {2, "~", 1, 21}, {3, "~", 1, 11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvScanTempDir dir;
    std::string root = dir.Path() + "/root";
    c.before(root);
    // Scan waits for its engine to finish, so the first report is complete before the tree is
    // changed underneath it.
    auto first = Scan(root);
    c.after(root);
    auto second = Scan(root);
    KVX_SizeChangeReport report(nullptr, nullptr, nullptr);
    report.SetChangeFlags(c.flags);
    report.SetMaxChanges(c.maxChanges);
    KVX_SizeChangeManager manager(nullptr, nullptr, nullptr, nullptr);
    uint32_t error = 0;
    EXPECT_EQ(manager.DoCompare(first->GetSizeReport(), second->GetSizeReport(), &report, nullptr, &error), 1);
    std::vector<Seen> seen = Changes(&report, root);
    if (c.maxChanges == 5) {
      // The fifth is the first new file, whichever the directory lists first.
      ASSERT_EQ(seen.size(), 5u);
      // Only the type of the fifth entry is certain. It is checked and taken off, so the other
      // four can be compared exactly.
      EXPECT_EQ(seen[4].type, 6u);
      seen.pop_back();
    }
    EXPECT_EQ(seen, c.expected);
  }
}

// A report tree made in memory: input "/" holding the given files.
struct RootReport {
  KVX_SizeReport report{nullptr, nullptr, nullptr};
  // The first letter of a name decides its folder: names beginning with s go into sub, others
  // directly under the root.
  explicit RootReport(const std::vector<std::pair<const char*, uint64_t>>& files) {
    KVX_SizeTree* root = QvAddDir(&report, nullptr, "/");
    KVX_SizeTree* sub = QvAddDir(&report, root, "sub");
    for (const auto& file : files) QvAddFile(&report, file.first[0] == 's' ? sub : root, file.first, file.second);
    // The tree's totals must be computed before they are copied into the report's own fields. The
    // directory count is set by hand: the root and sub.
    report.UpdateTotals();
    report.SetTotalSpace(report.GetSizeTree()->GetTotalSpace());
    report.SetTotalFiles(report.GetSizeTree()->GetTotalFiles());
    report.SetTotalDirs(2);
  }
};

TEST(ChangeCompare, RootPathsAndAStopBeforeTheWalk) {
  RootReport first({{"a.bin", 10}, {"s1", 5}});
  RootReport second({{"a.bin", 10}, {"s1", 9}, {"new.bin", 7}});
  KVX_SizeChangeReport report(nullptr, nullptr, nullptr);
  report.SetChangeFlags(0x7F);
  KVX_SizeChangeManager manager(nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(manager.DoCompare(&first.report, &second.report, &report, nullptr, nullptr), 1);
  // The second tree has 10 + 9 + 7 = 26 bytes in 3 files against 15 in 2. The walk goes down into
  // sub before it lists the root's new file, and the unchanged a.bin has no entry. Paths under the
  // root must hold one slash, as in ~/sub, not two.
  EXPECT_EQ(Changes(&report, ""),
            (std::vector<Seen>{{0, "", 15, 26},
                               {1, "", 2, 3},
                               {2, "~/", 15, 26},
                               {3, "~/", 2, 3},
                               {2, "~/sub", 5, 9},
                               {4, "~/sub/s1", 5, 9},
                               {6, "~/new.bin", 7, 1}}));
  EXPECT_EQ(manager.GetProgress(), 100u);

  // Nothing signals this event later, so the stop is already in force when the comparison begins.
  KVX_Event stop(1, 1);
  KVX_SizeChangeReport stopped(nullptr, nullptr, nullptr);
  stopped.SetChangeFlags(0x7F);
  KVX_SizeChangeManager other(nullptr, nullptr, nullptr, nullptr);
  uint32_t error = 0;
  EXPECT_EQ(other.DoCompare(&first.report, &second.report, &stopped, &stop, &error), 1);
  // The report totals are recorded before the walk starts and remain after a stop. The call still
  // returns 1, so the return value does not tell a stopped comparison from a full one.
  EXPECT_EQ(Changes(&stopped, ""), (std::vector<Seen>{{0, "", 15, 26}, {1, "", 2, 3}}));
}

TEST(ChangeCompare, ScansThatCountedSpaceDifferentlySaySoFirstAndCompareNoSizes) {
  QvScanTempDir dir;
  const std::string root = dir.Path() + "/t";
  Write(root + "/a.bin", 5000);
  Write(root + "/sub/b.bin", 70000);
  Write(root + "/sub/c.bin", 1);
  auto exact = Scan(root, KVX_DSC_EXACT);
  auto disk = Scan(root, KVX_DSC_DISK);
  // Guards the test's premise: if both ways of counting gave the same total on this file system,
  // the cases below would prove nothing.
  ASSERT_NE(exact->GetSizeReport()->GetTotalSpace(), disk->GetSizeReport()->GetTotalSpace());
  const struct {
    KVX_SizeReport* first;
    KVX_SizeReport* second;
    const char* said;  // the first result; nothing when null
  } cases[] = {
      {exact->GetSizeReport(), disk->GetSizeReport(),
       "Exact File Size in the first report, Actual Size on Disk in the second: sizes are not compared"},
      {disk->GetSizeReport(), exact->GetSizeReport(),
       "Actual Size on Disk in the first report, Exact File Size in the second: sizes are not compared"},
      {exact->GetSizeReport(), exact->GetSizeReport(), nullptr},
  };
  for (const auto& c : cases) {
    KVX_SizeChangeReport report(nullptr, nullptr, nullptr);
    report.SetChangeFlags(0x7F);
    KVX_SizeChangeManager manager(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(manager.DoCompare(c.first, c.second, &report, nullptr, nullptr), 1);
    // Nothing changed on disk: no change, not one per file.
    EXPECT_EQ(Changes(&report, root), std::vector<Seen>{});
    // Size comparison is left out for such a pair without altering the flags the caller set on the
    // report.
    EXPECT_EQ(report.GetChangeFlags(), 0x7Fu);
    // The notice has to be the first result. For two reports counted alike, a first result still
    // exists but is a different one.
    const KVX_Field* first = report.GetResults()->GetHead();
    ASSERT_NE(first, nullptr);
    if (c.said != nullptr) {
      EXPECT_STREQ(first->GetName(), "Space Counted");
      EXPECT_STREQ(first->GetValue(), c.said);
    } else {
      EXPECT_STRNE(first->GetName(), "Space Counted");
    }
  }
}

// Holds the worker in its first progress report until released.
class Gate : public KVX_ProgressObj {
 public:
  uint32_t GetProgress() override { return 0; }
  // Called on the worker's thread. It announces its arrival, then sleeps until the gate opens; as
  // the gate does not close again, later calls pass straight through.
  void SetProgress(uint32_t) override {
    std::unique_lock<std::mutex> lock(m_lock);
    m_entered = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_open; });
    // Counted after the wait, so a call still held at the gate is not yet included.
    ++m_calls;
  }
  uint32_t GetProcessStatus() override { return 0; }
  const char* GetStatusString() override { return ""; }
  // The flag stays set once the worker has arrived, so this returns at once if the worker got
  // there first and no wake-up can be missed.
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_entered; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_open = true;
    m_changed.notify_all();
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_entered = false;
  bool m_open = false;
  int m_calls = 0;
};

TEST(ChangeCompare, ThreadedRunRefusesASecondStartAndEndsBeforeItsManager) {
  RootReport first({{"a.bin", 10}, {"s1", 5}});
  RootReport second({{"a.bin", 12}, {"s1", 9}});
  KVX_SizeChangeReport report(nullptr, nullptr, nullptr);
  Gate gate;
  {
    // The gate is declared outside this block and so outlives the manager, whose worker calls into
    // it.
    KVX_SizeChangeManager manager(nullptr, nullptr, nullptr, &gate);
    EXPECT_EQ(manager.GetProcessStatus(), 10u);
    EXPECT_STREQ(manager.GetStatusString(), "Idle");
    ASSERT_EQ(manager.Compare(&first.report, &second.report, &report), 1);
    // Without this wait the checks below would race with the start of the thread. Now the worker
    // is known to be in the middle of its run.
    gate.WaitEntered();
    EXPECT_EQ(manager.GetProcessStatus(), 11u);
    EXPECT_STREQ(manager.GetStatusString(), "Operation In Progress, Please Wait ...");
    {
      QvReportCapture capture;
      // The second start returns 0 and reports an error, while the run already under way keeps its
      // report and goes on.
      EXPECT_EQ(manager.Compare(&first.report, &second.report, &report), 0);
      EXPECT_TRUE(capture.Contains("KVX_SizeChangeManager::Compare: already running"));
    }
    // The gate must open before the wait below; in the other order the worker would stay held and
    // the wait would not end.
    gate.Open();
    manager.KVX_ThreadObj::Wait(KVX_INFINITE);
    EXPECT_EQ(manager.GetProcessStatus(), 1u);
    EXPECT_EQ(manager.GetProgress(), 100u);
    // The count is read after the thread has ended, so the worker is no longer adding to the list.
    EXPECT_GT(report.GetChangeCount(), 0u);
  }

  // Destroyed while its worker is held: the destructor waits for the worker.
  Gate held;
  KVX_SizeChangeReport other(nullptr, nullptr, nullptr);
  auto manager = std::make_unique<KVX_SizeChangeManager>(nullptr, nullptr, nullptr, &held);
  ASSERT_EQ(manager->Compare(&first.report, &second.report, &other), 1);
  held.WaitEntered();
  std::atomic<bool> opened{false};
  // The flag is set before the gate opens. Whoever sees the worker finish can therefore rely on
  // finding it true.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    opened = true;
    held.Open();
  });
  // The destructor has to block here for about 50 ms, until the opener lets the worker go. Had it
  // returned early, the flag checked next would still be false.
  manager.reset();
  EXPECT_TRUE(opened.load());
  int calls = held.Calls();
  // The thread must be joined before its object goes out of scope, or the program would be
  // terminated. The unchanged count afterwards shows that no progress call came after the manager
  // was gone.
  opener.join();
  EXPECT_EQ(held.Calls(), calls);
}

}  // namespace
