// What the report index file may make the store do: a record names only a
// file directly in the reports folder (any other is dropped with one
// warning and never opened, renamed or deleted), and an index the store
// will not read (a link, another user's file) stops the store's start as
// it is, never kept aside as damaged nor rebuilt over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/report_fixture.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Time.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

struct stat LStat(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info;
}

// A whole report file at path.
void WriteReport(const std::string& path) {
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  QvMakeReport(&report, QvReportSpec());
  uint32_t error = 0;
  ASSERT_TRUE(report.Save(path.c_str(), nullptr, nullptr, &error)) << error;
}

// An index in dir whose record id names file.
void WriteIndex(const std::string& dir, const std::vector<std::pair<uint32_t, std::string>>& records) {
  KVX_ConfigObj root("SizeReportIndex");
  for (const auto& [id, file] : records) {
    KVX_SizeReportInfo record;
    record.SetFileName(file.c_str());
    record.SetReportId(id);
    record.SetHostName("h");
    record.SetDate("2024/05/01");
    record.SetTime("10:00:00");
    record.SetInputSignature("sig");
    record.SetAbsTime(1000 + id);
    record.Serialize(root.AddConfigObj(std::to_string(id).c_str()));
  }
  uint32_t error = 0;
  ASSERT_TRUE(root.Save((dir + "/report_index.qvx").c_str(), 1017, 9, &error)) << error;
}

std::vector<uint32_t> Ids(KVX_SizeReportManager& store) {
  std::vector<uint32_t> ids;
  for (auto* item = store.GetReportIndex()->GetHead(); item != nullptr; item = item->GetNext())
    ids.push_back(item->GetId());
  return ids;
}

TEST(ReportIndexTrust, RecordsNameOnlyFilesOfTheReportsFolder) {
  QvTempHome home;
  const std::string dir = home.File("reports");
  const std::string other = home.File("private");
  fs::create_directories(dir);
  fs::create_directories(other);
  ASSERT_EQ(chmod(other.c_str(), 0700), 0);
  // A report file of root's outside the store, a file that is no report,
  // and the folder under a second name.
  WriteReport(other + "/report_000002.qvr");
  ASSERT_TRUE(QvWriteBytes(other + "/secret", "root only"));
  fs::create_symlink(dir, home.File("rep"));
  for (uint32_t id : {1u, 4u}) WriteReport(dir + "/report_00000" + std::to_string(id) + ".qvr");
  WriteIndex(dir, {{1, dir + "/report_000001.qvr"},
                   {2, other + "/report_000002.qvr"},
                   {3, other + "/secret"},
                   {4, home.File("rep") + "/report_000004.qvr"},
                   {5, dir + "/../private/secret"},
                   {6, "report_000001.qvr"},
                   // A store moved from a folder that is gone: nothing there.
                   {7, "/nonexistent-qv-gone/report_000007.qvr"}});
  const ino_t outside = LStat(other + "/report_000002.qvr").st_ino;
  const ino_t secret = LStat(other + "/secret").st_ino;

  QvStoreConfig config(home.File("scratch"));
  config.User()->SetReportsDirectory(dir.c_str());
  QvReportCapture log;
  KVX_SizeReportManager store(nullptr, config.User(), nullptr);
  ASSERT_TRUE(store.Init());
  EXPECT_EQ(Ids(store), (std::vector<uint32_t>{1, 4}));
  KVX_SizeReportInfo* record = nullptr;
  ASSERT_TRUE(store.GetReportInfo(0, 4, &record));
  // An older record's whole path: the name alone from now on.
  EXPECT_STREQ(record->GetFileName(), "report_000004.qvr");
  EXPECT_EQ(store.GetReportIndex()->GetReportFilePath(record), dir + "/report_000004.qvr");
  size_t warnings = 0;
  for (const auto& message : log.Messages())
    warnings += message.text.find("name a file outside the reports folder") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
  EXPECT_TRUE(log.Contains("4 records of the report index name a file outside the reports folder " + dir));
  // Their ids are never given out again; what they named stays as it was
  // through every delete.
  EXPECT_GE(store.GetReportIndex()->GetNextReportId(), 8u);
  EXPECT_TRUE(store.DeleteAllReports());
  EXPECT_EQ(LStat(other + "/report_000002.qvr").st_ino, outside);
  EXPECT_EQ(LStat(other + "/secret").st_ino, secret);
  EXPECT_EQ(QvReadBytes(other + "/secret"), "root only");
  for (const auto& entry : fs::directory_iterator(other))
    EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos) << entry.path();
}

TEST(ReportIndexTrust, AnIndexTheStoreWillNotReadStopsItsStartAsItIs) {
  struct Case {
    const char* what;
    bool needsRoot;
    std::function<void(const std::string& dir, const std::string& index)> make;
  };
  const Case cases[] = {
      {"a link to an intact index", false,
       [](const std::string& dir, const std::string& index) {
         WriteReport(dir + "/report_000000.qvr");
         WriteIndex(dir, {{0, dir + "/report_000000.qvr"}});
         fs::rename(index, dir + "/../kept.qvx");
         fs::create_symlink(dir + "/../kept.qvx", index);
       }},
      {"another user's index", true,
       [](const std::string& dir, const std::string& index) {
         WriteReport(dir + "/report_000000.qvr");
         WriteIndex(dir, {{0, dir + "/report_000000.qvr"}});
         ASSERT_EQ(chown(index.c_str(), kNobody, kNobody), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) {
      std::cout << "[ skip ] needs root: " << c.what << "\n";
      continue;
    }
    QvTempHome home;
    const std::string dir = home.File("reports");
    const std::string index = dir + "/report_index.qvx";
    fs::create_directories(dir);
    c.make(dir, index);
    const struct stat before = LStat(index);
    QvStoreConfig config(home.File("scratch"));
    config.User()->SetReportsDirectory(dir.c_str());
    QvReportCapture log;
    KVX_SizeReportManager store(nullptr, config.User(), nullptr);
    EXPECT_FALSE(store.Init());
    EXPECT_TRUE(log.Contains("cannot read report index file - " + index)) << c.what;
    const struct stat after = LStat(index);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos) << entry.path();
  }
}

// Every report file of the server user's own that the index has not seen
// is the store's: its index save failed (a full disk, a folder refused), was
// cut short by a kill, or the index was removed. A start takes each back
// and moves the next id past it; another user's file, a link, a FIFO, a
// second name of a listed report and an id that would leave none to give
// out stay as they are, named.
TEST(ReportIndexTrust, AStartTakesBackTheStoresOwnFilesItsIndexHasNotSeen) {
  struct Case {
    const char* what;
    std::vector<uint32_t> listedBefore;  // records of the index; none: no index at all
    bool index;
  };
  const Case cases[] = {
      {"the index saved before the last two reports", {0}, true},
      {"the index removed", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QvTempHome home;
    const std::string dir = home.File("reports");
    fs::create_directories(dir);
    for (uint32_t id : {0u, 1u, 2u}) WriteReport(dir + "/report_00000" + std::to_string(id) + ".qvr");
    if (c.index) {
      std::vector<std::pair<uint32_t, std::string>> records;
      for (uint32_t id : c.listedBefore) records.emplace_back(id, "report_00000" + std::to_string(id) + ".qvr");
      WriteIndex(dir, records);
    }
    // What is not the store's own.
    ASSERT_EQ(link((dir + "/report_000000.qvr").c_str(), (dir + "/report_000005.qvr").c_str()), 0);
    fs::create_symlink(dir + "/report_000001.qvr", dir + "/report_000006.qvr");
    ASSERT_EQ(mkfifo((dir + "/report_000007.qvr").c_str(), 0600), 0);
    WriteReport(dir + "/report_4294967294.qvr");
    const bool root = geteuid() == 0;
    if (root) {
      WriteReport(dir + "/report_000008.qvr");
      ASSERT_EQ(chown((dir + "/report_000008.qvr").c_str(), kNobody, kNobody), 0);
    }

    QvStoreConfig config(home.File("scratch"));
    config.User()->SetReportsDirectory(dir.c_str());
    {
      QvReportCapture log;
      KVX_SizeReportManager store(nullptr, config.User(), nullptr);
      ASSERT_TRUE(store.Init());
      EXPECT_EQ(Ids(store), (std::vector<uint32_t>{0, 1, 2}));
      EXPECT_EQ(store.GetReportIndex()->GetNextReportId(), 3u);
      for (uint32_t id : {1u, 2u})
        EXPECT_TRUE(log.Contains("report file added back to the report index - " + dir + "/report_00000" +
                                 std::to_string(id) + ".qvr (the report index as saved did not list it"));
      EXPECT_FALSE(log.Contains("never given out"));
      const std::vector<std::pair<std::string, std::string>> refused = {
          {"report_000005.qvr", "is another name of " + dir + "/report_000000.qvr, which the store holds already"},
          {"report_000006.qvr", "is a link to " + dir + "/report_000001.qvr"},
          {"report_000007.qvr", "is a FIFO"},
          {"report_4294967294.qvr", "its id 4294967294 would leave the store no id to give out"},
      };
      for (const auto& [name, why] : refused)
        EXPECT_TRUE(log.Contains("report file not in the report index left as it is - " + dir + "/" + name + " (" +
                                 why))
            << name;
      if (root) {
        EXPECT_TRUE(log.Contains("report file not in the report index left as it is - " + dir +
                                 "/report_000008.qvr (is a file of user nobody"));
      }
    }
    // Kept by the index from then on: the next start has nothing to add back.
    QvReportCapture log;
    KVX_SizeReportManager again(nullptr, config.User(), nullptr);
    ASSERT_TRUE(again.Init());
    EXPECT_EQ(Ids(again), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_FALSE(log.Contains("added back"));
    EXPECT_TRUE(fs::is_fifo(dir + "/report_000007.qvr"));
    EXPECT_EQ(LStat(dir + "/report_000005.qvr").st_ino, LStat(dir + "/report_000000.qvr").st_ino);
  }
}

// A save of the index that failed (here refused, as for a folder opened to
// others while the server runs) leaves the changed index in memory; the
// stop writes it.
TEST(ReportIndexTrust, AnIndexWhoseSaveFailedIsSavedAtTheStop) {
  QvTempHome home;
  const std::string dir = home.File("reports");
  fs::create_directories(dir);
  QvStoreConfig config(home.File("scratch"));
  config.User()->SetReportsDirectory(dir.c_str());
  uint32_t id = KVX_NO_ID;
  {
    KVX_SizeReportManager store(nullptr, config.User(), nullptr);
    ASSERT_TRUE(store.Init());
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvFillReport(&report);
    KVX_SetStoreSaveJudge([](const char* path, std::string* why) {
      if (std::string(path).find("report_index.qvx") == std::string::npos) return 1;
      *why = "refused";
      return 0;
    });
    uint32_t error = 0;
    const int stored = store.AddReport(nullptr, &report, &id, nullptr, &error, 0);
    KVX_SetStoreSaveJudge(nullptr);
    ASSERT_FALSE(stored);
    ASSERT_EQ(id, 0u);
    EXPECT_TRUE(store.GetReportIndex()->IsChanged());
    QvReportCapture log;
    store.ClearAll();
    EXPECT_TRUE(log.Contains("The report index is saved with the changes an earlier save could not write."));
  }
  QvReportCapture log;
  KVX_SizeReportManager again(nullptr, config.User(), nullptr);
  ASSERT_TRUE(again.Init());
  EXPECT_EQ(Ids(again), std::vector<uint32_t>{0});
  EXPECT_FALSE(log.Contains("added back"));
}

// A damaged index beside a backup made with hard links ("cp -al") is
// rebuilt from every report file of the store's own, whatever names they
// have elsewhere; the rebuilt store gives out no id the damaged index still
// tells was given out (reports 3 and 4 were deleted).
TEST(ReportIndexTrust, ADamagedIndexWithHardLinkBackupsRebuildsEveryReport) {
  QvTempHome home;
  const std::string dir = home.File("reports");
  const std::string backup = home.File("backup/reports");
  fs::create_directories(dir);
  fs::create_directories(backup);
  for (uint32_t id : {0u, 1u, 2u}) WriteReport(dir + "/report_00000" + std::to_string(id) + ".qvr");
  WriteIndex(dir, {{0, "report_000000.qvr"}, {1, "report_000001.qvr"}, {2, "report_000002.qvr"}});
  {
    // The ids the index gave out: 0 to 4.
    KVX_ConfigObj object("SizeReportIndex");
    uint32_t error = 0;
    ASSERT_TRUE(object.Load((dir + "/report_index.qvx").c_str(), &error)) << error;
    object.RemoveField("NextReportId");
    ASSERT_TRUE(object.AddField("NextReportId", static_cast<uint32_t>(5), 0));
    ASSERT_TRUE(object.Save((dir + "/report_index.qvx").c_str(), 1017, 9, &error)) << error;
  }
  for (const auto& entry : fs::directory_iterator(dir))
    ASSERT_EQ(link(entry.path().c_str(), (backup + "/" + entry.path().filename().string()).c_str()), 0);
  // Damaged in place, as both names see it: its checksum no longer holds.
  {
    const int fd = open((dir + "/report_index.qvx").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "\xff\xff\xff\xff", 4, 24), 4);
    close(fd);
  }
  QvStoreConfig config(home.File("scratch"));
  config.User()->SetReportsDirectory(dir.c_str());
  QvReportCapture log;
  KVX_SizeReportManager store(nullptr, config.User(), nullptr);
  ASSERT_TRUE(store.Init());
  EXPECT_TRUE(log.Contains("report index rebuilt from 3 report files")) << log.Messages().size();
  EXPECT_FALSE(log.Contains("names"));
  EXPECT_EQ(Ids(store), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(store.GetReportIndex()->GetNextReportId(), 5u);
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  EXPECT_TRUE(store.LoadReport(0, 2, &report, nullptr));
  // The backup keeps its names.
  EXPECT_EQ(LStat(backup + "/report_000001.qvr").st_nlink, 2u);
}

// A report whose stored record has no exact time (kept by an older build,
// its time since filled in from its date and time text) is the same report
// as the one imported again with its exact time; a record with another
// exact time in the same second is another report.
TEST(ReportIndexTrust, AReportStoredWithoutItsExactTimeIsFoundAgain) {
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  QvFillReport(&report);
  KVX_SizeReportManager::LabelReport(nullptr, &report);
  ASSERT_NE(report.GetAbsTime() % KVX_ABS_TIME_PER_SECOND, 0u);
  struct Case {
    const char* what;
    uint64_t storedTime;  // 0: none
    bool same;
  };
  const Case cases[] = {
      {"no exact time", 0, true},
      {"the same exact time", report.GetAbsTime(), true},
      {"another exact time", report.GetAbsTime() + KVX_ABS_TIME_PER_SECOND / 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QvTempHome home;
    const std::string dir = home.File("reports");
    fs::create_directories(dir);
    WriteReport(dir + "/report_000000.qvr");
    {
      KVX_ConfigObj root("SizeReportIndex");
      KVX_SizeReportInfo record;
      record.SetReportData(&report);
      record.SetReportId(0);
      record.SetFileName("report_000000.qvr");
      record.SetAbsTime(c.storedTime);
      record.Serialize(root.AddConfigObj("0"));
      uint32_t error = 0;
      ASSERT_TRUE(root.Save((dir + "/report_index.qvx").c_str(), 1017, 9, &error)) << error;
    }
    QvStoreConfig config(home.File("scratch"));
    config.User()->SetReportsDirectory(dir.c_str());
    // Twice: before and after the start wrote the filled-in time back.
    for (int start = 0; start < 2; ++start) {
      KVX_SizeReportManager store(nullptr, config.User(), nullptr);
      ASSERT_TRUE(store.Init());
      KVX_SizeReport again(nullptr, nullptr, nullptr);
      QvFillReport(&again);
      uint32_t id = KVX_NO_ID, error = 0;
      const int stored = store.AddReportEx(0, &again, &id, &error);
      EXPECT_EQ(stored, c.same ? 0 : 1);
      if (c.same) {
        EXPECT_EQ(error, KVX_ERR_REPORT_EXISTS);
        EXPECT_EQ(id, 0u);
      }
      if (!c.same) break;
    }
  }
}

}  // namespace
