#include "libqvcore/reports/KVX_SizeReportIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_QvrReader.h"
#include "libqvcore/reports/KVX_ReportFolderRecord.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestle/sql/KVX_SqlReportList.h"

namespace {

constexpr uint32_t kIndexFileType = 1017;
constexpr uint32_t kIndexFormat = 9;
// The id the next report gets: an id names one report for ever, also after
// every report was deleted. Readers of older files skip the field.
constexpr const char* kNextIdField = "NextReportId";
// A journal frame's ids of the records deleted ("4/9/12").
constexpr const char* kJournalRemovedField = "Removed";
// The report file names a save of the index removed, "/" between them (no
// file name holds one); at most kRemovedNamesMost a save.
constexpr const char* kRemovedFilesField = "RemovedReportFiles";
constexpr size_t kRemovedNamesMost = 10000;
// Sent with a list of the reports database when its table keeps no exact
// report time.
constexpr const char* kExactTimesField = "ExactTimes";
// The ids of the old reports as the server judged them ("3/4/9"), beside
// the records it sends.
constexpr const char* kOldReportsField = "OldReportIds";
// Sent with a list of the reports database that leaves reports out: how
// many of them, and how many rows the server cannot list at all.
constexpr const char* kNotShownField = "NotShownReports";
constexpr const char* kIgnoredRowsField = "IgnoredReportRows";

// The column of the reports table that holds a filter field; null for a
// field the table does not keep (the global id). *numeric for the date and
// the time, kept as numbers.
const char* SqlFilterColumn(uint32_t field, int* numeric) {
  *numeric = 0;
  switch (field) {
    case KVX_FILTER_LABEL: return "label";
    case KVX_FILTER_TITLE: return "report_title";
    case KVX_FILTER_HOST: return "host_name";
    case KVX_FILTER_DATE: *numeric = 1; return "report_date";
    case KVX_FILTER_TIME: *numeric = 1; return "report_time";
    case KVX_FILTER_INPUT: return "input_description";
    default: return nullptr;
  }
}

// A column's value as a record of the index shows it.
std::string SqlFilterText(uint32_t field, int64_t number, const char* text) {
  char buffer[KVX_NAME_SIZE] = {};
  if (field == KVX_FILTER_DATE) {
    tagKVX_DATE d;
    KVX_SqlManager::NumberToDate(number, &d);
    return KVX_FormatDateString(&d, 0, "-", buffer, KVX_DATE_SIZE);
  }
  if (field == KVX_FILTER_TIME) {
    tagKVX_TIME t;
    KVX_SqlManager::NumberToTime(number, &t);
    return KVX_FormatTimeString(&t, buffer, sizeof(buffer));
  }
  return text != nullptr ? text : "";
}

// Local dates and times of many rows read at once, as KVX_LocalToAbsTime
// gives them: each hour is converted once, with its last second, and the
// seconds within it are added; an hour with a change of the clock in it is
// converted row by row.
class LocalHours {
 public:
  uint64_t ToAbsTime(const tagKVX_DATE* date, const tagKVX_TIME* time) {
    if (time->minute > 59 || time->second > 59 || time->millisecond > 999) return KVX_LocalToAbsTime(date, time);
    const uint64_t key = ((date->year * 100ull + date->month) * 100ull + date->day) * 100ull + time->hour;
    if (key != m_key) {
      m_key = key;
      const tagKVX_TIME first = {time->hour, 0, 0, 0};
      const tagKVX_TIME last = {time->hour, 59, 59, 0};
      m_base = KVX_LocalToAbsTime(date, &first);
      m_even = m_base != 0 && KVX_LocalToAbsTime(date, &last) == m_base + 3599ull * KVX_ABS_TIME_PER_SECOND;
    }
    if (!m_even) return KVX_LocalToAbsTime(date, time);
    return m_base + (time->minute * 60ull + time->second) * KVX_ABS_TIME_PER_SECOND +
           time->millisecond * (KVX_ABS_TIME_PER_SECOND / 1000);
  }

 private:
  uint64_t m_key = ~0ull;
  uint64_t m_base = 0;
  bool m_even = false;
};

}  // namespace

void KVX_SizeReportIndex::NormalizeDate(const char* date, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return;
  KVX_StrnCpy(buffer, date != nullptr ? date : "", size);
  // "YYYY/MM/DD" as the database list wrote it before.
  if (strlen(buffer) == 10 && buffer[4] == '/' && buffer[7] == '/') buffer[4] = buffer[7] = '-';
}

int KVX_SizeReportIndex::CompareReportTimes(const KVX_SizeReportInfo* a, const KVX_SizeReportInfo* b) {
  const uint64_t instantA = a->GetReportInstant();
  const uint64_t instantB = b->GetReportInstant();
  if (instantA != instantB) return instantA < instantB ? -1 : 1;
  if (a->GetReportId() != b->GetReportId()) return a->GetReportId() < b->GetReportId() ? -1 : 1;
  return 0;
}

namespace {

const KVX_SizeReportInfo* SortedRecord(const void* entry) {
  using Item = KVX_ListItem<KVX_SizeReportInfo*>;
  return static_cast<Item*>(static_cast<const tagKVX_SORT_ENTRY*>(entry)->item)->GetPayload();
}

int OldestFirst(const void* left, const void* right) {
  return KVX_SizeReportIndex::CompareReportTimes(SortedRecord(left), SortedRecord(right));
}

int NewestFirst(const void* left, const void* right) { return OldestFirst(right, left); }

}  // namespace

int KVX_SizeReportIndex::SortByReportTime(KVX_List<KVX_SizeReportInfo*>* list, int newestFirst) {
  if (list == nullptr) return 0;
  return list->SortItems(newestFirst ? NewestFirst : OldestFirst);
}

KVX_SizeReportInfo* KVX_SizeReportIndex::GetNewestReport(const KVX_List<KVX_SizeReportInfo*>& list) {
  KVX_SizeReportInfo* newest = nullptr;
  for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext())
    if (newest == nullptr || CompareStoreOrder(item->GetPayload(), newest) > 0) newest = item->GetPayload();
  return newest;
}

int KVX_SizeReportIndex::CompareStoreOrder(const KVX_SizeReportInfo* a, const KVX_SizeReportInfo* b) {
  if (a->GetReportId() != b->GetReportId()) return a->GetReportId() < b->GetReportId() ? -1 : 1;
  return 0;
}

int KVX_SizeReportIndex::GetOldestReportId(uint32_t exceptId, const char* addedBy, uint32_t* outId,
                                           uint32_t* outCount) {
  Guard guard(m_lock);
  const KVX_SizeReportInfo* oldest = nullptr;
  uint32_t count = 0;
  const char* pool = addedBy != nullptr ? addedBy : "";
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeReportInfo* record = item->GetPayload();
    if (strcmp(record->GetAddedBy(), pool) != 0) continue;
    ++count;
    if (item->GetId() != exceptId && (oldest == nullptr || CompareStoreOrder(record, oldest) < 0)) oldest = record;
  }
  if (outCount != nullptr) *outCount = count;
  if (oldest == nullptr) return 0;
  if (outId != nullptr) *outId = oldest->GetReportId();
  return 1;
}

std::vector<std::string> KVX_SizeReportIndex::GetAddingAccounts() {
  Guard guard(m_lock);
  std::set<std::string> names;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->GetAddedBy()[0] != 0) names.insert(item->GetPayload()->GetAddedBy());
  return {names.begin(), names.end()};
}

void KVX_SizeReportIndex::CompleteRecord(KVX_SizeReportInfo* record) {
  if (record == nullptr) return;
  if (record->GetLabel()[0] == 0) record->SetLabel(record->GetStoredLabel());
}

int KVX_SizeReportIndex::AssignGlobalId(KVX_SizeReportInfo* record) {
  if (record == nullptr || record->IsGlobalIdSet()) return 0;
  // A random (version 4) UUID: unique across servers without asking any.
  static std::mutex lock;
  static std::random_device device;
  uint8_t bytes[16];
  {
    std::lock_guard<std::mutex> hold(lock);
    for (size_t i = 0; i < sizeof(bytes); i += 4) {
      const uint32_t value = device();
      memcpy(bytes + i, &value, 4);
    }
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  char text[40];
  snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
           bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
           bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  record->SetGlobalId(text);
  return 1;
}

int KVX_SizeReportIndex::FillReportInstant(KVX_SizeReportInfo* record) {
  if (record == nullptr || record->GetAbsTime() != 0) return 0;
  const uint64_t instant = record->GetReportInstant();
  if (instant == 0) return 0;
  record->SetAbsTime(instant);
  return 1;
}

// "report_<at least six digits>.qvr" as the manager names report files.
int KVX_SizeReportIndex::ParseReportFileName(const char* name, uint32_t* id) {
  if (strncmp(name, "report_", 7) != 0) return 0;
  const char* p = name + 7;
  uint64_t value = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value >= KVX_NO_ID) return 0;
    ++digits;
    ++p;
  }
  if (digits < 6 || strcmp(p, ".qvr") != 0) return 0;
  char canonical[64];
  snprintf(canonical, sizeof(canonical), "report_%06" PRIu32 ".qvr", static_cast<uint32_t>(value));
  if (strcmp(canonical, name) != 0) return 0;
  if (id != nullptr) *id = static_cast<uint32_t>(value);
  return 1;
}

KVX_SizeReportIndex::KVX_SizeReportIndex(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {}

KVX_SizeReportIndex::~KVX_SizeReportIndex() { ClearAll(); }

void KVX_SizeReportIndex::DestroyRecords(KVX_List<KVX_SizeReportInfo*>* list) {
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) item->GetPayload()->Destroy();
  list->Clear();
}

int KVX_SizeReportIndex::ClearAll() {
  Guard guard(m_lock);
  DestroyRecords(this);
  ClearSqlReportIndex();
  m_filesToRemove.clear();
  m_removedAtLoad.clear();
  m_journalRemoved.clear();
  m_namedOld.reset();
  m_changed = false;
  m_nextReportId = 0;
  m_reportsStatus.store(0);
  m_reportCount.store(0);
  return 1;
}

int KVX_SizeReportIndex::Close() {
  Guard guard(m_lock);
  ClearAll();
  m_closed = true;
  return 1;
}

int KVX_SizeReportIndex::IsClosed() const {
  Guard guard(m_lock);
  return m_closed ? 1 : 0;
}

int KVX_SizeReportIndex::ClearSqlReportIndex() {
  Guard guard(m_lock);
  DestroyRecords(&m_sqlList);
  return 1;
}

uint32_t KVX_SizeReportIndex::GetNextReportId() const {
  Guard guard(m_lock);
  return m_nextReportId;
}

void KVX_SizeReportIndex::Changed() {
  MarkChanged();
  m_reportsStatus.fetch_add(1);
  m_reportCount.store(Count());
}

void KVX_SizeReportIndex::RaiseNextReportId(uint32_t id) {
  Guard guard(m_lock);
  if (id <= m_nextReportId) return;
  m_nextReportId = id;
  MarkChanged();
}

int KVX_SizeReportIndex::IsChanged() const {
  Guard guard(m_lock);
  return m_changed ? 1 : 0;
}

int KVX_SizeReportIndex::SaveIfChanged(uint32_t* outError) {
  if (outError != nullptr) *outError = 0;
  bool changed = false;
  {
    Guard guard(m_lock);
    changed = m_changed;
  }
  if (!changed) {
    // What the journal holds goes into the index once, so a stop leaves the
    // index whole and the next start reads one file.
    std::lock_guard<std::mutex> writing(m_saveLock);
    if (m_journalRecords == 0) return 1;
  }
  return Save(outError);
}

int KVX_SizeReportIndex::RaiseStoredNextReportId(const char* folder, uint32_t id, uint32_t* outError) {
  uint32_t error = 0;
  char path[KVX_PATH_SIZE];
  if (folder == nullptr || !KVX_JoinPath(folder, KVX_REPORT_INDEX_FILE, path, sizeof(path))) error = EINVAL;
  KVX_ConfigObj object("SizeReportIndex");
  uint32_t next = 0;
  // An index that cannot be read is left as it is: its store refuses it at
  // its start, with the reason.
  if (error == 0 && KVX_IsPathExists(path) && !object.Load(path, &error)) {
    if (outError != nullptr) *outError = error;
    return 0;
  }
  if (error == 0 && object.GetField(kNextIdField, &next) && next >= id) return 1;
  if (error == 0) {
    KVX_Field* old = nullptr;
    while (object.GetFieldByName(kNextIdField, &old) && object.RemoveField(kNextIdField)) old->Destroy();
    if (!object.AddField(kNextIdField, id, 0))
      error = ENOMEM;
    else if (!object.Save(path, kIndexFileType, kIndexFormat, &error) && error == 0)
      error = EIO;
  }
  if (outError != nullptr) *outError = error;
  return error == 0 ? 1 : 0;
}

uint32_t KVX_SizeReportIndex::ReadStoredNextReportId(const char* folder) {
  uint32_t next = 0;
  char path[KVX_PATH_SIZE];
  if (folder == nullptr || !KVX_JoinPath(folder, KVX_REPORT_INDEX_FILE, path, sizeof(path))) return 0;
  KVX_ConfigObj object("SizeReportIndex");
  uint32_t error = 0;
  if (KVX_IsPathExists(path) && object.Load(path, &error)) object.GetField(kNextIdField, &next);
  if (DIR* dir = opendir(folder)) {
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      const size_t aside = name.find(".qvr.corrupt-");
      if (aside != std::string::npos) name.erase(aside + 4);
      uint32_t id = 0;
      if (ParseReportFileName(name.c_str(), &id) && id < KVX_NO_ID - 1 && id >= next) next = id + 1;
    }
    closedir(dir);
  }
  return next;
}

void KVX_SizeReportIndex::SetCarryFolder(const std::string& folder) {
  Guard guard(m_lock);
  m_carryFolder = folder;
}

void KVX_SizeReportIndex::SetRecordFolder(const std::string& root, uint32_t kept) {
  Guard guard(m_lock);
  m_recordRoot = root;
  m_recordKept = kept;
}

int KVX_SizeReportIndex::BuildIndexFileName(char* buffer, uint32_t size) const {
  const char* folder = m_user != nullptr ? m_user->GetReportsDirectory() : "";
  return KVX_JoinPath(folder, KVX_REPORT_INDEX_FILE, buffer, size);
}

int KVX_SizeReportIndex::Load() {
  Guard guard(m_lock);
  ClearAll();
  m_closed = false;
  char path[KVX_PATH_SIZE];
  if (!BuildIndexFileName(path, sizeof(path))) return 0;
  if (!KVX_IsPathExists(path)) {
    // No index (a new store, or one whose index was removed): ids kept aside
    // as damaged were given out all the same.
    RaiseFromKeptAside(m_user != nullptr ? m_user->GetReportsDirectory() : "");
    m_changed = false;
    return 1;
  }
  KVX_ConfigObj object("SizeReportIndex");
  uint32_t error = 0;
  const int loaded = object.Load(path, &error);
  // Only an index that was read and is damaged is rebuilt; one that could
  // not be read (a link, another user's file) stays as it is, and so does
  // the store.
  if (!loaded && error != KVX_ERR_BAD_CONTENT) {
    char reason[KVX_NAME_SIZE];
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportIndex::Load: cannot read report index file - %s: %s", path,
               KVX_GetErrorDescr(error, reason, sizeof(reason)));
    return 0;
  }
  if (loaded && Deserialize(&object)) {
    // As read; what the start changes below is saved by its next save.
    m_changed = false;
    KVX_Field* removed = nullptr;
    if (object.GetFieldByName(kRemovedFilesField, &removed) && removed != nullptr &&
        removed->GetType() == KVX_FIELD_TYPE_LEAF) {
      const std::string names = removed->GetValue();
      for (size_t at = 0; at <= names.size() && m_removedAtLoad.size() < kRemovedNamesMost;) {
        const size_t end = std::min(names.find('/', at), names.size());
        if (end > at) m_removedAtLoad.insert(names.substr(at, end - at));
        at = end + 1;
      }
    }
    ReplayJournal(path);
    DropForeignRecords();
    uint32_t next = 0;
    if (object.GetField(kNextIdField, &next) && next > m_nextReportId) m_nextReportId = next;
    // Reports stored before every report had a global id get theirs now,
    // kept from then on by the index file.
    int assigned = 0;
    for (auto* item = GetHead(); item != nullptr; item = item->GetNext()) {
      assigned |= AssignGlobalId(item->GetPayload());
      assigned |= FillReportInstant(item->GetPayload());
    }
    return assigned ? Save() : 1;
  }
  // Every report file is intact: keep the damaged index for inspection and
  // build a new one from the files' own header records.
  ClearAll();
  char aside[KVX_PATH_SIZE];
  if (!KVX_KeepFileAside(path, aside, sizeof(aside))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportIndex::Load: cannot read report index file - %s", path);
    return 0;
  }
  if (!RebuildFromReportFiles()) return 0;
  KVX_REPORT(KVX_LEVEL_WARNING,
             "KVX_SizeReportIndex::Load: report index rebuilt from %" PRIu32 " report files, damaged index kept as %s",
             Count(), aside);
  return Save();
}

// A record names its own file in the reports folder: "report_<its id>.qvr",
// the name alone. A record of an older store holds the whole path; one
// directly in the reports folder keeps only its name from now on. A file of
// any other folder is none of the store's, and is never opened, renamed or
// deleted on the record's word. A record of a store moved from a folder
// that is gone stays as it was read: the store finds no file there, and its
// start takes the folder's own files.
void KVX_SizeReportIndex::DropForeignRecords() {
  const char* folder = m_user != nullptr ? m_user->GetReportsDirectory() : "";
  struct stat store;
  if (folder[0] == 0 || stat(folder, &store) != 0) return;
  std::vector<uint32_t> foreign;
  // Only the record's own name: two records never share one file.
  auto own = [](const KVX_SizeReportInfo* record, const char* name) {
    uint32_t id = KVX_NO_ID;
    return ParseReportFileName(name, &id) && id == record->GetReportId();
  };
  for (auto* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* record = item->GetPayload();
    const char* file = record->GetFileName();
    if (strchr(file, '/') == nullptr) {
      if (!own(record, file)) foreign.push_back(record->GetReportId());
      continue;
    }
    const char* name = KVX_GetFileName(file);
    std::string parent;
    const int named = name != nullptr && name[0] != 0 && name[0] != '.' && file[0] == '/';
    if (named) parent.assign(file, static_cast<size_t>(name - file));
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    struct stat at;
    if (named && stat(parent.c_str(), &at) != 0 && errno == ENOENT) continue;
    const int inside = named && stat(parent.c_str(), &at) == 0 && at.st_dev == store.st_dev && at.st_ino == store.st_ino;
    if (inside && own(record, name))
      record->SetFileName(name);
    else
      foreign.push_back(record->GetReportId());
  }
  if (foreign.empty()) return;
  KVX_REPORT(KVX_LEVEL_WARNING,
             "KVX_SizeReportIndex::Load: %zu records of the report index name a file outside the reports folder %s; "
             "dropped (their files are left alone)",
             foreign.size(), folder);
  for (uint32_t id : foreign) DeleteReport(id);
}

std::string KVX_SizeReportIndex::GetReportFilePath(const KVX_SizeReportInfo* record) const {
  if (record == nullptr) return std::string();
  const char* stored = record->GetFileName();
  if (stored[0] == 0 || strchr(stored, '/') != nullptr) return stored;
  std::string path = m_user != nullptr ? m_user->GetReportsDirectory() : "";
  if (!path.empty() && path.back() != '/') path += '/';
  return path + stored;
}

namespace {

// The largest id a kept-aside index still tells in its bytes: its next id
// and its records' ids, each a leaf "<type>\x01<name>\x01<digits>\x01" of
// the codec, read wherever it is found, since the file failed its checks.
// 0 when it tells none.
uint32_t NextIdTold(const std::string& bytes) {
  uint64_t next = 0;
  const struct {
    const char* field;
    uint64_t add;
  } fields[] = {{"\x01NextReportId\x01", 0}, {"\x01ReportId\x01", 1}};
  for (const auto& field : fields) {
    const size_t length = strlen(field.field);
    for (size_t at = bytes.find(field.field); at != std::string::npos; at = bytes.find(field.field, at + 1)) {
      size_t pos = at + length;
      uint64_t value = 0;
      int digits = 0;
      while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9' && digits < 11) {
        value = value * 10 + static_cast<uint64_t>(bytes[pos++] - '0');
        ++digits;
      }
      if (digits == 0 || pos >= bytes.size() || bytes[pos] != '\x01') continue;
      value += field.add;
      // Never the no-id value, nor an id that leaves none to give out.
      if (value < KVX_NO_ID && value > next) next = value;
    }
  }
  return static_cast<uint32_t>(next);
}

// The bytes of the server user's own regular file name in the folder dirFd,
// at most limit of them; never through a link or from a FIFO.
int ReadOwnFile(int dirFd, const char* name, size_t limit, std::string* out) {
  const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return 0;
  }
  out->clear();
  char buffer[65536];
  for (ssize_t n; out->size() < limit && (n = read(fd, buffer, sizeof(buffer))) > 0;)
    out->append(buffer, static_cast<size_t>(n));
  close(fd);
  return 1;
}

}  // namespace

void KVX_SizeReportIndex::RaiseFromKeptAside(const char* folder) {
  const int dirFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = fdopendir(dup(dirFd));
  std::vector<std::string> indexes;
  uint32_t next = m_nextReportId;
  while (struct dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
    uint32_t id = 0;
    if (const char* end = strstr(entry->d_name, ".qvr.corrupt-")) {
      const std::string name(entry->d_name, static_cast<size_t>(end - entry->d_name) + 4);
      if (ParseReportFileName(name.c_str(), &id) && id < KVX_NO_ID - 1 && id >= next) next = id + 1;
    }
    if (strncmp(entry->d_name, KVX_REPORT_INDEX_FILE ".corrupt-", strlen(KVX_REPORT_INDEX_FILE ".corrupt-")) == 0)
      indexes.emplace_back(entry->d_name);
  }
  if (dir != nullptr) closedir(dir);
  for (const std::string& name : indexes) {
    std::string bytes;
    if (!ReadOwnFile(dirFd, name.c_str(), KVX_QVX_MAX_BODY, &bytes)) continue;
    const uint32_t told = NextIdTold(bytes);
    if (told > next) next = told;
  }
  close(dirFd);
  RaiseNextReportId(next);
}

int KVX_SizeReportIndex::RebuildFromReportFiles() {
  const char* folder = m_user != nullptr ? m_user->GetReportsDirectory() : "";
  DIR* dir = opendir(folder);
  if (dir == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportIndex::Load: cannot read reports directory - %s", folder);
    return 0;
  }
  std::vector<std::pair<uint32_t, std::string>> files;
  while (struct dirent* entry = readdir(dir)) {
    uint32_t id = 0;
    if (ParseReportFileName(entry->d_name, &id)) files.emplace_back(id, entry->d_name);
  }
  closedir(dir);
  // With the index damaged, what is left in the folder tells the ids given
  // out: a file kept aside had its id, and the damaged index still tells
  // what it can.
  RaiseFromKeptAside(folder);
  std::sort(files.begin(), files.end());
  // A file of the store has one name in the folder; more names elsewhere
  // (a backup made with hard links) are the owner's.
  std::set<std::pair<dev_t, ino_t>> taken;
  for (const auto& file : files) {
    const std::string path = std::string(folder) + "/" + file.second;
    // Only the store's own regular files, and never an id that would make
    // the next one the no-id value.
    struct stat st;
    std::string refused;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
      refused = "not a file of the store's own";
    else if (file.first >= KVX_NO_ID - 1)
      refused = "its id would leave the store no id to give out";
    else if (!taken.insert({st.st_dev, st.st_ino}).second)
      refused = "another name of a report file taken already";
    if (!refused.empty()) {
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SizeReportIndex::Load: report file left out of the index - %s (%s)",
                 path.c_str(), refused.c_str());
      continue;
    }
    KVX_QvrReader reader;
    uint32_t error = 0;
    KVX_ConfigObj header("ReportInfo");
    auto record = std::make_unique<KVX_SizeReportInfo>();
    if (!reader.OpenFile(path.c_str(), &error) ||
        !header.DecodeRecord(reader.GetIndex().data(), reader.GetIndex().size()) || !record->Deserialize(&header)) {
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SizeReportIndex::Load: report file left out of the index - %s",
                 path.c_str());
      continue;
    }
    // The name tells the id the file was stored under.
    record->SetReportId(file.first);
    record->SetFileName(file.second.c_str());
    CompleteRecord(record.get());
    AssignGlobalId(record.get());
    FillReportInstant(record.get());
    if (!AddItemToTail(record.get(), file.first)) return 0;
    record.release();
    if (file.first >= m_nextReportId) m_nextReportId = file.first + 1;
    Changed();
  }
  return 1;
}

int KVX_SizeReportIndex::CheckReportFile(KVX_QvrReader* reader, const char* path, std::string* why,
                                         uint32_t* error) {
  uint32_t code = 0;
  if (!reader->OpenFile(path, &code)) {
    if (why != nullptr) *why = reader->GetFailure()[0] != 0 ? reader->GetFailure() : strerror(static_cast<int>(code));
    if (error != nullptr) *error = code;
    return 0;
  }
  // A save cut short leaves no whole file behind its final name, but a
  // file can still be damaged later: every section is checked.
  for (uint32_t i = 0; i < reader->GetSectionCount(); ++i) {
    if (reader->CheckSection(i)) continue;
    if (why != nullptr) *why = reader->GetFailure();
    if (error != nullptr) *error = KVX_ERR_BAD_CONTENT;
    return 0;
  }
  return 1;
}

int KVX_SizeReportIndex::AddReportFile(const char* path, uint32_t id, std::string* why, uint32_t* error) {
  auto fail = [&](const std::string& text, uint32_t code) {
    if (why != nullptr) *why = text;
    if (error != nullptr) *error = code;
    return 0;
  };
  Guard guard(m_lock);
  if (path == nullptr || id == KVX_NO_ID || GetListItem(id) != nullptr)
    return fail("report id already indexed", EEXIST);
  KVX_QvrReader reader;
  if (!CheckReportFile(&reader, path, why, error)) return 0;
  KVX_ConfigObj header("ReportInfo");
  auto record = std::make_unique<KVX_SizeReportInfo>();
  if (!header.DecodeRecord(reader.GetIndex().data(), reader.GetIndex().size()) || !record->Deserialize(&header))
    return fail("no report record in its header", KVX_ERR_BAD_CONTENT);
  record->SetReportId(id);
  record->SetFileName(KVX_GetFileName(path));
  CompleteRecord(record.get());
  AssignGlobalId(record.get());
  FillReportInstant(record.get());
  // Ids stay in order in the list.
  uint32_t position = 0;
  for (auto* item = GetHead(); item != nullptr && item->GetId() < id; item = item->GetNext()) ++position;
  if (!AddItemByPos(record.get(), position, id)) return fail("out of memory", ENOMEM);
  record.release();
  if (id >= m_nextReportId) m_nextReportId = id + 1;
  Changed();
  return 1;
}

int KVX_SizeReportIndex::SaveRemoving(const std::vector<std::string>& removing, uint32_t* outError) {
  if (outError != nullptr) *outError = 0;
  Guard guard(m_lock);
  if (m_closed) {
    // Emptied at the stop: written now, it would list none of the files.
    if (outError != nullptr) *outError = KVX_ERR_STOPPED;
    return 0;
  }
  KVX_ConfigObj object("SizeReportIndex");
  char path[KVX_PATH_SIZE];
  if (!BuildIndexFileName(path, sizeof(path)) || !Serialize(0, &object) ||
      !object.AddField(kNextIdField, m_nextReportId, 0)) {
    if (outError != nullptr) *outError = ENOMEM;
    return 0;
  }
  // What this save holds: the files it removes once written are its own.
  const uint64_t version = m_version;
  const uint64_t save = ++m_readSaves;
  const uint32_t nextId = m_nextReportId;
  std::vector<std::string> files;
  files.swap(m_filesToRemove);
  // The whole index tells what went; a failed save leaves the next one whole.
  m_journalRemoved.clear();
  // The index says which report files it no longer lists: an end between
  // this save and their unlink leaves files the next start removes rather
  // than takes back (a report trimmed past Keep Last would come back).
  // Another save's files not gone yet are named too: a later save may be
  // the one on the disk when they go.
  const std::vector<std::string>* const lists[] = {&files, &removing};
  std::vector<std::string> names;
  for (const std::vector<std::string>* list : lists)
    for (const std::string& file : *list) {
      const char* name = KVX_GetFileName(file.c_str());
      uint32_t id = 0;
      if (name != nullptr && ParseReportFileName(name, &id)) names.emplace_back(name);
    }
  for (const std::string& name : names) m_unlinking.insert(name);
  auto gone = [this, &names] {
    for (const std::string& name : names) {
      auto at = m_unlinking.find(name);
      if (at != m_unlinking.end()) m_unlinking.erase(at);
    }
  };
  std::string removedNames;
  size_t named = 0;
  for (const std::string& name : m_unlinking)
    if (++named <= kRemovedNamesMost) removedNames += (removedNames.empty() ? "" : "/") + name;
  if (!removedNames.empty() && !object.AddField(kRemovedFilesField, removedNames.c_str(), 0)) {
    gone();
    m_filesToRemove.swap(files);
    if (outError != nullptr) *outError = ENOMEM;
    return 0;
  }
  const NextIdKeep keep = TakeNextIdKeep();
  // The disk is written without the store lock unless the caller holds it.
  if (m_lock.HeldTimes() == 1) guard.unlock();
  uint32_t error = 0;
  int saved = 1;
  {
    std::lock_guard<std::mutex> writing(m_saveLock);
    // A save whose contents were read later is on the disk already.
    if (save > m_writtenSave || m_writtenPath != path) {
      saved = object.Save(path, kIndexFileType, kIndexFormat, &error);
      if (saved) {
        m_writtenSave = save;
        m_writtenPath = path;
        struct stat written;
        m_writtenInode = lstat(path, &written) == 0 ? written.st_ino : 0;
        m_writtenDevice = m_writtenInode != 0 ? written.st_dev : 0;
        TrimJournal(path, save);
      }
    }
  }
  if (!guard.owns_lock()) guard.lock();
  if (!saved) {
    // The files wait for the next save that writes the index without them.
    gone();
    m_filesToRemove.insert(m_filesToRemove.begin(), files.begin(), files.end());
    m_removedSinceSave = true;
    guard.unlock();
    char reason[KVX_NAME_SIZE];
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save report index file - %s (%s)", path,
               KVX_GetErrorDescr(error, reason, sizeof(reason)));
    if (outError != nullptr) *outError = error != 0 ? error : EIO;
    return 0;
  }
  if (m_version == version) m_changed = false;
  if (m_version == version) m_removedSinceSave = false;
  if (m_lock.HeldTimes() == 1) guard.unlock();
  KeepNextId(keep, nextId, &guard);
  for (const std::vector<std::string>* list : lists)
    for (const std::string& file : *list) {
      uint32_t ignored = 0;
      if (KVX_IsFileExists(file.c_str())) KVX_DeleteFileEx(file.c_str(), KVX_NO_ID, &ignored);
    }
  if (!guard.owns_lock()) guard.lock();
  gone();
  return 1;
}

namespace {

constexpr char kJournalMagic[4] = {'Q', 'V', 'J', '1'};
constexpr size_t kJournalHead = 12;  // magic, length, checksum
// A journal frame holds one record: far below this.
constexpr uint32_t kJournalFrameMost = 1024 * 1024;

void PutU32(std::string* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

uint32_t GetU32(const char* in) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

// The journal of the index at indexPath.
std::string JournalPath(const char* indexPath) { return std::string(indexPath) + ".journal"; }

// Appends bytes to the journal and syncs it; only the server's own regular
// file of one name is written.
int AppendJournal(const std::string& path, const std::string& bytes, uint32_t* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = static_cast<uint32_t>(errno);
    return 0;
  }
  struct stat st;
  int done = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
  if (!done) *error = EPERM;
  for (size_t at = 0; done && at < bytes.size();) {
    const ssize_t wrote = write(fd, bytes.data() + at, bytes.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      *error = static_cast<uint32_t>(wrote < 0 ? errno : EIO);
      done = 0;
      break;
    }
    at += static_cast<size_t>(wrote);
  }
  if (done && fdatasync(fd) != 0) {
    *error = static_cast<uint32_t>(errno);
    done = 0;
  }
  close(fd);
  return done;
}

}  // namespace

int KVX_SizeReportIndex::ReadJournal(const char* path, uint64_t after, std::string* kept,
                                     std::vector<std::string>* records, uint64_t* lastSave) {
  // Only the server's own regular file, read through the descriptor looked at.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  // The journal holds at most kJournalMost frames before it is folded in.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      static_cast<uint64_t>(st.st_size) > (kJournalMost + 16) * static_cast<uint64_t>(kJournalFrameMost)) {
    close(fd);
    return 0;
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  for (size_t at = 0; at + kJournalHead <= bytes.size();) {
    const uint32_t length = GetU32(bytes.data() + at + 4);
    if (memcmp(bytes.data() + at, kJournalMagic, 4) != 0 || length > kJournalFrameMost ||
        length > bytes.size() - at - kJournalHead)
      break;  // a frame cut short by a crash ends the journal
    std::string record = bytes.substr(at + kJournalHead, length);
    if (KVX_Fnv1a(record) != GetU32(bytes.data() + at + 8)) break;
    KVX_ConfigObj frame("Added");
    uint64_t save = 0;
    if (!frame.DecodeRecord(record.data(), record.size()) || !frame.GetField("Save", &save)) break;
    if (save > *lastSave) *lastSave = save;
    if (save > after) {
      if (kept != nullptr) kept->append(bytes, at, kJournalHead + length);
      if (records != nullptr) records->push_back(std::move(record));
    }
    at += kJournalHead + length;
  }
  return 1;
}

int KVX_SizeReportIndex::ReadJournalRecords(const char* indexPath, std::vector<std::string>* records) {
  uint64_t last = 0;
  return ReadJournal(JournalPath(indexPath).c_str(), 0, nullptr, records, &last);
}

void KVX_SizeReportIndex::ReplayJournal(const char* indexPath) {
  std::vector<std::string> records;
  uint64_t last = 0;
  if (!ReadJournal(JournalPath(indexPath).c_str(), 0, nullptr, &records, &last)) return;
  int added = 0;
  for (const std::string& bytes : records) {
    KVX_ConfigObj frame("Added");
    if (!frame.DecodeRecord(bytes.data(), bytes.size())) continue;
    uint32_t next = 0;
    if (frame.GetField(kNextIdField, &next) && next > m_nextReportId) m_nextReportId = next;
    KVX_Field* removedField = nullptr;
    if (frame.GetFieldByName(kJournalRemovedField, &removedField) && removedField != nullptr &&
        removedField->GetType() == KVX_FIELD_TYPE_LEAF) {
      // Deleted as the frame was written; a file still there is one the
      // delete had not removed yet: the start removes it.
      const std::string removedText = removedField->GetValue();
      for (const char* at = removedText.c_str(); *at != 0;) {
        char* end = nullptr;
        const unsigned long id = strtoul(at, &end, 10);
        if (end == at) break;
        if (Item* gone = id < KVX_NO_ID ? GetListItem(static_cast<uint32_t>(id)) : nullptr) {
          const char* name = KVX_GetFileName(gone->GetPayload()->GetFileName());
          if (name != nullptr && name[0] != 0) m_removedAtLoad.insert(name);
          KVX_SizeReportInfo* record = gone->GetPayload();
          DeleteListItem(gone);
          if (record != nullptr) record->Destroy();
          Changed();
          added = 1;
        }
        at = *end == '/' ? end + 1 : end;
      }
    }
    for (KVX_Field* field = frame.GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
      auto record = std::unique_ptr<KVX_SizeReportInfo>(new (std::nothrow) KVX_SizeReportInfo());
      if (record == nullptr || !record->Deserialize(static_cast<KVX_ConfigObj*>(field))) continue;
      CompleteRecord(record.get());
      const uint32_t id = record->GetReportId();
      // A record the index holds already was written whole since.
      if (id == KVX_NO_ID || GetListItem(id) != nullptr || !AddItemToTail(record.get(), id)) continue;
      record.release();
      if (id >= m_nextReportId) m_nextReportId = id + 1;
      Changed();
      added = 1;
    }
  }
  m_readSaves = std::max(m_readSaves, last);
  {
    std::lock_guard<std::mutex> writing(m_saveLock);
    m_journalRecords = static_cast<uint32_t>(records.size());
    m_journalSave = last;
  }
  // Folded into the index by its next whole save.
  if (added) m_removedSinceSave = true;
}

void KVX_SizeReportIndex::TrimJournal(const char* indexPath, uint64_t save) {
  const std::string path = JournalPath(indexPath);
  if (m_journalSave <= save) {
    // Everything it held is in the index as written.
    if (unlink(path.c_str()) == 0 || errno == ENOENT) m_journalRecords = 0;
    return;
  }
  // Appended after this save read the index: kept, the rest goes.
  std::string kept;
  uint64_t last = 0;
  if (!ReadJournal(path.c_str(), save, &kept, nullptr, &last)) return;
  const std::string fresh = path + ".new";
  unlink(fresh.c_str());
  uint32_t error = 0;
  if (AppendJournal(fresh, kept, &error) && rename(fresh.c_str(), path.c_str()) == 0)
    m_journalRecords = 0;
  else
    unlink(fresh.c_str());
}

int KVX_SizeReportIndex::SaveAdded(uint32_t id, uint32_t* outError) {
  if (outError != nullptr) *outError = 0;
  if (JournalChange(id, {}, {})) return 1;
  return Save(outError);
}

int KVX_SizeReportIndex::JournalChange(uint32_t addedId, const std::vector<uint32_t>& removedIds,
                                       const std::vector<std::string>& removedFiles) {
  Guard guard(m_lock);
  Item* item = addedId != KVX_NO_ID ? GetListItem(addedId) : nullptr;
  char path[KVX_PATH_SIZE];
  if (m_closed || (addedId != KVX_NO_ID && item == nullptr) || m_removedSinceSave ||
      !BuildIndexFileName(path, sizeof(path)))
    return 0;
  // What records went since the last save (a trim's batch) and what this
  // delete removes: one frame tells them all, and their files go once it is
  // on the disk.
  std::vector<uint32_t> removed = m_journalRemoved;
  removed.insert(removed.end(), removedIds.begin(), removedIds.end());
  std::vector<std::string> files = m_filesToRemove;
  files.insert(files.end(), removedFiles.begin(), removedFiles.end());
  if (removed.size() > kJournalRemovedMost) return 0;
  std::string removedText;
  for (uint32_t id : removed) removedText += (removedText.empty() ? "" : "/") + std::to_string(id);
  KVX_ConfigObj frame("Added");
  char name[16];
  snprintf(name, sizeof(name), "%" PRIu32, addedId);
  const uint64_t save = ++m_readSaves;
  const uint64_t version = m_version;
  KVX_ConfigObj* child = nullptr;
  std::string record;
  if (!frame.AddField("Save", save, 0) || !frame.AddField(kNextIdField, m_nextReportId, 0) ||
      (!removedText.empty() && !frame.AddField(kJournalRemovedField, removedText.c_str(), 0)) ||
      (item != nullptr &&
       ((child = frame.AddConfigObj(name)) == nullptr || !item->GetPayload()->Serialize(child))) ||
      !frame.EncodeRecord(&record) || record.size() > kJournalFrameMost)
    return 0;
  const size_t takenRemoved = m_journalRemoved.size(), takenFiles = m_filesToRemove.size();
  m_journalRemoved.clear();
  m_filesToRemove.clear();
  const uint32_t nextId = m_nextReportId;
  const NextIdKeep keep = TakeNextIdKeep();
  if (m_lock.HeldTimes() == 1) guard.unlock();
  std::string bytes(kJournalMagic, 4);
  PutU32(&bytes, static_cast<uint32_t>(record.size()));
  PutU32(&bytes, KVX_Fnv1a(record));
  bytes += record;
  int appended = 0;
  {
    std::lock_guard<std::mutex> writing(m_saveLock);
    uint32_t error = 0;
    // An index that is no longer the file the last whole save wrote (taken
    // away, or something else at its name) is not extended: the whole save
    // writes it again, or says why it cannot.
    struct stat index;
    if (m_journalRecords < kJournalMost && m_writtenPath == path && m_writtenInode != 0 &&
        lstat(path, &index) == 0 && S_ISREG(index.st_mode) && index.st_ino == m_writtenInode &&
        index.st_dev == m_writtenDevice &&
        AppendJournal(JournalPath(path), bytes, &error)) {
      ++m_journalRecords;
      m_journalSave = save;
      appended = 1;
    }
  }
  if (!guard.owns_lock()) guard.lock();
  if (!appended) {
    // The whole save the caller makes next tells them, and removes the files.
    m_journalRemoved.insert(m_journalRemoved.begin(), removed.begin(), removed.begin() + takenRemoved);
    m_filesToRemove.insert(m_filesToRemove.begin(), files.begin(), files.begin() + takenFiles);
    return 0;
  }
  if (m_version == version) m_changed = false;
  if (m_lock.HeldTimes() == 1) guard.unlock();
  // As every save does: a folder the store moves to, and the data folder's
  // record, go on from the ids given out here.
  KeepNextId(keep, nextId, &guard);
  for (const std::string& file : files) {
    uint32_t ignored = 0;
    if (KVX_IsFileExists(file.c_str())) KVX_DeleteFileEx(file.c_str(), KVX_NO_ID, &ignored);
  }
  return 1;
}

KVX_SizeReportIndex::NextIdKeep KVX_SizeReportIndex::TakeNextIdKeep() const {
  NextIdKeep keep;
  keep.carryFolder = m_carryFolder;
  if (m_nextReportId > m_recordKept) keep.recordRoot = m_recordRoot;
  return keep;
}

void KVX_SizeReportIndex::KeepNextId(const NextIdKeep& keep, uint32_t nextId, Guard* guard) {
  // Written without the store lock unless the caller holds it.
  uint32_t error = 0;
  if (!keep.carryFolder.empty() && !RaiseStoredNextReportId(keep.carryFolder.c_str(), nextId, &error)) {
    char reason[KVX_NAME_SIZE];
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot keep the next report id in the report index of %s: %s",
               keep.carryFolder.c_str(), KVX_GetErrorDescr(error, reason, sizeof(reason)));
  }
  if (keep.recordRoot.empty()) return;
  if (KVX_ReportFolderRecord::Keep(keep.recordRoot.c_str(), std::string(), nextId, &error)) {
    if (!guard->owns_lock()) guard->lock();
    if (nextId > m_recordKept) m_recordKept = nextId;
    if (m_lock.HeldTimes() == 1) guard->unlock();
  } else {
    char reason[KVX_NAME_SIZE];
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot keep the next report id in the data folder's record %s/%s: %s",
               keep.recordRoot.c_str(), KVX_REPORT_FOLDER_RECORD_FILE, KVX_GetErrorDescr(error, reason, sizeof(reason)));
  }
}

int KVX_SizeReportIndex::RemoveReports(const std::vector<uint32_t>& ids, const std::vector<std::string>& files,
                                       uint32_t* outError) {
  std::vector<uint32_t> order;
  std::map<uint32_t, KVX_SizeReportInfo*> removed;
  {
    Guard guard(m_lock);
    for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) order.push_back(item->GetId());
    for (uint32_t id : ids) {
      Item* item = GetListItem(id);
      if (item == nullptr) continue;
      removed.emplace(id, item->GetPayload());
      DeleteListItem(item);
      // The counters follow once the delete holds.
      MarkChanged();
    }
  }
  // The files are this delete's own: they go once a journal frame naming
  // the records, or an index without them, is on the disk, never with
  // another save that may fail after.
  if (outError != nullptr) *outError = 0;
  if (!JournalChange(KVX_NO_ID, ids, files) && !SaveRemoving(files, outError)) {
    // Nothing was deleted: every record back in its place, every file kept.
    Guard guard(m_lock);
    std::vector<std::pair<uint32_t, KVX_SizeReportInfo*>> now;
    std::set<uint32_t> placed;
    for (uint32_t id : order) {
      auto back = removed.find(id);
      Item* item = back == removed.end() ? GetListItem(id) : nullptr;
      if (back != removed.end()) now.emplace_back(id, back->second);
      else if (item != nullptr) now.emplace_back(id, item->GetPayload());
      else continue;
      placed.insert(id);
    }
    // Records added meanwhile keep their place after them.
    for (Item* item = GetHead(); item != nullptr; item = item->GetNext())
      if (placed.count(item->GetId()) == 0) now.emplace_back(item->GetId(), item->GetPayload());
    Clear();
    for (const auto& [id, record] : now) AddItemToTail(record, id);
    MarkChanged();
    // Whatever a frame told before, the next save is a whole one.
    m_removedSinceSave = true;
    return 0;
  }
  {
    // The change counter counts each record that went.
    Guard guard(m_lock);
    for (size_t i = 0; i < removed.size(); ++i) m_reportsStatus.fetch_add(1);
    m_reportCount.store(Count());
  }
  for (const auto& entry : removed)
    if (entry.second != nullptr) entry.second->Destroy();
  return 1;
}

int KVX_SizeReportIndex::WasRemovedBySave(const char* name) const {
  Guard guard(m_lock);
  return name != nullptr && m_removedAtLoad.count(name) != 0 ? 1 : 0;
}

void KVX_SizeReportIndex::RemoveFileAfterSave(const char* path) {
  if (path == nullptr || path[0] == 0) return;
  Guard guard(m_lock);
  m_filesToRemove.emplace_back(path);
}

int KVX_SizeReportIndex::Serialize(uint32_t mode, KVX_ConfigObj* parent) {
  if (parent == nullptr) return 0;
  if (mode != 0 && !LoadSqlReportIndex()) return 0;
  Guard guard(m_lock);
  KVX_List<KVX_SizeReportInfo*>* list = mode == 0 ? this : &m_sqlList;
  // Only said when it is so; a reader that does not know the field passes over it.
  if (mode != 0 && !HasExactSqlTimes() && !parent->AddField(kExactTimesField, static_cast<uint32_t>(0), 0)) return 0;
  if (mode != 0) {
    const uint64_t notShown = m_sqlCounts.selected > list->Count() ? m_sqlCounts.selected - list->Count() : 0;
    if (notShown != 0 && !parent->AddField(kNotShownField, notShown, 0)) return 0;
    if (m_sqlCounts.ignored != 0 && !parent->AddField(kIgnoredRowsField, m_sqlCounts.ignored, 0)) return 0;
  }
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
    char name[16];
    snprintf(name, sizeof(name), "%" PRIu32, item->GetId());
    KVX_ConfigObj* child = parent->AddConfigObj(name);
    if (child == nullptr || !item->GetPayload()->Serialize(child)) return 0;
  }
  return 1;
}

int KVX_SizeReportIndex::Deserialize(KVX_ConfigObj* parent) {
  Guard guard(m_lock);
  ClearAll();
  if (parent == nullptr) return 0;
  uint32_t exact = 1;
  parent->GetField(kExactTimesField, &exact);
  m_sqlExactTimes.store(exact != 0 ? 1 : 0);
  uint64_t notShown = 0, ignored = 0;
  parent->GetField(kNotShownField, &notShown);
  parent->GetField(kIgnoredRowsField, &ignored);
  m_sqlCounts = SqlListCounts();
  m_sqlCounts.ignored = ignored;
  KVX_Field* old = nullptr;
  if (parent->GetFieldByName(kOldReportsField, &old) && old != nullptr && old->GetType() == KVX_FIELD_TYPE_LEAF) {
    const std::string ids = old->GetValue();
    m_namedOld.emplace();
    for (const char* at = ids.c_str(); *at != 0;) {
      char* end = nullptr;
      const unsigned long id = strtoul(at, &end, 10);
      if (end == at) break;
      if (id < KVX_NO_ID) m_namedOld->insert(static_cast<uint32_t>(id));
      at = *end == '/' ? end + 1 : end;
    }
  }
  std::unordered_set<uint32_t> seen;
  for (KVX_Field* field = parent->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    auto record = std::unique_ptr<KVX_SizeReportInfo>(new (std::nothrow) KVX_SizeReportInfo());
    if (record == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportIndex::Deserilaize: cannot create report info object");
      return 0;
    }
    if (!record->Deserialize(static_cast<KVX_ConfigObj*>(field))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot deserialize report info to the report index");
      return 0;
    }
    CompleteRecord(record.get());
    uint32_t id = record->GetReportId();
    // A second record of one id would outlive the delete of the first.
    if (id == KVX_NO_ID || !seen.insert(id).second) {
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SizeReportIndex::Deserialize: repeated or invalid report id skipped - %" PRIu32,
                 id);
      continue;
    }
    if (!AddItemToTail(record.get(), id)) return 0;
    record.release();
    if (id >= m_nextReportId) m_nextReportId = id + 1;
    Changed();
  }
  m_sqlCounts.selected = Count() + notShown;
  return 1;
}

int KVX_SizeReportIndex::ReserveReportId(uint32_t* outId) {
  Guard guard(m_lock);
  if (m_closed || m_nextReportId == KVX_NO_ID) return 0;
  if (outId != nullptr) *outId = m_nextReportId;
  ++m_nextReportId;
  MarkChanged();
  return 1;
}

int KVX_SizeReportIndex::AddReportAs(KVX_SizeCommand* command, KVX_SizeReport* report, const char* fileName,
                                     uint32_t reportId) {
  Guard guard(m_lock);
  if (m_closed || report == nullptr || reportId == KVX_NO_ID || GetListItem(reportId) != nullptr) return 0;
  // The record keeps the file's name in the reports folder, whatever the
  // folder's length; a name that is no file name is refused, never cut.
  const char* name = fileName != nullptr ? KVX_GetFileName(fileName) : "";
  if (!KVX_ValidateFileName(name) || strlen(name) >= KVX_NAME_SIZE) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportIndex::AddReport: not a report file name - %s",
               fileName != nullptr ? fileName : "");
    return 0;
  }
  auto record = std::unique_ptr<KVX_SizeReportInfo>(new (std::nothrow) KVX_SizeReportInfo());
  if (record == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportIndex::AddReport: Cannot create report info object");
    return 0;
  }
  // The report's header first: the index's own values below replace its id,
  // command id and file name.
  record->SetReportData(report);
  record->SetReportId(reportId);
  // A report brought in (imported back from an archive, uploaded) keeps the
  // command id its file holds: its history stays that command's.
  if (command != nullptr) record->SetCommandId(command->GetId());
  record->SetOwnRun(command != nullptr ? 1 : 0);
  record->SetFileName(name);
  CompleteRecord(record.get());
  AssignGlobalId(record.get());
  FillReportInstant(record.get());
  if (!AddItemToTail(record.get(), reportId)) return 0;
  record.release();
  if (reportId >= m_nextReportId) m_nextReportId = reportId + 1;
  Changed();
  return 1;
}

int KVX_SizeReportIndex::AddReport(KVX_SizeCommand* command, KVX_SizeReport* report, const char* fileName,
                                   uint32_t* outId) {
  Guard guard(m_lock);
  uint32_t id = m_nextReportId;
  if (id == KVX_NO_ID || !AddReportAs(command, report, fileName, id)) return 0;
  if (outId != nullptr) *outId = id;
  return 1;
}

int KVX_SizeReportIndex::DeleteReport(uint32_t id) {
  Guard guard(m_lock);
  Item* item = GetListItem(id);
  if (item == nullptr) return 0;
  KVX_SizeReportInfo* record = item->GetPayload();
  DeleteListItem(item);
  if (record != nullptr) record->Destroy();
  Changed();
  // Told by the next journal frame, or the next whole save.
  m_journalRemoved.push_back(id);
  return 1;
}

int KVX_SizeReportIndex::GetReportInfo(uint32_t mode, uint32_t id, KVX_SizeReportInfo** out) {
  {
    Guard guard(m_lock);
    KVX_List<KVX_SizeReportInfo*>* list = mode == 0 ? this : &m_sqlList;
    if (list->GetItem(id, out)) return 1;
    if (mode == 0 || id == KVX_NO_ID) return 0;
  }
  // A list holds one page of the database: a report of another page (a
  // link of the web's next page, an id the tool was given) is read by itself.
  if (!LoadSqlReportInfo(id)) return 0;
  Guard guard(m_lock);
  return m_sqlList.GetItem(id, out);
}

int KVX_SizeReportIndex::LoadSqlReportInfo(uint32_t id) {
  KVX_SqlReportList rows;
  if (!UseSqlConnection([&](KVX_SqlManager* manager) {
        return rows.LoadIds(manager, std::vector<uint32_t>{id});
      }))
    return 0;
  for (auto* item = rows.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SqlReportInfo* row = item->GetPayload();
    if (row->GetReportType() != KVX_SQL_REPORT_DISK_SPACE) continue;
    Guard guard(m_lock);
    if (m_sqlList.GetItem(row->GetReportId(), nullptr)) continue;
    if (!AddSqlReportInfo(row)) return 0;
  }
  return 1;
}

int KVX_SizeReportIndex::FindReports(uint32_t commandId, KVX_List<KVX_SizeReportInfo*>* out) {
  if (out == nullptr) return 0;
  Guard guard(m_lock);
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* record = item->GetPayload();
    if (record->GetCommandId() == commandId && !out->AddItemToTail(record, record->GetReportId())) return 0;
  }
  return 1;
}

int KVX_SizeReportIndex::IsReportExists(uint32_t mode, const char* date, const char* time, const char* hostName,
                                        const char* label, const char* inputSignature, uint64_t instant,
                                        uint32_t* outId) {
  if (date == nullptr || time == nullptr || hostName == nullptr || label == nullptr || inputSignature == nullptr)
    return 0;
  if (mode != 0) return IsSqlReportExists(date, time, hostName, label, inputSignature, instant, outId);
  Guard guard(m_lock);
  KVX_List<KVX_SizeReportInfo*>* list = this;
  // Both dates in one form: a report's "2026-12-14" is the database's
  // 20261214 and an older record's "2026/12/14".
  char wanted[KVX_DATE_SIZE];
  NormalizeDate(date, wanted, sizeof(wanted));
  for (Item* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeReportInfo* r = item->GetPayload();
    char stored[KVX_DATE_SIZE];
    NormalizeDate(r->GetDate(), stored, sizeof(stored));
    if (strcmp(stored, wanted) == 0 && strcmp(r->GetTime(), time) == 0 && strcmp(r->GetHostName(), hostName) == 0 &&
        strcmp(r->GetLabel(), label) == 0 && strcmp(r->GetInputSignature(), inputSignature) == 0 &&
        (instant == 0 || !HasExactTime(r) || r->GetAbsTime() == instant)) {
      if (outId != nullptr) *outId = r->GetReportId();
      return 1;
    }
  }
  return 0;
}

int KVX_SizeReportIndex::IsReportExists(uint32_t mode, KVX_SizeReportInfo* record, uint32_t* outId) {
  if (record == nullptr) return 0;
  // Compared as the store files its own records (CompleteRecord).
  return IsReportExists(mode, record->GetDate(), record->GetTime(), record->GetHostName(), record->GetStoredLabel(),
                        record->GetInputSignature(), HasExactTime(record) ? record->GetAbsTime() : 0, outId);
}

int KVX_SizeReportIndex::HasExactTime(const KVX_SizeReportInfo* record) {
  if (record == nullptr || record->GetAbsTime() == 0) return 0;
  if (record->GetAbsTime() % KVX_ABS_TIME_PER_SECOND != 0) return 1;
  // A whole second: filled in from the text when the text says just that.
  std::unique_ptr<KVX_SizeReportInfo, void (*)(KVX_SizeReportInfo*)> text(record->Clone(),
                                                                          [](KVX_SizeReportInfo* r) { r->Destroy(); });
  if (text == nullptr) return 1;
  text->SetAbsTime(0);
  return text->GetReportInstant() == record->GetAbsTime() ? 0 : 1;
}

int KVX_SizeReportIndex::IsSqlReportExists(const char* date, const char* time, const char* hostName, const char* label,
                                           const char* inputSignature, uint64_t instant, uint32_t* outId) {
  return UseSqlConnection([&](KVX_SqlManager* manager) {
    return manager->IsReportExists(KVX_SQL_REPORT_DISK_SPACE, date, time, hostName, label, inputSignature, instant,
                                   outId);
  });
}

int KVX_SizeReportIndex::UseSqlConnection(const std::function<int(KVX_SqlManager*)>& work, std::string* why,
                                          std::mutex* workLock) {
  if (m_user == nullptr || !m_user->GetEnableOdbc()) return 0;
  std::string settings = m_user->GetOdbcDataSource();
  settings += '\n';
  settings += m_user->GetOdbcUser();
  settings += '\n';
  settings += m_user->GetOdbcPassword();
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The kept connection is taken out under the lock and used without it:
    // no lock is held over a connect or a statement, so a database host
    // that does not answer holds up only its own callers, each to its bound.
    std::unique_ptr<KVX_SqlManager> connection;
    std::unique_ptr<KVX_SqlManager> stale;
    if (attempt == 0) {
      std::lock_guard<std::mutex> hold(m_sqlConnectionLock);
      if (m_sqlConnection != nullptr && m_sqlSettings == settings) connection = std::move(m_sqlConnection);
      else stale = std::move(m_sqlConnection);
    }
    stale.reset();
    if (connection == nullptr) {
      auto manager = std::make_unique<KVX_SqlManager>(m_config, m_user, m_options);
      char errorText[KVX_ERROR_TEXT_SIZE] = {};
      if (!manager->Connect(m_user->GetOdbcDataSource(), m_user->GetOdbcUser(), m_user->GetOdbcPassword(), errorText,
                            sizeof(errorText))) {
        if (why != nullptr) *why = errorText;
        return 0;
      }
      connection = std::move(manager);
    }
    connection->ClearError();
    int result = 0;
    {
      std::unique_lock<std::mutex> serial;
      if (workLock != nullptr) serial = std::unique_lock<std::mutex>(*workLock);
      result = work(connection.get());
    }
    // A plain "no" leaves no error behind; a statement that failed does,
    // and its connection is not kept (a dropped one is made again).
    if (result || connection->GetErrorText()[0] == 0) {
      std::unique_ptr<KVX_SqlManager> extra;
      {
        std::lock_guard<std::mutex> hold(m_sqlConnectionLock);
        if (m_sqlConnection == nullptr) {
          m_sqlConnection = std::move(connection);
          m_sqlSettings = settings;
        } else {
          // One kept is enough: another made meanwhile goes, after the lock.
          extra = std::move(connection);
        }
      }
      return result;
    }
  }
  return 0;
}

int KVX_SizeReportIndex::IsSqlReportExists(KVX_SqlManager* manager, KVX_SizeReportInfo* record, uint32_t* outId) {
  if (manager == nullptr || record == nullptr) return 0;
  return manager->IsReportExists(KVX_SQL_REPORT_DISK_SPACE, record->GetDate(), record->GetTime(),
                                 record->GetHostName(), record->GetStoredLabel(), record->GetInputSignature(),
                                 record->GetAbsTime(), outId);
}

int KVX_SizeReportIndex::IsNewerReportExists(KVX_SizeReportInfo* record) {
  if (record == nullptr) return 0;
  Guard guard(m_lock);
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* other = item->GetPayload();
    if (other->GetReportId() != record->GetReportId() && other->IsOwnRun() && other->IsSameDataProcessed(record) &&
        CompareStoreOrder(other, record) > 0)
      return 1;
  }
  return 0;
}

int KVX_SizeReportIndex::AddOldReportIds(KVX_ConfigObj* parent) {
  std::string text;
  for (uint32_t id : GetOldReportIds()) text += (text.empty() ? "" : "/") + std::to_string(id);
  return parent != nullptr && parent->AddField(kOldReportsField, text.c_str(), 0) ? 1 : 0;
}

int KVX_SizeReportIndex::IsOldReport(KVX_SizeReportInfo* record) {
  if (record == nullptr) return 0;
  {
    Guard guard(m_lock);
    if (m_namedOld) return m_namedOld->count(record->GetReportId()) != 0 ? 1 : 0;
  }
  // A server before the list was sent: the same rule, on what it sent.
  return IsNewerReportExists(record);
}

std::vector<uint32_t> KVX_SizeReportIndex::GetOldReportIds() {
  Guard guard(m_lock);
  // The last run stored of each data: everything of that data stored before
  // it is old.
  std::map<std::string, uint32_t> lastRun;
  auto key = [](const KVX_SizeReportInfo* r) {
    std::string host = r->GetHostName();
    for (char& c : host) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return host + '\n' + r->GetInputSignature();
  };
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeReportInfo* r = item->GetPayload();
    if (!r->IsOwnRun()) continue;
    uint32_t& last = lastRun[key(r)];
    if (r->GetReportId() + 1 > last) last = r->GetReportId() + 1;
  }
  std::vector<uint32_t> ids;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeReportInfo* r = item->GetPayload();
    auto at = lastRun.find(key(r));
    if (at != lastRun.end() && r->GetReportId() + 1 < at->second) ids.push_back(r->GetReportId());
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

int KVX_SizeReportIndex::IsNewerReportExists(uint32_t id) {
  Guard guard(m_lock);
  KVX_SizeReportInfo* record = nullptr;
  if (!GetReportInfo(0, id, &record)) return 0;
  return IsNewerReportExists(record);
}

int KVX_SizeReportIndex::FilterReport(uint32_t match, const char* value, const char* text) {
  char v[KVX_NAME_SIZE];
  char t[KVX_NAME_SIZE];
  KVX_StrCopyToUpper(v, value, sizeof(v));
  KVX_StrCopyToUpper(t, text, sizeof(t));
  size_t vl = strlen(v);
  size_t tl = strlen(t);
  switch (match) {
    case KVX_MATCH_STARTS: return strncmp(t, v, vl) == 0 ? 1 : 0;
    case KVX_MATCH_ENDS: return (vl <= tl && memcmp(t + tl - vl, v, vl) == 0) ? 1 : 0;
    case KVX_MATCH_EQUALS: return strcmp(t, v) == 0 ? 1 : 0;
    default: return strstr(t, v) != nullptr ? 1 : 0;
  }
}

const char* KVX_SizeReportIndex::GetFieldText(const KVX_SizeReportInfo* r, uint32_t field) {
  switch (field) {
    case KVX_FILTER_LABEL: return r->GetLabel();
    case KVX_FILTER_TITLE: return r->GetReportTitle();
    case KVX_FILTER_HOST: return r->GetHostName();
    case KVX_FILTER_DATE: return r->GetDate();
    case KVX_FILTER_TIME: return r->GetTime();
    case KVX_FILTER_INPUT: return r->GetInputDescription();
    case KVX_FILTER_GLOBAL_ID: return r->GetGlobalId();
    default: return nullptr;
  }
}

int KVX_SizeReportIndex::SelectReports(const char* member, uint32_t mode, int active, uint32_t field, uint32_t match,
                                       const char* value, KVX_List<KVX_SizeReportInfo*>* out, int copy) {
  if (out == nullptr) return 0;
  // The newest reports of the selection that one answer holds.
  if (mode == 1 && !LoadSqlReportIndex(active, field, match, value, 0, kSqlAnswerReports)) return 0;
  // Dates compare in one form: "2024/05" finds "2024-05-01" and the
  // older records' "2024/05/01" alike.
  const bool dates = active && field == KVX_FILTER_DATE;
  std::string dateValue = dates && value != nullptr ? value : "";
  if (dates) {
    std::replace(dateValue.begin(), dateValue.end(), '/', '-');
    value = dateValue.c_str();
  }
  Guard guard(m_lock);
  KVX_List<KVX_SizeReportInfo*>* list = mode == 1 ? &m_sqlList : this;
  for (Item* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* record = item->GetPayload();
    if (active) {
      const char* text = GetFieldText(record, field);
      if (text == nullptr) {
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportIndex::%s: unsupported filter mode - %" PRIu32, member, field);
        return 0;
      }
      std::string dateText;
      if (dates) {
        dateText = text;
        std::replace(dateText.begin(), dateText.end(), '/', '-');
        text = dateText.c_str();
      }
      if (!FilterReport(match, value != nullptr ? value : "", text)) continue;
    }
    if (!copy) {
      if (!out->AddItemToTail(record, record->GetReportId())) return 0;
      continue;
    }
    KVX_SizeReportInfo* clone = record->Clone();
    if (clone == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportIndex::CopyReports: Cannot copy report info - %" PRIu32,
                 record->GetReportId());
      return 0;
    }
    if (!out->AddItemToTail(clone, clone->GetReportId())) {
      clone->Destroy();
      return 0;
    }
  }
  return 1;
}

int KVX_SizeReportIndex::FilterReports(uint32_t mode, int active, uint32_t field, uint32_t match, const char* value,
                                       KVX_List<KVX_SizeReportInfo*>* out) {
  return SelectReports("FilterReports", mode, active, field, match, value, out, 0);
}

int KVX_SizeReportIndex::CopyReports(uint32_t mode, int active, uint32_t field, uint32_t match, const char* value,
                                     KVX_List<KVX_SizeReportInfo*>* out) {
  return SelectReports("CopyReports", mode, active, field, match, value, out, 1);
}

int KVX_SizeReportIndex::FillFilterValues(uint32_t mode, uint32_t field, KVX_ConfigObj* out, int showAll) {
  if (out == nullptr) return 0;
  if (mode == 1) return FillSqlFilterValues(field, out, showAll);
  Guard guard(m_lock);
  KVX_List<KVX_SizeReportInfo*>* list = mode == 1 ? &m_sqlList : this;
  out->Clear();
  if (showAll && !out->AddField("Show All", list->Count(), 0)) return 0;
  for (Item* item = list->GetTail(); item != nullptr; item = item->GetPrev()) {
    const char* text = GetFieldText(item->GetPayload(), field);
    if (text == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportIndex::FillFilterValues: unsupported filter mode - %" PRIu32, field);
      return 0;
    }
    if (text[0] == 0) continue;
    KVX_Field* existing = nullptr;
    if (out->GetFieldByName(text, &existing) && existing != nullptr) {
      uint32_t count = 0;
      out->GetField(text, &count);
      char number[16];
      int n = snprintf(number, sizeof(number), "%" PRIu32, count + 1);
      existing->SetValueText(number, static_cast<uint32_t>(n));
      continue;
    }
    if (!out->AddField(text, static_cast<uint32_t>(1), 0)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot add filter value");
      return 0;
    }
  }
  return 1;
}

int KVX_SizeReportIndex::FillSqlFilterValues(uint32_t field, KVX_ConfigObj* out, int showAll) {
  int numeric = 0;
  const char* column = SqlFilterColumn(field, &numeric);
  if (column == nullptr && field != KVX_FILTER_GLOBAL_ID) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportIndex::FillFilterValues: unsupported filter mode - %" PRIu32, field);
    return 0;
  }
  out->Clear();
  // Counted and grouped by the database: what is held here is the values
  // offered, never the rows.
  uint64_t listed = 0;
  const int read = UseSqlConnection([&](KVX_SqlManager* manager) {
    out->Clear();
    if (!KVX_SqlReportList::CountRows(manager, KVX_SQL_REPORT_DISK_SPACE, &listed, nullptr)) return 0;
    if (showAll && !out->AddField("Show All", static_cast<uint32_t>(std::min<uint64_t>(listed, UINT32_MAX)), 0))
      return 0;
    if (column == nullptr) return 1;
    return KVX_SqlReportList::GroupColumn(
        manager, KVX_SQL_REPORT_DISK_SPACE, column, numeric, kSqlFilterValues,
        [&](int64_t number, const char* text, uint64_t count) {
          const std::string value = SqlFilterText(field, number, text);
          if (value.empty()) return 1;
          // Two values of the table may read alike here (a date out of
          // range, a text cut at its length): they are one value.
          uint32_t before = 0;
          KVX_Field* existing = nullptr;
          if (out->GetFieldByName(value.c_str(), &existing) && existing != nullptr) {
            out->GetField(value.c_str(), &before);
            char sum[24];
            const int n = snprintf(sum, sizeof(sum), "%" PRIu32,
                                   static_cast<uint32_t>(std::min<uint64_t>(before + count, UINT32_MAX)));
            existing->SetValueText(sum, static_cast<uint32_t>(n));
            return 1;
          }
          if (!out->AddField(value.c_str(), static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX)), 0)) {
            KVX_REPORT(KVX_LEVEL_ERROR, "Cannot add filter value");
            return 0;
          }
          return 1;
        });
  });
  if (!read) out->Clear();
  return read;
}

std::string KVX_SizeReportIndex::DescribeSqlListGaps(const SqlListCounts& counts, uint64_t shown, uint32_t perList) {
  std::string lines;
  char line[256];
  // A page past the end leaves every report out, as newer ones.
  const uint64_t before = std::min(counts.offset, counts.selected);
  const uint64_t after = counts.selected > before + shown ? counts.selected - before - shown : 0;
  if (before != 0 || after != 0) {
    snprintf(line, sizeof(line), "%" PRIu64 " of %" PRIu64 " database reports not shown (%" PRIu64
             " newer, %" PRIu64 " older): the list holds at most %" PRIu32 " at a time.",
             before + after, counts.selected, before, after, perList);
    lines += line;
  }
  if (counts.ignored != 0) {
    if (!lines.empty()) lines += '\n';
    snprintf(line, sizeof(line), "%" PRIu64 " row%s of the reports database table " KVX_SQL_TABLE_REPORTS
             " ignored: %s report id outside 0 to 4294967294, which no server stores.",
             counts.ignored, counts.ignored == 1 ? "" : "s", counts.ignored == 1 ? "its" : "their");
    lines += line;
  }
  return lines;
}

int KVX_SizeReportIndex::CopySqlReports(int active, uint32_t field, uint32_t match, const char* value,
                                        uint64_t offset, uint32_t limit, KVX_List<KVX_SizeReportInfo*>* out,
                                        SqlListCounts* counts) {
  if (out == nullptr) return 0;
  if (!LoadSqlReportIndex(active, field, match, value, offset, limit)) return 0;
  Guard guard(m_lock);
  if (counts != nullptr) *counts = m_sqlCounts;
  for (Item* item = m_sqlList.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* clone = item->GetPayload()->Clone();
    if (clone == nullptr || !out->AddItemToTail(clone, clone->GetReportId())) {
      if (clone != nullptr) clone->Destroy();
      return 0;
    }
  }
  return 1;
}

int KVX_SizeReportIndex::SelectSqlIds(KVX_SqlManager* manager, uint32_t field, uint32_t match, const char* value,
                                      uint64_t offset, uint32_t limit, std::vector<uint32_t>* ids,
                                      uint64_t* selected) {
  int numeric = 0;
  const char* column = SqlFilterColumn(field, &numeric);
  std::string wanted = value != nullptr ? value : "";
  if (field == KVX_FILTER_DATE) std::replace(wanted.begin(), wanted.end(), '/', '-');
  if (column == nullptr) {
    if (field != KVX_FILTER_GLOBAL_ID) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportIndex::FilterReports: unsupported filter mode - %" PRIu32, field);
      return 0;
    }
    // The database keeps no global ids: each row's is empty.
    if (!FilterReport(match, wanted.c_str(), "")) return 1;
    column = "report_id";
    numeric = 1;
  }
  // One column a batch at a time, in id order; the page is taken in the
  // list's order (newest first by report time, as an unfiltered page), so
  // only the newest offset + limit matches are kept meanwhile.
  using Key = KVX_SqlReportList::ListKey;
  // What is held is bounded: a page deeper than a million matches is
  // empty (an unfiltered list pages on in the database itself).
  constexpr uint64_t kDeepestPage = 1000000;
  const uint64_t keep = offset >= kDeepestPage ? 0 : std::min<uint64_t>(offset + limit, kDeepestPage);
  // The oldest kept on top, to go first when a newer one comes.
  std::priority_queue<Key, std::vector<Key>, std::function<bool(const Key&, const Key&)>> newest(
      [](const Key& a, const Key& b) { return b < a; });
  const int scanned = KVX_SqlReportList::ScanColumn(
      manager, KVX_SQL_REPORT_DISK_SPACE, column, numeric,
      [&](uint32_t, int64_t number, const char* text, const Key& key) {
        if (field != KVX_FILTER_GLOBAL_ID &&
            !FilterReport(match, wanted.c_str(), SqlFilterText(field, number, text).c_str()))
          return 1;
        ++*selected;
        if (keep == 0) return 1;
        if (newest.size() < keep) {
          newest.push(key);
        } else if (newest.top() < key) {
          newest.pop();
          newest.push(key);
        }
        return 1;
      });
  if (!scanned) return 0;
  std::vector<Key> page;
  page.reserve(newest.size());
  for (; !newest.empty(); newest.pop()) page.push_back(newest.top());
  // Oldest first as taken: the page is the newest limit past offset.
  std::reverse(page.begin(), page.end());
  for (uint64_t at = offset; at < page.size(); ++at) ids->push_back(static_cast<uint32_t>(page[at].id));
  return 1;
}

int KVX_SizeReportIndex::Show(int databaseRecords) {
  Guard guard(m_lock);
  if (Count() == 0) {
    printf("No disk space analysis reports to show.\n");
    return 1;
  }
  // Newest first by report time, as every list of reports runs.
  KVX_List<KVX_SizeReportInfo*> records;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext())
    if (!records.AddItemToTail(item->GetPayload(), item->GetId())) return 0;
  if (!SortByReportTime(&records, 1)) return 0;
  if (databaseRecords && !HasExactSqlTimes()) printf("%s\n", kNoExactSqlTimes);
  for (auto* item = records.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeReportInfo* r = item->GetPayload();
    // A database row keeps no command and no run status: its label names
    // it, as the web's list of database reports shows it.
    // Every text comes from the server (or a database): shown with its
    // control characters as escapes, as every listing of the tool shows them.
    const std::string date = KVX_VisibleText(r->GetDate());
    const std::string time = KVX_VisibleText(r->GetTime());
    const std::string inputs = KVX_VisibleText(r->GetInputDescription());
    if (databaseRecords) {
      printf("%-5" PRIu32 " %s %s %-28s %s\n", r->GetReportId(), date.c_str(), time.c_str(),
             KVX_VisibleText(r->GetLabel()).c_str(), inputs.c_str());
      continue;
    }
    char status[KVX_NAME_SIZE];
    r->BuildStatusString(nullptr, status, sizeof(status));
    printf("%-5" PRIu32 " %s %s %-28s %-28s %s\n", r->GetReportId(), date.c_str(), time.c_str(),
           KVX_VisibleText(r->GetCommandName()).c_str(), inputs.c_str(), KVX_VisibleText(status).c_str());
  }
  if (databaseRecords) {
    const std::string gaps = DescribeSqlListGaps(m_sqlCounts, Count());
    if (!gaps.empty()) printf("%s\n", gaps.c_str());
  }
  return 1;
}

int KVX_SizeReportIndex::LoadSqlReportIndex(int active, uint32_t field, uint32_t match, const char* value,
                                            uint64_t offset, uint32_t limit) {
  // The database is read without the lock; only the swap of the list takes it.
  KVX_SqlReportList rows;
  SqlListCounts counts;
  counts.offset = offset;
  int ok = 0;
  std::string failure = "the database interface (ODBC) is not enabled";
  if (m_user != nullptr && m_user->GetEnableOdbc()) {
    KVX_SqlManager manager(m_config, m_user, m_options);
    char errorText[KVX_ERROR_TEXT_SIZE] = {};
    const std::string source = m_user->GetOdbcDataSource();
    if (!manager.Connect(source.c_str(), m_user->GetOdbcUser(), m_user->GetOdbcPassword(), errorText,
                         sizeof(errorText))) {
      failure = "cannot connect to the ODBC data source " + source + (errorText[0] != 0 ? ": " : "") + errorText;
    } else {
      // One page, whatever the table holds: the rows are counted by the
      // database and only the page's are read.
      int read = KVX_SqlReportList::CountRows(&manager, KVX_SQL_REPORT_DISK_SPACE, active ? nullptr : &counts.selected,
                                              &counts.ignored);
      if (read && !active) {
        read = rows.LoadPage(&manager, KVX_SQL_REPORT_DISK_SPACE, offset, limit);
      } else if (read) {
        std::vector<uint32_t> ids;
        read = SelectSqlIds(&manager, field, match, value, offset, limit, &ids, &counts.selected) &&
               rows.LoadIds(&manager, ids);
      }
      if (!read) {
        failure = "the reports of the ODBC data source " + source + " cannot be read";
        if (manager.GetErrorText()[0] != 0) failure += std::string(": ") + manager.GetErrorText();
      } else {
        ok = 1;
        failure.clear();
        m_sqlExactTimes.store(manager.HasInstantColumn() ? 1 : 0);
      }
    }
  }
  Guard guard(m_lock);
  m_sqlFailure = failure;
  ClearSqlReportIndex();
  m_sqlCounts = SqlListCounts();
  if (!ok) return 0;
  m_sqlCounts = counts;
  LocalHours hours;
  // Rows come highest id first; each goes to the head, so the list runs
  // newest first as the database gives it.
  for (auto* item = rows.GetTail(); item != nullptr; item = item->GetPrev()) {
    KVX_SqlReportInfo* row = item->GetPayload();
    // Rows come in id order, which mostly is time order: an hour's rows
    // share one conversion.
    if (row->GetInstant() == 0) row->SetInstant(hours.ToAbsTime(row->GetDate(), row->GetTime()));
    if (row->GetReportType() != KVX_SQL_REPORT_DISK_SPACE) continue;
    if (!AddSqlReportInfo(row)) return 0;
  }
  return 1;
}

int KVX_SizeReportIndex::AddSqlReportInfo(KVX_SqlReportInfo* row) {
  if (row == nullptr) return 0;
  auto record = std::unique_ptr<KVX_SizeReportInfo>(new (std::nothrow) KVX_SizeReportInfo());
  if (record == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportIndex::AddSqlReportInfo: Cannot create report info object");
    return 0;
  }
  record->SetReportId(row->GetReportId());
  record->SetReportStatus(row->GetReportStatus());
  char text[KVX_NAME_SIZE];
  record->SetDate(KVX_FormatDateString(row->GetDate(), 0, "-", text, KVX_DATE_SIZE));
  record->SetTime(KVX_FormatTimeString(row->GetTime(), text, sizeof(text)));
  // A row without the exact time gets the moment its date and time name
  // here, once: sorting then compares numbers, and every viewer gets the
  // server's order.
  record->SetAbsTime(row->GetReportInstant());
  record->SetTotalFiles(row->GetTotalFiles());
  record->SetTotalSpace(row->GetTotalSpace());
  record->SetReportTitle(row->GetReportTitle());
  record->SetHostName(row->GetHostName());
  record->SetUserName(row->GetUserName());
  record->SetLabel(row->GetLabel());
  record->SetInputSignature(row->GetInputSignature());
  record->SetInputDescription(row->GetInputDescription());
  Guard guard(m_lock);
  if (!m_sqlList.AddItemToHead(record.get(), record->GetReportId())) return 0;
  record.release();
  return 1;
}
