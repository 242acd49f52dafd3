// Folders that take logs: a missing one is made private, an existing one
// must be the service user's and writable by nobody else.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "libplinth/KVX_LogFolder.h"

namespace {

// Runs KVX_CheckLogFolder against real folders inside a temporary directory that is made fresh for
// each test and removed with its contents afterwards. A table of cases prepares one path each,
// then compares the result, the errno value and the exact message; separate checks cover a missing
// parent and a foreign owner. The expected messages contain the full path, so they are built from
// m_dir at run time.
class LogFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvlogsXXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so m_dir can take the path only after this
    // call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string m_dir;
};

TEST_F(LogFolderTest, OnlyAFolderOfTheServiceUserAloneTakesLogs) {
  // A folder writable by its group alone names that group: the one a new folder gets.
  const struct group* own = getgrgid(getegid());
  // A group id without an entry in the group database gives null here; its number then stands in
  // for the name in the expected message.
  const std::string group = own != nullptr ? own->gr_name : std::to_string(getegid());
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;
    int create;
    uint32_t error;  // 0: taken
    std::string why;  // after "<folder>"
  };
  const Case cases[] = {
      {"missing, made private", [](const std::string&) {}, 1, 0, ""},
      {"missing, not to be made", [](const std::string&) {}, 0, ENOENT, ": No such file or directory."},
      {"private", [](const std::string& p) { mkdir(p.c_str(), 0700); }, 1, 0, ""},
      {"readable by others", [](const std::string& p) { mkdir(p.c_str(), 0755); }, 1, 0, ""},
      {"writable by the group",
       [](const std::string& p) {
         // The umask trims the mode given to mkdir (0770 under 022 becomes 0750), so chmod sets
         // the write bit this case depends on.
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 0770);
       },
       1, EPERM, " is refused: it is writable by group " + group + " (mode 0770)."},
      {"writable by everyone, even sticky",
       [](const std::string& p) {
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 01777);
       },
       1, EPERM, " is refused: it is writable by other users (mode 1777)."},
      {"a file", [](const std::string& p) { std::ofstream(p) << "x"; }, 1, ENOTDIR, " is not a folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name is also the folder name, so it must be unique and hold no slash.
    const std::string folder = m_dir + "/" + c.name;
    c.prepare(folder);
    // Neither start value is a valid outcome: an accepted folder must reset error to 0 and empty
    // why.
    uint32_t error = 99;
    std::string why = "x";
    EXPECT_EQ(KVX_CheckLogFolder(folder.c_str(), c.create, &error, &why), c.error == 0 ? 1 : 0);
    EXPECT_EQ(error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(why, "");
      struct stat info;
      ASSERT_EQ(stat(folder.c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      // 022 is the write bit of group and others: 0755 & 022 is 0, while 0770 & 022 leaves 020.
      EXPECT_EQ(info.st_mode & 022, 0u);
    } else if (c.error == ENOENT) {
      EXPECT_EQ(why, "Cannot use log folder " + folder + c.why);
    } else {
      EXPECT_EQ(why, "Log folder " + folder + c.why);
    }
  }
  struct stat made;
  ASSERT_EQ(stat((m_dir + "/missing, made private").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0700u);

  // Only the last part of a path is made.
  const std::string deep = m_dir + "/no/such/logs";
  uint32_t error = 0;
  std::string why;
  EXPECT_FALSE(KVX_CheckLogFolder(deep.c_str(), 1, &error, &why));
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
  EXPECT_EQ(why, "Cannot create log folder " + deep + ": No such file or directory.");
  EXPECT_FALSE(std::filesystem::exists(m_dir + "/no"));
}

TEST_F(LogFolderTest, AFolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  const std::string folder = m_dir + "/theirs";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // Mode 0700 alone would be accepted, so the owner is the only ground for refusal.
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  uint32_t error = 0;
  std::string why;
  EXPECT_FALSE(KVX_CheckLogFolder(folder.c_str(), 1, &error, &why));
  EXPECT_EQ(error, static_cast<uint32_t>(EPERM));
  EXPECT_EQ(why, "Log folder " + folder + " is refused: it is owned by user 65534, not by the service user 0.");
}

}  // namespace
