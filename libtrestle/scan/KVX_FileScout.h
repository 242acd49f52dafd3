#pragma once
// Quick count of the files and bytes below some inputs: the scan engine's
// walk in task mode with a default analysis command's size, hard-link and
// exclusion rules, so its totals equal what an analysis of the same inputs
// finds. Nothing is kept but the counts.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_FastDataQueue.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libtrestle/scan/KVP_ProcManager.h"
#include "libtrestle/scan/KVX_FileScanner.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_SizeCommand;

typedef int (*KVX_FileScoutCallback)(KVX_FileTask* task, void* data);

class KVX_FileScout : public KVP_ProcManager, public KVX_ThreadObj {
 public:
  KVX_FileScout(KVP_Config* config, KVP_ConfigUser* user);
  ~KVX_FileScout() override;
  KVX_FileScout(const KVX_FileScout&) = delete;
  KVX_FileScout& operator=(const KVX_FileScout&) = delete;

  // Takes the inputs (item names are the paths). 0 while a count runs or
  // without inputs.
  int Init(const KVX_List<uint32_t>* inputs, KVX_ConfigObj* options);

  int StartProcess() override;
  int Pause() override;
  int Continue() override;
  int StopProcess(int stopped) override;
  int IsProgressReported() override { return 0; }
  uint32_t GetProgress() override { return 0; }
  uint32_t GetProcessStatus() override { return m_processStatus.load(); }
  const char* GetStatusString() override { return m_statusString; }
  // "Total: %s, Files: %ld".
  int UpdateStatusString() override;
  KVX_ProcessLog* GetProcessLog() override { return &m_log; }
  KVP_Command* GetCommand() override;
  KVX_ConfigObj* GetResults() override { return &m_results; }
  uint32_t GetTotalFiles() override { return m_totalFiles.load(); }
  uint64_t GetTotalSpace() override { return m_totalSpace.load(); }
  uint32_t GetSupportedStatuses() override { return 3084; }
  uint32_t GetDefaultStatusList(uint32_t* ids, uint32_t capacity) override;
  const char* GetStatusName(uint32_t id) override;
  const char* GetStatusIcon(uint32_t id) override;
  int GetStatusValue(uint32_t id, char* buffer, uint32_t length) override;
  void Destroy() override { delete this; }

  void ThreadFunc() override;

  double GetFilesPerSec() const { return m_filesPerSec.load(); }
  void SetFilesPerSec(double rate) { m_filesPerSec.store(rate); }
  int GetCanceled() const { return m_canceled.load(); }
  void SetCanceled(int flag) { m_canceled.store(flag); }
  // Called on the scout's thread for every file counted.
  void SetFileCallback(KVX_FileScoutCallback callback, void* data) {
    m_fileCallback = callback;
    m_fileData = data;
  }
  uint64_t GetProcessTime() const { return m_processTime.load(); }

 private:
  void Refresh();

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options = nullptr;
  KVX_ConfigObj m_results;
  KVX_ProcessLog m_log;
  std::unique_ptr<KVX_SizeCommand> m_command;
  KVX_List<uint32_t> m_inputs;
  KVX_FastDataQueue<KVX_FileTask*> m_freeTasks;
  KVX_FastDataQueue<KVX_FileTask*> m_workTasks;
  std::vector<std::unique_ptr<KVX_FileTask>> m_taskPool;
  KVX_FileScanner m_scanner;
  std::atomic<uint32_t> m_processStatus{KVX_PROC_IDLE};
  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint64_t> m_processTime{0};
  std::atomic<uint64_t> m_startMs{0};
  std::atomic<double> m_filesPerSec{0};
  std::atomic<int> m_canceled{0};
  std::atomic<int> m_stopping{0};
  KVX_FileScoutCallback m_fileCallback = nullptr;
  void* m_fileData = nullptr;
  char m_statusString[KVX_NAME_SIZE] = {};
};
