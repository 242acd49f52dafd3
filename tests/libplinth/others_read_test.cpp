// Opening a file as any local user without privileges could: every folder
// on the way (where links lead too) searchable by others, the file readable
// by others; nothing inside a folder others may not search is looked at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "libplinth/KVX_OthersRead.h"

namespace {

class OthersRead : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/qvothersXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    for (const auto& [folder, mode] : {std::pair<const char*, mode_t>{"/pub", 0755}, {"/priv", 0700}, {"/pass", 0711}}) {
      ASSERT_EQ(mkdir((m_dir + folder).c_str(), mode), 0);
      ASSERT_EQ(chmod((m_dir + folder).c_str(), mode), 0);
    }
    for (const auto& [file, mode] : {std::pair<const char*, mode_t>{"/pub/all", 0644},
                                     {"/pub/group", 0640},
                                     {"/priv/all", 0644},
                                     {"/pass/all", 0644}}) {
      std::ofstream(m_dir + file) << "bytes";
      ASSERT_EQ(chmod((m_dir + file).c_str(), mode), 0);
    }
    ASSERT_EQ(symlink((m_dir + "/pub/all").c_str(), (m_dir + "/pub/to-all").c_str()), 0);
    ASSERT_EQ(symlink("../priv", (m_dir + "/pub/to-priv").c_str()), 0);
    ASSERT_EQ(symlink("../pass", (m_dir + "/pub/to-pass").c_str()), 0);
    ASSERT_EQ(mkfifo((m_dir + "/pub/fifo").c_str(), 0666), 0);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string m_dir;
};

TEST_F(OthersRead, OnlyWhatEveryLocalUserMayReadIsOpened) {
  const struct {
    const char* path;
    int followLast;
    int opened;  // 1 a file, 0 refused, -1 reached but not a file
    int error;
  } cases[] = {
      {"/pub/all", 0, 1, 0},
      {"/pass/all", 0, 1, 0},                // searchable, not listable: as a user reads it
      {"/pub/to-pass/all", 0, 1, 0},         // a link on the way, where it leads judged
      {"/pub/../pub/all", 0, 1, 0},
      {"/pub/group", 0, 0, EACCES},          // not readable by others
      {"/priv/all", 0, 0, EACCES},           // its folder not searchable by others
      {"/priv/none", 0, 0, EACCES},          // ... whether it exists or not
      {"/pub/to-priv/all", 0, 0, EACCES},    // nor through a link
      {"/pub/to-priv/none", 0, 0, EACCES},
      {"/pub/none", 0, 0, ENOENT},           // what any user may learn
      {"/pub/to-all", 0, 0, ELOOP},          // a link at the end, not followed
      {"/pub/to-all", 1, 1, 0},              // ... or followed
      {"/pub/fifo", 0, -1, 0},               // reached, never opened
      {"/pub", 0, -1, 0},
      {"/priv", 0, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int fd = -2;
    uint32_t error = 0;
    const int done = KVX_OpenForOthers((m_dir + c.path).c_str(), c.followLast, &fd, &error);
    EXPECT_EQ(done, c.opened != 0 ? 1 : 0);
    EXPECT_EQ(error, static_cast<uint32_t>(c.error));
    if (c.opened == 1) {
      ASSERT_GE(fd, 0);
      char buffer[8] = {};
      EXPECT_EQ(read(fd, buffer, sizeof(buffer)), 5);
      close(fd);
    } else {
      EXPECT_EQ(fd, -1);
    }
  }
  int fd = -2;
  uint32_t error = 0;
  EXPECT_EQ(KVX_OpenForOthers("pub/all", 0, &fd, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(EINVAL));
}

}  // namespace
