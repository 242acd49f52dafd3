#pragma once
// Compares two analysis reports of the same input and records what changed
// into a change report: the report totals, then a depth-first walk over both
// size trees pairing directories and files by name. Runs on its own thread
// (Compare) or on the caller's (DoCompare).
#include <atomic>
#include <cstdint>
#include <string>

#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_Event;
class KVX_SizeChangeReport;
class KVX_SizeReport;
class KVX_SizeTree;

class KVX_SizeChangeManager : public KVX_ProgressObj, public KVX_ThreadObj {
 public:
  KVX_SizeChangeManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                        KVX_ProgressObj* progress);
  // Stops a running comparison and waits for its thread.
  ~KVX_SizeChangeManager() override;

  // Starts a comparison on the manager's thread; the three objects are the
  // caller's and stay untouched by it until the status leaves 11.
  int Compare(KVX_SizeReport* first, KVX_SizeReport* second, KVX_SizeChangeReport* changes);
  // The comparison on the caller's thread. A stop through the event ends it
  // with success and the changes found so far.
  int DoCompare(KVX_SizeReport* first, KVX_SizeReport* second, KVX_SizeChangeReport* changes, KVX_Event* stop,
                uint32_t* error);
  // Signals a running comparison to stop and waits until its thread ended. 1.
  int StopAll();
  void ThreadFunc() override;

  uint32_t GetProgress() override { return m_progress.load(); }
  void SetProgress(uint32_t progress) override { m_progress.store(progress); }
  uint32_t GetProcessStatus() override { return m_status.load(); }
  void SetProcessStatus(uint32_t status) override { m_status.store(status); }
  const char* GetStatusString() override { return m_statusString; }
  void SetStatusString(const char* text) override;
  void Destroy() override { delete this; }

  uint32_t GetCurrentDir() const { return m_currentDir; }
  void SetCurrentDir(uint32_t count) { m_currentDir = count; }
  int IsCanceled() const { return m_canceled.load(); }
  void SetCanceled(int canceled) { m_canceled.store(canceled); }
  uint64_t GetProcessTime() const { return m_processTime; }
  void SetProcessTime(uint64_t time) { m_processTime = time; }

 protected:
  // The walk below one directory pair, paired by name. Without a stop or a
  // failure it ends after both trees, or at once when the change count
  // reaches the report's max changes.
  int DoCompare(KVX_SizeTree* first, KVX_SizeTree* second, KVX_SizeChangeReport* changes, KVX_Event* stop,
                uint32_t* error);

 private:
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_ProgressObj* m_progressObj;
  std::atomic<uint32_t> m_status{10};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<int> m_canceled{0};
  // A fixed buffer: a poller on another thread never sees it reallocated.
  char m_statusString[KVX_NAME_SIZE] = "Idle";
  uint32_t m_currentDir = 0;
  uint64_t m_processTime = 0;
  KVX_SizeReport* m_first = nullptr;
  KVX_SizeReport* m_second = nullptr;
  KVX_SizeChangeReport* m_changes = nullptr;
};
