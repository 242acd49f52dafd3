// The files of a class are linked through their own records: taking any of
// them out (head, middle, tail, all) leaves a list that reads the same both
// ways, a freed record serves the next file, and a record the pool does not
// hold is refused without touching either list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libtrestle/cls/KVX_ClsReport.h"

namespace {

struct PoolFixture {
  KVX_MemPool2 names;
  KVX_ClsFilePool pool{&names};
  std::vector<tagKVP_FILE_EX*> records;

  explicit PoolFixture(const std::vector<std::string>& files) {
    names.Init();
    for (size_t i = 0; i < files.size(); ++i) {
      tagKVP_FILE_EX* record = nullptr;
      EXPECT_EQ(pool.AddFile(files[i].c_str(), 7, 10 * (i + 1), &record), 1);
      records.push_back(record);
    }
  }

  // Names head to tail; the tail-to-head reading must be its mirror.
  std::vector<std::string> Names() {
    std::vector<std::string> forward;
    std::vector<std::string> backward;
    for (const tagKVP_FILE_EX* r = pool.GetFileList()->GetHead(); r != nullptr; r = r->next) forward.push_back(r->fileName);
    for (const tagKVP_FILE_EX* r = pool.GetFileList()->GetTail(); r != nullptr; r = r->prev)
      backward.insert(backward.begin(), r->fileName);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(pool.GetFileCount(), forward.size());
    return forward;
  }
};

TEST(ClsFilePool, RemovingAnyFileKeepsTheListWholeAndFreedRecordsServeNewFiles) {
  struct Case {
    std::vector<size_t> remove;  // indexes into a, b, c, d, e
    std::vector<std::string> left;
    uint64_t size;
  } cases[] = {
      {{0}, {"b", "c", "d", "e"}, 140},
      {{2}, {"a", "b", "d", "e"}, 120},
      {{4}, {"a", "b", "c", "d"}, 100},
      {{0, 4, 2}, {"b", "d"}, 60},
      {{4, 3, 2, 1, 0}, {}, 0},
  };
  for (const Case& c : cases) {
    PoolFixture f({"a", "b", "c", "d", "e"});
    for (size_t i : c.remove) EXPECT_EQ(f.pool.RemoveFile(f.records[i]), 1) << i;
    EXPECT_EQ(f.Names(), c.left);
    EXPECT_EQ(f.pool.GetTotalSize(), c.size);
    // A file added afterwards takes a freed record and goes to the tail.
    tagKVP_FILE_EX* added = nullptr;
    ASSERT_EQ(f.pool.AddFile("new", 7, 1, &added), 1);
    EXPECT_EQ(added, f.records[c.remove.back()]);
    std::vector<std::string> after = c.left;
    after.push_back("new");
    EXPECT_EQ(f.Names(), after);
    EXPECT_EQ(f.pool.GetTotalSize(), c.size + 1);
    tagKVP_FILE_EX* found = nullptr;
    EXPECT_EQ(f.pool.FindFile("new", 7, &found), 1);
    EXPECT_EQ(found, added);
  }
}

TEST(ClsFilePool, RecordsItDoesNotHoldAreRefused) {
  PoolFixture f({"a", "b", "c"});
  PoolFixture other({"x"});
  tagKVP_FILE_EX loose("loose", 7, 5);
  EXPECT_EQ(f.pool.RemoveFile(other.records[0]), 0);
  EXPECT_EQ(f.pool.RemoveFile(&loose), 0);
  EXPECT_EQ(f.pool.RemoveFile(nullptr), 0);
  ASSERT_EQ(f.pool.RemoveFile(f.records[1]), 1);
  EXPECT_EQ(f.pool.RemoveFile(f.records[1]), 0);
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(other.Names(), (std::vector<std::string>{"x"}));

  // The report takes a file out only through the class that holds it.
  KVX_ClsReport report;
  KVX_ClsResultsModule* module = report.GetResultsModule();
  KVX_ClsResultsClass* one = nullptr;
  KVX_ClsResultsClass* two = nullptr;
  ASSERT_EQ(module->AddClass("One", &one), 1);
  ASSERT_EQ(module->AddClass("Two", &two), 1);
  one->SetFilePool(new KVX_ClsFilePool(report.GetNamePool()));
  two->SetFilePool(new KVX_ClsFilePool(report.GetNamePool()));
  tagKVP_FILE_EX* record = nullptr;
  ASSERT_EQ(one->GetFilePool()->AddFile("f", 1, 9, &record), 1);
  ASSERT_EQ(two->GetFilePool()->AddFile("g", 1, 4, nullptr), 1);
  for (KVX_ClsResultsClass* cls : {one, two}) cls->SetFileCount(1);
  module->SetTotalFiles(2);
  report.SetTotalFiles(2);
  EXPECT_EQ(report.RemoveFile(two, record), 0);
  EXPECT_EQ(two->GetFileCount(), 1u);
  EXPECT_EQ(report.GetTotalFiles(), 2u);
  EXPECT_EQ(report.RemoveFile(one, record), 1);
  EXPECT_EQ(one->GetFileCount(), 0u);
  EXPECT_EQ(one->GetFilePool()->GetFileCount(), 0u);
  EXPECT_EQ(report.GetTotalFiles(), 1u);
}

}  // namespace
