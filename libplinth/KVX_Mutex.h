#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Sync.h"
#include "libplinth/KVX_Types.h"

// Lock around a platform mutex; callers test IsValid before use.
class KVX_Mutex : public KVX_Object {
 public:
  KVX_Mutex();
  ~KVX_Mutex() override;
  KVX_Mutex(const KVX_Mutex&) = delete;
  KVX_Mutex& operator=(const KVX_Mutex&) = delete;

  int IsValid() const { return m_valid; }
  // 1 when the lock is held, 15 when ms passed first, 0 when invalid.
  virtual uint32_t Wait(uint32_t ms = KVX_INFINITE);
  virtual int Release();

 private:
  int m_valid = 0;
  std::unique_ptr<KVX_VirtualMutex> m_mutex;
};

// Holds a std::mutex for its scope when there is one; objects that may run
// without the owner's state lock (tests, the tool) pass nullptr.
class KVX_OptionalLock {
 public:
  explicit KVX_OptionalLock(std::mutex* lock) : m_lock(lock) {
    if (m_lock != nullptr) m_lock->lock();
  }
  ~KVX_OptionalLock() {
    if (m_lock != nullptr) m_lock->unlock();
  }
  KVX_OptionalLock(const KVX_OptionalLock&) = delete;
  KVX_OptionalLock& operator=(const KVX_OptionalLock&) = delete;

 private:
  std::mutex* m_lock;
};
