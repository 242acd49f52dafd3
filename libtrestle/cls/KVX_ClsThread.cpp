#include "libtrestle/cls/KVX_ClsThread.h"

#include <exception>
#include <string>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Report.h"

void KVX_ClsThread::WaitIdle() { Wait(KVX_INFINITE); }

int KVX_ClsThread::StartRun() {
  m_progress = 0;
  m_ready = 0;
  m_status = kRunning;
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot start process thread (ERR:%u)", m_name, error);
    m_status = kFailed;
    return 0;
  }
  return 1;
}

int KVX_ClsThread::StopProcess() {
  Unlock((std::string(m_name) + "::StopProcess").c_str());
  Wait(KVX_INFINITE);
  if (m_status.load() == kRunning) m_status = kIdle;
  return 1;
}

void KVX_ClsThread::ThreadFunc() {
  int ok = 0;
  try {
    ok = Classify();
  } catch (const std::exception&) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: out of memory", m_name);
  }
  const int stopped = GetStopEvent() != nullptr && GetStopEvent()->Wait(0) == KVX_WAIT_OK;
  if (!ok || stopped) ClearResults();
  if (ok && !stopped) {
    m_progress = 100;
    ++m_updateId;
  }
  m_status = stopped ? kIdle : ok ? kCompleted : kFailed;
}
