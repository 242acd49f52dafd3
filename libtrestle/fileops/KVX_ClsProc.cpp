#include "libtrestle/fileops/KVX_ClsProc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/model/base/KVP_PathHash.h"

namespace {

constexpr uint32_t kDefaultList[] = {4, 8, 1024, 2048, 0x20000};
constexpr size_t kPathLimit = 4096;  // joined paths, terminator included
constexpr uint32_t kMaxGroupDepth = 64;

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return m_fd; }
  void Reset(int fd) {
    Close();
    m_fd = fd;
  }
  void Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd;
};

std::string Normal(const char* path) {
  std::string out = path != nullptr ? path : "";
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Splits a relative path into its parts; 0 for an empty part, "." or "..".
int SplitRelative(const std::string& rel, std::vector<std::string>* parts) {
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    const std::string part = rel.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return 0;
    parts->push_back(part);
    start = end + 1;
  }
  return parts->empty() ? 0 : 1;
}

}  // namespace

int KVX_ElevatePermissions(uint32_t /*flags*/, uint32_t* error) {
  if (error != nullptr) *error = 0;
  return 1;
}

KVX_ClsProc::KVX_ClsProc(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : KVX_FileOpEngine(config, user, options) {
  m_rateInMB = 0;
}

KVX_ClsProc::~KVX_ClsProc() { StopProcess(0); }

KVX_FileOpCommand* KVX_ClsProc::GetOpCommand() {
  return m_mode == KVX_CLS_PROC_DELETE ? static_cast<KVX_FileOpCommand*>(m_command->GetDelCommand())
                                       : static_cast<KVX_FileOpCommand*>(m_command->GetCopyCommand());
}

int KVX_ClsProc::AddJob(KVX_ClsResultsClass* cls, tagKVP_FILE_EX* record) {
  if (record == nullptr || record->fileName == nullptr) return 0;
  Job job{cls, record, std::string(), record->size};
  const char* dir = m_paths->GetPath(record->dirId);
  if (dir != nullptr) {
    const size_t length = strlen(dir);
    job.path.assign(dir, length);
    if (length == 0 || dir[length - 1] != '/') job.path += '/';
    job.path += record->fileName;
    if (job.path.size() >= kPathLimit) job.path.clear();  // logged when its turn comes
  }
  m_jobs.push_back(std::move(job));
  return 1;
}

int KVX_ClsProc::AddClassFiles(KVX_ClsResultsClass* cls) {
  if (cls == nullptr || cls->GetFilePool() == nullptr) return 1;
  for (tagKVP_FILE_EX* record = cls->GetFilePool()->GetFileList()->GetHead(); record != nullptr;
       record = record->next)
    AddJob(cls, record);
  return 1;
}

int KVX_ClsProc::AddGroupFiles(KVX_ClsResultsGroup* group, uint32_t depth) {
  if (group == nullptr || depth > kMaxGroupDepth) return 0;
  for (auto* item = group->GetGroupList()->GetHead(); item != nullptr; item = item->GetNext())
    if (!AddGroupFiles(item->GetPayload(), depth + 1)) return 0;
  for (auto* item = group->GetClassList()->GetHead(); item != nullptr; item = item->GetNext())
    AddClassFiles(item->GetPayload());
  return 1;
}

int KVX_ClsProc::Init(KVX_ClsCommand* command, KVP_PathHash* paths, tagKVX_CLS_SELECT* selection) {
  if (IsRunning() || command == nullptr || paths == nullptr || selection == nullptr) return 0;
  m_ready = 0;
  m_command = command;
  m_paths = paths;
  m_mode = command->GetProcessMode();
  m_keepFolders = 0;
  m_jobs.clear();
  m_removed.clear();
  m_roots.clear();
  if (m_mode != KVX_CLS_PROC_COPY && m_mode != KVX_CLS_PROC_MOVE && m_mode != KVX_CLS_PROC_DELETE) {
    KVX_REPORT(5, "KVX_ClsProc::Init: Unsupported process mode - %lu", static_cast<unsigned long>(m_mode));
    return 0;
  }
  // A copy or a move is what the copy command's options say, whatever
  // mode of the two was asked for: a source goes only when "move" is set.
  if (m_mode != KVX_CLS_PROC_DELETE) {
    const KVX_CopyCommand* copy = command->GetCopyCommand();
    m_mode = copy->IsMove() ? KVX_CLS_PROC_MOVE : KVX_CLS_PROC_COPY;
    m_keepFolders = (copy->GetCopyMetaData() & KVX_COPY_META_INPUT_DIR) != 0 ? 1 : 0;
  }
  m_destination = Normal(command->GetActionValue());
  if (m_mode != KVX_CLS_PROC_DELETE && m_destination.empty()) {
    KVX_REPORT(5, "KVX_ClsProc::Init: No destination directory");
    return 0;
  }
  for (auto* item = command->GetInputs()->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetName() != nullptr && item->GetName()[0] == '/') m_roots.push_back(Normal(item->GetName()));

  switch (selection->selectMode) {
    case KVX_CLS_SELECT_FILES: {
      KVX_ClsResultsClass* cls = nullptr;
      selection->classes.GetHeadItem(&cls);
      for (auto* item = selection->files.GetHead(); item != nullptr; item = item->GetNext())
        AddJob(cls, item->GetPayload());
      break;
    }
    case KVX_CLS_SELECT_CLASSES:
      for (auto* item = selection->classes.GetHead(); item != nullptr; item = item->GetNext())
        AddClassFiles(item->GetPayload());
      break;
    case KVX_CLS_SELECT_GROUPS:
      for (auto* item = selection->groups.GetHead(); item != nullptr; item = item->GetNext())
        AddGroupFiles(item->GetPayload(), 0);
      break;
    default:
      KVX_REPORT(5, "KVX_ClsProc::Init: Invalid selection mode - %lu",
                 static_cast<unsigned long>(selection->selectMode));
      return 0;
  }
  // A class listed by several selected groups is worked on once.
  std::set<const void*> seen;
  std::vector<Job> unique;
  for (Job& job : m_jobs)
    if (seen.insert(job.item).second) unique.push_back(std::move(job));
  m_jobs.swap(unique);
  if (m_jobs.empty()) {
    KVX_REPORT(5, "KVX_ClsProc::Init: No files selected");
    return 0;
  }
  m_totalFiles = static_cast<uint32_t>(m_jobs.size());
  m_ready = 1;
  return 1;
}

void KVX_ClsProc::ResetCounters() {
  m_totalSpace = 0;
  m_doneFiles = 0;
  m_abortStatusCode = 0;
  m_removed.clear();
  m_targets.clear();
}

std::string KVX_ClsProc::DestinationOf(const std::string& source) const {
  if (!m_keepFolders) return source.substr(source.rfind('/') + 1);
  size_t best = std::string::npos;
  for (size_t i = 0; i < m_roots.size(); ++i) {
    const std::string& root = m_roots[i];
    const int inside = root == "/" ? source.size() > 1
                                   : source.size() > root.size() && source.compare(0, root.size(), root) == 0 &&
                                         source[root.size()] == '/';
    if (inside && (best == std::string::npos || root.size() > m_roots[best].size())) best = i;
  }
  if (best == std::string::npos) return source.substr(1);
  return source.substr(m_roots[best] == "/" ? 1 : m_roots[best].size() + 1);
}

// Copies job.path to <destination>/<target>: the folders below the
// destination are made one by one without following links, the bytes go
// into a fresh temporary file beside the target, which replaces the target
// only once it is whole.
int KVX_ClsProc::CopyOne(const Job& job, const std::string& target) {
  std::vector<std::string> parts;
  if (!SplitRelative(target, &parts)) {
    AddError(job.path.c_str(), "Invalid destination path", EINVAL);
    return 0;
  }
  Fd dir(open(m_destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) {
    AddError(m_destination.c_str(), "Cannot open destination directory", static_cast<uint32_t>(errno));
    return 0;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (mkdirat(dir.Get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      AddError(job.path.c_str(), "Cannot create destination directory", static_cast<uint32_t>(errno));
      return 0;
    }
    const int next = openat(dir.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      AddError(job.path.c_str(), "Cannot open destination directory", static_cast<uint32_t>(errno));
      return 0;
    }
    dir.Reset(next);
  }
  Fd in(open(job.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (in.Get() < 0 || fstat(in.Get(), &st) != 0) {
    AddError(job.path.c_str(), "Cannot open file", static_cast<uint32_t>(errno));
    return 0;
  }
  if (!S_ISREG(st.st_mode)) {
    AddError(job.path.c_str(), "Not a regular file", EINVAL);
    return 0;
  }
  const std::string& name = parts.back();
  struct stat existing;
  if (fstatat(dir.Get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    // Copying a file onto itself would end a move with no file at all.
    if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
      AddError(job.path.c_str(), "The destination is the file itself", EEXIST);
      return 0;
    }
    if (S_ISDIR(existing.st_mode)) {
      AddError(job.path.c_str(), "A directory of that name exists", EISDIR);
      return 0;
    }
    // The copy command's overwrite mode decides; a file kept there keeps
    // its source too (a move leaves it where it is).
    if (!m_command->GetCopyCommand()->ReplacesExisting(st, existing)) {
      AddSkipped(job.path.c_str(), "The destination file exists");
      return 0;
    }
  }
  std::string temp;
  Fd out;
  for (int attempt = 0; attempt < 100 && out.Get() < 0; ++attempt) {
    char suffix[32];
    snprintf(suffix, sizeof(suffix), ".qvtmp%d.%d", static_cast<int>(getpid()), attempt);
    temp = "." + name.substr(0, 200) + suffix;
    out.Reset(openat(dir.Get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.Get() < 0 && errno != EEXIST) break;
  }
  if (out.Get() < 0) {
    AddError(job.path.c_str(), "Cannot create destination file", static_cast<uint32_t>(errno));
    return 0;
  }
  auto fail = [&](const char* what, int code) {
    unlinkat(dir.Get(), temp.c_str(), 0);
    AddError(job.path.c_str(), what, static_cast<uint32_t>(code));
    return 0;
  };
  std::vector<char> buffer(1 << 20);
  uint64_t copied = 0;
  for (;;) {
    if (IsStopping()) return fail("Copy stopped", ECANCELED);
    const ssize_t got = read(in.Get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("Cannot read file", errno);
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(out.Get(), buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail("Cannot write file", errno);
      }
      done += put;
    }
    copied += static_cast<uint64_t>(got);
    SleepBlockDelay();
  }
  if (copied != static_cast<uint64_t>(st.st_size)) return fail("The file changed while it was copied", EIO);
  if (fchmod(out.Get(), st.st_mode & 07777) != 0) return fail("Cannot set file mode", errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(out.Get(), times);
  if ((m_command->GetCopyMetaData() & KVX_COPY_META_PRIVILEGED) != 0 && fchown(out.Get(), st.st_uid, st.st_gid) != 0)
    AddSkipped(job.path.c_str(), "Cannot copy the owner (EPERM)");
  if (fsync(out.Get()) != 0) return fail("Cannot flush file", errno);
  out.Close();
  if (renameat(dir.Get(), temp.c_str(), dir.Get(), name.c_str()) != 0) return fail("Cannot rename the copied file", errno);
  return 1;
}

int KVX_ClsProc::DeleteOne(const Job& job) {
  struct stat st;
  if (lstat(job.path.c_str(), &st) != 0) {
    AddError(job.path.c_str(), "Cannot get file status", static_cast<uint32_t>(errno));
    return 0;
  }
  if (!S_ISREG(st.st_mode)) {
    AddError(job.path.c_str(), "Not a regular file", EINVAL);
    return 0;
  }
  if (unlink(job.path.c_str()) != 0) {
    AddError(job.path.c_str(), "Cannot delete file", static_cast<uint32_t>(errno));
    return 0;
  }
  return 1;
}

int KVX_ClsProc::Run() {
  const uint32_t total = static_cast<uint32_t>(m_jobs.size());
  uint32_t index = 0;
  for (const Job& job : m_jobs) {
    if (!WaitIfPaused() || IsStopping()) break;
    ++index;
    int done = 0;
    if (job.path.empty()) {
      AddError(job.item->fileName, "The file's path cannot be built", ENAMETOOLONG);
    } else if (m_mode == KVX_CLS_PROC_DELETE) {
      done = DeleteOne(job);
    } else {
      // Files of two inputs can map to one destination: the later one is
      // left where it is, so no copy overwrites another and no move loses one.
      const std::string target = DestinationOf(job.path);
      if (!m_targets.insert(target).second) {
        AddError(job.path.c_str(), "Another file of this run has the same destination", EEXIST);
      } else {
        done = CopyOne(job, target);
        if (done && m_mode == KVX_CLS_PROC_MOVE) done = DeleteOne(job);
      }
    }
    if (done) {
      m_doneFiles.fetch_add(1);
      m_totalSpace.fetch_add(job.size);
      if (m_mode != KVX_CLS_PROC_COPY) m_removed.push_back({job.cls, job.item});
    }
    SetProgress(total == 0 ? 100 : static_cast<uint32_t>(uint64_t{index} * 100 / total));
    SleepFileDelay();
  }
  return 1;
}

uint32_t KVX_ClsProc::GetDefaultStatusList(uint32_t* ids, uint32_t capacity) {
  return CopyIds(ids, capacity, kDefaultList, sizeof(kDefaultList) / sizeof(kDefaultList[0]));
}

int KVX_ClsProc::GetStatusValue(uint32_t id, char* buffer, uint32_t length) {
  // The files come from the report: no directory is walked.
  if (id == KVX_STATUS_TOTAL_DIRS) return WriteNA(buffer, length);
  return WriteCommonStatus(id, buffer, length);
}

int KVX_ClsProc::UpdateStatusString() {
  char text[KVX_NAME_SIZE];
  snprintf(text, sizeof(text), "Total Files: %ld, Processed: %ld, Perf: %.2f Files/sec",
           static_cast<long>(m_totalFiles), static_cast<long>(m_doneFiles.load()), GetFilesPerSec());
  SetStatusText(text);
  return 1;
}
