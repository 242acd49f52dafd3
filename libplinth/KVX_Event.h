#pragma once
#include <cstdint>
#include <memory>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Sync.h"
#include "libplinth/KVX_Types.h"

// Event around a platform event; callers test IsValid before use.
class KVX_Event : public KVX_Object {
 public:
  KVX_Event(int manualReset, int initialState);
  ~KVX_Event() override;
  KVX_Event(const KVX_Event&) = delete;
  KVX_Event& operator=(const KVX_Event&) = delete;

  int IsValid() const { return m_valid; }
  // 1 when signalled, 15 when ms passed first, 0 when invalid. A wait that
  // sees an auto-reset event consumes it.
  virtual uint32_t Wait(uint32_t ms);
  virtual int Set();
  virtual int Reset();

 private:
  int m_valid = 0;
  std::unique_ptr<KVX_VirtualEvent> m_event;
};
