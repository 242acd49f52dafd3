// Mode names and chart kinds, the modes the classifier refuses, the order of
// categories, attribute names and the built-in file type table.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/rule_testkit.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/rules/KVX_DefaultClsPlugin.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"

namespace {

// Checks the classifier's fixed tables and its handling of each mode, from names and chart kinds
// to the modes it refuses. The first test drives a real KVX_SizeClassifier twice per mode, through
// DoClassify and then ClassifySizeTree, and waits for the status to leave running before it reads
// a result. A refused mode must return 0 from both calls, keep status 0 and log the refusal. The
// remaining tests call free or static functions on data of their own, so they depend neither on
// the first test nor on each other.
TEST(ClsModes, NamesChartKindsAndSupport) {
  struct Row {
    uint32_t mode;
    const char* name;
    uint32_t chart;
    bool supported;
  } const rows[] = {
      {0, "Category", 0, false},
      {99, "Category", 0, false},
      {100, "File Extension", 0, true},
      {101, "File Type", 0, true},
      {102, "File Size", 0, true},
      {103, "User", 0, true},
      {104, "Creation Time", 1, true},
      {105, "Modification Time", 1, true},
      {106, "Last Access Time", 1, true},
      {107, "Creation Date", 1, true},
      {108, "Modification Date", 1, true},
      {109, "Last Access Date", 1, true},
      {110, "Creation Days", 1, true},
      {111, "Modification Days", 1, true},
      {112, "Last Access Days", 1, true},
      {113, "Custom Rules", 0, true},
      {114, "Change Type", 0, false},
      {115, "File Attribute", 0, true},
      {116, "Directory", 0, true},
      {117, "Creation Year", 1, true},
      {118, "Modification Year", 1, true},
      {119, "Last Access Year", 1, true},
      {120, "Category", 1, false},
      {121, "Creation Hour", 1, true},
      {122, "Modification Hour", 1, true},
      {123, "Last Access Hour", 1, true},
      {124, "User Group", 0, true},
      {125, "User Domain", 0, true},
      {126, "Group Domain", 0, true},
      {127, "Category", 0, false},
      {128, "Category", 0, false},
      {129, "Category", 0, false},
      {130, "Creation Week Day", 1, true},
      {131, "Modification Week Day", 1, true},
      {132, "Last Access Week Day", 1, true},
      {133, "Host", 0, true},
      {134, "Share", 0, true},
      {135, "Category", 0, false},
  };
  // One report serves every row, while each row makes its own classifier, so counts and status
  // cannot carry over from one mode to the next.
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  KVX_SizeTree* input = nullptr;
  ASSERT_TRUE(report.AddTreeDir(nullptr, "/data", nullptr, 0x10, 0, 0, &input));
  // Dated a minute ago: every date mode, the recent days included, takes it.
  const uint64_t recent = KVX_GetAbsTime() - 60 * KVX_ABS_TIME_PER_SECOND;
  const tagKVX_FILE_DATE dates{recent, recent, recent};
  // One attribute is enough here: mode 115 counts a file once per attribute it has, so a second
  // one could raise the total checked below above 2.
  ASSERT_TRUE(report.AddTreeFile(input, "a.txt", 3, &dates, 0x20, 0, 0));
  ASSERT_TRUE(report.UpdateTotals());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    EXPECT_STREQ(KVP_GetClsModeDescription(row.mode), row.name);
    EXPECT_EQ(KVP_GetClsModeChartType(row.mode), row.chart);

    KVX_SizeClassifier classifier(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(classifier.Init());
    // The capture starts after Init and anew for each row, so it holds only what the two classify
    // calls log.
    RuleLogCapture log;
    EXPECT_EQ(classifier.DoClassify(&report, row.mode, 0, nullptr, nullptr), row.supported ? 1 : 0);
    // DoClassify has its result ready on return, while this call may still be working afterwards,
    // hence the loop that follows. The one file counted by both runs gives the total of 2.
    EXPECT_EQ(classifier.ClassifySizeTree(&report, nullptr, row.mode, 0, nullptr), row.supported ? 1 : 0);
    while (classifier.GetProcessStatus() == KVX_SizeClassifier::kStatusRunning) usleep(1000);
    EXPECT_EQ(classifier.GetProcessStatus(), row.supported ? 1u : 0u);
    const std::string refusal = "KVX_SizeClassifier: unsupported classification mode - " + std::to_string(row.mode);
    // Each of the two calls logs its own refusal, so an unsupported mode leaves two messages and a
    // supported one none.
    EXPECT_EQ(log.Count(5, refusal), row.supported ? 0 : 2);
    if (row.supported) {
      EXPECT_EQ(classifier.GetClsMode(), row.mode);
      EXPECT_STREQ(classifier.GetClsModeDescription(), row.name);
      EXPECT_EQ(classifier.GetTotalFiles(), 2u) << "both runs add to the categories held";
    }
  }
}

// Sorts the same four categories under each order and joins their names into a string such as
// "dacb". Orders 0 and 3 go by the fourth value, largest first (300, 100, 100, 50), and orders 1
// and 2 by the third (9, 5, 5, 1). As a and c are equal in both, only the name can decide between
// them.
TEST(ClsModes, SortOrdersWithTiesByName) {
  tagKVX_CLS_CATEGORY a{"a", nullptr, 5, 100, 0, KVX_NO_ID};
  tagKVX_CLS_CATEGORY b{"b", nullptr, 1, 300, 0, KVX_NO_ID};
  tagKVX_CLS_CATEGORY c{"c", nullptr, 5, 100, 0, KVX_NO_ID};
  tagKVX_CLS_CATEGORY d{"d", nullptr, 9, 50, 0, KVX_NO_ID};
  struct Row {
    uint32_t mode;
    const char* order;
  } const rows[] = {{0, "bacd"}, {1, "dacb"}, {2, "dacb"}, {3, "bacd"}};
  for (const Row& row : rows) {
    // The input has c ahead of a, so a sort that merely kept ties in place would give "bcad" and
    // fail.
    std::vector<tagKVX_CLS_CATEGORY*> array = {&c, &d, &a, &b};
    ASSERT_TRUE(KVX_SortCategories(array.data(), 4, row.mode));
    std::string order;
    for (auto* category : array) order += category->name;
    EXPECT_EQ(order, row.order) << row.mode;
  }
  std::vector<tagKVX_CLS_CATEGORY*> array = {&c, &d};
  // Order 4 is the first unknown one: the call must report failure and leave c in front, where
  // orders 1 and 2 would have moved d.
  EXPECT_FALSE(KVX_SortCategories(array.data(), 2, 4));
  EXPECT_EQ(array[0], &c);
}

// The lookup is exact and minds case. A name it does not know, null included, gives all ones
// instead of 0, so a caller has to test for that before using the result as a mask.
TEST(ClsModes, AttributeNames) {
  EXPECT_EQ(KVP_GetFileAttrubute("Read-Only"), 0x1u);
  EXPECT_EQ(KVP_GetFileAttrubute("Symbolic Link"), 0x400u);
  EXPECT_EQ(KVP_GetFileAttrubute("Compressed"), 0x800u);
  EXPECT_EQ(KVP_GetFileAttrubute("read-only"), 0xFFFFFFFFu);
  EXPECT_EQ(KVP_GetFileAttrubute("Directory"), 0xFFFFFFFFu);
  EXPECT_EQ(KVP_GetFileAttrubute(nullptr), 0xFFFFFFFFu);
}

TEST(ClsModes, BuiltInFileTypes) {
  const char* const fixed[] = {"Images, Pictures and Graphic Files", "Documents, Books and Help Files",
                               "Music and Audio Files", "Movies, Clips and Video Files",
                               "Archive, Backup and Disk Image Files"};
  for (const char* name : fixed) EXPECT_NE(KVX_DefaultClsPlugin::FindClass(name), KVX_NO_ID) << name;
  const uint32_t other = KVX_DefaultClsPlugin::GetOtherClass();
  EXPECT_STREQ(KVX_DefaultClsPlugin::GetClassName(other), "Other Files");
  // Every listed extension leads back to its own class: none is listed twice.
  for (uint32_t i = 0; i < KVX_DefaultClsPlugin::GetClassCount(); ++i) {
    std::string list = KVX_DefaultClsPlugin::GetExtensions(i);
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find(' ', start);
      // No blank follows the last extension, so it runs to the end of the string; start then
      // becomes size + 1 and ends the loop.
      if (end == std::string::npos) end = list.size();
      const std::string ext = list.substr(start, end - start);
      EXPECT_EQ(KVX_DefaultClsPlugin::GetClassByExt(ext.c_str(), ext.size()), i) << ext;
      start = end + 1;
    }
  }
  // Case is ignored, a leading dot starts no extension, and an empty or a 21-letter extension
  // falls to the other files.
  struct Row {
    const char* name;
    const char* type;
  } const rows[] = {
      {"Photo.JpEg", "Images, Pictures and Graphic Files"},
      {"backup.tar.gz", "Archive, Backup and Disk Image Files"},
      {"song.tar mp3", "Other Files"},  // an extension with a blank is none
      {".mp3", "Other Files"},
      {"noext", "Other Files"},
      {"x.", "Other Files"},
      {"a.verylongextensionname", "Other Files"},
  };
  for (const Row& row : rows)
    EXPECT_STREQ(KVX_DefaultClsPlugin::GetClassName(KVX_DefaultClsPlugin::GetClassByName(row.name)), row.type)
        << row.name;
}

}  // namespace
