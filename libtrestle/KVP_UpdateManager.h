#pragma once
// Product updates. This system never downloads or runs an update: updates
// come through the system's package manager. The manager's thread therefore
// ends at once, completed, with a record whose op code asks for nothing, and
// says at the debug level that updates are off, so an administrator reading
// the log knows why none comes.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libtrestle/KVP_Update.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;

class KVP_UpdateManager : public KVX_ThreadObj {
 public:
  KVP_UpdateManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVP_UpdateManager() override;
  KVP_UpdateManager(const KVP_UpdateManager&) = delete;
  KVP_UpdateManager& operator=(const KVP_UpdateManager&) = delete;

  // 0: this build checks for no updates.
  static int IsEnabled() { return 0; }

  // Starts the check on the manager's thread (status 11 until it ends). 1
  // when started.
  int CheckUpdates();
  // Stops the thread and waits for it. 1.
  int StopAll();

  void ThreadFunc() override;

  // What the check found; read it once the status is no longer 11.
  KVP_Update* GetUpdate() { return &m_update; }
  KVX_Event* GetReadyEvent() { return &m_readyEvent; }
  double GetPerformance() const;
  void SetPerformance(double performance);
  uint32_t GetProgress() const { return m_progress.load(); }
  void SetProgress(uint32_t progress) { m_progress.store(progress > 100 ? 100 : progress); }
  uint32_t GetProcessMode() const { return m_processMode.load(); }
  void SetProcessMode(uint32_t mode) { m_processMode.store(mode); }
  // 11 while running, 1 when completed.
  uint32_t GetProcessStatus() const { return m_processStatus.load(); }
  void SetProcessStatus(uint32_t status) { m_processStatus.store(status); }
  // Copied out under the manager's lock.
  void GetStatusString(char* buffer, size_t size) const;
  void SetStatusString(const char* text);

 private:
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_Event m_readyEvent{1, 0};
  mutable std::mutex m_lock;
  double m_performance = 0.0;
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_processMode{0};
  std::atomic<uint32_t> m_processStatus{0};
  char m_statusString[260] = {};
  KVP_Update m_update;
};
