#include "quorvella/KVX_CopyTest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Dir.h"
#include "libplinth/KVX_DirSignature.h"
#include "libplinth/KVX_FileOps.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/sys/KVX_Keyboard.h"
#include "libqvcore/model/base/KVX_ProcessLog.h"
#include "libqvcore/model/base/KVX_ProcessOp.h"
#include "libqvcore/model/commands/KVX_CopyCommand.h"
#include "libtrestle/copy/KVX_CopyManager.h"

namespace {

constexpr uint32_t kAccessDenied = 100109;
constexpr uint32_t kMaxModified = 25;
constexpr uint64_t kMinModifiedSize = 65536;

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The platform's code of a failed call: refused access is one code.
uint32_t OsError(int code) { return code == EACCES || code == EPERM ? kAccessDenied : static_cast<uint32_t>(code); }

std::string Normal(const char* path) {
  char out[KVX_PATH_SIZE];
  return KVX_NormalizePath(path, out, sizeof(out)) ? std::string(out) : std::string(path);
}

std::string RealPath(const char* path) {
  char resolved[PATH_MAX];
  return realpath(path, resolved) != nullptr ? std::string(resolved) : std::string();
}

int IsWithin(const std::string& path, const std::string& dir) {
  if (path.empty() || dir.empty()) return 0;
  if (path == dir || dir == "/") return 1;
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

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

int KVX_CopyTest::ReadSettings(KVX_CopyCommand* command, int readMethod) {
  char text[KVX_PATH_SIZE] = "";
  if (!m_options->GetField("dest", text, sizeof(text)) || text[0] == 0) {
    printf("Please, specify a destination directory.\n");
    return 0;
  }
  command->SetDestDir(Normal(text).c_str());
  command->SetCopyMetaData(0);
  command->AddMetaDataFlags(KVX_COPY_META_INPUT_DIR);
  if (readMethod && m_options->GetField("cpm", text, sizeof(text)) && text[0] != 0) {
    KVX_StrToUpper(text);
    uint32_t method = 0;
    if (strcmp(text, "OS") == 0) method = 1;
    if (strcmp(text, "BF") == 0) method = 2;
    if (strcmp(text, "FT") == 0) method = 3;
    command->SetCopyMode(method);
  }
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
  if (KVX_IsFileExists(text)) {
    std::ifstream list(text);
    if (!list) {
      printf("Cannot open input file - %s\n", text);
      return 0;
    }
    std::string line;
    while (std::getline(list, line)) {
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
    command.GetInputs()->Clear();
    command.AddInputDir(sources[i].c_str());
    printf("\n%.4" PRIu32 " ----------------------------- %" PRIu32 " %s\n\n", run, command.GetCopyMetaData(),
           sources[i].c_str());
    if (!DoCopyTest(&command, sources[i].c_str(), command.GetDestDir())) return 0;
    if (i + 1 < sources.size()) SleepMs(1000);
  }
  return 1;
}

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

int KVX_CopyTest::IsSafeToClear(const char* directory, const char* source) {
  const std::string dest = RealPath(directory);
  const std::string from = RealPath(source);
  char home[KVX_PATH_SIZE] = "";
  const std::string homeDir = KVX_GetUserDir(home, sizeof(home)) ? RealPath(home) : std::string();
  int refuse = dest.empty() || dest == "/" || (!homeDir.empty() && dest == homeDir) || IsWithin(from, dest) ||
               IsWithin(dest, from);
  if (!refuse) {
    // A mount point holds a file system of its own, not a copy.
    struct stat self;
    struct stat parent;
    const std::string up = dest.substr(0, dest.rfind('/'));
    if (stat(dest.c_str(), &self) != 0 || stat(up.empty() ? "/" : up.c_str(), &parent) != 0 ||
        self.st_dev != parent.st_dev)
      refuse = 1;
  }
  if (refuse) printf("refusing to clear directory - %s\n", directory);
  return refuse ? 0 : 1;
}

int KVX_CopyTest::DoCopyTest(KVX_CopyCommand* command, const char* source, const char* destRoot) {
  const uint32_t flags = command->GetCopyMetaData();
  KVX_DirSignature signature((flags & 0x1) != 0, (flags & 0x100) != 0);
  const char* last = KVX_GetFileName(source);
  const std::string copied = Normal((std::string(destRoot) + "/" + (last != nullptr ? last : "")).c_str());

  const char* dest = command->GetDestDir();
  if (KVX_IsPathExists(dest)) {
    if (!IsSafeToClear(dest, source)) return 0;
    printf("Clear Destination Directory ... ");
    fflush(stdout);
    if (!ClearDirectory(dest, "*")) {
      printf("Cannot clear directory - %s\n", dest);
      return 0;
    }
    if (!IsDirectoryEmpty(dest)) {
      printf("Dest directory is not empty - %s\n", dest);
      return 0;
    }
    printf("OK\n");
  }

  tagKVX_COPY_TEST_RESULT first = {};
  RunCopy(command, &first, 1);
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
  uint32_t modified = 0;
  uint64_t modifiedBytes = 0;
  if (!ModifyFiles(destRoot, kMaxModified, kMinModifiedSize, 1, &modified, &modifiedBytes)) return 0;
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
  if (third.copyFiles != modified) {
    printf("ERROR: Third copy the number of copy files is invalid.\n");
    return 0;
  }
  if (third.copySpace == 0 || third.copySpace > modifiedBytes) {
    printf("ERROR: Third copy the copy disk space is invalid.\n");
    return 0;
  }
  if (!CompareCopy(&signature, source, copied.c_str())) return 0;
  return 1;
}

int KVX_CopyTest::RunCopy(KVX_CopyCommand* command, tagKVX_COPY_TEST_RESULT* result, int showErrors) {
  printf("\n");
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
    KVX_Keyboard::ClearInterrupt();
  }
  fputs((std::string(width, ' ') + std::string(width, '\b')).c_str(), stdout);
  manager->StopProcess(canceled);
  return 1;
}

int KVX_CopyTest::ShowErrors(KVX_ProcessLog* log) {
  printf("\n\n%" PRIu32 " Errors:\n\n", log->GetErrorCount());
  for (auto* item = log->GetOperationList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_ProcessOp* op = item->GetPayload();
    printf("%-32s %s\n", op != nullptr ? op->GetDescription() : "", op != nullptr ? op->GetName() : "");
  }
  printf("\n");
  return 1;
}

int KVX_CopyTest::ClearDirectory(const char* directory, const char* mask) {
  KVX_Dir listing;
  uint32_t error = 0;
  if (!listing.Parse(directory, mask, 0, 2, 0, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot parse directory - %s", directory);
    return 0;
  }
  for (auto* item = listing.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_DirEntry* entry = item->GetPayload();
    if (entry->IsDirectory()) {
      if (!KVX_DeleteDirectoryEx(entry->GetFullPath(), 0, &error)) {
        KVX_REPORT(KVX_LEVEL_ERROR, "cannot delete (ERR:%" PRIu32 ") directory - %s", error,
                   entry->GetFullPath());
        return 0;
      }
    } else if (!KVX_DeleteFileEx(entry->GetFullPath(), UINT32_MAX, &error)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "cannot delete (ERR:%" PRIu32 ") file - %s", error,
                 entry->GetFullPath());
      return 0;
    }
  }
  return 1;
}

int KVX_CopyTest::IsDirectoryEmpty(const char* directory) {
  KVX_Dir listing;
  uint32_t error = 0;
  if (!listing.Parse(directory, "*", 0, 2, 0, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot parse directory - %s", directory);
    return 0;
  }
  return listing.Count() == 0 ? 1 : 0;
}

int KVX_CopyTest::ModifyFiles(const char* directory, uint32_t maximum, uint64_t minimumSize, int setDate,
                              uint32_t* count, uint64_t* bytes) {
  if (*count >= maximum) return 1;
  KVX_Dir listing;
  uint32_t error = 0;
  if (!listing.Parse(directory, "*", 0, 2, 0, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot parse directory - %s", directory);
    return 0;
  }
  for (auto* item = listing.GetHead(); item != nullptr && *count < maximum; item = item->GetNext()) {
    const KVX_DirEntry* entry = item->GetPayload();
    if (entry->IsDirectory()) {
      if (!ModifyFiles(entry->GetFullPath(), maximum, minimumSize, setDate, count, bytes)) return 0;
    } else if (entry->GetSize() > minimumSize) {
      // A link is listed as a file: only regular files are damaged.
      struct stat st;
      if (lstat(entry->GetFullPath(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (!ModifyFile(entry->GetFullPath(), setDate)) return 0;
      *count += 1;
      *bytes += entry->GetSize();
    }
  }
  return 1;
}

int KVX_CopyTest::ModifyFile(const char* path, int setDate) {
  int restore = 0;
  struct stat st = {};
  int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && OsError(errno) == kAccessDenied) {
    if (stat(path, &st) != 0) {
      printf("Cannot get file attributes (%s) - %s\n", KVX_ErrorWords(OsError(errno)).c_str(), path);
      return 0;
    }
    if ((st.st_mode & S_IWUSR) != 0) {
      printf("Cannot open file (%s) - %s\n", KVX_ErrorWords(kAccessDenied).c_str(), path);
      return 0;
    }
    if (chmod(path, (st.st_mode & 07777) | S_IWUSR) != 0) {
      printf("Cannot set file attributes (%s) - %s\n", KVX_ErrorWords(OsError(errno)).c_str(), path);
      return 0;
    }
    restore = 1;
    fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  }
  auto putBack = [&] {
    if (restore) chmod(path, st.st_mode & 07777);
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
  close(fd);
  if (setDate) {
    uint32_t date = 0;
    uint32_t time = 0;
    uint32_t error = 0;
    if (!KVX_GetFileWriteTime(path, &date, &time, &error)) {
      printf("Cannot get file modification date (%s) - %s\n", KVX_ErrorWords(OsError(static_cast<int>(error))).c_str(),
             path);
      putBack();
      return 0;
    }
    date &= 0x1FF;  // the year becomes 1980
    if (!KVX_SetFileWriteTime(path, date, time, &error)) {
      printf("Cannot set file modification date (%s) - %s\n", KVX_ErrorWords(OsError(static_cast<int>(error))).c_str(),
             path);
      putBack();
      return 0;
    }
  }
  if (restore && chmod(path, st.st_mode & 07777) != 0) return 0;
  return 1;
}
