// What the report index file may make the store do: a record names only a
// file directly in the reports folder (any other is dropped with one
// warning and never opened, renamed or deleted), and an index the store
// will not read (a link, another user's file) stops the store's start as
// it is, never kept aside as damaged nor rebuilt over.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/report_fixture.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvcore/model/config/KVX_SizeConfigUser.h"
#include "libqvcore/model/report/KVX_SizeReport.h"
#include "libqvcore/model/report/KVX_SizeReportInfo.h"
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

}  // namespace
