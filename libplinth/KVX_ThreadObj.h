#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

// Base of the worker threads. Lock starts ThreadFunc on a thread of its own;
// Unlock asks it to stop through the stop event, which ThreadFunc polls.
// A worker whose ThreadFunc touches its own members must stop the thread
// (Unlock, Wait) in its own destructor: by the time this base destructor
// runs, those members are gone. The base destructor still signals and joins.
class KVX_ThreadObj : public KVX_Object {
 public:
  static constexpr uint32_t kStatusIdle = 10;
  static constexpr uint32_t kStatusRunning = 11;

  explicit KVX_ThreadObj(int needWindowsCom = 0);
  ~KVX_ThreadObj() override;
  KVX_ThreadObj(const KVX_ThreadObj&) = delete;
  KVX_ThreadObj& operator=(const KVX_ThreadObj&) = delete;

  // Starts the thread; 0 with an error code when it runs already (EBUSY) or
  // cannot be started.
  virtual int Lock(uint32_t* error);
  // Sets the stop event; source names the caller in the debug log.
  virtual int Unlock(const char* source);
  virtual void ThreadFunc() = 0;

  // 1 when ThreadFunc has returned (or never ran), 15 on time-out, 0 without a wait event.
  uint32_t Wait(uint32_t ms);

  int IsValid() const { return m_valid; }
  KVX_Event* GetStopEvent() { return m_stopEvent.get(); }
  uint32_t GetThreadStatus() const { return m_threadStatus.load(); }
  void SetThreadStatus(uint32_t status) { m_threadStatus.store(status); }
  int NeedWindowsCOM() const { return m_needWindowsCom; }
  int GetReportThreadErrors() const { return m_reportThreadErrors; }
  void SetReportThreadErrors(int report) { m_reportThreadErrors = report; }
  uint32_t GetThreadExitTimeout() const { return m_threadExitTimeout; }
  void SetThreadExitTimeout(uint32_t ms) { m_threadExitTimeout = ms; }
  // Nice steps the thread runs below the one that starts it (0: the same),
  // from the next Lock on; threads it starts in turn inherit its priority.
  void SetLowerPriority(int steps) { m_lowerPriority = steps; }

 private:
  void Run();

  int m_valid = 0;
  std::unique_ptr<KVX_Event> m_waitEvent;
  std::unique_ptr<KVX_Event> m_stopEvent;
  std::atomic<uint32_t> m_threadStatus{kStatusIdle};
  int m_needWindowsCom;
  int m_reportThreadErrors = 0;
  uint32_t m_threadExitTimeout = 10000;
  int m_lowerPriority = 0;
  std::thread m_thread;
  // Set by the destructor: a thread that has not started yet skips ThreadFunc
  // instead of calling it on a half-destroyed object. Only the worker's own
  // destructor (Unlock, Wait) closes the gap fully.
  std::mutex m_startLock;
  bool m_dying = false;
};
