#pragma once
// Bounded ring for any number of producers and consumers: a mutex guards the
// ring; a full ring refuses the put. Entries waiting are counted in an atomic
// counter and the semaphore is touched only when a consumer has to sleep, so
// a busy hand-off takes one lock per entry instead of two. No lock is held
// while a consumer sleeps.
#include <atomic>
#include <memory>
#include <new>

#include "libplinth/KVX_FastQueue.h"
#include "libplinth/KVX_Mutex.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Semaphore.h"
#include "libplinth/KVX_Types.h"

template <typename T>
class KVX_FastDataQueue : public KVX_Object {
 public:
  explicit KVX_FastDataQueue(uint32_t capacity) : m_ring(capacity) {
    m_mutex.reset(new (std::nothrow) KVX_Mutex());
    if (!m_mutex) KVX_GetReportFunction(__FILE__, __LINE__)(KVX_LEVEL_ERROR, "Cannot create KVX_VirtualMutex");
    // One count per sleeping consumer, however many consumers there are.
    m_semaphore.reset(new (std::nothrow) KVX_Semaphore(0, KVX_INFINITE));
    if (!m_semaphore)
      KVX_GetReportFunction(__FILE__, __LINE__)(KVX_LEVEL_ERROR, "Cannot create KVX_VirtualSemaphore");
    m_valid = m_ring.IsValid() && m_mutex && m_mutex->IsValid() && m_semaphore && m_semaphore->IsValid() ? 1 : 0;
  }
  // Entries still queued stay the caller's.
  ~KVX_FastDataQueue() override = default;

  KVX_FastDataQueue(const KVX_FastDataQueue&) = delete;
  KVX_FastDataQueue& operator=(const KVX_FastDataQueue&) = delete;

  int IsValid() const { return m_valid; }

  // 1 when queued; 0 when the ring is full or the queue invalid.
  int Put(T value) {
    if (!m_valid || m_mutex->Wait(KVX_INFINITE) != KVX_WAIT_OK) return 0;
    int result = m_ring.Put(value);
    m_mutex->Release();
    if (!result) return 0;
    // Below zero: a consumer sleeps waiting for this entry; wake one.
    if (m_available.fetch_add(1, std::memory_order_acq_rel) < 0) m_semaphore->Release();
    return 1;
  }

  // 1 with the oldest entry in *out, 15 when nothing came within ms, 0 on an
  // invalid queue.
  uint32_t Get(T* out, uint32_t ms) {
    if (!m_valid) return 0;
    // Claim an entry; with none unclaimed, sleep until a producer hands one over.
    if (m_available.fetch_sub(1, std::memory_order_acq_rel) <= 0) {
      uint32_t waited = m_semaphore->Wait(ms);
      // Withdraw the claim, unless a producer already counted it: then its
      // wake-up is on the way and the entry is ours. Wake-ups are not tied to
      // one waiter: a newer claim may take the one meant for this one, which
      // leaves a claim uncovered again; so wait briefly and look again rather
      // than for good.
      while (waited != KVX_WAIT_OK) {
        int64_t available = m_available.load(std::memory_order_acquire);
        while (available < 0)
          if (m_available.compare_exchange_weak(available, available + 1, std::memory_order_acq_rel)) return waited;
        if (m_semaphore->Wait(1) == KVX_WAIT_OK) break;
      }
    }
    if (m_mutex->Wait(KVX_INFINITE) != KVX_WAIT_OK) return 0;
    int result = m_ring.Get(out);
    m_mutex->Release();
    return static_cast<uint32_t>(result);
  }

 private:
  int m_valid = 0;
  std::unique_ptr<KVX_Mutex> m_mutex;
  std::unique_ptr<KVX_Semaphore> m_semaphore;
  KVX_FastQueue<T> m_ring;
  // Entries in the ring not yet claimed, minus consumers asleep.
  std::atomic<int64_t> m_available{0};
};
