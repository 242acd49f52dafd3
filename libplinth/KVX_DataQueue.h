#pragma once
// Unbounded queue for any number of producers and consumers: a mutex guards
// the queue, a semaphore counts the entries waiting. No lock is held while a
// consumer waits on the semaphore.
#include <memory>
#include <new>

#include "libplinth/KVX_Mutex.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Queue.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Semaphore.h"
#include "libplinth/KVX_Types.h"

template <typename T>
class KVX_DataQueue : public KVX_Object {
 public:
  // The queue takes any number of entries whatever the capacity, so the
  // semaphore may count every one of them: a count capped at the capacity
  // would leave later entries unannounced and consumers asleep beside them.
  explicit KVX_DataQueue(uint32_t /*capacity*/) {
    m_mutex.reset(new (std::nothrow) KVX_Mutex());
    if (!m_mutex) KVX_GetReportFunction(__FILE__, __LINE__)(KVX_LEVEL_ERROR, "Cannot create KVX_VirtualMutex");
    m_semaphore.reset(new (std::nothrow) KVX_Semaphore(0, KVX_INFINITE));
    if (!m_semaphore)
      KVX_GetReportFunction(__FILE__, __LINE__)(KVX_LEVEL_ERROR, "Cannot create KVX_VirtualSemaphore");
    m_valid = m_mutex && m_mutex->IsValid() && m_semaphore && m_semaphore->IsValid() ? 1 : 0;
  }
  ~KVX_DataQueue() override = default;

  KVX_DataQueue(const KVX_DataQueue&) = delete;
  KVX_DataQueue& operator=(const KVX_DataQueue&) = delete;

  int IsValid() const { return m_valid; }

  // 1 when queued; 0 on an invalid queue or a failed allocation.
  int Put(T payload) {
    if (!m_valid || m_mutex->Wait(KVX_INFINITE) != KVX_WAIT_OK) return 0;
    int result = m_queue.Put(payload);
    m_mutex->Release();
    if (result) m_semaphore->Release();
    return result;
  }

  // 1 with the oldest entry in *out, 15 when nothing came within ms, 0 on an
  // invalid queue.
  uint32_t Get(T* out, uint32_t ms) {
    if (!m_valid) return 0;
    uint32_t waited = m_semaphore->Wait(ms);
    if (waited != KVX_WAIT_OK) return waited;
    if (m_mutex->Wait(KVX_INFINITE) != KVX_WAIT_OK) return 0;
    int result = m_queue.Get(out);
    m_mutex->Release();
    return static_cast<uint32_t>(result);
  }

 private:
  int m_valid = 0;
  std::unique_ptr<KVX_Mutex> m_mutex;
  std::unique_ptr<KVX_Semaphore> m_semaphore;
  KVX_Queue<T> m_queue;
};
