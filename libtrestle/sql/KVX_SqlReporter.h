#pragma once
// Work on the records of the reports database, one operation per start, on
// a thread of its own and polled through the progress interface: status 11
// while it runs, then 1 (done), 0 (failed, the status text says why) or 17
// (stopped between two records). Operation codes:
//   1 delete   2 export   3 import   4 backup   5 restore
// A subclass binds the store the records live in and does the work of the
// operations it supports, one record at a time (KVX_SizeReporterSql).
#include <atomic>
#include <cstdint>
#include <vector>

#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_ProgressObjEx.h"
#include "libplinth/KVX_ThreadObj.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;

constexpr uint32_t KVX_SQL_OPERATION_DELETE = 1;
constexpr uint32_t KVX_SQL_OPERATION_EXPORT = 2;
constexpr uint32_t KVX_SQL_OPERATION_IMPORT = 3;
constexpr uint32_t KVX_SQL_OPERATION_BACKUP = 4;
constexpr uint32_t KVX_SQL_OPERATION_RESTORE = 5;

class KVX_SqlReporter : public KVX_ProgressObj, public KVX_ThreadObj {
 public:
  KVX_SqlReporter(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  // Stops a running operation and waits for it.
  ~KVX_SqlReporter() override;
  // A copy would share the running thread's record list and status.
  KVX_SqlReporter(const KVX_SqlReporter&) = delete;
  KVX_SqlReporter& operator=(const KVX_SqlReporter&) = delete;

  // "Delete", "Export", "Import", "Backup", "Restore"; "Operation" for any
  // other code.
  static const char* GetOperationName(uint32_t operation);
  const char* GetOperationName() const { return GetOperationName(m_operation); }
  uint32_t GetOperation() const { return m_operation; }
  // 1 when this reporter's store can run the operation.
  virtual int IsOperationSupported(uint32_t operation) const = 0;

  // Starts operation on the records of reportIds (in that order). 0 (status
  // unchanged) while an operation runs, for an unsupported operation (logged)
  // or an empty list.
  int StartProcess(uint32_t operation, const std::vector<uint32_t>& reportIds);
  // Asks a running operation to stop after its current record and waits.
  int StopProcess();

  // Progress interface. The operation's name stands in the secondary text;
  // the file count is the number of records done.
  uint32_t GetProgress() override { return m_progress.GetProgress(); }
  void SetProgress(uint32_t progress) override { m_progress.SetProgress(progress); }
  uint32_t GetProcessStatus() override { return m_progress.GetProcessStatus(); }
  void SetProcessStatus(uint32_t status) override { m_progress.SetProcessStatus(status); }
  const char* GetStatusString() override { return m_progress.GetStatusString(); }
  void SetStatusString(const char* text) override { m_progress.SetStatusString(text); }
  const char* GetStatusStringEx() override { return GetOperationName(); }
  uint64_t GetStartTime() override { return m_startTime.load(); }
  uint32_t GetTotalFiles() override { return m_done.load(); }
  void Destroy() override { delete this; }

  KVP_Config* GetConfig() const { return m_config; }
  KVP_ConfigUser* GetUserConfig() const { return m_user; }
  KVX_ConfigObj* GetParams() const { return m_options; }
  uint32_t GetRecordCount() const { return static_cast<uint32_t>(m_reportIds.size()); }

  void ThreadFunc() override;

 protected:
  // Runs operation on one record; 1 on success, else 0 with the cause in
  // the status text (SetStatusString).
  virtual int ProcessRecord(uint32_t operation, uint32_t reportId) = 0;
  // Every subclass whose ProcessRecord reads its own members calls this in
  // its destructor: the thread must be gone before they are.
  void StopAndJoin();

 private:
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  uint32_t m_operation = 0;
  std::vector<uint32_t> m_reportIds;
  KVX_ProgressObjEx m_progress;
  std::atomic<uint64_t> m_startTime{0};
  std::atomic<uint32_t> m_done{0};
};
