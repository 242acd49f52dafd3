// The quick file count: the same totals as an analysis of the same tree,
// and what it shows to a reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include <thread>

#include "common/scan_fixture.h"
#include "libtrestle/scan/KVX_FileScout.h"
#include "scan_util.h"

namespace {

// Checks the quick count in two ways. The first test scans a small tree with the full engine, runs
// the scout over the same tree and expects equal file and space totals. CountFile is called by the
// scout and raises the counter behind its data pointer, which must end at the same number of
// files. The second test needs no run: it asks an idle scout for its status items and offers it an
// empty input list.
int CountFile(KVX_FileTask* /*task*/, void* data) {
  ++*static_cast<uint32_t*>(data);
  return 1;
}

TEST(FileScout, CountsWhatAnAnalysisFinds) {
  QvScanTempDir dir;
  const std::string root = dir.Path() + "/tree";
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  ASSERT_TRUE(QvBuildWideTree(root, 30, 20, 7));
  // Further links of a file add no space; a link counts as itself.
  {
    FILE* file = fopen((root + "/big").c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs(std::string(70000, 'b').c_str(), file);
    fclose(file);
  }
  ASSERT_EQ(link((root + "/big").c_str(), (root + "/big-link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (root + "/soft").c_str()), 0);

  KVX_SizeCommand command(nullptr);
  command.AddInputDir(root.c_str());
  KVX_SizeManager engine(nullptr, nullptr, nullptr);
  ASSERT_EQ(QvScan(&engine, &command), KVX_PROC_COMPLETED);

  KVX_FileScout scout(nullptr, nullptr);
  KVX_List<uint32_t> inputs;
  inputs.AddItemToTail(0, root.c_str());
  // A plain integer that CountFile raises during the run, so it is read only after the status has
  // left KVX_PROC_RUNNING.
  uint32_t seen = 0;
  scout.SetFileCallback(&CountFile, &seen);
  ASSERT_TRUE(scout.Init(&inputs, nullptr));
  ASSERT_TRUE(scout.StartProcess());
  while (scout.GetProcessStatus() == KVX_PROC_RUNNING) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(scout.GetProcessStatus(), KVX_PROC_COMPLETED);
  EXPECT_EQ(scout.GetTotalFiles(), engine.GetSizeReport()->GetTotalFiles());
  EXPECT_EQ(scout.GetTotalSpace(), engine.GetSizeReport()->GetTotalSpace());
  EXPECT_EQ(seen, scout.GetTotalFiles());

  scout.UpdateStatusString();
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(std::string(scout.GetStatusString()).rfind("Total: ", 0), 0u);
  EXPECT_NE(std::string(scout.GetStatusString()).find(", Files: " + std::to_string(seen)), std::string::npos);
}

TEST(FileScout, StatusItems) {
  KVX_FileScout scout(nullptr, nullptr);
  // The ids are single bits: 4 + 8 + 1024 + 2048 = 3084.
  EXPECT_EQ(scout.GetSupportedStatuses(), 3084u);
  uint32_t ids[24] = {};
  ASSERT_EQ(scout.GetDefaultStatusList(ids, 24), 4u);
  EXPECT_EQ(std::vector<uint32_t>(ids, ids + 4), (std::vector<uint32_t>{4, 8, 1024, 2048}));
  const struct {
    uint32_t id;
    const char* name;
    const char* icon;
    const char* value;
    int result;
  } items[] = {
      {4, "Total Files", "file_attr_16px.png", "0", 1},
      {8, "Total Space", "hard_disk_16px.png", nullptr, 1},
      {1024, "Process Time", "time_16px.png", nullptr, 1},
      {2048, "Performance", "performance_16px.png", "0 Files/Sec", 1},
      {2, "NA", "ask_16px.png", "NA", 0},
      {12, "NA", "ask_16px.png", "NA", 0},
  };
  for (const auto& item : items) {
    EXPECT_STREQ(scout.GetStatusName(item.id), item.name);
    EXPECT_STREQ(scout.GetStatusIcon(item.id), item.icon);
    char value[260] = "";
    // An id must match as a whole. 12 is 4 and 8 together, yet it gets "NA" and 0 just like the
    // unsupported 2.
    EXPECT_EQ(scout.GetStatusValue(item.id, value, sizeof(value)), item.result) << item.id;
    // A null value marks text that this test does not pin down.
    if (item.value != nullptr) {
      EXPECT_STREQ(value, item.value) << item.id;
    }
  }
  KVX_List<uint32_t> none;
  EXPECT_FALSE(scout.Init(&none, nullptr));
}

}  // namespace
