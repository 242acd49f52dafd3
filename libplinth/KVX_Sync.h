#pragma once
// Platform synchronisation objects. Waits take milliseconds (KVX_INFINITE
// waits without limit) and answer KVX_WAIT_OK (1) or KVX_WAIT_TIMEOUT (15).
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

// Recursive, owner-checked mutex: a thread may take it again, and only the
// owner can release it.
class KVX_VirtualMutex : public KVX_Object {
 public:
  KVX_VirtualMutex();
  ~KVX_VirtualMutex() override;
  KVX_VirtualMutex(const KVX_VirtualMutex&) = delete;
  KVX_VirtualMutex& operator=(const KVX_VirtualMutex&) = delete;

  int IsValid() const { return m_valid; }
  virtual uint32_t Wait(uint32_t ms);
  virtual int Release();

 private:
  int m_valid = 0;
  pthread_mutex_t m_mutex;
};

// Manual-reset events stay signalled until Reset; auto-reset events are
// consumed by the one wait that sees them.
class KVX_VirtualEvent : public KVX_Object {
 public:
  KVX_VirtualEvent(int manualReset, int initialState);
  KVX_VirtualEvent(const KVX_VirtualEvent&) = delete;
  KVX_VirtualEvent& operator=(const KVX_VirtualEvent&) = delete;

  virtual uint32_t Wait(uint32_t ms);
  virtual int Set();
  virtual int Reset();

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  const bool m_manualReset;
  bool m_signalled;
};

// Counting semaphore; a release past the maximum is refused.
class KVX_VirtualSemaphore : public KVX_Object {
 public:
  KVX_VirtualSemaphore(uint32_t initial, uint32_t maximum);
  KVX_VirtualSemaphore(const KVX_VirtualSemaphore&) = delete;
  KVX_VirtualSemaphore& operator=(const KVX_VirtualSemaphore&) = delete;

  virtual uint32_t Wait(uint32_t ms);
  virtual int Release();

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  uint32_t m_count;
  const uint32_t m_maximum;
  uint32_t m_waiters = 0;
};

// Each returns null when the object cannot be made; free it with Destroy.
KVX_VirtualMutex* KVX_CreateMutex();
KVX_VirtualEvent* KVX_CreateEvent(int manualReset, int initialState);
KVX_VirtualSemaphore* KVX_CreateSemaphore(uint32_t initial, uint32_t maximum);
