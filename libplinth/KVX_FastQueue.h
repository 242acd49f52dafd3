#pragma once
// Bounded ring of values made once: no allocation per entry, no lock.
#include <memory>
#include <new>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"

template <typename T>
class KVX_FastQueue : public KVX_Object {
 public:
  explicit KVX_FastQueue(uint32_t capacity) : m_ring(new (std::nothrow) T[capacity]), m_capacity(capacity) {
    if (m_ring)
      m_valid = 1;
    else
      KVX_GetReportFunction(__FILE__, __LINE__)(KVX_LEVEL_ERROR, "KVX_FastQueue::KVX_FastQueue: MemAlloc error.");
  }
  ~KVX_FastQueue() override = default;

  KVX_FastQueue(const KVX_FastQueue&) = delete;
  KVX_FastQueue& operator=(const KVX_FastQueue&) = delete;

  int IsValid() const { return m_valid; }
  uint32_t Count() const { return m_count; }
  uint32_t GetCapacity() const { return m_capacity; }

  // 0 when the ring is full (nothing waits for room).
  int Put(T value) {
    if (!m_valid || m_count >= m_capacity) return 0;
    m_ring[m_putIndex] = value;
    m_putIndex = Advance(m_putIndex);
    ++m_count;
    return 1;
  }

  // 0 when empty; otherwise the oldest value goes to *out.
  int Get(T* out) {
    if (!m_valid || m_count == 0) return 0;
    if (out != nullptr) *out = m_ring[m_getIndex];
    m_getIndex = Advance(m_getIndex);
    --m_count;
    return 1;
  }

 private:
  // Indices stay below the capacity, so they never wrap past 2^32 onto a
  // slot that a capacity not dividing 2^32 would skip or repeat.
  uint32_t Advance(uint32_t index) const { return index + 1 == m_capacity ? 0 : index + 1; }

  int m_valid = 0;
  std::unique_ptr<T[]> m_ring;
  uint32_t m_getIndex = 0;
  uint32_t m_putIndex = 0;
  uint32_t m_count = 0;
  uint32_t m_capacity;
};
