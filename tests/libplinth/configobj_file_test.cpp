// Configuration objects in files: the stored bytes, damaged files refused
// and kept aside before they are replaced.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"

namespace {

// Saves configuration objects to files in a temporary folder made for each test, then checks the
// raw bytes, the names left in the folder and the warnings reported. The fixture sends library
// messages to CollectWarnings, which fills g_warnings; SetUp clears it, and the damage test clears
// it again before each replacing save. The rules held here are that a refused load leaves the
// object as it was, that a damaged file is kept under another name when it is replaced, and that a
// link is refused.
std::vector<std::string> g_warnings;
int CollectWarnings(tagKVX_ERROR_DESCR* message, void*) {
  if (message->level == KVX_LEVEL_WARNING) g_warnings.push_back(message->text);
  return 1;
}

class ConfigObjFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/configobj-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // mkdtemp writes the final name into pattern, so the copy must come after it. If it fails,
    // dir_ stays empty and TearDown finds nothing to delete.
    dir_ = pattern;
    path_ = dir_ + "/tree.qvx";
    g_warnings.clear();
    KVX_SetErrorCallback(&CollectWarnings, nullptr);
  }
  void TearDown() override {
    KVX_SetErrorCallback(nullptr, nullptr);
    // rmdir takes only an empty folder, so the files go first.
    RemoveAll();
    rmdir(dir_.c_str());
  }
  void RemoveAll() {
    for (const std::string& name : Names()) unlink((dir_ + "/" + name).c_str());
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
      closedir(d);
    }
    return names;
  }
  static std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteRaw(const std::string& path, const std::string& data) {
    // The temporary stream closes at the end of the statement, so the bytes can be read back right
    // away.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  }

  std::string dir_;
  std::string path_;
};

// {a = bc} under root "T".
void MakeSmallTree(KVX_ConfigObj* root) { ASSERT_EQ(root->AddField("a", "bc", 0), 1); }

std::string LeafValue(const KVX_ConfigObj& node, const char* name) {
  // A lookup that fails leaves the buffer alone, so a missing field reads as "<absent>" and not as
  // an empty value.
  char buffer[KVX_NAME_SIZE] = "<absent>";
  node.GetField(name, buffer, sizeof(buffer));
  return buffer;
}

}  // namespace

TEST_F(ConfigObjFileTest, StoresTheRootRecordAfterTheHeader) {
  KVX_ConfigObj tree("T");
  MakeSmallTree(&tree);
  uint32_t error = 0;
  ASSERT_EQ(tree.Save(path_.c_str(), 1011, 9, &error), 1) << error;
  std::string raw = ReadRaw(path_);
  // 28 bytes of header, then the 13 bytes of "2|T|1|1|a|bc|" with 0x01 for each bar.
  ASSERT_EQ(raw.size(), 28u + 13);
  EXPECT_EQ(raw.substr(0, 4), "QVXF");
  // 1011 is 0x3F3, stored low byte first.
  EXPECT_EQ(raw.substr(8, 8), std::string("\xF3\x03\0\0\x09\0\0\0", 8));  // 1011, 9
  EXPECT_EQ(raw.substr(28), std::string("\x32\x01\x54\x01\x31\x01\x31\x01\x61\x01\x62\x63\x01", 13));

  // Load takes the stored children; the node keeps its own name.
  KVX_ConfigObj loaded("X");
  loaded.AddField("old", "gone", 0);
  ASSERT_EQ(loaded.Load(path_.c_str(), &error), 1) << error;
  EXPECT_STREQ(loaded.GetName(), "X");
  EXPECT_EQ(loaded.GetFieldCount(), 1u);
  EXPECT_EQ(LeafValue(loaded, "a"), "bc");
  EXPECT_EQ(Names(), std::set<std::string>{"tree.qvx"});
}

TEST_F(ConfigObjFileTest, DamagedFileIsRefusedAndKeptAsideByTheNextSave) {
  KVX_ConfigObj tree("T");
  MakeSmallTree(&tree);
  KVX_ConfigObj* sub = tree.AddConfigObj("sub");
  ASSERT_NE(sub, nullptr);
  sub->AddField("n", 42u, 0);
  uint32_t error = 0;
  ASSERT_EQ(tree.Save(path_.c_str(), 1017, 9, &error), 1);
  const std::string good = ReadRaw(path_);

  KVX_ConfigObj replacement("T");
  replacement.AddField("fresh", "1", 0);

  for (size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE("byte " + std::to_string(i));
    RemoveAll();
    std::string damaged = good;
    // Flipping one bit always changes the byte, so each round has real damage, in the header as
    // well as in the record.
    damaged[i] = static_cast<char>(damaged[i] ^ 0x20);
    WriteRaw(path_, damaged);

    KVX_ConfigObj node("N");
    node.AddField("kept", "yes", 0);
    error = 0;
    EXPECT_EQ(node.Load(path_.c_str(), &error), 0);
    EXPECT_EQ(error, KVX_ERR_BAD_CONTENT);
    EXPECT_STREQ(node.GetName(), "N");
    EXPECT_EQ(node.GetFieldCount(), 1u);
    EXPECT_EQ(LeafValue(node, "kept"), "yes");

    // Cleared so that back() below can't be a warning from the load or from an earlier round.
    g_warnings.clear();
    ASSERT_EQ(replacement.Save(path_.c_str(), 1017, 9, &error), 1) << error;
    std::set<std::string> names = Names();
    // The new file and the one kept aside, with no temporary file left over. Once the known name
    // is erased, the remaining one is the damaged file.
    ASSERT_EQ(names.size(), 2u);
    names.erase("tree.qvx");
    const std::string aside = *names.begin();
    EXPECT_EQ(aside.rfind("tree.qvx.corrupt-", 0), 0u) << aside;
    EXPECT_EQ(ReadRaw(dir_ + "/" + aside), damaged);
    ASSERT_FALSE(g_warnings.empty());
    EXPECT_NE(g_warnings.back().find(aside), std::string::npos) << g_warnings.back();

    KVX_ConfigObj back("");
    ASSERT_EQ(back.Load(path_.c_str(), &error), 1);
    EXPECT_EQ(LeafValue(back, "fresh"), "1");
  }
}

// The first save finds no file and the second finds a sound one; neither may warn or leave a
// second name.
TEST_F(ConfigObjFileTest, SoundOrMissingFileIsReplacedWithoutKeepingAside) {
  KVX_ConfigObj tree("T");
  MakeSmallTree(&tree);
  uint32_t error = 0;
  ASSERT_EQ(tree.Save(path_.c_str(), 1011, 9, &error), 1);
  ASSERT_EQ(tree.Save(path_.c_str(), 1011, 9, &error), 1);
  EXPECT_EQ(Names(), std::set<std::string>{"tree.qvx"});
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(ConfigObjFileTest, NeverSavesThroughLinksButIntoStreams) {
  KVX_ConfigObj tree("T");
  MakeSmallTree(&tree);
  uint32_t error = 0;

  // A link at the name, at one of the store's own names (the default) or at
  // a name someone gave (a backup), is never followed: refused, and the file
  // it names is neither replaced nor kept aside.
  WriteRaw(dir_ + "/real.qvx", "not a configuration");
  // A relative target resolves against the link's own folder.
  ASSERT_EQ(symlink("real.qvx", path_.c_str()), 0);
  for (uint32_t flags : {KVX_ATOMIC_STORE, 0u}) {
    EXPECT_EQ(tree.Save(path_.c_str(), 1011, 9, &error, flags), 0);
    EXPECT_EQ(error, KVX_ERR_NOT_REGULAR);
    EXPECT_EQ(ReadRaw(dir_ + "/real.qvx"), "not a configuration");
    EXPECT_EQ(Names().size(), 2u);
  }
  char link[64] = {};
  // readlink adds no terminator, which is why the buffer is zeroed and one byte held back; 8 is
  // the length of "real.qvx".
  EXPECT_EQ(readlink(path_.c_str(), link, sizeof(link) - 1), 8);
  EXPECT_STREQ(link, "real.qvx");
  RemoveAll();

  // This process's own stream, named as /dev/fd names it: written as it
  // is, nothing kept aside.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const std::string stream = "/proc/self/fd/" + std::to_string(pipeFds[1]);
  std::string streamed;
  // Reads while Save writes, so a full pipe can't block it. The loop ends only after the write end
  // is closed, so the close comes before the join, and streamed is looked at only after the join.
  std::thread drain([&] {
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], chunk, sizeof(chunk))) > 0) streamed.append(chunk, static_cast<size_t>(n));
  });
  EXPECT_EQ(tree.Save(stream.c_str(), 1011, 9, &error, 0), 1) << error;
  close(pipeFds[1]);
  drain.join();
  close(pipeFds[0]);
  EXPECT_EQ(streamed.substr(0, 4), "QVXF");
  EXPECT_EQ(streamed.size(), 28u + 13);
  EXPECT_TRUE(Names().empty());
}

TEST_F(ConfigObjFileTest, SaveIntoMissingFolderFailsWithItsErrno) {
  KVX_ConfigObj tree("T");
  MakeSmallTree(&tree);
  uint32_t error = 0;
  // The missing folder isn't created, and the error is the system's errno. Loading a missing file
  // gives ENOENT too, not KVX_ERR_BAD_CONTENT.
  EXPECT_EQ(tree.Save((dir_ + "/missing/tree.qvx").c_str(), 1011, 9, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
  EXPECT_TRUE(Names().empty());

  KVX_ConfigObj node("N");
  EXPECT_EQ(node.Load(path_.c_str(), &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
}
