// File search over a loaded report: matches with their owners, a stopped
// search, the search report's limit and the search command's settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "libqvmodel/commands/KVX_SearchCommand.h"
#include "libqvmodel/report/KVX_SearchReport.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvcore/reports/KVX_SizeFinder.h"
#include "query_tree.h"

namespace {

// Searches loaded report trees by file extension and checks the matches, their owners and how a
// search ends, then tests the search command and the report info on their own. A Search object
// keeps together what one run needs: the command with its rule, the roots to start from and the
// report that takes the results. The finder gets pointers to these and works in the background, so
// they must outlive the run, and Matches is called only after the wait.
struct Search {
  KVX_SearchRuleFactory factory{nullptr, 1};
  KVX_SearchCommand command{nullptr};
  KVX_SearchReport results;
  KVX_List<KVX_SizeTree*> roots;
  explicit Search(const char* extensions) {
    KVX_SearchRule* rule = nullptr;
    // The rule goes into the command's own list, which the finder gets along with the command. The
    // factory is a member, so it lives as long as the command does.
    command.GetSearchRules()->AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID);
    static_cast<KVX_SearchRuleExt*>(rule)->SetExtData(extensions);
  }
  std::vector<std::pair<std::string, std::string>> Matches() {
    std::vector<std::pair<std::string, std::string>> found;
    KVX_Field* field = nullptr;
    // The loop ends at the first index for which GetFieldByIndex returns 0, so an empty result
    // gives an empty vector.
    for (uint32_t i = 0; results.GetResults()->GetFieldByIndex(i, &field); ++i) {
      auto* node = static_cast<KVX_ConfigObj*>(field);
      // Zeroed for every match, so a field that is not filled in reads as empty and not as the
      // previous match's text.
      char path[4096] = {}, owner[260] = {};
      node->GetField("FullName", path, sizeof(path));
      node->GetField("UserName", owner, sizeof(owner));
      found.emplace_back(path, owner);
    }
    return found;
  }
};

// Returns on any status but 11, the running one, so callers still check how the search ended.
void WaitDone(KVX_SizeFinder* finder) {
  while (finder->GetProcessStatus() == 11) usleep(1000);
}

TEST(SizeFinder, FindsMatchesBelowTheRootsWithTheirOwners) {
  QvQueryTree tree;
  tree.AddFile("a.txt", 10, "alice");
  tree.AddFile("b.bin", 20, "alice");
  tree.AddDir("sub");
  tree.AddFile("sub/c.txt", 30);
  tree.Finish();
  Search search("txt");
  search.roots.AddItemToTail(tree.Input());
  KVX_SizeFinder finder(nullptr, nullptr, nullptr);
  EXPECT_STREQ(finder.GetStatusString(), "Idle");
  ASSERT_TRUE(finder.StartSearch(tree.Report(), &search.roots, &search.command, &search.results));
  WaitDone(&finder);
  EXPECT_EQ(finder.GetProcessStatus(), 1u);
  EXPECT_STREQ(finder.GetStatusString(), "Search Operation Completed");
  EXPECT_EQ(finder.GetProgress(), 100u);
  // The order counts here: the match directly below the root comes before the one in sub. The file
  // added without an owner is reported as Unknown, and b.bin is left out by its extension.
  EXPECT_EQ(search.Matches(), (std::vector<std::pair<std::string, std::string>>{{"/r/a.txt", "alice"},
                                                                                {"/r/sub/c.txt", "Unknown"}}));
  EXPECT_TRUE(search.results.GetUserList()->IsUserExists("Unknown"));
  // Space of the matches only: 10 + 30 = 40, without the 20 of b.bin.
  EXPECT_EQ(search.results.GetResultSpace(), 40u);
  // A search too quick to time has a rate of 0, never an infinite one.
  EXPECT_TRUE(std::isfinite(finder.GetFilesPerSec()));
  if (finder.GetProcessTime() == 0) {
    EXPECT_EQ(finder.GetFilesPerSec(), 0.0);
  }

  // The report's limit ends the search as completed, with what it took.
  Search limited("txt");
  // Two files match, so a limit of 1 has to cut the search short.
  limited.command.SetMaxSearchResult(1);
  limited.roots.AddItemToTail(tree.Input());
  // The same finder is started again, so the status and progress of the first search must not get
  // in the way of the second.
  ASSERT_TRUE(finder.StartSearch(tree.Report(), &limited.roots, &limited.command, &limited.results));
  WaitDone(&finder);
  EXPECT_EQ(finder.GetProcessStatus(), 1u);
  EXPECT_EQ(limited.Matches().size(), 1u);
}

TEST(SizeFinder, AStoppedSearchCompletesWithWhatItFound) {
  QvQueryTree tree;
  // 300 directories of 100 files, all of them matches, so a full search would find 30000.
  for (int d = 0; d < 300; ++d) {
    const std::string dir = "d" + std::to_string(d);
    tree.AddDir(dir);
    for (int f = 0; f < 100; ++f) tree.AddFile(dir + "/f" + std::to_string(f) + ".txt", 1);
  }
  tree.Finish();
  Search search("txt");
  search.roots.AddItemToTail(tree.Input());
  KVX_SizeFinder finder(nullptr, nullptr, nullptr);
  ASSERT_TRUE(finder.StartSearch(tree.Report(), &search.roots, &search.command, &search.results));
  // The stop is asked for right after the start, while the walk still has most of its work ahead.
  finder.Unlock("test");
  finder.Wait(KVX_INFINITE);
  // A stopped search counts as completed, unlike a stopped size filter, which ends with status 0.
  EXPECT_EQ(finder.GetProcessStatus(), 1u);
  EXPECT_STREQ(finder.GetStatusString(), "Search Operation Completed");
  // The status cannot tell a stopped search from a full one, so only a smaller number of matches
  // shows that the stop took effect.
  EXPECT_LT(search.Matches().size(), 30000u);
}

TEST(SearchCommand, SettingsAndReadiness) {
  KVX_SearchCommand command(nullptr);
  command.SetPerfMode(1);
  EXPECT_EQ(command.GetFileDelay(), 5u);
  EXPECT_EQ(command.GetBlockDelay(), 1u);
  // Going back to mode 0 must clear both delays that mode 1 set.
  command.SetPerfMode(0);
  EXPECT_EQ(command.GetFileDelay(), 0u);
  EXPECT_EQ(command.GetBlockDelay(), 0u);
  command.SetSearchFlags(2);
  // Adds to the flags already set: 2 and 4 give 6, where replacing them would leave 4.
  command.AddSearchFlags(4);
  EXPECT_EQ(command.GetSearchFlags(), 6u);
  EXPECT_TRUE(command.GetShowMatchingRule());
  EXPECT_FALSE(command.GetShowMatchingData());

  // Readiness takes both an input and a rule. With the directory alone the command is still not
  // ready.
  EXPECT_FALSE(command.IsReadyForStart());
  ASSERT_TRUE(command.AddInputDir("/data"));
  EXPECT_FALSE(command.IsReadyForStart());
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRule* rule = nullptr;
  ASSERT_TRUE(command.GetSearchRules()->AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID));
  EXPECT_TRUE(command.IsReadyForStart());

  KVX_ConfigObj stored("SearchCommand");
  // Set before Serialize, so that the copy has a limit of its own to bring back.
  command.SetMaxSearchResult(25);
  ASSERT_TRUE(command.Serialize(&stored));
  KVX_SearchCommand copy(nullptr);
  ASSERT_TRUE(copy.Deserialize(&stored));
  EXPECT_EQ(copy.GetMaxSearchResult(), 25u);
  EXPECT_EQ(copy.GetSearchFlags(), 6u);
  EXPECT_EQ(copy.GetInputs()->Count(), 1u);
  // Readiness needs a rule as well as an input, so this also shows that the rule list came through
  // the round trip.
  EXPECT_TRUE(copy.IsReadyForStart());
}

TEST(SearchReportInfo, AbsoluteTimeIsComputedOnce) {
  KVX_SearchReportInfo info;
  info.SetDate("2024-05-01");
  info.SetTime("10:00:00");
  const uint64_t computed = info.GetAbsTime();
  EXPECT_NE(computed, 0u);
  // The first GetAbsTime keeps its result and a later SetDate does not renew it, so date and time
  // must both be set before the first call.
  info.SetDate("2025-01-01");
  EXPECT_EQ(info.GetAbsTime(), computed);
}

}  // namespace
