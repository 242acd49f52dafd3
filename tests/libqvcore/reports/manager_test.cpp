// The report manager on a private reports folder: trimming, the cache of
// loaded reports, reports modes, displays, view ids, imports of uploaded
// files and deleting every report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/deep_path.h"
#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"

namespace {

namespace fs = std::filesystem;

// Tests a report store opened on a temporary folder, judging each result by the index list, the
// files on disk and the captured log messages. SetUp opens the store before each test body, and
// the helpers then turn an id into a file path, list the stored ids or try a load. Tests that need
// another limit, another folder or a restart build further managers of their own, over their own
// config or the fixture's. Ids count up from 0 in a new folder, so many expected ids and file
// names are written out as literals.
class ReportManager : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on a store that did
  // not open.
  void SetUp() override { ASSERT_TRUE(store.Init()); }

  // Also used for ids whose report is already deleted, to check that the file went too.
  std::string FileOf(uint32_t id) {
    char path[4096];
    store.BuildReportFileName(id, path, sizeof(path));
    return path;
  }
  // Gives the ids in the order of the index list. Comparisons with it therefore check the order as
  // well as which reports are there.
  std::vector<uint32_t> Ids() {
    std::vector<uint32_t> ids;
    for (auto* item = store.GetReportIndex()->GetHead(); item != nullptr; item = item->GetNext())
      ids.push_back(item->GetId());
    return ids;
  }
  // More than a query: a load that succeeds may put the report in the cache and push another out,
  // so the order of calls matters to the cache test. The guard is held only during the call, and
  // the report pointer is not handed on.
  int Loads(uint32_t id) {
    auto guard = store.GetGuard();
    KVX_SizeReport* report = nullptr;
    return store.GetReport(0, id, &report);
  }

  // The order of these three members matters: config is built from the path of home, and store
  // from the user config. They are destroyed in reverse, so the store ends while its config and
  // folder still exist.
  QvTempHome home;
  QvStoreConfig config{home.Path()};
  KVX_SizeReportManager store{nullptr, config.User(), nullptr};
};

// What was stored first goes, whatever the report times; the report just
// stored stays.
TEST_F(ReportManager, TrimKeepsTheNewestReportsWithTheirFiles) {
  // Four reports are added per case. A limit of 3 drops id 0, a limit of 1 leaves id 3, and 0
  // means no limit. The rows with times tell age by storing from age by report time: with limit 2
  // and seconds 9, 1, 5, 3, trimming by time would keep ids 0 and 2, but 2 and 3 must stay.
  struct {
    uint32_t limit;
    std::vector<uint32_t> kept;
    std::vector<const char*> times;  // of ids 0 to 3; none: one time for all
  } cases[] = {{3, {1, 2, 3}, {}},
               {0, {0, 1, 2, 3}, {}},
               {1, {3}, {}},
               {3, {1, 2, 3}, {"10:00:09", "10:00:01", "10:00:05", "10:00:07"}},
               {2, {2, 3}, {"10:00:09", "10:00:01", "10:00:05", "10:00:03"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.times.size());
    // A new folder per case makes the ids start at 0 again.
    QvTempHome folder;
    QvStoreConfig limited(folder.Path());
    limited.User()->SetMaxReportsInDatabase(c.limit);
    KVX_SizeReportManager trimmed(nullptr, limited.User(), nullptr);
    ASSERT_TRUE(trimmed.Init());
    uint32_t last = KVX_NO_ID;
    for (size_t i = 0; i < 4; ++i) {
      QvReportSpec spec;
      if (!c.times.empty()) spec.time = c.times[i];
      last = QvAddReport(&trimmed, spec);
    }
    // Trimming gives no id back: the fourth report gets id 3 even when the limit left only one
    // report in the store.
    EXPECT_EQ(last, 3u);
    std::vector<uint32_t> ids;
    for (auto* item = trimmed.GetReportIndex()->GetHead(); item != nullptr; item = item->GetNext())
      ids.push_back(item->GetId());
    EXPECT_EQ(ids, c.kept);
    // All four ids are checked, so a file left behind by a trimmed report fails as surely as a
    // missing file of a kept one.
    for (uint32_t id = 0; id < 4; ++id) {
      char path[4096];
      trimmed.BuildReportFileName(id, path, sizeof(path));
      bool kept = std::find(c.kept.begin(), c.kept.end(), id) != c.kept.end();
      EXPECT_EQ(fs::exists(path), kept) << path;
    }
  }
}

TEST_F(ReportManager, CacheHoldsTheTwoLatestLoads) {
  uint32_t a = QvAddReport(&store), b = QvAddReport(&store), c = QvAddReport(&store);
  {
    // The guard is held while the two pointers are compared. Equal pointers mean the second call
    // was served from the cache, not by a second load.
    auto guard = store.GetGuard();
    KVX_SizeReport* first = nullptr;
    KVX_SizeReport* again = nullptr;
    ASSERT_TRUE(store.GetReport(0, a, &first));
    ASSERT_TRUE(store.GetReport(0, a, &again));
    EXPECT_EQ(first, again);
  }
  // Loading b and then c after a fills both places of the cache and pushes a out.
  ASSERT_TRUE(Loads(b));
  ASSERT_TRUE(Loads(c));
  // Without their files only cached reports can still be had.
  std::string saved = QvReadBytes(FileOf(a));
  for (uint32_t id : {a, b, c}) fs::rename(FileOf(id), FileOf(id) + ".away");
  // Touching b before c leaves b the older of the two, whether age is counted from the load or
  // from the last use, so b is the one to go when a is loaded again.
  EXPECT_TRUE(Loads(b));
  EXPECT_TRUE(Loads(c));
  EXPECT_FALSE(Loads(a));
  fs::rename(FileOf(a) + ".away", FileOf(a));
  EXPECT_TRUE(Loads(a));  // loads again and drops b
  EXPECT_TRUE(Loads(c));
  EXPECT_FALSE(Loads(b));
  EXPECT_TRUE(store.UnloadReport(0, c));
  // Unloading a report that is no longer cached succeeds as well. The file of c is still renamed
  // away, so the failed load that follows proves the cache let it go.
  EXPECT_TRUE(store.UnloadReport(0, c));
  EXPECT_FALSE(Loads(c));
}

TEST_F(ReportManager, ReportsModesOtherThanFilesAndDatabaseAreRefused) {
  // The id is a stored one, so the refusals below come from the mode and not from an unknown
  // report.
  uint32_t id = QvAddReport(&store);
  KVX_SizeReport report(nullptr, config.User(), nullptr);
  KVX_SizeReport* cached = nullptr;
  QvReportCapture log;
  EXPECT_FALSE(store.GetReport(2, id, &cached));
  EXPECT_FALSE(store.LoadReport(2, id, &report, nullptr));
  EXPECT_FALSE(store.DeleteReport(2, id, 1));
  EXPECT_FALSE(store.UnloadReport(2, id));
  for (const char* member : {"GetReport", "LoadReport", "DeleteReport", "UnloadReport"})
    EXPECT_TRUE(log.Contains(std::string("KVX_SizeReportManager::") + member + ": invalid reports mode - 2"))
        << member;
  // The refused delete must not have fallen through to the report files.
  EXPECT_TRUE(store.IsReportExists(0, id));

  // The database is off in this configuration.
  log.Clear();
  // Mode 1 is a known mode, so the call gets past the mode check and fails in the SQL member,
  // which the message names.
  EXPECT_FALSE(store.LoadReport(1, id, &report, nullptr));
  EXPECT_TRUE(log.Contains("KVX_SizeReportManager::LoadReportSql: SQL Database is not configured"));
  EXPECT_FALSE(store.GetReport(1, id, &cached));
  EXPECT_TRUE(log.Contains("KVX_SizeReportManager::GetReportSql: SQL Database is not configured"));

  // Cleared so that a message from the calls above cannot satisfy the check below.
  log.Clear();
  EXPECT_FALSE(store.LoadReport(0, 99, &report, nullptr));
  EXPECT_TRUE(log.Contains("KVX_SizeReportManager::LoadReportLocal: Invalid report ID - 99"));
}

// The record keeps the file's name alone: a folder far past its 259 bytes
// keeps, lists, loads and deletes its reports, and so after a restart.
TEST_F(ReportManager, AReportsFolderOfAnyLengthTheSystemTakesKeepsItsReports) {
  // Even the shortest folder is long enough to matter: 250 bytes plus the 18 of
  // "/report_000000.qvr" make 268, past the 259 a record holds. The longest gives 3018, still
  // within the 4096 byte path buffers used in these tests.
  for (size_t length : {250u, 1000u, 3000u}) {
    SCOPED_TRACE(length);
    const std::string deep = QvDeepPath(home.Path(), length);
    ASSERT_EQ(deep.size(), length);
    config.User()->SetReportsDirectory(deep.c_str());
    uint32_t first = KVX_NO_ID;
    {
      // This manager ends with its block, so the next one has to learn of the reports from what is
      // on disk, as after a restart.
      KVX_SizeReportManager far(nullptr, config.User(), nullptr);
      ASSERT_TRUE(far.Init());
      first = QvAddReport(&far);
      ASSERT_NE(first, KVX_NO_ID);
      // A second report shows later that the delete takes only the file of the first.
      ASSERT_NE(QvAddReport(&far), KVX_NO_ID);
    }
    KVX_SizeReportManager again(nullptr, config.User(), nullptr);
    ASSERT_TRUE(again.Init());
    ASSERT_EQ(again.GetReportCount(), 2u);
    KVX_SizeReportInfo* record = nullptr;
    ASSERT_TRUE(again.GetReportInfo(0, first, &record));
    EXPECT_STREQ(record->GetFileName(), "report_000000.qvr");
    KVX_SizeReport report(nullptr, config.User(), nullptr);
    EXPECT_TRUE(again.LoadReport(0, first, &report, nullptr));
    ASSERT_TRUE(again.DeleteReport(0, first, 1));
    EXPECT_FALSE(fs::exists(deep + "/report_000000.qvr"));
    EXPECT_TRUE(fs::exists(deep + "/report_000001.qvr"));
  }
}

TEST_F(ReportManager, DeletingWhatIsNotStoredChangesNothing) {
  QvAddReport(&store);
  uint32_t status = store.GetReportIndex()->GetReportsStatus();
  // Deleting an id that is not stored counts as success. The status goes up by one for each report
  // really deleted, so an equal status shows that nothing was counted.
  EXPECT_TRUE(store.DeleteReport(0, 42, 0));
  EXPECT_EQ(store.GetReportIndex()->GetReportsStatus(), status);
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{0}));
}

TEST_F(ReportManager, DisplaysLiveUntilTheirReportIsDeleted) {
  uint32_t id = QvAddReport(&store);
  auto guard = store.GetGuard();
  KVX_SizeReportDisplay* display = nullptr;
  KVX_SizeReportDisplay* same = nullptr;
  ASSERT_TRUE(store.GetReportDisplay(id, &display));
  EXPECT_EQ(display->GetChartMode(), 0u);
  // A value other than the initial 0 marks this display, so that a later request can be told to
  // return the same one.
  display->SetChartMode(3);
  ASSERT_TRUE(store.GetReportDisplay(id, &same));
  EXPECT_EQ(same, display);
  EXPECT_EQ(same->GetChartMode(), 3u);
  ASSERT_TRUE(store.DeleteReport(0, id, 1));
  // The display is asked for again because the earlier pointers may not outlive the delete. The
  // request succeeds though the report is gone, and mode 0 instead of 3 shows that the old
  // settings were dropped.
  ASSERT_TRUE(store.GetReportDisplay(id, &display));
  EXPECT_EQ(display->GetChartMode(), 0u);
}

TEST_F(ReportManager, ViewIdsAreNeverGivenOutTwice) {
  QvAddReport(&store);
  KVX_SizeReportView* view = nullptr;
  ASSERT_TRUE(store.AddReportView(0, 0, 0, 0, "", &view));
  EXPECT_EQ(view->GetViewId(), 0u);
  ASSERT_TRUE(store.AddReportView(0, 0, 0, 0, "", &view));
  EXPECT_EQ(view->GetViewId(), 1u);
  EXPECT_TRUE(store.DeleteReportView(0));
  ASSERT_TRUE(store.AddReportView(0, 0, 0, 0, "", &view));
  // Id 0 is free again after the delete, yet the next view gets 2.
  EXPECT_EQ(view->GetViewId(), 2u);
  {
    QvReportCapture log;
    // A refused view uses up no id: the next one added, after ClearAll, gets 3 and not 4. That
    // also shows that ClearAll does not restart the count.
    EXPECT_FALSE(store.AddReportView(0, 1, 9, 1, "x", &view));
    EXPECT_TRUE(log.Contains("KVX_SizeReportManager::AddReportView: refused for : no report field 9 to filter by"));
  }
  store.ClearAll();
  ASSERT_TRUE(store.AddReportView(0, 0, 0, 0, "", &view));
  EXPECT_EQ(view->GetViewId(), 3u);

  QvReportCapture log;
  // Unlike the delete of an unknown report, the delete of an unknown view fails and is logged.
  EXPECT_FALSE(store.DeleteReportView(7));
  EXPECT_TRUE(log.Contains("KVX_SizeReportManager::DeleteReportView: invalid view ID - 7"));
  EXPECT_FALSE(store.GetReportView(0, &view));
}

TEST_F(ReportManager, DeleteAllKeepsIdsStatusAndViews) {
  uint32_t ids[3];
  for (uint32_t& id : ids) id = QvAddReport(&store);
  KVX_SizeReportView* view = nullptr;
  ASSERT_TRUE(store.AddReportView(0, 0, 0, 0, "", &view));
  uint32_t status = store.GetReportIndex()->GetReportsStatus();
  ASSERT_TRUE(store.DeleteAllReports());
  EXPECT_EQ(store.GetReportCount(), 0u);
  // One step for each of the three deleted reports, not one for the whole call.
  EXPECT_EQ(store.GetReportIndex()->GetReportsStatus(), status + 3);
  for (uint32_t id : ids) EXPECT_FALSE(fs::exists(FileOf(id)));
  KVX_SizeReportView* kept = nullptr;
  ASSERT_TRUE(store.GetReportView(view->GetViewId(), &kept));
  // The view made before the delete still lists its three reports, though the store now counts
  // none.
  EXPECT_EQ(kept->GetReports()->Count(), 3u);
  EXPECT_EQ(QvAddReport(&store), ids[2] + 1);
}

// A report stored once is found again in the store it went to, whether it
// comes back as an object or as an upload; the label compared is the one it
// is stored under (the command's name when it has none). Only the store the
// mode names is written.
TEST_F(ReportManager, AReportAlreadyStoredIsNotStoredAgain) {
  QvReportSpec spec;
  spec.label = "";
  KVX_SizeReport report(nullptr, config.User(), nullptr);
  QvMakeReport(&report, spec);
  const std::string file = home.File("unlabelled.qvr");
  uint32_t error = 0;
  // Saved before the report is stored, so that the file keeps the empty label; the copies loaded
  // and uploaded below depend on that.
  ASSERT_TRUE(report.Save(file.c_str(), nullptr, nullptr, &error));
  uint32_t first = KVX_NO_ID;
  ASSERT_TRUE(store.AddReportEx(0, &report, &first, &error));

  KVX_SizeReport again(nullptr, config.User(), nullptr);
  ASSERT_TRUE(again.Load(file.c_str(), 1, nullptr, &error));
  ASSERT_STREQ(again.GetLabel(), "");
  // Reset before the call, so an id equal to the first can only have been set by the refusal
  // itself, which reports the id already stored.
  uint32_t id = KVX_NO_ID;
  EXPECT_FALSE(store.AddReportEx(0, &again, &id, &error));
  EXPECT_EQ(error, KVX_ERR_REPORT_EXISTS);
  EXPECT_EQ(id, first);
  char upload[4096] = {};
  ASSERT_TRUE(store.GetUploadFileName(5, upload, sizeof(upload)));
  // Overwriting lets the copy succeed whether or not a file already stands under the given name.
  fs::copy_file(file, upload, fs::copy_options::overwrite_existing);
  id = KVX_NO_ID;
  EXPECT_FALSE(store.ImportReport(0, 5, upload, &error, &id));
  EXPECT_EQ(error, KVX_ERR_REPORT_EXISTS);
  EXPECT_EQ(id, first);
  EXPECT_FALSE(fs::exists(upload)) << "the upload is not kept";
  EXPECT_EQ(Ids(), std::vector<uint32_t>{first});

  // The database (not set up here) and an unknown mode fail; the report
  // files gain nothing.
  QvReportCapture log;
  // Another host makes this a different report, so the failures below cannot come from the check
  // for a report already stored.
  spec.host = "srv-02";
  KVX_SizeReport other(nullptr, config.User(), nullptr);
  QvMakeReport(&other, spec);
  EXPECT_FALSE(store.AddReportEx(1, &other, &id, &error));
  EXPECT_TRUE(log.Contains("KVX_SizeReportManager::AddReportEx: SQL Database is not configured"));
  EXPECT_FALSE(store.AddReportEx(2, &other, &id, &error));
  EXPECT_TRUE(log.Contains("KVX_SizeReportManager::AddReportEx: invalid reports mode - 2"));
  EXPECT_EQ(Ids(), std::vector<uint32_t>{first});
}

// Uploads: a fresh name per request in the connection's staging folder, and
// only a name given to the importing connection, once.
TEST_F(ReportManager, ImportTakesOnlyNamesGivenToTheConnection) {
  KVX_SizeReport report(nullptr, config.User(), nullptr);
  QvReportSpec spec;
  spec.host = "uploaded";
  QvMakeReport(&report, spec);
  QvAddReport(&store);
  // Uses EXPECT because an ASSERT can only stand in a function that returns nothing, and this one
  // returns the name.
  auto given = [&](uint32_t connection) {
    char name[4096] = {};
    EXPECT_TRUE(store.GetUploadFileName(connection, name, sizeof(name)));
    return std::string(name);
  };
  auto saveReport = [&](const std::string& path) {
    uint32_t error = 0;
    ASSERT_TRUE(report.Save(path.c_str(), nullptr, nullptr, &error));
  };
  // Another report: the store takes a report once.
  KVX_SizeReport other(nullptr, config.User(), nullptr);
  spec.host = "uploaded-elsewhere";
  QvMakeReport(&other, spec);

  const std::string upload = given(17);
  const std::string staging = config.ReportsDir() + "/.upload/17";
  EXPECT_EQ(fs::path(upload).parent_path().string(), staging);
  const std::string damaged = given(17);
  EXPECT_NE(upload, damaged);
  saveReport(upload);
  QvWriteBytes(damaged, "not a report");
  const std::string otherConnection = given(18);
  {
    uint32_t error = 0;
    ASSERT_TRUE(other.Save(otherConnection.c_str(), nullptr, nullptr, &error));
  }
  // A whole report in the right folder: only the fact that its name was never given out can refuse
  // it.
  const std::string byHand = staging + "/placed.qvr";
  saveReport(byHand);

  // Refused: a file outside the staging folders, a link inside one, files
  // no name was given for, another connection's name, another spelling of
  // a given name, a given name that holds no report.
  QvWriteBytes(home.File("profile.qvx"), QvReadBytes(upload));
  fs::create_symlink(home.File("profile.qvx"), staging + "/linked.qvr");
  fs::create_directories(config.ReportsDir() + "/.upload/x");
  QvWriteBytes(config.ReportsDir() + "/.upload/x/named.qvr", QvReadBytes(upload));
  // Error 13 goes with the message that the path is no uploaded report file, 100144 with a given
  // name whose file holds no report. The row with "/../17/" leads to the same file as the upload,
  // so a path must match the given name as written, not just reach the same file.
  struct {
    std::string path;
    uint32_t error;
  } refused[] = {{home.File("profile.qvx"), 13},
                 {staging + "/linked.qvr", 13},
                 {config.ReportsDir() + "/.upload/x/named.qvr", 13},
                 {byHand, 13},
                 {otherConnection, 13},
                 {staging + "/../17/" + fs::path(upload).filename().string(), 13},
                 {FileOf(0), 13},
                 {damaged, 100144}};
  uint32_t status = store.GetReportIndex()->GetReportsStatus();
  for (const auto& r : refused) {
    QvReportCapture log;
    uint32_t id = 99, error = 0;
    EXPECT_FALSE(store.ImportReport(0, 17, r.path.c_str(), &error, &id)) << r.path;
    EXPECT_EQ(error, r.error) << r.path;
    if (r.error == 13) {
      EXPECT_TRUE(log.Contains("KVX_SizeReportManager::ImportReport: not an uploaded report file - " + r.path));
    }
  }
  EXPECT_EQ(store.GetReportIndex()->GetReportsStatus(), status);
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{0}));
  // A refused attempt by connection 17 leaves the file of connection 18 in place, which its owner
  // imports further down.
  EXPECT_TRUE(fs::exists(otherConnection));

  uint32_t id = KVX_NO_ID, error = 0;
  // The given name still works after the refused attempts, its other spelling included, and id 1
  // shows that none of them used up an id.
  ASSERT_TRUE(store.ImportReport(0, 17, upload.c_str(), &error, &id));
  EXPECT_EQ(id, 1u);
  EXPECT_FALSE(fs::exists(upload));
  KVX_SizeReportInfo* record = nullptr;
  ASSERT_TRUE(store.GetReportInfo(0, id, &record));
  EXPECT_STREQ(record->GetFileName(), "report_000001.qvr");
  EXPECT_EQ(store.GetReportIndex()->GetReportFilePath(record), FileOf(id));
  EXPECT_STREQ(record->GetHostName(), "uploaded");
  KVX_SizeReport loaded(nullptr, config.User(), nullptr);
  EXPECT_TRUE(store.LoadReport(0, id, &loaded, nullptr));
  // A name is imported once, even when a file is there again.
  saveReport(upload);
  // The file now repeats a report already stored, but the error is 13 and not the one for an
  // existing report: the name is checked before the content.
  EXPECT_FALSE(store.ImportReport(0, 17, upload.c_str(), &error, &id));
  EXPECT_EQ(error, 13u);
  // The connection that was given the name imports it.
  ASSERT_TRUE(store.ImportReport(0, 18, otherConnection.c_str(), &error, &id));
  EXPECT_EQ(id, 2u);

  // A cleared connection's names are forgotten with its folder.
  const std::string forgotten = given(17);
  saveReport(forgotten);
  // A copy outside the staging folder, since clearing the connection removes that folder with its
  // files.
  const std::string kept = home.File("forgotten.qvr");
  fs::copy_file(forgotten, kept);
  ASSERT_TRUE(store.ClearUploads(17));
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(fs::exists(home.File("profile.qvx")));  // the link's target stays
  // Folder and file are put back under the old name, so only the forgotten name is left as a
  // reason to refuse the import.
  fs::create_directories(staging);
  fs::copy_file(kept, forgotten);
  EXPECT_FALSE(store.ImportReport(0, 17, forgotten.c_str(), &error, &id));
  EXPECT_EQ(error, 13u);
  // A new start removes what connections left behind.
  given(3);
  KVX_SizeReportManager restarted(nullptr, config.User(), nullptr);
  ASSERT_TRUE(restarted.Init());
  // The whole staging tree goes at Init, including the folder 17 made again above and the folder x
  // that belongs to no connection.
  EXPECT_FALSE(fs::exists(config.ReportsDir() + "/.upload"));
}

}  // namespace
