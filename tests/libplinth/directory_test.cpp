/*
 * Checks a one-level directory listing against real files: which entries it collects and with what
 * attributes, how a filter and a callback narrow the files, what a failure leaves behind and how a
 * list is sorted. The tests on real files make a fresh temporary folder, fill it, call Parse and
 * then read two linked lists, one of folders and one of files. Parse promises no order here, so
 * several names are compared only after a Sort. The last test needs no folder and splits packed
 * date digits.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libplinth/KVX_Directory.h"
#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Time.h"

namespace {

// Follows the next links to the null at the end, so the result shows the list's real order. The
// names are copied and outlast a later Parse.
std::vector<std::string> Names(const tagKVX_DIR_LIST* list) {
  std::vector<std::string> names;
  for (const tagKVX_DIR_ITEM* item = list->first; item; item = item->next) names.push_back(item->name);
  return names;
}

class DirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvdirXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string PathOf(const std::string& name) const { return m_dir + "/" + name; }
  // A file of size bytes modified at unixTime and last read a minute later.
  void MakeFile(const std::string& name, size_t size, int64_t unixTime = 1700000000) {
    // The unnamed stream closes at the end of this statement. Were it still open, a late write
    // could move the times set below.
    std::ofstream(PathOf(name), std::ios::binary) << std::string(size, 'x');
    struct timespec times[2] = {{unixTime + 60, 0}, {unixTime, 0}};  // access, modification
    ASSERT_EQ(utimensat(AT_FDCWD, PathOf(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  std::string m_dir;
};

TEST_F(DirectoryTest, ParseListsOneLevelWithAttributesDatesAndOwner) {
  MakeFile("file.txt", 5, 1700000000);
  MakeFile(".hidden", 1);
  MakeFile("ro", 2);
  ASSERT_EQ(chmod(PathOf("ro").c_str(), 0444), 0);
  ASSERT_EQ(mkdir(PathOf("sub").c_str(), 0755), 0);
  MakeFile("sub/deeper", 100);  // below the listed level
  ASSERT_EQ(symlink("file.txt", PathOf("link").c_str()), 0);
  ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0644), 0);

  KVX_Directory listing;
  // Starts at a value other than 0 to show that a successful Parse resets it.
  uint32_t error = 99;
  ASSERT_EQ(listing.Parse(m_dir.c_str(), "*", 4, 0, 1, &error), 1);
  EXPECT_EQ(error, 0u);
  EXPECT_STREQ(listing.GetFullPath(), m_dir.c_str());
  EXPECT_EQ(listing.GetParseFlags(), 4u);
  EXPECT_EQ(listing.GetAttributes(), KVX_ATTR_DIRECTORY);

  ASSERT_EQ(listing.Sort(listing.GetFileList(), 0), 1);
  EXPECT_EQ(Names(listing.GetDirList()), (std::vector<std::string>{"sub"}));
  EXPECT_EQ(Names(listing.GetFileList()), (std::vector<std::string>{".hidden", "file.txt", "link", "pipe", "ro"}));

  struct Expected {
    const char* name;
    uint32_t attributes;
  };
  // The link carries only the symlink flag and not the archive flag of file.txt, so a listing
  // describes the link itself. A leading dot means hidden, a mode without write bits means
  // read-only, and a pipe counts as system.
  for (const Expected& e : {Expected{".hidden", KVX_ATTR_ARCHIVE | KVX_ATTR_HIDDEN},
                            Expected{"file.txt", KVX_ATTR_ARCHIVE}, Expected{"link", KVX_ATTR_SYMLINK},
                            Expected{"pipe", KVX_ATTR_SYSTEM}, Expected{"ro", KVX_ATTR_ARCHIVE | KVX_ATTR_READONLY}}) {
    tagKVX_DIR_ITEM* item = nullptr;
    ASSERT_EQ(listing.GetFile(e.name, &item), 1) << e.name;
    EXPECT_EQ(item->attributes, e.attributes) << e.name;
  }
  tagKVX_DIR_ITEM* sub = nullptr;
  ASSERT_EQ(listing.GetDir("sub", &sub), 1);
  EXPECT_EQ(sub->attributes, KVX_ATTR_DIRECTORY);
  EXPECT_EQ(listing.IsFileExists("deeper"), 0);
  EXPECT_EQ(listing.IsDirExists("file.txt"), 0);

  tagKVX_DIR_ITEM* file = nullptr;
  ASSERT_EQ(listing.GetFile("file.txt", &file), 1);
  EXPECT_EQ(file->size, 5u);
  // Access lies 60 seconds after modification, so two swapped fields would be noticed.
  EXPECT_EQ(file->date.modification, KVX_UnixToAbsTime(1700000000, 0));
  EXPECT_EQ(file->date.access, KVX_UnixToAbsTime(1700000060, 0));
  // utimensat cannot set a creation time, so the test asks only that there is one.
  EXPECT_NE(file->date.creation, 0u);
  char owner[KVX_NAME_SIZE];
  ASSERT_EQ(KVX_GetUserNameById(getuid(), owner, sizeof(owner)), 1);
  EXPECT_EQ(file->ownerId, getuid());
  EXPECT_STREQ(file->userName, owner);
  EXPECT_STREQ(listing.GetUserName(), owner);
  // The link counts with the eight characters of its target text. The folder sub, the 100 bytes
  // below it and the pipe add nothing, which makes 16.
  EXPECT_EQ(listing.GetTotalSize(), 5u + 1u + 2u + 8u /* link text "file.txt" */);
}

// Goes by name, not by size: a non-zero result keeps the file, and big.txt or an entry without the
// archive flag is turned down. userData must point to the vector of strings given to
// SetFileMatchCallback, where each question is noted as path|name.
int SkipLargeFiles(const char* path, const char* name, uint32_t attributes, void* userData) {
  auto* seen = static_cast<std::vector<std::string>*>(userData);
  seen->push_back(std::string(path) + "|" + name);
  return (attributes & KVX_ATTR_ARCHIVE) && std::string(name) != "big.txt";
}

TEST_F(DirectoryTest, FilterAndCallbackChooseFilesButNotFolders) {
  MakeFile("a.txt", 1);
  MakeFile("big.txt", 1);
  MakeFile("b.qvr", 1);
  ASSERT_EQ(mkdir(PathOf("dir.qvr").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(PathOf("other").c_str(), 0755), 0);

  KVX_Directory listing;
  uint32_t error = 0;
  ASSERT_EQ(listing.Parse(m_dir.c_str(), "*.qvr", &error), 1);
  EXPECT_EQ(Names(listing.GetFileList()), (std::vector<std::string>{"b.qvr"}));
  // other is counted along with dir.qvr, as the filter does not apply to folders.
  EXPECT_EQ(listing.GetDirList()->count, 2u);

  ASSERT_EQ(listing.Parse(m_dir.c_str(), "*.*", &error), 1);
  EXPECT_EQ(listing.GetFileList()->count, 3u);

  std::vector<std::string> seen;
  listing.SetFileMatchCallback(SkipLargeFiles, &seen);
  ASSERT_EQ(listing.Parse(m_dir.c_str(), "*.txt", &error), 1);
  EXPECT_EQ(Names(listing.GetFileList()), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(seen.size(), 2u);  // only files that matched the filter are asked about
  // The bar right after the folder shows that the callback gets the path without a trailing slash
  // or the file's name.
  EXPECT_EQ(seen[0].substr(0, m_dir.size() + 1), m_dir + "|");
  EXPECT_EQ(listing.GetDirList()->count, 2u);
}

TEST_F(DirectoryTest, ParseFailureGivesErrnoAndAnEmptyListing) {
  MakeFile("plain", 1);
  KVX_Directory listing;
  uint32_t error = 0;
  // A good listing comes first, so that the zero counts below prove that a failed Parse drops the
  // old items.
  ASSERT_EQ(listing.Parse(m_dir.c_str(), "*", &error), 1);
  ASSERT_EQ(listing.GetFileList()->count, 1u);

  struct Case {
    std::string path;
    uint32_t error;
  };
  for (const Case& c : {Case{PathOf("missing"), ENOENT}, Case{PathOf("plain"), ENOTDIR}, Case{"", EINVAL},
                        Case{"/" + std::string(5000, 'a'), ENAMETOOLONG}}) {
    EXPECT_EQ(listing.Parse(c.path.c_str(), "*", &error), 0) << c.path.substr(0, 80);
    EXPECT_EQ(error, c.error) << c.path.substr(0, 80);
    EXPECT_EQ(listing.GetFileList()->count, 0u);
    EXPECT_EQ(listing.GetFileList()->first, nullptr);
    EXPECT_EQ(listing.GetDirList()->count, 0u);
  }
}

TEST_F(DirectoryTest, SortOrdersByNameSizeAndTime) {
  MakeFile("b", 30, 1600000300);
  MakeFile("A", 10, 1600000200);
  MakeFile("c", 10, 1600000100);
  MakeFile("d", 20, 1600000200);
  KVX_Directory listing;
  uint32_t error = 0;
  ASSERT_EQ(listing.Parse(m_dir.c_str(), "*", &error), 1);
  struct Case {
    uint32_t mode;
    std::vector<std::string> order;
  };
  // Even modes go up and odd modes go down, by name, size and time in turn. Only the main key is
  // reversed: in mode 3 the two files of size 10 still come as A, c, and in mode 5 A stays before
  // d.
  const Case cases[] = {
      {0, {"A", "b", "c", "d"}}, {1, {"d", "c", "b", "A"}},  // names ignore case
      {2, {"A", "c", "d", "b"}}, {3, {"b", "d", "A", "c"}},  // equal sizes by name
      {4, {"c", "A", "d", "b"}}, {5, {"b", "A", "d", "c"}},  // equal times by name
  };
  for (const Case& c : cases) {
    ASSERT_EQ(listing.Sort(listing.GetFileList(), c.mode), 1);
    EXPECT_EQ(Names(listing.GetFileList()), c.order) << "mode " << c.mode;
    // Sorting changes the links, so the tail has to follow: last must be the final item and end
    // the chain.
    EXPECT_EQ(listing.GetFileList()->last->next, nullptr);
    EXPECT_STREQ(listing.GetFileList()->last->name, c.order.back().c_str());
  }
  EXPECT_EQ(listing.Sort(listing.GetFileList(), 6), 0);
}

TEST_F(DirectoryTest, LargeListingSpansManyPoolPages) {
  // Long names of odd lengths: items and names must stay aligned across pages.
  std::vector<std::string> expected;
  for (int i = 0; i < 600; ++i) {
    // Starting at 1000 keeps four digits in front, so name order equals the order of creation. The
    // lengths run from 104 to 110 characters.
    std::string name = std::to_string(1000 + i) + std::string(static_cast<size_t>(100 + i % 7), 'n');
    MakeFile(name, static_cast<size_t>(i % 3));
    expected.push_back(name);
  }
  KVX_Directory listing;
  uint32_t error = 0;
  ASSERT_EQ(listing.Parse(m_dir.c_str(), "*", &error), 1);
  ASSERT_EQ(listing.Sort(listing.GetFileList(), 0), 1);
  EXPECT_EQ(Names(listing.GetFileList()), expected);
  EXPECT_EQ(listing.GetTotalSize(), 600u);  // 200 each of sizes 0, 1 and 2
  ASSERT_EQ(listing.ClearAll(), 1);
  EXPECT_EQ(listing.GetFileList()->count, 0u);
  EXPECT_EQ(listing.GetTotalSize(), 0u);
}

TEST(DirectoryDateTest, GetDateTimeValueTakesPackedDigitsApartFromTheEnd) {
  struct Case {
    const char* text;
    uint32_t position;
    uint16_t value;
    const char* left;
  };
  // The number is read from position on and the text is cut there. Values are kept to 16 bits, so
  // 20231015 from position 0 gives 45927. A position at or past the end gives 0 and leaves the
  // text alone, and reading stops at the first character that is no digit.
  const Case cases[] = {
      {"20231015", 6, 15, "202310"}, {"20231015", 4, 1015, "2023"}, {"20231015", 0, 20231015 & 0xFFFF, ""},
      {"2023", 4, 0, "2023"},        {"2023", 9, 0, "2023"},        {"12ab", 0, 12, ""},
  };
  for (const Case& c : cases) {
    char text[16];
    snprintf(text, sizeof(text), "%s", c.text);
    EXPECT_EQ(KVX_Directory::GetDateTimeValue(text, c.position), c.value) << c.text << " at " << c.position;
    EXPECT_STREQ(text, c.left) << c.text << " at " << c.position;
  }
  char packed[] = "20231015";
  // The parts must be taken from the back, as each call shortens the text: 15 leaves 202310, 10
  // leaves 2023, and the year leaves nothing.
  uint16_t day = KVX_Directory::GetDateTimeValue(packed, 6);
  uint16_t month = KVX_Directory::GetDateTimeValue(packed, 4);
  uint16_t year = KVX_Directory::GetDateTimeValue(packed, 0);
  EXPECT_EQ(year * 10000 + month * 100 + day, 20231015);
}

}  // namespace
