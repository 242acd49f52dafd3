/*
 * Stores the outcome of a classification run and adjusts its counts when files are removed. A
 * KVX_ClsFilePool carves its records out of blocks of 1024 and puts their names in a memory pool
 * it does not own, so that pool has to outlive the records. KVX_ClsReport looks a record's
 * directory id up in its path dictionary to build full paths, and its RemoveFile carries one
 * removal through the module, the groups, the class and the header totals.
 */
#include "libtrestle/cls/KVX_ClsReport.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"

KVX_ClsReportInfo::KVX_ClsReportInfo() = default;
KVX_ClsReportInfo::~KVX_ClsReportInfo() = default;

void KVX_ClsReportInfo::SetFileName(const char* text) { KVX_StrnCpy(m_fileName, text, sizeof(m_fileName)); }
void KVX_ClsReportInfo::SetReportDate(const char* text) { KVX_StrnCpy(m_date, text, sizeof(m_date)); }
void KVX_ClsReportInfo::SetReportTime(const char* text) { KVX_StrnCpy(m_time, text, sizeof(m_time)); }
void KVX_ClsReportInfo::SetGlobalId(const char* text) { KVX_StrnCpy(m_globalId, text, sizeof(m_globalId)); }
void KVX_ClsReportInfo::SetHostName(const char* text) { KVX_StrnCpy(m_hostName, text, sizeof(m_hostName)); }
void KVX_ClsReportInfo::SetUserName(const char* text) { KVX_StrnCpy(m_userName, text, sizeof(m_userName)); }
void KVX_ClsReportInfo::SetReportTitle(const char* text) { KVX_StrnCpy(m_title, text, sizeof(m_title)); }
void KVX_ClsReportInfo::SetCommandName(const char* text) { KVX_StrnCpy(m_commandName, text, sizeof(m_commandName)); }
void KVX_ClsReportInfo::SetLabel(const char* text) { KVX_StrnCpy(m_label, text, sizeof(m_label)); }
void KVX_ClsReportInfo::SetInputSignature(const char* text) {
  KVX_StrnCpy(m_inputSignature, text, sizeof(m_inputSignature));
}
void KVX_ClsReportInfo::SetInputDescription(const char* text) {
  KVX_StrnCpy(m_inputDescription, text, sizeof(m_inputDescription));
}
void KVX_ClsReportInfo::SetStatusString(const char* text) {
  KVX_StrnCpy(m_statusString, text, sizeof(m_statusString));
}

// ---- file pool

namespace {
constexpr uint32_t kRecordsPerBlock = 1024;
}

KVX_ClsFilePool::KVX_ClsFilePool(KVX_MemPool2* names) : m_names(names) {}

KVX_ClsFilePool::~KVX_ClsFilePool() { ClearAll(); }

// Takes a freed record first, then the next unused one of the newest block, and only then
// allocates. m_blockUsed counts the newest block alone: with none freed, record 1025 finds it at
// 1024, starts a second block and sets it to 1. A reused record still holds its old dirId and
// size, which AddFile overwrites.
tagKVP_FILE_EX* KVX_ClsFilePool::NewRecord() {
  if (m_freeRecords != nullptr) {
    tagKVP_FILE_EX* record = m_freeRecords;
    m_freeRecords = record->next;
    record->next = nullptr;
    return record;
  }
  tagKVP_FILE_EX* block = nullptr;
  if (m_blocks.GetTailItem(&block) && m_blockUsed < kRecordsPerBlock) return &block[m_blockUsed++];
  block = new (std::nothrow) tagKVP_FILE_EX[kRecordsPerBlock];
  if (block == nullptr || !m_blocks.AddItemToTail(block)) {
    delete[] block;
    return nullptr;
  }
  m_allocated += sizeof(tagKVP_FILE_EX) * kRecordsPerBlock;
  m_blockUsed = 1;
  return block;
}

// The record must be out of m_files by now, since its next pointer is reused to chain the free
// records.
void KVX_ClsFilePool::FreeRecord(tagKVP_FILE_EX* record) {
  m_names->ReleaseBuffer(const_cast<char*>(record->fileName));
  record->fileName = nullptr;
  record->prev = nullptr;
  record->next = m_freeRecords;
  m_freeRecords = record;
}

int KVX_ClsFilePool::AddFile(const char* fileName, uint32_t dirId, uint64_t size, tagKVP_FILE_EX** out) {
  if (fileName == nullptr || m_names == nullptr) return 0;
  const size_t length = strlen(fileName) + 1;
  char* name = static_cast<char*>(m_names->AllocBuffer(static_cast<uint32_t>(length)));
  if (name == nullptr) return 0;
  memcpy(name, fileName, length);
  tagKVP_FILE_EX* record = NewRecord();
  if (record == nullptr) {
    m_names->ReleaseBuffer(name);
    return 0;
  }
  record->fileName = name;
  record->dirId = dirId;
  record->size = size;
  m_files.AddToTail(record);
  KVX_SatAddTo(&m_totalSize, size);
  if (out != nullptr) *out = record;
  return 1;
}

int KVX_ClsFilePool::RemoveFile(tagKVP_FILE_EX* record) {
  // Unlink is the gate: a record it refuses changes neither the total nor the free chain.
  if (!m_files.Unlink(record)) return 0;
  m_totalSize = m_totalSize >= record->size ? m_totalSize - record->size : 0;
  FreeRecord(record);
  return 1;
}

int KVX_ClsFilePool::FindFile(const char* fileName, uint32_t dirId, tagKVP_FILE_EX** out) {
  if (fileName == nullptr) return 0;
  for (tagKVP_FILE_EX* record = m_files.GetHead(); record != nullptr; record = record->next) {
    if (record->dirId == dirId && strcmp(record->fileName, fileName) == 0) {
      if (out != nullptr) *out = record;
      return 1;
    }
  }
  return 0;
}

// Merging a pool into itself would append to the list being walked, hence the refusal. The files
// are copied, names included, and other is emptied only after the last copy; on a failure other
// keeps its files while those already copied stay here.
int KVX_ClsFilePool::MergePool(KVX_FilePoolEx* other) {
  if (other == nullptr || other == this) return 0;
  for (const tagKVP_FILE_EX* record = other->GetFileList()->GetHead(); record != nullptr; record = record->next)
    if (!AddFile(record->fileName, record->dirId, record->size, nullptr)) return 0;
  other->ClearAll();
  return 1;
}

int KVX_ClsFilePool::ClearAll() {
  // The names stay in the report's pool until the report empties it.
  m_files.Clear();
  // The records link to each other inside these blocks, so the list is emptied before their memory
  // goes.
  for (auto* item = m_blocks.GetHead(); item != nullptr; item = item->GetNext()) delete[] item->GetPayload();
  m_blocks.Clear();
  m_blockUsed = 0;
  m_freeRecords = nullptr;
  m_totalSize = 0;
  m_allocated = 0;
  return 1;
}

// ---- report

KVX_ClsReport::KVX_ClsReport() { m_pool.Init(); }

KVX_ClsReport::~KVX_ClsReport() {
  // The classes' pools hand their names back to m_pool: empty them first.
  m_module.ClearAll();
}

void KVX_ClsReport::SetComment(const char* text) { KVX_StrnCpy(m_comment, text, sizeof(m_comment)); }
void KVX_ClsReport::SetPluginName(const char* text) { KVX_StrnCpy(m_pluginName, text, sizeof(m_pluginName)); }

int KVX_ClsReport::BuildFilePath(const tagKVP_FILE_EX* record, char* buffer, uint32_t size) const {
  if (record == nullptr || buffer == nullptr || size == 0) return 0;
  buffer[0] = 0;
  const char* dir = m_paths.GetPath(record->dirId);
  if (dir == nullptr) return 0;
  const size_t dirLength = strlen(dir);
  // A slash is added only where the directory lacks one: "/" and "a" give "/a", "/home" and "a"
  // give "/home/a".
  const char* separator = (dirLength > 0 && dir[dirLength - 1] == '/') ? "" : "/";
  const int written = snprintf(buffer, size, "%s%s%s", dir, separator, record->fileName);
  // snprintf returns the length without the terminating null, so a path of 10 characters needs a
  // size of 11; a cut path is emptied rather than handed out.
  if (written < 0 || static_cast<uint32_t>(written) >= size) {
    buffer[0] = 0;
    return 0;
  }
  return 1;
}

namespace {

// Takes size off group and every group above it.
void TakeFromGroups(KVX_ClsResultsGroup* group, uint64_t size) {
  for (; group != nullptr; group = group->GetParentGroup()) {
    if (group->GetFileCount() > 0) group->SetFileCount(group->GetFileCount() - 1);
    group->SetTotalSize(group->GetTotalSize() >= size ? group->GetTotalSize() - size : 0);
  }
}

// Searches the groups level by level downwards; a group that lists the class starts its own
// deduction up its chain of parents.
void TakeFromListing(KVX_List<KVX_ClsResultsGroup*>* groups, uint32_t classId, uint64_t size) {
  for (auto* item = groups->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ClsResultsGroup* group = item->GetPayload();
    if (group->GetClassList()->GetListItem(classId) != nullptr) TakeFromGroups(group, size);
    TakeFromListing(group->GetGroupList(), classId, size);
  }
}

}  // namespace

int KVX_ClsReport::RemoveFile(KVX_ClsResultsClass* cls, tagKVP_FILE_EX* record) {
  if (cls == nullptr || cls->GetFilePool() == nullptr || !cls->GetFilePool()->GetFileList()->Contains(record))
    return 0;
  // Kept because the class gives the record up below, while the header totals still need its size.
  const uint64_t size = record->size;
  m_module.RemoveFile(0, record);
  TakeFromListing(m_module.GetGroupList(), cls->GetClassId(), size);
  if (!cls->RemoveFile(0, record)) return 0;
  SetTotalFiles(GetTotalFiles() > 0 ? GetTotalFiles() - 1 : 0);
  SetTotalSpace(GetTotalSpace() >= size ? GetTotalSpace() - size : 0);
  return 1;
}

int KVX_ClsReport::ClearAll() {
  m_module.ClearAll();
  // It may point to a group of the module just emptied.
  m_exportGroup = nullptr;
  m_inputs.Clear();
  m_users.ClearAll();
  // Destroyed and rebuilt at the same address, so the dictionary starts afresh and GetPathHash
  // still returns the same pointer.
  m_paths.~KVP_PathHash();
  new (&m_paths) KVP_PathHash();
  // Comes after the module is emptied, since its files' names live in this pool.
  m_pool.Init();
  return 1;
}
