// The native report file export: cut to levels and to the largest files of
// each directory, the header's totals kept, the exported report left whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/profile_fixture.h"
#include "libqvcore/export/KVX_NativeExport.h"
#include "libqvmodel/report/KVX_SizeReport.h"

namespace {

// "/data": files a (100), b (300), c (200) and s/ holding d (50) and t/e (10).
class NativeExport : public ::testing::Test {
 protected:
  // Builds the tree from the top down, since each add needs the node its parent's add handed back.
  // The ASSERT macros end the setup at the first failure, and the test body is then not run.
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/qvnative-XXXXXX";
    // mkdtemp writes the real name over the X characters in place, so pattern has to be a writable
    // buffer and holds the created folder's path afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    KVX_SizeTree* data = nullptr;
    KVX_SizeTree* s = nullptr;
    KVX_SizeTree* t = nullptr;
    ASSERT_TRUE(m_report.AddTreeDir(nullptr, "/data", nullptr, 0x10, 0, 0, &data));
    ASSERT_TRUE(m_report.AddTreeFile(data, "a", 100, nullptr, 0x20, 0, 0));
    ASSERT_TRUE(m_report.AddTreeFile(data, "b", 300, nullptr, 0x20, 0, 0));
    ASSERT_TRUE(m_report.AddTreeDir(data, "s", nullptr, 0x10, 0, 0, &s));
    // Added after "s" on purpose of the shapes below: stored order is the order of adding, so "c"
    // must show up behind the directory and not beside "b".
    ASSERT_TRUE(m_report.AddTreeFile(data, "c", 200, nullptr, 0x20, 0, 0));
    ASSERT_TRUE(m_report.AddTreeFile(s, "d", 50, nullptr, 0x20, 0, 0));
    ASSERT_TRUE(m_report.AddTreeDir(s, "t", nullptr, 0x10, 0, 0, &t));
    ASSERT_TRUE(m_report.AddTreeFile(t, "e", 10, nullptr, 0x20, 0, 0));
    // Runs once the last entry is in, so that the sums cover the whole tree: 100 + 300 + 200 + 50
    // + 10 = 660 bytes.
    ASSERT_TRUE(m_report.UpdateTotals());
    // The header's totals are set apart from the tree's own sums, which lets the test see that an
    // export keeps them while it drops entries.
    m_report.SetTotalFiles(5);
    m_report.SetTotalSpace(660);
    m_report.SetReportTitle("Weekly");
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // "name(files,bytes)[entries...]" of a directory, entries in stored order.
  static std::string Shape(KVX_SizeTree* node) {
    // Recurses into each entry that has a subtree and puts a space after each entry. A directory
    // whose contents were cut thus still shows, as "t[] ", and differs from one that is gone.
    std::string text;
    for (tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr; item = item->next) {
      text += item->name;
      if (item->subtree != nullptr) text += "[" + Shape(item->subtree) + "]";
      text += " ";
    }
    return text;
  }

  KVX_SizeReport m_report{nullptr, nullptr, nullptr};
  std::string m_dir;
};

TEST_F(NativeExport, CutsLevelsAndFilesOfACopy) {
  // The file limit applies to each directory by itself and does not count folders. With 2 per
  // directory, "/data" keeps b (300) and c (200) and loses a (100), while d and e stay as the only
  // files of theirs. A level limit keeps the folder at the edge but empties it: two levels leave
  // "t[]".
  const struct {
    uint32_t levels;
    uint32_t perDir;
    const char* shape;
  } cases[] = {
      {KVX_EXPORT_ALL, KVX_EXPORT_ALL, "/data[a b s[d t[e ] ] c ] "},
      {KVX_EXPORT_ALL, 2, "/data[b s[d t[e ] ] c ] "},
      {KVX_EXPORT_ALL, 0, "/data[s[t[] ] ] "},
      {2, KVX_EXPORT_ALL, "/data[a b s[d t[] ] c ] "},
      {1, 1, "/data[b s[] ] "},
      {0, 1, "/data[b s[] ] "},  // no level at all is one level
  };
  const std::string before = Shape(m_report.GetSizeTree());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + "/" + std::to_string(c.perDir));
    // The name is the same in each round, so from the second round on the export has to replace an
    // existing file.
    std::string file = m_dir + "/out.qvr";
    uint32_t error = 0;
    ASSERT_EQ(KVX_NativeExport(&m_report, file.c_str(), c.levels, c.perDir, &error), 1) << error;
    KVX_SizeReport loaded(nullptr, nullptr, nullptr);
    ASSERT_TRUE(loaded.Load(file.c_str(), 1, nullptr, &error)) << error;
    EXPECT_EQ(Shape(loaded.GetSizeTree()), c.shape);
    // The totals describe the full scan and not what was written: the 1/1 export holds only file
    // b, yet still reports 5 files and 660 bytes.
    EXPECT_EQ(loaded.GetTotalFiles(), 5u);
    EXPECT_EQ(loaded.GetTotalSpace(), 660u);
    EXPECT_STREQ(loaded.GetReportTitle(), "Weekly");
    // The file records the limit that was applied, so a request for 0 levels reads back as 1.
    EXPECT_EQ(loaded.GetExportLevels(), c.levels == 0 ? 1u : c.levels);
    EXPECT_EQ(loaded.GetExportPerLevel(), c.perDir);
    // Compared with the shape taken before the first export, which would show a cut made in the
    // source tree instead of in a copy.
    EXPECT_EQ(Shape(m_report.GetSizeTree()), before);
    EXPECT_EQ(m_report.GetSizeTree()->GetTotalSpace(), 660u);
  }
  // Nothing is left behind in the folder but the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(NativeExport, RefusesAMissingFolderOrName) {
  QvReportCapture capture;
  uint32_t error = 0;
  // The parent folder is not created on demand: the call returns 0, sets an error code and reports
  // at error level.
  EXPECT_EQ(KVX_NativeExport(&m_report, (m_dir + "/missing/x.qvr").c_str(), 3, 20, &error), 0);
  EXPECT_NE(error, 0u);
  EXPECT_GE(capture.CountAtLeast(KVX_LEVEL_ERROR), 1u);
  EXPECT_EQ(KVX_NativeExport(&m_report, "", 3, 20, &error), 0);
  // The folder was empty after setup, so this shows that neither refused call left a partial file
  // or a "missing" folder.
  EXPECT_TRUE(std::filesystem::is_empty(m_dir));
}

}  // namespace
