#include "libplinth/KVX_ThreadObj.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Report.h"

KVX_ThreadObj::KVX_ThreadObj(int needWindowsCom)
    // The wait event is signalled while no thread runs, so waiting on an idle
    // worker returns at once.
    : m_waitEvent(new (std::nothrow) KVX_Event(1, 1)),
      m_stopEvent(new (std::nothrow) KVX_Event(1, 0)),
      m_needWindowsCom(needWindowsCom) {
  m_valid = m_waitEvent && m_waitEvent->IsValid() && m_stopEvent && m_stopEvent->IsValid();
}

KVX_ThreadObj::~KVX_ThreadObj() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_startLock);
    m_dying = true;
  }
  if (m_stopEvent) m_stopEvent->Set();
  if (m_waitEvent && m_waitEvent->Wait(m_threadExitTimeout) == KVX_WAIT_TIMEOUT)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "KVX_ThreadObj::~KVX_ThreadObj: thread did not stop within %" PRIu32 " ms, still waiting",
               m_threadExitTimeout);
  m_thread.join();
}

int KVX_ThreadObj::Lock(uint32_t* error) {
  auto fail = [error](uint32_t code) {
    if (error) *error = code;
    return 0;
  };
  if (!m_valid) return fail(ENOMEM);
  if (m_threadStatus.load() == kStatusRunning) return fail(EBUSY);
  // The previous run has returned from ThreadFunc; collect its thread.
  if (m_thread.joinable()) m_thread.join();
  m_stopEvent->Reset();
  m_waitEvent->Reset();
  m_threadStatus.store(kStatusRunning);
  try {
    // The thread carries the stop of the work of the thread that starts it:
    // its saves give up with that work.
    m_thread = std::thread([this, stop = KVX_AtomicFile::GetThreadStop()] {
      KVX_AtomicFile::SetThreadStop(stop);
      Run();
    });
  } catch (const std::system_error& e) {
    m_threadStatus.store(kStatusIdle);
    m_waitEvent->Set();
    return fail(e.code().value() ? static_cast<uint32_t>(e.code().value()) : EAGAIN);
  }
  if (error) *error = 0;
  return 1;
}

int KVX_ThreadObj::Unlock(const char* source) {
  if (!m_stopEvent) return 0;
  KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_ThreadObj::Unlock: stop requested by %s", source ? source : "");
  return m_stopEvent->Set();
}

uint32_t KVX_ThreadObj::Wait(uint32_t ms) {
  if (!m_waitEvent || !m_waitEvent->IsValid()) return 0;
  return m_waitEvent->Wait(ms);
}

void KVX_ThreadObj::Run() {
  bool dying;
  int lower;
  {
    std::lock_guard<std::mutex> lock(m_startLock);
    dying = m_dying;
    lower = m_lowerPriority;
  }
  if (lower > 0) {
    // Nice values are per thread here: this one alone moves.
    const id_t self = static_cast<id_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, self);
    if (errno == 0 && setpriority(PRIO_PROCESS, self, nice + lower) != 0)
      KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_ThreadObj::Run: cannot lower the thread's priority (ERR:%d)", errno);
  }
  if (!dying) ThreadFunc();
  m_threadStatus.store(kStatusIdle);
  m_waitEvent->Set();
}
