// Owner names of a report's files looked up on this machine, directly or on
// a pool of threads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "common/rule_testkit.h"
#include "libplinth/KVX_Event.h"
#include "libqvcore/reports/KVX_SizeUserLoader.h"
#include "query_tree.h"

namespace {

void WriteBytes(const std::string& path, size_t size) { std::ofstream(path) << std::string(size, 'x'); }

TEST(SizeUserLoader, PoolSizeGrowsWithTheFiles) {
  const struct {
    uint32_t files;
    uint32_t threads;
  } rows[] = {{0, 0},    {499, 0},  {500, 2},  {1999, 2}, {2000, 4},
              {3999, 4}, {4000, 6}, {5999, 6}, {6000, 8}, {1000000, 8}};
  for (const auto& row : rows) EXPECT_EQ(KVX_SizeUserLoader::GetPoolSize(row.files), row.threads) << row.files;
}

TEST(SizeUserLoader, FilesAddToTheirOwnerDirectoriesOnlyGetAnId) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to give a directory another owner";
  RuleTempDir dir;
  WriteBytes(dir.Path() + "/f100", 100);
  WriteBytes(dir.Path() + "/f50", 50);
  ASSERT_EQ(mkdir((dir.Path() + "/d").c_str(), 0700), 0);
  // An owner without an account is named by its number.
  ASSERT_EQ(chown((dir.Path() + "/d").c_str(), 54321, 54321), 0);
  QvQueryTree tree(dir.Path());
  tree.AddFile("f100", 100);
  tree.AddFile("f50", 50);
  tree.AddDir("d");
  tree.AddFile("gone", 7);
  tree.Finish();
  KVX_SizeUserLoader loader("KVX_SizeReportWorker", tree.Report(), nullptr);
  ASSERT_TRUE(loader.DoLoadUsers());
  EXPECT_TRUE(tree.Report()->GetShowUsers());
  KVX_UserInfo* root = nullptr;
  KVX_UserInfo* other = nullptr;
  ASSERT_TRUE(tree.Report()->GetUserList()->GetUserInfo("root", &root));
  ASSERT_TRUE(tree.Report()->GetUserList()->GetUserInfo("54321", &other));
  EXPECT_EQ(root->GetTotalFiles(), 2u);
  EXPECT_EQ(root->GetTotalSpace(), 150u);
  EXPECT_EQ(other->GetTotalFiles(), 0u);
  EXPECT_EQ(other->GetTotalSpace(), 0u);
  EXPECT_EQ(tree.Item("d")->owner, other->GetUserId());
  EXPECT_EQ(tree.Item("f50")->owner, root->GetUserId());
  // A vanished file has no owner and only counts toward the progress.
  EXPECT_EQ(tree.Item("gone")->owner, 0u);
  EXPECT_EQ(loader.GetUserNameFiles(), 3u);
  EXPECT_EQ(loader.GetProgress(), 100u);
}

// An owner the scan recorded stays the entry's owner though another file
// took its name since; an owner recorded by number gets this machine's
// name for it.
TEST(SizeUserLoader, RecordedOwnersStay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to give a file another owner";
  RuleTempDir dir;
  WriteBytes(dir.Path() + "/listed", 10);
  WriteBytes(dir.Path() + "/unknown", 20);
  // What stands there now is another user's.
  ASSERT_EQ(chown((dir.Path() + "/listed").c_str(), 54321, 54321), 0);
  QvQueryTree tree(dir.Path());
  tree.AddFile("listed", 10, "0");
  tree.AddFile("unknown", 20);
  tree.Finish();
  KVX_SizeUserLoader loader("KVX_SizeReportWorker", tree.Report(), nullptr);
  ASSERT_TRUE(loader.DoLoadUsers());
  KVX_UserInfo* root = nullptr;
  ASSERT_TRUE(tree.Report()->GetUserList()->GetUserInfo("root", &root));
  EXPECT_EQ(tree.Item("listed")->owner, root->GetUserId());
  EXPECT_EQ(tree.Item("unknown")->owner, root->GetUserId());
  EXPECT_EQ(root->GetTotalFiles(), 2u);
  EXPECT_FALSE(tree.Report()->GetUserList()->IsUserExists("54321"));
}

// 600 files: 100 held by the report's root node itself, 500 below an input.
struct PooledTree {
  RuleTempDir dir;
  QvQueryTree tree{dir.Path() + "/in"};
  PooledTree() {
    mkdir((dir.Path() + "/in").c_str(), 0700);
    tagKVX_FILE_DATE dates = {0, 0, 0};
    for (int i = 0; i < 100; ++i) {
      const std::string path = dir.Path() + "/top" + std::to_string(i);
      WriteBytes(path, 1);
      tree.Report()->AddTreeFile(tree.Report()->GetSizeTree(), path.c_str(), 1, &dates, 0x20, 0, 0);
    }
    for (int d = 0; d < 10; ++d) {
      const std::string sub = "s" + std::to_string(d);
      mkdir((dir.Path() + "/in/" + sub).c_str(), 0700);
      tree.AddDir(sub);
      for (int f = 0; f < 50; ++f) {
        const std::string name = sub + "/f" + std::to_string(f);
        WriteBytes(dir.Path() + "/in/" + name, 2);
        tree.AddFile(name, 2);
      }
    }
    tree.Finish();
  }
  uint32_t OwnedTopFiles() {
    uint32_t owned = 0;
    for (auto* item = tree.Report()->GetSizeTree()->GetItemList()->first; item != nullptr; item = item->next)
      if (item->subtree == nullptr && item->owner != 0) ++owned;
    return owned;
  }
};

TEST(SizeUserLoader, ThePoolAlsoGivesTheRootsOwnFilesTheirOwner) {
  PooledTree fixture;
  ASSERT_EQ(fixture.tree.Report()->GetTotalFiles(), 600u);
  KVX_Event stop(1, 0);
  KVX_SizeUserLoader loader("KVX_SizeReportLoader", fixture.tree.Report(), &stop);
  ASSERT_TRUE(loader.DoLoadUsers());
  EXPECT_TRUE(fixture.tree.Report()->GetShowUsers());
  EXPECT_EQ(fixture.OwnedTopFiles(), 100u);
  EXPECT_EQ(loader.GetUserNameFiles(), 600u);
  KVX_UserInfo* user = fixture.tree.Report()->GetUserList()->GetHead()->GetPayload();
  EXPECT_EQ(fixture.tree.Report()->GetUserList()->Count(), 1u);
  EXPECT_EQ(user->GetTotalFiles(), 600u);
  EXPECT_EQ(user->GetTotalSpace(), 1100u);
}

// A stopped lookup leaves the owners unknown, so that the next one starts
// again rather than showing the few found so far.
TEST(SizeUserLoader, AStopInTheDirectWalkSucceedsWithoutShowingUsers) {
  RuleTempDir dir;
  WriteBytes(dir.Path() + "/a", 1);
  WriteBytes(dir.Path() + "/b", 2);
  QvQueryTree tree(dir.Path());
  tree.AddFile("a", 1);
  tree.AddFile("b", 2);
  tree.Finish();
  KVX_Event stop(1, 1);
  KVX_SizeUserLoader loader("KVX_SizeReportWorker", tree.Report(), &stop);
  EXPECT_TRUE(loader.DoLoadUsers());
  EXPECT_FALSE(tree.Report()->GetShowUsers());

  // The first file was counted before the stop landed; the next, full
  // lookup counts both files once.
  KVX_UserList* users = tree.Report()->GetUserList();
  ASSERT_EQ(users->Count(), 1u);
  EXPECT_EQ(users->GetHead()->GetPayload()->GetTotalFiles(), 1u);
  KVX_Event go(1, 0);
  KVX_SizeUserLoader again("KVX_SizeReportWorker", tree.Report(), &go);
  ASSERT_TRUE(again.DoLoadUsers());
  EXPECT_TRUE(tree.Report()->GetShowUsers());
  ASSERT_EQ(users->Count(), 1u);
  EXPECT_EQ(users->GetHead()->GetPayload()->GetTotalFiles(), 2u);
  EXPECT_EQ(users->GetHead()->GetPayload()->GetTotalSpace(), 3u);
}

TEST(SizeUserLoader, AStopInThePoolSucceedsWithoutShowingUsers) {
  PooledTree fixture;
  KVX_Event stop(1, 1);
  KVX_SizeUserLoader loader("KVX_SizeReportLoader", fixture.tree.Report(), &stop);
  EXPECT_TRUE(loader.DoLoadUsersSMP());
  EXPECT_FALSE(fixture.tree.Report()->GetShowUsers());
}

}  // namespace
