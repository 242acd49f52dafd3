/*
 * Holds the working parts of a file task: its reset, its extension parser and its bounded setters.
 * The constructor goes through Reset, so a new task and a reused one start from the same state
 * except for the ids. Text setters pass the size of their own buffer to the copy, whereas
 * signatures are refused when too long. A signature is valid only up to its stored length, so
 * setting the length to 0 is enough to drop it.
 */
#include "libqvmodel/rules/KVX_FileTask.h"

#include <cstring>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"

KVX_FileTask::KVX_FileTask(uint32_t taskType) { Reset(taskType); }

KVX_FileTask::~KVX_FileTask() = default;

// Only sigLength makes the signature void. Bytes after the first stay in the buffer, so readers
// must go by the length.
void KVX_FileTask::ResetFileInfo(tagKVP_FILE_INFO* info) {
  if (info == nullptr) return;
  info->fullName[0] = 0;
  info->fileName[0] = 0;
  info->dirName[0] = 0;
  info->fileExt[0] = 0;
  info->signature[0] = 0;
  info->sigLength = 0;
  info->value = 0;
  info->size = 0;
  info->date = tagKVX_FILE_DATE{0, 0, 0};
}

void KVX_FileTask::Reset(uint32_t taskType) {
  // Only the first byte of each text is cleared: a reset must stay cheap.
  ResetFileInfo(&m_fileInfo);
  ResetFileInfo(&m_refFileInfo);
  m_dirAttributes = 0;
  m_dirDate = tagKVX_FILE_DATE{0, 0, 0};
  m_status = KVX_TASK_STATUS_IDLE;
  m_statusCode = 1;
  m_taskType = taskType;
  m_scanMode = 0;
  m_crc = 0;
  m_attributes = 0;
  // A fresh task stands for a file with one name, hence 1 and not 0.
  m_hardLinks = 1;
  m_lastFileInDirectory = 0;
  m_linkFile = 0;
  m_compressedFile = 0;
  m_matchCount = 0;
  m_sizeOnDisk = 0;
  // The pointer is dropped without freeing what it points to, so the owner must release that
  // first.
  m_userData = nullptr;
  m_scanRoot[0] = 0;
  m_directScan = 0;
  m_destFileName[0] = 0;
  m_sourceSignature[0] = 0;
  m_destError = 0;
  m_errorObjectName[0] = 0;
  m_errorDescription[0] = 0;
  m_userName[0] = 0;
  m_dirUserName[0] = 0;
  m_actionId = KVX_NO_ID;
}

const char* KVX_FileTask::GetTaskDescr() const {
  switch (m_taskType) {
    case KVX_TASK_CANCEL: return "CANCEL";
    case KVX_TASK_SCAN: return "SCAN";
    case KVX_TASK_CRC: return "CRC";
    case KVX_TASK_SIG: return "SIG";
    case KVX_TASK_DIR: return "DIR";
    // A type without a name, such as 4, gives "ERR" and not null, so the result can be printed as
    // it is.
    default: return "ERR";
  }
}

// Works on the stored file name, so that must be set first. "a.tar.gz" gives "gz", while
// ".profile" and "name." give "".
int KVX_FileTask::ExtractFileExtension() {
  const char* name = m_fileInfo.fileName;
  const char* dot = strrchr(name, '.');
  m_fileInfo.fileExt[0] = 0;
  if (dot == nullptr || dot == name || dot[1] == 0) return 1;
  // The comparison with >= keeps a byte for the null: with a 64-byte buffer, 63 characters fit and
  // 64 are refused.
  if (strlen(dot + 1) >= sizeof(m_fileInfo.fileExt)) return 0;
  strcpy(m_fileInfo.fileExt, dot + 1);
  return 1;
}

// The name setters are independent: a new full name does not update the file name, directory name
// or extension, which the caller must keep in step.
void KVX_FileTask::SetFullName(const char* name) { KVX_StrnCpy(m_fileInfo.fullName, name, sizeof(m_fileInfo.fullName)); }
void KVX_FileTask::SetFileName(const char* name) { KVX_StrnCpy(m_fileInfo.fileName, name, sizeof(m_fileInfo.fileName)); }
void KVX_FileTask::SetDirName(const char* name) { KVX_StrnCpy(m_fileInfo.dirName, name, sizeof(m_fileInfo.dirName)); }
void KVX_FileTask::SetFileExt(const char* ext) { KVX_StrnCpy(m_fileInfo.fileExt, ext, sizeof(m_fileInfo.fileExt)); }
void KVX_FileTask::SetScanRoot(const char* root) { KVX_StrnCpy(m_scanRoot, root, sizeof(m_scanRoot)); }
void KVX_FileTask::SetDestFileName(const char* name) { KVX_StrnCpy(m_destFileName, name, sizeof(m_destFileName)); }
void KVX_FileTask::SetSourceSignature(const char* signature) {
  KVX_StrnCpy(m_sourceSignature, signature, sizeof(m_sourceSignature));
}
void KVX_FileTask::SetErrorObjectName(const char* name) {
  KVX_StrnCpy(m_errorObjectName, name, sizeof(m_errorObjectName));
}
void KVX_FileTask::SetErrorDescription(const char* text) {
  KVX_StrnCpy(m_errorDescription, text, sizeof(m_errorDescription));
}
void KVX_FileTask::SetUserName(const char* name) { KVX_StrnCpy(m_userName, name, sizeof(m_userName)); }
void KVX_FileTask::SetDirUserName(const char* name) { KVX_StrnCpy(m_dirUserName, name, sizeof(m_dirUserName)); }

// Replaces the signature as raw bytes, which may contain zeros, so the length is kept beside them.
// A null pointer gives an empty signature whatever the length says, provided the length is within
// the limit.
void KVX_FileTask::SetSignature(const unsigned char* bytes, uint32_t length) {
  // A longer signature is never cut: a partial hash would compare as a different file.
  if (length > KVX_SIGNATURE_SIZE) {
    m_fileInfo.sigLength = 0;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_FileTask::SetSignature: signature too long - %" PRIu32, length);
    return;
  }
  if (bytes == nullptr) length = 0;
  if (length > 0) memcpy(m_fileInfo.signature, bytes, length);
  m_fileInfo.sigLength = length;
}

// Follows the same rules as SetSignature but touches only the reference file's information, so the
// two can be compared afterwards.
void KVX_FileTask::SetRefSignature(const unsigned char* bytes, uint32_t length) {
  if (length > KVX_SIGNATURE_SIZE) {
    m_refFileInfo.sigLength = 0;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_FileTask::SetRefSignature: signature too long - %" PRIu32, length);
    return;
  }
  if (bytes == nullptr) length = 0;
  if (length > 0) memcpy(m_refFileInfo.signature, bytes, length);
  m_refFileInfo.sigLength = length;
}

// A null date leaves the earlier one in place; it does not clear it.
void KVX_FileTask::SetFileDate(const tagKVX_FILE_DATE* date) {
  if (date != nullptr) m_fileInfo.date = *date;
}

void KVX_FileTask::SetFileDate(uint64_t creation, uint64_t modification, uint64_t access) {
  m_fileInfo.date = tagKVX_FILE_DATE{creation, modification, access};
}

void KVX_FileTask::SetDirDate(const tagKVX_FILE_DATE* date) {
  if (date != nullptr) m_dirDate = *date;
}
