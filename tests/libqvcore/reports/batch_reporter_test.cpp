// The batch reporter: one exported report per rule list, named after the
// list, always inside the target folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_FileName.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvcore/reports/KVX_SizeBatchReporter.h"

namespace fs = std::filesystem;

namespace {

// Sorted because directory iteration has no fixed order. Subfolders are listed by name too, but
// not entered.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits for the series to end and returns its status, which these tests expect to be 1 after
// success and 0 after a stop. EXPECT is used because gtest's ASSERT macros need a function that
// returns void.
uint32_t Finish(KVX_SizeBatchReporter* reporter) {
  EXPECT_EQ(1u, reporter->Wait(60000));
  return reporter->GetProcessStatus();
}

}  // namespace

// Separators become underscores while dots within a longer name stay, so "../x" turns into ".._x".
// The names ".", ".." and "" become "_" as a whole, since they would mean the folder itself, its
// parent or no file.
TEST(FileName, NormalizedNamesStayInTheirFolder) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"Large Files", "Large Files"}, {"../x", ".._x"}, {"a/b/c", "a_b_c"},
               {".", "_"},                     {"..", "_"},     {"", "_"}};
  for (const auto& c : cases) {
    char name[260];
    snprintf(name, sizeof name, "%s", c.in);
    EXPECT_EQ(1, KVX_NormalizeFileName(name, sizeof name));
    EXPECT_STREQ(c.out, name) << c.in;
  }
}

TEST(BatchReporter, WritesOneReportPerRuleListInsideTheFolder) {
  QvTempHome home;
  KVX_SizeConfigUser user(nullptr, nullptr);
  KVX_SizeReport report(nullptr, &user, nullptr);
  QvMakeReport(&report, QvReportSpec());
  report.SetReportTitle("Home Folders");
  KVX_SearchRuleSet rules(&user);
  // The last name would climb out of the folder if it were used in a path unchanged.
  for (const char* name : {"Large Files", "Old Files", "../x"}) ASSERT_TRUE(rules.AddRuleList(name, nullptr, nullptr));
  const std::string out = home.File("out");
  fs::create_directories(out);

  KVX_SizeBatchReporter reporter(nullptr, &user, nullptr);
  EXPECT_EQ(10u, reporter.GetProcessStatus());
  ASSERT_EQ(1, reporter.SaveReports(&report, 0, 2, &rules, out.c_str()));
  ASSERT_EQ(1u, Finish(&reporter));
  EXPECT_STREQ("Operation Successfully Completed", reporter.GetStatusString());
  const std::string family = KVP_GetFamilyNameEx(KVP_PRODUCT_TYPE);
  // In byte order "." comes before "L" and "O", so the list added last stands first.
  EXPECT_EQ((std::vector<std::string>{family + " Report .._x.html", family + " Report Large Files.html",
                                      family + " Report Old Files.html"}),
            Names(out));
  // Each document carries its list's title; the report keeps its own.
  for (const char* name : {"Large Files", "Old Files"}) {
    std::ifstream in(out + "/" + family + " Report " + name + ".html");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(std::string("Disk Analysis Report - ") + name), std::string::npos) << name;
  }
  EXPECT_STREQ("Home Folders", report.GetReportTitle());
  // A file written outside the target folder would show up beside "out" in the home folder.
  EXPECT_TRUE(Names(home.Path()) == std::vector<std::string>{"out"});

  // A finished reporter starts again only after StopAll.
  EXPECT_EQ(0, reporter.SaveReports(&report, 0, 2, &rules, out.c_str()));
  EXPECT_EQ(1, reporter.StopAll());
  // A set without rule lists is a series of no reports, and it ends in success rather than
  // failure.
  KVX_SearchRuleSet empty(&user);
  ASSERT_EQ(1, reporter.SaveReports(&report, 0, 2, &empty, out.c_str()));
  EXPECT_EQ(1u, Finish(&reporter));
}

// Holds the series as its second report begins until the stop is asked for,
// so the stop always lands inside that report.
class HeldAtSecondReport : public KVX_SizeBatchReporter {
 public:
  using KVX_SizeBatchReporter::KVX_SizeBatchReporter;
  // A promise can be set only once, so one object of this class serves a single series that
  // reaches its second report.
  std::promise<void> atSecond;

 protected:
  void OnReportStart(uint32_t number) override {
    if (number != 2) return;
    atSecond.set_value();
    // Blocks the series until a stop is requested, so a test that uses this class must call
    // StopAll or it will hang.
    GetStopEvent()->Wait(KVX_INFINITE);
  }
};

TEST(BatchReporter, StopInsideTheSecondFileFailsKeepingTheFirst) {
  QvTempHome home;
  KVX_SizeConfigUser user(nullptr, nullptr);
  KVX_SizeReport report(nullptr, &user, nullptr);
  QvMakeReport(&report, QvReportSpec());
  KVX_SearchRuleSet rules(&user);
  for (const char* name : {"One", "Two", "Three"}) ASSERT_TRUE(rules.AddRuleList(name, nullptr, nullptr));
  const std::string out = home.File("out");
  fs::create_directories(out);
  HeldAtSecondReport reporter(nullptr, &user, nullptr);
  std::future<void> atSecond = reporter.atSecond.get_future();
  ASSERT_EQ(1, reporter.SaveReports(&report, 1, 0, &rules, out.c_str()));
  // Without this wait the stop could arrive during the first report, and "One" might never be
  // finished.
  atSecond.wait();
  reporter.StopAll();
  EXPECT_EQ(0u, Finish(&reporter));
  EXPECT_STREQ("Operation Failed", reporter.GetStatusString());
  const std::string family = KVP_GetFamilyNameEx(KVP_PRODUCT_TYPE);
  // Only the finished report remains: "Two" was under way and leaves no partial file, and "Three"
  // was never begun.
  EXPECT_EQ((std::vector<std::string>{family + " Report One.txt"}), Names(out));
  // The report gets its own title back on the failure path as well.
  EXPECT_STREQ(QvReportSpec().title.c_str(), report.GetReportTitle());
}
