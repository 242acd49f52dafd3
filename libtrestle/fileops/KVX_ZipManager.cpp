#include "libtrestle/fileops/KVX_ZipManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SafePath.h"
#include "libtrestle/fileops/KVX_ZipFile.h"
#include "libtrestle/fileops/KVX_ZipWorker.h"

namespace {

// Removes the directories below the folder held as fd that are empty once
// the moved files went; links are not followed.
void RemoveEmptyDirsAt(int fd) {
  const int listFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    if (listFd >= 0) close(listFd);
    return;
  }
  std::vector<std::string> subdirs;
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      subdirs.emplace_back(entry->d_name);
  }
  closedir(dir);
  for (const std::string& name : subdirs) {
    const int sub = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    RemoveEmptyDirsAt(sub);
    close(sub);
    unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

// The input folder path and the empty folders below it, reached name by
// name and compared with the listing (never through another user's link,
// never a folder renamed onto a listed name).
void RemoveEmptyDirs(const std::string& path, const KVX_Listing* listing) {
  KVX_SafePath walk(listing);
  struct stat st;
  if (!walk.OpenParent(path.c_str()) || !walk.StatListed(path.c_str(), &st) || !S_ISDIR(st.st_mode)) return;
  const int fd = walk.OpenName(O_PATH | O_DIRECTORY);
  if (fd < 0) return;
  RemoveEmptyDirsAt(fd);
  close(fd);
  walk.UnlinkName(st, AT_REMOVEDIR);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

struct KVX_ZipManager::Archive {
  std::unique_ptr<KVX_ZipFile> zip;
  std::string path;  // the archive's name, for the log
  std::mutex movedLock;
  // Sources stored (path, device, inode), removed once the archive closed
  // and only while the name still holds the file that was stored.
  struct Moved {
    std::string path;
    dev_t dev;
    ino_t ino;
  };
  std::vector<Moved> moved;
};

KVX_ZipManager::KVX_ZipManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : KVX_FileOpEngine(config, user, options), m_command(user) {}

KVX_ZipManager::~KVX_ZipManager() { StopProcess(0); }

int KVX_ZipManager::Init(KVX_ZipCommand* command, KVX_Listing listing) {
  if (IsRunning() || command == nullptr) return 0;
  m_ready = 0;
  m_command = *command;
  m_archivePaths.clear();
  if (m_command.GetSplitToVolumes()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ZipManager::Init: splitting an archive into volumes is not offered");
    return 0;
  }
  if (m_command.GetZipLevel() > 9) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ZipManager::Init: compression level %" PRIu32 " is not 0-9",
               m_command.GetZipLevel());
    return 0;
  }
  const uint32_t mode = m_command.GetDestMode();
  if (m_command.GetDestDir()[0] == 0 || (mode == KVX_ZIP_DEST_ONE_ARCHIVE && m_command.GetDestFile()[0] == 0) ||
      mode > KVX_ZIP_DEST_PER_INPUT) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ZipManager::Init: no destination archive");
    return 0;
  }
  if (mode == KVX_ZIP_DEST_ONE_ARCHIVE && strchr(m_command.GetDestFile(), '/') != nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ZipManager::Init: the archive name holds a directory - %s",
               m_command.GetDestFile());
    return 0;
  }
  if (!InitInputs(&m_command) || !TakeListing(std::move(listing))) return 0;
  std::string destDir = m_command.GetDestDir();
  if (destDir[0] != '/') {
    // Absolute, so the walk knows the run's own archives when it meets them.
    char cwd[KVX_PATH_SIZE];
    if (getcwd(cwd, sizeof(cwd)) != nullptr) destDir = JoinPath(cwd, destDir);
  }
  {
    std::vector<char> normal(destDir.size() + 2);
    if (KVX_NormalizePath(destDir.c_str(), normal.data(), normal.size())) destDir = normal.data();
  }
  m_destDir = destDir;
  std::unordered_set<std::string> seen;
  for (uint32_t i = 0; i < GetInputCount(); ++i) {
    const std::string name = KVX_GetFileName(GetInputPath(i).c_str());
    std::string archive = mode == KVX_ZIP_DEST_ONE_ARCHIVE ? JoinPath(destDir, m_command.GetDestFile())
                                                           : JoinPath(destDir, (name.empty() ? "root" : name) + ".zip");
    if (mode == KVX_ZIP_DEST_PER_INPUT && !seen.insert(archive).second) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ZipManager::Init: two inputs would share the archive %s", archive.c_str());
      m_archivePaths.clear();
      return 0;
    }
    m_archivePaths.push_back(archive);
  }
  m_ready = 1;
  return 1;
}

std::string KVX_ZipManager::GetArchivePath(uint32_t input) const {
  return input < m_archivePaths.size() ? m_archivePaths[input] : std::string();
}

void KVX_ZipManager::ResetCounters() {
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_processedFiles = 0;
  m_processedSpace = 0;
  m_readBytes = 0;
}

void KVX_ZipManager::AddBlockBytes(uint64_t bytes) {
  const uint64_t read = m_readBytes.fetch_add(bytes) + bytes;
  // Against the selection's bytes; held below 100 until the end.
  const uint64_t total = GetTotalSpace();
  if (total > 0) m_progress = static_cast<uint32_t>(std::min<uint64_t>(99, read * 100 / total));
}

void KVX_ZipManager::AddTotalSpace(uint64_t bytes) {
  m_counterLock.Wait(KVX_INFINITE);
  m_totalSpace += bytes;
  m_counterLock.Release();
}

void KVX_ZipManager::AddProcessedSpace(uint64_t bytes) {
  m_counterLock.Wait(KVX_INFINITE);
  m_processedSpace += bytes;
  m_counterLock.Release();
}

int KVX_ZipManager::AddFile(Archive* archive, const FileItem& item, std::vector<char>* /*buffer*/) {
  const std::string& input = GetInputPath(item.input);
  char parent[KVX_PATH_SIZE];
  if (!KVX_GetDirName(input.c_str(), parent, sizeof(parent))) parent[0] = 0;
  std::string base = parent;
  if (base == "/") base.clear();
  std::string entry = item.path.size() > base.size() + 1 ? item.path.substr(base.size() + 1) : std::string();
  if (!KVX_ZipFile::IsSafeEntryName(entry)) {
    AddError(item.path.c_str(), "No safe name for the archive entry", EINVAL);
    return 0;
  }
  // Read through the descriptor the walk compared, never by its path again.
  if (!archive->zip->AddFd(item.fd, entry.c_str(), this)) {
    if (!IsStopping()) AddError(item.path.c_str(), "Cannot add the file to the archive", static_cast<uint32_t>(errno));
    return 0;
  }
  m_counterLock.Wait(KVX_INFINITE);
  m_processedFiles += 1;
  m_processedSpace += item.size;
  m_counterLock.Release();
  if (m_command.IsMove()) {
    std::lock_guard<std::mutex> guard(archive->movedLock);
    archive->moved.push_back({item.path, item.st.st_dev, item.st.st_ino});
  }
  if (m_callback != nullptr) {
    tagKVX_ZIP_PROGRESS_INFO info = {item.path.c_str(), item.size, m_processedFiles.load(), m_processedSpace.load()};
    m_callback(&info, m_callbackData);
  }
  return 1;
}

int KVX_ZipManager::Run() {
  // Every archive goes into the one destination folder, held once.
  uint32_t destError = 0;
  std::string refusal;
  auto owners = [this] {
    std::vector<std::string> inputs;
    for (uint32_t i = 0; i < GetInputCount(); ++i) inputs.push_back(GetInputPath(i));
    return KVX_SafePath::OwnersOf(inputs);
  };
  const std::shared_ptr<KVX_SafePath> dest =
      KVX_SafePath::HoldRunDest(m_command.GetHeldDest(), m_destDir, owners, &destError, &refusal);
  if (!dest) {
    // Said of the archive that could not be made there.
    AddError((m_archivePaths.empty() ? m_destDir : m_archivePaths.front()).c_str(), refusal.c_str(),
             destError != 0 ? destError : EINVAL);
    for (uint32_t k = 0; k < GetInputCount(); ++k) MarkInputFailed(k);
    return 0;
  }
  // A move never takes away what is mounted inside a selected folder, so it
  // never packs it either: the device of each folder input, as the walk
  // holds it now.
  std::vector<std::pair<int, dev_t>> inputDevs(GetInputCount(), {0, 0});
  std::set<std::string> mountsSaid;
  std::mutex mountLock;
  if (m_command.IsMove())
    for (uint32_t i = 0; i < GetInputCount(); ++i) {
      struct stat st;
      KVX_SafePath input;
      if (IsInputDir(i) && input.OpenDir(GetInputPath(i).c_str()) && fstat(input.GetFd(), &st) == 0)
        inputDevs[i] = {1, st.st_dev};
    }
  auto acrossMount = [&](const FileItem& item) {
    if (item.input >= inputDevs.size() || !inputDevs[item.input].first ||
        item.st.st_dev == inputDevs[item.input].second)
      return 0;
    std::string mount =
        KVX_SafePath::MountPointBelow(GetInputPath(item.input), inputDevs[item.input].second, item.path);
    if (mount.empty()) mount = item.path;
    std::lock_guard<std::mutex> guard(mountLock);
    if (mountsSaid.insert(mount).second)
      AddError(mount.c_str(), "Not moved: another file system is mounted here; a move never crosses a mount point", 0);
    MarkInputFailed(item.input);
    return 1;
  };
  // One archive object per distinct path.
  std::vector<std::unique_ptr<Archive>> archives;
  std::vector<Archive*> byInput(GetInputCount(), nullptr);
  std::unordered_map<std::string, Archive*> byPath;
  for (uint32_t i = 0; i < GetInputCount(); ++i) {
    Archive*& known = byPath[m_archivePaths[i]];
    byInput[i] = known;
    if (byInput[i] != nullptr) continue;
    archives.emplace_back(new Archive);
    Archive* archive = archives.back().get();
    archive->zip.reset(new KVX_ZipFile(m_command.GetZipLevel(), m_command.GetBufferSize(), 0));
    archive->path = m_archivePaths[i];
    // The archive is made in the destination folder held when it was
    // chosen (through its descriptor's name in /proc), never by its path.
    const std::string held =
        "/proc/self/fd/" + std::to_string(dest->GetFd()) + "/" + KVX_GetFileName(m_archivePaths[i].c_str());
    if (!archive->zip->Open(held.c_str())) {
      const uint32_t code = static_cast<uint32_t>(errno);
      // What stands at the name (another user's file, a link, a FIFO) is
      // kept as it is: said with its owner.
      std::string what = "Cannot create the archive";
      struct stat there;
      if ((code == KVX_ERR_NOT_OWNER || code == KVX_ERR_NOT_REGULAR || code == EEXIST) &&
          fstatat(dest->GetFd(), KVX_GetFileName(m_archivePaths[i].c_str()), &there, AT_SYMLINK_NOFOLLOW) == 0)
        what += ": it is there already (" + KVX_DescribeStat(there) + "), which is kept as it is";
      AddError(m_archivePaths[i].c_str(), what.c_str(), code);
      for (uint32_t k = 0; k < GetInputCount(); ++k) MarkInputFailed(k);
      return 0;  // the archives opened so far are dropped with their objects
    }
    byInput[i] = archive;
    known = archive;
  }
  // The run's own archives (and their partial files) are never put into an archive.
  std::unordered_set<std::string> own;
  for (const auto& archive : byPath) {
    own.insert(archive.first);
    own.insert(archive.second->zip->GetTempFileName());
  }
  if (!StartScan()) return 0;

  auto body = [this, &byInput, &own, &acrossMount] {
    std::vector<char> buffer;
    FileItem item;
    while (NextFile(&item)) {
      if (item.input >= byInput.size()) continue;
      if (own.count(item.path) != 0) continue;
      if (m_command.IsMove() && acrossMount(item)) continue;
      m_totalFiles.fetch_add(1);
      AddTotalSpace(item.size);
      AddFile(byInput[item.input], item, &buffer);
      SleepFileDelay();
    }
  };
  const uint32_t streams = m_command.GetStreamCount() == 0 ? 1 : m_command.GetStreamCount();
  KVX_List<KVX_ZipWorker*> workers;
  for (uint32_t i = 1; i < streams; ++i) {
    auto* worker = new (std::nothrow) KVX_ZipWorker(i, body);
    uint32_t error = 0;
    if (worker == nullptr || !workers.AddItemToTail(worker)) {
      delete worker;
      break;
    }
    if (!worker->Lock(&error)) break;
  }
  body();
  for (auto* item = workers.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  workers.Clear();
  StopScan();

  if (IsStopping()) {
    for (auto& archive : archives) archive->zip->Abort();
    return 1;
  }
  int ok = 1;
  for (uint32_t i = 0; i < GetInputCount(); ++i) {
    Archive* archive = byInput[i];
    if (archive == nullptr || !archive->zip->IsOpen()) continue;
    // Nothing went in (every file refused, or none there): the run's own
    // unfinished file goes, and whatever had the archive's name stays.
    if (archive->zip->GetTotalItemsInZipFile() == 0) {
      archive->zip->Abort();
      continue;
    }
    if (!archive->zip->Close()) {
      AddError(archive->path.c_str(), "Cannot finish the archive", static_cast<uint32_t>(errno));
      for (uint32_t k = 0; k < GetInputCount(); ++k)
        if (byInput[k] == archive) MarkInputFailed(k);
      archive->moved.clear();
      ok = 0;
      continue;
    }
    // The archive is whole on disk: its sources may go now.
    // Each is compared with the listing again where it is removed.
    for (const Archive::Moved& source : archive->moved) {
      KVX_SafePath walk(GetListing());
      struct stat st;
      if (!walk.OpenParent(source.path.c_str()) || !walk.StatListed(source.path.c_str(), &st)) {
        AddError(source.path.c_str(), walk.GetRefusal().c_str(), walk.GetError());
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
      // Only the very file that went into the archive goes.
      if (st.st_dev != source.dev || st.st_ino != source.ino) {
        AddError(source.path.c_str(), "Changed since it was stored; left where it is", KVX_ERR_KIND_CHANGED);
        continue;
      }
      if (!walk.UnlinkName(st))
        AddError(source.path.c_str(), "Cannot remove the moved file", static_cast<uint32_t>(errno));
    }
    archive->moved.clear();
  }
  if (m_command.IsMove())
    for (uint32_t i = 0; i < GetInputCount(); ++i)
      if (IsInputDir(i) && byInput[i] != nullptr && !byInput[i]->zip->IsOpen()) RemoveEmptyDirs(GetInputPath(i), GetListing());
  return ok;
}

int KVX_ZipManager::UpdateStatusString() {
  if (IsRunning()) ComputeRates();
  char size[KVX_NAME_SIZE];
  KVX_FormatSize(m_processedSpace.load(), size, sizeof(size));
  char text[3 * KVX_NAME_SIZE];
  snprintf(text, sizeof(text), "Compressed: %s, Files: %" PRIu32 ", Perf: %.0f Files/Sec, %.2f MB/sec", size,
           m_processedFiles.load(), m_filesPerSec.load(), m_mbPerSec.load());
  SetStatusText(text);
  return 1;
}

int KVX_ZipManager::BuildProgressString(char* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  const uint32_t files = m_processedFiles.load();
  char size[KVX_NAME_SIZE];
  KVX_FormatSize(m_processedSpace.load(), size, sizeof(size));
  char text[2 * KVX_NAME_SIZE];
  snprintf(text, sizeof(text), "Compressed: %" PRIu32 " File%s, %s", files, files == 1 ? "" : "s", size);
  return CopyText(buffer, length, text);
}

uint32_t KVX_ZipManager::GetDefaultStatusList(uint32_t* ids, uint32_t capacity) {
  static const uint32_t kDefault[] = {KVX_STATUS_TOTAL_DIRS,      KVX_STATUS_TOTAL_FILES,      KVX_STATUS_TOTAL_SPACE,
                                      KVX_STATUS_PROCESSED_FILES, KVX_STATUS_PROCESSED_SPACE, KVX_STATUS_PROCESS_TIME,
                                      KVX_STATUS_PERFORMANCE,     KVX_STATUS_ERRORS};
  return CopyIds(ids, capacity, kDefault, sizeof(kDefault) / sizeof(kDefault[0]));
}

int KVX_ZipManager::GetStatusValue(uint32_t id, char* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  switch (id) {
    case KVX_STATUS_PROCESSED_FILES:
      return WriteCount(buffer, length, m_processedFiles.load());
    case KVX_STATUS_PROCESSED_SPACE:
      return WriteSize(buffer, length, m_processedSpace.load());
    default:
      return WriteCommonStatus(id, buffer, length);
  }
}
