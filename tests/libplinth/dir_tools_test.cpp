// Directory listing with full paths, tree comparison, whole-tree deletion
// that never follows a link, and modification times in DOS form.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libplinth/KVX_Dir.h"
#include "libplinth/KVX_DirSignature.h"
#include "libplinth/KVX_FileOps.h"

namespace {

namespace fs = std::filesystem;

class Tree {
 public:
  Tree() {
    std::string pattern = "/tmp/qvdirtools-XXXXXX";
    // mkdtemp writes the finished name over the six X's in the string's own buffer, so pattern is
    // the real path once the call succeeds.
    m_path = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  std::string At(const std::string& relative) const { return m_path + "/" + relative; }
  void File(const std::string& relative, const std::string& bytes) {
    // Missing parent folders are made first. Opening the stream empties a file that is already
    // there, so a second call for the same name replaces its bytes.
    fs::create_directories(fs::path(At(relative)).parent_path());
    std::ofstream(At(relative), std::ios::binary) << bytes;
  }

 private:
  std::string m_path;
};

TEST(DirTools, ListingHasDirectoriesFirstThenMatchingFiles) {
  Tree tree;
  tree.File("d/zeta/x", "x");
  tree.File("d/alpha/y", "y");
  tree.File("d/b.txt", "12345");
  tree.File("d/a.txt", "1");
  tree.File("d/c.bin", "1");
  ASSERT_EQ(symlink("a.txt", tree.At("d/l.txt").c_str()), 0);
  KVX_Dir listing;
  uint32_t error = 0;
  ASSERT_TRUE(listing.Parse(tree.At("d").c_str(), "*.txt", 0, 2, 0, &error));
  std::vector<std::string> seen;
  for (auto* item = listing.GetHead(); item != nullptr; item = item->GetNext())
    seen.push_back(std::string(item->GetPayload()->IsDirectory() ? "D " : "F ") +
                   fs::path(item->GetPayload()->GetFullPath()).filename().string());
  // alpha and zeta are kept although neither matches *.txt, while c.bin is dropped: the filter
  // applies to files only. The x and y inside the folders must not show up.
  EXPECT_EQ(seen, (std::vector<std::string>{"D alpha", "D zeta", "F a.txt", "F b.txt", "F l.txt"}));
  // Positions count from 0 through folders and files together: alpha 0, zeta 1, a.txt 2, b.txt 3
  // with its five bytes.
  EXPECT_EQ(listing.GetListItemByPos(3)->GetPayload()->GetSize(), 5u);
  EXPECT_EQ(std::string(listing.GetHead()->GetPayload()->GetFullPath()), tree.At("d/alpha"));
  EXPECT_FALSE(listing.Parse(tree.At("none").c_str(), "*", 0, 2, 0, &error));
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
}

TEST(DirTools, TreeComparison) {
  // attributes and times are the switches handed to KVX_DirSignature, and same is the expected
  // result. The mode and time changes stand here twice, since they count only when their switch is
  // 1.
  const struct {
    const char* change;
    int attributes;
    int times;
    int same;
  } cases[] = {
      {"none", 1, 0, 1},           {"content", 0, 0, 0},     {"mode", 0, 0, 1}, {"mode", 1, 0, 0},
      {"time", 0, 0, 1},           {"time", 0, 1, 0},        {"extra", 0, 0, 0}, {"link", 0, 0, 0},
      {"kind", 0, 0, 0},
  };
  for (const auto& one : cases) {
    Tree tree;
    for (const char* side : {"a", "b"}) {
      tree.File(std::string(side) + "/f", "same bytes");
      tree.File(std::string(side) + "/sub/g", "more");
      symlink("f", tree.At(std::string(side) + "/l").c_str());
      struct timespec times[2] = {{1000000, 0}, {1000000, 0}};
      // Both copies of f get one fixed time, so their times differ only where a row's change
      // touches them.
      utimensat(AT_FDCWD, tree.At(std::string(side) + "/f").c_str(), times, 0);
    }
    const std::string change = one.change;
    // Still ten bytes long, so comparing sizes is not enough to tell the two files apart.
    if (change == "content") tree.File("b/f", "SAME BYTES");
    if (change == "mode") chmod(tree.At("b/f").c_str(), 0600);
    if (change == "time") {
      struct timespec times[2] = {{2000000, 0}, {2000000, 0}};
      utimensat(AT_FDCWD, tree.At("b/f").c_str(), times, 0);
    }
    if (change == "extra") tree.File("b/sub/h", "");
    if (change == "link") {
      // symlink fails on a name that exists, so the old link goes first. The new one differs in
      // the target it holds.
      fs::remove(tree.At("b/l"));
      symlink("sub/g", tree.At("b/l").c_str());
    }
    if (change == "kind") {
      fs::remove(tree.At("b/sub/g"));
      fs::create_directory(tree.At("b/sub/g"));
    }
    KVX_DirSignature signature(one.attributes, one.times);
    EXPECT_EQ(signature.CompareDirectories(tree.At("a").c_str(), tree.At("b").c_str()), one.same)
        << change << " " << signature.GetDifference();
  }
}

TEST(DirTools, DeletionNeverFollowsALink) {
  Tree tree;
  tree.File("keep/precious", "p");
  tree.File("gone/sub/file", "f");
  ASSERT_EQ(symlink(tree.At("keep").c_str(), tree.At("gone/sub/to-keep").c_str()), 0);
  ASSERT_EQ(symlink(tree.At("keep").c_str(), tree.At("link-to-keep").c_str()), 0);
  uint32_t error = 0;
  // A link named as the tree itself is refused with ENOTDIR, even though it leads to a folder.
  EXPECT_FALSE(KVX_DeleteDirectoryEx(tree.At("link-to-keep").c_str(), 0, &error));
  EXPECT_EQ(error, static_cast<uint32_t>(ENOTDIR));
  EXPECT_TRUE(KVX_DeleteDirectoryEx(tree.At("gone").c_str(), 0, &error)) << error;
  EXPECT_FALSE(fs::exists(tree.At("gone")));
  EXPECT_TRUE(fs::exists(tree.At("keep/precious")));
  EXPECT_FALSE(KVX_DeleteDirectoryEx(tree.At("gone").c_str(), 0, &error));
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
}

TEST(DirTools, WriteTimeInDosForm) {
  Tree tree;
  tree.File("f", "x");
  uint32_t date = 0;
  uint32_t time = 0;
  uint32_t error = 0;
  ASSERT_TRUE(KVX_GetFileWriteTime(tree.At("f").c_str(), &date, &time, &error));
  // A DOS date holds years since 1980 in bits 9 to 15, the month in bits 5 to 8 and the day in
  // bits 0 to 4.
  EXPECT_GT(date >> 9, 40u);  // written after 2020
  // 1980 was a leap year, so 29 February stays a valid date with the year bits at 0.
  date &= 0x1FF;              // 1980, same day of the year
  ASSERT_TRUE(KVX_SetFileWriteTime(tree.At("f").c_str(), date, time, &error));
  uint32_t readDate = 0;
  uint32_t readTime = 0;
  ASSERT_TRUE(KVX_GetFileWriteTime(tree.At("f").c_str(), &readDate, &readTime, &error));
  EXPECT_EQ(readDate, date);
  EXPECT_EQ(readTime, time);
  EXPECT_FALSE(KVX_GetFileWriteTime(tree.At("none").c_str(), &date, &time, &error));
}

}  // namespace
