// Progress objects and the input statistics.
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_ProgressObjEx.h"
#include "libqvmodel/jobs/KVX_InputStats.h"

namespace {

TEST(ProgressTest, StoresWhatItIsToldAndMapsStatus) {
  KVX_ProgressObjEx progress;
  // A new object starts at status 10, which the table below maps to 3 and not ready.
  EXPECT_EQ(progress.GetProcessStatus(), 10u);
  EXPECT_EQ(progress.GetProgress(), 0u);
  EXPECT_STREQ(progress.GetStatusString(), "");
  EXPECT_STREQ(progress.GetStatusStringEx(), "");
  EXPECT_EQ(progress.GetTotalFiles(), 0u);
  EXPECT_EQ(progress.GetStartTime(), 0u);

  // Status 1 alone is ready. 11, 17 and 22 share the value 4, and what has no value of its own,
  // such as 0 or the unknown 99, gives 5.
  struct Case {
    uint32_t status;
    uint32_t repStatus;
    int ready;
  } cases[] = {{1, 1, 1},  {10, 3, 0}, {11, 4, 0}, {17, 4, 0}, {22, 4, 0},
               {0, 5, 0},  {12, 5, 0}, {14, 5, 0}, {23, 5, 0}, {24, 5, 0}, {99, 5, 0}};
  for (const Case& c : cases) {
    progress.SetProcessStatus(c.status);
    EXPECT_EQ(progress.GetRepStatus(), c.repStatus) << c.status;
    EXPECT_EQ(progress.IsReady(), c.ready) << c.status;
  }

  progress.SetProgress(40);
  // 2 bytes and 300 more make 302, past the 259 bytes the text can hold.
  progress.SetStatusString(("\xc3\xa9" + std::string(300, 'x')).c_str());
  EXPECT_LE(strlen(progress.GetStatusString()), 259u);
  // 258 bytes and a two-byte letter make 260. A plain cut at 259 would keep the letter's first
  // byte, so the whole letter has to go and 258 remain.
  progress.SetStatusString(std::string(258, 'x').append("\xc3\xa9").c_str());
  EXPECT_EQ(strlen(progress.GetStatusString()), 258u) << "no half character";
  progress.SetStatusString("Loading");
  KVX_ProgressObjEx copy(progress);
  // 99 is left from the last round of the status table.
  EXPECT_EQ(copy.GetProcessStatus(), 99u);
  EXPECT_EQ(copy.GetProgress(), 40u);
  EXPECT_STREQ(copy.GetStatusString(), "Loading");
  EXPECT_STREQ(copy.GetStatusStringEx(), "");
  KVX_ProgressObjEx assigned;
  assigned = copy;
  EXPECT_STREQ(assigned.GetStatusString(), "Loading");

  // The percentage is rounded down (1 of 3 gives 33), stops at 100 and is 0 when nothing is
  // expected. In the last row done * 100 would overflow 64 bits, and a division in double would
  // round up to 100.
  struct Ratio {
    uint64_t done;
    uint64_t expected;
    uint32_t percent;
  } ratios[] = {{0, 10, 0},  {5, 0, 0}, {1, 3, 33}, {5, 10, 50}, {10, 10, 100}, {15, 10, 100},
                {UINT64_MAX - 1, UINT64_MAX, 99}};
  for (const Ratio& r : ratios) EXPECT_EQ(KVX_ProgressObj::CalcProgress(r.done, r.expected), r.percent);
}

TEST(ProgressTest, StatusTextWhileAnotherThreadReads) {
  KVX_ProgressObjEx progress;
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) {
      progress.SetStatusString(i % 2 ? "Loading Report File" : "Downloading Report");
      progress.SetProgress(static_cast<uint32_t>(i % 101));
    }
  });
  // Only the reading thread touches this counter, so it needs no lock. It counts texts that are
  // none of the three possible ones and percentages above 100, which the writer never sets.
  int torn = 0;
  for (int i = 0; i < 20000; ++i) {
    const char* text = progress.GetStatusString();
    if (strcmp(text, "") != 0 && strcmp(text, "Loading Report File") != 0 && strcmp(text, "Downloading Report") != 0)
      ++torn;
    if (progress.GetProgress() > 100) ++torn;
  }
  // The writer uses progress by reference and must end before progress goes out of scope.
  writer.join();
  EXPECT_EQ(torn, 0);
}

TEST(InputStatsTest, UpdateCountsServersSharesAndDirectories) {
  KVX_InputStats stats;
  KVX_List<uint32_t> inputs;
  // The first two paths lie on one server with the shares a and b, and the third is a local
  // directory. That gives 1 server, 2 shares and 1 directory for this task.
  inputs.AddItemToTail(0u, "//srv/a/x");
  inputs.AddItemToTail(0u, "//srv/b");
  inputs.AddItemToTail(0u, "/home");
  ASSERT_EQ(stats.Update(&inputs, 100, 5000), 1);
  EXPECT_EQ(stats.GetTotalServers(), 1u);
  EXPECT_EQ(stats.GetTotalShares(), 2u);
  EXPECT_EQ(stats.GetTotalTasks(), 1u);
  KVX_InputStatsTask* task = nullptr;
  ASSERT_EQ(stats.GetTasks()->GetTailItem(&task), 1);
  EXPECT_EQ(task->GetInputServers(), 1u);
  EXPECT_EQ(task->GetInputShares(), 2u);
  EXPECT_EQ(task->GetInputDirs(), 1u);
  EXPECT_EQ(task->GetNewServers(), 1u);
  EXPECT_EQ(task->GetNewShares(), 2u);
  EXPECT_EQ(strlen(task->GetInputSignature()), 32u);
  EXPECT_NE(stats.GetFirstTaskTime(), 0u);

  // The same server written in another case is no new server.
  KVX_List<uint32_t> again;
  again.AddItemToTail(0u, "//SRV/a");
  ASSERT_EQ(stats.Update(&again, 1, 1), 1);
  ASSERT_EQ(stats.GetTasks()->GetTailItem(&task), 1);
  EXPECT_EQ(task->GetNewServers(), 0u);
  EXPECT_EQ(task->GetNewShares(), 0u);
  KVX_InputStatsServer* server = nullptr;
  ASSERT_EQ(stats.GetServers()->GetHeadItem(&server), 1);
  // Both updates count as tasks of the one server, while its shares stay at 2 because a was known
  // already.
  EXPECT_EQ(server->GetTotalTasks(), 2u);
  EXPECT_EQ(server->GetTotalShares(), 2u);
  EXPECT_EQ(stats.GetTotalFiles(), 101u);
  EXPECT_EQ(stats.GetTotalSpace(), 5001u);

  // With the two updates above this makes 1002 tasks. The total keeps counting while the list
  // stays at 1000 records.
  for (int i = 0; i < 1000; ++i) stats.Update(&inputs, 0, 0);
  EXPECT_EQ(stats.GetTasks()->Count(), 1000u);
  EXPECT_EQ(stats.GetTotalTasks(), 1002u);

  // Stored and read back, and a copy owns its own records.
  KVX_ConfigObj object("InputStats");
  ASSERT_EQ(stats.Serialize(&object), 1);
  KVX_InputStats read;
  ASSERT_EQ(read.Deserialize(&object), 1);
  // Comparing the stored forms covers every stored value at once, so one that Deserialize dropped
  // would show.
  KVX_ConfigObj again2("InputStats");
  read.Serialize(&again2);
  EXPECT_TRUE(object.IsEqual(&again2));
  {
    // The copy ends with this block, before server, a record of stats, is read again below.
    KVX_InputStats copy(read);
    KVX_InputStatsServer* copied = nullptr;
    copy.GetServers()->GetHeadItem(&copied);
    KVX_InputStatsServer* original = nullptr;
    read.GetServers()->GetHeadItem(&original);
    EXPECT_NE(copied, original);
    EXPECT_STREQ(copied->GetServerName(), "srv");
  }
  EXPECT_STREQ(server->GetServerName(), "srv");

  KVX_InputStatsServer named;
  // Names that are too long are cut without an error: 100 bytes become 63 here, and 400 become 259
  // for a share.
  named.SetServerName(std::string(100, 's').c_str());
  EXPECT_EQ(strlen(named.GetServerName()), 63u);
  KVX_InputStatsShare share;
  share.SetShareName(std::string(400, 'h').c_str());
  EXPECT_EQ(strlen(share.GetShareName()), 259u);
}

}  // namespace
