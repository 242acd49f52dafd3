#pragma once
#include <cstdint>
#include <memory>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Sync.h"
#include "libplinth/KVX_Types.h"

// Counting semaphore around a platform semaphore; callers test IsValid before use.
class KVX_Semaphore : public KVX_Object {
 public:
  KVX_Semaphore(uint32_t initial, uint32_t maximum);
  ~KVX_Semaphore() override;
  KVX_Semaphore(const KVX_Semaphore&) = delete;
  KVX_Semaphore& operator=(const KVX_Semaphore&) = delete;

  int IsValid() const { return m_valid; }
  // 1 when a count was taken, 15 when ms passed first, 0 when invalid.
  virtual uint32_t Wait(uint32_t ms);
  // Adds one count; 0 when the count is already at its maximum.
  virtual int Release();

 private:
  int m_valid = 0;
  std::unique_ptr<KVX_VirtualSemaphore> m_semaphore;
};
