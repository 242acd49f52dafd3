// Every file operation engine against a member of a shared group folder who
// exchanges his listed folder with another user's private one
// (renameat2 RENAME_EXCHANGE, in a loop, from a process running as him)
// while the engine works on it, and against a destination folder that he
// renames another user's folder onto after it was chosen. The listing is the
// report's as the windows hand it over (owners, kinds, sizes of every folder
// from the analysed input down). Nothing of the other user's is read into an
// archive or a digest, copied, replaced or removed; without the race the
// same runs do their whole work.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <openssl/evp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "libplinth/KVX_Listing.h"
#include "libplinth/KVX_SafePath.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libtrestle/copy/KVX_CopyManager.h"
#include "libtrestle/fileops/KVX_DelManager.h"
#include "libtrestle/fileops/KVX_FileComparator.h"
#include "libtrestle/fileops/KVX_HashCommand.h"
#include "libtrestle/fileops/KVX_HashManager.h"
#include "libtrestle/fileops/KVX_PZipCommand.h"
#include "libtrestle/fileops/KVX_PZipManager.h"
#include "libtrestle/fileops/KVX_ZipCommand.h"
#include "libtrestle/fileops/KVX_ZipManager.h"
#include "tests/libtrestle/fileops/fileops_fixture.h"

namespace {

using namespace fileops_test;

constexpr uid_t kBob = 1;          // daemon
constexpr uid_t kAlice = 65534;    // nobody
constexpr gid_t kTeam = 65534;     // nogroup: the shared folder's group
constexpr int kFiles = 120;        // in each of the two folders, alike by name and size
constexpr size_t kSize = 3000;

int Exchange(const std::string& a, const std::string& b) {
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
}

// A process running as bob that exchanges two names of the shared folder
// again and again until it is stopped; the names are back in place after.
class Exchanger {
 public:
  Exchanger(std::string a, std::string b) : m_a(std::move(a)), m_b(std::move(b)) {
    int ready[2];
    if (pipe(ready) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(ready[0]);
      const gid_t groups[] = {kTeam};
      if (setgroups(1, groups) != 0 || setgid(kTeam) != 0 || setuid(kBob) != 0) _exit(2);
      // Said once the first exchange went through: the race is on.
      int said = 0;
      for (;;) {
        if (Exchange(m_a, m_b) == 0 && !said) {
          said = write(ready[1], "x", 1) == 1;
          close(ready[1]);
        }
      }
    }
    close(ready[1]);
    char byte = 0;
    m_running = m_pid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~Exchanger() { Stop(); }
  bool Running() const { return m_running; }
  // Ends the loop and puts the names back as they were.
  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  std::string m_a;
  std::string m_b;
  pid_t m_pid = -1;
  bool m_running = false;
};

std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

// proj/ (root:team 2775): bob/ (bob's, 0755) f000..f119 (3000 bytes of 'b',
// 0644); alice/ (alice's, 0700) the same names (3000 bytes of 'a', 0600);
// drop/ (bob's) his destination; out/ root's destination.
class HeldWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the test acts as two other users";
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
    MakeDir("proj", 0, kTeam, 02775);
    MakeDir("proj/bob", kBob, kTeam, 0755);
    MakeDir("proj/alice", kAlice, kTeam, 0700);
    MakeDir("proj/drop", kBob, kTeam, 0755);
    for (int i = 0; i < kFiles; ++i) {
      MakeFile("proj/bob/" + Name(i), kBob, kTeam, 0644, std::string(kSize, 'b'));
      MakeFile("proj/alice/" + Name(i), kAlice, kTeam, 0600, std::string(kSize, 'a'));
    }
    MakeFile("proj/alice/drop-only", kAlice, kTeam, 0600, "alice's own");
    fs::create_directories(m_dir.At("out"));
    m_alice = Holding("proj/alice");
  }

  static std::string Name(int i) {
    char name[16];
    snprintf(name, sizeof(name), "f%03d", i);
    return name;
  }

  void MakeDir(const std::string& relative, uid_t uid, gid_t gid, mode_t mode) {
    const std::string path = m_dir.At(relative);
    fs::create_directories(path);
    ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }
  void MakeFile(const std::string& relative, uid_t uid, gid_t gid, mode_t mode, const std::string& bytes) {
    const std::string path = m_dir.At(relative);
    WriteAll(path, bytes);
    ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }

  // What the report lists of bob's folder, as a window hands it over.
  KVX_Listing Listing() const {
    KVX_Listing listing = KVX_Listing::FromReport(KVX_LISTED_BYTES, "\"proj\" of this host");
    listing.Add(m_dir.At("proj"), 1, "root", 0, 0);
    listing.MarkInput(m_dir.At("proj"));
    listing.Add(m_dir.At("proj/bob"), 1, "daemon", 0, 0);
    for (int i = 0; i < kFiles; ++i) listing.Add(m_dir.At("proj/bob/" + Name(i)), 0, "daemon", 1, kSize);
    return listing;
  }

  // Names, owners, modes and bytes below a folder (whichever name it has now).
  std::set<std::string> Holding(const std::string& relative) const {
    std::set<std::string> state;
    for (const auto& entry : fs::directory_iterator(m_dir.At(relative))) {
      struct stat st;
      if (lstat(entry.path().c_str(), &st) != 0) continue;
      state.insert(entry.path().filename().string() + " " + std::to_string(st.st_uid) + " " +
                   std::to_string(st.st_mode) + " " + ReadAll(entry.path()));
    }
    return state;
  }

  // Alice's folder (under either name, after the race) holds what it held.
  void ExpectAliceUntouched() {
    std::string name;
    for (const char* candidate : {"proj/alice", "proj/bob", "proj/drop", "proj/rootdrop"}) {
      struct stat st;
      if (lstat(m_dir.At(candidate).c_str(), &st) == 0 && st.st_uid == kAlice) name = candidate;
    }
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(Holding(name), m_alice);
  }

  TempDir m_dir;
  std::set<std::string> m_alice;
};

// What every engine took while the names were exchanged under it.
TEST_F(HeldWalkTest, ARacingExchangeNeverReachesTheOtherUsersFiles) {
  const std::string bob = m_dir.At("proj/bob");
  const std::string alice = m_dir.At("proj/alice");
  const struct {
    const char* name;
    int race;
  } runs[] = {{"as listed", 0}, {"racing", 1}};
  const char* engines[] = {"compress and copy", "compress and move", "copy", "move", "delete", "signatures",
                           "compression preview"};
  for (const auto& run : runs)
    for (const char* engine : engines) {
      SCOPED_TRACE(std::string(run.name) + ", " + engine);
      if (&run != &runs[0] || engine != engines[0]) {
        fs::remove_all(m_dir.At("proj"));
        fs::remove_all(m_dir.At("out"));
        SetUp();
      }
      const std::string what = engine;
      std::unique_ptr<Exchanger> race;
      if (run.race) {
        race = std::make_unique<Exchanger>(bob, alice);
        ASSERT_TRUE(race->Running());
      }
      std::string log;
      std::string digestOfA;
      std::vector<std::string> digests;
      uint32_t done = 0;
      if (what.rfind("compress", 0) == 0) {
        KVX_ZipCommand command(nullptr);
        command.AddInputDir(bob.c_str());
        command.SetDestDir(m_dir.At("out").c_str());
        command.SetDestFile("bob.zip");
        command.SetMove(what == "compress and move");
        command.SetStreamCount(2);
        KVX_ZipManager zip(nullptr, nullptr, nullptr);
        ASSERT_TRUE(zip.Init(&command, Listing()));
        RunToEnd(&zip);
        log = LogText(zip.GetProcessLog());
        done = zip.GetProcessedFiles();
      } else if (what == "copy" || what == "move") {
        KVX_CopyCommand command(nullptr);
        command.AddInputDir(bob.c_str());
        command.SetDestDir(m_dir.At("out").c_str());
        command.SetMove(what == "move");
        command.SetStreamCount(2);
        KVX_CopyManager copy(nullptr, nullptr, nullptr);
        ASSERT_EQ(copy.Init(&command, nullptr, Listing()), 1);
        ASSERT_EQ(copy.StartProcess(), 1);
        copy.Wait(KVX_INFINITE);
        log = LogText(copy.GetProcessLog());
        done = copy.GetCopyFiles();
      } else if (what == "delete") {
        KVX_DelCommand command(nullptr);
        command.GetInputs()->AddItemToTail(KVX_INPUT_DIRECTORY, bob.c_str());
        KVX_DelManager del(nullptr, nullptr, nullptr);
        ASSERT_EQ(del.Init(&command, nullptr, Listing()), 1);
        RunToEnd(&del);
        log = LogText(del.GetProcessLog());
        done = del.GetDeletedFiles();
      } else if (what == "signatures") {
        KVX_HashCommand command(nullptr);
        command.AddInputDir(bob.c_str());
        command.SetSignatureType(KVX_SIG_SHA256);
        KVX_HashManager hash(nullptr, nullptr, nullptr);
        ASSERT_TRUE(hash.Init(&command, Listing()));
        RunToEnd(&hash);
        log = LogText(hash.GetProcessLog());
        done = hash.GetProcessFiles();
        for (uint32_t i = 0; i < hash.GetHashReport()->GetSignatureCount(); ++i) {
          tagKVX_HASH_SIGNATURE sig;
          if (hash.GetHashReport()->GetSignature(i, &sig))
            digests.emplace_back(reinterpret_cast<const char*>(sig.digest), sig.length);
        }
        digestOfA = Sha256(std::string(kSize, 'a'));
      } else {
        KVX_PZipCommand command(nullptr);
        command.AddInputDir(bob.c_str());
        KVX_PZipManager preview(nullptr, nullptr, nullptr);
        ASSERT_TRUE(preview.Init(&command, Listing()));
        RunToEnd(&preview);
        log = LogText(preview.GetProcessLog());
        done = preview.GetProcessFiles();
      }
      if (race) race->Stop();
      ExpectAliceUntouched();
      // Nothing of alice's went into the archive, the copies or a digest.
      if (fs::exists(m_dir.At("out/bob.zip"))) {
        EXPECT_EQ(Shell("unzip -p " + Quote(m_dir.At("out/bob.zip")) + " | tr -d b | wc -c"), "0");
      }
      for (const auto& entry : fs::recursive_directory_iterator(m_dir.At("out"))) {
        if (entry.is_regular_file() && entry.path().extension() != ".zip") {
          EXPECT_EQ(ReadAll(entry.path()), std::string(kSize, 'b')) << entry.path();
        }
      }
      for (const std::string& digest : digests) EXPECT_NE(digest, digestOfA);
      if (!run.race) {
        // The plain runs do all of it.
        EXPECT_EQ(done, static_cast<uint32_t>(kFiles)) << log;
        EXPECT_EQ(log.find("Refused"), std::string::npos) << log;
      } else if (done < static_cast<uint32_t>(kFiles)) {
        // What was not done was refused with the reason.
        EXPECT_NE(log.find("Refused"), std::string::npos) << log;
      }
    }
}

// A destination chosen as bob's folder: bob renames alice's folder onto its
// name before the run starts, or exchanges the two all through a copy.
TEST_F(HeldWalkTest, AChosenDestinationIsTheOneWrittenTo) {
  const std::string drop = m_dir.At("proj/drop");
  const std::string alice = m_dir.At("proj/alice");
  for (const char* engine : {"copy", "move", "compress"})
    for (int racing : {0, 1}) {
      SCOPED_TRACE(std::string(engine) + (racing ? ", racing" : ", renamed before the start"));
      fs::remove_all(m_dir.At("proj"));
      fs::remove_all(m_dir.At("out"));
      SetUp();
      // Root's own files are what is copied: owner root, 0600.
      fs::create_directories(m_dir.At("out/src"));
      for (int i = 0; i < kFiles; ++i) {
        WriteAll(m_dir.At("out/src/" + Name(i)), "root's " + Name(i));
        ASSERT_EQ(chmod(m_dir.At("out/src/" + Name(i)).c_str(), 0600), 0);
      }
      auto chosen = std::make_shared<KVX_SafePath>();
      ASSERT_EQ(chosen->HoldDest(drop.c_str()), 1);
      std::unique_ptr<Exchanger> race;
      if (racing) {
        race = std::make_unique<Exchanger>(drop, alice);
        ASSERT_TRUE(race->Running());
      } else {
        ASSERT_EQ(rename(drop.c_str(), (drop + ".old").c_str()), 0);
        ASSERT_EQ(rename(alice.c_str(), drop.c_str()), 0);
      }
      std::string log;
      if (std::string(engine) == "compress") {
        KVX_ZipCommand command(nullptr);
        command.AddInputDir(m_dir.At("out/src").c_str());
        command.SetDestDir(drop.c_str());
        command.SetDestFile("drop-only");
        command.SetHeldDest(chosen);
        KVX_ZipManager zip(nullptr, nullptr, nullptr);
        ASSERT_TRUE(zip.Init(&command, KVX_Listing::UserNamedPaths()));
        RunToEnd(&zip);
        log = LogText(zip.GetProcessLog());
      } else {
        KVX_CopyCommand command(nullptr);
        command.AddInputDir(m_dir.At("out/src").c_str());
        command.SetDestDir(drop.c_str());
        command.SetMove(std::string(engine) == "move");
        command.SetOverwriteMode(2);
        command.SetHeldDest(chosen);
        KVX_CopyManager copy(nullptr, nullptr, nullptr);
        ASSERT_EQ(copy.Init(&command, nullptr, KVX_Listing::UserNamedPaths()), 1);
        ASSERT_EQ(copy.StartProcess(), 1);
        copy.Wait(KVX_INFINITE);
        log = LogText(copy.GetProcessLog());
      }
      if (race) race->Stop();
      ExpectAliceUntouched();
      if (!racing) {
        EXPECT_NE(log.find("Not the destination folder chosen"), std::string::npos) << log;
        // Put back for the next case.
        ASSERT_EQ(rename(drop.c_str(), alice.c_str()), 0);
        ASSERT_EQ(rename((drop + ".old").c_str(), drop.c_str()), 0);
      }
    }
}

// Root chooses his own folder in the shared folder while bob exchanges it
// with alice's (before the choice, or all through the choice and the run):
// the folder held may be alice's, and then the run is refused in words and
// writes nothing there. Without the exchange, root's folder gets the files.
TEST_F(HeldWalkTest, AFolderHeldWhileNamesWereExchangedMustBeRootsOrTheFilesOwners) {
  const std::string mine = m_dir.At("proj/rootdrop");
  const std::string alice = m_dir.At("proj/alice");
  for (const char* engine : {"copy", "move", "compress"})
    for (int step : {0, 1, 2}) {  // renamed before the choice, racing, plain
      SCOPED_TRACE(std::string(engine) + " " + std::to_string(step));
      fs::remove_all(m_dir.At("proj"));
      fs::remove_all(m_dir.At("out"));
      SetUp();
      MakeDir("proj/rootdrop", 0, 0, 0755);
      fs::create_directories(m_dir.At("out/src"));
      for (int i = 0; i < kFiles; ++i) {
        WriteAll(m_dir.At("out/src/" + Name(i)), "root's " + Name(i));
        ASSERT_EQ(chmod(m_dir.At("out/src/" + Name(i)).c_str(), 0600), 0);
      }
      std::unique_ptr<Exchanger> race;
      if (step == 0) {
        ASSERT_EQ(rename(mine.c_str(), (mine + ".old").c_str()), 0);
        ASSERT_EQ(rename(alice.c_str(), mine.c_str()), 0);
      } else if (step == 1) {
        race = std::make_unique<Exchanger>(mine, alice);
        ASSERT_TRUE(race->Running());
      }
      auto chosen = std::make_shared<KVX_SafePath>();
      ASSERT_EQ(chosen->HoldDest(mine.c_str()), 1);
      std::string log;
      if (std::string(engine) == "compress") {
        KVX_ZipCommand command(nullptr);
        command.AddInputDir(m_dir.At("out/src").c_str());
        command.SetDestDir(mine.c_str());
        command.SetDestFile("drop-only");
        command.SetHeldDest(chosen);
        KVX_ZipManager zip(nullptr, nullptr, nullptr);
        ASSERT_TRUE(zip.Init(&command, KVX_Listing::UserNamedPaths()));
        RunToEnd(&zip);
        log = LogText(zip.GetProcessLog());
      } else {
        KVX_CopyCommand command(nullptr);
        command.AddInputDir(m_dir.At("out/src").c_str());
        command.SetDestDir(mine.c_str());
        command.SetMove(std::string(engine) == "move");
        command.SetOverwriteMode(2);
        command.SetHeldDest(chosen);
        KVX_CopyManager copy(nullptr, nullptr, nullptr);
        ASSERT_EQ(copy.Init(&command, nullptr, KVX_Listing::UserNamedPaths()), 1);
        ASSERT_EQ(copy.StartProcess(), 1);
        copy.Wait(KVX_INFINITE);
        log = LogText(copy.GetProcessLog());
      }
      if (race) race->Stop();
      ExpectAliceUntouched();
      if (step == 0) {
        EXPECT_NE(log.find("Refused: the destination " + mine + " is a folder of user nobody, in a folder that group "
                           "nogroup may write"),
                  std::string::npos)
            << log;
        ASSERT_EQ(rename(mine.c_str(), alice.c_str()), 0);
        ASSERT_EQ(rename((mine + ".old").c_str(), mine.c_str()), 0);
      }
      if (step == 2) {
        EXPECT_FALSE(fs::is_empty(mine)) << log;
      }
    }
}

// Without a swap the chosen destination gets the copy; a link of bob's
// keeps its owner; a Compress and Move leaves a file system mounted inside
// the folder where it is, and packs none of it.
// Root chooses bob's file; before the run bob puts alice's folder at its name
// (the shared folder lets him rename both). The copy and the move reach the
// name again and refuse what is no longer the file chosen: nothing of
// alice's is copied or taken away. The comparison reads only regular files:
// bob's FIFO at a name compared is refused, not read as an empty file.
TEST_F(HeldWalkTest, AChosenFileReplacedByAFolderOrAFifoIsNotActedOn) {
  const std::string pick = m_dir.At("proj/pick");
  const std::string alice = m_dir.At("proj/alice");
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move" : "copy");
    fs::remove_all(m_dir.At("out"));
    fs::create_directories(m_dir.At("out"));
    MakeFile("proj/pick", kBob, kTeam, 0644, "bob's file");
    KVX_CopyCommand command(nullptr);
    command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, pick.c_str());
    command.SetDestDir(m_dir.At("out").c_str());
    command.SetMove(move);
    KVX_CopyManager copy(nullptr, nullptr, nullptr);
    ASSERT_EQ(copy.Init(&command, nullptr, KVX_Listing::UserNamedPaths()), 1);
    ASSERT_EQ(unlink(pick.c_str()), 0);
    ASSERT_EQ(rename(alice.c_str(), pick.c_str()), 0);
    ASSERT_EQ(copy.StartProcess(), 1);
    copy.Wait(KVX_INFINITE);
    const std::string log = LogText(copy.GetProcessLog());
    ASSERT_EQ(rename(pick.c_str(), alice.c_str()), 0);
    EXPECT_NE(log.find("Chosen as a file, now a directory"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_empty(m_dir.At("out")));
    ExpectAliceUntouched();
  }
  // Without the exchange the file chosen is copied.
  MakeFile("proj/pick", kBob, kTeam, 0644, "bob's file");
  {
    KVX_CopyCommand command(nullptr);
    command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, pick.c_str());
    command.SetDestDir(m_dir.At("out").c_str());
    KVX_CopyManager copy(nullptr, nullptr, nullptr);
    ASSERT_EQ(copy.Init(&command, nullptr, KVX_Listing::UserNamedPaths()), 1);
    ASSERT_EQ(copy.StartProcess(), 1);
    copy.Wait(KVX_INFINITE);
    EXPECT_EQ(ReadAll(m_dir.At("out/pick")), "bob's file") << LogText(copy.GetProcessLog());
  }
  const std::string fifo = m_dir.At("proj/fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(lchown(fifo.c_str(), kBob, kTeam), 0);
  KVX_FileComparator comparator;
  EXPECT_EQ(comparator.Compare(pick.c_str(), fifo.c_str()), 0);
  EXPECT_EQ(comparator.GetStatusCode(), static_cast<uint32_t>(EINVAL));
  EXPECT_EQ(comparator.Compare(pick.c_str(), m_dir.At("out/pick").c_str()), 1);
  EXPECT_DOUBLE_EQ(comparator.GetSimilarity(), 100.0);
}

TEST_F(HeldWalkTest, PlainRunsLinksAndMountPoints) {
  const std::string bob = m_dir.At("proj/bob");
  ASSERT_EQ(symlink("f000", (bob + "/link").c_str()), 0);
  ASSERT_EQ(lchown((bob + "/link").c_str(), kBob, kTeam), 0);
  KVX_Listing listing = Listing();
  listing.Add(bob + "/link", 0, "daemon", 0, 0);
  {
    KVX_CopyCommand command(nullptr);
    command.AddInputDir(bob.c_str());
    command.SetDestDir(m_dir.At("out").c_str());
    command.SetHeldDest([&] {
      auto held = std::make_shared<KVX_SafePath>();
      return held->HoldDest(m_dir.At("out").c_str()) ? held : nullptr;
    }());
    KVX_CopyManager copy(nullptr, nullptr, nullptr);
    ASSERT_EQ(copy.Init(&command, nullptr, std::move(listing)), 1);
    ASSERT_EQ(copy.StartProcess(), 1);
    copy.Wait(KVX_INFINITE);
    EXPECT_EQ(copy.GetErrorFiles(), 0u) << LogText(copy.GetProcessLog());
    EXPECT_EQ(copy.GetCopyFiles(), static_cast<uint32_t>(kFiles + 1));
    struct stat st;
    ASSERT_EQ(lstat(m_dir.At("out/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(st.st_uid, kBob);
    EXPECT_EQ(st.st_gid, kTeam);
  }
  const std::string mount = bob + "/mnt";
  fs::create_directories(mount);
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteAll(mount + "/m.txt", "mounted");
  KVX_Listing withMount = Listing();
  withMount.Add(mount, 1, "root", 0, 0);
  withMount.Add(mount + "/m.txt", 0, "root", 1, 7);
  KVX_ZipCommand command(nullptr);
  command.AddInputDir(bob.c_str());
  command.SetDestDir(m_dir.At("out").c_str());
  command.SetDestFile("moved.zip");
  command.SetMove(1);
  KVX_ZipManager zip(nullptr, nullptr, nullptr);
  ASSERT_TRUE(zip.Init(&command, std::move(withMount)));
  RunToEnd(&zip);
  const std::string log = LogText(zip.GetProcessLog());
  const std::string entries = Shell("unzip -Z1 " + Quote(m_dir.At("out/moved.zip")));
  const bool stays = fs::exists(mount + "/m.txt");
  umount2(mount.c_str(), MNT_DETACH);
  EXPECT_TRUE(stays);
  EXPECT_EQ(entries.find("m.txt"), std::string::npos) << entries;
  EXPECT_NE(entries.find("bob/f000"), std::string::npos) << entries;
  EXPECT_NE(log.find(mount + ": Not moved: another file system is mounted here; a move never crosses a mount point\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("cross-device"), std::string::npos) << log;
}

}  // namespace
