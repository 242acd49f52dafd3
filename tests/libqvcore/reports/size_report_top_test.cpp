// The top of a report file read without the rest of its tree: the level a
// first-level listing shows must come out as a full load gives it, on trees
// of every shape, with nothing built below it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/report_fixture.h"
#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/reports/KVX_SizeReportTop.h"

namespace {

constexpr uint32_t kLink = KVX_ATTR_SCAN_HARDLINK;

// One entry by its full path: the first component names the input ("/in"
// for "/in/a/b"); a path ending in "/" is a directory.
struct Path {
  const char* path;
  uint64_t size;
  uint32_t attributes;
};

// Builds the report of paths (parents before children) and saves it.
bool SaveTree(const std::vector<Path>& paths, const std::string& file) {
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  std::map<std::string, KVX_SizeTree*> dirs;
  const tagKVX_FILE_DATE dates = {1000, 2000, 3000};
  for (const Path& entry : paths) {
    std::string path = entry.path;
    const bool dir = path.back() == '/';
    if (dir) path.pop_back();
    const size_t slash = path.rfind('/');
    const bool input = path.find('/', 1) == std::string::npos;
    KVX_SizeTree* parent = input ? nullptr : dirs.at(path.substr(0, slash));
    const std::string name = input ? path : path.substr(slash + 1);
    if (dir) {
      KVX_SizeTree* node = nullptr;
      if (!report.AddTreeDir(parent, name.c_str(), &dates, 0x10 | entry.attributes, 0, 0, &node)) return false;
      dirs[path] = node;
    } else if (!report.AddTreeFile(parent, name.c_str(), entry.size, &dates, 0x20 | entry.attributes, 0, 0)) {
      return false;
    }
  }
  report.UpdateTotals();
  uint32_t error = 0;
  return report.Save(file.c_str(), nullptr, nullptr, &error) == 1;
}

// What a first-level listing shows of a tree: past the lone directories from
// the root, the heading and each entry by size with its files and attributes,
// and the level's totals.
std::string Listing(KVX_SizeTree* level) {
  while (level->GetItemList()->count == 1 && level->GetItemList()->first->subtree != nullptr)
    level = level->GetItemList()->first->subtree;
  char heading[4096] = "(root)";
  if (!level->IsRootTree()) level->BuildFullNameEx(heading, sizeof(heading), nullptr);
  level->SortItems(KVX_SORT_SPACE_DESC, 0);
  char line[8192];
  snprintf(line, sizeof(line), "%s: %" PRIu32 " files, %" PRIu32 " dirs, %" PRIu64 " bytes\n", heading,
           level->GetTotalFiles(), level->GetTotalDirs(), level->GetTotalSpace());
  std::string text = line;
  for (tagKVX_SIZE_LIST_ITEM* item = level->GetItemList()->first; item != nullptr; item = item->next) {
    const KVX_SizeTree* sub = item->subtree;
    snprintf(line, sizeof(line), "%s %" PRIu32 " %" PRIu32 " %" PRIu64 " %" PRIx32, item->name,
             sub != nullptr ? sub->GetTotalFiles() : 1, sub != nullptr ? sub->GetTotalDirs() : 0, item->size,
             item->attributes);
    text += line;
    // A directory's own files and its id, which opening it goes by.
    if (sub != nullptr) {
      snprintf(line, sizeof(line), " own %" PRIu32 " id %" PRIu32, sub->GetFileCount(), sub->GetTreeId());
      text += line;
    }
    text += "\n";
  }
  return text;
}

// Entries built below the listed level.
uint32_t EntriesBelow(KVX_SizeTree* level) {
  while (level->GetItemList()->count == 1 && level->GetItemList()->first->subtree != nullptr)
    level = level->GetItemList()->first->subtree;
  uint32_t count = 0;
  for (tagKVX_SIZE_LIST_ITEM* item = level->GetItemList()->first; item != nullptr; item = item->next)
    if (item->subtree != nullptr) count += item->subtree->GetItemList()->count;
  return count;
}

// The top of file read alone lists as the full load of it does, and holds
// no entry below the listed level.
::testing::AssertionResult ListsAsTheFullLoad(const std::string& file) {
  KVX_SizeReport full(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  if (full.Load(file.c_str(), 1, nullptr, &error) != 1) return ::testing::AssertionFailure() << "full load failed";
  KVX_SizeReport top(nullptr, nullptr, nullptr);
  error = 1;
  if (KVX_LoadReportTop(file.c_str(), &top, &error) != 1 || error != 0)
    return ::testing::AssertionFailure() << "top load failed: " << error;
  const std::string expected = Listing(full.GetSizeTree());
  const std::string got = Listing(top.GetSizeTree());
  if (got != expected) return ::testing::AssertionFailure() << "top:\n" << got << "full:\n" << expected;
  if (EntriesBelow(top.GetSizeTree()) != 0) return ::testing::AssertionFailure() << "entries built below the level";
  return ::testing::AssertionSuccess();
}

TEST(SizeReportTop, ListedLevelMatchesTheFullLoad) {
  const struct {
    const char* label;
    std::vector<Path> paths;
  } cases[] = {
      {"one input, files and directories",
       {{"/in/", 0, 0}, {"/in/a.txt", 5000, 0}, {"/in/b.bin", 300, 0}, {"/in/sub/", 0, 0},
        {"/in/sub/c", 10, 0}, {"/in/sub/d/", 0, 0}, {"/in/sub/d/e", 7, 0}, {"/in/zero", 0, 0}}},
      {"lone directories down to the level",
       {{"/in/", 0, 0}, {"/in/only/", 0, 0}, {"/in/only/deeper/", 0, 0}, {"/in/only/deeper/x", 1, 0},
        {"/in/only/deeper/y/", 0, 0}, {"/in/only/deeper/y/z", 2, 0}}},
      {"the path ends in a lone file",
       {{"/in/", 0, 0}, {"/in/only/", 0, 0}, {"/in/only/file.bin", 42, 0}}},
      {"two inputs list at the root",
       {{"/a/", 0, 0}, {"/a/f", 100, 0}, {"/b/", 0, 0}, {"/b/c/", 0, 0}, {"/b/c/g", 50, 0}}},
      {"hard links count as files without their bytes",
       {{"/in/", 0, 0}, {"/in/first", 4096, 0}, {"/in/again", 4096, kLink}, {"/in/d/", 0, 0},
        {"/in/d/one", 10, 0}, {"/in/d/two", 10, kLink}, {"/in/d/e/", 0, 0}, {"/in/d/e/three", 10, kLink}}},
      {"an empty input", {{"/in/", 0, 0}}},
      {"empty directories, deep and at the level",
       {{"/in/", 0, 0}, {"/in/empty/", 0, 0}, {"/in/d/", 0, 0}, {"/in/d/e/", 0, 0}, {"/in/d/e/f/", 0, 0}}},
      {"names met again below and on the path",
       {{"/in/", 0, 0}, {"/in/x/", 0, 0}, {"/in/x/x", 3, 0}, {"/in/x/y/", 0, 0}, {"/in/x/y/x", 4, 0},
        {"/in/x/y/y/", 0, 0}, {"/in/x/y/y/x", 5, 0}, {"/in/x/z/", 0, 0}, {"/in/x/z/x", 6, 0}}},
  };
  QvTempHome home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = home.File("tree.qvr");
    ASSERT_TRUE(SaveTree(c.paths, file));
    EXPECT_TRUE(ListsAsTheFullLoad(file));
  }
}

// A listed level whose names fill several blocks of the string block, read
// as far as it needs, names astride the blocks' seams included.
TEST(SizeReportTop, WideLevelListsAsTheFullLoad) {
  std::vector<std::string> names = {"/in/"};
  for (int i = 0; i < 6000; ++i) names.push_back("/in/file-with-a-rather-long-name-" + std::to_string(i));
  for (int i = 0; i < 20; ++i) {
    const std::string dir = "/in/dir-" + std::to_string(i) + "/";
    names.push_back(dir);
    names.push_back(dir + "inner-" + std::to_string(i));
  }
  std::vector<Path> paths;
  for (size_t i = 0; i < names.size(); ++i) paths.push_back({names[i].c_str(), i * 7, 0});
  QvTempHome home;
  const std::string file = home.File("wide.qvr");
  ASSERT_TRUE(SaveTree(paths, file));
  EXPECT_TRUE(ListsAsTheFullLoad(file));
}

// Subtrees below the listed level that fill several blocks of the tree
// section, numbered names and all, add up as the full load counts them.
TEST(SizeReportTop, SubtreesOverSeveralBlocksListAsTheFullLoad) {
  std::vector<std::string> names = {"/in/", "/in/big/", "/in/big/deep/", "/in/small/", "/in/small/one"};
  for (int i = 0; i < 40000; ++i)
    names.push_back((i % 3 == 0 ? "/in/big/deep/f" : "/in/big/g") + std::to_string(i) + ".dat");
  names.push_back("/in/last.txt");
  std::vector<Path> paths;
  for (size_t i = 0; i < names.size(); ++i) paths.push_back({names[i].c_str(), i * 3, i % 7 == 0 ? kLink : 0});
  QvTempHome home;
  const std::string file = home.File("blocks.qvr");
  ASSERT_TRUE(SaveTree(paths, file));
  EXPECT_TRUE(ListsAsTheFullLoad(file));
  // Nothing below the level was built, not even to be dropped.
  KVX_SizeReport full(nullptr, nullptr, nullptr);
  KVX_SizeReport top(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  ASSERT_EQ(full.Load(file.c_str(), 1, nullptr, &error), 1);
  ASSERT_EQ(KVX_LoadReportTop(file.c_str(), &top, &error), 1);
  EXPECT_LT(top.GetTreeBytes() * 100, full.GetTreeBytes());
}

// The report of every feature the file holds, with many seeded files.
TEST(SizeReportTop, FilledReportListsAsTheFullLoad) {
  QvTempHome home;
  const std::string file = home.File("filled.qvr");
  KVX_SizeReport stored(nullptr, nullptr, nullptr);
  QvFillReport(&stored, 5000);
  uint32_t error = 0;
  ASSERT_EQ(stored.Save(file.c_str(), nullptr, nullptr, &error), 1);
  EXPECT_TRUE(ListsAsTheFullLoad(file));
}

// What the full load refuses is refused too, and a version whose tree the
// reader does not know is named so the caller can load the file whole.
TEST(SizeReportTop, RefusedFilesLeaveAnEmptyReport) {
  QvTempHome home;
  const std::string good = home.File("good.qvr");
  ASSERT_TRUE(SaveTree({{"/in/", 0, 0}, {"/in/a", 1, 0}, {"/in/b/", 0, 0}, {"/in/b/c", 2, 0}}, good));
  const std::string bytes = QvReadFile(good);
  ASSERT_GT(bytes.size(), 64u);
  std::string cut = bytes.substr(0, bytes.size() - 3);
  std::string flipped = bytes;
  flipped[flipped.size() - 2] ^= 0x55;
  std::string later = bytes;
  later[4] = 9;  // the version field: one no reader knows
  const struct {
    const char* label;
    std::string bytes;
    uint32_t error;
  } cases[] = {
      {"cut short", cut, KVX_ERR_BAD_CONTENT},
      {"damaged tree section", flipped, KVX_ERR_BAD_CONTENT},
      {"not a report", std::string(4096, 'x'), KVX_ERR_BAD_CONTENT},
      {"another format version", later, static_cast<uint32_t>(ENOTSUP)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = home.File("bad.qvr");
    QvWriteFile(file, c.bytes);
    KVX_SizeReport top(nullptr, nullptr, nullptr);
    uint32_t error = 0;
    EXPECT_EQ(KVX_LoadReportTop(file.c_str(), &top, &error), 0);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(top.GetSizeTree()->GetItemList()->count, 0u);
  }
  KVX_SizeReport top(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  EXPECT_EQ(KVX_LoadReportTop(home.File("missing.qvr").c_str(), &top, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
}

}  // namespace
