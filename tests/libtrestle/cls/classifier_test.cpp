// The classifier over reports built in memory: the modes without filters,
// several reports added up, levels below the root, the thread and its stop,
// pre-built scales with short names, and copies of the category report.
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/rule_testkit.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libplinth/KVX_Time.h"
#include "libtrestle/cls/KVX_ChartList.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"
#include "libtrestle/scan/KVX_FileScanner.h"

namespace {

// Central European time, with summer time from the last Sunday in March. The fixture's clock
// stands on that very day in 2024, so day arithmetic has to cope with a day of 23 hours.
const char* const kTz = "CET-1CEST,M3.5.0,M10.5.0/3";

// What a category adds up to. The equality lets whole maps be compared in one expectation, and the
// stream operator below makes a mismatch readable.
struct Count {
  uint32_t files;
  uint64_t space;
  bool operator==(const Count& other) const { return files == other.files && space == other.space; }
};
// Keyed by category name, so comparing two of them ignores the order of the category list. Tests
// that care about the order use NamesOf.
typedef std::map<std::string, Count> Counts;

std::ostream& operator<<(std::ostream& out, const Count& count) {
  return out << "{" << count.files << ", " << count.space << "}";
}

// Besides collecting the categories, this checks that they are consistent: their files and space
// must add up to the classifier's totals. Two categories of the same name would collapse into one
// map entry, and the size check against GetCatCount would then fail.
Counts CountsOf(KVX_SizeClassifier* classifier) {
  Counts counts;
  uint32_t files = 0;
  uint64_t space = 0;
  for (auto* item = classifier->GetCatReport()->GetCatList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const tagKVX_CLS_CATEGORY* category = item->GetPayload();
    counts[category->name] = {category->files, category->space};
    files += category->files;
    space += category->space;
  }
  EXPECT_EQ(files, classifier->GetTotalFiles());
  EXPECT_EQ(space, classifier->GetTotalSpace());
  EXPECT_EQ(counts.size(), classifier->GetCatCount());
  return counts;
}

// Keeps the list order, which CountsOf loses.
std::vector<std::string> NamesOf(KVX_SizeClassifier* classifier) {
  std::vector<std::string> names;
  for (auto* item = classifier->GetCatReport()->GetCatList()->GetHead(); item != nullptr; item = item->GetNext())
    names.push_back(item->GetPayload()->name);
  return names;
}

// Polls until the status is no longer running, without a time limit. It also returns after a stop
// or a failure, so a caller that needs a completed run has to check the status itself.
void WaitDone(KVX_SizeClassifier* classifier) {
  while (classifier->GetProcessStatus() == KVX_SizeClassifier::kStatusRunning) usleep(1000);
}

// Host "alpha", taken on Sunday 2024-03-31 12:00:
//   /data            a.txt 10 (alice, staff, Mon 25th)   b.txt 20 (bob, devs, today 09:00)
//     docs/          c.pdf 30 (carol, no group, Sat 30th 23:30)
//       deep/        d.pdf 40 (no owner, staff, today 13:00: after the clock)
//     img/           e.jpg 50 (alice, unknown group, Fri 29th)
//   /srv/file.bin    60 (bob, no group, 2020-01-01): an input that is a file
class SmallReport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone has to be set before the first RuleLocalAbs call, because the clock and the file
    // dates below are local times turned into absolute ones.
    tz = std::make_unique<RuleScopedTz>(kTz);
    ref = RuleLocalAbs(2024, 3, 31, 12, 0, 0);
    report.SetHostName("alpha");
    // Owner and group numbers in the File calls follow the order of adding, from 1: owner 1 is
    // alice and group 2 is devs. 0 stands for none, and group 9 is deliberately not in the list.
    KVX_UserInfo* user = nullptr;
    for (const char* name : {"DOM\\alice", "bob@corp.example", "carol"})
      ASSERT_TRUE(report.GetUserList()->AddUser(name, &user));
    for (const char* name : {"staff", "CORP\\devs"}) ASSERT_TRUE(report.GetGroupList()->AddUser(name, &user));
    ASSERT_TRUE(report.AddTreeDir(nullptr, "/data", nullptr, 0x10, 0, 0, &data));
    ASSERT_TRUE(report.AddTreeDir(data, "docs", nullptr, 0x10, 0, 0, &docs));
    ASSERT_TRUE(report.AddTreeDir(docs, "deep", nullptr, 0x10, 0, 0, &deep));
    ASSERT_TRUE(report.AddTreeDir(data, "img", nullptr, 0x10, 0, 0, &img));
    File(data, "a.txt", 10, 1, 1, RuleLocalAbs(2024, 3, 25, 10, 0, 0));
    File(data, "b.txt", 20, 2, 2, RuleLocalAbs(2024, 3, 31, 9, 0, 0));
    File(docs, "c.pdf", 30, 3, 0, RuleLocalAbs(2024, 3, 30, 23, 30, 0));
    File(deep, "d.pdf", 40, 0, 1, RuleLocalAbs(2024, 3, 31, 13, 0, 0));
    File(img, "e.jpg", 50, 1, 9, RuleLocalAbs(2024, 3, 29, 8, 0, 0));
    File(nullptr, "/srv/file.bin", 60, 2, 0, RuleLocalAbs(2020, 1, 1, 8, 0, 0));
    // Totals are brought up to date once the tree is complete. A test that adds more files has to
    // call this again before it classifies.
    ASSERT_TRUE(report.UpdateTotals());
  }

  void TearDown() override { tz.reset(); }

  // All three dates get the same value, so modes by creation, access and modification put a file
  // in matching classes. A null parent makes the file an input of its own beside /data.
  void File(KVX_SizeTree* parent, const char* name, uint64_t size, uint32_t owner, uint32_t group, uint64_t date) {
    const tagKVX_FILE_DATE dates{date, date, date};
    ASSERT_TRUE(report.AddTreeFile(parent, name, size, &dates, 0x20, owner, group)) << name;
  }

  // Returns the report's own entry, so a mark or attribute set through it is seen by the next
  // classification.
  tagKVX_SIZE_LIST_ITEM* Item(KVX_SizeTree* node, const char* name) {
    tagKVX_SIZE_LIST_ITEM* item = nullptr;
    EXPECT_TRUE(node->GetItem(name, &item)) << name;
    return item;
  }

  // The reference time replaces the real clock, so that ages and history windows come out the same
  // on whatever day the tests run. It is set before Init.
  std::unique_ptr<KVX_SizeClassifier> Classifier() {
    auto classifier = std::make_unique<KVX_SizeClassifier>(nullptr, nullptr, nullptr, nullptr);
    classifier->SetRefTime(ref);
    EXPECT_TRUE(classifier->Init());
    return classifier;
  }

  std::unique_ptr<RuleScopedTz> tz;
  uint64_t ref = 0;
  KVX_SizeReport report{nullptr, nullptr, nullptr};
  // SetUp fills these in. They point into the report's tree, and tests use them as the level to
  // start from or as the parent of further files.
  KVX_SizeTree* data = nullptr;
  KVX_SizeTree* docs = nullptr;
  KVX_SizeTree* deep = nullptr;
  KVX_SizeTree* img = nullptr;
};

TEST_F(SmallReport, ModesWithoutFilters) {
  struct Row {
    uint32_t mode;
    Counts expected;
  } const rows[] = {
      // The last 3 days only: older files and files dated after the clock have no day.
      {111, {{"2024-03-31", {1, 20}}, {"2024-03-30", {1, 30}}, {"2024-03-29", {1, 50}}}},
      {131,
       {{"Last Modified on Monday", {1, 10}},
        {"Last Modified on Sunday", {2, 60}},
        {"Last Modified on Saturday", {1, 30}},
        {"Last Modified on Friday", {1, 50}},
        {"Last Modified on Wednesday", {1, 60}}}},
      {103, {{"DOM\\alice", {2, 60}}, {"bob@corp.example", {2, 80}}, {"carol", {1, 30}}, {"Unknown", {1, 40}}}},
      {124, {{"staff", {2, 50}}, {"CORP\\devs", {1, 20}}, {"Unknown", {3, 140}}}},
      {125, {{"DOM", {2, 60}}, {"corp.example", {2, 80}}, {"alpha", {1, 30}}, {"Unknown", {1, 40}}}},
      {126, {{"alpha", {2, 50}}, {"CORP", {1, 20}}, {"Unknown", {3, 140}}}},
      {116, {{"/data", {5, 150}}, {"[Files]", {1, 60}}}},
      {133, {{"alpha", {6, 210}}}},
      {134, {{"/data", {5, 150}}, {"/srv/file.bin", {1, 60}}}},
  };
  // A fresh classifier for each row keeps the counts of one mode out of the next. The history
  // length matters only to the day mode, 111.
  for (const Row& row : rows) {
    auto classifier = Classifier();
    classifier->SetHistoryDays(3);
    ASSERT_TRUE(classifier->DoClassify(&report, row.mode, 0, nullptr, nullptr)) << row.mode;
    EXPECT_EQ(CountsOf(classifier.get()), row.expected) << row.mode;
  }
}

TEST_F(SmallReport, ReportsOfTwoHostsAddUp) {
  // The second report has its own host name and files without dates or owners; the host and input
  // modes need neither.
  KVX_SizeReport other(nullptr, nullptr, nullptr);
  other.SetHostName("beta");
  KVX_SizeTree* home = nullptr;
  ASSERT_TRUE(other.AddTreeDir(nullptr, "/home", nullptr, 0x10, 0, 0, &home));
  ASSERT_TRUE(other.AddTreeFile(home, "x", 5, nullptr, 0x20, 0, 0));
  ASSERT_TRUE(other.AddTreeFile(home, "y", 7, nullptr, 0x20, 0, 0));
  ASSERT_TRUE(other.UpdateTotals());

  auto hosts = Classifier();
  ASSERT_TRUE(hosts->DoClassify(&report, 133, 0, nullptr, nullptr));
  // A further call with the same mode adds to the categories already held, so alpha stays beside
  // beta with its 5 + 7 = 12 bytes.
  ASSERT_TRUE(hosts->DoClassify(&other, 133, 0, nullptr, nullptr));
  EXPECT_EQ(CountsOf(hosts.get()), (Counts{{"alpha", {6, 210}}, {"beta", {2, 12}}}));

  auto inputs = Classifier();
  ASSERT_TRUE(inputs->DoClassify(&report, 134, 0, nullptr, nullptr));
  ASSERT_TRUE(inputs->DoClassify(&other, 134, 0, nullptr, nullptr));
  EXPECT_EQ(CountsOf(inputs.get()), (Counts{{"/data", {5, 150}}, {"/srv/file.bin", {1, 60}}, {"/home", {2, 12}}}));

  // A new mode starts afresh instead of mixing with the categories held.
  ASSERT_TRUE(inputs->DoClassify(&other, 133, 0, nullptr, nullptr));
  EXPECT_EQ(CountsOf(inputs.get()), (Counts{{"beta", {2, 12}}}));
}

TEST_F(SmallReport, ThreadClassifiesALevel) {
  // Mode 116 splits by what lies directly under the level: files there go to "[Files]" and each
  // folder counts with everything below it, so docs under data is 30 + 40 = 70. Mode 134 still
  // names the input a level belongs to, which is why deep gives "/data". Only files below the
  // level count: deep has one.
  struct Row {
    KVX_SizeTree* level;
    uint32_t mode;
    Counts expected;
  } const rows[] = {
      {docs, 116, {{"[Files]", {1, 30}}, {"deep", {1, 40}}}},
      {data, 116, {{"[Files]", {2, 30}}, {"docs", {2, 70}}, {"img", {1, 50}}}},
      {deep, 134, {{"/data", {1, 40}}}},
      {docs, 100, {{"PDF", {2, 70}}}},
  };
  for (const Row& row : rows) {
    auto classifier = Classifier();
    ASSERT_TRUE(classifier->ClassifySizeTree(&report, row.level, row.mode, 0, nullptr)) << row.mode;
    WaitDone(classifier.get());
    EXPECT_EQ(classifier->GetProcessStatus(), KVX_SizeClassifier::kStatusCompleted);
    EXPECT_EQ(classifier->GetProgress(), 100u);
    // Stopping a run that has already completed succeeds too. It changes the status to 10 but must
    // not touch the categories, which are compared afterwards.
    ASSERT_TRUE(classifier->StopProcess());
    EXPECT_EQ(classifier->GetProcessStatus(), 10u);
    EXPECT_EQ(CountsOf(classifier.get()), row.expected) << row.mode << " kept after the stop";
  }
}

TEST_F(SmallReport, MarkedFilesAndRulesNarrowTheFiles) {
  // The rule gets its extensions before the list is initialised, and the list is ready before a
  // classifier sees it.
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRuleList rules(nullptr);
  KVX_SearchRule* rule = nullptr;
  ASSERT_TRUE(rules.AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID));
  static_cast<KVX_SearchRuleExt*>(rule)->SetExtData("pdf txt");
  ASSERT_TRUE(rules.Init(nullptr, nullptr, nullptr));
  // The three marks overlap the rule only in part: e.jpg is marked but has the wrong extension,
  // while b.txt and d.pdf match the rule without a mark. Each filter alone therefore gives another
  // result than both together.
  Item(data, "a.txt")->selected = 1;
  Item(docs, "c.pdf")->selected = 1;
  Item(img, "e.jpg")->selected = 1;

  // With the marks alone the rule is absent, with the rule alone the marks are ignored, and with
  // both a file has to pass each of them: a.txt and c.pdf remain.
  struct Row {
    int filter;
    KVX_SearchRuleList* rules;
    Counts expected;
  } const rows[] = {
      {1, nullptr, {{"TXT", {1, 10}}, {"PDF", {1, 30}}, {"JPG", {1, 50}}}},
      {0, &rules, {{"TXT", {2, 30}}, {"PDF", {2, 70}}}},
      {1, &rules, {{"TXT", {1, 10}}, {"PDF", {1, 30}}}},
  };
  for (const Row& row : rows) {
    auto classifier = Classifier();
    ASSERT_TRUE(classifier->ClassifySizeTree(&report, data, 100, row.filter, row.rules));
    WaitDone(classifier.get());
    EXPECT_EQ(CountsOf(classifier.get()), row.expected) << row.filter << (row.rules != nullptr);
  }
}

TEST_F(SmallReport, FurtherHardLinksAddFilesButNoSpace) {
  tagKVX_SIZE_LIST_ITEM* copy = Item(img, "e.jpg");
  // The attribute is added to the others, and the item keeps its size of 50. Only what it
  // contributes to the space changes.
  copy->attributes |= KVX_ATTR_SCAN_HARDLINK;
  // JPG keeps its file but gets 0 bytes, and the size mode gives 210 - 50 = 160 for six files. The
  // link still falls into the class of its real size: it is a tiny file, not a zero-length one.
  struct Row {
    uint32_t mode;
    Counts expected;
  } const rows[] = {
      {100, {{"TXT", {2, 30}}, {"PDF", {2, 70}}, {"JPG", {1, 0}}, {"BIN", {1, 60}}}},
      {102, {{"Tiny Files (1 Byte ... 1 KB)", {6, 160}}}},
  };
  for (const Row& row : rows) {
    auto classifier = Classifier();
    ASSERT_TRUE(classifier->DoClassify(&report, row.mode, 0, nullptr, nullptr));
    EXPECT_EQ(CountsOf(classifier.get()), row.expected) << row.mode;
  }
}

TEST_F(SmallReport, PreBuiltScalesAndShortNames) {
  // Names up to scale come from the classifier before it has seen a file; any further names were
  // added by files that fit no step. With the years 2021 to 2024 the file of 2020 is appended last
  // although it is the oldest. Mode 109 has no scale here, so its months stand in the order the
  // files were met.
  struct Row {
    uint32_t mode;
    int shortNames;
    uint32_t minYear, maxYear;
    std::vector<std::string> names;  // list order: the scale, then what the files added
    size_t scale;                    // how many of the names the scale holds
  } const rows[] = {
      {102, 0, 0, 0,
       {"Zero-Length Files", "Tiny Files (1 Byte ... 1 KB)", "Small Files (1 KB ... 100 KB)",
        "Medium-Sized Files (100 KB ... 10 MB)", "Large Files (10 MB ... 100 MB)",
        "Very Large Files (100 MB ... 1 GB)", "Huge Files (More Than 1 GB)"},
       7},
      {104, 0, 0, 0,
       {"Created Today", "Created Yesterday", "Created 2 - 7 Days Ago", "Created 8 - 30 Days Ago",
        "Created 31 - 90 Days Ago", "Created 91 - 364 Days Ago", "Created 1 - 2 Years Ago",
        "Created More Than 2 Years Ago", "Created in the Future"},
       9},
      {106, 1, 0, 0,
       {"Today", "Yesterday", "2 - 7 Days Ago", "8 - 30 Days Ago", "31 - 90 Days Ago", "91 - 364 Days Ago",
        "1 - 2 Years Ago", "More Than 2 Years Ago", "in the Future"},
       9},
      {118, 1, 2021, 2024, {"2021", "2022", "2023", "2024", "2020"}, 4},
      {117, 0, 2023, 2024, {"Created 2023", "Created 2024", "Created 2020"}, 2},
      {109, 1, 0, 0, {"Mar-2024", "Jan-2020"}, 0},
      {132, 0, 0, 0,
       {"Last Accessed on Monday", "Last Accessed on Tuesday", "Last Accessed on Wednesday",
        "Last Accessed on Thursday", "Last Accessed on Friday", "Last Accessed on Saturday",
        "Last Accessed on Sunday"},
       7},
      {131, 1, 0, 0, {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"}, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    auto classifier = Classifier();
    classifier->SetPreBuildCategories(1);
    classifier->SetBuildShortNames(row.shortNames);
    classifier->SetMinYear(row.minYear);
    classifier->SetMaxYear(row.maxYear);
    classifier->SetHistoryDays(3);
    // An empty report makes the classifier build its scale with no files in it. The real report
    // then follows in the same mode and has to fill these categories rather than add a second set.
    KVX_SizeReport empty(nullptr, nullptr, nullptr);
    ASSERT_TRUE(classifier->DoClassify(&empty, row.mode, 0, nullptr, nullptr));
    for (auto* item = classifier->GetCatReport()->GetCatList()->GetHead(); item != nullptr; item = item->GetNext())
      EXPECT_EQ(item->GetPayload()->files, 0u) << item->GetPayload()->name;
    ASSERT_TRUE(classifier->DoClassify(&report, row.mode, 0, nullptr, nullptr));
    EXPECT_EQ(NamesOf(classifier.get()), row.names);
    // The scale's positions rise in scale order.
    std::vector<uint32_t> positions;
    // Only the scale's own entries are read; names the files appended afterwards are not held to
    // this order.
    for (auto* item = classifier->GetCatReport()->GetCatList()->GetHead(); positions.size() < row.scale;
         item = item->GetNext())
      positions.push_back(item->GetPayload()->scalePosition);
    // Looks for a neighbouring pair that does not rise. Because of greater_equal, two equal
    // positions fail as well as falling ones.
    EXPECT_EQ(std::adjacent_find(positions.begin(), positions.end(), std::greater_equal<uint32_t>()),
              positions.end());
  }
  // Short hour names hold the hour alone; the files land on the pre-built hours.
  auto hours = Classifier();
  hours->SetPreBuildCategories(1);
  hours->SetBuildShortNames(1);
  ASSERT_TRUE(hours->DoClassify(&report, 122, 0, nullptr, nullptr));
  // e.jpg and file.bin both date from 08:00, so 50 + 60 = 110, whatever their days. c.pdf at 23:30
  // belongs to the hour it falls in, and hours without files stay in the list with zeros.
  const Counts counts = CountsOf(hours.get());
  EXPECT_EQ(counts.size(), 24u);
  EXPECT_EQ(counts.at("08:00"), (Count{2, 110}));
  EXPECT_EQ(counts.at("23:00"), (Count{1, 30}));
  EXPECT_EQ(counts.at("00:00"), (Count{0, 0}));
}

// A history over days has every calendar day of its window, one position
// apart, those without files too, across the clock change on the 31st (a
// day of 23 hours); the file after the clock and the one before the window
// count nowhere.
TEST_F(SmallReport, AHistoryHasEveryDayOfItsWindow) {
  // Both ways of building must agree on the days that have files; only the pre-built one also
  // lists the empty days between them.
  for (int preBuild : {1, 0}) {
    SCOPED_TRACE(preBuild);
    auto classifier = Classifier();
    classifier->SetPreBuildCategories(preBuild);
    // Seven days include today, so the window runs from the 25th to the 31st. The whole of the
    // 25th belongs to it: a.txt at 10:00 counts although the clock stands at 12:00.
    classifier->SetHistoryDays(7);
    ASSERT_TRUE(classifier->DoClassify(&report, 110, 0, nullptr, nullptr));
    std::vector<std::pair<uint32_t, std::string>> days;
    for (auto* item = classifier->GetCatReport()->GetCatList()->GetHead(); item != nullptr; item = item->GetNext())
      days.emplace_back(item->GetPayload()->scalePosition, item->GetPayload()->name);
    // Without pre-building, categories appear in the order files are met, so the days are put in
    // position order before they are compared.
    std::sort(days.begin(), days.end());
    const std::vector<std::string> window = {"2024-03-25", "2024-03-26", "2024-03-27", "2024-03-28",
                                             "2024-03-29", "2024-03-30", "2024-03-31"};
    const std::vector<std::string> withFiles = {"2024-03-25", "2024-03-29", "2024-03-30", "2024-03-31"};
    std::vector<std::string> names;
    for (const auto& day : days) names.push_back(day.second);
    EXPECT_EQ(names, preBuild ? window : withFiles);
    // Checked only for the pre-built scale: without it the 26th to 28th are absent, and neighbours
    // in the list need not be neighbours in time.
    for (size_t i = 1; preBuild && i < days.size(); ++i) EXPECT_EQ(days[i].first, days[i - 1].first + 1) << i;
    const Counts counts = CountsOf(classifier.get());
    EXPECT_EQ(counts.at("2024-03-25"), (Count{1, 10}));
    // Just b.txt with its 20 bytes: d.pdf is dated 13:00 on the same day, after the clock.
    EXPECT_EQ(counts.at("2024-03-31"), (Count{1, 20}));
    // at() throws for a name that is absent, and an empty day exists only when pre-built.
    if (preBuild) EXPECT_EQ(counts.at("2024-03-27"), (Count{0, 0}));
  }
}

// Files whose time the file system did not give (0, or the Unix clock's
// first second) have no year, hour or week day: they are one "Unknown"
// category, not 1970 or 1601. The year chart lists "Unknown", then the years
// newest first, so the years a small chart merges are the oldest.
TEST_F(SmallReport, UnknownTimesAndTheYearChartOrder) {
  // Two different values for a missing time: the absolute time 0 and the absolute time of the Unix
  // epoch. Their sizes are large enough that counting either under a real year would show.
  File(img, "untimed.raw", 700, 1, 1, 0);
  File(img, "epoch.raw", 800, 1, 1, KVX_UnixToAbsTime(0, 0));
  ASSERT_TRUE(report.UpdateTotals());
  struct Row {
    uint32_t mode;
    std::string unknownName;
  } const rows[] = {{117, "Unknown"}, {121, "Unknown"}, {131, "Unknown"}, {108, "Unknown"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    auto classifier = Classifier();
    classifier->SetBuildShortNames(1);
    ASSERT_TRUE(classifier->DoClassify(&report, row.mode, 0, nullptr, nullptr));
    const Counts counts = CountsOf(classifier.get());
    ASSERT_EQ(counts.count(row.unknownName), 1u);
    // Both files share one category, 700 + 800 = 1500, whichever part of the date the mode looks
    // at.
    EXPECT_EQ(counts.at(row.unknownName), (Count{2, 1500}));
    for (const auto& count : counts) EXPECT_EQ(count.first.find("1970"), std::string::npos) << count.first;
  }
  // Gives 2022 a small value of its own, so that a chart sorted by size would differ from one
  // sorted by year.
  File(img, "old.raw", 5, 1, 1, RuleLocalAbs(2022, 6, 1, 8, 0, 0));
  ASSERT_TRUE(report.UpdateTotals());
  auto years = Classifier();
  years->SetBuildShortNames(1);
  // The pre-built scale rises from 2022 to 2024, and 2020 lies outside it. The chart therefore
  // cannot take over the list order and has to arrange the years itself.
  years->SetPreBuildCategories(1);
  years->SetMinYear(2022);
  years->SetMaxYear(2024);
  ASSERT_TRUE(years->DoClassify(&report, 117, 0, nullptr, nullptr));
  KVX_ChartList charts;
  ASSERT_TRUE(charts.AddChart(117, "Disk Space Usage Per Creation Year", "2024-03-31", "12:00", "alpha", "",
                              years->GetCatReport(), "Creation Year", 0, "Disk Space Usage"));
  KVX_ChartData* chart = charts.GetHead()->GetPayload();
  std::vector<std::string> order;
  for (auto* item = chart->GetValueList()->GetHead(); item != nullptr; item = item->GetNext())
    order.push_back(item->GetPayload()->name);
  // Not value order: 2022 holds 5 bytes and 2020 holds 60, yet 2022 comes first. The empty 2023
  // keeps its place in the value list.
  EXPECT_EQ(order, (std::vector<std::string>{"Unknown", "2024", "2023", "2022", "2020"}));
  // Room for three: the unknown, the newest year, the older ones merged; the
  // empty 2023 takes no room.
  ASSERT_TRUE(chart->InitDisplayList(3));
  std::vector<std::string> shown;
  for (auto* item = chart->GetDisplayList()->GetHead(); item != nullptr; item = item->GetNext())
    shown.push_back(item->GetPayload()->name);
  // "Other" merges 2022 and 2020, 5 + 60 = 65 bytes. By size the merge would still be needed, but
  // the shown years must stay the newest.
  EXPECT_EQ(shown, (std::vector<std::string>{"Unknown", "2024", "Other"}));
}

TEST_F(SmallReport, CategoryReportCopiesStandAlone) {
  auto classifier = Classifier();
  ASSERT_TRUE(classifier->DoClassify(&report, 100, 0, nullptr, nullptr));
  // Copy construction and assignment are tried separately, the assignment from the copy and not
  // from the original.
  KVX_CatReport copy(*classifier->GetCatReport());
  KVX_CatReport assigned;
  assigned = copy;
  // The expected counts are taken while the classifier still lives. It is destroyed next, so a
  // copy that shared its categories would be left pointing at freed memory.
  const Counts expected = CountsOf(classifier.get());
  classifier.reset();
  for (KVX_CatReport* cats : {&copy, &assigned}) {
    EXPECT_EQ(cats->GetClsMode(), 100u);
    EXPECT_EQ(cats->GetTotalFiles(), 6u);
    EXPECT_EQ(cats->GetTotalSpace(), 210u);
    EXPECT_EQ(cats->GetCatCount(), expected.size());
    for (const auto& [name, count] : expected) {
      const tagKVX_CLS_CATEGORY* category = cats->FindCategory(name.c_str());
      ASSERT_NE(category, nullptr) << name;
      EXPECT_EQ((Count{category->files, category->space}), count) << name;
    }
  }
  tagKVX_CLS_CATEGORY* pdf = copy.FindCategory("PDF");
  ASSERT_NE(pdf, nullptr);
  // The copy's PDF category grows from 70 to 75 while the assigned report must stay at 70: the two
  // share no category either.
  copy.AddFile(pdf, 5);
  EXPECT_EQ(assigned.FindCategory("PDF")->space, 70u);
}

// A tree too big to finish at once: stopping, restarting and destroying a
// running classifier leave consistent categories and no thread behind.
TEST(ClsThread, StopRestartAndDestroyWhileRunning) {
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  KVX_SizeTree* input = nullptr;
  ASSERT_TRUE(report.AddTreeDir(nullptr, "/big", nullptr, 0x10, 0, 0, &input));
  // The names carry 50 different extensions and the sizes run from 0 to 6, so both the type mode
  // and the size mode have real work to do.
  const uint32_t files = 60000;
  for (uint32_t i = 0; i < files; ++i) {
    const std::string name = "f" + std::to_string(i) + "." + std::to_string(i % 50);
    ASSERT_TRUE(report.AddTreeFile(input, name.c_str(), i % 7, nullptr, 0x20, 0, 0));
  }
  ASSERT_TRUE(report.UpdateTotals());
  // The expected space comes from the tree's own totals, which have to be updated first.
  const uint64_t space = report.GetSizeTree()->GetTotalSpace();

  // Declared after the report and so destroyed before it: a thread still reading the tree has to
  // end while the tree exists.
  KVX_SizeClassifier classifier(nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(classifier.Init());
  ASSERT_TRUE(classifier.ClassifySizeTree(&report, nullptr, 100, 0, nullptr));
  // The stop comes at an arbitrary moment, so the number of files counted is not predictable. The
  // test can only require that it does not exceed the total and that categories and totals agree.
  ASSERT_TRUE(classifier.StopProcess());
  EXPECT_EQ(classifier.GetProcessStatus(), 10u);
  EXPECT_LE(classifier.GetTotalFiles(), files);
  CountsOf(&classifier);

  ASSERT_TRUE(classifier.ClearAll());
  ASSERT_TRUE(classifier.ClassifySizeTree(&report, nullptr, 100, 0, nullptr));
  // A second start stops the first; its other mode replaces the categories.
  ASSERT_TRUE(classifier.ClassifySizeTree(&report, nullptr, 102, 0, nullptr));
  WaitDone(&classifier);
  EXPECT_EQ(classifier.GetProcessStatus(), KVX_SizeClassifier::kStatusCompleted);
  // Exact figures, in contrast to the stopped run: nothing counted by the interrupted start in
  // mode 100 may remain in the result of mode 102.
  EXPECT_EQ(classifier.GetTotalFiles(), files);
  EXPECT_EQ(classifier.GetTotalSpace(), space);
  CountsOf(&classifier);

  // Destroys classifiers in modes 100, 101 and 102 straight after their start, with no stop before
  // it. The destructor has to end the thread itself.
  for (int i = 0; i < 3; ++i) {
    auto running = std::make_unique<KVX_SizeClassifier>(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(running->ClassifySizeTree(&report, nullptr, 100 + i, 0, nullptr));
    running.reset();
  }
}

}  // namespace
