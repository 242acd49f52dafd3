// The report worker on a local store: loads, exports, imports and deletes of
// its reports, and the chart list of a loaded report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fifo_reader.h"
#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/reports/KVX_SizeReportWorker.h"
#include "libtrestle/cls/KVX_ChartList.h"

namespace fs = std::filesystem;

namespace {

// Drives report workers against a store kept in a temporary home and checks what each operation
// leaves in the index, on disk and in the captured messages. A start call returns 1 even when the
// operation then fails, so the tests read the outcome only after Finish has waited for the worker.
// Add puts reports with known owners and file counts into the store for the load, export and
// delete steps. The chart tests give the worker no store, as they chart a report held in memory.
bool HasMessage(const QvReportCapture& capture, const std::string& text) {
  for (const auto& message : capture.Messages())
    if (message.text.find(text) != std::string::npos) return true;
  return false;
}

// Uses EXPECT_EQ because an ASSERT macro returns without a value and cannot stand in a function
// that returns one. A wait that runs out is recorded as a failure, and the status is still
// returned: 1 for an operation that succeeded, 0 for one that failed.
uint32_t Finish(KVX_SizeReportWorker* worker) {
  EXPECT_EQ(1u, worker->Wait(60000));
  return worker->GetProcessStatus();
}

class ReportWorker : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs on a store that did not
  // open.
  void SetUp() override { ASSERT_TRUE(store.Init()); }

  // The report holds files + 1 files, as bob adds one: Add("srv-01", 3) gives the 4 files the load
  // test expects.
  uint32_t Add(const std::string& host, uint32_t files) {
    QvReportSpec spec;
    spec.host = host;
    spec.owners = {{"alice", files}, {"bob", 1}};
    return QvAddReport(&store, spec);
  }

  // Built in this order and destroyed in reverse: the config takes its path from the home and the
  // store takes its user from the config, so neither may move above what it uses.
  QvTempHome home;
  QvStoreConfig config{home.Path()};
  KVX_SizeReportManager store{nullptr, config.User(), nullptr};
};

}  // namespace

TEST_F(ReportWorker, LoadsStoredReportsAndRefusesUnknownIds) {
  const uint32_t id = Add("srv-01", 3);
  KVX_SizeReport report(nullptr, config.User(), nullptr);
  KVX_SizeReportWorker worker(nullptr, config.User(), nullptr, &store);
  ASSERT_EQ(1, worker.LoadReport(id, &report));
  ASSERT_EQ(1u, Finish(&worker));
  EXPECT_STREQ("srv-01", report.GetHostName());
  EXPECT_EQ(4u, worker.GetTotalFiles());
  EXPECT_EQ(100u, worker.GetProgress());

  QvReportCapture capture;
  // The start is accepted although no report has this id. The refusal shows later, in the status
  // and the message.
  ASSERT_EQ(1, worker.LoadReport(id + 7, &report));
  EXPECT_EQ(0u, Finish(&worker));
  EXPECT_TRUE(HasMessage(capture, "KVX_SizeReportWorker::DoLoadReport: Invalid report id - " + std::to_string(id + 7)));
  // The message that names the id must stand alone, without the general load failure beside it.
  EXPECT_FALSE(HasMessage(capture, "Cannot load report"));
  EXPECT_STREQ("Operation Failed", worker.GetStatusString());
}

// The steps build on each other: the files exported to out are what the import reads back once the
// delete has emptied the index.
TEST_F(ReportWorker, ExportImportAndDeleteThroughTheStore) {
  const uint32_t first = Add("srv-01", 2);
  Add("srv-02", 1);
  const std::string out = home.File("out");
  fs::create_directories(out);
  KVX_SizeReportWorker worker(nullptr, config.User(), nullptr, &store);
  KVX_SizeReportIndex* index = store.GetReportIndex();
  ASSERT_EQ(1, worker.ExportReports(index, 3, out.c_str()));
  ASSERT_EQ(1u, Finish(&worker));
  char name[64];
  // The id is padded to six digits, so id 1 gives quorvella_report_000001.qvr.
  snprintf(name, sizeof name, "quorvella_report_%06u.qvr", first);
  KVX_SizeReport saved(nullptr, config.User(), nullptr);
  uint32_t error = 0;
  ASSERT_EQ(1, saved.Load((out + "/" + name).c_str(), 1, nullptr, &error));
  EXPECT_STREQ("srv-01", saved.GetHostName());

  // A FIFO another user planted at an export's name, in a folder every user
  // may write, is never written through: the report is not written and is
  // named with whose file holds its name; the planter reads nothing.
  if (geteuid() == 0) {
    // Giving a file to another user takes root, so other runs skip this block.
    const std::string shared = home.File("shared");
    fs::create_directories(shared);
    // Set by chmod because the umask could clear bits from the mode at creation. 01777 is the
    // sticky, world-writable mode usual for /tmp.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    for (const auto& [format, ext] : {std::pair<uint32_t, const char*>{3, "qvr"}, {0, "html"}}) {
      SCOPED_TRACE(ext);
      snprintf(name, sizeof name, "/quorvella_report_%06u.%s", first, ext);
      const std::string planted = shared + name;
      // The reader has to be in place before the export. A FIFO with a reader opens for writing
      // without blocking, so a worker that wrote through it would get on with it and its bytes
      // would turn up in planter.Finish().
      QvFifoReader planter(planted);
      ASSERT_TRUE(planter.IsOpen());
      // The message expected below names the owner as nobody, so uid 65534 must resolve to that
      // name on the machine.
      ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
      QvReportCapture refused;
      ASSERT_EQ(1, worker.ExportReports(index, format, shared.c_str()));
      // An export that leaves a report out still ends with status 1. The kept list is where the
      // omission shows.
      EXPECT_EQ(1u, Finish(&worker));
      // Must be fatal, as the next check reads element 0.
      ASSERT_FALSE(worker.GetKeptReports().empty());
      EXPECT_EQ(worker.GetKeptReports()[0], std::make_pair(first, planted + " is there already (a FIFO of nobody)"));
      EXPECT_EQ(planter.Finish(), "");
      // The export may neither remove nor replace the entry it found under the name.
      EXPECT_TRUE(fs::is_fifo(planted));
      fs::remove(planted);
    }
  }

  // The index's own list: every record goes though the delete removes items under the walk.
  ASSERT_EQ(1, worker.DeleteReports(index));
  ASSERT_EQ(1u, Finish(&worker));
  EXPECT_EQ(0u, index->Count());

  KVX_List<uint32_t> files;
  for (const auto& entry : fs::directory_iterator(out)) files.AddItemToTail(0, entry.path().c_str());
  // Three paths for two real files: the missing one must not turn the status to 0 or stop the
  // others, so the count ends at 2.
  files.AddItemToTail(0, (out + "/missing.qvr").c_str());
  ASSERT_EQ(1, worker.ImportReports(&files));
  ASSERT_EQ(1u, Finish(&worker));
  EXPECT_EQ(2u, index->Count());
  ASSERT_EQ(1, worker.ImportReports(&files));  // the same reports again: skipped
  ASSERT_EQ(1u, Finish(&worker));
  EXPECT_EQ(2u, index->Count());
}

TEST_F(ReportWorker, ChartListHoldsSpaceThenFilesPerMode) {
  QvReportSpec spec;
  spec.owners = {{"alice", 2}, {"bob", 1}};
  KVX_SizeReport report(nullptr, config.User(), nullptr);
  QvMakeReport(&report, spec);
  KVX_List<uint32_t> modes;
  modes.AddItemToTail(100);
  modes.AddItemToTail(103);
  KVX_ChartList charts;
  KVX_SizeReportWorker worker(nullptr, config.User(), nullptr, nullptr);
  ASSERT_EQ(1, worker.BuildChartList(&report, &modes, &charts));
  ASSERT_EQ(1u, Finish(&worker));
  ASSERT_EQ(4u, charts.Count());
  // Two charts for each mode, in the order the modes were added. The loop compares by position, so
  // 100/0, 100/1, 103/0, 103/1 is part of what is tested.
  const struct {
    uint32_t mode, kind;
    const char* title;
  } expected[] = {{100, 0, "Disk Space Usage Per File Extension"},
                  {100, 1, "Number of Files Per File Extension"},
                  {103, 0, "Disk Space Usage Per User"},
                  {103, 1, "Number of Files Per User"}};
  auto* item = charts.GetHead();
  for (const auto& e : expected) {
    KVX_ChartData* chart = item->GetPayload();
    EXPECT_EQ(e.mode, chart->GetClsMode());
    EXPECT_EQ(e.kind, chart->GetChartMode());
    EXPECT_STREQ(e.title, chart->GetTitle());
    KVX_ChartData* found = nullptr;
    // Looking a chart up by its own id must give the same object back. If two charts shared an id,
    // at least one of these lookups would return the other.
    EXPECT_EQ(1, charts.GetChart(chart->GetChartId(), &found));
    EXPECT_EQ(chart, found);
    item = item->GetNext();
  }
  // Owners: alice 2 files of 100 bytes, bob 1.
  KVX_ChartData* users = charts.GetTail()->GetPayload();
  // The tail is the 103/1 chart, so its values are file counts and not bytes: 2 for alice, where
  // the space chart would hold 200.
  std::vector<std::pair<std::string, uint64_t>> values;
  for (auto* v = users->GetValueList()->GetHead(); v != nullptr; v = v->GetNext())
    values.emplace_back(v->GetPayload()->name, v->GetPayload()->value);
  // Sorted by name, so the check does not depend on the order in which the chart lists the owners.
  std::sort(values.begin(), values.end());
  EXPECT_EQ((std::vector<std::pair<std::string, uint64_t>>{{"alice", 2}, {"bob", 1}}), values);

  KVX_SizeReportWorker bare(nullptr, config.User(), nullptr, nullptr);
  QvReportCapture capture;
  // A null report is accepted at the start as well, and fails only when the worker runs.
  ASSERT_EQ(1, bare.BuildChartList(nullptr, &modes, &charts));
  EXPECT_EQ(0u, Finish(&bare));
  EXPECT_TRUE(HasMessage(capture, "KVX_SizeReportWorker::DoBuildChartList: disk space analysis report is not set"));
}

TEST_F(ReportWorker, ChartListLooksUpOwnersOnceForAReportWithoutThem) {
  // A report of a real folder, so the owners can be asked of this machine.
  const std::string dir = home.File("tree");
  fs::create_directories(dir + "/sub");
  // The names on disk must match the tree entries added below, since the owners are looked up on
  // the real files.
  for (const char* name : {"a.txt", "b.txt", "sub/c.log"}) QvWriteBytes(dir + "/" + name, "12345");
  KVX_SizeReport report(nullptr, config.User(), nullptr);
  tagKVX_FILE_DATE dates = {1, 1, 1};
  KVX_SizeTree* root = nullptr;
  KVX_SizeTree* sub = nullptr;
  // The root carries the full path of the folder, which together with the names below it leads to
  // the real files. KVX_NO_ID leaves the owner of each entry open.
  ASSERT_TRUE(report.AddTreeDir(nullptr, dir.c_str(), &dates, 0x10, KVX_NO_ID, KVX_NO_ID, &root));
  ASSERT_TRUE(report.AddTreeFile(root, "a.txt", 5, &dates, 0x20, KVX_NO_ID, KVX_NO_ID));
  ASSERT_TRUE(report.AddTreeFile(root, "b.txt", 5, &dates, 0x20, KVX_NO_ID, KVX_NO_ID));
  ASSERT_TRUE(report.AddTreeDir(root, "sub", &dates, 0x10, KVX_NO_ID, KVX_NO_ID, &sub));
  ASSERT_TRUE(report.AddTreeFile(sub, "c.log", 5, &dates, 0x20, KVX_NO_ID, KVX_NO_ID));
  report.UpdateTotals();
  // Set by hand to what the tree holds: 3 files of 5 bytes, 15 in all.
  report.SetTotalFiles(3);
  report.SetTotalSpace(15);
  // Checked before the run, so that the 1 expected afterwards can only come from the worker.
  ASSERT_EQ(0, report.GetShowUsers());

  KVX_List<uint32_t> modes;
  modes.AddItemToTail(100);
  modes.AddItemToTail(103);
  KVX_ChartList charts;
  KVX_SizeReportWorker worker(nullptr, config.User(), nullptr, nullptr);
  ASSERT_EQ(1, worker.BuildChartList(&report, &modes, &charts));
  ASSERT_EQ(1u, Finish(&worker));
  EXPECT_EQ(1, report.GetShowUsers());
  EXPECT_EQ(1u, report.GetUserList()->Count());  // all files are ours
  // Three files, each looked up once, though two charts of mode 103 need the owners.
  EXPECT_EQ(3u, worker.GetUserFileCount());
  ASSERT_EQ(4u, charts.Count());
  KVX_ChartData* files = charts.GetTail()->GetPayload();
  EXPECT_EQ(103u, files->GetClsMode());
  EXPECT_EQ(1u, files->GetChartMode());
  ASSERT_EQ(1u, files->GetValueCount());
  EXPECT_EQ(3u, files->GetValueList()->GetHead()->GetPayload()->value);
  // The one user holds 3 of 3 files, hence 100 percent.
  EXPECT_DOUBLE_EQ(100.0, files->GetValueList()->GetHead()->GetPayload()->percent);
}
