// Further links of one file keep their size in the tree but add nothing to the
// space totals, also after the report went through its file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>

#include "libplinth/KVX_FileInfo.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"

TEST(ReportHardLinks, FurtherLinksAddNoSpaceBeforeAndAfterSaveLoadAndDelete) {
  char folder[] = "/tmp/qv-hardlink-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/r.qvr";
  tagKVX_FILE_DATE dates{};

  KVX_SizeReport report(nullptr, nullptr, nullptr);
  KVX_SizeTree* input = nullptr;
  ASSERT_TRUE(report.AddTreeDir(nullptr, "/data", &dates, KVX_ATTR_DIRECTORY, 0, 0, &input));
  ASSERT_TRUE(report.AddTreeFile(input, "first", 1000, &dates, KVX_ATTR_ARCHIVE, 0, 0));
  ASSERT_TRUE(report.AddTreeFile(input, "second", 1000, &dates, KVX_ATTR_ARCHIVE | KVX_ATTR_SCAN_HARDLINK, 0, 0));
  ASSERT_TRUE(report.UpdateTotals());
  EXPECT_EQ(input->GetTotalFiles(), 2u);
  EXPECT_EQ(input->GetTotalSpace(), 1000u);

  uint32_t error = 0;
  ASSERT_TRUE(report.Save(file.c_str(), nullptr, nullptr, &error)) << error;
  KVX_SizeReport loaded(nullptr, nullptr, nullptr);
  ASSERT_TRUE(loaded.Load(file.c_str(), 1, nullptr, &error)) << error;
  KVX_SizeTree* again = nullptr;
  ASSERT_TRUE(loaded.GetDirectory("/data", &again));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetTotalFiles(), 2u);
  EXPECT_EQ(again->GetTotalSpace(), 1000u);

  // Removing the counted-free link leaves the space as it was.
  ASSERT_TRUE(again->DeleteItem("second"));
  EXPECT_EQ(again->GetTotalFiles(), 1u);
  EXPECT_EQ(again->GetTotalSpace(), 1000u);

  std::remove(file.c_str());
  rmdir(folder);
}

// A name longer than a name chunk gets its own pool block; the entries built
// after it must stay aligned (the sanitizer build checks every access).
TEST(ReportBuilder, LongNameKeepsLaterEntriesAligned) {
  tagKVX_FILE_DATE dates{};
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  KVX_SizeTree* input = nullptr;
  ASSERT_TRUE(report.AddTreeDir(nullptr, "/data", &dates, KVX_ATTR_DIRECTORY, 0, 0, &input));
  const std::string longName(1501, 'n');
  KVX_SizeTree* sub = nullptr;
  ASSERT_TRUE(report.AddTreeDir(input, longName.c_str(), &dates, KVX_ATTR_DIRECTORY, 0, 0, &sub));
  for (int i = 0; i < 50; ++i) {
    const std::string name = "f" + std::to_string(i);
    ASSERT_TRUE(report.AddTreeFile(sub, name.c_str(), 10, &dates, KVX_ATTR_ARCHIVE, 0, 0));
  }
  ASSERT_TRUE(report.UpdateTotals());
  EXPECT_EQ(sub->GetTotalFiles(), 50u);
  EXPECT_EQ(input->GetTotalSpace(), 500u);
}
