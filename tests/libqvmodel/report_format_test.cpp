// The report file's size tree in both versions of its form: a file of the
// older version still loads to the report it was made from, and the current
// version gives back every name, time, size and id byte for byte.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/report_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_FileInfo.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "qvr_image.h"

namespace {

class ReportFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv_report_format_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string Path(const char* name) const { return m_dir + "/" + name; }

  std::string m_dir;
};

// tests/data/report_v1/filled.qvr holds what QvFillReport(report, 200) fills,
// saved in the first version of the form.
TEST_F(ReportFormatTest, Version1FileLoadsToTheReportItWasMadeFrom) {
  const std::string file = std::string(QV_TEST_SOURCE_DIR) + "/data/report_v1/filled.qvr";
  QvrImage image;
  ASSERT_TRUE(image.Parse(QvReadFile(file)));
  ASSERT_EQ(image.version, 1);
  uint32_t error = 0;
  KVX_SizeReport header(nullptr, nullptr, nullptr);
  ASSERT_EQ(header.Load(file.c_str(), 0, nullptr, &error), 1) << error;
  // The fill stamps its process log with the time it runs: the file's is taken.
  KVX_SizeReport made(nullptr, nullptr, nullptr);
  QvFillReport(&made, 200);
  KVX_ConfigObj log("ErrorsObj");
  ASSERT_TRUE(header.GetProcessLog()->Serialize(&log));
  made.GetProcessLog()->ClearAll();
  ASSERT_TRUE(made.GetProcessLog()->Deserialize(&log));

  EXPECT_EQ(QvCompareReports(&made, &header, 0), "");
  KVX_SizeReport loaded(nullptr, nullptr, nullptr);
  ASSERT_EQ(loaded.Load(file.c_str(), 1, nullptr, &error), 1) << error;
  EXPECT_EQ(QvCompareReports(&made, &loaded), "");

  // Saved again it takes the current version, as the same report would.
  ASSERT_EQ(loaded.Save(Path("again.qvr").c_str(), nullptr, nullptr, &error), 1) << error;
  ASSERT_EQ(made.Save(Path("made.qvr").c_str(), nullptr, nullptr, &error), 1) << error;
  const std::string again = QvReadFile(Path("again.qvr"));
  ASSERT_TRUE(image.Parse(again));
  EXPECT_EQ(image.version, 2);
  EXPECT_TRUE(again == QvReadFile(Path("made.qvr")));
}

struct Named {
  const char* what;
  std::string name;
};

// Names that the pattern form cuts apart or keeps whole.
std::vector<Named> OddNames() {
  return {
      {"a lone zero", "0"},
      {"zeros only", "000"},
      {"leading zeros", "007"},
      {"numbers between letters", "a1b22c333"},
      {"18 digits", "x123456789012345678"},
      {"19 digits", "x1234567890123456789"},
      {"20 digits of zeros and ones", "00000000000000000001"},
      {"past 64 bits", "99999999999999999999"},
      {"the largest 64-bit value", "18446744073709551615"},
      {"a version", "v1.2.3-rc04"},
      {"the number mark", std::string("odd \x01 1", 7)},
      {"the escape mark", std::string("\x02", 1)},
      {"both marks next to a number", std::string("\x02\x01" "9\x01", 4)},
      {"UTF-8", "\xc3\xa9t\xc3\xa9 2024"},
      {"no digits", "README"},
      {"a long name with digits", std::string(3000, 'n') + "123" + std::string(2000, 'm')},
      {"the same pattern, first", "f001.txt"},
      {"the same pattern, second", "f002.txt"},
      {"the same pattern, third", "f100.txt"},
  };
}

TEST_F(ReportFormatTest, NewFileGivesBackEveryEntryAndTheSameBytes) {
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  KVX_UserInfo* user = nullptr;
  ASSERT_TRUE(report.GetUserList()->AddUser("owner", &user));
  const uint32_t owner = user->GetUserId();
  KVX_SizeTree* input = nullptr;
  const tagKVX_FILE_DATE now = {133444736001234567ull, 133444736001234567ull, 133444736001234567ull};
  ASSERT_TRUE(report.AddTreeDir(nullptr, "/srv/data 2", &now, KVX_ATTR_DIRECTORY, 0, 0, &input));

  // Times around every edge: the extremes, a fraction each, the three apart
  // or equal, before and after the parent's.
  const std::vector<tagKVX_FILE_DATE> times = {
      {0, 0, 0},
      {UINT64_MAX, UINT64_MAX, UINT64_MAX},
      {UINT64_MAX, 0, UINT64_MAX},
      {1, 9999999, 10000000},
      {133444736001234567ull, 133444736001234568ull, 133444736001234567ull},
      {116444736000000000ull, 133444736000000000ull, 133444736009999999ull},
  };
  const std::vector<uint64_t> sizes = {0, 1, 127, 128, 1ull << 40, UINT64_MAX};
  const std::vector<Named> names = OddNames();
  // Each name with a twin of other digits: the two share their pattern, so
  // both go through it and its numbers.
  KVX_SizeTree* odd = nullptr;
  ASSERT_TRUE(report.AddTreeDir(input, "odd", &times[4], KVX_ATTR_DIRECTORY, owner, 0, &odd));
  for (size_t i = 0; i < 2 * names.size(); ++i) {
    std::string name = names[i / 2].name;
    if (i % 2)
      for (char& c : name)
        if (c >= '0' && c <= '9') c = static_cast<char>('0' + (c - '0' + 3) % 10);
    if (i % 2 && name == names[i / 2].name) continue;
    ASSERT_TRUE(report.AddTreeFile(odd, name.c_str(), sizes[i % sizes.size()], &times[i % times.size()],
                                   i % 4 == 3 ? KVX_ATTR_ARCHIVE | KVX_ATTR_SCAN_HARDLINK : KVX_ATTR_ARCHIVE,
                                   i % 3 ? owner : 0, 0))
        << names[i / 2].what;
  }
  // Some names again one level down: names that repeat are held once.
  const std::vector<std::string> repeated = {"README", "f001.txt", "lib.so.6", names.back().name,
                                             std::string(3000, 'n') + "123" + std::string(2000, 'm')};
  KVX_SizeTree* again = nullptr;
  ASSERT_TRUE(report.AddTreeDir(odd, "again", &times[0], KVX_ATTR_DIRECTORY, 0, 0, &again));
  ASSERT_TRUE(report.AddTreeFile(odd, "lib.so.6", 5, &times[5], KVX_ATTR_ARCHIVE, 0, 0));
  for (const std::string& name : repeated)
    ASSERT_TRUE(report.AddTreeFile(again, name.c_str(), 5, &times[5], KVX_ATTR_ARCHIVE, 0, 0));
  // Enough entries for several blocks, one directory's entries across them,
  // and for a tree large enough to be loaded into huge-page slabs.
  KVX_SizeTree* many = nullptr;
  ASSERT_TRUE(report.AddTreeDir(input, "many", &now, KVX_ATTR_DIRECTORY, 0, 0, &many));
  for (uint32_t i = 0; i < 100000; ++i) {
    const uint64_t at = 133444736000000000ull - uint64_t(i) * 40000 * 7;
    const tagKVX_FILE_DATE dates = {at, at, at + (i % 3) * 10000000};
    const std::string name = "f" + std::to_string(1000000 + i * 7919 % 1000000) + (i % 5 ? ".dat" : "");
    ASSERT_TRUE(report.AddTreeFile(many, name.c_str(), i % 1000, &dates, KVX_ATTR_ARCHIVE, 0, 0));
    if (i % 400 == 0) {
      KVX_SizeTree* sub = nullptr;
      ASSERT_TRUE(report.AddTreeDir(many, ("d" + std::to_string(i)).c_str(), &dates, KVX_ATTR_DIRECTORY, 0, 0, &sub));
      ASSERT_TRUE(report.AddTreeFile(sub, "inner 1", i, &dates, KVX_ATTR_ARCHIVE, 0, 0));
    }
  }
  ASSERT_TRUE(report.UpdateTotals());

  uint32_t error = 0;
  ASSERT_EQ(report.Save(Path("a.qvr").c_str(), nullptr, nullptr, &error), 1) << error;
  KVX_SizeReport loaded(nullptr, nullptr, nullptr);
  ASSERT_EQ(loaded.Load(Path("a.qvr").c_str(), 1, nullptr, &error), 1) << error;
  // Every field of every entry, and the totals the reader sums as it goes
  // against those UpdateTotals gave.
  EXPECT_EQ(QvCompareReports(&report, &loaded), "");
  ASSERT_EQ(loaded.Save(Path("b.qvr").c_str(), nullptr, nullptr, &error), 1) << error;
  EXPECT_TRUE(QvReadFile(Path("b.qvr")) == QvReadFile(Path("a.qvr")));

  // One copy of a name that more entries have.
  tagKVX_SIZE_LIST_ITEM* loadedOdd = nullptr;
  tagKVX_SIZE_LIST_ITEM* loadedAgain = nullptr;
  ASSERT_TRUE(loaded.GetSizeTree()->GetItemList()->first->subtree->GetItem("odd", &loadedOdd));
  ASSERT_TRUE(loadedOdd->subtree->GetItem("again", &loadedAgain));
  for (const tagKVX_SIZE_LIST_ITEM* y = loadedAgain->subtree->GetItemList()->first; y != nullptr; y = y->next) {
    tagKVX_SIZE_LIST_ITEM* x = nullptr;
    ASSERT_TRUE(loadedOdd->subtree->GetItem(y->name, &x)) << y->name;
    EXPECT_EQ(x->name, y->name) << y->name;
  }
}

}  // namespace
