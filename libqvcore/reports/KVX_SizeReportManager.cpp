#include "libqvcore/reports/KVX_SizeReportManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_QvrReader.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

constexpr uint32_t kErrorAccess = 13;  // EACCES: not an uploaded file
constexpr uint32_t kErrorInvalid = 22;  // EINVAL: no such reports mode
constexpr uint32_t kCacheSize = 2;

int RemoveEntry(const char* path, const struct stat* /*st*/, int /*type*/, struct FTW* /*ftw*/) {
  remove(path);
  return 0;
}

// Removes a folder and what it holds; links are removed, never followed.
void RemoveTree(const char* path) { nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

// The temporary of a save into the reports folder, under its mark:
// ".report_index.qvx.tmp-XXXXXX" (index), "report_<id>.qvr.tmp-XXXXXX"
// (report file), ".quorvella_report_<id>_<time>.<ext>.tmp-XXXXXX" (a
// document the web saves there). Nothing else is the store's to remove,
// whatever it looks like (an administrator's ".report_index.qvx.backup").
int IsLeftoverName(const char* name) {
  if (!KVX_IsSaveTempName(name)) return 0;
  if (KVX_IsSaveTempName(name, KVX_REPORT_INDEX_FILE)) return 1;
  if (strncmp(name, ".quorvella_report_", 18) == 0) return 1;
  return (strncmp(name, "report_", 7) == 0 && strstr(name, ".qvr.tmp-") != nullptr) ? 1 : 0;
}

int MakePrivateFolder(const char* path) {
  if (mkdir(path, 0700) != 0 && errno != EEXIST) return 0;
  struct stat st;
  return (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) ? 1 : 0;
}

}  // namespace

KVX_SizeReportManager::KVX_SizeReportManager(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options), m_index(config, user, options) {}

KVX_SizeReportManager::~KVX_SizeReportManager() { ClearAll(); }

uint32_t KVX_SizeReportManager::GetReportCount() const { return m_index.GetReportCount(); }

int KVX_SizeReportManager::BuildReportFileName(uint32_t id, char* buffer, uint32_t size) const {
  char name[64];
  snprintf(name, sizeof(name), "report_%06" PRIu32 ".qvr", id);
  return KVX_JoinPath(m_user != nullptr ? m_user->GetReportsDirectory() : "", name, buffer, size);
}

int KVX_SizeReportManager::GetUploadRoot(char* buffer, uint32_t size) const {
  return KVX_JoinPath(m_user != nullptr ? m_user->GetReportsDirectory() : "", KVX_REPORT_UPLOAD_FOLDER, buffer, size);
}

void KVX_SizeReportManager::RemoveLeftovers() {
  const char* folder = m_user->GetReportsDirectory();
  char root[KVX_PATH_SIZE];
  if (GetUploadRoot(root, sizeof(root))) RemoveTree(root);
  m_uploadNames.clear();
  KVX_RemoveSaveLeftovers(folder, IsLeftoverName);
  // A file name never moves the next id (one planted as report_4294967294
  // would have made it the no-id value): ids come from the index alone, and
  // a new report never takes a name where a file is (StoreNewReport).
}

int KVX_SizeReportManager::DropUnreadableRecords() {
  std::vector<std::pair<uint32_t, std::string>> listed;
  for (auto* item = m_index.GetHead(); item != nullptr; item = item->GetNext())
    listed.emplace_back(item->GetId(), m_index.GetReportFilePath(item->GetPayload()));
  int dropped = 0;
  for (const auto& record : listed) {
    const char* path = record.second.c_str();
    // Listed, but no longer the store's own file: refused at every read,
    // the record stays for the administrator to mend.
    if (!IsOwnStoreFile("Init", path)) continue;
    KVX_QvrReader reader;
    uint32_t error = 0;
    if (reader.OpenFile(path, &error)) continue;
    if (error == ENOENT) {
      // A delete stopped between the file's removal and the index's save.
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "KVX_SizeReportManager::Init: report file missing, report %" PRIu32 " dropped from the report index - %s",
                 record.first, path);
    } else if (error == KVX_ERR_BAD_CONTENT) {
      char aside[KVX_PATH_SIZE];
      if (!KVX_KeepFileAside(path, aside, sizeof(aside))) {
        KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SizeReportManager::Init: damaged report file left as it is - %s (%s)", path,
                   reader.GetFailure());
        continue;
      }
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "KVX_SizeReportManager::Init: damaged report file kept as %s, report %" PRIu32
                 " dropped from the report index (%s)",
                 aside, record.first, reader.GetFailure());
    } else {
      // Not read now (a permission, a device): the record stays for a later try.
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SizeReportManager::Init: report file cannot be read - %s (%s)", path,
                 reader.GetFailure());
      continue;
    }
    m_index.DeleteReport(record.first);
    dropped = 1;
  }
  return dropped;
}

std::string KVX_SizeReportManager::JudgeUnlistedFile(int dirFd, const char* name, uint32_t id,
                                                     const std::map<std::pair<dev_t, ino_t>, std::string>& held) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return strerror(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    char path[KVX_PATH_SIZE] = "";
    std::string what;
    snprintf(path, sizeof(path), "/proc/self/fd/%d/%s", dirFd, name);
    KVX_CheckStoreName(path, &what);
    return what.empty() ? std::string("is not a regular file of the server's user") : what;
  }
  // More names elsewhere (a backup made with hard links) are the owner's;
  // a second name of a report the store holds is no report of its own.
  const auto other = held.find({st.st_dev, st.st_ino});
  if (other != held.end()) return "is another name of " + other->second + ", which the store holds already";
  if (id >= KVX_NO_ID - 1) return "its id " + std::to_string(id) + " would leave the store no id to give out";
  return std::string();
}

void KVX_SizeReportManager::ReconcileReportFiles(uint32_t givenOut) {
  const char* folder = m_user->GetReportsDirectory();
  const int dropped = DropUnreadableRecords();
  std::vector<std::pair<uint32_t, std::string>> unlisted;
  // The files the store holds, by what they are, whatever their names.
  std::map<std::pair<dev_t, ino_t>, std::string> held;
  for (auto* item = m_index.GetHead(); item != nullptr; item = item->GetNext()) {
    const std::string path = m_index.GetReportFilePath(item->GetPayload());
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) held.emplace(std::make_pair(st.st_dev, st.st_ino), path);
  }
  const int dirFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR* dir = dirFd >= 0 ? fdopendir(dup(dirFd)) : nullptr) {
    while (struct dirent* entry = readdir(dir)) {
      uint32_t id = 0;
      // Only the store's own report files are judged: subfolders (archives),
      // kept-aside files and whatever else shares the folder stay as they are.
      if (KVX_SizeReportIndex::ParseReportFileName(entry->d_name, &id) && !m_index.GetReportInfo(0, id, nullptr))
        unlisted.emplace_back(id, entry->d_name);
    }
    closedir(dir);
  }
  // In id order: the lower id keeps a file with two names here.
  std::sort(unlisted.begin(), unlisted.end());
  int added = 0;
  for (const auto& file : unlisted) {
    char path[KVX_PATH_SIZE];
    if (!KVX_JoinPath(folder, file.second.c_str(), path, sizeof(path))) continue;
    // Looked at in the folder itself, never through a link.
    const std::string refused = JudgeUnlistedFile(dirFd, file.second.c_str(), file.first, held);
    if (!refused.empty()) {
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "KVX_SizeReportManager::Init: report file not in the report index left as it is - %s (%s; the "
                 "store adds back only its own files)",
                 path, refused.c_str());
      continue;
    }
    // The index as saved removed it: the server ended before the file went
    // (a report Keep Last trimmed, or one deleted), and it goes now.
    if (m_index.WasRemovedBySave(file.second.c_str())) {
      if (unlinkat(dirFd, file.second.c_str(), 0) == 0)
        KVX_REPORT(KVX_LEVEL_INFO,
                   "Report Store: report file %s removed: the report index saved before the server ended no longer "
                   "lists report %" PRIu32 " (trimmed or deleted), and the server ended before its file went",
                   path, file.first);
      else
        KVX_REPORT(KVX_LEVEL_WARNING,
                   "Report Store: report file %s of report %" PRIu32 ", which the report index no longer lists "
                   "(trimmed or deleted), cannot be removed (%s); it is not listed",
                   path, file.first, strerror(errno));
      continue;
    }
    std::string why;
    uint32_t error = 0;
    if (m_index.AddReportFile(path, file.first, &why, &error)) {
      // A save stopped between the file's rename and the index's, or an
      // index save that failed (a full disk, a folder refused) or an index
      // removed: the report was stored all the same.
      if (file.first >= givenOut)
        KVX_REPORT(KVX_LEVEL_WARNING,
                   "KVX_SizeReportManager::Init: report file added back to the report index - %s (the report "
                   "index as saved did not list it; the next id is now %" PRIu32 ")",
                   path, m_index.GetNextReportId());
      else
        KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SizeReportManager::Init: report file added back to the report index - %s",
                   path);
      struct stat st;
      if (fstatat(dirFd, file.second.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        held.emplace(std::make_pair(st.st_dev, st.st_ino), path);
      added = 1;
      continue;
    }
    if (error != KVX_ERR_BAD_CONTENT) {
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "KVX_SizeReportManager::Init: report file not in the report index left as it is - %s (%s)", path,
                 why.c_str());
      continue;
    }
    char aside[KVX_PATH_SIZE];
    if (KVX_KeepFileAside(path, aside, sizeof(aside)))
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "KVX_SizeReportManager::Init: damaged report file not in the report index kept as %s (%s)", aside,
                 why.c_str());
  }
  if (dirFd >= 0) close(dirFd);
  // The records are in memory either way; a failed save is reported and the
  // next save of the index (or the stop) writes them.
  if (added || dropped) m_index.Save();
}

int KVX_SizeReportManager::IsOwnStoreFile(const char* member, const char* path, uint32_t* outError,
                                          std::string* why) {
  std::string what;
  // The folder first: while it is the server's alone, nobody can put
  // another file at the name between this look and the read.
  if (!KVX_JudgeStoreRead(path, &what)) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_SizeReportManager::%s: report file refused - %s: %s; the store reads only in a folder it may "
               "save in",
               member, path, what.c_str());
    if (outError != nullptr) *outError = KVX_ERR_FOLDER_REFUSED;
    if (why != nullptr) *why = what;
    return 0;
  }
  if (KVX_CheckStoreName(path, &what)) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR,
             "KVX_SizeReportManager::%s: report file refused - %s %s; the store reads, hands out and deletes only "
             "its own regular files (remove or move it, rather than give it to the server's user)",
             member, path, what.c_str());
  if (outError != nullptr) *outError = KVX_ERR_NOT_OWNER;
  if (why != nullptr) *why = path + std::string(" ") + what;
  return 0;
}

int KVX_SizeReportManager::Init() {
  Guard guard = GetGuard();
  const char* folder = m_user != nullptr ? m_user->GetReportsDirectory() : "";
  uint32_t error = 0;
  if (!KVX_IsPathExists(folder) && !KVX_CreateDirectory(folder, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::Init: Cannot create reports directory - %s", folder);
    return 0;
  }
  if (!m_index.Load()) return 0;
  // The ids the index gave out, before anything in the folder is looked at.
  const uint32_t givenOut = m_index.GetNextReportId();
  RemoveLeftovers();
  ReconcileReportFiles(givenOut);
  m_ready = true;
  return 1;
}

void KVX_SizeReportManager::NameOwners(const KVX_SizeReportInfo* report, KVX_UserList* owners, int madeHere) {
  NameIds(report, owners, madeHere, KVX_GetUserNameById);
}

void KVX_SizeReportManager::NameGroups(const KVX_SizeReportInfo* report, KVX_UserList* groups, int madeHere) {
  NameIds(report, groups, madeHere, KVX_GetGroupNameById);
}

void KVX_SizeReportManager::NameIds(const KVX_SizeReportInfo* report, KVX_UserList* owners, int madeHere,
                                    int (*lookUp)(uint32_t, char*, size_t, uint32_t*)) {
  if (report == nullptr || owners == nullptr) return;
  char host[KVX_NAME_SIZE] = {};
  if (!madeHere && (!KVX_GetHostName(host, sizeof(host)) || !KVX_StrCompareNoCase(host, report->GetHostName())))
    return;
  for (auto* item = owners->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_UserInfo* owner = item->GetPayload();
    const char* name = owner != nullptr ? owner->GetUserName() : "";
    if (name[0] == 0 || strspn(name, "0123456789") != strlen(name) || strlen(name) > 10) continue;
    const unsigned long long id = strtoull(name, nullptr, 10);
    char found[KVX_NAME_SIZE];
    if (id >= KVX_NO_ID || !lookUp(static_cast<uint32_t>(id), found, sizeof(found), nullptr) ||
        strcmp(found, name) == 0 || owners->IsUserExists(found))
      continue;
    owner->SetUserName(found);
    item->SetName(found);
  }
}

void KVX_SizeReportManager::FillFromRecord(const KVX_SizeReportInfo* record, KVX_SizeReport* report) {
  // A report stored before it carried these reads as its index record does.
  if (report->GetLabel()[0] == 0) report->SetLabel(record->GetLabel());
  if (!report->IsGlobalIdSet()) report->SetGlobalId(record->GetGlobalId());
}

void KVX_SizeReportManager::LabelReport(KVX_SizeCommand* command, KVX_SizeReport* report) {
  if (report == nullptr) return;
  // The report of a command carries the command's name as its label, by
  // which the history, hosts and users analyses select it.
  if (report->GetLabel()[0] == 0 && command != nullptr && command->GetName()[0] != 0)
    report->SetLabel(command->GetName());
  KVX_SizeReportIndex::CompleteRecord(report);
}

int KVX_SizeReportManager::StoreNewReport(KVX_SizeCommand* command, KVX_SizeReport* report,
                                          KVX_ProgressObj* progress, int messages, uint32_t* outId,
                                          uint32_t* outError, uint32_t* existingId,
                                          const char* addedBy) {
  if (outError != nullptr) *outError = 0;
  if (report == nullptr) return 0;
  // Written into the file too: the report keeps both wherever it goes.
  LabelReport(command, report);
  // Whose it is, in the file as in the index: a run of this server, or
  // what an account brought in.
  report->SetOwnRun(command != nullptr ? 1 : 0);
  report->SetAddedBy(command == nullptr && addedBy != nullptr ? addedBy : "");
  KVX_SizeReportIndex::AssignGlobalId(report);
  // A command's report was made here: its owners are named before the file
  // is written, so every reader of the file sees names.
  if (command != nullptr) {
    NameOwners(report, report->GetUserList(), 1);
    NameGroups(report, report->GetGroupList(), 1);
  }
  // The id is taken first and the file written without the lock: a large
  // report does not hold up the store while it is saved.
  uint32_t id = KVX_NO_ID;
  char path[KVX_PATH_SIZE];
  if (RefuseClosed(outError)) return 0;
  if (!m_index.ReserveReportId(&id) || !BuildReportFileName(id, path, sizeof(path))) return 0;
  // A file the index does not list (one it never gave out, left as it is at
  // the start) keeps its name: the report takes the next free id.
  for (struct stat st; lstat(path, &st) == 0;) {
    KVX_REPORT(KVX_LEVEL_WARNING,
               "KVX_SizeReportManager::AddReport: %s is there and not in the report index; left as it is, the report "
               "takes the next id",
               path);
    if (!m_index.ReserveReportId(&id) || !BuildReportFileName(id, path, sizeof(path))) return 0;
  }
  uint32_t error = 0;
  // A failed save leaves nothing of its own behind; what is at the name
  // (another user's link or FIFO the save refused) is not the store's.
  if (!report->Save(path, nullptr, progress, &error, KVX_ATOMIC_STORE)) {
    if (outError != nullptr) *outError = error;
    if (messages) {
      // Whose file or link stands at the name, when that is the cause.
      std::string what;
      if (!KVX_CheckStoreName(path, &what)) what = "; it " + what;
      else what.clear();
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::AddReport: cannot save report file - %s%s", path,
                 what.c_str());
    }
    return 0;
  }
  // Listed under the guard, so that a store closing meanwhile either lists
  // it before it saves its index or refuses it here.
  Guard guard = GetGuard();
  // The same report stored by another caller while this file was written:
  // that one stays, this file goes.
  uint32_t existing = KVX_NO_ID;
  if (existingId != nullptr && !m_index.IsClosed() && m_index.IsReportExists(0, report, &existing)) {
    guard.unlock();
    KVX_DeleteFileEx(path, KVX_NO_ID, &error);
    *existingId = existing;
    if (outError != nullptr) *outError = KVX_ERR_REPORT_EXISTS;
    return 0;
  }
  if (RefuseClosed(outError) || !m_index.AddReportAs(command, report, path, id)) {
    if (messages && !m_index.IsClosed())
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::AddReport: cannot add report to the report index");
    KVX_DeleteFileEx(path, KVX_NO_ID, &error);
    return 0;
  }
  if (outId != nullptr) *outId = id;
  return 1;
}

int KVX_SizeReportManager::RefuseClosed(uint32_t* outError) {
  Guard guard = GetGuard();
  if (!m_index.IsClosed()) return 0;
  KVX_REPORT(KVX_LEVEL_ERROR,
             "KVX_SizeReportManager::AddReport: the report store has closed (the server is stopping); the report is "
             "not stored");
  if (outError != nullptr) *outError = KVX_ERR_STOPPED;
  return 1;
}

int KVX_SizeReportManager::AddReport(KVX_SizeCommand* command, KVX_SizeReport* report, uint32_t* outId,
                                     KVX_ProgressObj* progress, uint32_t* outError, uint32_t keep,
                                     std::atomic<int>* stored) {
  uint32_t id = KVX_NO_ID;
  if (!StoreNewReport(command, report, progress, 1, &id, outError)) return 0;
  if (stored != nullptr) stored->store(1);
  if (outId != nullptr) *outId = id;
  Guard guard = GetGuard();
  NoteClockStep(id);
  TrimReports(keep != KVX_NO_ID ? keep : m_user->GetMaxReportsInDatabase(), id);
  // Written without the store lock: lists and views go on over a slow disk.
  guard.unlock();
  if (!m_index.SaveAdded(id, outError)) {
    // Listed before the store closed, whose stop saved the index with it.
    if (m_index.IsClosed()) {
      if (outError != nullptr) *outError = 0;
      return 1;
    }
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::AddReport: cannot save report index");
    return 0;
  }
  return 1;
}

void KVX_SizeReportManager::NoteClockStep(uint32_t id) {
  Guard guard = GetGuard();
  // The run begun just before this one by the monotonic clock, among the
  // runs this process made: two runs begun close together and stored in
  // another order are no step; only a wall clock that went back against
  // the monotonic one between the two starts is.
  const KVX_SizeReportInfo* made = nullptr;
  const KVX_SizeReportInfo* before = nullptr;
  KVX_SizeReportInfo* record = nullptr;
  if (!m_index.GetReportInfo(0, id, &record) || record == nullptr || record->GetStartSteadyMs() == 0) return;
  made = record;
  for (auto* item = m_index.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeReportInfo* other = item->GetPayload();
    if (other == made || !other->IsOwnRun() || other->GetStartSteadyMs() == 0 ||
        other->GetStartSteadyMs() > made->GetStartSteadyMs())
      continue;
    if (before == nullptr || other->GetStartSteadyMs() > before->GetStartSteadyMs()) before = other;
  }
  if (before == nullptr) return;
  const int64_t steadyMs = static_cast<int64_t>(made->GetStartSteadyMs() - before->GetStartSteadyMs());
  const int64_t wallMs = (static_cast<int64_t>(made->GetStartTime()) - static_cast<int64_t>(before->GetStartTime())) /
                         static_cast<int64_t>(KVX_ABS_TIME_PER_SECOND / 1000);
  // Said once, at the run the step first shows in: the next run's start
  // agrees with this one's again.
  if (wallMs >= steadyMs - kClockStepMs) return;
  char was[64], is[64];
  KVX_FormatAbsTime(before->GetStartTime(), was, sizeof(was));
  KVX_FormatAbsTime(made->GetStartTime(), is, sizeof(is));
  KVX_REPORT(KVX_LEVEL_WARNING,
             "Report Store: report %" PRIu32 " began at %s, %" PRId64 " s after report %" PRIu32
             " by the monotonic clock but %" PRId64 " s after it by the wall clock (%s): the wall clock stepped back. "
             "The store keeps its runs in the order they were stored, whatever their dates",
             id, is, steadyMs / 1000, before->GetReportId(), wallMs / 1000, was);
}

void KVX_SizeReportManager::TrimReports(uint32_t limit, uint32_t keepId) {
  Guard guard = GetGuard();
  if (limit == 0) return;
  // 0 keeps every report. Each pool keeps its last limit by store order,
  // never keepId: the runs with what accounts that may delete brought in,
  // and apart the adds of each account that may not.
  std::vector<std::string> pools = {std::string()};
  for (const std::string& account : m_index.GetAddingAccounts()) pools.push_back(account);
  for (const std::string& pool : pools) {
    std::string ids;
    uint32_t deleted = 0, brought = 0, oldest = KVX_NO_ID, count = 0;
    while (m_index.GetOldestReportId(keepId, pool.c_str(), &oldest, &count) && count > limit) {
      KVX_SizeReportInfo* record = nullptr;
      if (m_index.GetReportInfo(0, oldest, &record) && record != nullptr && !record->IsOwnRun()) ++brought;
      if (!DeleteReportLocal(oldest, 0)) break;
      ++deleted;
      // The log names the first hundred; the count is whole.
      if (deleted <= 100) ids += (ids.empty() ? "" : ", ") + std::to_string(oldest);
    }
    if (deleted == 0) continue;
    const std::string whose = pool.empty() ? std::string() : " of what " + pool + " added";
    KVX_REPORT(KVX_LEVEL_INFO,
               "Report Store: Keep Last %" PRIu32 " deleted %" PRIu32 " report%s%s (%" PRIu32
               " brought in by imports or uploads) after report %" PRIu32 ": %s%s",
               limit, deleted, deleted == 1 ? "" : "s", whose.c_str(), brought, keepId, ids.c_str(),
               deleted > 100 ? ", ..." : "");
  }
}

int KVX_SizeReportManager::RefuseDateTime(const char* member, const KVX_SizeReport* report, uint32_t* outError,
                                          std::string* why) {
  const std::string reason = report->JudgeDateTime();
  if (reason.empty()) return 0;
  // A caller that takes the reason says it, naming its peer.
  if (why == nullptr) KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SizeReportManager::%s: refused: %s", member, reason.c_str());
  if (outError != nullptr) *outError = KVX_ERR_BAD_CONTENT;
  if (why != nullptr) *why = reason;
  return 1;
}

int KVX_SizeReportManager::AddReportEx(uint32_t mode, KVX_SizeReport* report, uint32_t* outId, uint32_t* outError,
                                       std::string* why, const char* addedBy, uint32_t connectionId) {
  if (outError != nullptr) *outError = 0;
  if (report == nullptr) return 0;
  if (mode > 1) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::AddReportEx: invalid reports mode - %" PRIu32, mode);
    return 0;
  }
  if (RefuseDateTime("AddReportEx", report, outError, why)) return 0;
  // Labelled first, so the check compares what the store would hold.
  LabelReport(nullptr, report);
  if (mode == 1) return AddSqlReport(report, outId, outError, addedBy);
  // Asked before the file is written and again as it is listed (the file
  // is written without the lock): of two stores of one report the first
  // listed stays, the other answers with its id.
  uint32_t existing = KVX_NO_ID;
  if (m_index.IsReportExists(0, report, &existing)) {
    if (outId != nullptr) *outId = existing;
    if (outError != nullptr) *outError = KVX_ERR_REPORT_EXISTS;
    return 0;
  }
  uint32_t id = KVX_NO_ID;
  if (!StoreNewReport(nullptr, report, nullptr, 0, &id, outError, &existing, addedBy)) {
    if (existing != KVX_NO_ID && outId != nullptr) *outId = existing;
    return 0;
  }
  if (!SaveOrTakeBack(id, outError)) return 0;
  NoteOverKeep(id, connectionId);
  if (outId != nullptr) *outId = id;
  return 1;
}

uint32_t KVX_SizeReportManager::CountPastKeep(uint32_t id, uint32_t* keepOut) {
  Guard guard = GetGuard();
  const uint32_t keep = m_user != nullptr ? m_user->GetMaxReportsInDatabase() : 0;
  if (keepOut != nullptr) *keepOut = keep;
  KVX_SizeReportInfo* record = nullptr;
  if (keep == 0 || !m_index.GetReportInfo(0, id, &record) || record == nullptr) return 0;
  uint32_t count = 0, oldest = KVX_NO_ID;
  m_index.GetOldestReportId(KVX_NO_ID, record->GetAddedBy(), &oldest, &count);
  return count > keep ? count - keep : 0;
}

void KVX_SizeReportManager::NoteOverKeep(uint32_t id, uint32_t connectionId) {
  Guard guard = GetGuard();
  uint32_t keep = 0;
  const uint32_t past = CountPastKeep(id, &keep);
  if (past == 0) return;
  KVX_SizeReportInfo* record = nullptr;
  if (!m_index.GetReportInfo(0, id, &record) || record == nullptr) return;
  const std::string pool = record->GetAddedBy();
  const uint32_t count = keep + past;
  // Once for the connection that brings them in: an import of a thousand
  // reports is one line.
  if (!m_overKeepSaid.insert(connectionId).second) return;
  const std::string whose = pool.empty() ? std::string() : " added by " + pool;
  KVX_REPORT(KVX_LEVEL_INFO,
             "Report Store: report %" PRIu32 " brought in; the store holds %" PRIu32 " reports%s, past \"Keep Last "
             "Database Reports\" %" PRIu32 ": the next run stored deletes %" PRIu32 " of them, those stored first",
             id, count, whose.c_str(), keep, count - keep);
}

int KVX_SizeReportManager::SaveOrTakeBack(uint32_t id, uint32_t* outError) {
  uint32_t error = 0;
  // What one report adds is written, not the whole index.
  if (m_index.SaveAdded(id, &error)) return 1;
  // Not stored: the record and its file go again, and the caller says why.
  // The id is not given out again.
  Guard guard = GetGuard();
  const std::string path = ReportFileOf(id);
  m_index.DeleteReport(id);
  if (IsOwnStoreFile("AddReportEx", path.c_str())) unlink(path.c_str());
  if (outError != nullptr) *outError = error != 0 ? error : static_cast<uint32_t>(EIO);
  return 0;
}

std::string KVX_SizeReportManager::SqlAddedMark(const char* addedBy) {
  // No server mark starts so (a host name never does).
  return addedBy != nullptr && addedBy[0] != 0 ? std::string("+") + addedBy : std::string();
}

int KVX_SizeReportManager::AddSqlReport(KVX_SizeReport* report, uint32_t* outId, uint32_t* outError,
                                        const char* addedBy) {
  // Stored with the report as into a report file: the database copy keeps it.
  KVX_SizeReportIndex::AssignGlobalId(report);
  if (m_user == nullptr || !m_user->GetEnableOdbc()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::AddReportEx: SQL Database is not configured");
    return 0;
  }
  // The shared connection asks for the report's key and stores it; a retry
  // on a new connection asks again, so a store whose answer was lost is
  // found rather than made twice.
  uint32_t existing = KVX_NO_ID;
  int found = 0, stored = 0;
  std::string why;
  const int reached = m_index.UseSqlConnection(
      [&](KVX_SqlManager* sql) {
        found = KVX_SizeReportIndex::IsSqlReportExists(sql, report, &existing);
        if (found) return 1;
        if (sql->GetErrorText()[0] != 0) return 0;
        // The row says which account brought it in, when it may not delete.
        sql->SetMaker(SqlAddedMark(addedBy).c_str());
        stored = StoreSqlReport(sql, report, outId);
        sql->SetMaker("");
        return stored;
      },
      &why, &m_sqlStoreLock);
  if (found) {
    if (outId != nullptr) *outId = existing;
    if (outError != nullptr) *outError = KVX_ERR_REPORT_EXISTS;
    return 0;
  }
  if (!reached && !why.empty()) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_SizeReportManager::AddReportEx: Unable to connect to the specified ODBC data source.");
    KVX_REPORT(KVX_LEVEL_ERROR, "%s", why.c_str());
    // A peer that asked for the store is told why too (never a secret: the
    // driver's words name no password).
    KVX_SetRefusalReason(("the reports database cannot be reached: " + why).c_str());
  }
  return stored;
}

// The reports database as the user configuration names it; both failures
// are reported under the caller's name.
int KVX_SizeReportManager::ConnectSql(KVX_SqlManager* sql, const char* member) {
  if (m_user == nullptr || !m_user->GetEnableOdbc()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::%s: SQL Database is not configured", member);
    return 0;
  }
  char errorText[KVX_ERROR_TEXT_SIZE] = {};
  if (!sql->Connect(m_user->GetOdbcDataSource(), m_user->GetOdbcUser(), m_user->GetOdbcPassword(), errorText,
                    sizeof(errorText))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::%s: Unable to connect to the specified ODBC data source.",
               member);
    KVX_REPORT(KVX_LEVEL_ERROR, "%s", errorText);
    return 0;
  }
  return 1;
}

int KVX_SizeReportManager::StoreSqlReport(KVX_SqlManager* sql, KVX_SizeReport* report, uint32_t* outId) {
  KVX_SizeReporter reporter(m_config, m_user, m_options);
  if (!reporter.StartProcess(sql, report, KVX_NO_ID, KVX_REPORTER_MODE_SQL_STORE)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::AddReportEx: Cannot save SQL database report.");
    return 0;
  }
  reporter.Wait(KVX_INFINITE);
  if (reporter.GetProcessStatus() != 1) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::AddReportEx: Cannot save SQL database report.");
    return 0;
  }
  if (outId != nullptr) *outId = reporter.GetReportId();
  return 1;
}

int KVX_SizeReportManager::GetUploadFileName(uint32_t connectionId, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = 0;
  char root[KVX_PATH_SIZE];
  char folder[KVX_PATH_SIZE];
  char id[16];
  snprintf(id, sizeof(id), "%" PRIu32, connectionId);
  if (!GetUploadRoot(root, sizeof(root)) || !MakePrivateFolder(root) || !KVX_JoinPath(root, id, folder, sizeof(folder)) ||
      !MakePrivateFolder(folder)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::GetUploadFileName: cannot create upload folder - %s", root);
    return 0;
  }
  std::string name = std::string(folder) + "/upload-XXXXXX.qvr";
  int fd = mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::GetUploadFileName: cannot create upload file in %s", folder);
    return 0;
  }
  close(fd);
  if (name.size() >= size) {
    unlink(name.c_str());
    return 0;
  }
  {
    Guard guard = GetGuard();
    m_uploadNames[connectionId].insert(name);
  }
  memcpy(buffer, name.c_str(), name.size() + 1);
  return 1;
}

int KVX_SizeReportManager::ClearUploads(uint32_t connectionId) {
  char root[KVX_PATH_SIZE];
  char folder[KVX_PATH_SIZE];
  char id[16];
  snprintf(id, sizeof(id), "%" PRIu32, connectionId);
  if (!GetUploadRoot(root, sizeof(root)) || !KVX_JoinPath(root, id, folder, sizeof(folder))) return 0;
  {
    Guard guard = GetGuard();
    m_uploadNames.erase(connectionId);
    m_overKeepSaid.erase(connectionId);
  }
  struct stat st;
  if (lstat(folder, &st) == 0) RemoveTree(folder);
  return 1;
}

int KVX_SizeReportManager::IsUploadName(uint32_t connectionId, const char* path) const {
  auto names = m_uploadNames.find(connectionId);
  return names != m_uploadNames.end() && names->second.count(path) != 0 ? 1 : 0;
}

int KVX_SizeReportManager::IsUploadedFile(uint32_t connectionId, const char* path) {
  if (path == nullptr || path[0] == 0) return 0;
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  char parent[KVX_PATH_SIZE];
  char root[KVX_PATH_SIZE];
  char resolvedParent[PATH_MAX];
  char resolvedRoot[PATH_MAX];
  if (!KVX_GetDirName(path, parent, sizeof(parent)) || !GetUploadRoot(root, sizeof(root)) ||
      realpath(parent, resolvedParent) == nullptr || realpath(root, resolvedRoot) == nullptr)
    return 0;
  // The parent must be "<upload root>/<the caller's connection id>" itself.
  char id[16];
  snprintf(id, sizeof(id), "%" PRIu32, connectionId);
  size_t rootLength = strlen(resolvedRoot);
  if (strncmp(resolvedParent, resolvedRoot, rootLength) != 0 || resolvedParent[rootLength] != '/') return 0;
  return strcmp(resolvedParent + rootLength + 1, id) == 0 ? 1 : 0;
}

namespace {
std::atomic<uint64_t> g_importsHeld{0};
}  // namespace

KVX_SizeReportManager::ImportShare::ImportShare(uint64_t fileSize) : m_bytes(KVX_QvrDecodeBound(fileSize)) {
  const uint64_t limit = KVX_QvrGetDecodeLimit();
  uint64_t held = g_importsHeld.load();
  do {
    if (m_bytes > limit || held > limit - m_bytes) return;
  } while (!g_importsHeld.compare_exchange_weak(held, held + m_bytes));
  m_taken = 1;
}

KVX_SizeReportManager::ImportShare::~ImportShare() {
  if (m_taken) g_importsHeld.fetch_sub(m_bytes);
}

std::string KVX_SizeReportManager::ImportShare::Refusal(const char* member, const char* what) {
  const uint64_t mib = KVX_QvrGetDecodeLimit() >> 20;
  KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SizeReportManager::%s: import of %s refused: the imports under way hold the "
             "server's %" PRIu64 " MiB for reports being imported", member, what, mib);
  char text[200];
  snprintf(text, sizeof(text), "the reports being imported at once hold what the server gives imports (%" PRIu64
           " MiB): try again once they are done", mib);
  return text;
}

int KVX_SizeReportManager::ImportReport(uint32_t mode, uint32_t connectionId, const char* path,
                                        uint32_t* outError, uint32_t* outId, std::string* why, const char* addedBy) {
  if (outError != nullptr) *outError = 0;
  if (mode > 1) {
    if (outError != nullptr) *outError = kErrorInvalid;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::ImportReport: invalid reports mode - %" PRIu32, mode);
    return 0;
  }
  int given = 0;
  if (path != nullptr) {
    Guard guard = GetGuard();
    given = IsUploadName(connectionId, path);
  }
  if (!given || !IsUploadedFile(connectionId, path)) {
    if (outError != nullptr) *outError = kErrorAccess;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::ImportReport: not an uploaded report file - %s",
               path != nullptr ? path : "");
    return 0;
  }
  struct stat st;
  if (lstat(path, &st) != 0) {
    if (outError != nullptr) *outError = kErrorAccess;
    return 0;
  }
  // Before anything of it is read: a report takes its share of what the
  // imports under way may hold, or is refused in words and kept for a retry.
  ImportShare share(static_cast<uint64_t>(st.st_size));
  if (!share.Taken()) {
    if (outError != nullptr) *outError = EBUSY;
    const std::string refusal = ImportShare::Refusal("ImportReport", path);
    if (why != nullptr) *why = refusal;
    return 0;
  }
  KVX_SizeReport report(m_config, m_user, m_options);
  uint32_t error = 0;
  // Read whole, so a tree that names a place outside its inputs is refused
  // here as on every later load; the report files keep the uploaded file.
  if (!report.Load(path, 1, nullptr, &error)) {
    if (outError != nullptr) *outError = KVX_ERR_BAD_CONTENT;
    if (why != nullptr) *why = "not a sound report: " + report.GetLoadFailure();
    Guard guard = GetGuard();
    m_uploadNames[connectionId].erase(path);
    unlink(path);
    return 0;
  }
  if (RefuseDateTime("ImportReport", &report, outError, why)) {
    Guard guard = GetGuard();
    m_uploadNames[connectionId].erase(path);
    unlink(path);
    return 0;
  }
  // The record gets this label too: the check compares what would be stored.
  LabelReport(nullptr, &report);
  Guard guard = GetGuard();
  // Taken while the guard is held to the end: one import per name.
  if (!IsUploadName(connectionId, path)) {
    if (outError != nullptr) *outError = kErrorAccess;
    return 0;
  }
  if (mode == 1) {
    m_uploadNames[connectionId].erase(path);
    guard.unlock();
    const int stored = AddSqlReport(&report, outId, outError, addedBy);
    unlink(path);
    return stored;
  }
  uint32_t existing = KVX_NO_ID;
  if (m_index.IsReportExists(0, &report, &existing)) {
    m_uploadNames[connectionId].erase(path);
    unlink(path);
    if (outId != nullptr) *outId = existing;
    if (outError != nullptr) *outError = KVX_ERR_REPORT_EXISTS;
    return 0;
  }
  uint32_t id = KVX_NO_ID;
  char target[KVX_PATH_SIZE];
  if (!m_index.ReserveReportId(&id) || !BuildReportFileName(id, target, sizeof(target))) {
    if (outError != nullptr) *outError = KVX_ERR_NO_FILE_OBJECT;
    return 0;
  }
  // The file keeps whose it is, as the index does: one that claims to be a
  // run, or another account's add, is written anew with what is true.
  const char* adder = addedBy != nullptr ? addedBy : "";
  if (report.IsOwnRun() || strcmp(report.GetAddedBy(), adder) != 0) {
    report.SetOwnRun(0);
    report.SetAddedBy(adder);
    uint32_t saveError = 0;
    if (!report.Save(target, nullptr, nullptr, &saveError, KVX_ATOMIC_STORE)) {
      if (outError != nullptr) *outError = saveError != 0 ? saveError : static_cast<uint32_t>(EIO);
      return 0;
    }
    unlink(path);
  } else if (rename(path, target) != 0) {
    if (outError != nullptr) *outError = static_cast<uint32_t>(errno);
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::ImportReport: cannot move uploaded report - %s", path);
    return 0;
  }
  m_uploadNames[connectionId].erase(path);
  if (!m_index.AddReportAs(nullptr, &report, target, id)) {
    unlink(target);
    if (outError != nullptr) *outError = KVX_ERR_NO_FILE_OBJECT;
    return 0;
  }
  // An import the index cannot keep (a full disk) is no import: said with
  // its reason.
  if (!SaveOrTakeBack(id, outError)) return 0;
  NoteOverKeep(id, connectionId);
  if (outId != nullptr) *outId = id;
  return 1;
}

namespace {

std::mutex g_readHookLock;
std::function<void(uint32_t, uint32_t)> g_readHook;

void CallReadHook(uint32_t mode, uint32_t id) {
  std::function<void(uint32_t, uint32_t)> hook;
  {
    std::lock_guard<std::mutex> hold(g_readHookLock);
    hook = g_readHook;
  }
  if (hook) hook(mode, id);
}

}  // namespace

KVX_SizeReportManager::LoadedReport::~LoadedReport() {
  if (report != nullptr) report->Destroy();
}

void KVX_SizeReportManager::SetReadHook(std::function<void(uint32_t mode, uint32_t id)> hook) {
  std::lock_guard<std::mutex> hold(g_readHookLock);
  g_readHook = std::move(hook);
}

void KVX_SizeReportManager::CacheReport(uint32_t mode, uint32_t id, const ReportRef& report,
                                        std::vector<ReportRef>* released) {
  auto& cache = m_loaded[mode];
  for (auto& entry : cache)
    if (entry.first == id) {
      released->push_back(std::move(entry.second));
      entry.second = report;
      return;
    }
  cache.emplace_back(id, report);
  while (cache.size() > kCacheSize) {
    released->push_back(std::move(cache.front().second));
    cache.erase(cache.begin());
  }
}

int KVX_SizeReportManager::GetReport(uint32_t mode, uint32_t id, ReportRef* out, std::string* why) {
  return GetReportRef(mode, id, out, why, 1);
}

int KVX_SizeReportManager::GetReport(uint32_t mode, uint32_t id, KVX_SizeReport** out, std::string* why) {
  ReportRef ref;
  // The caller may hold the guard: it reads for itself rather than wait for
  // another read, which needs the guard to end.
  if (!GetReportRef(mode, id, &ref, why, 0)) return 0;
  if (out != nullptr) *out = ref->report;
  return 1;
}

int KVX_SizeReportManager::GetReportRef(uint32_t mode, uint32_t id, ReportRef* out, std::string* why, int mayWait) {
  if (mode > 1) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::GetReport: invalid reports mode - %" PRIu32, mode);
    return 0;
  }
  const auto key = std::make_pair(mode, id);
  std::shared_ptr<Reading> reading;
  bool mine = false;
  uint64_t epoch = 0;
  {
    Guard guard = GetGuard();
    for (const auto& entry : m_loaded[mode])
      if (entry.first == id) {
        if (out != nullptr) *out = entry.second;
        return 1;
      }
    if (mode == 0 && !m_index.GetReportInfo(0, id, nullptr)) {
      // An id a peer named: a caller that takes the reason tells it and logs
      // the refusal as its peer's; the server itself did nothing wrong.
      if (why != nullptr)
        *why = "the server lists no report of that id";
      else
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::GetReportLocal: Invalid report ID - %" PRIu32, id);
      return 0;
    }
    if (mode == 1 && (m_user == nullptr || !m_user->GetEnableOdbc())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::GetReportSql: SQL Database is not configured");
      return 0;
    }
    auto found = m_reading.find(key);
    if (found != m_reading.end() && mayWait) {
      reading = found->second;
    } else {
      reading = std::make_shared<Reading>();
      if (found == m_reading.end()) m_reading[key] = reading;
      mine = true;
    }
    epoch = m_cacheEpoch;
  }
  if (!mine) {
    // Waited for without the store lock: the store goes on meanwhile.
    std::unique_lock<std::mutex> hold(m_readLock);
    m_readDone.wait(hold, [&] { return reading->done; });
    if (!reading->ok) {
      if (why != nullptr) *why = reading->why;
      return 0;
    }
    if (out != nullptr) *out = reading->report;
    return 1;
  }
  CallReadHook(mode, id);
  std::unique_ptr<KVX_SizeReport> report(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
  std::string reason;
  int ok = 0;
  if (report == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::GetReport: Cannot create report object");
  } else if (mode == 0) {
    ok = ReadReportLocal(id, report.get(), &reason);
  } else {
    ok = LoadSqlDatabaseReport("GetReportSql", id, report.get(), &reason);
  }
  ReportRef ref;
  if (ok) {
    ref = std::make_shared<LoadedReport>(report.release());
  }
  std::vector<ReportRef> released;
  {
    Guard guard = GetGuard();
    auto found = m_reading.find(key);
    if (found != m_reading.end() && found->second == reading) m_reading.erase(found);
    // Not kept when the report was unloaded, deleted or the store cleared
    // while it was read: the caller still has its own.
    if (ok && epoch == m_cacheEpoch && (mode != 0 || m_index.GetReportInfo(0, id, nullptr)))
      CacheReport(mode, id, ref, &released);
  }
  {
    std::lock_guard<std::mutex> hold(m_readLock);
    reading->ok = ok;
    reading->report = ref;
    reading->why = reason;
    reading->done = true;
  }
  m_readDone.notify_all();
  if (!ok) {
    if (why != nullptr) *why = reason;
    return 0;
  }
  if (out != nullptr) *out = ref;
  return 1;
}

int KVX_SizeReportManager::ReadReportLocal(uint32_t id, KVX_SizeReport* report, std::string* why) {
  std::string file, label, globalId;
  {
    Guard guard = GetGuard();
    KVX_SizeReportInfo* record = nullptr;
    if (!m_index.GetReportInfo(0, id, &record) || record == nullptr) {
      if (why != nullptr) *why = "the server lists no report of that id";
      return 0;
    }
    file = m_index.GetReportFilePath(record);
    label = record->GetLabel();
    globalId = record->GetGlobalId();
  }
  // The file is replaced only by rename, so a concurrent delete makes the
  // read fail cleanly at worst.
  if (!IsOwnStoreFile("GetReportLocal", file.c_str(), nullptr, why)) return 0;
  uint32_t error = 0;
  if (!report->Load(file.c_str(), 1, nullptr, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::GetReportLocal: Cannot load report file - %s", file.c_str());
    if (why != nullptr) {
      char text[KVX_ERROR_TEXT_SIZE];
      *why = "cannot load its report file: " + std::string(KVX_GetErrorDescr(error, text, sizeof(text)));
    }
    SetAsideIfDamaged("GetReportLocal", id, file);
    return 0;
  }
  if (report->GetLabel()[0] == 0) report->SetLabel(label.c_str());
  if (!report->IsGlobalIdSet()) report->SetGlobalId(globalId.c_str());
  NameOwners(report, report->GetUserList());
  NameGroups(report, report->GetGroupList());
  return 1;
}

void KVX_SizeReportManager::SetAsideIfDamaged(const char* member, uint32_t id, std::string file) {
  // The file is read whole for its checks without the lock; only the
  // store's own writes replace it, by rename under new ids.
  KVX_QvrReader reader;
  std::string why;
  uint32_t error = 0;
  if (KVX_SizeReportIndex::CheckReportFile(&reader, file.c_str(), &why, &error) || error != KVX_ERR_BAD_CONTENT)
    return;
  Guard guard = GetGuard();
  KVX_SizeReportInfo* record = nullptr;
  // Another thread may have dropped or deleted it meanwhile.
  if (!m_index.GetReportInfo(0, id, &record) || file != m_index.GetReportFilePath(record)) return;
  char aside[KVX_PATH_SIZE];
  if (!KVX_KeepFileAside(file.c_str(), aside, sizeof(aside))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::%s: damaged report file left as it is - %s (%s)", member,
               file.c_str(), why.c_str());
    return;
  }
  KVX_REPORT(KVX_LEVEL_ERROR,
             "KVX_SizeReportManager::%s: damaged report file kept as %s, report %" PRIu32
             " dropped from the report index (%s)",
             member, aside, id, why.c_str());
  // A save that fails leaves a record without its file, which the next
  // start drops.
  m_index.RemoveReports({id}, {}, nullptr);
  UnloadReport(0, id);
  DeleteReportDisplay(id);
}

int KVX_SizeReportManager::LoadSqlDatabaseReport(const char* member, uint32_t id, KVX_SizeReport* report,
                                                 std::string* why) {
  KVX_SqlManager sql(m_config, m_user, m_options);
  char errorText[KVX_ERROR_TEXT_SIZE] = {};
  if (!sql.Connect(m_user->GetOdbcDataSource(), m_user->GetOdbcUser(), m_user->GetOdbcPassword(), errorText,
                   sizeof(errorText))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::%s: Unable to connect to the specified ODBC data source.",
               member);
    KVX_REPORT(KVX_LEVEL_ERROR, "%s", errorText);
    return 0;
  }
  KVX_SizeReporter reporter(m_config, m_user, m_options);
  if (!reporter.StartProcess(&sql, report, id, KVX_REPORTER_MODE_SQL_LOAD)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::%s: Cannot load SQL database report.", member);
    return 0;
  }
  // The reporter's thread ends with the operation; waiting for it replaces polling.
  reporter.Wait(KVX_INFINITE);
  if (reporter.GetProcessStatus() != 1) {
    // The reporter's last words say why (a body no server stores, a row
    // that is not a report, a body past its entries): in the log too.
    const char* said = reporter.GetStatusString();
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::%s: Cannot load SQL database report. Report %" PRIu32 ": %s",
               member, id, said != nullptr && said[0] != 0 ? said : "no reason given");
    if (why != nullptr && said != nullptr) *why = said;
    return 0;
  }
  return 1;
}

int KVX_SizeReportManager::LoadReport(uint32_t mode, uint32_t id, KVX_SizeReport* report, KVX_ProgressObj* progress) {
  switch (mode) {
    case 0: return LoadReportLocal(id, report, progress);
    case 1: return LoadReportSql(id, report);
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::LoadReport: invalid reports mode - %" PRIu32, mode);
      return 0;
  }
}

int KVX_SizeReportManager::LoadReportLocal(uint32_t id, KVX_SizeReport* report, KVX_ProgressObj* progress) {
  if (report == nullptr) return 0;
  std::string file, label, globalId;
  {
    Guard guard = GetGuard();
    KVX_SizeReportInfo* record = nullptr;
    if (!m_index.GetReportInfo(0, id, &record)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::LoadReportLocal: Invalid report ID - %" PRIu32, id);
      return 0;
    }
    file = m_index.GetReportFilePath(record);
    label = record->GetLabel();
    globalId = record->GetGlobalId();
  }
  // Read without the lock: the file is replaced only by rename, so a
  // concurrent delete makes the load fail cleanly at worst.
  uint32_t error = 0;
  if (!IsOwnStoreFile("LoadReportLocal", file.c_str())) return 0;
  if (!report->Load(file.c_str(), 1, progress, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::LoadReportLocal: Cannot load report file - %s", file.c_str());
    SetAsideIfDamaged("LoadReportLocal", id, file);
    return 0;
  }
  if (report->GetLabel()[0] == 0) report->SetLabel(label.c_str());
  if (!report->IsGlobalIdSet()) report->SetGlobalId(globalId.c_str());
  NameOwners(report, report->GetUserList());
  NameGroups(report, report->GetGroupList());
  return 1;
}

int KVX_SizeReportManager::LoadReportSql(uint32_t id, KVX_SizeReport* report) {
  if (report == nullptr) return 0;
  if (m_user == nullptr || !m_user->GetEnableOdbc()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::LoadReportSql: SQL Database is not configured");
    return 0;
  }
  return LoadSqlDatabaseReport("LoadReportSql", id, report);
}

int KVX_SizeReportManager::UnloadReport(uint32_t mode, uint32_t id) {
  if (mode > 1) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::UnloadReport: invalid reports mode - %" PRIu32, mode);
    return 0;
  }
  ReportRef released;
  Guard guard = GetGuard();
  ++m_cacheEpoch;
  auto& cache = m_loaded[mode];
  for (auto entry = cache.begin(); entry != cache.end(); ++entry)
    if (entry->first == id) {
      released = std::move(entry->second);
      cache.erase(entry);
      break;
    }
  // A large report is freed after the guard, by whoever holds it last.
  guard.unlock();
  return 1;
}

int KVX_SizeReportManager::DeleteReport(uint32_t mode, uint32_t id, int saveIndex, std::string* why) {
  switch (mode) {
    case 0: return DeleteReportLocal(id, saveIndex, why);
    case 1: return DeleteReportSql(id);
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::DeleteReport: invalid reports mode - %" PRIu32, mode);
      return 0;
  }
}

int KVX_SizeReportManager::DeleteReportLocal(uint32_t id, int saveIndex, std::string* why) {
  if (saveIndex) return DeleteReports({id}, nullptr, why);
  Guard guard = GetGuard();
  const std::string path = ReportFileOf(id);
  m_index.DeleteReport(id);
  UnloadReport(0, id);
  DeleteReportDisplay(id);
  // The file goes with the next save of the index, whoever makes it; one
  // that is not the store's own stays where it is.
  if (IsOwnStoreFile("DeleteReport", path.c_str())) m_index.RemoveFileAfterSave(path.c_str());
  return 1;
}

std::string KVX_SizeReportManager::ReportFileOf(uint32_t id) {
  KVX_SizeReportInfo* record = nullptr;
  // The file the record names is the one loads read.
  if (m_index.GetReportInfo(0, id, &record)) return m_index.GetReportFilePath(record);
  char path[KVX_PATH_SIZE] = {};
  return BuildReportFileName(id, path, sizeof(path)) ? path : "";
}

int KVX_SizeReportManager::DeleteReports(const std::vector<uint32_t>& ids, uint32_t* outError, std::string* why) {
  Guard guard = GetGuard();
  std::vector<std::string> files;
  for (uint32_t id : ids) {
    std::string path = ReportFileOf(id);
    // A delete asked for never removes what is not the store's own.
    if (!IsOwnStoreFile("DeleteReports", path.c_str(), outError, why)) return 0;
    files.push_back(std::move(path));
  }
  // Lasting first: a delete the index cannot keep is no delete. Written
  // without the store lock: lists and views go on over a slow disk.
  guard.unlock();
  uint32_t error = 0;
  const int removed = m_index.RemoveReports(ids, files, &error);
  guard.lock();
  if (!removed) {
    if (outError != nullptr) *outError = error;
    if (why != nullptr) {
      char text[KVX_ERROR_TEXT_SIZE];
      *why = "Cannot save report index: " + std::string(KVX_GetErrorDescr(error, text, sizeof(text)));
    }
    return 0;
  }
  for (uint32_t id : ids) {
    UnloadReport(0, id);
    DeleteReportDisplay(id);
  }
  return 1;
}

int KVX_SizeReportManager::DeleteReportSql(uint32_t id) {
  KVX_SqlManager sql(m_config, m_user, m_options);
  if (!ConnectSql(&sql, "DeleteReportSql")) return 0;
  if (!sql.DeleteReport(id)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::DeleteReportSql: cannot delete SQL database report - %" PRIu32,
               id);
    return 0;
  }
  // A cached copy would still answer for the deleted report.
  UnloadReport(1, id);
  return 1;
}

int KVX_SizeReportManager::DeleteAllReports() {
  Guard guard = GetGuard();
  std::vector<uint32_t> ids;
  for (auto* item = m_index.GetHead(); item != nullptr; item = item->GetNext()) ids.push_back(item->GetId());
  return DeleteReports(ids, nullptr);
}

int KVX_SizeReportManager::IsReportExists(uint32_t mode, uint32_t id) {
  return m_index.GetReportInfo(mode, id, nullptr);
}

int KVX_SizeReportManager::GetReportInfo(uint32_t mode, uint32_t id, KVX_SizeReportInfo** out) {
  return m_index.GetReportInfo(mode, id, out);
}

int KVX_SizeReportManager::GetReportDisplay(uint32_t id, KVX_SizeReportDisplay** out) {
  Guard guard = GetGuard();
  if (m_displays.GetItem(id, out)) return 1;
  std::unique_ptr<KVX_SizeReportDisplay> display(new (std::nothrow) KVX_SizeReportDisplay(id, 0));
  if (display == nullptr || !m_displays.AddItemToTail(display.get(), id)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::GetReportDisplay: Cannot create report display object");
    return 0;
  }
  if (out != nullptr) *out = display.get();
  display.release();
  return 1;
}

int KVX_SizeReportManager::DeleteReportDisplay(uint32_t id) {
  Guard guard = GetGuard();
  KVX_SizeReportDisplay* display = nullptr;
  if (m_displays.DeleteItem(id, &display) && display != nullptr) display->Destroy();
  return 1;
}

int KVX_SizeReportManager::AddReportView(uint32_t mode, int active, uint32_t field, uint32_t match,
                                         const char* value, KVX_SizeReportView** out, uint32_t owner,
                                         const char* account, std::string* why) {
  ViewRef view;
  if (!AddView(mode, active, field, match, value, ViewOwner{owner, account != nullptr ? account : "", "", 0}, 0,
               &view, why))
    return 0;
  if (out != nullptr) *out = view.get();
  return 1;
}

int KVX_SizeReportManager::AddSessionView(uint32_t mode, int active, uint32_t field, const char* value,
                                          const char* session, const char* account, ViewRef* out,
                                          std::string* why) {
  if (session == nullptr || session[0] == 0) return 0;
  return AddView(mode, active, field, 0, value, ViewOwner{kServerViews, account != nullptr ? account : "", session, 0},
                 1, out, why);
}

int KVX_SizeReportManager::AddView(uint32_t mode, int active, uint32_t field, uint32_t match, const char* value,
                                   ViewOwner owner, int makeRoom, ViewRef* out, std::string* why) {
  const bool session = !owner.session.empty();
  // The maker's own views, oldest first, and its account's.
  auto count = [&](std::vector<std::pair<uint64_t, uint32_t>>* mine) {
    uint32_t accounts = 0;
    for (const auto& held : m_viewOwners) {
      if (held.second.SameMaker(owner)) mine->emplace_back(held.second.made, held.first);
      if (held.second.Counted() && held.second.account == owner.account) ++accounts;
    }
    std::sort(mine->begin(), mine->end());
    return accounts;
  };
  // "" when one more fits, else why not; with makeRoom the maker's oldest
  // views are let go first. Counted before the copy (which may be long) and
  // again under the guard.
  auto overCap = [&](int release) -> std::string {
    if (!owner.Counted()) return "";
    for (;;) {
      std::vector<std::pair<uint64_t, uint32_t>> mine;
      const uint32_t accounts = count(&mine);
      const bool full = mine.size() >= kViewsPerConnection;
      if (!full && accounts < kViewsPerAccount) return "";
      if (makeRoom && !mine.empty()) {
        // A page still working on it holds its own reference.
        if (!release) return "";
        m_views.DeleteItem(mine.front().second);
        m_viewOwners.erase(mine.front().second);
        continue;
      }
      if (full)
        return "this connection holds " + std::to_string(kViewsPerConnection) +
               " report views, as many as one connection may: delete one first";
      return session ? "the sessions and connections of the account " + owner.account + " hold " +
                           std::to_string(kViewsPerAccount) +
                           " report views, as many as one account may: log out of another session, or close the "
                           "analyses of its connections, and try again"
                     : "the connections of this account hold " + std::to_string(kViewsPerAccount) +
                           " report views, as many as one account may: delete one first";
    }
  };
  // A caller that takes the reason says it, naming its peer.
  auto refuse = [&](const std::string& reason) {
    if (why != nullptr) *why = reason;
    else
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SizeReportManager::AddReportView: refused for %s: %s",
                 owner.account.c_str(), reason.c_str());
    return 0;
  };
  {
    Guard guard = GetGuard();
    const std::string reason = overCap(0);
    if (!reason.empty()) return refuse(reason);
  }
  // A filter on no field of a record is the peer's mistake, not the store's.
  if (active && (field < KVX_FILTER_LABEL || field > KVX_FILTER_GLOBAL_ID))
    return refuse("no report field " + std::to_string(field) + " to filter by (the fields are 1 to " +
                  std::to_string(KVX_FILTER_GLOBAL_ID) + ")");
  ViewRef view(new (std::nothrow) KVX_SizeReportView(this, mode));
  if (view == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::AddReportView: cannot create report view object");
    return 0;
  }
  // The index locks itself; a database query is not made under the store lock
  // unless the caller holds it.
  if (!m_index.CopyReports(mode, active, field, match, value, view->GetReports())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::AddReportView: cannot copy reports info");
    return 0;
  }
  view->SetSelectedInStore(mode == 1 ? std::max<uint64_t>(m_index.GetSqlListCounts().selected,
                                                          view->GetReports()->Count())
                                     : view->GetReports()->Count());
  Guard guard = GetGuard();
  const std::string reason = overCap(1);
  if (!reason.empty()) return refuse(reason);
  uint32_t id = KVX_NO_ID;
  if (!m_views.AddItemToTail(view, &id)) return 0;
  try {
    owner.made = ++m_viewsMade;
    m_viewOwners[id] = owner;
  } catch (const std::bad_alloc&) {
    m_views.DeleteItem(id);
    return 0;
  }
  view->SetViewId(id);
  if (out != nullptr) *out = view;
  return 1;
}

int KVX_SizeReportManager::FindView(uint32_t viewId, const ViewOwner& maker, ViewRef* out) {
  Guard guard = GetGuard();
  // Another maker's view is as unknown as one never made.
  auto held = m_viewOwners.find(viewId);
  if (held == m_viewOwners.end() || !held->second.SameMaker(maker)) return 0;
  return m_views.GetItem(viewId, out);
}

int KVX_SizeReportManager::GetReportView(uint32_t viewId, KVX_SizeReportView** out, uint32_t owner) {
  Guard guard = GetGuard();
  ViewRef view;
  if (!GetReportView(viewId, &view, owner)) return 0;
  if (out != nullptr) *out = view.get();
  return 1;
}

int KVX_SizeReportManager::GetReportView(uint32_t viewId, ViewRef* out, uint32_t owner) {
  return FindView(viewId, ViewOwner{owner, "", "", 0}, out);
}

int KVX_SizeReportManager::GetSessionView(uint32_t viewId, const char* session, ViewRef* out) {
  if (session == nullptr || session[0] == 0) return 0;
  return FindView(viewId, ViewOwner{kServerViews, "", session, 0}, out);
}

int KVX_SizeReportManager::DeleteReportView(uint32_t viewId, uint32_t owner) {
  Guard guard = GetGuard();
  auto held = m_viewOwners.find(viewId);
  if (held == m_viewOwners.end() || !held->second.SameMaker(ViewOwner{owner, "", "", 0}) ||
      !m_views.DeleteItem(viewId)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportManager::DeleteReportView: invalid view ID - %" PRIu32, viewId);
    return 0;
  }
  m_viewOwners.erase(held);
  return 1;
}

int KVX_SizeReportManager::DeleteReportViews(uint32_t owner) {
  Guard guard = GetGuard();
  for (auto held = m_viewOwners.begin(); held != m_viewOwners.end();) {
    if (held->second.SameMaker(ViewOwner{owner, "", "", 0})) {
      m_views.DeleteItem(held->first);
      held = m_viewOwners.erase(held);
    } else {
      ++held;
    }
  }
  return 1;
}

int KVX_SizeReportManager::DeleteSessionViews(const char* session) {
  if (session == nullptr || session[0] == 0) return 0;
  Guard guard = GetGuard();
  for (auto held = m_viewOwners.begin(); held != m_viewOwners.end();) {
    if (held->second.connection == kServerViews && held->second.session == session) {
      m_views.DeleteItem(held->first);
      held = m_viewOwners.erase(held);
    } else {
      ++held;
    }
  }
  return 1;
}

int KVX_SizeReportManager::SaveChangedIndex() {
  bool changed = false;
  {
    Guard guard = GetGuard();
    if (!m_ready) return 1;
    changed = m_index.IsChanged() != 0;
  }
  // Unchanged, it is still written once when its journal holds records, so
  // the stop leaves one whole index.
  uint32_t error = 0;
  if (m_index.SaveIfChanged(&error)) {
    if (changed)
      KVX_REPORT(KVX_LEVEL_INFO, "The report index is saved with the changes an earlier save could not write.");
    return 1;
  }
  char reason[KVX_NAME_SIZE];
  KVX_REPORT(KVX_LEVEL_ERROR,
             "The report index could not be saved at the stop (%s); the next start adds back the store's own "
             "report files it does not list.",
             KVX_GetErrorDescr(error, reason, sizeof(reason)));
  return 0;
}

int KVX_SizeReportManager::ClearAll() {
  std::vector<ReportRef> released;
  Guard guard = GetGuard();
  ++m_cacheEpoch;
  for (auto& cache : m_loaded) {
    for (auto& entry : cache) released.push_back(std::move(entry.second));
    cache.clear();
  }
  for (auto* item = m_displays.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_displays.Clear();
  // View ids are never given out twice while the store lives.
  uint32_t nextViewId = m_views.GetNextItemId();
  m_views.Clear();
  m_viewOwners.clear();
  m_views.SetNextItemId(nextViewId);
  // What an earlier save could not write (a full disk, a folder refused
  // while running) is written before the store closes.
  SaveChangedIndex();
  m_ready = false;
  // Closed until the next Init: a run that ends later is refused, never
  // listed alone in an index written over the whole one.
  m_index.Close();
  return 1;
}
