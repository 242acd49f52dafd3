// Reports through their file and their message form.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/report_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/report/KVX_SizeReport.h"

namespace {

// Sends a filled size report through a .qvr file and a config-object message, and checks that it
// comes back equal and that a refused or failed save leaves the directory as it was. SetUp makes a
// fresh temporary directory and fills m_report before a test body runs; TearDown removes the
// directory with whatever was written. Results are compared with QvCompareReports, and Files
// catches stray files.
class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv_report_file_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    QvFillReport(&m_report);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string Path(const char* name) const { return m_dir + "/" + name; }
  // readdir gives no fixed order, so the tests compare the count or a list of at most one name.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    DIR* dir = opendir(m_dir.c_str());
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
    return names;
  }

  std::string m_dir;
  KVX_SizeReport m_report{nullptr, nullptr, nullptr};
};

TEST_F(ReportFileTest, EverythingSurvivesTheFileAndTheMessage) {
  // Starting at 1 shows that a successful Save writes the 0 itself.
  uint32_t error = 1;
  ASSERT_EQ(m_report.Save(Path("a.qvr").c_str(), nullptr, nullptr, &error), 1);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(m_report.IsSaved(), 1);

  KVX_SizeReport loaded(nullptr, nullptr, nullptr);
  ASSERT_EQ(loaded.Load(Path("a.qvr").c_str(), 1, nullptr, &error), 1);
  EXPECT_EQ(QvCompareReports(&m_report, &loaded), "");
  EXPECT_EQ(loaded.IsLoaded(), 1);
  EXPECT_EQ(loaded.IsPersistent(), 1);
  EXPECT_EQ(loaded.IsSaved(), 0);

  // The deep path is still whole, though longer than a path buffer.
  KVX_SizeTree* deep = nullptr;
  ASSERT_EQ(loaded.GetDirectory("/srv/data/projects", &deep), 1);
  // Returns the first item that carries a subtree, so the loop below goes one directory deeper at
  // a time and stops at one without subdirectories.
  auto firstDir = [](KVX_SizeTree* node) -> KVX_SizeTree* {
    for (tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr; item = item->next)
      if (item->subtree != nullptr) return item->subtree;
    return nullptr;
  };
  while (KVX_SizeTree* next = firstDir(deep)) deep = next;
  uint32_t length = 0;
  // With no buffer the call returns 0 but still reports the full length: 18 characters for the
  // start path plus 22 times 201, 4440 in all.
  EXPECT_EQ(deep->BuildFullName(nullptr, 0, &length), 0);
  EXPECT_EQ(length, std::string("/srv/data/projects").size() + 22 * 201);

  // Saving what was loaded gives the same bytes, and so does saving again.
  ASSERT_EQ(loaded.Save(Path("b.qvr").c_str(), nullptr, nullptr, &error), 1);
  ASSERT_EQ(m_report.Save(Path("c.qvr").c_str(), nullptr, nullptr, &error), 1);
  std::string first = QvReadFile(Path("a.qvr"));
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(QvReadFile(Path("b.qvr")), first);
  EXPECT_EQ(QvReadFile(Path("c.qvr")), first);

  KVX_ConfigObj message("ReportObj");
  ASSERT_EQ(loaded.Save(&message, nullptr), 1);
  uint32_t chunks = 0;
  for (KVX_Field* field = message.GetHead(); field != nullptr; field = field->GetNext()) {
    if (strcmp(field->GetName(), "ReportData") != 0) continue;
    EXPECT_LE(field->GetValueLength(), KVX_REPORT_CHUNK_SIZE);
    ++chunks;
  }
  EXPECT_GE(chunks, 1u);
  // The message survives the codec that carries it.
  std::string wire;
  ASSERT_EQ(message.EncodeRecord(&wire), 1);
  KVX_ConfigObj received;
  ASSERT_EQ(received.DecodeRecord(wire.data(), wire.size()), 1);
  KVX_SizeReport fromMessage(nullptr, nullptr, nullptr);
  ASSERT_EQ(fromMessage.Load(&received, nullptr), 1);
  EXPECT_EQ(QvCompareReports(&m_report, &fromMessage), "");
  EXPECT_EQ(Files().size(), 3u);
}

TEST_F(ReportFileTest, HeaderOnlyLoadKeepsRecordsAndRefusesToSave) {
  uint32_t error = 0;
  ASSERT_EQ(m_report.Save(Path("a.qvr").c_str(), nullptr, nullptr, &error), 1);
  KVX_SizeReport header(nullptr, nullptr, nullptr);
  ASSERT_EQ(header.Load(Path("a.qvr").c_str(), 0, nullptr, &error), 1);
  // The last argument 0 leaves the tree out of the comparison, as it must here: the header-only
  // load holds the owners but an empty tree.
  EXPECT_EQ(QvCompareReports(&m_report, &header, 0), "");
  EXPECT_EQ(header.GetUserList()->Count(), 3u);
  EXPECT_EQ(header.GetSizeTree()->GetItemList()->count, 0u);
  EXPECT_EQ(header.IsTreeLoaded(), 0);

  // Writing this report would lose the tree that was not loaded, so both forms of Save refuse, and
  // the listing below shows that b.qvr was not even created.
  EXPECT_EQ(header.Save(Path("b.qvr").c_str(), nullptr, nullptr, &error), 0);
  EXPECT_EQ(error, KVX_ERR_BAD_CONTENT);
  KVX_ConfigObj message("ReportObj");
  EXPECT_EQ(header.Save(&message, nullptr), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"a.qvr"});

  // A full load afterwards brings the tree back.
  ASSERT_EQ(header.Load(Path("a.qvr").c_str(), 1, nullptr, &error), 1);
  EXPECT_EQ(QvCompareReports(&m_report, &header), "");
}

TEST_F(ReportFileTest, FailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
  uint32_t error = 0;
  KVX_SizeReport small(nullptr, nullptr, nullptr);
  QvFillReport(&small);
  ASSERT_EQ(small.Save(Path("r.qvr").c_str(), nullptr, nullptr, &error), 1);
  std::string old = QvReadFile(Path("r.qvr"));

  KVX_SizeReport large(nullptr, nullptr, nullptr);
  QvFillReport(&large, 20000);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  // The limit lies 4096 bytes above the old file's size, so the larger report runs into it partway
  // through its write. Only the soft limit drops, so it can be raised again afterwards.
  limited.rlim_cur = old.size() + 4096;
  // Exceeding the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
  // write fail with EFBIG.
  auto* previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // The result is kept and checked later: an ASSERT here could return with the process-wide limit
  // still lowered.
  int result = large.Save(Path("r.qvr").c_str(), nullptr, nullptr, &error);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(error, static_cast<uint32_t>(EFBIG));
  EXPECT_EQ(QvReadFile(Path("r.qvr")), old);
  EXPECT_EQ(Files(), std::vector<std::string>{"r.qvr"});
  EXPECT_EQ(large.IsSaved(), 0);
}

TEST_F(ReportFileTest, SaveRefusesEntriesOfUnknownOwners) {
  // A reader would refuse such a file, so it is never written.
  ASSERT_EQ(m_report.AddTreeFile(nullptr, "/orphan", 1, nullptr, 0x20, 99, 0), 1);
  uint32_t error = 0;
  EXPECT_EQ(m_report.Save(Path("a.qvr").c_str(), nullptr, nullptr, &error), 0);
  EXPECT_EQ(error, KVX_ERR_BAD_CONTENT);
  EXPECT_TRUE(Files().empty());
}

}  // namespace
