/*
 * Tests the copy engine from end to end on real folders. Run takes one source or a file listing
 * several, RunEx tries one source under nine pairs of copy mode and stream count, and both pass
 * through ReadSettings to DoCopyTest. That makes or empties the destination, copies and compares,
 * copies again expecting no work, then changes some copied files and expects exactly those to be
 * copied anew. m_dest holds the destination folder open throughout, and clearing, changing and
 * copying go through it rather than through its path. The first failed step ends the whole run.
 */
#include "quorvella/KVX_CopyTest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Dir.h"
#include "libplinth/KVX_DirSignature.h"
#include "libplinth/KVX_FileOps.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/sys/KVX_Keyboard.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/base/KVX_ProcessOp.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libtrestle/copy/KVX_CopyManager.h"
#include "quorvella/KVX_ToolInput.h"

namespace {

// OsError gives this for both EACCES and EPERM, and ModifyFile compares with it to decide whether
// adding the owner's write bit is worth a try.
constexpr uint32_t kAccessDenied = 100109;
// A limit for the whole tree, not for one folder, since ModifyFiles hands its counter down to the
// subfolders.
constexpr uint32_t kMaxModified = 25;
// A file must be larger than this: one of exactly 65536 bytes is left alone.
constexpr uint64_t kMinModifiedSize = 65536;

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The platform's code of a failed call: refused access is one code.
uint32_t OsError(int code) { return code == EACCES || code == EPERM ? kAccessDenied : static_cast<uint32_t>(code); }

// Falls back to the path as given when it cannot be normalized, so a caller gets a usable string
// either way.
std::string Normal(const char* path) {
  char out[KVX_PATH_SIZE];
  return KVX_NormalizePath(path, out, sizeof(out)) ? std::string(out) : std::string(path);
}

// A folder by device and inode.
struct DirKey {
  dev_t dev = 0;
  ino_t ino = 0;
  // Both parts are needed, as inode numbers repeat between file systems.
  bool operator==(const DirKey& other) const { return dev == other.dev && ino == other.ino; }
};

// On 0 the key is left as it was, so a caller must look at the result before using it.
int KeyOf(int fd, DirKey* key) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  key->dev = st.st_dev;
  key->ino = st.st_ino;
  return 1;
}

// 1 when the folder fd holds, or one of the folders above it, is want:
// climbed through ".." of the held folders, never by a path.
int IsAtOrBelow(int fd, const DirKey& want) {
  // A duplicate, because the loop closes each descriptor it climbs from and the caller's fd must
  // stay open.
  int at = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  for (int depth = 0; at >= 0 && depth < 4096; ++depth) {
    DirKey here;
    if (!KeyOf(at, &here)) break;
    if (here == want) {
      close(at);
      return 1;
    }
    const int up = openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    DirKey above;
    // The root's ".." is the root itself, so equal keys mark the top; a parent that cannot be
    // opened ends the climb as well. Starting in /a/b/c and looking for /a, the loop meets c, b
    // and then a, and returns 1.
    const int top = up < 0 || !KeyOf(up, &above) || above == here;
    close(at);
    at = up;
    if (top) break;
  }
  // Still open after the top was reached, a key could not be read or the depth limit ended the
  // loop.
  if (at >= 0) close(at);
  return 0;
}

// Reads all waiting keys, so an Esc behind other keys counts and no stale key is left for a later
// question.
int StopAsked() {
  int esc = 0;
  while (KVX_KbHit())
    if (KVX_GetChar() == KVX_KEY_ESC) esc = 1;
  return esc || KVX_Keyboard::IsInterrupted();
}

// Compares the source tree with its copy, saying so on the console; the
// first difference goes to the debug report.
int CompareCopy(KVX_DirSignature* signature, const char* source, const char* copied) {
  printf("Comparing Source and Destination ... ");
  // The line has no newline yet, so without the flush it could stay in the buffer while the
  // comparison runs.
  fflush(stdout);
  if (!signature->CompareDirectories(source, copied)) {
    printf("ERROR\n");
    KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_CopyTest::DoCopyTest: %s", signature->GetDifference());
    return 0;
  }
  printf("OK\n");
  return 1;
}

}  // namespace

KVX_CopyTest::KVX_CopyTest(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {}

KVX_CopyTest::~KVX_CopyTest() = default;

// Fills the command from the options and fails just when the destination is missing. RunEx passes
// readMethod 0 because it sets the copy mode itself for each round. The text buffer is reused for
// one option after another, so each value is taken over before the next is read.
int KVX_CopyTest::ReadSettings(KVX_CopyCommand* command, int readMethod) {
  char text[KVX_PATH_SIZE] = "";
  if (!m_options->GetField("dest", text, sizeof(text)) || text[0] == 0) {
    printf("Please, specify a destination directory.\n");
    return 0;
  }
  command->SetDestDir(Normal(text).c_str());
  // Cleared first, since everything after this adds flags: with attr and dtime given, 0x101 is
  // added.
  command->SetCopyMetaData(0);
  command->AddMetaDataFlags(KVX_COPY_META_INPUT_DIR);
  if (readMethod && m_options->GetField("cpm", text, sizeof(text)) && text[0] != 0) {
    KVX_StrToUpper(text);
    // Stays 0 for a word that is none of the three; upper-casing above makes "os" and "OS" both
    // give 1.
    uint32_t method = 0;
    if (strcmp(text, "OS") == 0) method = 1;
    if (strcmp(text, "BF") == 0) method = 2;
    if (strcmp(text, "FT") == 0) method = 3;
    command->SetCopyMode(method);
  }
  // strtoul reads leading digits and gives 0 when there are none: "4x" sets 4 streams.
  if (m_options->GetField("workers", text, sizeof(text)) && text[0] != 0)
    command->SetStreamCount(static_cast<uint32_t>(strtoul(text, nullptr, 10)));
  if (m_options->GetField("buffer", text, sizeof(text)) && text[0] != 0)
    command->SetBufferSize(static_cast<uint32_t>(strtoul(text, nullptr, 10)));
  if (m_options->GetField("vmode", text, sizeof(text)) && text[0] != 0)
    command->SetVerifyMode(static_cast<uint32_t>(strtoul(text, nullptr, 10)));
  const struct {
    const char* name;
    uint32_t flags;
  } switches[] = {{"attr", 0x1}, {"security", 0x2A}, {"bit", 0x800}, {"dtime", 0x100}, {"wth", 0x40000}, {"nbf", 0x80000}};
  // A switch counts by being present; its value is not read. DoCopyTest later reads bits 0x1 and
  // 0x100 back to set up its comparison.
  for (const auto& one : switches) {
    KVX_Field* field = nullptr;
    if (m_options->GetFieldByName(one.name, &field)) command->AddMetaDataFlags(one.flags);
  }
  return 1;
}

int KVX_CopyTest::Run(uint32_t run) {
  char text[KVX_PATH_SIZE] = "";
  if (!m_options->GetField("source", text, sizeof(text)) || text[0] == 0) {
    printf("Please, specify a source directory.\n");
    return 0;
  }
  std::vector<std::string> sources;
  // A source that is a file is taken as a list with one folder to a line; anything else is taken
  // as the source folder itself.
  if (KVX_IsFileExists(text)) {  // file-calls: allowed, the list of sources its user named
    // What it lists is read and copied as this user: only a list of his
    // own (or root's), in folders no one else may write, is taken.
    KVX_OwnFileRule rule;
    rule.what = "list of sources";
    std::string why;
    const int fd = KVX_OpenOwnFile(text, rule, &why);
    // On success the stream owns fd and closes it. When fdopen fails fd still belongs to this
    // function, hence the close below.
    std::unique_ptr<FILE, int (*)(FILE*)> list(fd >= 0 ? fdopen(fd, "r") : nullptr, fclose);
    if (!list) {
      if (fd >= 0) close(fd);
      printf("Cannot open input file - %s\n", why.empty() ? text : why.c_str());
      return 0;
    }
    std::string line;
    for (int c = 0; c != EOF;) {
      line.clear();
      // A line is kept no longer than a name may be: a file of one long line
      // costs no memory.
      while ((c = fgetc(list.get())) != EOF && c != '\n')
        if (line.size() < KVX_NAME_SIZE) line.push_back(static_cast<char>(c));
      // A final newline leaves an empty line at the end of the file, which is no source; a last
      // line without a newline is still taken.
      if (c == EOF && line.empty()) break;
      // Lists with CR LF line ends would otherwise carry the CR into the folder's name.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() >= KVX_NAME_SIZE) line.resize(KVX_NAME_SIZE - 1);
      if (!line.empty()) sources.push_back(Normal(line.c_str()));
    }
  } else {
    sources.push_back(Normal(text));
  }
  KVX_CopyCommand command(m_user);
  if (!ReadSettings(&command, 1)) return 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    // One command serves all sources, so the previous input must go or it would be copied along
    // with this one.
    command.GetInputs()->Clear();
    command.AddInputDir(sources[i].c_str());
    printf("\n%.4" PRIu32 " ----------------------------- %" PRIu32 " %s\n\n", run, command.GetCopyMetaData(),
           sources[i].c_str());
    if (!DoCopyTest(&command, sources[i].c_str(), command.GetDestDir())) return 0;
    // Pauses between two sources, not after the last.
    if (i + 1 < sources.size()) SleepMs(1000);
  }
  return 1;
}

// Runs the full test for each pair in the two tables, 3 x 3 = 9 rounds: mode 0 with 1, 2 and 4
// streams, then modes 1 and 3 likewise. The source is a single folder here; a list file is not
// read.
int KVX_CopyTest::RunEx(uint32_t run) {
  char text[KVX_PATH_SIZE] = "";
  if (!m_options->GetField("source", text, sizeof(text)) || text[0] == 0) {
    printf("Please, specify a source directory.\n");
    return 0;
  }
  const std::string source = Normal(text);
  KVX_CopyCommand command(m_user);
  if (!ReadSettings(&command, 0)) return 0;
  command.AddInputDir(source.c_str());
  const uint32_t methods[] = {0, 1, 3};
  const uint32_t workers[] = {1, 2, 4};
  for (uint32_t method : methods) {
    for (uint32_t count : workers) {
      command.SetCopyMode(method);
      command.SetStreamCount(count);
      printf("\n%.4" PRIu32 " CPM:%" PRIu32 " W:%" PRIu32 " ----------------------------- \n\n", run, method, count);
      if (!DoCopyTest(&command, source.c_str(), command.GetDestDir())) return 0;
    }
  }
  return 1;
}

// On 1, m_dest holds the judged folder, and the caller must go on through that descriptor. On 0,
// m_dest is closed. The tests compare device and inode rather than text, so another spelling of a
// path, or a link on the way, does not hide which folder is meant.
int KVX_CopyTest::IsSafeToClear(const char* directory, const char* source) {
  // The destination as the copy will write it: its last name never a link
  // (a link there is refused, whoever made it), every folder above reached
  // by the walk that never follows another user's link. Everything below
  // is judged and cleared through that one held folder.
  int refuse = 0;
  KVX_SafePath parent;
  struct stat self;
  // Looks at the last name without following it, so a link to a folder fails the S_ISDIR test.
  if (!parent.OpenParent(directory) || fstatat(parent.GetFd(), parent.GetName(), &self, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(self.st_mode))
    refuse = 1;
  if (!refuse && !m_dest.HoldDest(directory)) refuse = 1;
  DirKey dest;
  // The folder held must be the one just looked at; a different inode means the name was given to
  // another folder in between.
  if (!refuse && (!KeyOf(m_dest.GetFd(), &dest) || dest.dev != self.st_dev || dest.ino != self.st_ino)) refuse = 1;
  if (!refuse) {
    struct stat root;
    char home[KVX_PATH_SIZE] = "";
    struct stat homeSt;
    KVX_SafePath from, top, homeDir;
    DirKey sourceKey;
    // "/", the home folder, a folder holding or inside the source.
    if (top.OpenDir("/") && fstat(top.GetFd(), &root) == 0 && root.st_dev == dest.dev && root.st_ino == dest.ino)
      refuse = 1;
    if (KVX_GetUserDir(home, sizeof(home)) && homeDir.OpenDir(home) && fstat(homeDir.GetFd(), &homeSt) == 0 &&
        homeSt.st_dev == dest.dev && homeSt.st_ino == dest.ino)
      refuse = 1;
    // Tested both ways. With the source /data/src, a destination of /data is refused because
    // emptying it would delete the source, and /data/src/out because the copy would land inside
    // what it reads. The source itself is refused too.
    if (from.OpenDir(source) && KeyOf(from.GetFd(), &sourceKey) &&
        (IsAtOrBelow(from.GetFd(), dest) || IsAtOrBelow(m_dest.GetFd(), sourceKey)))
      refuse = 1;
    // A mount point holds a file system of its own, not a copy.
    struct stat up;
    if (fstat(parent.GetFd(), &up) != 0 || up.st_dev != dest.dev) refuse = 1;
  }
  // Only a folder of this user's own is emptied: another's renamed onto the
  // name (in a folder others may write) is not the test's destination.
  struct stat held;
  std::string whose;
  if (!refuse && (fstat(m_dest.GetFd(), &held) != 0 || held.st_uid != geteuid())) {
    refuse = 1;
    whose = ": it is a folder of user " + KVX_UserNameOf(held.st_uid) + ", not of the user running the test";
  }
  if (refuse) {
    // Released so that no later step can work on a refused folder.
    m_dest.Close();
    printf("refusing to clear directory - %s%s\n", directory, whose.c_str());
  }
  return refuse ? 0 : 1;
}

// Runs the three copies and their checks in a fixed order, each relying on the state the one
// before left. The command gets a pointer to m_dest that owns nothing, so m_dest must stay held
// for as long as the command copies.
int KVX_CopyTest::DoCopyTest(KVX_CopyCommand* command, const char* source, const char* destRoot) {
  const uint32_t flags = command->GetCopyMetaData();
  KVX_DirSignature signature((flags & 0x1) != 0, (flags & 0x100) != 0);
  const char* last = KVX_GetFileName(source);
  // The tree to compare is the source's last name below the destination: /data/photos copied to
  // /backup is looked for in /backup/photos.
  const std::string copied = Normal((std::string(destRoot) + "/" + (last != nullptr ? last : "")).c_str());

  const char* dest = command->GetDestDir();
  struct stat there;
  // Lets go of the folder an earlier round held before this one is judged.
  m_dest.Close();
  // Anything at the name (or a way there that cannot be reached) is judged
  // and cleared through the folder held; only nothing there is made.
  KVX_SafePath at;
  // Nothing but ENOENT, for the name or for a folder above it, counts as missing. Another error,
  // such as refused access, goes to IsSafeToClear, which turns the folder down, instead of to the
  // branch that creates it.
  const int missing = at.OpenParent(dest) ? fstatat(at.GetFd(), at.GetName(), &there, AT_SYMLINK_NOFOLLOW) != 0 &&
                                                errno == ENOENT
                                          : at.GetError() == ENOENT;
  at.Close();
  if (!missing) {
    if (!IsSafeToClear(dest, source)) return 0;
    // On a terminal what is there before the run is removed only when its
    // user says so (-help says that the test empties its destination).
    if (!m_clearAsked) {
      // Asked at most once per object. What later rounds find there was left by the test's own
      // copies, so the nine rounds of RunEx do not ask nine times.
      m_clearAsked = 1;
      // An empty folder, or a run that cannot prompt, goes on without the question.
      // IsDirectoryEmpty gives 0 for an unreadable folder, so that one is asked about.
      if (KVX_CanPrompt() && !IsDirectoryEmpty(m_dest.GetFd(), dest) &&
          !KVX_AskYes("The copy test removes everything in " + std::string(dest) +
                      " before it copies into it. Remove what is there now? (yes/no): ")) {
        m_dest.Close();
        printf("Nothing was removed from %s, and the copy test was not run.\n", dest);
        return 0;
      }
    }
    printf("Clear Destination Directory ... ");
    fflush(stdout);
    if (!ClearDirectory(m_dest.GetFd(), dest)) {
      printf("Cannot clear directory - %s\n", dest);
      return 0;
    }
    // Looked at again because ClearDirectory passes over an entry whose status it cannot read, and
    // something may have been added meanwhile.
    if (!IsDirectoryEmpty(m_dest.GetFd(), dest)) {
      printf("Dest directory is not empty - %s\n", dest);
      return 0;
    }
    printf("OK\n");
  } else {
    KVX_SafePath made;
    if (!made.MakeDirs(dest, 0777) || !m_dest.HoldDest(dest)) {
      printf("Cannot create directory - %s\n", dest);
      return 0;
    }
  }
  // Every copy of the test writes into the folder held now.
  command->SetHeldDest(std::shared_ptr<KVX_SafePath>(&m_dest, [](KVX_SafePath*) {}));

  tagKVX_COPY_TEST_RESULT first = {};
  RunCopy(command, &first, 1);
  // The destination started out empty, so each file found has to be copied.
  if (first.totalFiles != first.copyFiles) {
    printf("ERROR: Total files and copy files mismatch.\n");
    return 0;
  }
  if (first.totalSpace != first.copySpace) {
    printf("ERROR: Total space and copy space mismatch.\n");
    return 0;
  }
  if (first.errorCount != 0) {
    printf("ERROR: Unexpected error files.\n");
    return 0;
  }
  if (!CompareCopy(&signature, source, copied.c_str())) return 0;

  // Makes the second and third copies take just what differs. The mode stays on the command for
  // the next round, whose first copy again meets an empty folder.
  command->SetOverwriteMode(KVX_COPY_IF_DIFFERENT);
  tagKVX_COPY_TEST_RESULT second = {};
  RunCopy(command, &second, 1);
  if (second.totalFiles != first.totalFiles) {
    printf("ERROR: Second copy total files mismatch.\n");
    return 0;
  }
  if (second.totalSpace != first.totalSpace) {
    printf("ERROR: Second copy total space mismatch.\n");
    return 0;
  }
  // Nothing has changed since the first copy, so a single file copied here means that an equal
  // file was taken for a different one.
  if (second.copySpace != 0 || second.copyFiles != 0) {
    printf("ERROR: Second copy unexpected copy files.\n");
    return 0;
  }
  if (second.errorCount != 0) {
    printf("ERROR: Second copy unexpected error files.\n");
    return 0;
  }

  printf("Waiting 3 Seconds ... ");
  fflush(stdout);
  SleepMs(3000);
  printf("Modifying Files ... ");
  fflush(stdout);
  // Both counters must start at 0: ModifyFiles adds to them and compares the first with its limit.
  uint32_t modified = 0;
  uint64_t modifiedBytes = 0;
  (void)destRoot;
  // Changes the copies in the destination, not the source, which stays as the reference for the
  // last comparison.
  if (!ModifyFiles(m_dest.GetFd(), dest, kMaxModified, kMinModifiedSize, 1, &modified, &modifiedBytes)) return 0;
  char size[64];
  printf("%" PRIu32 " Files, %s\n", modified, KVX_FormatSize(modifiedBytes, size, sizeof(size)));

  tagKVX_COPY_TEST_RESULT third = {};
  RunCopy(command, &third, 1);
  if (third.totalFiles != first.totalFiles) {
    printf("ERROR: Third copy total files mismatch.\n");
    return 0;
  }
  if (third.totalSpace != first.totalSpace) {
    printf("ERROR: Third copy total space mismatch.\n");
    return 0;
  }
  if (third.errorCount != 0) {
    printf("ERROR: Third copy unexpected error files.\n");
    return 0;
  }
  // Tested before the counts: with nothing changed, 0 copied files would equal 0 modified ones and
  // the file check would pass without having tested anything.
  if (modified == 0) {
    printf("ERROR: The third copy had nothing to copy again: no file of the source is larger than %" PRIu64
           " bytes, so none was changed (the test needs at least one).\n",
           kMinModifiedSize);
    return 0;
  }
  char copiedSize[64];
  KVX_FormatSize(third.copySpace, copiedSize, sizeof(copiedSize));
  // If 40 files are large enough, 25 of them are changed, and the third copy has to report exactly
  // 25.
  if (third.copyFiles != modified) {
    printf("ERROR: The third copy copied %" PRIu32 " files (%s); the %" PRIu32
           " changed files, and only they, should have been copied again.\n",
           third.copyFiles, copiedSize, modified);
    return 0;
  }
  // A range, not an equality: with 25 changed files of 100000 bytes each, anything from 1 to
  // 2500000 bytes passes.
  if (third.copySpace == 0 || third.copySpace > modifiedBytes) {
    printf("ERROR: The third copy copied %s; the %" PRIu32 " changed files hold %s, and the copy should have been "
           "more than nothing and at most that.\n",
           copiedSize, modified, size);
    return 0;
  }
  // The counts tell how much was copied; this comparison tells whether the changed files match the
  // source again.
  if (!CompareCopy(&signature, source, copied.c_str())) return 0;
  return 1;
}

int KVX_CopyTest::RunCopy(KVX_CopyCommand* command, tagKVX_COPY_TEST_RESULT* result, int showErrors) {
  printf("\n");
  // A fresh manager for each copy, so the totals belong to this copy alone. They are taken into
  // result below because the manager goes when this function returns.
  std::unique_ptr<KVX_CopyManager> manager(new (std::nothrow) KVX_CopyManager(m_config, m_user, m_options));
  if (!manager) return 0;
  RunCopyManager(manager.get(), command);
  char total[64];
  char copied[64];
  printf("Total: %" PRIu32 " Files, %s, Copy: %" PRIu32 ", %s, Perf: %.0f Files/Sec, %.2f MB/Sec\n\n",
         manager->GetTotalFiles(), KVX_FormatSize(manager->GetTotalSpace(), total, sizeof(total)),
         manager->GetCopyFiles(), KVX_FormatSize(manager->GetCopySpace(), copied, sizeof(copied)),
         manager->GetFilesPerSec(), manager->GetMBPerSec());
  result->totalSpace = manager->GetTotalSpace();
  result->copySpace = manager->GetCopySpace();
  result->totalFiles = manager->GetTotalFiles();
  result->copyFiles = manager->GetCopyFiles();
  result->errorCount = manager->GetErrorFiles();
  if (showErrors && result->errorCount > 0) ShowErrors(manager->GetProcessLog());
  fflush(stdout);
  return 1;
}

int KVX_CopyTest::RunCopyManager(KVX_CopyManager* manager, KVX_CopyCommand* command) {
  // The copy test's folders are the ones its user names on the command line.
  if (!manager->Init(command, m_options, KVX_Listing::UserNamedPaths()) || !manager->StartProcess()) return 0;
  int canceled = 0;
  size_t width = 0;
  {
    KVX_Keyboard keyboard;
    while (manager->GetProcessStatus() == KVX_PROC_RUNNING) {
      manager->UpdateStatusString();
      // The four spaces cover the tail of a longer line printed before. A status of 20 characters
      // is written as 24, and 24 backspaces then bring the cursor back to its start.
      const std::string line = std::string(manager->GetStatusString()) + "    ";
      width = line.size();
      fputs(line.c_str(), stdout);
      fflush(stdout);
      SleepMs(200);
      fputs(std::string(line.size(), '\b').c_str(), stdout);
      if (StopAsked()) {
        canceled = 1;
        break;
      }
    }
    // StopAsked also reads the interrupt state, so left standing it would stop the next copy at
    // once.
    KVX_Keyboard::ClearInterrupt();
  }
  // Wipes the last status line and returns the cursor; when the loop did not run, width is 0 and
  // nothing is written.
  fputs((std::string(width, ' ') + std::string(width, '\b')).c_str(), stdout);
  // Called after a normal end as well, with canceled telling the two cases apart.
  manager->StopProcess(canceled);
  return 1;
}

int KVX_CopyTest::ShowErrors(KVX_ProcessLog* log) {
  printf("\n\n%" PRIu32 " Errors:\n\n", log->GetErrorCount());
  for (auto* item = log->GetOperationList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_ProcessOp* op = item->GetPayload();
    // An item without an operation prints as empty columns, so the list still shows a line for it.
    printf("%-32s %s\n", op != nullptr ? op->GetDescription() : "", op != nullptr ? op->GetName() : "");
  }
  printf("\n");
  return 1;
}

int KVX_CopyTest::ClearDirectory(int dirFd, const char* directory) {
  // Every entry goes through the folder held: a link is removed as a name,
  // never followed; a folder is opened without following and emptied
  // through its own descriptor; nothing on another file system is touched.
  DirKey top;
  // The device of the top folder is the measure for the whole tree: a subfolder on another device
  // stops the clearing.
  if (!KeyOf(dirFd, &top)) return 0;
  // Empties the folder behind fd and calls itself for subfolders, with path used for messages
  // alone. The first failure is passed up through all levels; what was removed before it stays
  // removed.
  std::function<int(int, const std::string&)> clear = [&](int fd, const std::string& path) {
    // Opens the folder anew for reading: subfolders come in as O_PATH descriptors, which cannot be
    // listed. closedir closes this new descriptor, so fd stays usable for the removals.
    const int listFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
      if (listFd >= 0) close(listFd);
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot parse directory - %s", path.c_str());
      return 0;
    }
    // All names are read before anything is removed, because deleting entries during readdir
    // leaves it open which ones are still returned. It also keeps the listing closed while
    // subfolders are cleared.
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir))
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : names) {
      const std::string full = path + "/" + name;
      struct stat st;
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        const int sub = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat held;
        // In a folder others may write, a folder of another user's is his,
        // whatever name it was given there: it is not emptied.
        struct stat here;
        const int shared = fstat(fd, &here) != 0 || (here.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // The inode must be the one fstatat just saw, so a folder swapped in between the two calls
        // is not emptied.
        if (sub < 0 || fstat(sub, &held) != 0 || held.st_ino != st.st_ino || held.st_dev != top.dev ||
            (shared && held.st_uid != geteuid())) {
          if (sub >= 0) close(sub);
          KVX_REPORT(KVX_LEVEL_ERROR, "cannot delete (ERR:%d) directory - %s", EBUSY, full.c_str());
          return 0;
        }
        // Contents go first, as AT_REMOVEDIR removes empty folders only.
        const int ok = clear(sub, full);
        close(sub);
        if (!ok) return 0;
        if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
          KVX_REPORT(KVX_LEVEL_ERROR, "cannot delete (ERR:%d) directory - %s", errno, full.c_str());
          return 0;
        }
      } else if (unlinkat(fd, name.c_str(), 0) != 0) {
        KVX_REPORT(KVX_LEVEL_ERROR, "cannot delete (ERR:%d) file - %s", errno, full.c_str());
        return 0;
      }
    }
    return 1;
  };
  return clear(dirFd, directory);
}

// Gives 0 for a folder that cannot be read as well, so a caller does not take an unknown state for
// empty.
int KVX_CopyTest::IsDirectoryEmpty(int dirFd, const char* directory) {
  const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    if (listFd >= 0) close(listFd);
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot parse directory - %s", directory);
    return 0;
  }
  int empty = 1;
  while (struct dirent* entry = readdir(dir))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) empty = 0;
  closedir(dir);
  return empty;
}

// Walks the tree depth first and changes large regular files until maximum is reached. count and
// bytes are shared by all levels, so a limit reached in a subfolder ends the walk in its parents
// too. Returns 0 when a folder cannot be listed or a file cannot be changed.
int KVX_CopyTest::ModifyFiles(int dirFd, const std::string& directory, uint32_t maximum, uint64_t minimumSize,
                              int setDate, uint32_t* count, uint64_t* bytes) {
  if (*count >= maximum) return 1;
  const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    if (listFd >= 0) close(listFd);
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot parse directory - %s", directory.c_str());
    return 0;
  }
  std::vector<std::string> names;
  while (struct dirent* entry = readdir(dir))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  closedir(dir);
  // readdir's order depends on the file system; sorted names make the same tree give the same
  // choice of files.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (*count >= maximum) break;
    struct stat st;
    // An entry that vanished since the listing is passed over and not counted.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string full = directory + "/" + name;
    if (S_ISDIR(st.st_mode)) {
      const int sub = openat(dirFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      const int ok = ModifyFiles(sub, full, maximum, minimumSize, setDate, count, bytes);
      close(sub);
      if (!ok) return 0;
    } else if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > minimumSize) {
      // Only regular files are damaged; a link is never followed.
      if (!ModifyFile(dirFd, name.c_str(), full.c_str(), setDate)) return 0;
      *count += 1;
      *bytes += static_cast<uint64_t>(st.st_size);
    }
  }
  return 1;
}

int KVX_CopyTest::ModifyFile(int dirFd, const char* name, const char* path, int setDate) {
  // Opened through the folder held, never following a link; a file without
  // its owner's write bit gets it for the change and back after.
  int restore = 0;
  struct stat st = {};
  int fd = openat(dirFd, name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  int held = -1;
  if (fd < 0 && OsError(errno) == kAccessDenied) {
    // This descriptor carries the permission change and its undoing, so both reach the same file
    // whatever happens to the name. O_NONBLOCK keeps the open from waiting if the name is now a
    // FIFO.
    held = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (held < 0 || fstat(held, &st) != 0) {
      printf("Cannot get file attributes (%s) - %s\n", KVX_ErrorWords(OsError(errno)).c_str(), path);
      if (held >= 0) close(held);
      return 0;
    }
    // With the write bit already there, the refusal has another cause, and changing the mode would
    // not help.
    if ((st.st_mode & S_IWUSR) != 0) {
      printf("Cannot open file (%s) - %s\n", KVX_ErrorWords(kAccessDenied).c_str(), path);
      close(held);
      return 0;
    }
    // The mask drops the file type and keeps the permission bits, so 0444 becomes 0644 until
    // putBack.
    if (fchmod(held, (st.st_mode & 07777) | S_IWUSR) != 0) {
      printf("Cannot set file attributes (%s) - %s\n", KVX_ErrorWords(OsError(errno)).c_str(), path);
      close(held);
      return 0;
    }
    restore = 1;
    fd = openat(dirFd, name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    // The second open goes by name again, so the file must prove to be the one whose mode was
    // changed. errno is set after close, which could alter it, for the message below.
    if (fd >= 0 && (fstat(fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)) {
      close(fd);
      fd = -1;
      errno = EBUSY;
    }
  }
  // Every failure from here on has to pass through this, or the file would keep the added write
  // bit. Setting held to -1 marks the descriptor as closed.
  auto putBack = [&] {
    if (restore) fchmod(held, st.st_mode & 07777);
    if (held >= 0) close(held);
    held = -1;
  };
  if (fd < 0) {
    printf("Cannot open file (%s) - %s\n", KVX_ErrorWords(OsError(errno)).c_str(), path);
    putBack();
    return 0;
  }
  unsigned char head[4];
  if (read(fd, head, sizeof(head)) != static_cast<ssize_t>(sizeof(head))) {
    printf("Cannot read file (%s) - %s\n", KVX_ErrorWords(OsError(errno)).c_str(), path);
    close(fd);
    putBack();
    return 0;
  }
  for (unsigned char& byte : head) byte = static_cast<unsigned char>(~byte);
  if (write(fd, head, sizeof(head)) != static_cast<ssize_t>(sizeof(head))) {
    printf("Cannot write file (%s) - %s\n", KVX_ErrorWords(OsError(errno)).c_str(), path);
    close(fd);
    putBack();
    return 0;
  }
  // Must follow the write, which sets the modification time itself and would undo an earlier
  // change of date.
  if (setDate) {
    // The year becomes 1980; the rest of the date and the time stay.
    struct stat now;
    struct tm local;
    if (fstat(fd, &now) != 0 || localtime_r(&now.st_mtime, &local) == nullptr) {
      printf("Cannot get file modification date (%s) - %s\n", KVX_ErrorWords(OsError(errno)).c_str(), path);
      close(fd);
      putBack();
      return 0;
    }
    // tm_year counts from 1900. As 1980 is a leap year, 29 February remains a valid day.
    local.tm_year = 80;
    // Makes mktime work out daylight saving for the 1980 date instead of using the flag of the
    // file's present date.
    local.tm_isdst = -1;
    // UTIME_OMIT leaves the access time alone, so futimens changes the modification time only.
    struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&local), 0}};
    if (futimens(fd, times) != 0) {
      printf("Cannot set file modification date (%s) - %s\n", KVX_ErrorWords(OsError(errno)).c_str(), path);
      close(fd);
      putBack();
      return 0;
    }
  }
  close(fd);
  // The change counts as failed if the old mode cannot be put back. held must stay open until
  // then, because the mode is restored through it.
  const int restored = !restore || fchmod(held, st.st_mode & 07777) == 0;
  if (held >= 0) close(held);
  return restored;
}
