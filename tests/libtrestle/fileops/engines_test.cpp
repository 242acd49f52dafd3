// The delete, zip, compression preview and signature engines on real
// temporary trees: links are never followed, nothing outside the selection
// goes, archives are whole before a source is removed, and the numbers
// agree with the system's own tools.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libplinth/KVX_Listing.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSize.h"
#include "libtrestle/copy/KVX_CopyManager.h"
#include "libtrestle/fileops/KVX_DelManager.h"
#include "libtrestle/fileops/KVX_FileComparator.h"
#include "libtrestle/fileops/KVX_HashManager.h"
#include "libtrestle/fileops/KVX_PZipManager.h"
#include "libtrestle/fileops/KVX_ZipManager.h"
#include "tests/libtrestle/fileops/fileops_fixture.h"

namespace {

using namespace fileops_test;

// Bytes that compress somewhat, and differ per seed.
std::string Text(size_t size, unsigned seed) {
  std::string bytes;
  // Reserving up front avoids repeated regrowth. The loop below can still run a few bytes past
  // this size, because it adds whole words.
  bytes.reserve(size);
  // Unsigned arithmetic wraps on overflow, so a given seed yields the same bytes in every run. The
  // added 1 gives seed 0 a nonzero start.
  unsigned state = seed * 2654435761u + 1;
  while (bytes.size() < size) {
    state = state * 1103515245u + 12345u;
    // Words are drawn from the higher bits because the low bits of such a generator repeat
    // quickly. With seed 0 the first state is 1103527590: shifted by 16 it is 16838, and 16838 %
    // 97 is 57. Shifted by 8 it is 4310654, whose remainder by 5 is 4, so the text opens with
    // "word57 ".
    bytes += "word" + std::to_string((state >> 16) % 97) + ((state >> 8) % 5 == 0 ? "\n" : " ");
  }
  // Cuts the last word off at the exact length. For size 0 the loop never ran and the result is
  // empty.
  bytes.resize(size);
  return bytes;
}

// Collects files and directories alike, as paths relative to dir, so comparing the set with an
// expected one also exposes leftovers. The iterator lists links to directories but does not enter
// them by default, and it throws when dir cannot be opened.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    names.insert(fs::relative(entry.path(), dir).string());
  return names;
}

// Runs the delete twice, first plain and then with wiping on a smaller tree that is built again in
// between. Everything under outside/ is reachable from the inputs through links only, and must
// have the same contents after both passes.
TEST(DelManager, RemovesLinksNeverWhatTheyPointTo) {
  TempDir dir;
  WriteAll(dir.At("outside/keep/kept.txt"), "kept");
  WriteAll(dir.At("outside/target.txt"), "target");
  WriteAll(dir.At("outside/hard.txt"), "hard link");
  WriteAll(dir.At("tree/a.txt"), "a");
  WriteAll(dir.At("tree/sub/b.txt"), "bb");
  WriteAll(dir.At("tree/sub/deep/c.txt"), "ccc");
  ASSERT_EQ(symlink(dir.At("outside/keep").c_str(), dir.At("tree/sub/dirlink").c_str()), 0);
  ASSERT_EQ(symlink(dir.At("outside/target.txt").c_str(), dir.At("tree/filelink").c_str()), 0);
  // A hard link is a second name for the same data, so zeroing tree/hard.txt before removal would
  // also zero outside/hard.txt. Plain deletion only drops one name.
  ASSERT_EQ(link(dir.At("outside/hard.txt").c_str(), dir.At("tree/hard.txt").c_str()), 0);
  // Opening a FIFO normally blocks until the other end is opened, so an engine that tried to read
  // this entry like a file could hang.
  ASSERT_EQ(mkfifo(dir.At("tree/fifo").c_str(), 0600), 0);
  // A link given as an input goes as a link too.
  ASSERT_EQ(symlink(dir.At("outside").c_str(), dir.At("inputlink").c_str()), 0);

  for (int wipe : {0, 1}) {
    SCOPED_TRACE(wipe);
    // The first pass removed the whole tree, so the links are put back here. The large file gives
    // the wipe something to overwrite whose old contents are easy to tell from zeros.
    if (wipe) {
      WriteAll(dir.At("tree/wiped.txt"), std::string(100000, 'w'));
      fs::create_directories(dir.At("tree/sub"));
      ASSERT_EQ(symlink(dir.At("outside/keep").c_str(), dir.At("tree/sub/dirlink").c_str()), 0);
      ASSERT_EQ(link(dir.At("outside/hard.txt").c_str(), dir.At("tree/hard.txt").c_str()), 0);
    }
    // The wiped file's bytes, seen through a descriptor opened before.
    const int held = wipe ? open(dir.At("tree/wiped.txt").c_str(), O_RDONLY) : -1;
    KVX_DelCommand command(nullptr);
    command.AddInputDir(dir.At("tree").c_str());
    // The link to outside/ went in the first pass, so naming it again would only add a missing
    // input to the log.
    if (!wipe) command.AddInputDir(dir.At("inputlink").c_str());
    command.SetDeleteEmptyDirs(1);
    command.SetWipe(wipe);
    command.SetWipeMode(KVX_WIPE_ZEROS);
    KVX_DelManager manager(nullptr, nullptr, nullptr);
    ASSERT_TRUE(manager.Init(&command, nullptr, KVX_Listing::UserNamedPaths()));
    // Wiping leaves a note on the file it would not overwrite.
    EXPECT_EQ(RunToEnd(&manager), wipe ? KVX_PROC_COMPLETED_ERRORS : KVX_PROC_COMPLETED)
        << LogText(manager.GetProcessLog());
    if (wipe) {
      EXPECT_NE(LogText(manager.GetProcessLog()).find(dir.At("tree/hard.txt")), std::string::npos);
    }
    // symlink_status looks at the entry itself. Following links instead would report a leftover
    // link with no target as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.At("tree"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.At("inputlink"))));
    EXPECT_EQ(ReadAll(dir.At("outside/keep/kept.txt")), "kept");
    EXPECT_EQ(ReadAll(dir.At("outside/target.txt")), "target");
    EXPECT_EQ(ReadAll(dir.At("outside/hard.txt")), "hard link") << "a file with another name is not overwritten";
    // One field for each input that was removed: the tree and the link in the first pass, the tree
    // alone in the second. The hard link left unwiped does not keep the tree out of the results,
    // since its name was still removed.
    EXPECT_EQ(manager.GetResults()->GetFieldCount(), wipe ? 1u : 2u);
    if (wipe) {
      // The buffer starts as 'x' so that the zeros compared below can only have come from the
      // read. The open descriptor keeps the file's data reachable after its name is gone, which
      // shows what the wipe left behind.
      std::string seen(100000, 'x');
      ASSERT_EQ(pread(held, seen.data(), seen.size(), 0), 100000);
      close(held);
      EXPECT_EQ(seen, std::string(100000, '\0'));
    } else {
      EXPECT_EQ(manager.GetTotalFiles(), 8u);  // 4 files, 2 links, the FIFO, the input link
      // The sizes of a.txt, b.txt, c.txt and hard.txt, 15 bytes in all. Links and the FIFO add to
      // the file count but not to the space.
      EXPECT_EQ(manager.GetTotalSpace(), 1u + 2 + 3 + 9);
      char line[260];
      manager.BuildProgressString(line, sizeof(line));
      // rfind with position 0 can match only at the start, so this is a prefix test. The rest of
      // the line is left open.
      EXPECT_EQ(std::string(line).rfind("Deleted: 8 Files, ", 0), 0u) << line;
      // Brings the tree directory back for the wiping pass, which then fills this file with its
      // real contents.
      WriteAll(dir.At("tree/wiped.txt"), "");
    }
  }
}

TEST(DelManager, RefusesRootAndMountPointsAndLogsWhatIsMissing) {
  TempDir dir;
  WriteAll(dir.At("mnt/under.txt"), "under");
  // Mounting needs privileges. Where it is refused, the flag stays false and the steps that depend
  // on this mount are skipped, while the rest of the test still runs.
  const bool mounted = mount("tmpfs", dir.At("mnt").c_str(), "tmpfs", 0, "size=1m") == 0;
  if (mounted) WriteAll(dir.At("mnt/on.txt"), "on the mounted disk");
  WriteAll(dir.At("tree/mnt2/x"), "x");
  WriteAll(dir.At("tree/a"), "a");
  // The mount covers tree/mnt2, so x is hidden while it lasts and y lives on the mounted disk
  // only.
  const bool inner = mount("tmpfs", dir.At("tree/mnt2").c_str(), "tmpfs", 0, "size=1m") == 0;
  if (inner) WriteAll(dir.At("tree/mnt2/y"), "y");

  KVX_DelCommand command(nullptr);
  // The root directory is named directly, next to a path that does not exist. Each has to produce
  // a log entry that starts with its path, without keeping the engine from working on the other
  // inputs.
  command.AddInputDir("/");
  command.AddInputDir(dir.At("missing").c_str());
  if (mounted) command.AddInputDir(dir.At("mnt").c_str());
  command.AddInputDir(dir.At("tree").c_str());
  command.SetDeleteEmptyDirs(1);
  command.SetStreamCount(3);  // inputs shared among workers
  KVX_DelManager manager(nullptr, nullptr, nullptr);
  ASSERT_TRUE(manager.Init(&command, nullptr, KVX_Listing::UserNamedPaths()));
  EXPECT_EQ(RunToEnd(&manager), KVX_PROC_COMPLETED_ERRORS);
  const std::string log = LogText(manager.GetProcessLog());
  EXPECT_NE(log.find("/: "), std::string::npos) << log;
  EXPECT_NE(log.find(dir.At("missing") + ": "), std::string::npos) << log;
  EXPECT_TRUE(fs::exists("/tmp"));
  if (mounted) {
    EXPECT_EQ(ReadAll(dir.At("mnt/on.txt")), "on the mounted disk");
    // A lazy unmount succeeds even while something still holds the disk, so no mount is left in
    // the temporary tree. The check before it is an EXPECT, because an ASSERT would return early
    // and skip this call.
    umount2(dir.At("mnt").c_str(), MNT_DETACH);
  }
  // The tree is the last input, so its plain file being gone shows that the refused and missing
  // inputs ahead of it did not end the run.
  EXPECT_FALSE(fs::exists(dir.At("tree/a")));
  if (inner) {
    EXPECT_EQ(ReadAll(dir.At("tree/mnt2/y")), "y") << "a disk mounted inside the tree is left alone";
    umount2(dir.At("tree/mnt2").c_str(), MNT_DETACH);
  }
  // Only the inputs that went whole are named in the results.
  EXPECT_EQ(manager.GetResults()->GetFieldCount(), 0u);
}

TEST(ZipManager, ArchivesTestWholeWithRelativeNames) {
  TempDir dir;
  WriteAll(dir.At("src/a.txt"), Text(50000, 1));
  WriteAll(dir.At("src/sub/b.txt"), Text(3000, 2));
  WriteAll(dir.At("src/empty.txt"), "");
  WriteAll(dir.At("single.txt"), "one file");
  // The link points outside the selection. Archiving its target would add a fifth entry, and the
  // exact set compared below would no longer match.
  ASSERT_EQ(symlink("/etc/hostname", dir.At("src/link").c_str()), 0);
  fs::create_directories(dir.At("out"));
  // The same inputs go through both layouts. The entry names must come out equal whether they
  // share one archive or are spread over two.
  for (uint32_t mode : {KVX_ZIP_DEST_ONE_ARCHIVE, KVX_ZIP_DEST_PER_INPUT}) {
    SCOPED_TRACE(mode);
    KVX_ZipCommand command(nullptr);
    command.AddInputDir(dir.At("src").c_str());
    command.AddInputDir(dir.At("single.txt").c_str());
    command.SetDestDir(dir.At("out").c_str());
    command.SetDestFile("all.zip");
    command.SetDestMode(mode);
    command.SetZipLevel(9);
    command.SetStreamCount(2);
    KVX_ZipManager manager(nullptr, nullptr, nullptr);
    ASSERT_TRUE(manager.Init(&command, KVX_Listing::UserNamedPaths()));
    // The link is passed over with a log entry.
    EXPECT_EQ(RunToEnd(&manager), KVX_PROC_COMPLETED_ERRORS) << LogText(manager.GetProcessLog());
    EXPECT_NE(LogText(manager.GetProcessLog()).find(dir.At("src/link")), std::string::npos);
    // The empty file counts like the others, and the skipped link does not: a.txt, sub/b.txt,
    // empty.txt and single.txt.
    EXPECT_EQ(manager.GetProcessedFiles(), 4u);
    char line[260];
    manager.BuildProgressString(line, sizeof(line));
    EXPECT_EQ(std::string(line).rfind("Compressed: 4 Files, ", 0), 0u) << line;
    std::set<std::string> entries;
    // With one archive per input, the names come from the inputs rather than from the destination
    // file set above. The full name is kept, extension included, so single.txt becomes
    // single.txt.zip.
    std::vector<std::string> archives = mode == KVX_ZIP_DEST_ONE_ARCHIVE
                                            ? std::vector<std::string>{dir.At("out/all.zip")}
                                            : std::vector<std::string>{dir.At("out/src.zip"), dir.At("out/single.txt.zip")};
    EXPECT_EQ(Names(dir.At("out")).size(), archives.size()) << "no temporary file left";
    for (const std::string& archive : archives) {
      // unzip -t reads every entry and checks its stored CRC, so exit code 0 means the archive is
      // readable from end to end.
      EXPECT_EQ(system(("unzip -tqq " + Quote(archive)).c_str()), 0) << archive;
      // Prints bare entry names, one per line. Directory entries would be listed too, so the
      // comparison below also requires that the archives hold none.
      std::string listed = Shell("unzip -Z1 " + Quote(archive));
      size_t start = 0;
      while (start < listed.size()) {
        size_t end = listed.find('\n', start);
        // The last line may lack its newline. It then ends at the end of the text, and start moves
        // past it, which ends the loop.
        if (end == std::string::npos) end = listed.size();
        entries.insert(listed.substr(start, end - start));
        start = end + 1;
      }
    }
    EXPECT_EQ(entries, (std::set<std::string>{"src/a.txt", "src/sub/b.txt", "src/empty.txt", "single.txt"}));
    // The first archive holds src in both layouts. Both md5sum calls read standard input and so
    // print the same placeholder for the name, which lets the whole output be compared.
    EXPECT_EQ(Shell("unzip -p " + Quote(archives[0]) + " src/a.txt | md5sum"), Shell("md5sum < " + Quote(dir.At("src/a.txt"))));
    // Clears the archives of this layout, because the count of names in the next round would
    // otherwise include them.
    fs::remove_all(dir.At("out"));
    fs::create_directories(dir.At("out"));
  }
}

TEST(ZipManager, AnArchiveWrittenInsideItsInputIsNotPutIntoItself) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) WriteAll(dir.At("src/f" + std::to_string(i)), Text(20000, i));
  KVX_ZipCommand command(nullptr);
  command.AddInputDir(dir.At("src").c_str());
  // The destination is the input directory itself, so the growing archive, or a temporary form of
  // it, can turn up while the engine is still listing files.
  command.SetDestDir(dir.At("src").c_str());
  command.SetDestFile("self.zip");
  KVX_ZipManager manager(nullptr, nullptr, nullptr);
  ASSERT_TRUE(manager.Init(&command, KVX_Listing::UserNamedPaths()));
  EXPECT_EQ(RunToEnd(&manager), KVX_PROC_COMPLETED) << LogText(manager.GetProcessLog());
  EXPECT_EQ(system(("unzip -tqq " + Quote(dir.At("src/self.zip"))).c_str()), 0);
  const std::string listed = Shell("unzip -Z1 " + Quote(dir.At("src/self.zip")));
  EXPECT_EQ(listed.find("self.zip"), std::string::npos) << listed;
  // Exactly the files made above. An archive picked up under a temporary name would pass the name
  // search but raise this count.
  EXPECT_EQ(manager.GetProcessedFiles(), 40u);
}

// Shared between the test and the progress callback. The test fills in the sources before the run,
// the callback looks for them during it, and the test reads the flag once the run has ended.
struct MoveWatch {
  std::vector<std::string> sources;
  // Goes from true to false only, so a source found missing in a single call is still known at the
  // end.
  bool allPresent = true;
  // Static, so that it can be passed as a plain function pointer, with the object arriving through
  // data. It returns 1 whatever it finds, and reports a missing source through the flag alone.
  static int Check(tagKVX_ZIP_PROGRESS_INFO* /*info*/, void* data) {
    auto* watch = static_cast<MoveWatch*>(data);
    for (const std::string& source : watch->sources)
      if (!fs::exists(source)) watch->allPresent = false;
    return 1;
  }
};

TEST(ZipManager, MoveRemovesSourcesOnlyOnceTheArchiveClosed) {
  TempDir dir;
  MoveWatch watch;
  for (int i = 0; i < 6; ++i) {
    // Even numbers go to d0 and odd ones to d1, three files each, so the move has several
    // directories to empty.
    watch.sources.push_back(dir.At("src/d" + std::to_string(i % 2) + "/f" + std::to_string(i)));
    WriteAll(watch.sources.back(), Text(2000 + 100 * i, i));
  }
  KVX_ZipCommand command(nullptr);
  command.AddInputDir(dir.At("src").c_str());
  // The archive goes beside src, not into it, so that src can disappear completely.
  command.SetDestDir(dir.Path().c_str());
  command.SetDestFile("moved.zip");
  command.SetMove(1);
  KVX_ZipManager manager(nullptr, nullptr, nullptr);
  manager.SetProgressCallback(&MoveWatch::Check, &watch);
  ASSERT_TRUE(manager.Init(&command, KVX_Listing::UserNamedPaths()));
  EXPECT_EQ(RunToEnd(&manager), KVX_PROC_COMPLETED) << LogText(manager.GetProcessLog());
  EXPECT_TRUE(watch.allPresent) << "a source went before its archive was finished";
  EXPECT_EQ(system(("unzip -tqq " + Quote(dir.At("moved.zip"))).c_str()), 0);
  for (const std::string& source : watch.sources) EXPECT_FALSE(fs::exists(source)) << source;
  EXPECT_FALSE(fs::exists(dir.At("src"))) << "emptied directories go with the move";
  EXPECT_EQ(manager.GetResults()->GetFieldCount(), 1u);
}

TEST(ZipManager, AnUnwritableDestinationKeepsEverySourceAndLeavesNoArchive) {
  TempDir dir;
  WriteAll(dir.At("src/a"), Text(1000, 1));
  WriteAll(dir.At("src/b"), Text(1000, 2));
  // A plain file in the path makes creating blocker/out fail for every user. Permission bits would
  // not do, since a privileged user passes them.
  WriteAll(dir.At("blocker"), "a file where a directory should be");
  KVX_ZipCommand command(nullptr);
  command.AddInputDir(dir.At("src").c_str());
  command.SetDestDir(dir.At("blocker/out").c_str());
  command.SetDestFile("x.zip");
  command.SetMove(1);
  KVX_ZipManager manager(nullptr, nullptr, nullptr);
  ASSERT_TRUE(manager.Init(&command, KVX_Listing::UserNamedPaths()));
  EXPECT_EQ(RunToEnd(&manager), KVX_PROC_FAILED);
  // The whole tree is compared, so this covers both halves of the promise: the sources are still
  // there although a move was asked for, and no partial archive or new directory remains.
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"src", "src/a", "src/b", "blocker"}));
  EXPECT_EQ(manager.GetResults()->GetFieldCount(), 0u);

  KVX_ZipCommand split(nullptr);
  split.AddInputDir(dir.At("src").c_str());
  split.SetDestDir(dir.Path().c_str());
  split.SetDestFile("x.zip");
  split.SetSplitToVolumes(1);
  // The refusal comes from Init, before any run is started. The manager used here has already been
  // through a failed run.
  EXPECT_FALSE(manager.Init(&split, KVX_Listing::UserNamedPaths())) << "volumes are not offered";
}

// Builds the files shared by the signature and preview tests. Sizes run from empty and a single
// byte up to 1 MiB, with 300001 as one that is not a round block size.
std::vector<std::string> SampleFiles(const TempDir& dir) {
  std::vector<std::string> files;
  const size_t sizes[] = {0, 1, 1000, 65536, 300001, 1 << 20};
  for (size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
    files.push_back(dir.At("tree/s" + std::to_string(i % 2) + "/file" + std::to_string(i)));
    // Even indexes get mixed text and odd ones a single repeated letter, so compression ratios
    // differ widely. File 3, for example, is 65536 times 'd' and sits in tree/s1.
    WriteAll(files.back(), i % 2 == 0 ? Text(sizes[i], i) : std::string(sizes[i], char('a' + i)));
  }
  return files;
}

TEST(HashManager, SignaturesAgreeWithTheSystemTools) {
  TempDir dir;
  const std::vector<std::string> files = SampleFiles(dir);
  const struct {
    uint32_t type;
    const char* tool;  // prints the hex digest of the file named at the end
  } cases[] = {
      {KVX_SIG_MD5, "md5sum"},
      {KVX_SIG_SHA1, "sha1sum"},
      {KVX_SIG_SHA256, "sha256sum"},
      {KVX_SIG_SHA512, "sha512sum"},
      {KVX_SIG_CRC32, nullptr},
  };
  // CRC-32 of every file in one interpreter run (they start slowly).
  std::string all;
  // Every path is quoted and preceded by a space, so the string can be appended straight to a
  // command. The outputs come back in this same order.
  for (const std::string& file : files) all += " " + Quote(file);
  std::map<std::string, std::string> crc;
  {
    const std::string lines = Shell(
        "python3 -c \"import sys,zlib;[print('%08x' % zlib.crc32(open(p,'rb').read())) for p in sys.argv[1:]]\"" + all);
    size_t at = 0;
    for (const std::string& file : files) {
      crc[file] = lines.substr(at, 8);
      // A line is eight hex digits, padded with zeros, plus a newline. The value for file number k
      // therefore starts at 9 * k.
      at += 9;
    }
  }
  for (const auto& one : cases) {
    SCOPED_TRACE(one.tool != nullptr ? one.tool : "crc");
    KVX_HashCommand command(nullptr);
    command.AddInputDir(dir.At("tree").c_str());
    command.SetSignatureType(one.type);
    command.SetProcessThreads(one.type % 2 == 0 ? 3 : 1);
    KVX_HashManager manager(nullptr, nullptr, nullptr);
    ASSERT_TRUE(manager.Init(&command));
    ASSERT_EQ(RunToEnd(&manager), KVX_PROC_COMPLETED) << LogText(manager.GetProcessLog());
    KVX_HashReport* report = manager.GetHashReport();
    ASSERT_EQ(report->GetSignatureCount(), files.size());
    // Keyed by path, because with several threads the order of the signatures need not follow the
    // order of the files.
    std::map<std::string, std::string> found;
    for (uint32_t i = 0; i < report->GetSignatureCount(); ++i) {
      tagKVX_HASH_SIGNATURE record;
      ASSERT_TRUE(report->GetSignature(i, &record));
      found[record.path] = record.GetHex();
    }
    for (const std::string& file : files) {
      std::string expected = one.tool != nullptr ? Shell(std::string(one.tool) + " " + Quote(file)) : crc[file];
      // The tools print the digest, spaces and then the path, so the text is cut at the first
      // space. A CRC value has no space; find then returns npos and the value stays whole.
      expected = expected.substr(0, expected.find(' '));
      EXPECT_EQ(found[file], expected) << file;
    }
    EXPECT_EQ(manager.GetResults()->GetFieldCount(), 1u);
  }
}

TEST(PZipManager, CompressedSizesAgreeWithRawDeflate) {
  TempDir dir;
  const std::vector<std::string> files = SampleFiles(dir);
  for (uint32_t level : {1u, 6u, 9u}) {
    SCOPED_TRACE(level);
    KVX_PZipCommand command(nullptr);
    command.AddInputDir(dir.At("tree").c_str());
    command.SetZipLevel(level);
    command.SetStreamCount(4);
    // Fewer than the six sample files, which separates the list kept in the report from the totals
    // that cover all files.
    command.SetMaxResults(3);
    KVX_PZipManager manager(nullptr, nullptr, nullptr);
    ASSERT_TRUE(manager.Init(&command, KVX_Listing::UserNamedPaths()));
    ASSERT_EQ(RunToEnd(&manager), KVX_PROC_COMPLETED) << LogText(manager.GetProcessLog());
    std::map<std::string, uint64_t> expected;
    uint64_t compressed = 0;
    std::string all;
    for (const std::string& file : files) all += " " + Quote(file);
    // The window value -15 asks zlib for raw deflate with neither header nor checksum, so the
    // printed lengths are those of the compressed data alone. The newlines and leading spaces
    // inside the string are Python syntax and must stay as they are.
    std::istringstream sizes(Shell("python3 -c \"import sys,zlib\nfor p in sys.argv[1:]:\n c=zlib.compressobj(" +
                                   std::to_string(level) +
                                   ",zlib.DEFLATED,-15)\n print(len(c.compress(open(p,'rb').read())+c.flush()))\"" +
                                   all));
    for (const std::string& file : files) {
      sizes >> expected[file];
      compressed += expected[file];
    }
    // Summed over all six files, including those that did not make it into the list of three.
    EXPECT_EQ(manager.GetCompressSpace(), compressed);
    KVX_PZipReport* report = manager.GetReport();
    EXPECT_EQ(report->GetType(), 209u);
    EXPECT_EQ(report->GetTotalFiles(), files.size());
    ASSERT_EQ(report->GetFileCount(), 3u);
    // Starts at the largest value so the first item always passes. Equal savings may follow one
    // another, as the check is less or equal.
    uint64_t last = UINT64_MAX;
    for (auto* item = report->GetFiles()->GetHead(); item != nullptr; item = item->GetNext()) {
      const tagKVX_PZIP_FILE* file = item->GetPayload();
      EXPECT_EQ(file->compressed, expected[file->path]) << file->path;
      EXPECT_LE(file->GetSaved(), last) << "largest saving first";
      last = file->GetSaved();
    }
    EXPECT_EQ(report->GetSavedDiskSpace(), manager.GetSavedDiskSpace());
    char line[400];
    manager.BuildProgressString(line, sizeof(line));
    EXPECT_EQ(std::string(line).rfind("Processed: 6 Files, ", 0), 0u) << line;
    EXPECT_NE(std::string(line).find(" - Compressed: "), std::string::npos) << line;
    EXPECT_NE(std::string(line).find(" - Saved: "), std::string::npos) << line;
  }
}

TEST(FileOpEngine, TheCommandsRulesChooseTheFiles) {
  TempDir dir;
  WriteAll(dir.At("tree/big1"), std::string(5000, 'b'));
  WriteAll(dir.At("tree/sub/big2"), std::string(7000, 'c'));
  WriteAll(dir.At("tree/small"), "s");
  WriteAll(dir.At("tree/sub/small"), "t");
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRuleList rules(nullptr);
  KVX_SearchRule* rule = nullptr;
  ASSERT_TRUE(rules.AddRule(&factory, KVX_RULE_SIZE, &rule, KVX_NO_ID, KVX_NO_ID));
  // The cast holds because the factory was asked for a rule of the size type just above.
  auto* size = static_cast<KVX_SearchRuleSize*>(rule);
  size->SetOperator(KVX_OP_GT);
  // Separates the files clearly: 5000 and 7000 bytes are above the limit, while the two files of
  // one byte are below it.
  size->SetValue(1000);
  size->SetUnit(0);

  KVX_HashCommand hash(nullptr);
  hash.AddInputDir(dir.At("tree").c_str());
  // The same rule list is given to the hash command here and to the delete command later, so both
  // engines are judged by one selection. Hashing comes first, because the delete removes the files
  // it reads.
  ASSERT_TRUE(hash.GetSearchRules()->SetContent(&rules));
  KVX_HashManager hasher(nullptr, nullptr, nullptr);
  ASSERT_TRUE(hasher.Init(&hash));
  ASSERT_EQ(RunToEnd(&hasher), KVX_PROC_COMPLETED) << LogText(hasher.GetProcessLog());
  std::set<std::string> hashed;
  for (uint32_t i = 0; i < hasher.GetSignatureCount(); ++i)
    hashed.insert(hasher.GetHashReport()->GetSignatureList()->GetRecord(i)->path);
  EXPECT_EQ(hashed, (std::set<std::string>{dir.At("tree/big1"), dir.At("tree/sub/big2")}));

  KVX_DelCommand del(nullptr);
  del.AddInputDir(dir.At("tree").c_str());
  del.SetDeleteEmptyDirs(1);
  ASSERT_TRUE(del.GetSearchRules()->SetContent(&rules));
  KVX_DelManager deleter(nullptr, nullptr, nullptr);
  ASSERT_TRUE(deleter.Init(&del, nullptr, KVX_Listing::UserNamedPaths()));
  ASSERT_EQ(RunToEnd(&deleter), KVX_PROC_COMPLETED) << LogText(deleter.GetProcessLog());
  // Removing empty directories is switched on, yet sub stays, because the file the rule left out
  // is still in it.
  EXPECT_EQ(Names(dir.At("tree")), (std::set<std::string>{"small", "sub", "sub/small"}));
  // 5000 + 7000: only files that matched the rule are counted.
  EXPECT_EQ(deleter.GetTotalSpace(), 12000u);
}

TEST(FileOpEngine, PausesContinuesAndStopsOnRequest) {
  TempDir dir;
  for (int i = 0; i < 200; ++i) WriteAll(dir.At("tree/f" + std::to_string(i)), "x");
  KVX_PZipCommand command(nullptr);
  command.AddInputDir(dir.At("tree").c_str());
  command.SetPerfMode(2);  // 50 ms after each file: the run takes seconds
  KVX_PZipManager manager(nullptr, nullptr, nullptr);
  ASSERT_TRUE(manager.Init(&command, KVX_Listing::UserNamedPaths()));
  ASSERT_TRUE(manager.StartProcess());
  // The first run is still active, so the second start is turned down with 0 and leaves that run
  // going.
  EXPECT_EQ(manager.StartProcess(), 0) << "one run at a time";
  ASSERT_TRUE(manager.Pause());
  EXPECT_EQ(manager.GetProcessStatus(), KVX_PROC_PAUSED);
  // A zero timeout only asks whether the run has ended. A paused run has not, so the answer is 0.
  EXPECT_EQ(manager.WaitForEnd(0), 0);
  ASSERT_TRUE(manager.Continue());
  EXPECT_EQ(manager.GetProcessStatus(), KVX_PROC_RUNNING);
  ASSERT_TRUE(manager.StopProcess(1));
  // Read directly after the stop with no wait in between, so the final status must already be set
  // when StopProcess returns.
  EXPECT_EQ(manager.GetProcessStatus(), KVX_PROC_CANCELED) << "the stop joined the run";
  EXPECT_LT(manager.GetProcessFiles(), 200u);
  // The input was only partly processed, and a canceled run does not list it as a result.
  EXPECT_EQ(manager.GetResults()->GetFieldCount(), 0u);
  // The engine runs again after a stop.
  command.SetPerfMode(0);
  ASSERT_TRUE(manager.Init(&command, KVX_Listing::UserNamedPaths()));
  EXPECT_EQ(RunToEnd(&manager), KVX_PROC_COMPLETED);
  // Exactly 200 again: Init starts the counters afresh, so files handled before the stop are not
  // added.
  EXPECT_EQ(manager.GetProcessFiles(), 200u);
}

// Takes one manager of each kind through a run and checks the start of its progress line,
// including "File" for a count of one against "Files" for more. The copy and the zip both read
// one/, which works because neither of them moves its source.
TEST(FileOpEngine, ProgressLinesAfterARun) {
  TempDir dir;
  WriteAll(dir.At("one/a"), "a");
  WriteAll(dir.At("two/a"), "a");
  WriteAll(dir.At("two/b"), "bb");
  WriteAll(dir.At("three/a"), Text(1000, 1));
  WriteAll(dir.At("three/b"), Text(1000, 2));
  WriteAll(dir.At("three/c"), Text(1000, 3));
  char line[400];

  KVX_CopyCommand copy(nullptr);
  copy.AddInputDir(dir.At("one").c_str());
  copy.SetDestDir(dir.At("copied").c_str());
  KVX_CopyManager copier(nullptr, nullptr, nullptr);
  ASSERT_TRUE(copier.Init(&copy, nullptr, KVX_Listing::UserNamedPaths()));
  ASSERT_TRUE(copier.StartProcess());
  while (copier.GetProcessStatus() == KVX_PROC_RUNNING) copier.Wait(100);
  copier.BuildProgressString(line, sizeof(line));
  EXPECT_EQ(std::string(line).rfind("Copied: 1 File, ", 0), 0u) << line;

  KVX_ZipCommand zip(nullptr);
  zip.AddInputDir(dir.At("one").c_str());
  zip.SetDestDir(dir.Path().c_str());
  zip.SetDestFile("one.zip");
  KVX_ZipManager zipper(nullptr, nullptr, nullptr);
  ASSERT_TRUE(zipper.Init(&zip, KVX_Listing::UserNamedPaths()));
  ASSERT_EQ(RunToEnd(&zipper), KVX_PROC_COMPLETED);
  zipper.BuildProgressString(line, sizeof(line));
  EXPECT_EQ(std::string(line).rfind("Compressed: 1 File, ", 0), 0u) << line;

  KVX_PZipCommand preview(nullptr);
  preview.AddInputDir(dir.At("three").c_str());
  KVX_PZipManager previewer(nullptr, nullptr, nullptr);
  ASSERT_TRUE(previewer.Init(&preview, KVX_Listing::UserNamedPaths()));
  ASSERT_EQ(RunToEnd(&previewer), KVX_PROC_COMPLETED);
  previewer.BuildProgressString(line, sizeof(line));
  EXPECT_EQ(std::string(line).rfind("Processed: 3 Files, ", 0), 0u) << line;

  KVX_DelCommand del(nullptr);
  del.AddInputDir(dir.At("two").c_str());
  KVX_DelManager deleter(nullptr, nullptr, nullptr);
  ASSERT_TRUE(deleter.Init(&del, nullptr, KVX_Listing::UserNamedPaths()));
  ASSERT_EQ(RunToEnd(&deleter), KVX_PROC_COMPLETED);
  deleter.BuildProgressString(line, sizeof(line));
  // The sizes are 1 and 2 bytes, so the prefix can include the exact space as well as the count.
  EXPECT_EQ(std::string(line).rfind("Deleted: 2 Files, 3 Bytes", 0), 0u) << line;
  EXPECT_TRUE(fs::is_directory(dir.At("two"))) << "directories stay unless the command says otherwise";
}

TEST(FileComparator, CountsDifferingRangesAndSimilarity) {
  TempDir dir;
  const std::string base = Text(200000, 7);
  std::string changed = base;
  // Flipping one bit guarantees a different byte, whatever the text holds at that place.
  changed[10] ^= 1;
  // Ten neighboring bytes form one range, so together with the single byte above there are 2
  // changes but 11 differing bytes.
  for (size_t i = 100000; i < 100010; ++i) changed[i] ^= 1;
  // Similarity is the share of equal bytes in the 200000 of the first file: 199989 equal bytes
  // give 99.9945. For the shortened copy, 150000 of 200000 match, which is 75, and the missing
  // tail counts as one range. An empty second file is one range covering everything.
  const struct {
    std::string second;
    uint64_t changes;
    double similarity;
  } cases[] = {
      {base, 0, 100.0},
      {changed, 2, (200000.0 - 11) * 100 / 200000},
      {base.substr(0, 150000), 1, 75.0},
      {"", 1, 0.0},
  };
  WriteAll(dir.At("a"), base);
  for (const auto& one : cases) {
    WriteAll(dir.At("b"), one.second);
    KVX_FileComparator comparator;
    ASSERT_TRUE(comparator.CompareFiles(dir.At("a").c_str(), dir.At("b").c_str()));
    // The counts are read only after this event is signaled, since CompareFiles returning success
    // does not by itself say the comparison has finished.
    ASSERT_EQ(comparator.GetReady()->Wait(KVX_INFINITE), KVX_WAIT_OK);
    EXPECT_EQ(comparator.GetProcessStatus(), 1u);
    EXPECT_EQ(comparator.GetTotalChanges(), one.changes);
    EXPECT_DOUBLE_EQ(comparator.GetSimilarity(), one.similarity);
    EXPECT_EQ(comparator.GetChangeList()->Count(), one.changes);
  }
  KVX_FileComparator missing;
  // A file that cannot be opened makes the call itself return 0, so there is no event to wait for.
  // The status stays 0 and the status code carries the system's error number.
  EXPECT_EQ(missing.Compare(dir.At("a").c_str(), dir.At("nope").c_str()), 0);
  EXPECT_EQ(missing.GetProcessStatus(), 0u);
  EXPECT_EQ(missing.GetStatusCode(), static_cast<uint32_t>(ENOENT));
}

}  // namespace
