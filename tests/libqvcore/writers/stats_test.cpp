/*
 * Checks how size reports are grouped by host and input signature into statistics, how hosts are
 * sorted, and how the summary turns category lists into rows and history values. Records builds
 * report objects together with a list of pointers to them; the statistics tests pass that list to
 * AddReportList and call UpdateStats before they read totals or sort. The row tests need no
 * statistics and call the summary's static functions directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "libplinth/KVX_List.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/writers/KVX_SizeReportSummary.h"
#include "libqvcore/writers/KVX_SizeStats.h"

namespace {

struct Record {
  const char* host;
  const char* signature;
  uint64_t time;
  uint32_t files;
  uint64_t space;
};

// Records with ids 1, 2, ... in the given order.
class Records {
 public:
  explicit Records(const std::vector<Record>& records) {
    uint32_t id = 1;
    for (const Record& r : records) {
      auto info = std::make_unique<KVX_SizeReportInfo>();
      info->SetReportId(id++);
      info->SetHostName(r.host);
      info->SetInputSignature(r.signature);
      info->SetInputDescription(r.signature);
      info->SetAbsTime(r.time);
      info->SetTotalFiles(r.files);
      info->SetTotalSpace(r.space);
      // The list gets the raw pointer while infos keeps the ownership. Moving the unique_ptr into
      // the vector afterwards does not move the report itself, so the listed pointer stays valid.
      list.AddItemToTail(info.get(), info->GetReportId());
      infos.push_back(std::move(info));
    }
  }
  // Declared before list, so that list is destroyed first, while the reports it points to still
  // exist.
  std::vector<std::unique_ptr<KVX_SizeReportInfo>> infos;
  KVX_List<KVX_SizeReportInfo*> list;
};

std::vector<std::string> HostNames(KVX_SizeStats& stats) {
  std::vector<std::string> names;
  for (auto* item = stats.GetHostList()->GetHead(); item != nullptr; item = item->GetNext())
    names.push_back(item->GetPayload()->GetHostName());
  return names;
}

// Needs at least one host with an input: host starts as null and is dereferenced without a test.
// The caller asserts the host count first.
KVX_SizeStatsInput* FirstInput(KVX_SizeStats& stats) {
  KVX_SizeStatsHost* host = nullptr;
  stats.GetHostList()->GetHeadItem(&host);
  KVX_SizeStatsInput* input = nullptr;
  host->GetInputList()->GetHeadItem(&input);
  return input;
}

TEST(SizeStats, EmptyList) {
  Records records({});
  KVX_SizeStats stats;
  EXPECT_EQ(stats.AddReportList(&records.list), 1);
  EXPECT_EQ(stats.UpdateStats(), 1);
  EXPECT_EQ(stats.SortHosts(3), 1);
  EXPECT_EQ(stats.GetHostCount(), 0u);
  EXPECT_EQ(stats.GetReportCount(), 0u);
  EXPECT_EQ(stats.GetTotalSpace(), 0u);
}

// Which record of an input is its newest, and its totals replace (never add up) the others.
TEST(SizeStats, NewestReportOfAnInput) {
  // The times stand in the order the records are added, so position i becomes report id i + 1, and
  // expectedId names the record that must win.
  struct Case {
    const char* what;
    std::vector<uint64_t> times;
    uint32_t expectedId;
  } cases[] = {
      {"greatest time", {10, 30, 20}, 2},
      {"equal greatest: first added", {30, 10, 30}, 1},
      {"all zero: last added", {0, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Record> input;
    // Ids 1, 2 and 3 get 10, 20 and 30 files and 1000, 2000 and 3000 of space, so a total tells
    // which record it came from. For expectedId 2 the totals are 20 and 2000; adding all three up
    // would give 60 and 6000.
    for (size_t i = 0; i < c.times.size(); ++i)
      input.push_back({"host", "sig", c.times[i], static_cast<uint32_t>(10 * (i + 1)), 1000u * (i + 1)});
    Records records(input);
    KVX_SizeStats stats;
    ASSERT_EQ(stats.AddReportList(&records.list), 1);
    ASSERT_EQ(stats.UpdateStats(), 1);
    ASSERT_EQ(stats.GetHostCount(), 1u);
    KVX_SizeStatsInput* only = FirstInput(stats);
    EXPECT_EQ(stats.GetReportCount(), 3u);
    EXPECT_EQ(only->GetReportCount(), 3u);
    ASSERT_NE(only->GetLastReport(), nullptr);
    EXPECT_EQ(only->GetLastReport()->GetReportId(), c.expectedId);
    EXPECT_EQ(only->GetTotalSpace(), 1000u * c.expectedId);
    EXPECT_EQ(stats.GetTotalFiles(), 10u * c.expectedId);
  }
}

TEST(SizeStats, HostTotalsAndLastReport) {
  Records records({{"h", "a", 50, 1, 100}, {"h", "b", 50, 2, 200}, {"h", "a", 40, 4, 400}, {"g", "c", 0, 8, 800}});
  KVX_SizeStats stats;
  ASSERT_EQ(stats.AddReportList(&records.list), 1);
  ASSERT_EQ(stats.UpdateStats(), 1);
  KVX_SizeStatsHost* h = nullptr;
  stats.GetHostList()->GetItem("h", &h);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetInputCount(), 2u);
  EXPECT_EQ(h->GetReportCount(), 3u);
  EXPECT_EQ(h->GetTotalSpace(), 300u);  // newest of "a" (100) plus "b" (200)
  // Host h brings 300 and host g 800. The 400 of the older report of "a" (time 40 against 50) is
  // counted in neither total.
  EXPECT_EQ(stats.GetTotalSpace(), 1100u);
  KVX_SizeReportInfo* last = nullptr;
  EXPECT_EQ(h->GetLastReport(&last), 1);
  EXPECT_EQ(last->GetReportId(), 2u);  // equal times: the input added later
  KVX_SizeStatsHost empty("none");
  // last still points to report 2 from the call above, so the null check below shows that a host
  // without reports clears the output as well as returning 0.
  EXPECT_EQ(empty.GetLastReport(&last), 0);
  EXPECT_EQ(last, nullptr);
}

TEST(SizeStats, SortOrders) {
  Records records({{"beta", "s", 1, 5, 300}, {"Beta", "s", 1, 9, 100}, {"alpha", "s", 1, 1, 300}});
  KVX_SizeStats stats;
  ASSERT_EQ(stats.AddReportList(&records.list), 1);
  ASSERT_EQ(stats.UpdateStats(), 1);
  EXPECT_EQ(stats.GetHostCount(), 3u);  // letter case makes two hosts
  // Orders 0 and 1 go by name in byte order, where "B" comes before "a", up and down. Orders 2 and
  // 3 go by space, 4 and 5 by files, again up and then down.
  struct Case {
    uint32_t order;
    std::vector<std::string> names;
  } cases[] = {
      {0, {"Beta", "alpha", "beta"}},
      {1, {"beta", "alpha", "Beta"}},
      {2, {"Beta", "beta", "alpha"}},  // equal space keeps the order it had
      {3, {"beta", "alpha", "Beta"}},
      {4, {"alpha", "beta", "Beta"}},
      {5, {"Beta", "beta", "alpha"}},
  };
  // The sorts run one after the other on the same object, so each starts from the order the
  // previous one left. In order 2, beta and alpha tie at 300, and beta stays first because order 1
  // put it there. Rearranging the table can change the expected ties.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    ASSERT_EQ(stats.SortHosts(c.order), 1);
    EXPECT_EQ(HostNames(stats), c.names);
  }
  QvReportCapture capture;
  EXPECT_EQ(stats.SortHosts(6), 0);
  EXPECT_TRUE(capture.Contains("KVX_SizeStats::SortHosts: invalid sorting mode - 6"));
  // A refused mode must leave the hosts as order 5 sorted them.
  EXPECT_EQ(HostNames(stats), (std::vector<std::string>{"Beta", "beta", "alpha"}));
}

TEST(SummaryRows, CategoryRowsGroupSmallOnesLast) {
  KVX_List<uint64_t> categories;
  // The values add up to 10000, so a percentage is the value divided by 100. "d" (0.3) and "e"
  // (0.2) are folded into one last row of 50, or 0.50 percent; "zero" gets no row and is not
  // counted in "Others (2)".
  const std::pair<const char*, uint64_t> values[] = {{"a", 5000}, {"b", 3000}, {"c", 1950}, {"d", 30},
                                                     {"zero", 0}, {"e", 20}};
  for (const auto& v : values) categories.AddItemToTail(v.second, v.first);
  auto rows = KVX_SizeReportSummary::BuildCategoryRows(&categories);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "a");
  EXPECT_DOUBLE_EQ(rows[0].percent, 50.0);
  EXPECT_EQ(rows[2].name, "c");
  EXPECT_EQ(rows[3].name, "Others (2)");
  EXPECT_EQ(rows[3].value, 50u);
  EXPECT_EQ(KVX_SizeReportSummary::Fixed(rows[3].percent), "0.50");

  // Of a total of 200, "x" is 0.5 percent and "y" 99.5, so the limit for a row of its own lies
  // above 0.5.
  KVX_List<uint64_t> small;
  small.AddItemToTail(1, "x");
  small.AddItemToTail(199, "y");
  rows = KVX_SizeReportSummary::BuildCategoryRows(&small);
  ASSERT_EQ(rows.size(), 2u);  // 0.5 % goes to Others, even alone
  EXPECT_EQ(rows[1].name, "Others (1)");
}

TEST(SummaryRows, HistoryValues) {
  KVX_List<uint64_t> categories;
  // 5 + 12 + 40 is 57, and 57 over three days gives the average of 19.
  categories.AddItemToTail(5, "d1");
  categories.AddItemToTail(12, "d2");
  categories.AddItemToTail(40, "d3");
  KVX_List<double> history;
  double minimum = 0, maximum = 0, average = 0, total = 0;
  ASSERT_EQ(KVX_SizeReportSummary::BuildHistoryList(1, &categories, &history, &minimum, &maximum, &average, &total), 1);
  EXPECT_EQ(history.Count(), 3u);
  EXPECT_DOUBLE_EQ(minimum, 5);
  EXPECT_DOUBLE_EQ(maximum, 40);
  EXPECT_DOUBLE_EQ(average, 19);
  EXPECT_DOUBLE_EQ(total, 57);

  KVX_List<uint64_t> none;
  KVX_List<double> empty;
  // Without days there are no values to summarise, and the call has to say so by returning 0.
  EXPECT_EQ(KVX_SizeReportSummary::BuildHistoryList(3, &none, &empty, &minimum, &maximum, &average, &total), 0);

  // Kind 1 is a file count and is rounded to a whole number, so 12.6 becomes 13. Kind 3 keeps two
  // decimals with its unit, and kind 7 gives the bare number.
  struct Case {
    uint32_t kind;
    double value;
    const char* text;
  } cases[] = {{1, 12.6, "13 Files"}, {3, 1.5, "1.50 MB"}, {7, 2.0, "2.00"}};
  char buffer[64];
  for (const Case& c : cases) {
    EXPECT_EQ(KVX_SizeReportSummary::FormatHistoryValue(c.kind, c.value, buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, c.text);
  }
}

}  // namespace
