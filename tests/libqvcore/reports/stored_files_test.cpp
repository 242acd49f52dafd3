// Files stored by an earlier build load whole in this one: a report file, the
// console server's profile and its report index, all made from the fixed tree
// of tests/data/stored/README.md. Where the form is deterministic, saving
// what was loaded gives back the stored bytes; the report file, stored in an
// older version of its form, is saved in the current one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/report_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"

namespace {

// Where the fixtures were made; these paths are inside the stored files.
constexpr char kTree[] = "/tmp/qvstored/tree";
constexpr char kServerReports[] = "/tmp/qvstored/home/reports";
// The tree's sum, and the signature its one input gives.
constexpr uint32_t kDirs = 4;
constexpr uint32_t kFiles = 7;
constexpr uint64_t kSpace = 26896;
constexpr char kInputSignature[] = "34fc19e91c86207383dd8b0c36527b99";
constexpr char kAdminPassword[] = "Stored-admin 1";

std::string Stored(const char* name) { return std::string(QV_TEST_SOURCE_DIR) + "/data/stored/" + name; }

// One line per entry below the input: "path dir|file size mtime", a
// directory with the files and folders below it.
void ListEntries(const KVX_SizeTree* node, const std::string& prefix, std::vector<std::string>* out) {
  for (const tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr; item = item->next) {
    const std::string path = prefix.empty() ? item->name : prefix + "/" + item->name;
    char line[512];
    snprintf(line, sizeof(line), "%s %s %" PRIu64 " %" PRId64, path.c_str(), item->subtree ? "dir" : "file",
             item->size, static_cast<int64_t>(KVX_AbsTimeToUnix(item->dates.modification)));
    std::string text = line;
    if (item->subtree != nullptr)
      text += " files " + std::to_string(item->subtree->GetTotalFiles()) + " dirs " +
              std::to_string(item->subtree->GetTotalDirs());
    out->push_back(text);
    if (item->subtree != nullptr) ListEntries(item->subtree, path, out);
  }
}

TEST(StoredFiles, ReportFileLoadsItsTreeAndSavesInTheCurrentVersion) {
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  ASSERT_EQ(report.Load(Stored("size_report.qvr").c_str(), 1, nullptr, &error), 1) << error;

  EXPECT_STREQ(report.GetCommandName(), "Disk Space Analysis");
  EXPECT_STREQ(report.GetReportTitle(), "Stored report");
  EXPECT_STREQ(report.GetLabel(), "stored");
  EXPECT_STREQ(report.GetInputDescription(), kTree);
  EXPECT_STREQ(report.GetInputSignature(), kInputSignature);
  EXPECT_EQ(report.GetProcessStatus(), 1u);
  EXPECT_STREQ(report.GetStatusString(), "Completed");
  EXPECT_EQ(report.GetErrorCount(), 0u);
  const struct {
    const char* name;
    uint64_t got;
    uint64_t want;
  } totals[] = {
      {"TotalDirs", report.GetTotalDirs(), kDirs},         {"TotalFiles", report.GetTotalFiles(), kFiles},
      {"TotalSpace", report.GetTotalSpace(), kSpace},      {"ProcessedDirs", report.GetProcessedDirs(), kDirs},
      {"ProcessedFiles", report.GetProcessedFiles(), kFiles}, {"ProcessedSpace", report.GetProcessedSpace(), kSpace},
      {"ExcludedDirs", report.GetExcludedDirs(), 0},       {"ExcludedFiles", report.GetExcludedFiles(), 0},
      {"ExcludedSpace", report.GetExcludedSpace(), 0},
  };
  for (const auto& total : totals) EXPECT_EQ(total.got, total.want) << total.name;

  // The one input, named by its full path, holds the whole tree.
  ASSERT_EQ(report.GetInputs()->Count(), 1u);
  EXPECT_STREQ(report.GetInputs()->GetHead()->GetName(), kTree);
  KVX_SizeTree* root = report.GetSizeTree();
  ASSERT_EQ(root->GetItemList()->count, 1u);
  const tagKVX_SIZE_LIST_ITEM* input = root->GetItemList()->first;
  ASSERT_NE(input->subtree, nullptr);
  EXPECT_STREQ(input->name, kTree);
  EXPECT_EQ(input->size, kSpace);
  EXPECT_EQ(input->subtree->GetTotalFiles(), kFiles);
  // A new run over the same input must match the stored report.
  char signature[40] = "";
  ASSERT_TRUE(root->BuildSignature(signature, sizeof(signature)));
  EXPECT_STREQ(signature, kInputSignature);

  std::vector<std::string> entries;
  ListEntries(input->subtree, "", &entries);
  // Sorted: the stored order is the scan's directory order, which the saved
  // bytes below hold to.
  std::sort(entries.begin(), entries.end());
  const std::vector<std::string> expected = {
      "docs dir 6896 1614834367 files 3 dirs 1",
      "docs/a.txt file 2500 1614834367",
      "docs/b.pdf file 4096 1614834367",
      "docs/old dir 300 1614834367 files 1 dirs 0",
      "docs/old/c.log file 300 1577934245",
      "media dir 19000 1614834367 files 3 dirs 0",
      "media/d.jpg file 12000 1654589350",
      "media/e.mp3 file 7000 1614834367",
      "media/empty.dat file 0 1614834367",
      "readme.txt file 1000 1614834367",
  };
  EXPECT_EQ(entries, expected);

  // Saved again, the file takes the current version and holds the same
  // report; saving that once more gives the same bytes.
  QvTempHome home;
  const std::string again = home.File("again.qvr");
  ASSERT_EQ(report.Save(again.c_str(), nullptr, nullptr, &error), 1) << error;
  const std::string stored = QvReadBytes(Stored("size_report.qvr"));
  const std::string saved = QvReadBytes(again);
  ASSERT_GT(stored.size(), 6u);
  ASSERT_GT(saved.size(), 6u);
  EXPECT_EQ(stored.substr(4, 2), std::string("\x01\x00", 2));
  EXPECT_EQ(saved.substr(4, 2), std::string("\x02\x00", 2));
  KVX_SizeReport reloaded(nullptr, nullptr, nullptr);
  ASSERT_EQ(reloaded.Load(again.c_str(), 1, nullptr, &error), 1) << error;
  EXPECT_EQ(QvCompareReports(&report, &reloaded), "");
  const std::string twice = home.File("twice.qvr");
  ASSERT_EQ(reloaded.Save(twice.c_str(), nullptr, nullptr, &error), 1) << error;
  EXPECT_EQ(QvReadBytes(twice), saved);
}

// The server's index, read from its reports folder as the server reads it.
TEST(StoredFiles, ReportIndexLoadsItsRecordAndSavesToTheSameBytes) {
  QvTempHome home;
  const std::string stored = QvReadBytes(Stored("report_index.qvx"));
  ASSERT_FALSE(stored.empty());
  ASSERT_TRUE(QvWriteBytes(home.File(KVX_REPORT_INDEX_FILE), stored));
  KVP_Config product(KVP_PRODUCT_TYPE);
  KVX_SizeConfigUser user(&product, nullptr);
  user.SetReportsDirectory(home.Path().c_str());
  KVX_SizeReportIndex index(&product, &user, nullptr);
  ASSERT_EQ(index.Load(), 1);
  // Read as it is: no damaged copy kept aside, nothing rebuilt.
  EXPECT_EQ(home.List(), std::vector<std::string>{KVX_REPORT_INDEX_FILE});

  ASSERT_EQ(index.Count(), 1u);
  EXPECT_EQ(index.GetNextReportId(), 1u);
  KVX_SizeReportInfo* record = nullptr;
  ASSERT_EQ(index.GetReportInfo(0, 0, &record), 1);
  EXPECT_EQ(record->GetReportId(), 0u);
  EXPECT_EQ(record->GetCommandId(), 0u);
  EXPECT_STREQ(record->GetCommandName(), "Stored");
  EXPECT_STREQ(record->GetReportTitle(), "Stored tree");
  EXPECT_EQ(record->GetFileName(), std::string(kServerReports) + "/report_000000.qvr");
  EXPECT_STREQ(record->GetInputDescription(), kTree);
  EXPECT_STREQ(record->GetInputSignature(), kInputSignature);
  EXPECT_EQ(record->GetTotalDirs(), kDirs);
  EXPECT_EQ(record->GetTotalFiles(), kFiles);
  EXPECT_EQ(record->GetTotalSpace(), kSpace);
  EXPECT_EQ(record->GetProcessedFiles(), kFiles);
  EXPECT_EQ(record->GetReportLevels(), 4u);
  EXPECT_EQ(record->GetFilesPerDir(), 25u);
  EXPECT_EQ(record->GetProcessStatus(), 1u);
  EXPECT_STREQ(record->GetStatusString(), "Completed");
  // The run's times as stored.
  EXPECT_EQ(record->GetAbsTime(), 134415880590416973ull);
  EXPECT_EQ(record->GetStopTime(), 134415880590500228ull);
  EXPECT_STREQ(record->GetDate(), "2026-12-12");
  EXPECT_STREQ(record->GetTime(), "22:27:39");
  KVX_List<KVX_SizeReportInfo*> ofCommand;
  ASSERT_EQ(index.FindReports(0, &ofCommand), 1);
  EXPECT_EQ(ofCommand.Count(), 1u);

  // Stored before reports carried a label and a global id: the record reads
  // with its command's name and a global id of its own, which the index
  // keeps from then on; every other field is written as it was read.
  EXPECT_STREQ(record->GetLabel(), "Stored");
  ASSERT_TRUE(record->IsGlobalIdSet());
  ASSERT_EQ(index.Save(), 1);
  std::string expected = stored;
  const auto swap = [&expected](const std::string& from, const std::string& to) {
    const size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  swap("\x1GlobalId\x1\x1", std::string("\x1GlobalId\x1") + record->GetGlobalId() + "\x1");
  swap("\x1Label\x1\x1", "\x1Label\x1Stored\x1");
  // The index now keeps the next id too; without it, the record is the one read.
  KVX_ConfigObj saved("x");
  uint32_t error = 0;
  ASSERT_TRUE(saved.Load(home.File(KVX_REPORT_INDEX_FILE).c_str(), &error)) << error;
  uint32_t next = 0;
  EXPECT_TRUE(saved.GetField("NextReportId", &next));
  EXPECT_EQ(next, 1u);
  KVX_Field* field = nullptr;
  ASSERT_TRUE(saved.GetFieldByName("NextReportId", &field) && saved.RemoveField("NextReportId"));
  field->Destroy();
  saved.SetName("SizeReportIndex");
  std::string body;
  ASSERT_TRUE(saved.EncodeRecord(&body));
  // The file ends with the record; its head holds the record's length and check sum.
  ASSERT_GE(expected.size(), body.size());
  EXPECT_EQ(expected.substr(expected.size() - body.size()), body);
}

// The stored profile's tree, with the sealed leaves (whose nonce is new at
// every save) taken out of both sides. Returns the names taken out.
std::vector<std::string> DropSealed(KVX_ConfigObj* stored, KVX_ConfigObj* other) {
  std::vector<std::string> names;
  for (KVX_Field* field = stored->GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == KVX_FIELD_TYPE_LEAF && strncmp(field->GetValue(), "$qv1$", 5) == 0)
      names.push_back(field->GetName());
  for (const std::string& name : names) {
    for (KVX_ConfigObj* object : {stored, other}) {
      KVX_Field* field = nullptr;
      if (object->GetFieldByName(name.c_str(), &field) && object->RemoveField(name.c_str())) field->Destroy();
    }
  }
  return names;
}

// The profile is read as the server reads it: from $QUORVELLA_HOME, its
// secrets opened with the key file beside it. A save stamps the time and
// seals the secrets under a fresh nonce, so the bytes cannot repeat; the
// stored tree is compared with the loaded profile's instead.
TEST(StoredFiles, ServerProfileLoadsItsCommandAndSecret) {
  QvTempHome home;
  ASSERT_TRUE(QvWriteBytes(home.File("profile.qvx"), QvReadBytes(Stored("profile.qvx"))));
  ASSERT_TRUE(QvWriteBytes(home.File("secret.key"), QvReadBytes(Stored("secret.key"))));
  KVP_Config product(KVP_PRODUCT_TYPE);
  KVX_SizeConfigUser user(&product, nullptr);
  ASSERT_TRUE(user.Init(&product, nullptr));
  uint32_t error = 0;
  {
    QvReportCapture log;
    ASSERT_TRUE(user.LoadConfig(&product, &error)) << error;
    // A secret that could not be opened is reported at level 4.
    EXPECT_EQ(log.CountAtLeast(KVX_LEVEL_WARNING), 0u);
  }

  EXPECT_STREQ(user.GetReportsDirectory(), kServerReports);
  EXPECT_EQ(user.GetTotalTasks(), 1u);
  EXPECT_EQ(user.GetTotalFiles(), kFiles);
  EXPECT_EQ(user.GetTotalSpace(), kSpace);
  EXPECT_STREQ(user.GetServerUserName(), "vovad");
  EXPECT_TRUE(KVX_CheckPasswordVerifier(kAdminPassword, user.GetServerPassword()));
  EXPECT_FALSE(KVX_CheckPasswordVerifier("Stored-admin 2", user.GetServerPassword()));

  ASSERT_EQ(user.GetCommandCount(), 1u);
  KVX_SizeCommand* command = nullptr;
  ASSERT_TRUE(user.GetCommand("Stored", &command));
  EXPECT_EQ(command->GetId(), 0u);
  ASSERT_EQ(command->GetInputs()->Count(), 1u);
  EXPECT_STREQ(command->GetInputs()->GetHead()->GetName(), kTree);
  EXPECT_EQ(command->GetInputs()->GetHead()->GetPayload(), KVX_INPUT_DIRECTORY);
  // Every setting away from its default, so none can fall back unseen.
  EXPECT_STREQ(command->GetReportTitle(), "Stored tree");
  EXPECT_EQ(command->GetReportLevels(), 4u);
  EXPECT_EQ(command->GetFilesPerDir(), 25u);
  EXPECT_EQ(command->GetReportHistory(), 5u);
  EXPECT_EQ(command->GetMaxScanThreads(), 2u);
  EXPECT_EQ(command->GetSortingMode(), 1u);
  EXPECT_EQ(command->GetExportLevels(), 2u);
  EXPECT_EQ(command->GetExportPerLevel(), 15u);
  EXPECT_EQ(command->GetTotalFiles(), kFiles);
  EXPECT_EQ(command->GetTotalSpace(), kSpace);
  EXPECT_STREQ(command->GetLastStartDate(), "2026-12-12");

  KVX_ConfigObj loaded(KVX_KEY_USER_CONFIG_ROOT);
  ASSERT_TRUE(user.Serialize(&loaded));
  std::string loadedBytes;
  ASSERT_TRUE(loaded.EncodeRecord(&loadedBytes));

  // Every field this build writes is the field the earlier build wrote, in
  // the same order, the sealed one apart.
  std::string body;
  uint32_t fileType = 0;
  ASSERT_TRUE(KVX_QvxReadFile(Stored("profile.qvx").c_str(), &body, &fileType, nullptr, &error)) << error;
  EXPECT_EQ(fileType, 1011u);
  KVX_ConfigObj stored(KVX_KEY_USER_CONFIG_ROOT);
  ASSERT_TRUE(stored.DecodeRecord(body.data(), body.size()));
  EXPECT_EQ(DropSealed(&stored, &loaded), std::vector<std::string>{"ServerPassword"});
  std::string storedBytes, loadedOpen;
  ASSERT_TRUE(stored.EncodeRecord(&storedBytes));
  ASSERT_TRUE(loaded.EncodeRecord(&loadedOpen));
  EXPECT_EQ(loadedOpen, storedBytes);

  // Saved by this build and read back, it is the same profile but for the
  // time of the save.
  const uint64_t savedAt = user.GetSaveTime();
  ASSERT_TRUE(user.SaveConfig(&error)) << error;
  KVX_SizeConfigUser reloaded(&product, nullptr);
  ASSERT_TRUE(reloaded.Init(&product, nullptr));
  ASSERT_TRUE(reloaded.LoadConfig(&product, &error)) << error;
  reloaded.SetSaveTime(savedAt);
  KVX_ConfigObj again(KVX_KEY_USER_CONFIG_ROOT);
  ASSERT_TRUE(reloaded.Serialize(&again));
  std::string againBytes;
  ASSERT_TRUE(again.EncodeRecord(&againBytes));
  EXPECT_EQ(againBytes, loadedBytes);
}

}  // namespace
