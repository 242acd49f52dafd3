#pragma once
// The progress object that only stores what its owner tells it (network
// disks use it). The owner's thread writes while pollers read: numbers are
// atomic and the status text is guarded.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Types.h"

class KVX_ProgressObjEx : public KVX_ProgressObj, public KVX_Object {
 public:
  // Idle (10), progress 0, empty status text.
  KVX_ProgressObjEx();
  ~KVX_ProgressObjEx() override;
  KVX_ProgressObjEx(const KVX_ProgressObjEx& other);
  KVX_ProgressObjEx& operator=(const KVX_ProgressObjEx& other);

  int IsValid() const { return m_valid; }

  uint32_t GetProgress() override { return m_progress.load(std::memory_order_relaxed); }
  void SetProgress(uint32_t progress) override { m_progress.store(progress, std::memory_order_relaxed); }
  uint32_t GetProcessStatus() override { return m_status.load(std::memory_order_acquire); }
  void SetProcessStatus(uint32_t status) override { m_status.store(status, std::memory_order_release); }
  // A copy owned by the calling thread, valid until its next call here.
  const char* GetStatusString() override;
  // Cut at a UTF-8 boundary to fit; null gives "".
  void SetStatusString(const char* text) override;
  void Destroy() override { delete this; }

 private:
  int m_valid = 1;
  std::atomic<uint32_t> m_status{10};
  std::atomic<uint32_t> m_progress{0};
  mutable std::mutex m_textLock;
  char m_statusString[KVX_NAME_SIZE] = {};
};
