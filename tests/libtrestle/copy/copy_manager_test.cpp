// The copy engine: which existing files each overwrite mode replaces, moves
// within and across file systems, verification, a disk that fills up during
// a copy, and what the engine shows to a reader; and the copy of one file
// that it shares with every engine that copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_Listing.h"
#include "libqvmodel/base/KVX_ProcessOp.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libtrestle/copy/KVX_CopyManager.h"

namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// non-empty expected bytes fails for an absent file too.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Missing parent folders are made and an existing file is truncated. The stream is a temporary
// that closes at the end of the statement, so the bytes have reached the file when the call
// returns. SetMtime must come after this, since a write sets the time anew.
void WriteAll(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sets access and modification time alike, with zero nanoseconds, so two files given the same
// second compare equal down to the nanosecond.
void SetMtime(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Owns a fresh folder under /tmp and removes it with all its contents at the end of the scope. A
// SmallDisk mounted inside it has to be declared after it: destruction runs in reverse, so the
// disk is unmounted before the tree is removed.
class TempDir {
 public:
  TempDir() {
    std::string pattern = "/tmp/qvcopy-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs the writable buffer of the
    // string.
    m_path = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~TempDir() {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the whole test program.
    fs::remove_all(m_path, ignored);
  }
  std::string At(const std::string& relative) const { return m_path + "/" + relative; }

 private:
  std::string m_path;
};

// A small file system of its own, for moves across file systems and a disk
// that fills up.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const char* size) : m_path(path) {
    fs::create_directories(path);
    // Mounting usually needs privileges the test user may lack. A refusal leaves just an ordinary
    // folder at the path, so tests ask IsMounted() and skip, instead of running against a disk
    // without the size limit.
    m_mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH takes the mount out of the tree at once even if something still has a file open
    // on it, where a plain unmount would fail as busy.
    if (m_mounted) umount2(m_path.c_str(), MNT_DETACH);
  }
  bool IsMounted() const { return m_mounted; }

 private:
  std::string m_path;
  bool m_mounted = false;
};

// Runs one copy to its end.
uint32_t Copy(KVX_CopyManager* manager, KVX_CopyCommand* command) {
  // StartProcess() is called only after Init() accepted the command. A refusal by either is
  // returned as KVX_PROC_FAILED, so callers that expect KVX_PROC_COMPLETED need no separate check.
  if (!manager->Init(command, nullptr, KVX_Listing::UserNamedPaths()) || !manager->StartProcess())
    return KVX_PROC_FAILED;
  while (manager->GetProcessStatus() == KVX_PROC_RUNNING) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return manager->GetProcessStatus();
}

// Paths are relative to dir and include folders as well as files, so an equality check against the
// set also finds leftovers nobody expected. A dir that does not exist throws, which fails the
// test.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    names.insert(fs::relative(entry.path(), dir).string());
  return names;
}

TEST(CopyManager, OverwriteModesReplaceWhatTheySay) {
  const struct {
    // The names in the table describe the destination compared with its source: "older" is a
    // destination file with an earlier time than the source file.
    uint32_t mode;
    std::set<std::string> replaced;
  } cases[] = {
      {KVX_COPY_SKIP_EXISTING, {}},
      {KVX_COPY_IF_NEWER, {"older"}},
      {KVX_COPY_ALWAYS, {"older", "newer", "same"}},
      {KVX_COPY_IF_DIFFERENT, {"older", "newer"}},
  };
  for (const auto& one : cases) {
    TempDir dir;
    const time_t now = time(nullptr);
    // Both texts have seven bytes, so size never tells the files apart and KVX_COPY_IF_DIFFERENT
    // has only the times to go by. That is why "same" is left alone in that mode although its
    // bytes differ.
    for (const char* name : {"older", "newer", "same"}) {
      WriteAll(dir.At(std::string("src/") + name), "source!");
      SetMtime(dir.At(std::string("src/") + name), now - 100);
      WriteAll(dir.At(std::string("dst/") + name), "target!");  // the same size
    }
    // The sources stand at now - 100. This destination is therefore 900 seconds older than its
    // source, the next one 100 seconds newer, and the last has exactly the source's time. They are
    // set after the writes above, which would otherwise reset them.
    SetMtime(dir.At("dst/older"), now - 1000);
    SetMtime(dir.At("dst/newer"), now);
    SetMtime(dir.At("dst/same"), now - 100);
    // This file has no counterpart in dst, so it is copied in every mode, even
    // KVX_COPY_SKIP_EXISTING. Its time is not set by SetMtime, so it normally has a fraction of a
    // second for the nanosecond check below.
    WriteAll(dir.At("src/fresh"), "new file");

    KVX_CopyCommand command(nullptr);
    command.AddInputDir(dir.At("src").c_str());
    command.SetDestDir(dir.At("dst").c_str());
    command.SetOverwriteMode(one.mode);
    KVX_CopyManager manager(nullptr, nullptr, nullptr);
    ASSERT_EQ(Copy(&manager, &command), KVX_PROC_COMPLETED) << one.mode;
    std::set<std::string> replaced;
    for (const char* name : {"older", "newer", "same"})
      if (ReadAll(dir.At(std::string("dst/") + name)) == "source!") replaced.insert(name);
    EXPECT_EQ(replaced, one.replaced) << "mode " << one.mode;
    EXPECT_EQ(ReadAll(dir.At("dst/fresh")), "new file");
    // The extra one is "fresh". With KVX_COPY_IF_NEWER that gives 1 + 1 = 2 copied files, while
    // the total stays 4 because skipped files are counted there too.
    EXPECT_EQ(manager.GetCopyFiles(), one.replaced.size() + 1);
    EXPECT_EQ(manager.GetTotalFiles(), 4u);
    EXPECT_EQ(manager.GetErrorFiles(), 0u);
    // A copy keeps the file's time, so a second run in mode 3 copies nothing.
    struct stat st;
    ASSERT_EQ(stat(dir.At("dst/fresh").c_str(), &st), 0);
    struct stat source;
    ASSERT_EQ(stat(dir.At("src/fresh").c_str(), &source), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, source.st_mtim.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
  }
}

TEST(CopyManager, MovesWithinAndAcrossFileSystems) {
  TempDir dir;
  SmallDisk other(dir.At("other"), "4m");
  for (const std::string& target : {dir.At("same"), dir.At("other")}) {
    // The first round, within one file system, has already run when this skips, so that half of
    // the test is checked even without the right to mount.
    if (target == dir.At("other") && !other.IsMounted()) GTEST_SKIP() << "no second file system here";
    // The tree is built anew in each round because the move of the round before took it away.
    WriteAll(dir.At("src/a/one"), std::string(100000, 'x'));
    WriteAll(dir.At("src/two"), "2");
    fs::create_directories(dir.At("src/empty"));
    KVX_CopyCommand command(nullptr);
    command.AddInputDir(dir.At("src").c_str());
    command.SetDestDir(target.c_str());
    command.SetMove(1);
    // With this flag the input folder itself appears below the destination, so src/a/one arrives
    // as target/src/a/one. Without it the other tests here find the contents directly in the
    // destination.
    command.AddMetaDataFlags(KVX_COPY_META_INPUT_DIR);
    KVX_CopyManager manager(nullptr, nullptr, nullptr);
    ASSERT_EQ(Copy(&manager, &command), KVX_PROC_COMPLETED);
    EXPECT_EQ(manager.GetErrorFiles(), 0u) << target;
    EXPECT_EQ(Names(target + "/src"), (std::set<std::string>{"a", "a/one", "two", "empty"})) << target;
    EXPECT_EQ(ReadAll(target + "/src/a/one"), std::string(100000, 'x'));
    EXPECT_FALSE(fs::exists(dir.At("src"))) << "the moved tree is gone from its source";
    char line[260];
    manager.BuildProgressString(line, sizeof(line));
    // rfind with position 0 can match only at the start, so this tests a prefix. The count is 2
    // because the folders, the empty one included, are not counted as files.
    EXPECT_EQ(std::string(line).rfind("Moved: 2 Files, ", 0), 0u) << line;
  }
}

TEST(CopyManager, DiskFullLeavesNoPartialFileAndAFailedMoveKeepsItsSource) {
  TempDir dir;
  // The big file of 1 MiB is four times the size of this disk and can never fit, while the tiny
  // one does.
  SmallDisk small(dir.At("small"), "256k");
  if (!small.IsMounted()) GTEST_SKIP() << "no small file system here";
  WriteAll(dir.At("src/big"), std::string(1 << 20, 'b'));
  WriteAll(dir.At("src/tiny"), "t");
  // The plain copy must come first: it leaves both sources in place for the second round, whereas
  // the move takes src/tiny away.
  for (int move : {0, 1}) {
    KVX_CopyCommand command(nullptr);
    command.AddInputDir(dir.At("src").c_str());
    command.SetDestDir(dir.At("small").c_str());
    command.SetMove(move);
    command.SetCopyMode(move ? KVX_COPY_BF : KVX_COPY_AUTO);
    KVX_CopyManager manager(nullptr, nullptr, nullptr);
    // A file that fails does not fail the process. It ends as completed, and the failure shows
    // only in the error count and in the log.
    ASSERT_EQ(Copy(&manager, &command), KVX_PROC_COMPLETED);
    EXPECT_EQ(manager.GetErrorFiles(), 1u);
    EXPECT_EQ(manager.GetCopyFiles(), 1u);
    EXPECT_EQ(Names(dir.At("small")), std::set<std::string>{"tiny"}) << "no partial or temporary file";
    EXPECT_EQ(ReadAll(dir.At("src/big")).size(), size_t(1) << 20);
    ASSERT_NE(manager.GetProcessLog()->GetOperationList()->GetHead(), nullptr);
    // Empties the disk again, so the second round starts like the first and the tiny file found
    // there afterwards is from that round.
    fs::remove(dir.At("small/tiny"));
    if (!move) continue;
    EXPECT_FALSE(fs::exists(dir.At("src/tiny"))) << "the file that fit was moved";
  }
}

// The results name the inputs moved whole, and only those: a caller takes
// just them out of its listing.
TEST(CopyManager, ResultsNameTheInputsDoneWhole) {
  TempDir dir;
  SmallDisk small(dir.At("small"), "256k");
  if (!small.IsMounted()) GTEST_SKIP() << "no small file system here";
  // The first input holds one file that cannot fit beside one that can, so it can be moved only in
  // part. The second input is a single file that fits.
  WriteAll(dir.At("src/full/big"), std::string(1 << 20, 'b'));
  WriteAll(dir.At("src/full/fits"), "f");
  WriteAll(dir.At("src/tiny"), "t");
  KVX_CopyCommand command(nullptr);
  command.AddInputDir(dir.At("src/full").c_str());
  command.AddInputDir(dir.At("src/tiny").c_str());
  command.SetDestDir(dir.At("small").c_str());
  command.SetMove(1);
  KVX_CopyManager manager(nullptr, nullptr, nullptr);
  ASSERT_EQ(Copy(&manager, &command), KVX_PROC_COMPLETED);
  KVX_ConfigObj* results = manager.GetResults();
  // Only src/tiny is expected. The folder is left out even if src/full/fits was moved, since big
  // stayed behind. The name of the field is the path of the input as it was given to the command.
  ASSERT_EQ(results->GetFieldCount(), 1u);
  KVX_Field* field = nullptr;
  ASSERT_TRUE(results->GetFieldByIndex(0, &field));
  EXPECT_STREQ(field->GetName(), dir.At("src/tiny").c_str());
  EXPECT_TRUE(fs::exists(dir.At("src/full/big")));
}

// Files the command's rules turn away stay behind, from a folder input and
// as inputs of their own.
TEST(CopyManager, RulesLeaveOutWhatTheyTurnAway) {
  TempDir dir;
  WriteAll(dir.At("src/docs/a.txt"), "a");
  WriteAll(dir.At("src/docs/b.dat"), "b");
  WriteAll(dir.At("src/c.dat"), "c");
  KVX_CopyCommand command(nullptr);
  command.AddInputDir(dir.At("src/docs").c_str());
  command.AddInputDir(dir.At("src/c.dat").c_str());
  command.SetDestDir(dir.At("dest").c_str());
  command.SetMove(1);
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRule* rule = nullptr;
  ASSERT_TRUE(command.GetSearchRules()->AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID));
  // The extension is given in capitals while the file is a.txt, so the match asked for here must
  // ignore case.
  static_cast<KVX_SearchRuleExt*>(rule)->SetExtData("TXT");
  KVX_CopyManager manager(nullptr, nullptr, nullptr);
  ASSERT_EQ(Copy(&manager, &command), KVX_PROC_COMPLETED);
  // Only the names of regular files are gathered, so the check does not depend on the folders in
  // which the engine placed them.
  std::set<std::string> copied;
  for (const auto& entry : fs::recursive_directory_iterator(dir.At("dest")))
    if (entry.is_regular_file()) copied.insert(entry.path().filename().string());
  EXPECT_EQ(copied, std::set<std::string>{"a.txt"});
  EXPECT_TRUE(fs::exists(dir.At("src/docs/b.dat")));
  EXPECT_TRUE(fs::exists(dir.At("src/c.dat")));
  // Nothing was moved whole.
  EXPECT_EQ(manager.GetResults()->GetFieldCount(), 0u);
}

TEST(CopyManager, VerifiedCopiesWithEveryMethodAndWorkerCount) {
  TempDir dir;
  // Sizes run from 1 byte for f0 to 95001 for f19. Against blocks of 7000, f1 with 5001 bytes is
  // less than one block and f7 with 35001 is five blocks and a single byte. Each file has its own
  // letter, so mixed-up contents would show.
  for (int i = 0; i < 20; ++i) WriteAll(dir.At("src/d" + std::to_string(i % 3) + "/f" + std::to_string(i)), std::string(5000 * i + 1, char('a' + i)));
  // Each row joins a copy method with a different worker count, a verification and extra flags. A
  // worker count of 0 is among them and must copy everything as well.
  const struct {
    uint32_t method;
    uint32_t workers;
    uint32_t verify;
    uint32_t flags;
  } cases[] = {
      {KVX_COPY_AUTO, 1, KVX_VERIFY_BYTES, 0},
      {KVX_COPY_OS, 2, KVX_VERIFY_SHA256, KVX_COPY_META_FSYNC},
      {KVX_COPY_BF, 4, KVX_VERIFY_SHA256, KVX_COPY_META_DIRECT},
      {KVX_COPY_FT, 0, KVX_VERIFY_BYTES, KVX_COPY_META_MODE | KVX_COPY_META_DIR_TIMES},
  };
  for (const auto& one : cases) {
    // Without this the files of the previous row would already exist, and the expected count of 20
    // copied files would depend on the overwrite mode.
    fs::remove_all(dir.At("dst"));
    KVX_CopyCommand command(nullptr);
    command.AddInputDir(dir.At("src").c_str());
    command.SetDestDir(dir.At("dst").c_str());
    command.SetCopyMode(one.method);
    command.SetStreamCount(one.workers);
    command.SetVerifyMode(one.verify);
    command.SetBufferSize(7000);  // blocks that do not divide the files
    command.AddMetaDataFlags(one.flags);
    KVX_CopyManager manager(nullptr, nullptr, nullptr);
    ASSERT_EQ(Copy(&manager, &command), KVX_PROC_COMPLETED);
    EXPECT_EQ(manager.GetErrorFiles(), 0u) << one.method;
    EXPECT_EQ(manager.GetCopyFiles(), 20u);
    EXPECT_EQ(manager.GetCopySpace(), manager.GetTotalSpace());
    for (int i = 0; i < 20; ++i) {
      const std::string name = "d" + std::to_string(i % 3) + "/f" + std::to_string(i);
      EXPECT_EQ(ReadAll(dir.At("dst/" + name)), ReadAll(dir.At("src/" + name))) << name << " method " << one.method;
    }
  }
}

// The results window's copy at "Background (50 ms pause a file)": thousands
// of files take minutes, so a stop soon after the first file ends the copy
// part way, and what the engine counts as copied is what lies on disk.
TEST(CopyManager, ABackgroundCopyStoppedPartWayCountsWhatItCopied) {
  TempDir dir;
  constexpr int kFiles = 3000;
  // At 50 ms a file, the pauses for 3000 files add up to 150 seconds, or about 75 if two workers
  // share them evenly. That leaves ample room to stop before the end.
  for (int i = 0; i < kFiles; ++i) WriteAll(dir.At("src/d" + std::to_string(i % 10) + "/f" + std::to_string(i)), "x");
  KVX_CopyCommand command(nullptr);
  command.AddInputDir(dir.At("src").c_str());
  command.SetDestDir(dir.At("dst").c_str());
  command.SetPerfMode(2);
  command.SetStreamCount(2);
  KVX_CopyManager manager(nullptr, nullptr, nullptr);
  ASSERT_TRUE(manager.Init(&command, nullptr, KVX_Listing::UserNamedPaths()) && manager.StartProcess());
  // The status is tested too, so a copy that ends without copying anything leaves the loop instead
  // of hanging the test.
  while (manager.GetCopyFiles() == 0 && manager.GetProcessStatus() == KVX_PROC_RUNNING)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The status, the counter and the folder are read right after this call, so the test relies on
  // the workers having finished when it returns. A file completed later would upset the comparison
  // of the two counts.
  manager.StopProcess(1);
  EXPECT_EQ(manager.GetProcessStatus(), KVX_PROC_CANCELED);
  // Counts regular files whose names do not start with ".qvcopy"; those are not taken as finished
  // copies and must not be set against the engine's counter.
  size_t onDisk = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.At("dst")))
    if (entry.is_regular_file() && entry.path().filename().string().rfind(".qvcopy", 0) != 0) ++onDisk;
  EXPECT_GE(manager.GetCopyFiles(), 1u);
  EXPECT_LT(manager.GetCopyFiles(), static_cast<uint32_t>(kFiles));
  EXPECT_EQ(onDisk, manager.GetCopyFiles());
}

TEST(CopyManager, StatusItems) {
  KVX_CopyManager manager(nullptr, nullptr, nullptr);
  // The mask is the sum of the six ids listed below: 2 + 4 + 8 is 0xE, 1024 + 2048 is 0xC00, and
  // 0x20000 completes 0x20C0E.
  EXPECT_EQ(manager.GetSupportedStatuses(), 0x20C0Eu);
  uint32_t ids[24] = {};
  ASSERT_EQ(manager.GetDefaultStatusList(ids, 24), 6u);
  EXPECT_EQ(std::vector<uint32_t>(ids, ids + 6), (std::vector<uint32_t>{2, 4, 8, 1024, 2048, 0x20000}));
  // The last four rows are ids the engine does not support: 1, 32 and 128 are not in the mask, and
  // 6 is 2 and 4 together, which must not pass as either. They get the name and value "NA" and a
  // result of 0.
  const struct {
    uint32_t id;
    const char* name;
    const char* icon;
    const char* value;  // null: any text
    int result;
  } items[] = {
      {2, "Total Dirs", "folder_16px.png", "0", 1},
      {4, "Total Files", "file_attr_16px.png", "0", 1},
      {8, "Total Space", "hard_disk_16px.png", nullptr, 1},
      {1024, "Process Time", "time_16px.png", nullptr, 1},
      {2048, "Performance", "performance_16px.png", "0.00 MB/Sec", 1},
      {0x20000, "Errors", "file_action_16px.png", "0", 1},
      {1, "NA", "ask_16px.png", "NA", 0},
      {32, "NA", "ask_16px.png", "NA", 0},
      {128, "NA", "ask_16px.png", "NA", 0},
      {6, "NA", "ask_16px.png", "NA", 0},
  };
  for (const auto& item : items) {
    EXPECT_STREQ(manager.GetStatusName(item.id), item.name) << item.id;
    EXPECT_STREQ(manager.GetStatusIcon(item.id), item.icon) << item.id;
    char value[260] = "";
    EXPECT_EQ(manager.GetStatusValue(item.id, value, sizeof(value)), item.result) << item.id;
    if (item.value != nullptr) {
      EXPECT_STREQ(value, item.value) << item.id;
    }
  }
  char line[260];
  manager.BuildProgressString(line, sizeof(line));
  EXPECT_EQ(std::string(line).rfind("Copied: 0 Files, ", 0), 0u) << line;
  manager.UpdateStatusString();
  EXPECT_EQ(std::string(manager.GetStatusString()).rfind("Total: ", 0), 0u);
  // The text is searched for rather than compared whole, because the part between "Total: " and
  // this is not fixed by the test.
  EXPECT_NE(std::string(manager.GetStatusString()).find(", Files: 0, Perf: 0 Files/Sec, 0.00 MB/sec"),
            std::string::npos)
      << manager.GetStatusString();

  // A root is one character and a colon, with at most one backslash after it. The character need
  // not be a letter, as "?:" shows. A forward slash, a second backslash, a share path or an empty
  // string is not a root.
  const struct {
    const char* path;
    int root;
  } roots[] = {{"C:", 1}, {"C:\\", 1}, {"?:", 1}, {"C:\\x", 0}, {"C:/", 0}, {"C:\\\\", 0}, {"\\\\h\\s", 0}, {"", 0}};
  for (const auto& one : roots) EXPECT_EQ(KVX_CopyManager::IsDiskRoot(one.path), one.root) << one.path;
}

// The window's "Total Dirs" counts the folders the copy's walk met: the
// selected folders and those under them, while it runs and at its end.
TEST(CopyManager, TotalDirsCountsTheFoldersCopied) {
  TempDir dir;
  std::vector<std::string> folders;
  // Each folder holds 40 files and a subfolder with one more. Selecting the 30 folders gives 30 +
  // 30 = 60 folders met; selecting src adds src itself, hence 61.
  for (int i = 0; i < 30; ++i) {
    const std::string folder = dir.At("src/folder" + std::to_string(i));
    for (int f = 0; f < 40; ++f) WriteAll(folder + "/f" + std::to_string(f), std::string(4096, 'x'));
    WriteAll(folder + "/sub/inner", "x");
    folders.push_back(folder);
  }
  const struct {
    const char* name;
    std::vector<std::string> inputs;
    const char* dirs;
  } cases[] = {
      {"30 selected folders", folders, "60"},
      {"their parent", {dir.At("src")}, "61"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected count makes the name differ for each case, so the second copy does not run into
    // the files of the first.
    const std::string dest = dir.At(std::string("dst-") + c.dirs);
    KVX_CopyCommand command(nullptr);
    for (const std::string& input : c.inputs) command.AddInputDir(input.c_str());
    command.SetDestDir(dest.c_str());
    KVX_CopyManager manager(nullptr, nullptr, nullptr);
    ASSERT_TRUE(manager.Init(&command, nullptr, KVX_Listing::UserNamedPaths()) && manager.StartProcess());
    char value[64] = "";
    // Held after its first file, a copy already shows the folders met.
    while (manager.GetCopyFiles() == 0 && manager.GetProcessStatus() == KVX_PROC_RUNNING)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Pause() can come too late if the copy has already ended; then only the final count is
    // checked. In the loop the product of the two comparisons is 0 while the value is empty or
    // "0", so it polls until a real count appears, for at most 6000 waits of 10 ms, a minute.
    if (manager.Pause()) {
      // The walk is held too: a count kept for the end never shows here.
      for (int tries = 0; tries < 6000 && strcmp(value, "") * strcmp(value, "0") == 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(manager.GetStatusValue(KVX_STATUS_TOTAL_DIRS, value, sizeof(value)), 1);
      }
      EXPECT_STRNE(value, "0");
      // Without this the copy would stay held and could not reach KVX_PROC_COMPLETED.
      manager.Continue();
    }
    while (manager.GetProcessStatus() == KVX_PROC_RUNNING) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(manager.GetProcessStatus(), KVX_PROC_COMPLETED);
    ASSERT_EQ(manager.GetStatusValue(KVX_STATUS_TOTAL_DIRS, value, sizeof(value)), 1);
    EXPECT_STREQ(value, c.dirs);
  }
}

TEST(CopyManager, FilesOfTwoFoldersCopiedFlatNeverOverwriteEachOther) {
  for (int move : {0, 1}) {
    TempDir dir;
    // Both inputs hold an a.txt, and without the input folder flag both would land on flat/a.txt.
    // b.txt has no rival and shows that the clash stops nothing else.
    WriteAll(dir.At("one/a.txt"), "first");
    WriteAll(dir.At("two/a.txt"), "second");
    WriteAll(dir.At("two/b.txt"), "b");
    KVX_CopyCommand command(nullptr);
    command.AddInputDir(dir.At("one").c_str());
    command.AddInputDir(dir.At("two").c_str());
    command.SetDestDir(dir.At("flat").c_str());
    // This mode lets existing files be replaced, so what keeps the second a.txt from overwriting
    // the first is not the overwrite mode but the rule against clashes within one run.
    command.SetOverwriteMode(KVX_COPY_ALWAYS);
    command.SetMaxScanThreads(1);
    command.SetMove(move);
    KVX_CopyManager manager(nullptr, nullptr, nullptr);
    ASSERT_EQ(Copy(&manager, &command), KVX_PROC_COMPLETED) << move;
    // Which folder is met first is left open. The rest of the test works out the winner from the
    // bytes and expects the other source in the log.
    const std::string copied = ReadAll(dir.At("flat/a.txt"));
    ASSERT_TRUE(copied == "first" || copied == "second") << copied;
    EXPECT_EQ(ReadAll(dir.At("flat/b.txt")), "b");
    EXPECT_EQ(manager.GetErrorFiles(), 1u) << "the clash is logged";
    ASSERT_NE(manager.GetProcessLog()->GetOperationList()->GetHead(), nullptr);
    const std::string skipped = manager.GetProcessLog()->GetOperationList()->GetHead()->GetPayload()->GetName();
    EXPECT_EQ(skipped, dir.At(copied == "first" ? "two/a.txt" : "one/a.txt"));
    // The source that was not copied stays, even in a move.
    EXPECT_EQ(ReadAll(skipped), copied == "first" ? "second" : "first");
    if (move) {
      EXPECT_FALSE(fs::exists(dir.At(copied == "first" ? "one/a.txt" : "two/a.txt")));
      EXPECT_FALSE(fs::exists(dir.At("two/b.txt")));
    }
  }
}

TEST(CopyManager, RefusesACopyIntoItsOwnSource) {
  TempDir dir;
  WriteAll(dir.At("src/a"), "a");
  KVX_CopyCommand command(nullptr);
  command.AddInputDir(dir.At("src").c_str());
  command.SetDestDir(dir.At("src/inside").c_str());
  KVX_CopyManager manager(nullptr, nullptr, nullptr);
  // Init() itself must refuse, before anything is started, and although src/inside does not exist
  // yet.
  EXPECT_FALSE(manager.Init(&command, nullptr, KVX_Listing::UserNamedPaths()));
}

}  // namespace

namespace {

// A copier whose source changes the moment its last byte was copied, as a
// file written to while it is copied: only a verification can tell.
class ChangingSource : public KVX_FileCopier {
 public:
  ChangingSource(const KVX_CopyCommand* command, std::string source)
      : KVX_FileCopier(command), m_source(std::move(source)) {}
  // Keeps only the message and not the path, so the test can compare the whole list with fixed
  // text.
  std::vector<std::string> m_errors;

 protected:
  void CopyError(const char* /*path*/, const char* what, uint32_t /*code*/) override { m_errors.push_back(what); }
  // Sums the reported bytes and acts once they reach the file size: with reports of 7000, 7000 and
  // 6000 for a file of 20000 bytes, that is the third call. Overwriting byte 0 in place keeps the
  // size, so a comparison of sizes would not notice the change.
  void CopyProgress(uint64_t bytes) override {
    m_done += bytes;
    if (m_done < fs::file_size(m_source)) return;
    const int fd = open(m_source.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (pwrite(fd, "Z", 1, 0) != 1) m_errors.push_back("the source cannot be changed");
      close(fd);
    }
  }
  int CopyStopping() override { return 0; }
  // Reports success without making a folder, which is enough because the test writes an old file
  // into dst beforehand.
  int MakeDestParent(const char* /*dest*/) override { return 1; }

 private:
  std::string m_source;
  // Never reset, so one object serves the copy of one file.
  uint64_t m_done = 0;
};

// A copier that notes the pauses it is asked for instead of pausing.
class PauseCounter : public KVX_FileCopier {
 public:
  explicit PauseCounter(const KVX_CopyCommand* command) : KVX_FileCopier(command) {}
  std::vector<uint32_t> m_pauses;
  std::vector<std::string> m_errors;

 protected:
  void CopyError(const char* path, const char* what, uint32_t /*code*/) override {
    m_errors.push_back(std::string(what) + ": " + path);
  }
  void CopyProgress(uint64_t /*bytes*/) override {}
  int CopyStopping() override { return 0; }
  int MakeDestParent(const char* dest) override {
    fs::create_directories(fs::path(dest).parent_path());
    return 1;
  }
  // Pauses of 0 ms are dropped, so a speed without delays leaves the list empty. Noting instead of
  // sleeping spares the slowest run 1000 waits of 50 ms and 1668 of 20 ms, well over a minute.
  void CopyPause(uint32_t ms) override {
    if (ms != 0) m_pauses.push_back(ms);
  }
};

// Allocated bytes of a file.
uint64_t Allocated(const std::string& path) {
  struct stat st = {};
  // st_blocks counts units of 512 bytes whatever the block size of the file system. If stat fails,
  // the largest value is returned, so the checks for "less than" fail instead of passing on a
  // missing file.
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : ~0ull;
}

}  // namespace

// The speed of the copy window is the copier's, so every window that copies
// pauses alike: after every file, and after every block of a block copy.
TEST(FileCopier, SpeedPausesAfterEveryFileAndBlock) {
  TempDir dir;
  constexpr int kFiles = 1000;
  // Every third file, starting with 0, has 10000 bytes, which in blocks of 4096 makes 4096 + 4096
  // + 1808. The others fit into one block.
  for (int i = 0; i < kFiles; ++i) WriteAll(dir.At("src/" + std::to_string(i)), std::string(i % 3 == 0 ? 10000 : 10, 'q'));
  const struct {
    uint32_t perfMode;
    // The two delays of a speed differ, so a count of one value in m_pauses cannot take in pauses
    // of the other kind.
    uint32_t fileDelay, blockDelay;
  } cases[] = {{0, 0, 0}, {1, 5, 1}, {2, 50, 20}};
  for (const auto& one : cases) {
    SCOPED_TRACE(testing::Message() << "perf mode " << one.perfMode);
    fs::remove_all(dir.At("dst"));
    KVX_CopyCommand command(nullptr);
    command.SetPerfMode(one.perfMode);
    command.SetCopyMode(KVX_COPY_BF);
    command.SetBufferSize(4096);  // three blocks for the big files, one for the others
    PauseCounter copier(&command);
    // Destinations are written below a folder held for the run.
    KVX_SafePath held;
    ASSERT_EQ(held.HoldDest(dir.At(".").c_str()), 1);
    // The copier is handed the address, so held has to stay in scope until the last CopyOne() of
    // this round.
    copier.SetDestRoot(&held);
    for (int i = 0; i < kFiles; ++i)
      ASSERT_EQ(copier.CopyOne(dir.At("src/" + std::to_string(i)).c_str(), dir.At("dst/" + std::to_string(i)).c_str()),
                KVX_FileCopier::kCopied);
    EXPECT_TRUE(copier.m_errors.empty());
    // Rounds up, as file 0 is a big one: 1002 / 3 = 334. That makes 334 * 3 + 666 = 1668 blocks,
    // and with the 1000 pauses after files a total of 2668.
    const size_t bigFiles = (kFiles + 2) / 3;
    const size_t blocks = bigFiles * 3 + (kFiles - bigFiles);
    EXPECT_EQ(std::count(copier.m_pauses.begin(), copier.m_pauses.end(), one.fileDelay),
              one.fileDelay == 0 ? 0 : static_cast<long>(kFiles));
    EXPECT_EQ(std::count(copier.m_pauses.begin(), copier.m_pauses.end(), one.blockDelay),
              one.blockDelay == 0 ? 0 : static_cast<long>(blocks));
    EXPECT_EQ(copier.m_pauses.size(), one.fileDelay == 0 ? 0u : kFiles + blocks);
  }
}

// A sparse file is copied as its data: the holes stay holes, the size and
// every byte are the source's, with every copy method.
TEST(FileCopier, SparseFilesKeepTheirHoles) {
  TempDir dir;
  constexpr off_t kSize = 256ll << 20;
  struct Sparse {
    const char* name;
    std::vector<off_t> data;  // 4 KB of data at each
    off_t size;
  } files[] = {
      {"middle", {0, kSize / 2}, kSize},  // data, hole, data, hole at the end
      {"hole-only", {}, kSize},           // no data at all
      {"ends-in-data", {kSize - 4096}, kSize},
  };
  for (const Sparse& file : files) {
    const std::string path = dir.At(std::string("src/") + file.name);
    fs::create_directories(dir.At("src"));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'd');
    // Writing at an offset beyond the end leaves the skipped range unallocated, which is what
    // creates the holes.
    for (off_t at : file.data) ASSERT_EQ(pwrite(fd, block.data(), block.size(), at), 4096);
    // Extends the file to its full size without allocating anything. The hole-only file gets its
    // size from this alone, and "middle" gets the hole at its end.
    ASSERT_EQ(ftruncate(fd, file.size), 0);
    close(fd);
    // At most 8 KB of data was written into 256 MiB, so anything near 1 MiB means the holes were
    // filled, and the later checks on the copies would prove nothing.
    ASSERT_LT(Allocated(path), 1u << 20) << "this file system keeps no holes";
  }
  for (uint32_t method : {KVX_COPY_AUTO, KVX_COPY_OS, KVX_COPY_BF, KVX_COPY_FT}) {
    SCOPED_TRACE(testing::Message() << "method " << method);
    fs::remove_all(dir.At("dst"));
    KVX_CopyCommand command(nullptr);
    command.SetCopyMode(method);
    // One method reads the whole copy back: the holes read as the source's zeros.
    command.SetVerifyMode(method == KVX_COPY_BF ? KVX_VERIFY_BYTES : 0);
    PauseCounter copier(&command);
    // Destinations are written below a folder held for the run.
    KVX_SafePath held;
    ASSERT_EQ(held.HoldDest(dir.At(".").c_str()), 1);
    copier.SetDestRoot(&held);
    for (const Sparse& file : files) {
      SCOPED_TRACE(file.name);
      const std::string source = dir.At(std::string("src/") + file.name);
      const std::string dest = dir.At(std::string("dst/") + file.name);
      ASSERT_EQ(copier.CopyOne(source.c_str(), dest.c_str()), KVX_FileCopier::kCopied);
      EXPECT_EQ(fs::file_size(dest), static_cast<uintmax_t>(file.size));
      EXPECT_LT(Allocated(dest), 1u << 20);
      const int in = open(dest.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(in, 0);
      char byte = 0;
      // Reads the last byte of each 4 KB piece, so a copy that cuts a piece short is noticed.
      for (off_t at : file.data) {
        ASSERT_EQ(pread(in, &byte, 1, at + 4095), 1);
        EXPECT_EQ(byte, 'd');
      }
      // This offset is 64 MiB + 1, which lies in a hole in all three files, so it must read as
      // zero.
      ASSERT_EQ(pread(in, &byte, 1, file.size / 4 + 1), 1);
      EXPECT_EQ(byte, 0);
      close(in);
    }
    // front() on an empty list would be undefined, but the streamed message is evaluated only when
    // the expectation fails, and then the list has an entry.
    EXPECT_TRUE(copier.m_errors.empty()) << copier.m_errors.front();
  }
}

// The copy of one file that every copying window runs: a copy that is not
// what was read is caught by either verification with every method, and it
// never replaces the destination; without one the copy stands.
TEST(FileCopier, VerificationCatchesACopyThatDiffersFromItsSource) {
  // The first row has no verification and serves as the control: the source changes there as well,
  // yet the copy is accepted. This shows that it is the verification that rejects the others.
  const struct {
    uint32_t method;
    uint32_t verify;
    uint32_t flags;
  } cases[] = {
      {KVX_COPY_AUTO, 0, 0},
      {KVX_COPY_AUTO, KVX_VERIFY_BYTES, 0},
      {KVX_COPY_OS, KVX_VERIFY_SHA256, KVX_COPY_META_FSYNC},
      {KVX_COPY_BF, KVX_VERIFY_SHA256, KVX_COPY_META_DIRECT},
      {KVX_COPY_FT, KVX_VERIFY_BYTES, 0},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(testing::Message() << "method " << one.method << " verify " << one.verify);
    TempDir dir;
    WriteAll(dir.At("src/f"), std::string(20000, 'a'));
    // The earlier content tells whether the destination was replaced: it must survive a failed
    // verification and give way to a copy that stands.
    WriteAll(dir.At("dst/f"), "old");
    KVX_CopyCommand command(nullptr);
    command.SetOverwriteMode(KVX_COPY_ALWAYS);
    command.SetCopyMode(one.method);
    command.SetVerifyMode(one.verify);
    command.SetBufferSize(7000);
    command.AddMetaDataFlags(one.flags);
    ChangingSource copier(&command, dir.At("src/f"));
    KVX_SafePath held;
    ASSERT_EQ(held.HoldDest(dir.At(".").c_str()), 1);
    copier.SetDestRoot(&held);
    const KVX_FileCopier::Result result = copier.CopyOne(dir.At("src/f").c_str(), dir.At("dst/f").c_str());
    if (one.verify == 0) {
      EXPECT_EQ(result, KVX_FileCopier::kCopied);
      EXPECT_TRUE(copier.m_errors.empty());
      // The copy holds the bytes as they were read, before the first one of the source became "Z".
      EXPECT_EQ(ReadAll(dir.At("dst/f")), std::string(20000, 'a'));
    } else {
      EXPECT_EQ(result, KVX_FileCopier::kFailed);
      EXPECT_EQ(copier.m_errors, std::vector<std::string>{"Verification failed: the copy differs"});
      EXPECT_EQ(ReadAll(dir.At("dst/f")), "old");
    }
    EXPECT_EQ(Names(dir.At("dst")), std::set<std::string>{"f"});  // no temporary file left
  }
}
