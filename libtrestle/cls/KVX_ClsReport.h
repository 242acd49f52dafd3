#pragma once
// The result of one classification run: a header (KVX_ClsReportInfo: who,
// when, what, totals) and the classified files. The results module holds the
// groups and classes; each class keeps its files in a KVX_ClsFilePool whose
// names live in the report's paged memory pool and whose directories are ids
// of the report's path dictionary. The classification engine owns the
// report; dialogs borrow it.
#include <cstdint>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_MemPool2.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVP_PathHash.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/classes/KVX_ClsResultsModule.h"
#include "libqvmodel/classes/KVX_FilePoolEx.h"

constexpr uint32_t KVX_CLS_REPORT_TYPE = 203;

// The header record of a classification report. Texts are cut at a UTF-8
// boundary to fit their buffers.
class KVX_ClsReportInfo : public KVX_Object {
 public:
  KVX_ClsReportInfo();
  ~KVX_ClsReportInfo() override;
  KVX_ClsReportInfo(const KVX_ClsReportInfo& other) = default;
  KVX_ClsReportInfo& operator=(const KVX_ClsReportInfo& other) = default;

  uint32_t GetReportId() const { return m_reportId; }
  void SetReportId(uint32_t id) { m_reportId = id; }
  uint64_t GetStartTime() const { return m_startTime; }
  void SetStartTime(uint64_t ms) { m_startTime = ms; }
  uint64_t GetStopTime() const { return m_stopTime; }
  void SetStopTime(uint64_t ms) { m_stopTime = ms; }
  uint64_t GetProcessTime() const { return m_processTime; }
  void SetProcessTime(uint64_t ms) { m_processTime = ms; }

  const char* GetFileName() const { return m_fileName; }
  void SetFileName(const char* text);
  const char* GetReportDate() const { return m_date; }
  void SetReportDate(const char* text);
  const char* GetReportTime() const { return m_time; }
  void SetReportTime(const char* text);
  const char* GetGlobalId() const { return m_globalId; }
  void SetGlobalId(const char* text);
  const char* GetHostName() const { return m_hostName; }
  void SetHostName(const char* text);
  const char* GetUserName() const { return m_userName; }
  void SetUserName(const char* text);
  const char* GetReportTitle() const { return m_title; }
  void SetReportTitle(const char* text);
  const char* GetCommandName() const { return m_commandName; }
  void SetCommandName(const char* text);
  const char* GetLabel() const { return m_label; }
  void SetLabel(const char* text);
  const char* GetInputSignature() const { return m_inputSignature; }
  void SetInputSignature(const char* text);
  const char* GetInputDescription() const { return m_inputDescription; }
  void SetInputDescription(const char* text);
  const char* GetStatusString() const { return m_statusString; }
  void SetStatusString(const char* text);

  uint32_t GetTotalDirs() const { return m_totalDirs; }
  void SetTotalDirs(uint32_t n) { m_totalDirs = n; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t n) { m_totalFiles = n; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t n) { m_totalSpace = n; }
  uint32_t GetProcessedDirs() const { return m_processedDirs; }
  void SetProcessedDirs(uint32_t n) { m_processedDirs = n; }
  uint32_t GetProcessedFiles() const { return m_processedFiles; }
  void SetProcessedFiles(uint32_t n) { m_processedFiles = n; }
  uint64_t GetProcessedSpace() const { return m_processedSpace; }
  void SetProcessedSpace(uint64_t n) { m_processedSpace = n; }
  uint32_t GetExcludedDirs() const { return m_excludedDirs; }
  void SetExcludedDirs(uint32_t n) { m_excludedDirs = n; }
  uint32_t GetExcludedFiles() const { return m_excludedFiles; }
  void SetExcludedFiles(uint32_t n) { m_excludedFiles = n; }
  uint64_t GetExcludedSpace() const { return m_excludedSpace; }
  void SetExcludedSpace(uint64_t n) { m_excludedSpace = n; }
  uint32_t GetReportLevels() const { return m_reportLevels; }
  void SetReportLevels(uint32_t n) { m_reportLevels = n; }
  uint32_t GetFilesPerClassInfo() const { return m_filesPerClass; }
  void SetFilesPerClassInfo(uint32_t n) { m_filesPerClass = n; }
  uint32_t GetErrorCount() const { return m_errorCount; }
  void SetErrorCount(uint32_t n) { m_errorCount = n; }
  uint32_t GetProcessStatus() const { return m_processStatus; }
  void SetProcessStatus(uint32_t n) { m_processStatus = n; }

 private:
  uint32_t m_reportId = KVX_NO_ID;
  uint64_t m_startTime = 0;
  uint64_t m_stopTime = 0;
  uint64_t m_processTime = 0;
  char m_fileName[KVX_NAME_SIZE] = {};
  char m_date[64] = {};
  char m_time[64] = {};
  char m_globalId[64] = {};
  char m_hostName[KVX_NAME_SIZE] = {};
  char m_userName[KVX_NAME_SIZE] = {};
  char m_title[KVX_NAME_SIZE] = {};
  char m_commandName[KVX_NAME_SIZE] = {};
  char m_label[KVX_NAME_SIZE] = {};
  char m_inputSignature[KVX_NAME_SIZE] = {};
  char m_inputDescription[KVX_NAME_SIZE] = {};
  uint32_t m_totalDirs = 0;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  uint32_t m_processedDirs = 0;
  uint32_t m_processedFiles = 0;
  uint64_t m_processedSpace = 0;
  uint32_t m_excludedDirs = 0;
  uint32_t m_excludedFiles = 0;
  uint64_t m_excludedSpace = 0;
  uint32_t m_reportLevels = 0;
  uint32_t m_filesPerClass = 0;
  uint32_t m_errorCount = 0;
  uint32_t m_processStatus = 0;
  char m_statusString[KVX_NAME_SIZE] = {};
};

// The files of one class. Records are kept in blocks of the pool itself and
// are their own list entries; names live in the report's memory pool. A
// removed record goes to the pool's free records and its name back to the
// report's pool for reuse. Not thread-safe: the engine fills it under its lock.
class KVX_ClsFilePool : public KVX_FilePoolEx {
 public:
  explicit KVX_ClsFilePool(KVX_MemPool2* names);
  ~KVX_ClsFilePool() override;
  KVX_ClsFilePool(const KVX_ClsFilePool&) = delete;
  KVX_ClsFilePool& operator=(const KVX_ClsFilePool&) = delete;

  int AddFile(const char* fileName, uint32_t dirId, uint64_t size, tagKVP_FILE_EX** out) override;
  int RemoveFile(tagKVP_FILE_EX* record) override;
  KVX_FileExList* GetFileList() override { return &m_files; }
  uint32_t GetFileCount() override { return m_files.Count(); }
  uint64_t GetTotalSize() override { return m_totalSize; }
  int FindFile(const char* fileName, uint32_t dirId, tagKVP_FILE_EX** out) override;
  int MergePool(KVX_FilePoolEx* other) override;
  int ClearAll() override;
  uint64_t GetAllocatedLength() override { return m_allocated; }

 private:
  tagKVP_FILE_EX* NewRecord();
  void FreeRecord(tagKVP_FILE_EX* record);

  KVX_MemPool2* m_names;
  KVX_FileExList m_files;
  KVX_List<tagKVP_FILE_EX*> m_blocks;  // payload: the first record of a block
  uint32_t m_blockUsed = 0;
  tagKVP_FILE_EX* m_freeRecords = nullptr;  // chained through next
  uint64_t m_totalSize = 0;
  uint64_t m_allocated = 0;
};

class KVX_ClsReport : public KVX_ClsReportInfo {
 public:
  KVX_ClsReport();
  ~KVX_ClsReport() override;
  KVX_ClsReport(const KVX_ClsReport&) = delete;
  KVX_ClsReport& operator=(const KVX_ClsReport&) = delete;
  virtual void Destroy() { delete this; }

  uint32_t GetType() const { return KVX_CLS_REPORT_TYPE; }
  int IsPersistent() const { return (m_saved || m_loaded) ? 1 : 0; }

  KVX_ConfigObj* GetResults() { return &m_results; }
  // Input directories; item names are the paths.
  KVX_List<unsigned long>* GetInputs() { return &m_inputs; }
  KVX_UserList* GetUserList() { return &m_users; }
  int IsSaved() const { return m_saved; }
  void SetSaved(int flag) { m_saved = flag; }
  int IsLoaded() const { return m_loaded; }
  void SetLoaded(int flag) { m_loaded = flag; }
  int GetShowUsers() const { return m_showUsers; }
  void SetShowUsers(int flag) { m_showUsers = flag; }
  const char* GetComment() const { return m_comment; }
  void SetComment(const char* text);
  const char* GetPluginName() const { return m_pluginName; }
  void SetPluginName(const char* text);
  uint32_t GetSortingMode() const { return m_sortingMode; }
  void SetSortingMode(unsigned long mode) { m_sortingMode = static_cast<uint32_t>(mode); }
  uint32_t GetFilesPerClass() const { return m_filesPerClassLimit; }
  void SetFilesPerClass(unsigned long count) { m_filesPerClassLimit = static_cast<uint32_t>(count); }
  // Null: export the whole report.
  KVX_ClsResultsGroup* GetExportGroup() const { return m_exportGroup; }
  void SetExportGroup(KVX_ClsResultsGroup* group) { m_exportGroup = group; }
  KVX_ClsResultsModule* GetResultsModule() { return &m_module; }
  KVP_PathHash* GetPathHash() { return &m_paths; }
  KVX_MemPool* GetMemPool() { return &m_pool; }
  KVX_MemPool2* GetNamePool() { return &m_pool; }

  // "<dir>/<name>" of a file record into buffer (size bytes); 0 when the
  // directory id is unknown or the path does not fit.
  int BuildFilePath(const tagKVP_FILE_EX* record, char* buffer, uint32_t size) const;
  // Takes one file out of its class, the class's groups (all the way up)
  // and the module's totals, and frees its record. 0 when record is not in
  // the class's pool.
  int RemoveFile(KVX_ClsResultsClass* cls, tagKVP_FILE_EX* record);
  // Empties groups, classes, files, paths and inputs; the header stays.
  int ClearAll();

 private:
  KVX_ConfigObj m_results;
  KVX_List<unsigned long> m_inputs;
  KVX_UserList m_users;
  int m_saved = 0;
  int m_loaded = 0;
  int m_showUsers = 0;
  char m_comment[4096] = {};
  char m_pluginName[KVX_NAME_SIZE] = {};
  uint32_t m_sortingMode = 0;
  uint32_t m_filesPerClassLimit = 0;
  KVX_ClsResultsGroup* m_exportGroup = nullptr;
  KVX_ClsResultsModule m_module;
  KVP_PathHash m_paths;
  KVX_MemPool2 m_pool;
};
