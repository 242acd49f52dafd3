/*
 * Fills tasks from real entries in a temporary directory and compares the results with what the
 * system itself reports. FillFrom takes the same two steps for most checks: a statx of the path,
 * then KVX_FillFileTask with that result and the directory and name kept apart. The path length
 * test calls the second step directly, so one real statx result can serve names that don't exist
 * on disk. Entries must be complete, with mode, links and times set, before the fill, because a
 * task holds a snapshot.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/rule_testkit.h"
#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_FillFileTask.h"

namespace {

// Returns 0 if either step fails, with the error code left in *error, so a caller can't tell from
// the result alone which step failed.
int FillFrom(const std::string& dir, const std::string& name, KVX_FileTask* task, uint32_t* error) {
  struct statx st {};
  if (!KVX_StatxAt(AT_FDCWD, (dir + "/" + name).c_str(), 0, &st, error)) return 0;
  return KVX_FillFileTask(task, dir.c_str(), name.c_str(), &st, error);
}

}  // namespace

TEST(FillFileTask, AttributesOfEachKindOfEntry) {
  RuleTempDir dir;
  const std::string& d = dir.Path();
  dir.Write("plain.txt", "abc");
  dir.Write(".dotfile", "x");
  dir.Write("locked.txt", "x");
  ASSERT_EQ(chmod((d + "/locked.txt").c_str(), 0444), 0);
  ASSERT_EQ(mkdir((d + "/folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((d + "/pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink("plain.txt", (d + "/link").c_str()), 0);
  dir.Write("sparse.bin", "");
  // Growing an empty file with truncate writes no data, so its 8 MiB are a hole that takes up few
  // or no blocks.
  ASSERT_EQ(truncate((d + "/sparse.bin").c_str(), 8 * 1024 * 1024), 0);

  // Bits named in neither mask go unchecked; "folder", for one, says nothing about the read-only
  // bit.
  struct Case {
    const char* name;
    uint32_t set;
    uint32_t clear;
  } const cases[] = {
      {"plain.txt", KVX_ATTR_ARCHIVE, KVX_ATTR_HIDDEN | KVX_ATTR_READONLY | KVX_ATTR_DIRECTORY | KVX_ATTR_SYMLINK},
      {".dotfile", KVX_ATTR_HIDDEN | KVX_ATTR_ARCHIVE, KVX_ATTR_READONLY},
      {"locked.txt", KVX_ATTR_READONLY | KVX_ATTR_ARCHIVE, KVX_ATTR_HIDDEN},
      {"folder", KVX_ATTR_DIRECTORY, KVX_ATTR_ARCHIVE | KVX_ATTR_SYSTEM},
      {"pipe", KVX_ATTR_SYSTEM, KVX_ATTR_ARCHIVE | KVX_ATTR_DIRECTORY},
      {"link", KVX_ATTR_SYMLINK, KVX_ATTR_ARCHIVE},
      {"sparse.bin", KVX_ATTR_SPARSE | KVX_ATTR_ARCHIVE, 0},
  };
  for (const Case& c : cases) {
    KVX_FileTask task(KVX_TASK_SCAN);
    uint32_t error = 0;
    ASSERT_TRUE(FillFrom(d, c.name, &task, &error)) << c.name << " " << error;
    EXPECT_EQ(task.GetAttributes() & c.set, c.set) << c.name;
    EXPECT_EQ(task.GetAttributes() & c.clear, 0u) << c.name;
    EXPECT_EQ(task.IsLinkFile(), std::string(c.name) == "link") << c.name;
    EXPECT_EQ(std::string(task.GetFullName()), d + "/" + c.name);
    EXPECT_STREQ(task.GetFileName(), c.name);
    EXPECT_EQ(std::string(task.GetDirName()), d);
  }
  // The link is described, not followed: its size is that of its target's name.
  KVX_FileTask link(KVX_TASK_SCAN);
  uint32_t error = 0;
  ASSERT_TRUE(FillFrom(d, "link", &link, &error));
  // That is 9 bytes for "plain.txt"; following the link would give 3, the length of "abc".
  EXPECT_EQ(link.GetSize(), strlen("plain.txt"));
  KVX_FileTask sparse(KVX_TASK_SCAN);
  ASSERT_TRUE(FillFrom(d, "sparse.bin", &sparse, &error));
  EXPECT_EQ(sparse.GetSize(), 8u * 1024 * 1024);
  EXPECT_LT(sparse.GetSizeOnDisk(), sparse.GetSize());
  EXPECT_STREQ(sparse.GetFileExt(), "bin");
}

TEST(FillFileTask, SizesLinksAndDatesMatchStat) {
  RuleTempDir dir;
  const std::string path = dir.Write("data.bin", std::string(5000, 'd'));
  ASSERT_EQ(link(path.c_str(), (dir.Path() + "/second").c_str()), 0);
  // utimensat takes the access time first, then the modification time. The two differ, so a swap
  // would show, and the nanoseconds show whether fractions of a second survive.
  struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  KVX_FileTask task(KVX_TASK_SCAN);
  uint32_t error = 0;
  ASSERT_TRUE(FillFrom(dir.Path(), "data.bin", &task, &error));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(task.GetSize(), 5000u);
  // st_blocks counts units of 512 bytes whatever the file system's block size: 16 units make 8192
  // bytes for these 5000.
  EXPECT_EQ(task.GetSizeOnDisk(), static_cast<uint64_t>(st.st_blocks) * 512);
  EXPECT_EQ(task.GetHardLinks(), 2u);
  EXPECT_EQ(task.GetFileDate()->modification, KVX_UnixToAbsTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  EXPECT_EQ(task.GetFileDate()->access, KVX_UnixToAbsTime(st.st_atim.tv_sec, st.st_atim.tv_nsec));
  struct statx sx {};
  ASSERT_TRUE(KVX_StatxAt(AT_FDCWD, path.c_str(), 0, &sx, &error));
  // Not every file system reports a birth time. Without one, the earlier of modification and
  // change time is expected; here that is the modification time set above, since utimensat can't
  // set the change time back.
  uint64_t creation = (sx.stx_mask & STATX_BTIME) ? KVX_UnixToAbsTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                                  : std::min(KVX_UnixToAbsTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
                                                             KVX_UnixToAbsTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec));
  EXPECT_EQ(task.GetFileDate()->creation, creation);
}

TEST(FillFileTask, UnknownOwnerIsItsNumber) {
  if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  RuleTempDir dir;
  const std::string path = dir.Write("orphan", "x");
  // The test relies on no account having this number, so that no name can be found for it.
  ASSERT_EQ(chown(path.c_str(), 54321, 54321), 0);
  KVX_FileTask task(KVX_TASK_SCAN);
  uint32_t error = 0;
  ASSERT_TRUE(FillFrom(dir.Path(), "orphan", &task, &error));
  EXPECT_STREQ(task.GetUserName(), "54321");
}

TEST(FillFileTask, LongPathsAreRefusedNeverCut) {
  RuleTempDir dir;
  dir.Write("f", "x");
  struct statx st {};
  uint32_t error = 0;
  ASSERT_TRUE(KVX_StatxAt(AT_FDCWD, (dir.Path() + "/f").c_str(), 0, &st, &error));
  const std::string longDir = "/" + std::string(3990, 'd');
  // The directory has 3991 characters, so the name gets 4095 - 3991 - 1 = 103, the 1 being the
  // slash. With its terminator the path then takes 4096 bytes, which is PATH_MAX on Linux.
  const std::string fits(4095 - longDir.size() - 1, 'n');
  KVX_FileTask task(KVX_TASK_SCAN);
  ASSERT_TRUE(KVX_FillFileTask(&task, longDir.c_str(), fits.c_str(), &st, &error));
  EXPECT_EQ(strlen(task.GetFullName()), 4095u);

  // A known name put in first shows that a refused fill leaves the old one whole. The two refused
  // paths have 4096 and 4097 characters.
  task.SetFullName("/kept");
  for (size_t extra : {1u, 2u}) {
    const std::string over(fits.size() + extra, 'n');
    error = 0;
    EXPECT_FALSE(KVX_FillFileTask(&task, longDir.c_str(), over.c_str(), &st, &error));
    EXPECT_EQ(error, static_cast<uint32_t>(ENAMETOOLONG));
    EXPECT_STREQ(task.GetFullName(), "/kept");
  }
}
