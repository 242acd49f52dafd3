// What the server stands on: the file modes that continue a log or make a
// new one without overwriting another, the listing that keeps the newest
// logs, and the machine's memory as the kernel counts it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "libplinth/KVX_File.h"
#include "libplinth/KVX_FileList.h"
#include "libplinth/KVX_VirtualFile.h"
#include "libplinth/sys/KVX_MemoryStatus.h"

namespace {

TEST(HostPlatform, ContinueAndNewFileModes) {
  QvTempHome home;
  const std::string existing = home.File("existing.txt");
  ASSERT_TRUE(QvWriteBytes(existing, "first\r\n"));
  struct Case {
    std::string path;
    uint32_t mode;
    int opened;
    uint32_t error;
    std::string after;  // content after writing "more"
  };
  const Case cases[] = {
      {existing, 18, 1, 0, "first\r\nmore\r\n"},          // continued at its end
      {home.File("new18.txt"), 18, 1, 0, "more\r\n"},     // made when missing
      {home.File("new20.txt"), 20, 1, 0, "more\r\n"},     // a new file
      {existing, 20, 0, EEXIST, "first\r\nmore\r\n"},     // never over another
      {home.File("x.txt"), KVX_FILE_AT_END, 0, EINVAL, ""},  // only with create
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " mode " + std::to_string(c.mode));
    KVX_File file;
    uint32_t error = 0;
    ASSERT_EQ(file.Open(c.path.c_str(), c.mode, &error), c.opened);
    EXPECT_EQ(error, c.error);
    if (c.opened) {
      EXPECT_EQ(file.WriteString("more"), 1);
      EXPECT_EQ(file.Close(&error), 1);
    }
    if (!c.after.empty()) {
      EXPECT_EQ(QvReadBytes(c.path), c.after);
    }
  }
}

TEST(HostPlatform, ListSortsNewestFirstAndPrunes) {
  QvTempHome home;
  const char* names[] = {"b_1.txt", "a_2.txt", "c_3.txt", "d_3.txt"};
  const time_t times[] = {1000, 3000, 2000, 2000};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(QvWriteBytes(home.File(names[i]), "x"));
    struct utimbuf stamp = {times[i], times[i]};
    ASSERT_EQ(utime(home.File(names[i]).c_str(), &stamp), 0);
  }
  ASSERT_EQ(mkdir(home.File("e_dir.txt").c_str(), 0755), 0);  // not a file
  ASSERT_TRUE(QvWriteBytes(home.File("other.log"), "x"));

  KVX_FileList list;
  ASSERT_EQ(list.Update(home.Path().c_str(), "*_*.txt"), 1);
  ASSERT_EQ(list.Count(), 4u);
  ASSERT_EQ(list.Sort(KVX_FILE_LIST_BY_TIME, KVX_FILE_LIST_DESCENDING), 1);
  std::vector<std::string> order;
  for (const auto& entry : list.GetEntries()) order.push_back(entry.name);
  EXPECT_EQ(order, (std::vector<std::string>{"a_2.txt", "d_3.txt", "c_3.txt", "b_1.txt"}));
  EXPECT_EQ(list.Sort(4, 1), 0);
  list.RemoveFilesFromHead(2);
  EXPECT_EQ(list.DeleteFiles(), 1);
  EXPECT_EQ(home.List(), (std::vector<std::string>{"a_2.txt", "d_3.txt", "e_dir.txt", "other.log"}));
  EXPECT_EQ(list.Update(home.File("missing").c_str(), "*"), 0);
}

TEST(HostPlatform, MemoryStatusReadsTheKernelsCounts) {
  uint64_t total = 0;
  uint64_t available = 0;
  uint32_t error = 1;
  ASSERT_EQ(KVX_GetMemoryStatus(&total, &available, &error), 1);
  EXPECT_EQ(error, 0u);
  // Bytes, not kilobytes: no machine that runs this has less than 64 MB.
  EXPECT_GT(total, 64ull << 20);
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, total);
}

}  // namespace
