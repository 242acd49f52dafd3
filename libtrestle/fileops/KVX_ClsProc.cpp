/*
 * Turns a selection of report records into a flat list of jobs and copies, moves or deletes them
 * one after another. Init builds the job paths and settles mode, destination and input roots; Run
 * then works through the jobs and logs failures without ending the loop. For a copy or move, Run
 * first takes hold of the destination, and the nested Copier calls back into this engine for
 * errors, progress, pauses and folders. MakeFolders notes the folders on the way, and Run uses
 * those notes for folder metadata after the loop. Records that left their place are gathered in
 * m_removed.
 */
#include "libtrestle/fileops/KVX_ClsProc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/base/KVP_PathHash.h"

namespace {

constexpr uint32_t kDefaultList[] = {4, 8, 1024, 2048, 0x20000};
constexpr size_t kPathLimit = 4096;  // joined paths, terminator included
// Top groups start at depth 0, so a group at depth 64 is still taken and one at depth 65 is
// refused. This also ends the recursion if groups should contain each other.
constexpr uint32_t kMaxGroupDepth = 64;

// Owns one descriptor and closes it at the end of the scope. Copying is disabled because two
// owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return m_fd; }
  // The old descriptor is closed before the new one is stored, so fd must not be the one already
  // held.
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

// Brings a path to one spelling without trailing slashes: "/data//" becomes "/data", while "/"
// stays as it is because the last character is kept. Null gives an empty string.
std::string Normal(const char* path) {
  std::string out = path != nullptr ? path : "";
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Splits a relative path into its parts; 0 for an empty part, "." or "..".
int SplitRelative(const std::string& rel, std::vector<std::string>* parts) {
  size_t start = 0;
  // The test includes start == size so that a trailing slash is seen: for "a/" the second round
  // starts at 2, finds an empty part and refuses the path. An empty rel is refused in the first
  // round in the same way.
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

// Called here and not left to the base class, because the jobs, the maps and the overrides that
// Run relies on exist only until this destructor ends.
KVX_ClsProc::~KVX_ClsProc() { StopProcess(0); }

// Dereferences m_command, which is null until Init has stored one.
KVX_FileOpCommand* KVX_ClsProc::GetOpCommand() {
  return m_mode == KVX_CLS_PROC_DELETE ? static_cast<KVX_FileOpCommand*>(m_command->GetDelCommand())
                                       : static_cast<KVX_FileOpCommand*>(m_command->GetCopyCommand());
}

// A record whose directory is unknown or whose path is too long still becomes a job, with an empty
// path, so that it counts in the total and Run can log it. Without a record or a name nothing is
// added.
int KVX_ClsProc::AddJob(KVX_ClsResultsClass* cls, tagKVP_FILE_EX* record) {
  if (record == nullptr || record->fileName == nullptr) return 0;
  Job job{cls, record, std::string(), record->size};
  const char* dir = m_paths->GetPath(record->dirId);
  if (dir != nullptr) {
    const size_t length = strlen(dir);
    job.path.assign(dir, length);
    // Avoids a double slash for the root: "/" and "a" give "/a", "/data" and "a" give "/data/a".
    if (length == 0 || dir[length - 1] != '/') job.path += '/';
    job.path += record->fileName;
    if (job.path.size() >= kPathLimit) job.path.clear();  // logged when its turn comes
  }
  m_jobs.push_back(std::move(job));
  return 1;
}

// A null class or one without a file pool has nothing to add and is not a failure. The jobs point
// to the pool's own records, so these must outlive the run and the use of GetRemovedFiles.
int KVX_ClsProc::AddClassFiles(KVX_ClsResultsClass* cls) {
  if (cls == nullptr || cls->GetFilePool() == nullptr) return 1;
  for (tagKVP_FILE_EX* record = cls->GetFilePool()->GetFileList()->GetHead(); record != nullptr;
       record = record->next)
    AddJob(cls, record);
  return 1;
}

// Goes depth first, subgroups before the group's own classes. A null or too deep subgroup returns
// 0 through the levels above it, which skips their remaining items; jobs added before that stay in
// m_jobs.
int KVX_ClsProc::AddGroupFiles(KVX_ClsResultsGroup* group, uint32_t depth) {
  if (group == nullptr || depth > kMaxGroupDepth) return 0;
  for (auto* item = group->GetGroupList()->GetHead(); item != nullptr; item = item->GetNext())
    if (!AddGroupFiles(item->GetPayload(), depth + 1)) return 0;
  for (auto* item = group->GetClassList()->GetHead(); item != nullptr; item = item->GetNext())
    AddClassFiles(item->GetPayload());
  return 1;
}

int KVX_ClsProc::Init(KVX_ClsCommand* command, KVP_PathHash* paths, tagKVX_CLS_SELECT* selection,
                      KVX_Listing listing) {
  // Run iterates m_jobs and reads the mode and destination, so none of them may be replaced while
  // it is at work.
  if (IsRunning() || command == nullptr || paths == nullptr || selection == nullptr) return 0;
  // Cleared first, so that each early return below leaves the engine not ready; it becomes 1 as
  // the last step.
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
  // DestinationOf compares roots with absolute file paths, so a relative input is passed over.
  // Normal removes the trailing slashes, because the comparison expects the slash right after the
  // root.
  for (auto* item = command->GetInputs()->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetName() != nullptr && item->GetName()[0] == '/') m_roots.push_back(Normal(item->GetName()));

  switch (selection->selectMode) {
    case KVX_CLS_SELECT_FILES: {
      // Single files are all booked under the selection's first class, which later goes into
      // RemovedFile with the record.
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
  // The key is the record's address, not its path. The first occurrence keeps its place in the
  // order, and two different records with the same path both stay.
  for (Job& job : m_jobs)
    if (seen.insert(job.item).second) unique.push_back(std::move(job));
  m_jobs.swap(unique);
  if (m_jobs.empty()) {
    KVX_REPORT(5, "KVX_ClsProc::Init: No files selected");
    return 0;
  }
  std::vector<std::string> files;
  for (const Job& job : m_jobs) files.push_back(job.path);
  if (!TakeListing(std::move(listing), files)) return 0;
  m_totalFiles = static_cast<uint32_t>(m_jobs.size());
  m_ready = 1;
  return 1;
}

// Clears what a run gathers and keeps what Init prepared. Targets left over from an earlier run
// would make Run treat the same destinations as taken. The removed records go too, so the caller
// has to read them before.
void KVX_ClsProc::ResetCounters() {
  m_totalSpace = 0;
  m_doneFiles = 0;
  m_abortStatusCode = 0;
  m_skippedFiles = 0;
  m_removed.clear();
  m_targets.clear();
  m_folders.clear();
  m_madeDirs.clear();
}

// With roots "/data" and "/data/in" and folders kept, "/data/in/x/a.txt" gives "x/a.txt"; without
// folders it gives "a.txt". The result is the tail of source in each case, and MakeFolders depends
// on that.
std::string KVX_ClsProc::DestinationOf(const std::string& source) const {
  if (!m_keepFolders) return source.substr(source.rfind('/') + 1);
  size_t best = std::string::npos;
  for (size_t i = 0; i < m_roots.size(); ++i) {
    const std::string& root = m_roots[i];
    // The slash test keeps root "/data" from claiming "/database/f". A root equal to the source
    // does not hold it either, since nothing would be left as a name: input "/data/a.txt" alone
    // gives "data/a.txt".
    const int inside = root == "/" ? source.size() > 1
                                   : source.size() > root.size() && source.compare(0, root.size(), root) == 0 &&
                                         source[root.size()] == '/';
    // The longest matching root wins, so nested inputs give the shortest path below the
    // destination.
    if (inside && (best == std::string::npos || root.size() > m_roots[best].size())) best = i;
  }
  if (best == std::string::npos) return source.substr(1);
  // Skips the root and the slash after it; the root "/" is that slash itself, so one character is
  // enough.
  return source.substr(m_roots[best] == "/" ? 1 : m_roots[best].size() + 1);
}

// The copy engine's copy of one file, reporting to this engine.
class KVX_ClsProc::Copier : public KVX_FileCopier {
 public:
  // Takes a plain pointer out of m_destRoot, so the copier must be made after the destination is
  // held and must not be used once that hold is replaced.
  explicit Copier(KVX_ClsProc* engine) : KVX_FileCopier(engine->m_command->GetCopyCommand()), m_engine(engine) {
    SetListing(engine->GetListing());
    SetDestRoot(engine->m_destRoot.get());
  }
  // The file being copied and its folders below the destination.
  const std::string* m_source = nullptr;
  // Both pointers are borrowed and set again by CopyOne for each file; target is a local of Run's
  // loop, so they are valid just for that copy.
  const std::string* m_target = nullptr;

 protected:
  void CopyError(const char* path, const char* what, uint32_t code) override { m_engine->AddError(path, what, code); }
  void CopyProgress(uint64_t bytes) override { m_engine->AddBlockBytes(bytes); }
  int CopyStopping() override { return m_engine->IsStopping(); }
  void CopyPause(uint32_t ms) override { m_engine->SleepFor(ms); }
  // The joined path is not used. MakeFolders walks the relative target from the held folder, so a
  // changed name above it has no influence.
  int MakeDestParent(const char* /*dest*/) override { return m_engine->MakeFolders(*m_source, *m_target); }

 private:
  KVX_ClsProc* m_engine;
};

// Creates the folders and leaves the last part, the file name, to the copier. For source
// "/data/x/y/a.txt", target "x/y/a.txt" and destination "/out", sourceRoot is "/data/" and the
// notes are "/out/x" from "/data/x" and "/out/x/y" from "/data/x/y".
int KVX_ClsProc::MakeFolders(const std::string& source, const std::string& target) {
  std::vector<std::string> parts;
  if (!SplitRelative(target, &parts)) {
    AddError(source.c_str(), "Invalid destination path", EINVAL);
    return 0;
  }
  // Below the destination folder held since it was chosen, name by name,
  // no link followed; the folders made below it stay closed until their
  // metadata.
  if (!m_destRoot) {
    AddError(m_destination.c_str(), "No destination folder is held", EBADF);
    return 0;
  }
  // A second descriptor for the same folder, because the walk closes its current folder at each
  // step and the held one must stay open for the next file.
  Fd dir(openat(m_destRoot->GetFd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) {
    AddError(m_destination.c_str(), "Cannot open destination directory", static_cast<uint32_t>(errno));
    return 0;
  }
  // source ends with target: what stands before it is the input root.
  const std::string sourceRoot = source.substr(0, source.size() - target.size());
  std::string below;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const int made = mkdirat(dir.Get(), parts[i].c_str(), 0700) == 0;
    // An existing name is accepted here, as earlier files of the run may have made it. The open
    // below decides whether it is a folder: O_DIRECTORY with O_NOFOLLOW fails for a plain file or
    // a link.
    if (!made && errno != EEXIST) {
      AddError(source.c_str(), "Cannot create destination directory", static_cast<uint32_t>(errno));
      return 0;
    }
    const int next = openat(dir.Get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      AddError(source.c_str(), "Cannot open destination directory", static_cast<uint32_t>(errno));
      return 0;
    }
    // next was opened relative to the current folder, so that one may be closed only now.
    dir.Reset(next);
    struct stat st;
    // Kept by device and inode. A later file finds the folder existing, so made is 0, but the
    // entry from the first time remains.
    if (made && fstat(next, &st) == 0) m_madeDirs.emplace(st.st_dev, st.st_ino);
    below += (i == 0 ? "" : "/") + parts[i];
    // emplace keeps the first source when two inputs share a destination folder. In the map's
    // order a parent comes before the folders inside it, so Run's reverse walk reaches the inner
    // ones first.
    m_folders.emplace(m_destination + "/" + below, sourceRoot + below);
  }
  return 1;
}

// The split serves as a check: a target with an empty, "." or ".." part is refused before it is
// joined to the destination. The parts themselves are not needed here.
KVX_FileCopier::Result KVX_ClsProc::CopyOne(Copier* copier, const Job& job, const std::string& target) {
  std::vector<std::string> parts;
  if (!SplitRelative(target, &parts)) {
    AddError(job.path.c_str(), "Invalid destination path", EINVAL);
    return KVX_FileCopier::kFailed;
  }
  copier->m_source = &job.path;
  copier->m_target = &target;
  const std::string dest = (m_destination == "/" ? std::string() : m_destination) + "/" + target;
  const KVX_FileCopier::Result result = copier->CopyOne(job.path.c_str(), dest.c_str());
  // A file kept there keeps its source too: a move leaves it where it is.
  if (result == KVX_FileCopier::kKept) {
    AddKept(job.path.c_str(), "Skipped: the destination file exists");
    m_skippedFiles.fetch_add(1);
  }
  return result;
}

int KVX_ClsProc::DeleteOne(const Job& job) {
  // Reached name by name from "/": a folder swapped for another user's
  // link since the classification, or one the listing names otherwise, is
  // refused, not followed.
  KVX_SafePath walk(GetListing());
  struct stat st;
  if (!walk.OpenParent(job.path.c_str()) || !walk.StatListed(job.path.c_str(), &st)) {
    AddError(job.path.c_str(), walk.GetRefusal().c_str(), walk.GetError());
    return 0;
  }
  if (!S_ISREG(st.st_mode)) {
    // The report's record stands for a file, so a directory in its place gets the kind-changed
    // code; other kinds such as devices get EINVAL.
    AddError(job.path.c_str(), "Not a regular file", S_ISDIR(st.st_mode) ? KVX_ERR_KIND_CHANGED : EINVAL);
    return 0;
  }
  if (!walk.UnlinkName(st)) {
    AddError(job.path.c_str(), "Cannot delete file", static_cast<uint32_t>(errno));
    return 0;
  }
  return 1;
}

// Returns 1 even when files failed or the destination was refused; failures are told through
// AddError and the counters.
int KVX_ClsProc::Run() {
  const uint32_t total = static_cast<uint32_t>(m_jobs.size());
  uint32_t index = 0;
  std::unique_ptr<Copier> copier;
  if (m_mode != KVX_CLS_PROC_DELETE) {
    // The destination is held once, as it was chosen: nothing is written
    // when the name no longer leads there.
    uint32_t error = 0;
    std::string refusal;
    // The files' owners, looked at only for a destination others may change.
    auto owners = [this] {
      std::vector<std::string> files;
      for (const Job& job : m_jobs)
        if (!job.path.empty()) files.push_back(job.path);
      return KVX_SafePath::OwnersOf(files);
    };
    m_destRoot = KVX_SafePath::HoldRunDest(m_command->GetCopyCommand()->GetHeldDest(), m_destination, owners,
                                           &error, &refusal);
    if (!m_destRoot) {
      // A refusal can come without an error number, and EINVAL then keeps the logged code from
      // being 0.
      AddError(m_destination.c_str(), refusal.c_str(), error != 0 ? error : EINVAL);
      return 1;
    }
    copier.reset(new Copier(this));
  }
  for (const Job& job : m_jobs) {
    if (!WaitIfPaused() || IsStopping()) break;
    // Counts failed and skipped jobs as well, so progress reaches 100 whenever the loop goes
    // through to its end.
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
      // The target is taken before the copy is tried, so a failed copy still blocks it. Without
      // folders, "/in1/a.txt" and "/in2/a.txt" both map to "a.txt" and the second is refused.
      if (!m_targets.insert(target).second) {
        AddError(job.path.c_str(), "Another file of this run has the same destination", EEXIST);
      } else {
        done = CopyOne(copier.get(), job, target) == KVX_FileCopier::kCopied;
      }
    }
    if (done) {
      m_doneFiles.fetch_add(1);
      // Adds the size from the report's record, not the size found on disk.
      m_totalSpace.fetch_add(job.size);
      if (m_mode != KVX_CLS_PROC_COPY) m_removed.push_back({job.cls, job.item});
    }
    // Computed in 64 bits, since index * 100 passes the 32-bit range from about 43 million files
    // on. Job 3 of 8 gives 37.
    SetProgress(total == 0 ? 100 : static_cast<uint32_t>(uint64_t{index} * 100 / total));
    // A copy or move pauses in the copier, after each of its files.
    if (m_mode == KVX_CLS_PROC_DELETE) SleepFileDelay();
  }
  // Folders get their metadata after their content, the deepest first.
  if (copier && !IsStopping())
    for (auto folder = m_folders.rbegin(); folder != m_folders.rend(); ++folder)
      copier->CopyDirMetadata(folder->second.c_str(), folder->first.c_str(), m_madeDirs);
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
