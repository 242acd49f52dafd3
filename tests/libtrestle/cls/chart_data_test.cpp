// A chart's shares and the display list a chart draws: percents of the sum,
// value order, the remainder entry of what does not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libtrestle/cls/KVX_ChartData.h"

namespace {

// A plain copy of one chart value, so that tests can index and compare entries without walking the
// chart's linked list.
struct Entry {
  std::string name;
  uint64_t value;
  double percent;
};

// Serves both the value list and the display list, since both hold the same payload type. It
// copies names and numbers out, so a result stays valid when the chart rebuilds its list.
std::vector<Entry> Read(KVX_List<tagKVX_CHART_VALUE*>* list) {
  std::vector<Entry> entries;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext())
    entries.push_back({item->GetPayload()->name, item->GetPayload()->value, item->GetPayload()->percent});
  return entries;
}

// The percent passed in is 0.0, so any other share a test reads later was worked out by
// CalcChartData. A failed ASSERT here leaves only this helper, not the calling test.
void Fill(KVX_ChartData* chart, const std::vector<std::pair<const char*, uint64_t>>& values) {
  for (const auto& value : values) ASSERT_EQ(chart->AddValue(value.first, value.second, 0.0), 1);
}

}  // namespace

TEST(ChartData, SharesOfTheSumInValueOrder) {
  KVX_ChartData chart;
  Fill(&chart, {{"b", 100}, {"a", 300}, {"c", 100}, {"d", 500}});
  // The limit 0xFFFFFFFF lets every value in, and the 1 asks for value order. The sum is 1000, so
  // d with 500 gets 50 percent.
  ASSERT_EQ(chart.CalcChartData(0xFFFFFFFF, 1), 1);
  const std::vector<Entry> values = Read(chart.GetValueList());
  ASSERT_EQ(values.size(), 4u);
  // Largest first; equal values keep the order they were added in.
  EXPECT_EQ(values[0].name + values[1].name + values[2].name + values[3].name, "dabc");
  EXPECT_DOUBLE_EQ(values[0].percent, 50.0);
  EXPECT_DOUBLE_EQ(values[1].percent, 30.0);
  EXPECT_DOUBLE_EQ(values[2].percent, 10.0);
  EXPECT_DOUBLE_EQ(values[3].percent, 10.0);

  KVX_ChartData unsorted;
  Fill(&unsorted, {{"Mon", 1}, {"Tue", 3}});
  // With 0 as the second argument the order of adding stays, as a week needs: Mon remains first
  // although Tue is larger. Tue's share is 3 of 4.
  ASSERT_EQ(unsorted.CalcChartData(0xFFFFFFFF, 0), 1);
  EXPECT_EQ(Read(unsorted.GetValueList())[0].name, "Mon");
  EXPECT_DOUBLE_EQ(Read(unsorted.GetValueList())[1].percent, 75.0);
}

TEST(ChartData, ZeroTotalGivesZeroShares) {
  KVX_ChartData chart;
  Fill(&chart, {{"a", 0}, {"b", 0}});
  ASSERT_EQ(chart.CalcChartData(0xFFFFFFFF, 1), 1);
  // A sum of 0 must not be divided by: a NaN share would fail this comparison.
  for (const Entry& entry : Read(chart.GetValueList())) EXPECT_EQ(entry.percent, 0.0);
  ASSERT_EQ(chart.InitDisplayList(10), 1);
  EXPECT_EQ(chart.GetDisplayCount(), 0u) << "nothing to draw: the chart says so";
}

TEST(ChartData, ValuesBeyondTheLimitBecomeOther) {
  KVX_ChartData chart;
  Fill(&chart, {{"a", 10}, {"b", 40}, {"c", 20}, {"d", 30}});
  // The limit counts the remainder entry too: b (40) and d (30) keep their own entries, and 20 +
  // 10 go into the third.
  ASSERT_EQ(chart.CalcChartData(3, 1), 1);
  const std::vector<Entry> values = Read(chart.GetValueList());
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[2].name, KVX_CHART_OTHER);
  EXPECT_EQ(values[2].value, 30u);  // c and a
  EXPECT_DOUBLE_EQ(values[2].percent, 30.0);
  EXPECT_DOUBLE_EQ(values[0].percent, 40.0);
}

TEST(ChartData, DisplayListFitsOrEndsWithTheRemainder) {
  KVX_ChartData chart;
  // Empty classes and folders (0) are never shown, nor counted for room.
  Fill(&chart, {{"a", 50}, {"z", 0}, {"b", 20}, {"c", 15}, {"d", 10}, {"y", 0}, {"e", 5}});
  ASSERT_EQ(chart.CalcChartData(0xFFFFFFFF, 1), 1);
  // Five values are above 0 and add up to 100. Room 3 leaves two named entries and 15 + 10 + 5 =
  // 30 in the remainder; room 5 fits exactly, so there is no remainder. Room 1 holds the remainder
  // alone, with the whole sum.
  const struct {
    uint32_t room;
    int result;
    std::string names;
    uint64_t lastValue;
    double lastPercent;
  } cases[] = {
      {0, 1, "", 0, 0.0},
      {1, 1, "Other", 100, 100.0},
      {3, 1, "a b Other", 30, 30.0},
      {5, 1, "a b c d e", 5, 5.0},
      {6, 1, "a b c d e", 5, 5.0},
      {40, 1, "a b c d e", 5, 5.0},
  };
  for (const auto& c : cases) {
    // Rebuilt each time: nothing of the previous list stays.
    EXPECT_EQ(chart.InitDisplayList(c.room), c.result) << c.room;
    const std::vector<Entry> shown = Read(chart.GetDisplayList());
    std::string names;
    for (const Entry& entry : shown) names += (names.empty() ? "" : " ") + entry.name;
    EXPECT_EQ(names, c.names) << c.room;
    // Room 0 gives an empty list, and back() on an empty vector is undefined.
    if (shown.empty()) continue;
    EXPECT_EQ(shown.back().value, c.lastValue) << c.room;
    EXPECT_DOUBLE_EQ(shown.back().percent, c.lastPercent) << c.room;
  }
  // Building display lists leaves the value list as it was, with its two zero entries.
  EXPECT_EQ(chart.GetValueCount(), 7u);
}

TEST(ChartData, HeaderIsCutOnACharacterBoundaryAndFooterKeptWhole) {
  KVX_ChartData chart;
  // 130 two-byte characters: 260 bytes, one more than the header holds.
  std::string text;
  for (int i = 0; i < 130; ++i) text += "\xC3\xA9";
  chart.SetTitle("title");
  chart.SetHeader(text.c_str());
  chart.SetFooter(text.c_str());
  // 258 bytes are 129 whole characters; a 259th byte would be the first half of the next one.
  EXPECT_EQ(std::string(chart.GetHeader()), text.substr(0, 258));
  EXPECT_EQ(std::string(chart.GetFooter()), text);
  // The three texts are separate fields.
  EXPECT_STREQ(chart.GetTitle(), "title");
  // Null empties the header and leaves the footer alone.
  chart.SetHeader(nullptr);
  EXPECT_STREQ(chart.GetHeader(), "");
  EXPECT_EQ(std::string(chart.GetFooter()), text);
  chart.SetFooter(nullptr);
  EXPECT_STREQ(chart.GetFooter(), "");
}
