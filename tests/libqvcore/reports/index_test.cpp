// The report index: its file and the ids and change counter it gives,
// keeping a damaged index aside and rebuilding it, report files it does not
// list added back or kept aside, lookups, filters and the values of filter
// pickers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/report_fixture.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_QvxFile.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"

namespace {

namespace fs = std::filesystem;

// Filled by position in the tests, so the order of the fields is part of every table below: {7,
// "srv", "nightly", "", "11:00:00", 5000} sets label, title, time and then absTime. A field put in
// the middle would silently shift the values after it.
struct Record {
  uint32_t id;
  std::string host;
  std::string label = "";
  std::string title = "";
  std::string time = "10:00:00";
  uint64_t absTime = 0;  // none, as older index records
  int ownRun = 0;        // brought in, as older index records
};

// A report file of the store's name for id in dir; its path.
std::string WriteReportFile(const std::string& dir, uint32_t id) {
  // The longest id has ten digits, which makes 22 characters and the ending zero, so 32 is enough.
  // The id is padded to six digits because that is the form the store gives its own files;
  // report_12.qvr below is not taken for one.
  char name[32];
  snprintf(name, sizeof name, "/report_%06u.qvr", static_cast<unsigned>(id));
  const std::string path = dir + name;
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  QvMakeReport(&report, QvReportSpec());
  uint32_t error = 0;
  // An EXPECT and not an ASSERT: gtest's ASSERT macros return without a value, which a function
  // returning a string cannot do.
  EXPECT_TRUE(report.Save(path.c_str(), nullptr, nullptr, &error)) << error;
  return path;
}

// An index object as the file holds it; with dir, each record names a
// report file written there, as a store's records do.
void FillIndexObject(KVX_ConfigObj* root, const std::vector<Record>& records, const std::string& dir = "") {
  // The children go in as the vector has them, neither sorted nor checked for repeats. The cases
  // need both: {4, 9, 2} tests that file order is kept, and {5, 5, 6} gives two children the same
  // name.
  for (const Record& r : records) {
    KVX_SizeReportInfo record;
    // Without dir the record names no file and nothing is written to disk, which is enough for the
    // lookup and filter tests: they work on an index object in memory.
    if (!dir.empty()) record.SetFileName(WriteReportFile(dir, r.id).c_str());
    record.SetReportId(r.id);
    record.SetHostName(r.host.c_str());
    record.SetLabel(r.label.c_str());
    record.SetReportTitle(r.title.c_str());
    // Date and input signature are the same in every record, so records of a test differ just in
    // what its table sets. IsReportExists and IsNewerReportExists are asked about these fixed
    // values further down.
    record.SetDate("2024/05/01");
    record.SetTime(r.time.c_str());
    record.SetInputSignature("sig");
    record.SetAbsTime(r.absTime);
    record.SetOwnRun(r.ownRun);
    record.Serialize(root->AddConfigObj(std::to_string(r.id).c_str()));
  }
}

// nextId: the next id the index keeps, as a store that gave out ids up to
// it would (0: none kept, the ids its records hold).
void WriteIndexFile(const std::string& dir, const std::vector<Record>& records, uint32_t nextId = 0) {
  // The cases call this before a store has run its Init, so the folder may not be there yet.
  fs::create_directories(dir);
  KVX_ConfigObj root("SizeReportIndex");
  FillIndexObject(&root, records, dir);
  // A failed ASSERT in a helper leaves the helper alone and not the test that called it; the test
  // goes on with the index file unwritten and fails at its own checks.
  if (nextId != 0) ASSERT_TRUE(root.AddField("NextReportId", nextId, 0));
  uint32_t error = 0;
  // The same type and format numbers that the case on the first reports reads back from an index
  // the store itself saved. The two places have to change together.
  ASSERT_TRUE(root.Save((dir + "/report_index.qvx").c_str(), 1017, 9, &error)) << error;
}

// Keeps the order of the list, so the comparisons below check the order of the reports as well as
// which ones are there. It reads the id of the list item, not the one inside the record.
std::vector<uint32_t> Ids(const KVX_List<KVX_SizeReportInfo*>* list) {
  std::vector<uint32_t> ids;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) ids.push_back(item->GetId());
  return ids;
}

std::vector<std::string> ChildNames(const KVX_ConfigObj* object) {
  std::vector<std::string> names;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext())
    names.push_back(field->GetName());
  return names;
}

// rfind with position 0 can match at the start of the name alone, so this is a plain prefix test.
// It is used for names whose ending is not known beforehand, such as those with a time after
// "corrupt-". Subfolders are not searched.
bool AnyFileStartsWith(const std::string& dir, const std::string& prefix) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

// prepare gets the folder before any store under test exists and lays out its files; check gets
// the store after a successful Init, with a log that holds what Init reported.
struct FileCase {
  const char* name;
  std::function<void(const std::string& dir)> prepare;
  std::function<void(KVX_SizeReportManager& store, const std::string& dir, const QvReportCapture& log)> check;
};

TEST(ReportIndexFiles, TableOfFolders) {
  const FileCase cases[] = {
      {"a missing folder is created and the index starts empty", [](const std::string&) {},
       [](KVX_SizeReportManager& store, const std::string& dir, const QvReportCapture&) {
         EXPECT_TRUE(fs::is_directory(dir));
         EXPECT_EQ(store.GetReportCount(), 0u);
         // Ids start at 0, so 0 is a real report id and cannot stand for "none"; KVX_NO_ID does
         // that.
         EXPECT_EQ(store.GetReportIndex()->GetNextReportId(), 0u);
         EXPECT_EQ(store.GetReportIndex()->GetReportsStatus(), 0u);
       }},
      {"the first reports are report_000000.qvr and children 0, 1", [](const std::string&) {},
       [](KVX_SizeReportManager& store, const std::string& dir, const QvReportCapture&) {
         EXPECT_EQ(QvAddReport(&store), 0u);
         EXPECT_EQ(QvAddReport(&store), 1u);
         EXPECT_TRUE(fs::exists(dir + "/report_000000.qvr"));
         EXPECT_TRUE(fs::exists(dir + "/report_000001.qvr"));
         // The stored root, name included.
         std::string body;
         uint32_t type = 0, format = 0, error = 0;
         // Read as a bare file and decoded into an object without a name, so that the type, the
         // format and the root's name all come from the stored bytes and not from the object doing
         // the reading.
         ASSERT_TRUE(KVX_QvxReadFile((dir + "/report_index.qvx").c_str(), &body, &type, &format, &error));
         EXPECT_EQ(type, 1017u);
         EXPECT_EQ(format, 9u);
         KVX_ConfigObj saved;
         ASSERT_TRUE(saved.DecodeRecord(body.data(), body.size()));
         EXPECT_STREQ(saved.GetName(), "SizeReportIndex");
         // The records, then the id the next report gets: the first report
         // writes the index, the second appends its own record to the
         // index's journal.
         EXPECT_EQ(ChildNames(&saved), (std::vector<std::string>{"0", "NextReportId"}));
         uint32_t next = 0;
         EXPECT_TRUE(saved.GetField("NextReportId", &next));
         // 1 and not 2, although two reports were added: this file was written after report 0, and
         // report 1 is in the journal. The index file alone can therefore be behind what the store
         // knows.
         EXPECT_EQ(next, 1u);
         EXPECT_TRUE(fs::exists(dir + "/report_index.qvx.journal"));
       }},
      {"ids 4, 9, 2 load in file order with next id 10 and status 3",
       [](const std::string& dir) { WriteIndexFile(dir, {{4, "a"}, {9, "b"}, {2, "c"}}); },
       [](KVX_SizeReportManager& store, const std::string&, const QvReportCapture&) {
         EXPECT_EQ(Ids(store.GetReportIndex()), (std::vector<uint32_t>{4, 9, 2}));
         // One above the highest id, 9, and not above the last one read, which would give 3 and
         // collide as soon as the store reached 4. The status goes up by one for each of the three
         // records loaded.
         EXPECT_EQ(store.GetReportIndex()->GetNextReportId(), 10u);
         EXPECT_EQ(store.GetReportIndex()->GetReportsStatus(), 3u);
       }},
      {"adding two and deleting one: status +3, next id +2",
       [](const std::string& dir) { WriteIndexFile(dir, {{4, "a"}, {9, "b"}, {2, "c"}}); },
       [](KVX_SizeReportManager& store, const std::string&, const QvReportCapture&) {
         KVX_SizeReportIndex* index = store.GetReportIndex();
         uint32_t status = index->GetReportsStatus();
         uint32_t next = index->GetNextReportId();
         uint32_t first = QvAddReport(&store);
         EXPECT_EQ(first, next);
         QvAddReport(&store);
         EXPECT_TRUE(store.DeleteReport(0, first, 1));
         // Two adds and one delete make three changes. The delete counts as a change but gives no
         // id back, so the next id goes from 10 to 12 although report 10 is gone.
         EXPECT_EQ(index->GetReportsStatus(), status + 3);
         EXPECT_EQ(index->GetNextReportId(), next + 2);
         // An id that is not indexed changes nothing.
         EXPECT_FALSE(index->DeleteReport(first));
         EXPECT_EQ(index->GetReportsStatus(), status + 3);
       }},
      {"temporary files of a killed save are ignored and removed, an administrator's like files kept",
       [](const std::string& dir) {
         WriteIndexFile(dir, {{1, "a"}});
         // The two files that must go have ".tmp-" and six characters after a name of the store's,
         // once with a dot in front and once without. The two that must stay lack the ".tmp-"
         // part, so a looser match on the leading dot or on a six-character ending would remove
         // them.
         QvWriteBytes(dir + "/.report_index.qvx.tmp-Ef34Gh", "half an index");
         QvWriteBytes(dir + "/report_000003.qvr.tmp-Zz9Yy8", "half a report");
         QvWriteBytes(dir + "/.report_index.qvx.backup", "the administrator's");
         QvWriteBytes(dir + "/report_index.qvx.Ab12Cd", "the administrator's");
       },
       [](KVX_SizeReportManager& store, const std::string& dir, const QvReportCapture&) {
         EXPECT_EQ(Ids(store.GetReportIndex()), (std::vector<uint32_t>{1}));
         EXPECT_FALSE(fs::exists(dir + "/.report_index.qvx.tmp-Ef34Gh"));
         EXPECT_FALSE(fs::exists(dir + "/report_000003.qvr.tmp-Zz9Yy8"));
         EXPECT_EQ(QvReadBytes(dir + "/.report_index.qvx.backup"), "the administrator's");
         EXPECT_EQ(QvReadBytes(dir + "/report_index.qvx.Ab12Cd"), "the administrator's");
         EXPECT_FALSE(AnyFileStartsWith(dir, "report_index.qvx.corrupt"));
         // 2 follows from record 1 alone: the temporary file carrying 000003 does not count as an
         // id given out, unlike the files kept aside in a later case.
         EXPECT_EQ(store.GetReportIndex()->GetNextReportId(), 2u);
       }},
      {"the next id outlives an empty store and a new start",
       [](const std::string& dir) {
         // The scratch home gives this first store a configuration, while its reports go to the
         // folder of the case. That is why the files are still there when the scratch home is gone
         // at the end of prepare.
         QvTempHome scratch;
         QvStoreConfig config(scratch.Path());
         config.User()->SetReportsDirectory(dir.c_str());
         KVX_SizeReportManager first(nullptr, config.User(), nullptr);
         ASSERT_TRUE(first.Init());
         for (int i = 0; i < 3; ++i) QvAddReport(&first);
         // Ids 0, 1 and 2 were given out and no record is left to work the next id out from. The 3
         // expected after the new start can only come from the next id the index keeps for itself.
         ASSERT_TRUE(first.DeleteAllReports());
       },
       [](KVX_SizeReportManager& store, const std::string&, const QvReportCapture&) {
         EXPECT_EQ(store.GetReportCount(), 0u);
         EXPECT_EQ(store.GetReportIndex()->GetNextReportId(), 3u);
         EXPECT_EQ(QvAddReport(&store), 3u);
       }},
      {"an index rebuilt from the files gives out no id of a report file kept aside",
       [](const std::string& dir) {
         WriteIndexFile(dir, {{1, "a"}});
         // The damaged index can no longer tell its next id, so the rebuild has to go by file
         // names. Record 1 alone would lead to 2; the file kept aside with 000006 raises that to
         // 7, so a new report cannot take an id that was already in use.
         QvWriteBytes(dir + "/report_000006.qvr.corrupt-20261214101010", "kept aside earlier");
         QvWriteBytes(dir + "/report_index.qvx", "QVXF but not really an index");
       },
       [](KVX_SizeReportManager& store, const std::string&, const QvReportCapture&) {
         EXPECT_EQ(Ids(store.GetReportIndex()), (std::vector<uint32_t>{1}));
         EXPECT_EQ(QvAddReport(&store), 7u);
       }},
      {"a delete whose index cannot be saved deletes nothing, and no later save takes its file",
       [](const std::string& dir) { WriteIndexFile(dir, {{1, "a"}, {2, "b"}}); },
       [](KVX_SizeReportManager& store, const std::string& dir, const QvReportCapture& log) {
         // The index is taken away here and not in prepare, because Init has to load it first: the
         // case is about saves that fail while the store is running.
         const std::string index = dir + "/report_index.qvx";
         const std::string saved = QvReadBytes(index);
         // A folder where the index goes: no save can put a file there.
         ASSERT_TRUE(fs::remove(index));
         fs::create_directories(index + "/in-the-way");
         const uint32_t status = store.GetReportIndex()->GetReportsStatus();
         EXPECT_FALSE(store.DeleteReport(0, 1, 1));
         EXPECT_FALSE(store.DeleteAllReports());
         uint32_t error = 0;
         EXPECT_FALSE(store.DeleteReports({2}, &error));
         EXPECT_NE(error, 0u);
         EXPECT_TRUE(log.Contains("Cannot save report index file - " + index));
         // The records and the status are as they were before the three failed deletes. Anyone who
         // watches the status must not see a change that did not happen.
         EXPECT_EQ(Ids(store.GetReportIndex()), (std::vector<uint32_t>{1, 2}));
         EXPECT_EQ(store.GetReportIndex()->GetReportsStatus(), status);
         EXPECT_TRUE(fs::exists(dir + "/report_000001.qvr"));
         fs::remove_all(index);
         ASSERT_TRUE(QvWriteBytes(index, saved));
         // This save works again, and the checks after it make sure that it does not carry out the
         // earlier deletes: files 1 and 2 must not be left on a list of files to remove at the
         // next good save. The id is 3, so the failed deletes used none up.
         EXPECT_EQ(QvAddReport(&store), 3u);
         EXPECT_TRUE(fs::exists(dir + "/report_000001.qvr"));
         EXPECT_TRUE(fs::exists(dir + "/report_000002.qvr"));
         KVX_SizeReport report(nullptr, store.GetUserConfig(), nullptr);
         EXPECT_TRUE(store.LoadReport(0, 1, &report, nullptr));
       }},
      {"a repeated id is read once, with a warning",
       [](const std::string& dir) { WriteIndexFile(dir, {{5, "first"}, {5, "second"}, {6, "third"}}); },
       [](KVX_SizeReportManager& store, const std::string&, const QvReportCapture& log) {
         // The first record of an id wins and the later one is dropped at load, which the host
         // name "first" shows. If both were kept, deleting report 5 would uncover the second one.
         EXPECT_EQ(Ids(store.GetReportIndex()), (std::vector<uint32_t>{5, 6}));
         KVX_SizeReportInfo* record = nullptr;
         ASSERT_TRUE(store.GetReportInfo(0, 5, &record));
         EXPECT_STREQ(record->GetHostName(), "first");
         EXPECT_TRUE(log.Contains("repeated or invalid report id skipped - 5"));
         // Deleting the id leaves no second record behind.
         EXPECT_TRUE(store.DeleteReport(0, 5, 1));
         EXPECT_FALSE(store.IsReportExists(0, 5));
       }},
      {"a damaged index is kept aside and rebuilt from the report files",
       [](const std::string& dir) {
         QvTempHome scratch;
         QvStoreConfig config(scratch.Path());
         config.User()->SetReportsDirectory(dir.c_str());
         {
           // Stopped before the damage: its stop writes the index whole.
           KVX_SizeReportManager first(nullptr, config.User(), nullptr);
           ASSERT_TRUE(first.Init());
           for (const char* host : {"h0", "h1", "h2"}) {
             QvReportSpec spec;
             spec.host = host;
             QvAddReport(&first, spec);
           }
           // Removes report 1 and its file, so the rebuild has a gap to deal with: it must come up
           // with 0 and 2 and not number the files anew.
           first.DeleteReport(0, 1, 1);
         }
         QvWriteBytes(dir + "/report_index.qvx", "QVXF but not really an index");
       },
       [](KVX_SizeReportManager& store, const std::string& dir, const QvReportCapture& log) {
         EXPECT_EQ(Ids(store.GetReportIndex()), (std::vector<uint32_t>{0, 2}));
         KVX_SizeReportInfo* record = nullptr;
         ASSERT_TRUE(store.GetReportInfo(0, 2, &record));
         EXPECT_STREQ(record->GetHostName(), "h2");
         // The record holds the bare file name, and GetReportFilePath puts the reports folder in
         // front of it. Records filled from a full path by WriteReportFile are the other form a
         // record is given here.
         EXPECT_STREQ(record->GetFileName(), "report_000002.qvr");
         EXPECT_EQ(store.GetReportIndex()->GetReportFilePath(record), dir + "/report_000002.qvr");
         EXPECT_EQ(store.GetReportIndex()->GetNextReportId(), 3u);
         EXPECT_TRUE(AnyFileStartsWith(dir, "report_index.qvx.corrupt-"));
         EXPECT_TRUE(log.Contains("report index rebuilt from 2 report files"));
         KVX_ConfigObj saved("x");
         uint32_t error = 0;
         // Nothing was added since Init, so the readable index found here was saved by the rebuild
         // itself, in place of the damaged one that was moved aside.
         EXPECT_TRUE(saved.Load((dir + "/report_index.qvx").c_str(), &error));
         KVX_SizeReport report(nullptr, store.GetUserConfig(), nullptr);
         EXPECT_TRUE(store.LoadReport(0, 2, &report, nullptr));
       }},
      {"a damaged report file the index does not list is kept aside and its id never given again",
       [](const std::string& dir) {
         // Id 7 was given out, its record never saved.
         WriteIndexFile(dir, {{1, "a"}}, 8);
         QvWriteBytes(dir + "/report_000007.qvr", "a report saved before its index");
       },
       [](KVX_SizeReportManager& store, const std::string& dir, const QvReportCapture& log) {
         EXPECT_EQ(Ids(store.GetReportIndex()), (std::vector<uint32_t>{1}));
         EXPECT_FALSE(fs::exists(dir + "/report_000007.qvr"));
         std::string kept;
         // The ending after "corrupt-" differs from run to run, so the file is looked up by its
         // prefix. The full path is needed for the next checks: the bytes must be unchanged and
         // the log must name this very file.
         for (const auto& entry : fs::directory_iterator(dir))
           if (entry.path().filename().string().rfind("report_000007.qvr.corrupt-", 0) == 0) kept = entry.path();
         ASSERT_FALSE(kept.empty());
         EXPECT_EQ(QvReadBytes(kept), "a report saved before its index");
         EXPECT_TRUE(log.Contains("damaged report file not in the report index kept as " + kept));
         // 8 is the next id kept in the index. The file with id 7 was moved aside and not reused,
         // even though no record with 7 exists.
         EXPECT_EQ(QvAddReport(&store), 8u);
       }},
      {"a report file in the form's first version is added back and loads",
       [](const std::string& dir) {
         WriteIndexFile(dir, {{1, "a"}}, 5);
         QvWriteBytes(dir + "/report_000004.qvr",
                      QvReadBytes(std::string(QV_TEST_SOURCE_DIR) + "/data/report_v1/filled.qvr"));
       },
       [](KVX_SizeReportManager& store, const std::string& dir, const QvReportCapture& log) {
         EXPECT_EQ(Ids(store.GetReportIndex()), (std::vector<uint32_t>{1, 4}));
         EXPECT_TRUE(log.Contains("report file added back to the report index - " + dir + "/report_000004.qvr"));
         KVX_SizeReport report(nullptr, store.GetUserConfig(), nullptr);
         ASSERT_TRUE(store.LoadReport(0, 4, &report, nullptr));
         EXPECT_STREQ(report.GetHostName(), "fileserver");
         EXPECT_EQ(report.GetSizeTree()->GetTotalFiles(), 209u);
       }},
      {"a whole report file the index does not list is added back, in id order, and trimmed like the others",
       [](const std::string& dir) {
         QvTempHome scratch;
         QvStoreConfig config(scratch.Path());
         config.User()->SetReportsDirectory(dir.c_str());
         KVX_SizeReportManager first(nullptr, config.User(), nullptr);
         ASSERT_TRUE(first.Init());
         for (const char* host : {"h0", "h1", "h2"}) {
           QvReportSpec spec;
           spec.host = host;
           QvAddReport(&first, spec);
         }
         // As if the save of report 1 stopped after its file was renamed into
         // place, before the index was saved. What else shares the folder is
         // no report of the store's.
         fs::rename(dir + "/report_000001.qvr", dir + "/report_000001.qvr.away");
         ASSERT_TRUE(first.DeleteReport(0, 1, 1));
         fs::rename(dir + "/report_000001.qvr.away", dir + "/report_000001.qvr");
         // Saved again: the index neither lists the file nor names it as one
         // its save removed (as a save that never listed it).
         ASSERT_TRUE(first.GetReportIndex()->Save());
         // Three things that must not be taken for reports: a good name in a subfolder, a file of
         // another kind, and a name without the six digits. The archived 000005 must not raise the
         // next id either: the report added at the end of this case gets 3.
         fs::create_directories(dir + "/archive");
         QvWriteBytes(dir + "/archive/report_000005.qvr", "archived elsewhere");
         QvWriteBytes(dir + "/notes.txt", "the administrator's");
         QvWriteBytes(dir + "/report_12.qvr", "not a name the store gives");
       },
       [](KVX_SizeReportManager& store, const std::string& dir, const QvReportCapture& log) {
         EXPECT_EQ(Ids(store.GetReportIndex()), (std::vector<uint32_t>{0, 1, 2}));
         KVX_SizeReportInfo* record = nullptr;
         ASSERT_TRUE(store.GetReportInfo(0, 1, &record));
         EXPECT_STREQ(record->GetHostName(), "h1");
         EXPECT_STREQ(record->GetFileName(), "report_000001.qvr");
         EXPECT_EQ(store.GetReportIndex()->GetReportFilePath(record), dir + "/report_000001.qvr");
         EXPECT_TRUE(log.Contains("report file added back to the report index - " + dir + "/report_000001.qvr"));
         KVX_SizeReport report(nullptr, store.GetUserConfig(), nullptr);
         EXPECT_TRUE(store.LoadReport(0, 1, &report, nullptr));
         EXPECT_EQ(QvReadBytes(dir + "/archive/report_000005.qvr"), "archived elsewhere");
         EXPECT_EQ(QvReadBytes(dir + "/notes.txt"), "the administrator's");
         EXPECT_EQ(QvReadBytes(dir + "/report_12.qvr"), "not a name the store gives");
         EXPECT_FALSE(AnyFileStartsWith(dir, "report_000001.qvr.corrupt"));

         // The index was saved with it: the next start has nothing to say.
         {
           // A second capture, started after the first store's Init, so the warnings about the
           // file added back are not counted. A warning here would mean that the repair was made
           // in memory but not saved.
           QvReportCapture quiet;
           KVX_SizeReportManager again(nullptr, store.GetUserConfig(), nullptr);
           ASSERT_TRUE(again.Init());
           EXPECT_EQ(Ids(again.GetReportIndex()), (std::vector<uint32_t>{0, 1, 2}));
           EXPECT_EQ(quiet.CountAtLeast(KVX_LEVEL_WARNING), 0u);
         }
         // The oldest go first when the store is trimmed.
         store.GetUserConfig()->SetMaxReportsInDatabase(2);
         EXPECT_EQ(QvAddReport(&store), 3u);
         EXPECT_EQ(Ids(store.GetReportIndex()), (std::vector<uint32_t>{2, 3}));
         EXPECT_FALSE(fs::exists(dir + "/report_000001.qvr"));
       }},
  };
  // The order in the loop matters. The log starts after prepare, so messages of the stores used
  // there are not in it, and the store is declared last, so it is destroyed before the log, the
  // configuration and the home it works with.
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    QvTempHome home;
    QvStoreConfig config(home.Path());
    std::string dir = config.ReportsDir();
    c.prepare(dir);
    QvReportCapture log;
    KVX_SizeReportManager store(nullptr, config.User(), nullptr);
    // An ASSERT here ends the whole table and not just this case; the trace tells which case it
    // was.
    ASSERT_TRUE(store.Init());
    c.check(store, dir, log);
  }
}

TEST(ReportIndexFiles, FolderThatCannotBeMadeFailsInit) {
  QvTempHome home;
  QvStoreConfig config(home.Path());
  QvWriteBytes(home.File("plain"), "x");
  // A path below a plain file cannot be made into a folder by any user. Taking away write
  // permission would not do, since root could still create it.
  std::string dir = home.File("plain") + "/reports";
  config.User()->SetReportsDirectory(dir.c_str());
  QvReportCapture log;
  KVX_SizeReportManager store(nullptr, config.User(), nullptr);
  EXPECT_FALSE(store.Init());
  EXPECT_TRUE(log.Contains("KVX_SizeReportManager::Init: Cannot create reports directory - " + dir));
}

// An index written before reports carried a label and a global id: records
// of a command read with the command's name as label, and all of them get
// a global id each, which the next start reads back.
TEST(ReportIndexFiles, OlderRecordsAreCompletedAndKeepTheirNewGlobalIds) {
  QvTempHome home;
  QvStoreConfig config(home.Path());
  const std::string dir = config.User()->GetReportsDirectory();
  fs::create_directories(dir);
  KVX_ConfigObj root("SizeReportIndex");
  struct {
    uint32_t id;
    const char* command;
    const char* label;
  } stored[] = {{0, "Nightly Docs", ""}, {1, "Nightly Docs", "kept"}, {2, "", ""}};
  // Written by hand and not with WriteIndexFile, because these records need a command name and set
  // no global id. The three rows are: a label to be taken from the command, a label that must not
  // be overwritten, and no command to take one from.
  for (const auto& s : stored) {
    KVX_SizeReportInfo record;
    record.SetFileName(WriteReportFile(dir, s.id).c_str());
    record.SetReportId(s.id);
    record.SetCommandName(s.command);
    record.SetLabel(s.label);
    record.SetDate("2024/05/01");
    record.Serialize(root.AddConfigObj(std::to_string(s.id).c_str()));
  }
  uint32_t error = 0;
  ASSERT_TRUE(root.Save((dir + "/report_index.qvx").c_str(), 1017, 9, &error)) << error;

  std::vector<std::string> ids;
  // The same folder is opened twice, each store being destroyed at the end of its turn. The first
  // start gives out the global ids; the second must read them back, which shows that the completed
  // records were saved.
  for (int start = 0; start < 2; ++start) {
    KVX_SizeReportManager store(nullptr, config.User(), nullptr);
    ASSERT_TRUE(store.Init());
    // Held while the list is walked. It is declared after the store, so it is released before the
    // store is destroyed.
    auto guard = store.GetGuard();
    std::vector<std::string> labels, now;
    for (auto* item = store.GetReportIndex()->GetHead(); item != nullptr; item = item->GetNext()) {
      labels.push_back(item->GetPayload()->GetLabel());
      now.push_back(item->GetPayload()->GetGlobalId());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Nightly Docs", "kept", ""}));
    for (const std::string& id : now) EXPECT_EQ(id.size(), 36u) << id;
    EXPECT_NE(now[0], now[1]);
    // Compared from the second turn on, as ids is still empty in the first. The vectors are in
    // index order, so each report must have kept its own id and not just the same set of ids.
    if (start == 1) EXPECT_EQ(now, ids) << "the ids given at the first start are kept";
    ids = now;
  }
}

// Lookups and filters over records read from an index object.
class ReportIndexQueries : public ::testing::Test {
 protected:
  // Tests call this several times on one index: what was loaded before is replaced and not added
  // to, and the results below count on that.
  void Load(const std::vector<Record>& records) {
    KVX_ConfigObj root("SizeReportIndex");
    FillIndexObject(&root, records);
    ASSERT_TRUE(index.Deserialize(&root));
  }
  std::vector<uint32_t> Filter(int active, uint32_t field, uint32_t match, const char* value) {
    KVX_List<KVX_SizeReportInfo*> out;
    EXPECT_TRUE(index.FilterReports(0, active, field, match, value, &out));
    // The list holds records that are not destroyed here, unlike the ones CopyReports hands out,
    // which the caller has to destroy.
    return Ids(&out);
  }

  // user stays above index: the index is given its address, and members are built in the order
  // they are declared and destroyed in reverse.
  KVX_SizeConfigUser user{nullptr, nullptr};
  KVX_SizeReportIndex index{nullptr, &user, nullptr};
};

TEST_F(ReportIndexQueries, FiltersByFieldAndMatchMode) {
  Load({{0, "SRV-01", "Weekly-LOG", "Monthly"},
        {1, "MYSRV", "daily", ""},
        {2, "srv-02", "weekly-log-old", "monthly report"},
        {3, "", "", ""}});
  // Field 1 is the label, 2 the report title and 3 the host name. "srv" as a start takes SRV-01
  // and srv-02 but not MYSRV; "weekly-log" as an equal takes Weekly-LOG but not weekly-log-old,
  // which a contains would take as well.
  struct {
    int active;
    uint32_t field;
    uint32_t match;
    const char* value;
    std::vector<uint32_t> ids;
  } cases[] = {
      {1, 3, 1, "srv", {0, 2}},         // starts with, case ignored
      {1, 1, 2, "log", {0}},            // ends with
      {1, 1, 3, "weekly-log", {0}},     // equals
      {1, 1, 0, "LOG", {0, 2}},         // any other mode: contains
      {1, 1, 77, "LOG", {0, 2}},
      {1, 2, 1, "MONTHLY", {0, 2}},     // report title
      {1, 3, 3, "", {3}},               // an empty value equals only an empty text
      {1, 3, 1, "", {0, 1, 2, 3}},      // and starts every text
      {0, 99, 1, "nothing", {0, 1, 2, 3}},  // inactive: the field is not looked at
  };
  for (const auto& c : cases)
    EXPECT_EQ(Filter(c.active, c.field, c.match, c.value), c.ids)
        << "field " << c.field << " match " << c.match << " value '" << c.value << "'";

  QvReportCapture log;
  KVX_List<KVX_SizeReportInfo*> out;
  // An active filter on an unknown field fails instead of matching nothing or everything. The 9 in
  // the message is the field, the third argument; the match mode in this call is 1.
  EXPECT_FALSE(index.FilterReports(0, 1, 9, 1, "x", &out));
  EXPECT_TRUE(log.Contains("KVX_SizeReportIndex::FilterReports: unsupported filter mode - 9"));
}

TEST_F(ReportIndexQueries, FilterValuesCountNewestFirst) {
  Load({{0, "A"}, {1, "A"}, {2, "B"}, {3, "A"}, {4, "B"}});
  KVX_ConfigObj out("Values");
  ASSERT_TRUE(index.FillFilterValues(0, 3, &out, 1));
  std::vector<std::pair<std::string, std::string>> values;
  for (KVX_Field* f = out.GetHead(); f != nullptr; f = f->GetNext()) values.emplace_back(f->GetName(), f->GetValue());
  // The total comes first, then the values by their newest report: B was last seen in report 4, A
  // in report 3, so B leads although A has more reports. All five records share one date and time,
  // so their place in the index decides here.
  EXPECT_EQ(values, (std::vector<std::pair<std::string, std::string>>{{"Show All", "5"}, {"B", "2"}, {"A", "3"}}));

  // Values differing only in case stay apart, although a filter takes both;
  // empty values are left out.
  Load({{0, "host"}, {1, "HOST"}, {2, ""}});
  // With 0 as the last argument there is no "Show All" entry. The object is the one used above,
  // and none of its old entries are left, so a caller may fill the same one again.
  ASSERT_TRUE(index.FillFilterValues(0, 3, &out, 0));
  EXPECT_EQ(ChildNames(&out), (std::vector<std::string>{"HOST", "host"}));
  EXPECT_EQ(Filter(1, 3, 3, "host"), (std::vector<uint32_t>{0, 1}));

  QvReportCapture log;
  EXPECT_FALSE(index.FillFilterValues(0, 9, &out, 1));
  EXPECT_TRUE(log.Contains("KVX_SizeReportIndex::FillFilterValues: unsupported filter mode - 9"));
  // The failed call has already emptied the object and put "Show All" in, so after a false result
  // its contents are neither the old values nor a usable list.
  EXPECT_EQ(ChildNames(&out), (std::vector<std::string>{"Show All"}));
}

TEST_F(ReportIndexQueries, LookupsCopiesAndExactExistence) {
  Load({{3, "srv", "nightly", "", "10:00:00"}, {7, "srv", "nightly", "", "11:00:00"}});
  KVX_SizeReportInfo* record = nullptr;
  EXPECT_TRUE(index.GetReportInfo(0, 7, &record));
  // The database list is empty until a query reloads it.
  EXPECT_FALSE(index.GetReportInfo(1, 7, &record));

  uint32_t id = KVX_NO_ID;
  // Dates compare in one form, whichever a record or a report holds.
  for (const char* date : {"2024/05/01", "2024-05-01"}) {
    id = KVX_NO_ID;
    EXPECT_TRUE(index.IsReportExists(0, date, "11:00:00", "srv", "nightly", "sig", 0, &id)) << date;
    EXPECT_EQ(id, 7u);
  }
  // Any value that is no id in the index would do: it shows that a miss leaves the caller's
  // variable alone. The texts are compared exactly, so "SRV" and a time with a space at the end
  // are misses, whereas the filters ignore case.
  id = 55;
  EXPECT_FALSE(index.IsReportExists(0, "2024/05/01", "11:00:00", "SRV", "nightly", "sig", 0, &id));
  EXPECT_FALSE(index.IsReportExists(0, "2024/05/01", "11:00:00 ", "srv", "nightly", "sig", 0, &id));
  EXPECT_EQ(id, 55u);

  // Two runs in one second differ in their exact time; a record or a
  // question without one is the same report on the texts alone.
  Load({{3, "srv", "nightly", "", "11:00:00"}, {7, "srv", "nightly", "", "11:00:00", 5000}});
  const struct {
    uint64_t asked;
    // Report 3 is found each time. It has no exact time, so it matches on the texts whatever is
    // asked, and it comes before 7 in the index; even 5000, the exact time of report 7, gets 3.
    // With 4999, report 7 would not match at all.
    uint32_t found;
  } exact[] = {{5000, 3}, {0, 3}, {4999, 3}};
  for (const auto& c : exact) {
    id = KVX_NO_ID;
    EXPECT_TRUE(index.IsReportExists(0, "2024-05-01", "11:00:00", "srv", "nightly", "sig", c.asked, &id));
    EXPECT_EQ(id, c.found) << c.asked;
  }
  // Now both records have an exact time, so it decides: 5000 gives 7, 5001 gives 5001 - 5000 + 7 =
  // 8, and 5002 finds nothing and leaves KVX_NO_ID in id.
  Load({{7, "srv", "nightly", "", "11:00:00", 5000}, {8, "srv", "nightly", "", "11:00:00", 5001}});
  for (const uint64_t asked : {5000u, 5001u, 5002u}) {
    id = KVX_NO_ID;
    const int known = asked != 5002u;
    EXPECT_EQ(index.IsReportExists(0, "2024-05-01", "11:00:00", "srv", "nightly", "sig", asked, &id), known) << asked;
    EXPECT_EQ(id, known ? static_cast<uint32_t>(asked - 5000 + 7) : KVX_NO_ID) << asked;
  }
  // Report 7 is marked as the store's own run by the last value. Without that mark it would not
  // make report 3 old, as the next test shows with report 9.
  Load({{3, "srv", "nightly", "", "10:00:00"}, {7, "srv", "nightly", "", "11:00:00", 0, 1}});

  // Same host and input, a run stored after it: report 3 is old, 7 is not.
  EXPECT_TRUE(index.IsNewerReportExists(3));
  EXPECT_FALSE(index.IsNewerReportExists(7));
  EXPECT_FALSE(index.IsNewerReportExists(99));

  KVX_List<KVX_SizeReportInfo*> copies;
  // The filter is inactive, so all records are copied. The copy of 7 must still be readable after
  // the index has deleted its own record.
  ASSERT_TRUE(index.CopyReports(0, 0, 0, 0, "", &copies));
  ASSERT_TRUE(index.DeleteReport(7));
  KVX_SizeReportInfo* copy = nullptr;
  ASSERT_TRUE(copies.GetItem(7, &copy));
  EXPECT_STREQ(copy->GetTime(), "11:00:00");
  // The list does not free what its items point to, so the copies are destroyed one by one before
  // it goes out of scope.
  for (auto* item = copies.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
}

// One order whatever the dates (3 and 5 were dated ahead, the clock then
// stepped back for 7; 9 brought in dated ahead of all): what a store keeps
// goes by the order it stored them, and the old reports are those a run
// stored later (7) follows: not 9, brought in after it. What an account
// that may not delete added (6) is a pool of its own.
TEST_F(ReportIndexQueries, StoreOrderDecidesWhatIsKeptAndWhatIsOld) {
  // Listed in the order of storing, with times that contradict it: 7 is the last own run but at
  // 08:00 earlier than 3, 4 and 5. Going by time, 3 and 5 would look newer than 7 and 9 would make
  // everything else old.
  Load({{3, "srv", "", "", "12:00:00", 0, 1},
        {4, "srv", "", "", "09:00:00"},
        {5, "srv", "", "", "13:00:00", 0, 1},
        {6, "srv", "", "", "07:00:00"},
        {7, "srv", "", "", "08:00:00", 0, 1},
        {9, "srv", "", "", "23:00:00"}});
  KVX_SizeReportInfo* added = nullptr;
  ASSERT_TRUE(index.GetReportInfo(0, 6, &added));
  // The pointer leads to the index's own record and not to a copy, so the account set here is seen
  // by the calls that follow.
  added->SetAddedBy("up2");
  for (uint32_t id : {7u, 9u}) EXPECT_FALSE(index.IsNewerReportExists(id)) << id;
  for (uint32_t id : {3u, 4u, 5u, 6u}) EXPECT_TRUE(index.IsNewerReportExists(id)) << id;
  // Report 6 is old like the others: the account that added a report matters for what is trimmed,
  // not for whether a later run replaces it.
  EXPECT_EQ(index.GetOldReportIds(), (std::vector<uint32_t>{3, 4, 5, 6}));
  EXPECT_EQ(index.GetAddingAccounts(), std::vector<std::string>{"up2"});
  uint32_t count = 0, id = KVX_NO_ID;
  // The first argument is an id to leave out, here none. Just the reports added by "up2" are
  // looked at, hence a count of 1.
  ASSERT_TRUE(index.GetOldestReportId(KVX_NO_ID, "up2", &id, &count));
  EXPECT_EQ(id, 6u);
  EXPECT_EQ(count, 1u);
  std::vector<uint32_t> going;
  // Asks for the oldest report, notes it, deletes it and asks again, as trimming would. 7 is
  // passed as the id to spare and 6 belongs to the pool of "up2", so the call returns false when
  // those two are left. The loop ends because each delete takes the reported id out of the index.
  for (id = KVX_NO_ID; index.GetOldestReportId(7, "", &id); index.DeleteReport(id)) going.push_back(id);
  EXPECT_EQ(going, (std::vector<uint32_t>{3, 4, 5, 9}));
}

TEST_F(ReportIndexQueries, ShowPrintsOneLinePerReport) {
  testing::internal::CaptureStdout();
  index.Show();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No disk space analysis reports to show.\n");
  Load({{12, "srv"}});
  testing::internal::CaptureStdout();
  index.Show();
  std::string line = testing::internal::GetCapturedStdout();
  // Just the start of the line is compared: the id, filled up to six characters, then date and
  // time. What follows can change without breaking this test.
  EXPECT_EQ(line.rfind("12    2024/05/01 10:00:00 ", 0), 0u) << line;

  // Newest first by report time, ties by id: not in the index's order.
  Load({{3, "srv", "", "", "10:00:09"}, {4, "srv", "", "", "10:00:01"}, {5, "srv", "", "", "10:00:05"},
        {6, "srv", "", "", "10:00:05"}});
  testing::internal::CaptureStdout();
  index.Show();
  std::vector<std::string> ids;
  std::istringstream lines(testing::internal::GetCapturedStdout());
  for (std::string text; std::getline(lines, text);) ids.push_back(text.substr(0, text.find(' ')));
  // Report 3 has the latest time, 10:00:09; 6 and 5 share 10:00:05, so the higher id comes first;
  // 4 is the earliest. The id is what stands before the first space of a line, so a heading or an
  // extra line would show up here as one more entry.
  EXPECT_EQ(ids, (std::vector<std::string>{"3", "6", "5", "4"}));
}

}  // namespace
