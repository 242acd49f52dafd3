// The folders a server keeps its files in are judged from "/" down, as
// named and where their links lead, and every store save judges its folder
// again once a program sets the judge; a held lock tells when its file or
// folder went while it was held.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "common/profile_fixture.h"
#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Types.h"

namespace {

namespace fs = std::filesystem;

// The expected messages hold the names "nobody" and "nogroup", so the machine must map both ids of
// 65534 to these names.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;  // "nogroup"

TEST(FolderJudge, EveryFolderAboveAndEveryLinkOnTheWayCounts) {
  if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
  QvTempHome root;
  const std::string parent = root.File("parent");
  const std::string folder = parent + "/store";
  const std::string open = root.File("open");
  ASSERT_TRUE(fs::create_directories(folder));
  ASSERT_TRUE(fs::create_directories(open + "/store"));
  // This folder stays open to all throughout, so the case that uses toOpen needs no set step.
  // chmod is needed because the umask may cut the mode a folder is made with.
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  const std::string toOpen = root.File("to-open");
  fs::create_symlink(open + "/store", toOpen);
  const std::string toStore = root.File("to-store");
  fs::create_symlink(folder, toStore);
  struct Case {
    const char* name;
    std::string folder;
    // set brings about the one condition under test and undo takes it back, so that the next case
    // meets just its own change. Both work on the folders by reference to the names above.
    std::function<void()> set, undo;
    std::string why;  // "" when the folder may hold the store
  };
  // The sticky bit makes the difference between the second and third case: in a sticky folder
  // other users can't rename or delete an entry they don't own, so the store can't be swapped. The
  // undo steps set the parent to 0700, and the case with another user's parent expects that mode
  // in its text, so the order of the cases matters.
  const Case cases[] = {
      {"private folders all the way", folder, [] {}, [] {}, ""},
      {"a sticky parent every user may write", folder, [&] { chmod(parent.c_str(), 01777); },
       [&] { chmod(parent.c_str(), 0700); }, ""},
      {"a parent every user may write", folder, [&] { chmod(parent.c_str(), 0777); },
       [&] { chmod(parent.c_str(), 0700); }, folder + " lies in " + parent + ", which other users may write (mode 0777)"},
      {"a parent its group may write", folder,
       [&] {
         ASSERT_EQ(chown(parent.c_str(), 0, kNoGroup), 0);
         // 0730 lets the group write and pass through but not list the folder; the write bit alone
         // must be enough to refuse it.
         chmod(parent.c_str(), 0730);
       },
       [&] {
         ASSERT_EQ(chown(parent.c_str(), 0, 0), 0);
         chmod(parent.c_str(), 0700);
       },
       folder + " lies in " + parent + ", which group nogroup may write (mode 0730)"},
      {"a parent of another user", folder, [&] { ASSERT_EQ(chown(parent.c_str(), kNobody, 0), 0); },
       [&] { ASSERT_EQ(chown(parent.c_str(), 0, 0), 0); },
       folder + " lies in " + parent + ", which is owned by user nobody (mode 0700)"},
      {"a folder above the parent every user may write", folder, [&] { chmod(root.Path().c_str(), 0777); },
       [&] { chmod(root.Path().c_str(), 0700); },
       folder + " lies in " + root.Path() + ", which other users may write (mode 0777)"},
      {"the folder itself open to others", folder, [&] { chmod(folder.c_str(), 0777); },
       [&] { chmod(folder.c_str(), 0700); }, folder + " is writable by other users (mode 0777)"},
      {"the folder itself open to its group", folder, [&] { chmod(folder.c_str(), 0770); },
       [&] { chmod(folder.c_str(), 0700); }, folder + " is writable by group root (mode 0770)"},
      {"the administrator's link to a private folder", toStore, [] {}, [] {}, ""},
      {"a link of another user", toStore, [&] { ASSERT_EQ(lchown(toStore.c_str(), kNobody, 0), 0); },
       [&] { ASSERT_EQ(lchown(toStore.c_str(), 0, 0), 0); }, toStore + " is a link of user nobody"},
      {"a link to a folder whose parent every user may write", toOpen, [] {}, [] {},
       toOpen + " lies in " + open + ", which other users may write (mode 0777)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    // An ASSERT inside a lambda returns from the lambda and not from the test, so a failed set is
    // caught here before a wrong state is judged.
    if (HasFatalFailure()) return;
    std::string why;
    EXPECT_EQ(KVX_CheckOwnFolder(c.folder.c_str(), &why), c.why.empty() ? 1 : 0) << why;
    // Compared for accepted folders too, where the judge must leave the text empty.
    EXPECT_EQ(why, c.why);
    c.undo();
  }
}

// A folder setting is judged as named before anything is made there: every
// part of the way, another user's link in root's folder or root's folder
// reached through another user's folder and link included, wherever the
// link leads; a folder not there yet passes when its way does, and nothing
// is made by the judge.
TEST(FolderJudge, AFolderSettingIsJudgedAsNamedBeforeAnythingIsMade) {
  if (geteuid() != 0) GTEST_SKIP() << "gives folders to another user: needs root";
  QvTempHome root;
  const std::string target = root.File("target");
  const std::string theirs = root.File("theirs");
  const std::string mine = root.File("mine");
  for (const std::string& folder : {target, theirs, mine}) ASSERT_TRUE(fs::create_directory(folder));
  // Set outright so that the "mode 0755" in the expected texts does not depend on the umask.
  // Nobody but the owner may write here, which leaves ownership as the reason to refuse.
  ASSERT_EQ(chmod(theirs.c_str(), 0755), 0);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  fs::create_symlink(target, theirs + "/lnk");
  fs::create_symlink(target, mine + "/hislink");
  fs::create_symlink(target, mine + "/rootlink");
  // A relative link counts from the folder it lies in, so this one leads from mine up to root and
  // down to target.
  fs::create_symlink("../target", mine + "/relative");
  fs::create_symlink(theirs, mine + "/totheirs");
  // Root made these links, so they must be given away; lchown changes the link itself, where chown
  // would change the target.
  ASSERT_EQ(lchown((theirs + "/lnk").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(lchown((mine + "/hislink").c_str(), kNobody, kNobody), 0);
  struct Case {
    const char* name;
    std::string folder;
    // Compared for accepted folders alone; the 0 in the refused cases is not looked at.
    int exists;
    std::string why;  // "" when it may be used
  };
  // All the links but totheirs lead to root's own target, so a refusal there comes from the way
  // and not from its end. A link of another user in the middle of the way is told as a folder the
  // setting lies in, with the link's own mode 0777; as the last part it is told as a link. For
  // totheirs the text names the folder the link leads to.
  const Case cases[] = {
      {"a new folder in root's folder", target + "/reports", 0, ""},
      {"root's folder itself", target, 1, ""},
      {"through root's link", mine + "/rootlink/reports", 0, ""},
      {"through root's relative link", mine + "/relative/reports", 0, ""},
      {"through his folder and his link", theirs + "/lnk/reports", 0,
       theirs + "/lnk/reports lies in " + theirs + ", which is owned by user nobody (mode 0755)"},
      {"through his link in root's folder", mine + "/hislink/reports", 0,
       mine + "/hislink/reports lies in " + mine + "/hislink, which is owned by user nobody (mode 0777)"},
      {"his link itself", mine + "/hislink", 0, mine + "/hislink is a link of user nobody"},
      {"root's link to his folder", mine + "/totheirs/new", 0,
       mine + "/totheirs/new lies in " + theirs + ", which is owned by user nobody (mode 0755)"},
      {"a relative path", "target/reports", 0, "\"target/reports\" is no absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    // Neither 0 nor 1, so an accepted folder for which the judge sets nothing fails the check.
    int exists = -1;
    EXPECT_EQ(KVX_CheckFolderSetting(c.folder.c_str(), &exists, &why), c.why.empty() ? 1 : 0) << why;
    EXPECT_EQ(why, c.why);
    if (c.why.empty()) {
      EXPECT_EQ(exists, c.exists);
    }
  }
  // The judge made nothing anywhere.
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_EQ(fs::directory_iterator(theirs)->path().filename(), "lnk");
}

// Asking whether a folder is held makes nothing: no lock file, and none
// written; a held folder is told with its holder.
TEST(FolderLockProbe, AskingMakesNothingAndTellsTheHolder) {
  QvTempHome home;
  const std::string folder = home.File("data");
  ASSERT_TRUE(fs::create_directory(folder));
  uint32_t holder = 1, error = 0;
  EXPECT_EQ(KVX_FolderLock::Probe(folder.c_str(), "qvserver.lock", &holder, &error), 1) << error;
  // The lock file would show here if asking had made it.
  EXPECT_TRUE(fs::is_empty(folder));
  KVX_FolderLock held;
  ASSERT_TRUE(held.Acquire(folder.c_str(), "qvserver.lock", &holder, &error));
  const std::string written = QvReadBytes(folder + "/qvserver.lock");
  // The holder is this same process, so a kind of lock that conflicts just between processes would
  // not pass here.
  EXPECT_EQ(KVX_FolderLock::Probe(folder.c_str(), "qvserver.lock", &holder, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(EWOULDBLOCK));
  EXPECT_EQ(holder, static_cast<uint32_t>(getpid()));
  held.Release();
  // Release leaves the lock file and its bytes behind. A lock file in the folder therefore does
  // not mean that the folder is held; the lock on it decides.
  EXPECT_EQ(KVX_FolderLock::Probe(folder.c_str(), "qvserver.lock", &holder, &error), 1) << error;
  EXPECT_EQ(QvReadBytes(folder + "/qvserver.lock"), written);
}

// The judge runs before a store save makes anything: a refused save leaves
// the folder as it was, and a name someone gave is not judged.
TEST(FolderJudge, AStoreSaveIntoAFolderOthersMayWriteMakesNothing) {
  QvTempHome home;
  const std::string folder = home.File("store");
  ASSERT_TRUE(fs::create_directory(folder));
  // The judge is given the path of the file to save and cuts it at the last "/" to get the folder:
  // ".../store/index.qvx" is judged as ".../store".
  KVX_SetStoreSaveJudge([](const char* path, std::string* why) {
    const std::string name = path;
    const std::string folder = name.substr(0, name.rfind('/'));
    return KVX_CheckOwnFolder(folder.c_str(), why);
  });
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  KVX_AtomicFile refused;
  uint32_t error = 0;
  // KVX_ATOMIC_STORE marks a store save and brings in the judge. The open with flags 0 below goes
  // through in the same folder while it is still open to all.
  EXPECT_FALSE(refused.Open((folder + "/index.qvx").c_str(), &error, KVX_ATOMIC_STORE));
  EXPECT_EQ(error, KVX_ERR_FOLDER_REFUSED);
  EXPECT_TRUE(fs::is_empty(folder));
  KVX_AtomicFile given;
  EXPECT_TRUE(given.Open((folder + "/given.txt").c_str(), &error, 0)) << error;
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  KVX_AtomicFile stored;
  EXPECT_TRUE(stored.Open((folder + "/index.qvx").c_str(), &error, KVX_ATOMIC_STORE)) << error;
  // The judge is set for the whole program and not for one object, so it is taken off before other
  // tests run.
  KVX_SetStoreSaveJudge(nullptr);
}

TEST(FolderLockHeld, ALockFileRemovedOrReplacedOrAFolderMovedIsTold) {
  QvTempHome home;
  const std::string folder = home.File("data");
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string why;
  };
  const Case cases[] = {
      {"removed", [&] { ASSERT_EQ(unlink((folder + "/qvserver.lock").c_str()), 0); },
       "the lock file " + folder + "/qvserver.lock was removed"},
      {"replaced",
       [&] {
         // rename puts the other file under the lock's name in one step. The path then exists as
         // before, so a check that just looks for a file there would miss the change.
         FILE* other = fopen((folder + "/other").c_str(), "w");
         ASSERT_NE(other, nullptr);
         fclose(other);
         ASSERT_EQ(rename((folder + "/other").c_str(), (folder + "/qvserver.lock").c_str()), 0);
       },
       "the lock file " + folder + "/qvserver.lock was replaced by another file"},
      {"the folder moved away",
       [&] {
         // The new folder has no lock file either, yet the expected text speaks of the folder: its
         // identity must be looked at before the lock file is missed.
         ASSERT_EQ(rename(folder.c_str(), (folder + ".away").c_str()), 0);
         ASSERT_TRUE(fs::create_directory(folder));
       },
       "the folder " + folder + " is no longer the folder it locked (it was moved or replaced)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left under both names; remove_all takes a missing path as
    // nothing to do, as in the first round.
    fs::remove_all(folder);
    fs::remove_all(folder + ".away");
    ASSERT_TRUE(fs::create_directory(folder));
    KVX_FolderLock lock;
    uint32_t holder = 0, error = 0;
    ASSERT_TRUE(lock.Acquire(folder.c_str(), "qvserver.lock", &holder, &error)) << error;
    std::string why;
    // Asked once before the change too, so the refusal below must come from the change.
    EXPECT_TRUE(lock.IsStillHeld(&why)) << why;
    c.change();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(lock.IsStillHeld(&why));
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
