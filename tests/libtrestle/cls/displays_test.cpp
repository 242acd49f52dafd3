// The displays that feed compression previews and search results to their
// views: what passes the filter is counted, at most the maximum reaches
// the queue, a full output waits for the view, a stop joins.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libtrestle/cls/KVX_SearchDisplay.h"
#include "libtrestle/fileops/KVX_PZipDisplay.h"
#include "libtrestle/fileops/KVX_PZipReport.h"

namespace {

// Adds one extension rule to a display's filter. The factory is needed only while the rule is
// made; the rule itself stays in the list. The cast relies on KVX_RULE_EXTENSION producing this
// rule type.
void ExtRule(KVX_SearchRuleList* rules, const char* extensions) {
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRule* rule = nullptr;
  ASSERT_TRUE(rules->AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID));
  static_cast<KVX_SearchRuleExt*>(rule)->SetExtData(extensions);
}

TEST(PZipDisplay, QueuesTheBestSavingsUpToTheMaximumAndCountsAllThatPass) {
  KVX_PZipReport report;
  const struct {
    const char* path;
    uint64_t size, compressed;
  } rows[] = {{"/d/a.txt", 100, 40}, {"/d/b.txt", 1000, 100}, {"/d/c.jpg", 500, 499}, {"/d/e.txt", 10, 20}};
  for (const auto& row : rows) {
    // The report takes the entry over, so the test does not delete it, neither here nor after
    // reading it from a display's queue.
    auto* file = new tagKVX_PZIP_FILE;
    file->path = row.path;
    file->size = row.size;
    file->compressed = row.compressed;
    ASSERT_EQ(report.AddFile(file, 100), 1);
  }
  // A maximum of 0 means no limit. The savings are 60 + 900 + 1 = 961 and not 1610 - 659 = 951,
  // because e.txt, which grows from 10 to 20, counts as saving nothing rather than as a loss. The
  // maximum shortens only the queue; the sums still cover what passes the filter.
  struct Case {
    int filter;
    uint32_t max;
    std::vector<std::string> queued;
    uint32_t files;
    uint64_t space, compressed, saved;
  } cases[] = {
      {0, 0, {"/d/b.txt", "/d/a.txt", "/d/c.jpg", "/d/e.txt"}, 4, 1610, 659, 961},
      {0, 2, {"/d/b.txt", "/d/a.txt"}, 4, 1610, 659, 961},
      {1, 0, {"/d/b.txt", "/d/a.txt", "/d/e.txt"}, 3, 1110, 160, 960},  // .txt only
  };
  for (const Case& c : cases) {
    KVX_PZipDisplay display(nullptr, nullptr, nullptr);
    ExtRule(display.GetFilter(), "txt");
    display.SetFilterActive(c.filter);
    display.SetMaxDisplayResult(c.max);
    ASSERT_EQ(display.StartDisplay(&report), 1);
    // The run is over before the queue is read, so this display must be able to finish without
    // anyone taking its output.
    display.Wait(KVX_INFINITE);
    ASSERT_EQ(display.GetProcessStatus(), 1u);
    std::vector<std::string> queued;
    tagKVX_PZIP_FILE* file = nullptr;
    while (display.GetDisplayQueue()->Get(&file, 0) == 1) queued.push_back(file->path);
    EXPECT_EQ(queued, c.queued) << c.filter << " " << c.max;
    // This counts what was queued, while the submitted figures below also include files beyond the
    // maximum.
    EXPECT_EQ(display.GetReadyResultCount(), c.queued.size());
    EXPECT_EQ(display.GetSubmittedFiles(), c.files);
    EXPECT_EQ(display.GetSubmittedDiskSpace(), c.space);
    EXPECT_EQ(display.GetCompressedDiskSpace(), c.compressed);
    EXPECT_EQ(display.GetSavedDiskSpace(), c.saved);
  }
}

// The caller hands the result on through a queue, and whoever takes it out deletes it, as DrainAll
// does. The owner is given by name, not by number.
tagKVX_FILE_FIND_RESULT* Result(const char* path, uint64_t size, const char* owner, int isDir = 0) {
  auto* result = new tagKVX_FILE_FIND_RESULT;
  result->fullName = path;
  result->size = size;
  result->owner = owner;
  result->isDir = isDir;
  return result;
}

// Takes the output until the display has ended and nothing is left.
std::vector<std::string> DrainAll(KVX_SearchDisplay* display) {
  std::vector<std::string> names;
  for (;;) {
    tagKVX_FILE_FIND_RESULT* result = nullptr;
    // A short wait rather than an endless one, so that the loop also gets to look at the status
    // when no more output comes.
    if (display->GetOutputQueue()->Get(&result, 10) == 1) {
      names.push_back(result->fullName);
      delete result;
      continue;
    }
    // The status changes only after the last result went out.
    if (display->GetProcessStatus() == 11) continue;
    // A result may arrive between the empty Get above and the status check. Once the display has
    // ended nothing new can follow, so a second pass without waiting catches what is left.
    while (display->GetOutputQueue()->Get(&result, 0) == 1) {
      names.push_back(result->fullName);
      delete result;
    }
    return names;
  }
}

TEST(SearchDisplay, PassesWhatTheFilterLetsThroughAndCountsIt) {
  KVX_UserList owners;
  KVX_UserInfo* alice = nullptr;
  KVX_UserInfo* bob = nullptr;
  ASSERT_TRUE(owners.AddUser("alice", &alice));
  ASSERT_TRUE(owners.AddUser("bob", &bob));
  // Unfiltered, the four files add up to 10 + 4 + 21 + 2 = 37 bytes. With the filter, b.pdf fails
  // the extension, n.txt belongs to bob and the folder has no matching extension, which leaves 10
  // + 21 = 31. A maximum of 2 cuts the output but not the counts.
  struct Case {
    int filter;
    uint32_t max;
    std::vector<std::string> out;
    uint32_t dirs, files, results;
    uint64_t space;
  } cases[] = {
      {0, 0, {"/d", "/d/a.txt", "/d/b.pdf", "/d/c.txt", "/d/n.txt"}, 1, 4, 5, 37},
      {0, 2, {"/d", "/d/a.txt"}, 1, 4, 5, 37},
      {1, 0, {"/d/a.txt", "/d/c.txt"}, 0, 2, 2, 31},  // alice's .txt files
  };
  for (const Case& c : cases) {
    // Queues of two: the search waits on the display and the display on the view.
    KVX_SearchDisplay display(nullptr, nullptr, nullptr, 2);
    ExtRule(display.GetClsFilter(), "txt");
    // The user filter holds ids while results carry owner names. The user list passed to
    // StartDisplay links the two.
    ASSERT_TRUE(display.GetClsUserFilter()->AddItemToTail(alice->GetUserId()));
    display.SetClsFilterActive(c.filter);
    display.SetMaxDisplayResult(c.max);
    ASSERT_EQ(display.StartDisplay(&owners), 1);
    // Has to run on a thread of its own: with room for only two, the test would otherwise block
    // itself before it starts taking output. Put is repeated until the queue accepts the result,
    // and the null at the end tells the display that the search is finished.
    std::thread search([&display] {
      for (tagKVX_FILE_FIND_RESULT* result : {Result("/d", 0, "alice", 1), Result("/d/a.txt", 10, "alice"),
                                              Result("/d/b.pdf", 4, "alice"), Result("/d/c.txt", 21, "alice"),
                                              Result("/d/n.txt", 2, "bob"), static_cast<tagKVX_FILE_FIND_RESULT*>(nullptr)})
        while (!display.GetInputQueue()->Put(result)) std::this_thread::yield();
    });
    const std::vector<std::string> out = DrainAll(&display);
    // The output is drained before the join, since the search can be held up as long as the
    // display waits for its view.
    search.join();
    display.Wait(KVX_INFINITE);
    EXPECT_EQ(display.GetProcessStatus(), 1u);
    EXPECT_EQ(out, c.out) << c.filter << " " << c.max;
    EXPECT_EQ(display.GetReadyResultCount(), c.out.size());
    EXPECT_EQ(display.GetSubmittedDirs(), c.dirs);
    EXPECT_EQ(display.GetSubmittedFiles(), c.files);
    EXPECT_EQ(display.GetSubmittedResults(), c.results);
    EXPECT_EQ(display.GetSubmittedDiskSpace(), c.space);
  }
}

TEST(SearchDisplay, StopWhileWaitingForResultsJoins) {
  KVX_SearchDisplay display(nullptr, nullptr, nullptr, 2);
  // Runs without a user list, and no closing null is ever sent, so only the stop can end this
  // display.
  ASSERT_EQ(display.StartDisplay(nullptr), 1);
  ASSERT_EQ(display.GetInputQueue()->Put(Result("/d/a", 1, "")), 1);
  ASSERT_EQ(display.StartDisplay(nullptr), 0);  // one run at a time
  EXPECT_EQ(display.StopDisplay(), 1);
  // A wait of 0 returns at once, so success means the thread had already ended when StopDisplay
  // came back.
  EXPECT_EQ(display.Wait(0), KVX_WAIT_OK);
  // A stopped run reports 10, where one that reached the end of its input reports 1.
  EXPECT_EQ(display.GetProcessStatus(), 10u);
  // What is left in the queues goes with the display (the leak checker sees it).
}

}  // namespace
