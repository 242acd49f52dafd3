/*
 * Fixes the calls that a concrete memory pool must implement and gives each pool an event of its
 * own.
 */
#pragma once
#include <cstdint>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

// Abstract memory pool: many small buffers, freed all at once.
class KVX_MemPool : public KVX_Object {
 public:
  KVX_MemPool();
  ~KVX_MemPool() override;
  KVX_MemPool(const KVX_MemPool&) = delete;
  KVX_MemPool& operator=(const KVX_MemPool&) = delete;

  virtual int Init() = 0;
  virtual int ClearAll() = 0;
  virtual int Reset() = 0;
  virtual void* AllocBuffer(uint32_t length) = 0;
  virtual int ReleaseBuffer(void* buffer) = 0;
  virtual uint64_t GetAllocatedLength() = 0;

  int IsValid() const { return m_valid; }
  // The pool owns the event, so the pointer must not outlive the pool.
  KVX_Event* GetReady() { return &m_ready; }

 protected:
  // The constructor replaces this 1 with the validity of m_ready.
  int m_valid = 1;

 private:
  KVX_Event m_ready;
};
