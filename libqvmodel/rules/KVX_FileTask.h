/*
 * Defines the record that carries one file or directory: its names, sizes, dates, attributes,
 * signature and owner, together with task state, ids and error texts. Two blocks of the same
 * layout sit side by side, one for the file itself and one for a reference file. Texts live in
 * fixed buffers inside the object, so the getters hand out pointers into it and a copy of the task
 * is independent except for the user data pointer. The class does no locking of its own. Reset
 * prepares a task for its next use and leaves the ids alone.
 */
#pragma once
// One file or directory as it moves through the scanning and file-operation
// engines, and as rules see it.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

// Task types.
constexpr uint32_t KVX_TASK_CANCEL = 0;
constexpr uint32_t KVX_TASK_SCAN = 1;
constexpr uint32_t KVX_TASK_CRC = 2;
constexpr uint32_t KVX_TASK_SIG = 3;
// The values are not contiguous: 4 and 5 have no name here, so code must not loop over the types
// or use them as an index into a dense table.
constexpr uint32_t KVX_TASK_DIR = 6;

// The name and extension sizes include the terminating null, so the longest file name is 1023
// bytes and the longest extension 63.
constexpr uint32_t KVX_FILE_NAME_SIZE = 1024;
constexpr uint32_t KVX_FILE_EXT_SIZE = 64;
// Counts raw bytes without a terminator, so a signature of exactly 260 bytes still fits.
constexpr uint32_t KVX_SIGNATURE_SIZE = 260;

// Status of a fresh task.
constexpr uint32_t KVX_TASK_STATUS_IDLE = 10;

// A plain structure without initialisers: its content is indeterminate until ResetFileInfo or a
// setter has filled it. The names are separate copies, not pointers into fullName.
struct tagKVP_FILE_INFO {
  char fullName[KVX_PATH_SIZE];
  char fileName[KVX_FILE_NAME_SIZE];
  char dirName[KVX_PATH_SIZE];
  char fileExt[KVX_FILE_EXT_SIZE];
  unsigned char signature[KVX_SIGNATURE_SIZE];
  // Number of valid bytes in signature; 0 means there is none, whatever the array holds.
  uint32_t sigLength;
  uint32_t value;
  uint64_t size;
  tagKVX_FILE_DATE date;
};

class KVX_FileTask : public KVX_Object {
 public:
  explicit KVX_FileTask(uint32_t taskType);
  ~KVX_FileTask() override;
  // Copies every field; the user data pointer is copied, not what it points to.
  KVX_FileTask(const KVX_FileTask&) = default;
  // Assignment also replaces the task, worker and session ids, which Reset would have kept.
  KVX_FileTask& operator=(const KVX_FileTask&) = default;

  int IsValid() const { return m_valid; }

  // A fresh task of that type; id, worker id, worker task id and session id stay.
  void Reset(uint32_t taskType);
  static void ResetFileInfo(tagKVP_FILE_INFO* info);

  // Sets the extension: the text after the file name's last "." unless that
  // "." is its first or last character, else "". 1, or 0 (and "") when the
  // extension is longer than the extension buffer.
  int ExtractFileExtension();

  const char* GetTaskDescr() const;

  // File information.
  tagKVP_FILE_INFO* GetFileInfo() { return &m_fileInfo; }
  const tagKVP_FILE_INFO* GetFileInfo() const { return &m_fileInfo; }
  // This and the other text getters return a pointer into the task itself. The text changes with
  // the next setter or Reset, and the pointer dies with the task.
  const char* GetFullName() const { return m_fileInfo.fullName; }
  void SetFullName(const char* name);
  const char* GetFileName() const { return m_fileInfo.fileName; }
  void SetFileName(const char* name);
  const char* GetDirName() const { return m_fileInfo.dirName; }
  void SetDirName(const char* name);
  const char* GetFileExt() const { return m_fileInfo.fileExt; }
  void SetFileExt(const char* ext);
  // Raw bytes that need not end in a null; read them only together with GetSigLength.
  const unsigned char* GetSignature() const { return m_fileInfo.signature; }
  uint32_t GetSigLength() const { return m_fileInfo.sigLength; }
  void SetSignature(const unsigned char* bytes, uint32_t length);
  uint64_t GetSize() const { return m_fileInfo.size; }
  void SetSize(uint64_t size) { m_fileInfo.size = size; }
  const tagKVX_FILE_DATE* GetFileDate() const { return &m_fileInfo.date; }
  void SetFileDate(const tagKVX_FILE_DATE* date);
  void SetFileDate(uint64_t creation, uint64_t modification, uint64_t access);
  // Changes one of the three times and leaves creation and access as they were.
  void SetModificationDate(uint64_t time) { m_fileInfo.date.modification = time; }

  // Reference file information.
  tagKVP_FILE_INFO* GetRefFileInfo() { return &m_refFileInfo; }
  // Apart from the signature, the reference file's fields have no accessors of their own and are
  // reached through this pointer.
  const tagKVP_FILE_INFO* GetRefFileInfo() const { return &m_refFileInfo; }
  const unsigned char* GetRefSignature() const { return m_refFileInfo.signature; }
  uint32_t GetRefSigLength() const { return m_refFileInfo.sigLength; }
  void SetRefSignature(const unsigned char* bytes, uint32_t length);

  uint32_t GetDirAttributes() const { return m_dirAttributes; }
  void SetDirAttributes(uint32_t attributes) { m_dirAttributes = attributes; }
  const tagKVX_FILE_DATE* GetDirDate() const { return &m_dirDate; }
  void SetDirDate(const tagKVX_FILE_DATE* date);

  uint32_t GetStatus() const { return m_status; }
  void SetStatus(uint32_t status) { m_status = status; }
  uint32_t GetStatusCode() const { return m_statusCode; }
  void SetStatusCode(uint32_t code) { m_statusCode = code; }
  uint32_t GetTaskType() const { return m_taskType; }
  void SetTaskType(uint32_t type) { m_taskType = type; }
  uint32_t GetScanMode() const { return m_scanMode; }
  void SetScanMode(uint32_t mode) { m_scanMode = mode; }
  uint32_t GetCrc() const { return m_crc; }
  void SetCrc(uint32_t crc) { m_crc = crc; }
  uint32_t GetId() const { return m_id; }
  void SetId(uint32_t id) { m_id = id; }
  uint32_t GetWorkerId() const { return m_workerId; }
  void SetWorkerId(uint32_t id) { m_workerId = id; }
  uint32_t GetWorkerTaskId() const { return m_workerTaskId; }
  void SetWorkerTaskId(uint32_t id) { m_workerTaskId = id; }
  uint32_t GetSessionId() const { return m_sessionId; }
  void SetSessionId(uint32_t id) { m_sessionId = id; }
  uint32_t GetAttributes() const { return m_attributes; }
  void SetAttributes(uint32_t attributes) { m_attributes = attributes; }
  uint32_t GetHardLinks() const { return m_hardLinks; }
  void SetHardLinks(uint32_t links) { m_hardLinks = links; }
  int IsLastFileInDirectory() const { return m_lastFileInDirectory; }
  void SetLastFileInDirectory(int flag) { m_lastFileInDirectory = flag; }
  int IsLinkFile() const { return m_linkFile; }
  void SetLinkFile(int flag) { m_linkFile = flag; }
  int IsCompressedFile() const { return m_compressedFile; }
  void SetCompressedFile(int flag) { m_compressedFile = flag; }
  uint32_t GetMatchCount() const { return m_matchCount; }
  void SetMatchCount(uint32_t count) { m_matchCount = count; }
  // A plain increment, not an atomic one, so threads sharing a task must do their own locking.
  void AddMatch() { ++m_matchCount; }
  // Independent of GetSize: a 100-byte file that occupies 8 blocks of 512 bytes has 4096 here, and
  // a sparse file can have less than its size.
  uint64_t GetSizeOnDisk() const { return m_sizeOnDisk; }
  void SetSizeOnDisk(uint64_t size) { m_sizeOnDisk = size; }
  void* GetUserData() const { return m_userData; }
  // The task does not own this pointer: neither the destructor nor Reset frees it, and copies of
  // the task share it.
  void SetUserData(void* data) { m_userData = data; }
  const char* GetScanRoot() const { return m_scanRoot; }
  void SetScanRoot(const char* root);
  int IsDirectScan() const { return m_directScan; }
  void SetDirectScan(int flag) { m_directScan = flag; }
  const char* GetDestFileName() const { return m_destFileName; }
  void SetDestFileName(const char* name);
  // Held as null-terminated text with no length beside it, unlike the raw bytes of GetSignature.
  const char* GetSourceSignature() const { return m_sourceSignature; }
  void SetSourceSignature(const char* signature);
  int IsDestError() const { return m_destError; }
  void SetDestError(int flag) { m_destError = flag; }
  const char* GetErrorObjectName() const { return m_errorObjectName; }
  void SetErrorObjectName(const char* name);
  const char* GetErrorDescription() const { return m_errorDescription; }
  // Filled by the engines.
  void SetErrorDescription(const char* text);
  const char* GetUserName() const { return m_userName; }
  void SetUserName(const char* name);
  const char* GetDirUserName() const { return m_dirUserName; }
  void SetDirUserName(const char* name);
  uint32_t GetActionId() const { return m_actionId; }
  void SetActionId(uint32_t id) { m_actionId = id; }

 private:
  int m_valid = 1;
  // The structures and text buffers have no initialisers here; the constructor relies on Reset to
  // make them valid. A new buffer member therefore needs a line in Reset too.
  tagKVP_FILE_INFO m_fileInfo;
  tagKVP_FILE_INFO m_refFileInfo;
  uint32_t m_dirAttributes = 0;
  tagKVX_FILE_DATE m_dirDate;
  // The starting values from here on are repeated in Reset, so a change to one has to be made in
  // both.
  uint32_t m_status = KVX_TASK_STATUS_IDLE;
  uint32_t m_statusCode = 1;
  uint32_t m_taskType = 0;
  uint32_t m_scanMode = 0;
  uint32_t m_crc = 0;
  // Reset does not touch this id or the three after it, so these initialisers are what gives them
  // a defined value in a new task.
  uint32_t m_id = 0;
  uint32_t m_workerId = 0;
  uint32_t m_workerTaskId = 0;
  uint32_t m_sessionId = 0;
  uint32_t m_attributes = 0;
  uint32_t m_hardLinks = 1;
  int m_lastFileInDirectory = 0;
  int m_linkFile = 0;
  int m_compressedFile = 0;
  uint32_t m_matchCount = 0;
  uint64_t m_sizeOnDisk = 0;
  void* m_userData = nullptr;
  char m_scanRoot[KVX_PATH_SIZE];
  int m_directScan = 0;
  char m_destFileName[KVX_PATH_SIZE];
  char m_sourceSignature[KVX_NAME_SIZE];
  int m_destError = 0;
  char m_errorObjectName[KVX_PATH_SIZE];
  char m_errorDescription[KVX_NAME_SIZE];
  char m_userName[KVX_NAME_SIZE];
  char m_dirUserName[KVX_NAME_SIZE];
  // KVX_NO_ID marks a task without an action, which leaves 0 free to be a real id.
  uint32_t m_actionId = KVX_NO_ID;
};
