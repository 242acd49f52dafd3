// The size filter: selected files and the per-directory selected counts,
// owners as the rules see them, repeated runs and stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleUser.h"
#include "libqvcore/reports/KVX_SizeFilter.h"
#include "query_tree.h"

namespace {

// Runs the size filter over small trees and checks which files it selects and what it counts for
// each directory. A Rules object holds one rule of the given type, which a test casts to its class
// and fills before it calls Init on the list and hands that to SetFilter. The filter works in the
// background, so results are read only after a wait. They are written into the tree itself, as a
// flag on each item and counts on each directory, and stay there for the next run to replace.
struct Rules {
  KVX_SearchRuleFactory factory{nullptr, 1};
  KVX_SearchRuleList list{nullptr};
  KVX_SearchRule* rule = nullptr;
  // The factory and the list are built before this body runs, and rule stays null until AddRule
  // fills it.
  explicit Rules(uint32_t type) { list.AddRule(&factory, type, &rule, KVX_NO_ID, KVX_NO_ID); }
};

// Status 11 means still running. The loop ends on any other status, failure included, so callers
// check the status themselves.
void WaitDone(KVX_SizeFilter* filter) {
  while (filter->GetProcessStatus() == 11) usleep(1000);
}

struct Counts {
  uint32_t items, files;
  uint64_t space;
  bool operator==(const Counts& o) const { return items == o.items && files == o.files && space == o.space; }
};
// The braces fill Counts in field order: items, files, space.
Counts Of(KVX_SizeTree* t) { return {t->GetFilterItems(), t->GetFilterFiles(), t->GetFilterSpace()}; }

TEST(SizeFilter, CountsSelectedEntriesFilesAndSpacePerDirectory) {
  QvQueryTree tree;
  tree.AddFile("a.txt", 10);
  tree.AddFile("b.txt", 20);
  tree.AddFile("c.bin", 40);
  tree.AddDir("sub");
  tree.AddFile("sub/d.txt", 5);
  tree.AddDir("none");
  tree.AddFile("none/e.bin", 7);
  tree.Finish();
  Rules txt(KVX_RULE_EXTENSION);
  static_cast<KVX_SearchRuleExt*>(txt.rule)->SetExtData("txt");
  Rules bin(KVX_RULE_EXTENSION);
  static_cast<KVX_SearchRuleExt*>(bin.rule)->SetExtData("bin");
  ASSERT_TRUE(txt.list.Init(nullptr, nullptr, nullptr));
  ASSERT_TRUE(bin.list.Init(nullptr, nullptr, nullptr));

  KVX_SizeFilter filter(nullptr, nullptr, nullptr);
  ASSERT_TRUE(filter.SetFilter(tree.Report()->GetUserList(), tree.Input(), &txt.list));
  WaitDone(&filter);
  EXPECT_EQ(filter.GetProcessStatus(), 1u);
  EXPECT_EQ(filter.GetProgress(), 100u);
  // The three txt files, one of them in sub: 10 + 20 + 5 = 35. The entry count is 3 as well, so
  // sub itself is not counted as a selected entry.
  EXPECT_EQ(Of(tree.Input()), (Counts{3, 3, 35}));
  EXPECT_EQ(Of(tree.Dir("sub")), (Counts{1, 1, 5}));
  EXPECT_EQ(Of(tree.Dir("none")), (Counts{0, 0, 0}));
  EXPECT_EQ(filter.GetTotalFiles(), 5u);
  // The totals cover every file walked, selected or not: 10 + 20 + 40 + 5 + 7 = 82.
  EXPECT_EQ(filter.GetTotalSpace(), 82u);
  EXPECT_EQ(tree.Item("a.txt")->selected, 1u);
  EXPECT_EQ(tree.Item("c.bin")->selected, 0u);

  // A second run leaves only its own counts and flags.
  ASSERT_TRUE(filter.SetFilter(tree.Report()->GetUserList(), tree.Input(), &bin.list));
  WaitDone(&filter);
  // Now c.bin and none/e.bin: 40 + 7 = 47. Had the first run's counts stayed, the space would be
  // 82.
  EXPECT_EQ(Of(tree.Input()), (Counts{2, 2, 47}));
  EXPECT_EQ(Of(tree.Dir("sub")), (Counts{0, 0, 0}));
  EXPECT_EQ(tree.Item("a.txt")->selected, 0u);
  EXPECT_EQ(tree.Item("c.bin")->selected, 1u);
  // Still 5 and not 10, so the totals start anew with each run.
  EXPECT_EQ(filter.GetTotalFiles(), 5u);
}

TEST(SizeFilter, AFileWithoutAKnownOwnerIsTestedAsUnknown) {
  QvQueryTree tree;
  tree.AddFile("owned", 1, "alice");
  tree.AddFile("orphan", 2);
  tree.Finish();
  Rules unknown(KVX_RULE_USER);
  // The orphan was added without an owner and so has id 0. The filter has to present it to the
  // user rule under this name.
  static_cast<KVX_SearchRuleUser*>(unknown.rule)->SetUserName("Unknown");
  ASSERT_TRUE(unknown.list.Init(nullptr, nullptr, nullptr));
  KVX_SizeFilter filter(nullptr, nullptr, nullptr);
  ASSERT_TRUE(filter.SetFilter(tree.Report()->GetUserList(), tree.Input(), &unknown.list));
  WaitDone(&filter);
  EXPECT_EQ(tree.Item("orphan")->selected, 1u);
  EXPECT_EQ(tree.Item("owned")->selected, 0u);
}

TEST(SizeFilter, AStopEndsWithStatusZeroAndNoProgress) {
  // Enough work that the stop, asked for right after the start, finds the
  // walk under way even when this thread is descheduled for a while.
  QvQueryTree tree;
  // 1000 directories of 200 files give 200000 files to walk.
  for (int d = 0; d < 1000; ++d) {
    const std::string dir = "d" + std::to_string(d);
    tree.AddDir(dir);
    for (int f = 0; f < 200; ++f) tree.AddFile(dir + "/f" + std::to_string(f) + ".txt", 1);
  }
  tree.Finish();
  Rules txt(KVX_RULE_EXTENSION);
  static_cast<KVX_SearchRuleExt*>(txt.rule)->SetExtData("txt");
  ASSERT_TRUE(txt.list.Init(nullptr, nullptr, nullptr));
  KVX_SizeFilter filter(nullptr, nullptr, nullptr);
  ASSERT_TRUE(filter.SetFilter(tree.Report()->GetUserList(), tree.Input(), &txt.list));
  // Unlock is the request to stop, and the Wait after it lets the walk end before the status is
  // read.
  filter.Unlock("test");
  filter.Wait(KVX_INFINITE);
  EXPECT_EQ(filter.GetProcessStatus(), 0u);
  EXPECT_EQ(filter.GetProgress(), 0u);
  EXPECT_TRUE(filter.StopProcess());
  // StopProcess also succeeds on a filter that has already ended, and moves its status from 0 to
  // 10.
  EXPECT_EQ(filter.GetProcessStatus(), 10u);
}

}  // namespace
