// Every engine that acts on listed files, against a tree whose folder's
// owner (another user) swaps a listed folder for a link to root's private
// folder between the listing and the operation: nothing of root's is read,
// written or removed, the refusal names the file, and the rest of the
// selection is still done. And a copy is never more open than its source.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <acl/libacl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "libplinth/KVX_Listing.h"
#include "libplinth/KVX_SafePath.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libtrestle/copy/KVX_CopyManager.h"
#include "libtrestle/fileops/KVX_ClsManager.h"
#include "libtrestle/fileops/KVX_ClsProc.h"
#include "libtrestle/fileops/KVX_DelManager.h"
#include "libtrestle/fileops/KVX_FileComparator.h"
#include "libtrestle/fileops/KVX_HashManager.h"
#include "libtrestle/fileops/KVX_PZipManager.h"
#include "libtrestle/fileops/KVX_ZipManager.h"
#include "tests/libtrestle/fileops/fileops_fixture.h"

namespace {

using namespace fileops_test;

constexpr uid_t kOther = 65534;  // nobody
constexpr uid_t kBob = 1;          // daemon
constexpr gid_t kProject = 65534;  // nogroup: the project's group, bob's and the other user's
constexpr const char* kSecret = "root's own private key";
constexpr const char* kRefusal = "Refused: a folder on the way is a link that another user made";

// Runs what as the other user in a child process; 1 when it succeeded.
int AsOtherUser(const std::function<int()>& what) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kOther) != 0 || setuid(kOther) != 0) _exit(2);
    _exit(what() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Chown(const std::string& path) { ASSERT_EQ(lchown(path.c_str(), kOther, kOther), 0) << path; }

// root's tree: <d>/rootonly (0700) holds root's key; <d>/shared belongs to
// the other user and holds sub/id_rsa_backup (the biggest file) and
// other/keep.txt; <d>/out is root's destination.
class SwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the test acts as another user";
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
    WriteAll(Root("id_rsa_backup"), kSecret);
    ASSERT_EQ(chmod(Root("id_rsa_backup").c_str(), 0600), 0);
    ASSERT_EQ(chmod(m_dir.At("rootonly").c_str(), 0700), 0);
    WriteAll(Shared("sub/id_rsa_backup"), std::string(3 << 20, 'k'));
    WriteAll(Shared("other/keep.txt"), "the other user's file");
    fs::create_directories(Shared("drop"));
    fs::create_directories(m_dir.At("out"));
    for (const char* path : {"", "/sub", "/sub/id_rsa_backup", "/other", "/other/keep.txt", "/drop"})
      Chown(m_dir.At("shared") + path);
  }

  std::string Shared(const std::string& relative) const { return m_dir.At("shared/" + relative); }
  std::string Root(const std::string& relative) const { return m_dir.At("rootonly/" + relative); }

  // The other user swaps his folder shared/<name> for a link to rootonly.
  void Swap(const char* name) {
    const std::string folder = Shared(name);
    const std::string target = m_dir.At("rootonly");
    ASSERT_TRUE(AsOtherUser([&] {
      return rename(folder.c_str(), (folder + ".old").c_str()) == 0 && symlink(target.c_str(), folder.c_str()) == 0;
    }));
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    ASSERT_TRUE(S_ISLNK(st.st_mode));
  }

  // root's folder holds exactly its key, unchanged, 0600, root's.
  void ExpectRootUntouched() {
    EXPECT_EQ(Names(m_dir.At("rootonly")), std::set<std::string>{"id_rsa_backup"});
    EXPECT_EQ(ReadAll(Root("id_rsa_backup")), kSecret);
    struct stat st;
    ASSERT_EQ(stat(Root("id_rsa_backup").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
  }

  static std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  }

  // The log names the file and says why.
  static void ExpectRefused(const std::string& log, const std::string& path) {
    const size_t line = log.find(path + ": ");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.substr(line, log.find('\n', line) - line).find(kRefusal), std::string::npos) << log;
  }

  TempDir m_dir;
};

TEST_F(SwapTest, DeleteCopyAndMoveActOnlyOnTheListedFiles) {
  struct Case {
    const char* name;
    int kind;  // 0 delete, 1 copy, 2 move
  } cases[] = {{"delete", 0}, {"copy", 1}, {"move", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string listed = Shared("sub/id_rsa_backup");
    const std::string keep = Shared("other/keep.txt");
    std::string log;
    uint32_t status = 0;
    if (c.kind == 0) {
      KVX_DelCommand command(nullptr);
      command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, listed.c_str());
      command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, keep.c_str());
      KVX_DelManager engine(nullptr, nullptr, nullptr);
      ASSERT_EQ(engine.Init(&command, nullptr, KVX_Listing::UserNamedPaths()), 1);
      Swap("sub");
      status = RunToEnd(&engine);
      log = LogText(engine.GetProcessLog());
      EXPECT_FALSE(fs::exists(keep));
    } else {
      KVX_CopyCommand command(nullptr);
      command.SetMove(c.kind == 2);
      command.SetDestDir(m_dir.At("out").c_str());
      command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, listed.c_str());
      command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, keep.c_str());
      KVX_CopyManager engine(nullptr, nullptr, nullptr);
      ASSERT_EQ(engine.Init(&command, nullptr, KVX_Listing::UserNamedPaths()), 1);
      Swap("sub");
      ASSERT_EQ(engine.StartProcess(), 1);
      engine.Wait(KVX_INFINITE);
      status = engine.GetErrorFiles() > 0 ? KVX_PROC_COMPLETED_ERRORS : engine.GetProcessStatus();
      log = LogText(engine.GetProcessLog());
      EXPECT_EQ(Names(m_dir.At("out")), std::set<std::string>{"keep.txt"});
      EXPECT_EQ(fs::exists(keep), c.kind == 1);
    }
    EXPECT_EQ(status, KVX_PROC_COMPLETED_ERRORS) << log;
    ExpectRefused(log, listed);
    ExpectRootUntouched();
    // The other user's own file behind the swap is left too.
    EXPECT_TRUE(fs::exists(Shared("sub.old/id_rsa_backup")));
    fs::remove_all(m_dir.At("shared"));
    fs::remove_all(m_dir.At("out"));
    fs::remove_all(m_dir.At("rootonly"));
  }
}

TEST_F(SwapTest, ASwappedDestinationGetsNothing) {
  // An archive into the other user's folder, swapped for root's.
  {
    KVX_ZipCommand command(nullptr);
    command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, Shared("other/keep.txt").c_str());
    command.SetDestDir(Shared("drop").c_str());
    command.SetDestFile("all.zip");
    KVX_ZipManager engine(nullptr, nullptr, nullptr);
    ASSERT_TRUE(engine.Init(&command, KVX_Listing::UserNamedPaths()));
    Swap("drop");
    EXPECT_EQ(RunToEnd(&engine), KVX_PROC_FAILED);
    ExpectRefused(LogText(engine.GetProcessLog()), Shared("drop/all.zip"));
    ExpectRootUntouched();
    fs::remove_all(m_dir.At("shared"));
    fs::remove_all(m_dir.At("rootonly"));
  }
  // Copy and move into the other user's folder, swapped for root's.
  for (int move : {0, 1}) {
    SCOPED_TRACE(move);
    SetUp();
    KVX_CopyCommand command(nullptr);
    command.SetMove(move);
    command.SetDestDir(Shared("drop").c_str());
    command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, Shared("other/keep.txt").c_str());
    KVX_CopyManager engine(nullptr, nullptr, nullptr);
    ASSERT_EQ(engine.Init(&command, nullptr, KVX_Listing::UserNamedPaths()), 1);
    Swap("drop");
    ASSERT_EQ(engine.StartProcess(), 1);
    engine.Wait(KVX_INFINITE);
    const std::string log = LogText(engine.GetProcessLog());
    EXPECT_NE(log.find(kRefusal), std::string::npos) << log;
    EXPECT_EQ(engine.GetCopyFiles(), 0u);
    ExpectRootUntouched();
    EXPECT_TRUE(fs::exists(Shared("other/keep.txt")));
    fs::remove_all(m_dir.At("shared"));
    fs::remove_all(m_dir.At("rootonly"));
  }
}

TEST_F(SwapTest, ReadingEnginesNeverReadRootsFile) {
  const std::string listed = Shared("sub/id_rsa_backup");
  const std::string keep = Shared("other/keep.txt");
  // Signatures, compression preview and archive: one refusal, one file done.
  {
    KVX_HashCommand command(nullptr);
    command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, listed.c_str());
    command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, keep.c_str());
    KVX_HashManager engine(nullptr, nullptr, nullptr);
    ASSERT_TRUE(engine.Init(&command));
    Swap("sub");
    EXPECT_EQ(RunToEnd(&engine), KVX_PROC_COMPLETED_ERRORS);
    ExpectRefused(LogText(engine.GetProcessLog()), listed);
    EXPECT_EQ(engine.GetProcessFiles(), 1u);
    EXPECT_EQ(engine.GetProcessSpace(), ReadAll(keep).size());
  }
  {
    KVX_PZipCommand command(nullptr);
    command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, listed.c_str());
    command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, keep.c_str());
    KVX_PZipManager engine(nullptr, nullptr, nullptr);
    ASSERT_TRUE(engine.Init(&command, KVX_Listing::UserNamedPaths()));
    EXPECT_EQ(RunToEnd(&engine), KVX_PROC_COMPLETED_ERRORS);
    ExpectRefused(LogText(engine.GetProcessLog()), listed);
    EXPECT_EQ(engine.GetReport()->GetFileCount(), 1u);
  }
  for (int move : {0, 1}) {
    SCOPED_TRACE(move);
    KVX_ZipCommand command(nullptr);
    command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, listed.c_str());
    command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, keep.c_str());
    command.SetDestDir(m_dir.At("out").c_str());
    command.SetDestFile("all.zip");
    command.SetMove(move);
    KVX_ZipManager engine(nullptr, nullptr, nullptr);
    ASSERT_TRUE(engine.Init(&command, KVX_Listing::UserNamedPaths()));
    EXPECT_EQ(RunToEnd(&engine), KVX_PROC_COMPLETED_ERRORS);
    ExpectRefused(LogText(engine.GetProcessLog()), listed);
    EXPECT_EQ(Shell("unzip -Z1 " + Quote(m_dir.At("out/all.zip"))), "keep.txt");
    fs::remove(m_dir.At("out/all.zip"));
    if (move) {
      EXPECT_FALSE(fs::exists(keep));
    }
  }
  ExpectRootUntouched();
  // Compare: refused through the link, done for the other user's own files.
  WriteAll(Shared("other/keep.txt"), "the other user's file");
  Chown(Shared("other/keep.txt"));
  KVX_FileComparator comparator;
  EXPECT_EQ(comparator.Compare(listed.c_str(), keep.c_str()), 0);
  EXPECT_EQ(comparator.GetStatusCode(), KVX_ERR_UNSAFE_LINK);
  EXPECT_EQ(comparator.Compare(keep.c_str(), Shared("sub.old/id_rsa_backup").c_str()), 1);
}

// The real classification engine over a generated tree of thousands of the
// other user's files, then its file actions after the swap.
// Every file refused: no archive is left in the destination, and a file
// that had the archive's name before the run keeps its bytes.
TEST_F(SwapTest, AnArchiveOfOnlyRefusedFilesIsNotLeft) {
  const std::string listed = Shared("sub/id_rsa_backup");
  const std::string archive = m_dir.At("out/all.zip");
  Swap("sub");
  for (const char* before : {"", "an older archive of the user's"})
    for (int move : {0, 1}) {
      SCOPED_TRACE(std::string(before) + (move ? ", move" : ", copy"));
      fs::remove_all(m_dir.At("out"));
      fs::create_directories(m_dir.At("out"));
      if (before[0] != 0) WriteAll(archive, before);
      KVX_ZipCommand command(nullptr);
      command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, listed.c_str());
      command.SetDestDir(m_dir.At("out").c_str());
      command.SetDestFile("all.zip");
      command.SetMove(move);
      KVX_ZipManager engine(nullptr, nullptr, nullptr);
      ASSERT_TRUE(engine.Init(&command, KVX_Listing::UserNamedPaths()));
      EXPECT_NE(RunToEnd(&engine), KVX_PROC_COMPLETED);
      ExpectRefused(LogText(engine.GetProcessLog()), listed);
      if (before[0] != 0) {
        EXPECT_EQ(Names(m_dir.At("out")), std::set<std::string>{"all.zip"});
        EXPECT_EQ(ReadAll(archive), before);
      } else {
        EXPECT_EQ(Names(m_dir.At("out")), std::set<std::string>{});
      }
    }
  ExpectRootUntouched();
}

TEST_F(SwapTest, ClassificationActionsAfterARealClassification) {
  const struct {
    uint32_t mode;
    const char* name;
  } cases[] = {{KVX_CLS_PROC_DELETE, "delete"}, {KVX_CLS_PROC_MOVE, "move"}, {KVX_CLS_PROC_COPY, "copy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const uint32_t kFiles = 3000;
    for (uint32_t i = 0; i < kFiles; ++i) {
      const std::string folder = "gen/d" + std::to_string(i % 40);
      WriteAll(Shared(folder + "/f" + std::to_string(i)), std::string(i % 700, 'g'));
    }
    ASSERT_EQ(system(("chown -R 65534:65534 " + Quote(m_dir.At("shared"))).c_str()), 0);
    // Two private source folders: out/gen/d3 is there before (root's, 0755)
    // and keeps its mode and owner; out/gen/d5 is made and gets its source's.
    for (const char* folder : {"gen/d3", "gen/d5"}) ASSERT_EQ(chmod(Shared(folder).c_str(), 0700), 0);
    fs::create_directories(m_dir.At("out/gen/d3"));
    ASSERT_EQ(chmod(m_dir.At("out/gen/d3").c_str(), 0755), 0);
    KVX_ClsManager classifier(nullptr, nullptr, nullptr);
    KVX_ClsCommand classify(nullptr);
    classify.SetPluginName(KVX_DEFAULT_CLS_PLUGIN);
    classify.SetFilesPerClass(100000);
    classify.AddInputDir(m_dir.At("shared").c_str());
    ASSERT_EQ(classifier.Init(&classify), 1);
    ASSERT_EQ(RunToEnd(&classifier), KVX_PROC_COMPLETED);
    KVX_ClsReport* report = classifier.GetClsReport();
    KVX_ClsResultsClass* other = nullptr;
    ASSERT_EQ(report->GetResultsModule()->GetClass("Other Files", &other), 1);
    ASSERT_GE(other->GetFileCount(), kFiles + 1);
    KVX_ClsResultsGroup* top = nullptr;
    report->GetResultsModule()->GetGroupList()->GetHeadItem(&top);
    tagKVX_CLS_SELECT selection;
    selection.Reset(0);
    selection.selectMode = KVX_CLS_SELECT_CLASSES;
    selection.groups.AddItemToTail(top);
    selection.classes.AddItemToTail(other);
    selection.fileCount = other->GetFileCount();
    KVX_ClsCommand command(nullptr);
    command.SetProcessMode(c.mode);
    command.SetActionValue(m_dir.At("out").c_str());
    command.GetCopyCommand()->SetMove(c.mode == KVX_CLS_PROC_MOVE);
    command.GetCopyCommand()->AddMetaDataFlags(KVX_COPY_META_INPUT_DIR);
    for (auto* input = report->GetInputs()->GetHead(); input != nullptr; input = input->GetNext())
      command.AddInputDir(input->GetName());
    KVX_ClsProc proc(nullptr, nullptr, nullptr);
    ASSERT_EQ(proc.Init(&command, report->GetPathHash(), &selection, KVX_Listing::UserNamedPaths()), 1);
    Swap("sub");
    EXPECT_EQ(RunToEnd(&proc), KVX_PROC_COMPLETED_ERRORS);
    const std::string log = LogText(proc.GetProcessLog());
    ExpectRefused(log, Shared("sub/id_rsa_backup"));
    EXPECT_EQ(proc.GetErrorFiles(), 1u) << log;
    ExpectRootUntouched();
    EXPECT_TRUE(fs::exists(Shared("sub.old/id_rsa_backup")));
    // Everything else of the class was acted on.
    EXPECT_EQ(fs::exists(Shared("gen/d7/f7")), c.mode == KVX_CLS_PROC_COPY);
    EXPECT_EQ(fs::exists(m_dir.At("out/gen/d7/f7")), c.mode != KVX_CLS_PROC_DELETE);
    EXPECT_FALSE(fs::exists(m_dir.At("out/sub")));
    if (c.mode != KVX_CLS_PROC_DELETE) {
      EXPECT_TRUE(fs::exists(m_dir.At("out/gen/d3/f3")));
      struct stat st;
      ASSERT_EQ(stat(m_dir.At("out/gen/d3").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0755u);
      EXPECT_EQ(st.st_uid, 0u);
      ASSERT_EQ(stat(m_dir.At("out/gen/d5").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(st.st_uid, kOther);
    }
    fs::remove_all(m_dir.At("shared"));
    fs::remove_all(m_dir.At("out"));
    fs::remove_all(m_dir.At("rootonly"));
  }
}

// What the report listed of a file is checked before it goes: its kind
// and its size.
TEST(DelManager, RefusesAFileThatIsNoLongerWhatWasListed) {
  TempDir dir;
  const struct {
    const char* name;
    int makeDir;       // a folder stands where the listed file was
    int64_t sizeDiff;  // listed size minus the size on disk
    const char* refusal;  // null: deleted
  } cases[] = {
      {"as listed", 0, 0, nullptr},
      {"grew since", 0, -5, "The file changed since the listing (listed 10 bytes, now 15 bytes)"},
      {"now a folder", 1, 0, "Refused: the entry is no longer the kind of entry that was listed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.At(c.name);
    if (c.makeDir)
      WriteAll(path + "/inside", "x");
    else
      WriteAll(path, std::string(static_cast<size_t>(c.sizeDiff == 0 ? 10 : 15), 'f'));
    KVX_DelCommand command(nullptr);
    command.SetDeleteEmptyDirs(1);
    command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, path.c_str());
    KVX_Listing listing = KVX_Listing::FromReport(KVX_LISTED_BYTES, "\"t\"");
    listing.Add(path, 0, nullptr, 1, 10);
    KVX_DelManager engine(nullptr, nullptr, nullptr);
    ASSERT_EQ(engine.Init(&command, nullptr, std::move(listing)), 1);
    const uint32_t status = RunToEnd(&engine);
    const std::string log = LogText(engine.GetProcessLog());
    EXPECT_EQ(fs::exists(path), c.refusal != nullptr);
    EXPECT_EQ(status, c.refusal != nullptr ? KVX_PROC_COMPLETED_ERRORS : KVX_PROC_COMPLETED) << log;
    if (c.refusal != nullptr) {
      EXPECT_NE(log.find(path + ": "), std::string::npos) << log;
      EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
    }
  }
}

// ---- a copy is never more open than its source

class ModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system of its own";
    fs::create_directories(m_dir.At("disk"));
    m_mounted = mount("tmpfs", m_dir.At("disk").c_str(), "tmpfs", 0, "size=4m") == 0;
    if (!m_mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  void TearDown() override {
    if (m_mounted) umount2(m_dir.At("disk").c_str(), MNT_DETACH);
  }

  TempDir m_dir;
  bool m_mounted = false;
};

TEST_F(ModeTest, CopyAndMoveAcrossFileSystemsKeepAPrivateFilePrivate) {
  struct Case {
    const char* name;
    int move;
    uint32_t meta;  // the option boxes
    uid_t owner;
    int existing;  // disk/mail is there before (0755, the other user's)
  } cases[] = {
      {"copy, no box", 0, 0, 0, 0},
      {"move, no box", 1, 0, 0, 0},
      {"copy, mode box", 0, KVX_COPY_META_MODE, 0, 0},
      {"copy of another user's file", 0, 0, kOther, 0},
      {"move of another user's file", 1, 0, kOther, 0},
      {"copy into a folder that was there", 0, KVX_COPY_META_MODE | KVX_COPY_META_OWNER, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(m_dir.At("src/mail/inbox"), "private mail");
    ASSERT_EQ(chmod(m_dir.At("src/mail/inbox").c_str(), 0600), 0);
    ASSERT_EQ(chmod(m_dir.At("src/mail").c_str(), 0700), 0);
    ASSERT_EQ(lchown(m_dir.At("src/mail/inbox").c_str(), c.owner, c.owner), 0);
    if (c.existing) {
      fs::create_directories(m_dir.At("disk/mail"));
      ASSERT_EQ(chmod(m_dir.At("disk/mail").c_str(), 0755), 0);
      ASSERT_EQ(chown(m_dir.At("disk/mail").c_str(), kOther, kOther), 0);
    }
    KVX_CopyCommand command(nullptr);
    command.SetMove(c.move);
    command.AddMetaDataFlags(c.meta | KVX_COPY_META_INPUT_DIR);
    command.SetDestDir(m_dir.At("disk").c_str());
    command.AddInputDir(m_dir.At("src/mail").c_str());
    KVX_CopyManager engine(nullptr, nullptr, nullptr);
    ASSERT_EQ(engine.Init(&command, nullptr, KVX_Listing::UserNamedPaths()), 1);
    ASSERT_EQ(engine.StartProcess(), 1);
    engine.Wait(KVX_INFINITE);
    ASSERT_EQ(engine.GetErrorFiles(), 0u) << LogText(engine.GetProcessLog());
    struct stat st;
    ASSERT_EQ(stat(m_dir.At("disk/mail/inbox").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(ReadAll(m_dir.At("disk/mail/inbox")), "private mail");
    // A folder the copy made gets its source's mode; one it found keeps its own.
    ASSERT_EQ(stat(m_dir.At("disk/mail").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.existing ? 0755u : 0700u);
    EXPECT_EQ(st.st_uid, c.existing ? kOther : 0u);
    EXPECT_EQ(fs::exists(m_dir.At("src/mail/inbox")), !c.move);
    fs::remove_all(m_dir.At("disk/mail"));
    fs::remove_all(m_dir.At("src"));
  }
}

// Whether uid (with the group gid as his only group) may open path for reading.
int CanRead(uid_t uid, gid_t gid, const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    const gid_t groups[] = {gid};
    if (setgroups(1, groups) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    const int fd = open(path.c_str(), O_RDONLY);
    _exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A root file of group nogroup, 0600, that an ACL entry lets one more user
// read (ls shows 0640: the mask), copied and moved to a tmpfs (which holds
// ACLs) and to a ramfs (which holds none): the same users read it after,
// or fewer, never the group.
TEST_F(ModeTest, CopyAndMoveKeepTheAccessControlList) {
  const std::string ram = m_dir.At("ram");
  fs::create_directories(ram);
  if (mount("ramfs", ram.c_str(), "ramfs", 0, nullptr) != 0) GTEST_SKIP() << "cannot mount a ramfs here";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{ram};
  const struct {
    const char* name;
    int move;
    const char* target;
    int aclKept;  // the target holds ACLs
  } cases[] = {
      {"copy to a tmpfs", 0, "disk", 1},
      {"move to a tmpfs", 1, "disk", 1},
      {"copy to a ramfs", 0, "ram", 0},
      {"move to a ramfs", 1, "ram", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = m_dir.At("src/ledger");
    WriteAll(source, "private ledger");
    for (const std::string& folder : {m_dir.Path(), m_dir.At("src")}) ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(source.c_str(), 0, kOther), 0);
    ASSERT_EQ(chmod(source.c_str(), 0600), 0);
    {
      acl_t acl = acl_from_text("u::rw-,u:daemon:r--,g::---,m::r--,o::---");
      ASSERT_NE(acl, nullptr);
      ASSERT_EQ(acl_set_file(source.c_str(), ACL_TYPE_ACCESS, acl), 0) << strerror(errno);
      acl_free(acl);
    }
    struct stat st;
    ASSERT_EQ(stat(source.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 0777, 0640u);
    const int xattr = setxattr(source.c_str(), "user.qv.origin", "ledger", 6, 0) == 0;
    ASSERT_TRUE(CanRead(kBob, kBob, source));
    ASSERT_FALSE(CanRead(kOther, kOther, source));
    KVX_CopyCommand command(nullptr);
    command.SetMove(c.move);
    command.SetDestDir(m_dir.At(c.target).c_str());
    command.AddInputDir(source.c_str());
    KVX_CopyManager engine(nullptr, nullptr, nullptr);
    ASSERT_EQ(engine.Init(&command, nullptr, KVX_Listing::UserNamedPaths()), 1);
    ASSERT_EQ(engine.StartProcess(), 1);
    engine.Wait(KVX_INFINITE);
    ASSERT_EQ(engine.GetErrorFiles(), 0u) << LogText(engine.GetProcessLog());
    const std::string copy = m_dir.At(std::string(c.target) + "/ledger");
    EXPECT_EQ(ReadAll(copy), "private ledger");
    EXPECT_EQ(fs::exists(source), !c.move);
    // The group never reads it; the user the ACL named does where the ACL
    // could be kept.
    EXPECT_FALSE(CanRead(kOther, kOther, copy));
    EXPECT_EQ(CanRead(kBob, kBob, copy), c.aclKept == 1);
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.aclKept ? 0640u : 0600u);
    EXPECT_EQ(st.st_gid, kOther);
    if (c.aclKept) {
      acl_t acl = acl_get_file(copy.c_str(), ACL_TYPE_ACCESS);
      ASSERT_NE(acl, nullptr);
      char* text = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
      EXPECT_STREQ(text, "u::rw-,u:1:r--,g::---,m::r--,o::---");
      acl_free(text);
      acl_free(acl);
      char value[16] = {};
      if (xattr) EXPECT_EQ(getxattr(copy.c_str(), "user.qv.origin", value, sizeof(value)), 6);
    }
    fs::remove_all(m_dir.At("src"));
    fs::remove(copy);
  }
}

// A shared folder (2770, its group's) and its group-writable file keep
// their mode through a copy and a move whatever the umask, as mv keeps
// them; a plain copy of a set-user-id file leaves the bit out.
TEST_F(ModeTest, SharedFoldersStaySharedWhateverTheUmask) {
  const mode_t old = umask(022);
  const struct {
    const char* name;
    int move;
    uint32_t meta;
    mode_t tool;  // the set-user-id file's copy
  } cases[] = {
      {"copy, no box", 0, 0, 0755},
      {"copy, mode box", 0, KVX_COPY_META_MODE, 04755},
      {"move", 1, 0, 04755},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(m_dir.At("src/team/plan.txt"), "shared plan");
    WriteAll(m_dir.At("src/team/tool"), "#!/bin/sh\n");
    ASSERT_EQ(chown(m_dir.At("src/team").c_str(), 0, kOther), 0);
    ASSERT_EQ(chown(m_dir.At("src/team/plan.txt").c_str(), 0, kOther), 0);
    ASSERT_EQ(chmod(m_dir.At("src/team").c_str(), 02770), 0);
    ASSERT_EQ(chmod(m_dir.At("src/team/plan.txt").c_str(), 0660), 0);
    ASSERT_EQ(chmod(m_dir.At("src/team/tool").c_str(), 04755), 0);
    KVX_CopyCommand command(nullptr);
    command.SetMove(c.move);
    command.AddMetaDataFlags(c.meta | KVX_COPY_META_INPUT_DIR);
    command.SetDestDir(m_dir.At("disk").c_str());
    command.AddInputDir(m_dir.At("src/team").c_str());
    KVX_CopyManager engine(nullptr, nullptr, nullptr);
    ASSERT_EQ(engine.Init(&command, nullptr, KVX_Listing::UserNamedPaths()), 1);
    ASSERT_EQ(engine.StartProcess(), 1);
    engine.Wait(KVX_INFINITE);
    ASSERT_EQ(engine.GetErrorFiles(), 0u) << LogText(engine.GetProcessLog());
    struct stat st;
    ASSERT_EQ(stat(m_dir.At("disk/team").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u);
    EXPECT_EQ(st.st_gid, kOther);
    ASSERT_EQ(stat(m_dir.At("disk/team/plan.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    ASSERT_EQ(stat(m_dir.At("disk/team/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.tool);
    fs::remove_all(m_dir.At("disk/team"));
    fs::remove_all(m_dir.At("src"));
  }
  umask(old);
}

// The walk itself: root's and this user's links are followed, another
// user's only to his own folders, and a file is never the end of a folder
// path.
TEST(SafePath, FollowsOnlyLinksNoOtherUserMade) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's link";
  TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  WriteAll(dir.At("real/file"), "x");
  fs::create_directories(dir.At("his"));
  ASSERT_EQ(chown(dir.At("his").c_str(), kOther, kOther), 0);
  ASSERT_EQ(symlink(dir.At("real").c_str(), dir.At("mine").c_str()), 0);
  ASSERT_EQ(symlink("../real", dir.At("his/link").c_str()), 0);
  ASSERT_EQ(lchown(dir.At("his/link").c_str(), kOther, kOther), 0);
  ASSERT_EQ(symlink(dir.At("real").c_str(), dir.At("his/rootlink").c_str()), 0);  // root's link, his folder
  // His link in his folder to a folder of his own: he reaches nothing more.
  WriteAll(dir.At("his/own/file"), "his");
  ASSERT_EQ(chown(dir.At("his/own").c_str(), kOther, kOther), 0);
  ASSERT_EQ(symlink("own", dir.At("his/tohis").c_str()), 0);
  ASSERT_EQ(lchown(dir.At("his/tohis").c_str(), kOther, kOther), 0);
  ASSERT_EQ(symlink("/", dir.At("his/toroot").c_str()), 0);
  ASSERT_EQ(lchown(dir.At("his/toroot").c_str(), kOther, kOther), 0);
  const struct {
    std::string path;
    uint32_t error;  // 0: reached
  } cases[] = {
      {dir.At("real/file"), 0},
      {dir.At("mine/file"), 0},
      {dir.At("his/link/file"), KVX_ERR_UNSAFE_LINK},
      {dir.At("his/rootlink/file"), 0},  // what root's link says is root's, wherever it lies
      {dir.At("his/tohis/file"), 0},
      {dir.At("his/toroot/etc/passwd"), KVX_ERR_UNSAFE_LINK},
      {dir.At("his/tohis/../../real/file"), 0},
      {dir.At("real/file/x"), ENOTDIR},
      {dir.At("none/file"), ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    KVX_SafePath walk;
    EXPECT_EQ(walk.OpenParent(c.path.c_str()), c.error == 0 ? 1 : 0);
    EXPECT_EQ(walk.GetError(), c.error);
    const int fd = KVX_SafePath::OpenFile(c.path.c_str(), O_RDONLY, nullptr);
    EXPECT_EQ(fd >= 0, c.error == 0);
    if (fd >= 0) close(fd);
  }
  KVX_SafePath made;
  ASSERT_EQ(made.MakeDirs(dir.At("mine/new/deeper").c_str(), 0700), 1);
  EXPECT_TRUE(fs::is_directory(dir.At("real/new/deeper")));
  EXPECT_EQ(made.MakeDirs(dir.At("his/link/x").c_str(), 0700), 0);
  EXPECT_FALSE(fs::exists(dir.At("real/x")));
}


// ---- a folder renamed onto a listed name, with no link at all


std::set<std::string> DirNames(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Runs what as uid with the project's group among his groups; 1 when it
// succeeded.
int AsMember(uid_t uid, const std::function<int()>& what) {
  const pid_t child = fork();
  if (child == 0) {
    const gid_t groups[] = {kProject};
    if (setgroups(1, groups) != 0 || setgid(kProject) != 0 || setuid(uid) != 0) _exit(2);
    _exit(what() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Two trees as root lists them, then swapped by renames alone:
//   proj/ (root:nogroup 2775)  bob/ (bob's) data.db notes.txt; alice/ (the
//     other user's, 0700) data.db (0600, as big as bob's); readme (root's).
//     Bob renames his folder away and alice's onto its name.
//   home/ (the other user's) mine/f (his); rootdir/ (root's 0700) f (root's
//     0600, as big). He renames his folder away and root's onto its name.
class RenameSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the test acts as two other users";
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
    Make("proj", 0, kProject, 02775);
    Make("proj/bob", kBob, kProject, 0755);
    Make("proj/bob/data.db", kBob, kProject, 0600, "bob's listed rows........");
    Make("proj/bob/notes.txt", kBob, kProject, 0644, "bob's notes");
    Make("proj/alice", kOther, kOther, 0700);
    Make("proj/alice/data.db", kOther, kOther, 0600, "alice's private rows.....");
    Make("proj/readme", 0, 0, 0644, "root's readme");
    Make("home", kOther, kOther, 0755);
    Make("home/mine", kOther, kOther, 0755);
    Make("home/mine/f", kOther, kOther, 0644, "his own file.....");
    Make("home/rootdir", 0, 0, 0700);
    Make("home/rootdir/f", 0, 0, 0600, "root's own secret");
    fs::create_directories(m_dir.At("out"));
    // What the report says, as the results window hands it over.
    const struct {
      const char* path;
      int dir;
      const char* owner;
    } listed[] = {{"proj", 1, "root"},           {"proj/bob", 1, "daemon"},     {"proj/bob/data.db", 0, "daemon"},
                  {"proj/bob/notes.txt", 0, "daemon"}, {"proj/readme", 0, "root"}, {"home", 1, "nobody"},
                  {"home/mine", 1, "nobody"},    {"home/mine/f", 0, "nobody"}};
    for (const auto& entry : listed) {
      const std::string path = m_dir.At(entry.path);
      m_listing.Add(path, entry.dir, entry.owner, !entry.dir, entry.dir ? 0 : fs::file_size(path));
    }
    m_listing.MarkInput(m_dir.At("proj"));
    m_listing.MarkInput(m_dir.At("home"));
  }

  void Make(const std::string& relative, uid_t uid, gid_t gid, mode_t mode, const char* bytes = nullptr) {
    const std::string path = m_dir.At(relative);
    if (bytes != nullptr)
      WriteAll(path, bytes);
    else
      fs::create_directories(path);
    ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }

  // The owner of folder renames it away and puts name in its place.
  void Swap(uid_t who, const char* folder, const char* name) {
    const std::string listed = m_dir.At(folder);
    const std::string other = m_dir.At(name);
    ASSERT_TRUE(AsMember(who, [&] {
      return rename(listed.c_str(), (listed + ".old").c_str()) == 0 && rename(other.c_str(), listed.c_str()) == 0;
    }));
  }

  TempDir m_dir;
  KVX_Listing m_listing = KVX_Listing::FromReport(KVX_LISTED_BYTES, "\"proj\" of this host");
};

TEST_F(RenameSwapTest, DeleteCopyAndMoveRefuseWhatTookAListedName) {
  struct Case {
    const char* name;
    int kind;            // 0 delete, 1 copy, 2 move
    uid_t swapper;
    const char* folder;  // the listed folder renamed away
    const char* intruder;
    const char* input;   // selected; readme is selected too
    int inputIsDir;
    const char* victim;  // what the intruder holds under the listed name
    const char* reason;
  } cases[] = {
      {"delete, shared folder", 0, kBob, "proj/bob", "proj/alice", "proj/bob/data.db", 0, "proj/bob/data.db",
       "proj/bob: Owned by nobody; the report lists daemon"},
      {"copy, shared folder", 1, kBob, "proj/bob", "proj/alice", "proj/bob/data.db", 0, "proj/bob/data.db",
       "proj/bob: Owned by nobody; the report lists daemon"},
      {"move, shared folder", 2, kBob, "proj/bob", "proj/alice", "proj/bob/data.db", 0, "proj/bob/data.db",
       "proj/bob: Owned by nobody; the report lists daemon"},
      {"delete of the folder, shared folder", 0, kBob, "proj/bob", "proj/alice", "proj/bob", 1, "proj/bob/data.db",
       "Owned by nobody; the report lists daemon"},
      {"move of the folder, shared folder", 2, kBob, "proj/bob", "proj/alice", "proj/bob", 1, "proj/bob/data.db",
       "proj/bob: Owned by nobody; the report lists daemon"},
      {"delete, root's folder in his", 0, kOther, "home/mine", "home/rootdir", "home/mine/f", 0, "home/mine/f",
       "home/mine: Owned by root; the report lists nobody"},
      {"move, root's folder in his", 2, kOther, "home/mine", "home/rootdir", "home/mine/f", 0, "home/mine/f",
       "home/mine: Owned by root; the report lists nobody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) {
      fs::remove_all(m_dir.At("proj"));
      fs::remove_all(m_dir.At("home"));
      fs::remove_all(m_dir.At("out"));
      m_listing = KVX_Listing::FromReport(KVX_LISTED_BYTES, "\"proj\" of this host");
      SetUp();
    }
    const std::string input = m_dir.At(c.input);
    const std::string readme = m_dir.At("proj/readme");
    const std::string victim = m_dir.At(c.victim);
    const std::string intruder = m_dir.At(c.intruder) + "/" + fs::path(victim).filename().string();
    const std::string bytes = ReadAll(intruder);
    Swap(c.swapper, c.folder, c.intruder);
    ASSERT_EQ(ReadAll(victim), bytes);
    std::string log;
    if (c.kind == 0) {
      KVX_DelCommand command(nullptr);
      command.SetDeleteEmptyDirs(1);
      command.GetInputs()->AddItemToTail(c.inputIsDir ? KVX_INPUT_DIRECTORY : KVX_INPUT_FILE, input.c_str());
      command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, readme.c_str());
      KVX_DelManager engine(nullptr, nullptr, nullptr);
      ASSERT_EQ(engine.Init(&command, nullptr, m_listing), 1);
      EXPECT_EQ(RunToEnd(&engine), KVX_PROC_COMPLETED_ERRORS);
      log = LogText(engine.GetProcessLog());
      EXPECT_FALSE(fs::exists(readme)) << log;
    } else {
      KVX_CopyCommand command(nullptr);
      command.SetMove(c.kind == 2);
      command.SetDestDir(m_dir.At("out").c_str());
      command.AddMetaDataFlags(KVX_COPY_META_INPUT_DIR);
      command.GetInputs()->AddItemToTail(c.inputIsDir ? KVX_INPUT_DIRECTORY : KVX_INPUT_FILE, input.c_str());
      command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, readme.c_str());
      KVX_CopyManager engine(nullptr, nullptr, nullptr);
      ASSERT_EQ(engine.Init(&command, nullptr, m_listing), 1);
      ASSERT_EQ(engine.StartProcess(), 1);
      engine.Wait(KVX_INFINITE);
      log = LogText(engine.GetProcessLog());
      EXPECT_EQ(engine.GetCopyFiles(), 1u) << log;
      EXPECT_EQ(DirNames(m_dir.At("out")), std::set<std::string>{"readme"}) << log;
      EXPECT_EQ(fs::exists(readme), c.kind == 1);
    }
    // Refused by name and reason; what was under the listed name is as it was.
    const size_t line = log.find(input + ": ");
    ASSERT_NE(line, std::string::npos) << log;
    const std::string text = log.substr(line, log.find('\n', line) - line);
    EXPECT_NE(text.find(c.reason), std::string::npos) << log;
    EXPECT_NE(text.find("Refused: not the entry the report lists"), std::string::npos) << log;
    EXPECT_EQ(ReadAll(victim), bytes);
    // The listed folder itself, renamed away, is left alone too.
    EXPECT_TRUE(fs::exists(m_dir.At(std::string(c.folder) + ".old")));
  }
}

// Without a swap the same selections go, and "remove the directories left
// empty" takes away the folder whose listed files were all deleted, never
// an analysed folder, nor one that still holds something.
TEST_F(RenameSwapTest, AsListedTheyGoAndAnEmptiedFolderWithThem) {
  const struct {
    const char* name;
    std::vector<const char*> inputs;
    int removeEmpty;
    const char* folder;  // emptied or not
    int folderGone;
  } cases[] = {
      {"both files of bob's folder", {"proj/bob/data.db", "proj/bob/notes.txt"}, 1, "proj/bob", 1},
      {"the box unticked", {"proj/bob/data.db", "proj/bob/notes.txt"}, 0, "proj/bob", 0},
      {"one of two files", {"proj/bob/data.db"}, 1, "proj/bob", 0},
      {"the analysed folder's only listed file", {"proj/readme"}, 1, "proj", 0},
      {"the only file of his folder", {"home/mine/f"}, 1, "home/mine", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) {
      fs::remove_all(m_dir.At("proj"));
      fs::remove_all(m_dir.At("home"));
      m_listing = KVX_Listing::FromReport(KVX_LISTED_BYTES, "\"proj\" of this host");
      SetUp();
    }
    // The analysed folder holds nothing else here.
    if (std::string(c.folder) == "proj") {
      fs::remove_all(m_dir.At("proj/bob"));
      fs::remove_all(m_dir.At("proj/alice"));
    }
    KVX_DelCommand command(nullptr);
    command.SetDeleteEmptyDirs(c.removeEmpty);
    for (const char* input : c.inputs) command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, m_dir.At(input).c_str());
    KVX_DelManager engine(nullptr, nullptr, nullptr);
    engine.SetKeepDeleted(1);
    ASSERT_EQ(engine.Init(&command, nullptr, m_listing), 1);
    EXPECT_EQ(RunToEnd(&engine), KVX_PROC_COMPLETED) << LogText(engine.GetProcessLog());
    for (const char* input : c.inputs) EXPECT_FALSE(fs::exists(m_dir.At(input)));
    EXPECT_EQ(fs::exists(m_dir.At(c.folder)), !c.folderGone);
    const auto& gone = engine.GetDeletedPaths();
    EXPECT_EQ(std::find(gone.begin(), gone.end(), m_dir.At(c.folder)) != gone.end(), c.folderGone == 1);
  }
}

// What a listing says against what is found: kind, owner (by name or by
// number) and a file's size by the measure its report counted: its bytes,
// or its blocks on the disk, never whichever of the two matches.
TEST(Listing, ComparesKindOwnerAndSizeByTheReportsMeasure) {
  TempDir dir;
  WriteAll(dir.At("f"), std::string(5000, 'x'));
  struct stat st;
  ASSERT_EQ(lstat(dir.At("f").c_str(), &st), 0);
  const uint64_t blocks = static_cast<uint64_t>(st.st_blocks) * 512;
  ASSERT_NE(blocks, 5000u);
  const std::string self = std::to_string(geteuid());
  const struct {
    const char* name;
    int isDir;
    std::string owner;
    uint64_t size;
    uint32_t measure;
    uint32_t code;
  } cases[] = {
      {"as listed, owner by number", 0, self, 5000, KVX_LISTED_BYTES, 0},
      {"as listed, no owner said", 0, "", 5000, KVX_LISTED_BYTES, 0},
      {"a report counting blocks on the disk", 0, self, blocks, KVX_LISTED_BLOCKS, 0},
      {"a byte count matching the blocks", 0, self, blocks, KVX_LISTED_BYTES, KVX_ERR_NOT_LISTED},
      {"a block count matching the bytes", 0, self, 5000, KVX_LISTED_BLOCKS, KVX_ERR_NOT_LISTED},
      {"another size", 0, self, 4999, KVX_LISTED_BYTES, KVX_ERR_NOT_LISTED},
      {"another owner", 0, std::to_string(geteuid() + 1), 5000, KVX_LISTED_BYTES, KVX_ERR_NOT_LISTED},
      {"an owner unknown here", 0, "no-such-user-qv", 5000, KVX_LISTED_BYTES, KVX_ERR_NOT_LISTED},
      {"listed as a folder", 1, self, 0, KVX_LISTED_BYTES, KVX_ERR_KIND_CHANGED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KVX_Listing listing = KVX_Listing::FromReport(c.measure, "\"t\"");
    listing.Add(dir.At("f"), c.isDir, c.owner.c_str(), 1, c.size);
    EXPECT_EQ(listing.Compare(dir.At("f"), st).code, c.code);
    EXPECT_EQ(listing.Compare(dir.At("unlisted"), st).code, 0u);
  }
}

// The engines take a request only with its listing: a report's listing
// must name every input, and nothing is done of a selection it does not.
TEST(Listing, EnginesRefuseAnInputTheReportDoesNotList) {
  TempDir dir;
  WriteAll(dir.At("listed"), "a");
  WriteAll(dir.At("unlisted"), "b");
  KVX_Listing listing = KVX_Listing::FromReport(KVX_LISTED_BYTES, "\"t\"");
  listing.Add(dir.At("listed"), 0, nullptr, 1, 1);
  KVX_DelCommand del(nullptr);
  del.GetInputs()->AddItemToTail(KVX_INPUT_FILE, dir.At("listed").c_str());
  del.GetInputs()->AddItemToTail(KVX_INPUT_FILE, dir.At("unlisted").c_str());
  KVX_DelManager deleter(nullptr, nullptr, nullptr);
  EXPECT_EQ(deleter.Init(&del, nullptr, listing), 0);
  EXPECT_EQ(deleter.StartProcess(), 0);
  KVX_CopyCommand copy(nullptr);
  copy.SetMove(1);
  copy.SetDestDir(dir.At("out").c_str());
  copy.GetInputs()->AddItemToTail(KVX_INPUT_FILE, dir.At("unlisted").c_str());
  KVX_CopyManager mover(nullptr, nullptr, nullptr);
  EXPECT_EQ(mover.Init(&copy, nullptr, listing), 0);
  KVX_ZipCommand zip(nullptr);
  zip.GetInputs()->AddItemToTail(KVX_INPUT_FILE, dir.At("unlisted").c_str());
  zip.SetDestDir(dir.At("out").c_str());
  zip.SetDestFile("a.zip");
  zip.SetMove(1);
  KVX_ZipManager zipper(nullptr, nullptr, nullptr);
  EXPECT_EQ(zipper.Init(&zip, listing), 0);
  EXPECT_TRUE(fs::exists(dir.At("listed")));
  EXPECT_TRUE(fs::exists(dir.At("unlisted")));
}

}  // namespace
