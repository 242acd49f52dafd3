/*
 * Runs an update check that ends at once without looking for anything. CheckUpdates starts the
 * thread, ThreadFunc fills in the record and the status text, and the ready event tells waiters
 * that it is done. m_lock guards the status string and the performance value, while progress and
 * status are atomics.
 */
#include "libtrestle/KVP_UpdateManager.h"

#include <cinttypes>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"

KVP_UpdateManager::KVP_UpdateManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {}

// Stops the thread while the members it uses still exist.
KVP_UpdateManager::~KVP_UpdateManager() { StopAll(); }

int KVP_UpdateManager::CheckUpdates() {
  m_readyEvent.Reset();
  // Set before the start, as a thread that finishes quickly would otherwise have its completed
  // status overwritten with running.
  m_processStatus.store(kStatusRunning);
  uint32_t error = 0;
  if (!Lock(&error)) {
    m_processStatus.store(0);
    KVX_REPORT(KVX_LEVEL_ERROR, "KVP_UpdateManager::CheckUpdates: cannot start the update check (ERR:%" PRIu32 ")", error);
    return 0;
  }
  return 1;
}

int KVP_UpdateManager::StopAll() {
  Unlock("KVP_UpdateManager::StopAll");
  Wait(KVX_INFINITE);
  return 1;
}

void KVP_UpdateManager::ThreadFunc() {
  KVX_REPORT(KVX_LEVEL_DEBUG, "KVP_UpdateManager::CheckUpdates: product updates are off");
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_update.SetOpCode(0);
    KVX_StrnCpy(m_statusString, "Updates come through the system's package manager", sizeof m_statusString);
  }
  m_progress.store(100);
  m_processStatus.store(1);
  // Comes last, so whoever wakes finds the record, progress and status in place.
  m_readyEvent.Set();
}

double KVP_UpdateManager::GetPerformance() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_performance;
}

void KVP_UpdateManager::SetPerformance(double performance) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_performance = performance;
}

void KVP_UpdateManager::GetStatusString(char* buffer, size_t size) const {
  std::lock_guard<std::mutex> guard(m_lock);
  KVX_StrnCpy(buffer, m_statusString, size);
}

void KVP_UpdateManager::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> guard(m_lock);
  KVX_StrnCpy(m_statusString, text ? text : "", sizeof m_statusString);
}
