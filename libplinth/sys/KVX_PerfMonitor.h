#pragma once
// The performance counters a monitor samples; it owns them.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/sys/KVX_PerfMonCounter.h"

class KVX_PerfMonitor : public KVX_Object {
 public:
  KVX_PerfMonitor() = default;
  ~KVX_PerfMonitor() override;
  KVX_PerfMonitor(const KVX_PerfMonitor&) = delete;
  KVX_PerfMonitor& operator=(const KVX_PerfMonitor&) = delete;

  KVX_List<KVX_PerfMonCounter*>* GetCounters() { return &m_counters; }
  // A counter of that id (the one held when there is one already).
  int AddCounter(uint32_t id, KVX_PerfMonCounter** out);
  // 1 and the counter of that id, or 0.
  int GetCounter(uint32_t id, KVX_PerfMonCounter** out) const;
  int IsQueryInitialized() const { return m_queryInitialized; }
  void SetQueryInitialized(int flag) { m_queryInitialized = flag ? 1 : 0; }
  int IsAddEnglishCounterAvailable() const { return m_addCounterAvailable; }
  void SetAddEnglishCounterAvailable(int flag) { m_addCounterAvailable = flag ? 1 : 0; }

 private:
  KVX_List<KVX_PerfMonCounter*> m_counters;
  int m_queryInitialized = 0;
  int m_addCounterAvailable = 0;
};
