/*
 * Implements a recursive mutex, an event and a counting semaphore whose waits share one
 * convention: KVX_INFINITE blocks, 0 polls, and other values are a limit in milliseconds. The
 * mutex relies on pthread calls, while the event and the semaphore keep their state under a
 * std::mutex and wait through WaitFor. The create functions return nullptr on failure, and the
 * caller owns what they return.
 */
#include "libplinth/KVX_Sync.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <new>

namespace {

timespec DeadlineAfter(uint32_t ms) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // tv_nsec must stay below one second. Adding 1500 ms at 10 s and 700000000 ns first gives 11 s
  // and 1200000000 ns, which is carried over to 12 s and 200000000 ns.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// Waits on cond until ready() holds or ms pass; lock must be held.
template <typename Ready>
bool WaitFor(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, uint32_t ms, Ready ready) {
  if (ms == KVX_INFINITE) {
    cond.wait(lock, ready);
    return true;
  }
  // A poll must not enter the kernel: stop events are polled per directory.
  if (ms == 0) return ready();
  // The result is that of a last ready() call, so a condition that becomes true right at the
  // time-out still counts.
  return cond.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

}  // namespace

KVX_VirtualMutex::KVX_VirtualMutex() {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return;
  // Recursive means that the owning thread may take the mutex again, and must then release it once
  // for each successful Wait.
  if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 && pthread_mutex_init(&m_mutex, &attr) == 0)
    m_valid = 1;
  pthread_mutexattr_destroy(&attr);
}

KVX_VirtualMutex::~KVX_VirtualMutex() {
  if (m_valid) pthread_mutex_destroy(&m_mutex);
}

uint32_t KVX_VirtualMutex::Wait(uint32_t ms) {
  if (!m_valid) return 0;
  int rc;
  if (ms == KVX_INFINITE) {
    rc = pthread_mutex_lock(&m_mutex);
  } else if (ms == 0) {
    rc = pthread_mutex_trylock(&m_mutex);
    // A failed trylock reports EBUSY, which is mapped so that a poll gives the same time-out
    // result as a timed wait.
    if (rc == EBUSY) rc = ETIMEDOUT;
  } else {
    timespec deadline = DeadlineAfter(ms);
    // This call takes a point in time, not a duration, and its clock must be the one DeadlineAfter
    // read. The monotonic clock is unaffected by changes to the system time.
    rc = pthread_mutex_clocklock(&m_mutex, CLOCK_MONOTONIC, &deadline);
  }
  if (rc == 0) return KVX_WAIT_OK;
  return rc == ETIMEDOUT ? KVX_WAIT_TIMEOUT : 0;
}

int KVX_VirtualMutex::Release() {
  // A recursive mutex refuses (EPERM) an unlock by a thread that does not own it.
  return m_valid && pthread_mutex_unlock(&m_mutex) == 0 ? 1 : 0;
}

KVX_VirtualEvent::KVX_VirtualEvent(int manualReset, int initialState)
    : m_manualReset(manualReset != 0), m_signalled(initialState != 0) {}

uint32_t KVX_VirtualEvent::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!WaitFor(m_cond, lock, ms, [this] { return m_signalled; })) return KVX_WAIT_TIMEOUT;
  // An auto-reset event is consumed while the lock is still held, so one Set lets one waiter
  // through. Two Sets before any Wait count as one.
  if (!m_manualReset) m_signalled = false;
  return KVX_WAIT_OK;
}

int KVX_VirtualEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_signalled = true;
  }
  // A manual-reset event stays signalled and can release all waiters, whereas an auto-reset one
  // has a signal for just one.
  if (m_manualReset)
    m_cond.notify_all();
  else
    m_cond.notify_one();
  return 1;
}

int KVX_VirtualEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_signalled = false;
  return 1;
}

KVX_VirtualSemaphore::KVX_VirtualSemaphore(uint32_t initial, uint32_t maximum)
    : m_count(initial), m_maximum(maximum) {}

uint32_t KVX_VirtualSemaphore::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_lock);
  // The count changes only under m_lock, so Release can tell whether someone may be asleep.
  ++m_waiters;
  bool taken = WaitFor(m_cond, lock, ms, [this] { return m_count > 0; });
  --m_waiters;
  if (!taken) return KVX_WAIT_TIMEOUT;
  --m_count;
  return KVX_WAIT_OK;
}

int KVX_VirtualSemaphore::Release() {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_count >= m_maximum) return 0;
    ++m_count;
    // Read under the lock: a thread that arrives later finds the raised count and does not need a
    // wake-up.
    wake = m_waiters > 0;
  }
  // Skip the wake-up call when nobody sleeps: the queues release on every put.
  if (wake) m_cond.notify_one();
  return 1;
}

KVX_VirtualMutex* KVX_CreateMutex() {
  auto* mutex = new (std::nothrow) KVX_VirtualMutex();
  if (mutex && !mutex->IsValid()) {
    delete mutex;
    return nullptr;
  }
  return mutex;
}

KVX_VirtualEvent* KVX_CreateEvent(int manualReset, int initialState) {
  return new (std::nothrow) KVX_VirtualEvent(manualReset, initialState);
}

KVX_VirtualSemaphore* KVX_CreateSemaphore(uint32_t initial, uint32_t maximum) {
  // A maximum of 0 could never be released, and a start above the maximum would break the limit
  // that Release keeps.
  if (maximum == 0 || initial > maximum) return nullptr;
  return new (std::nothrow) KVX_VirtualSemaphore(initial, maximum);
}
