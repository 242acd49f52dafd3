#pragma once
// The series a system monitor keeps; it owns its counters.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/sys/KVX_SystemMonitorCounter.h"

class KVX_SystemMonitorReport : public KVX_Object {
 public:
  KVX_SystemMonitorReport() = default;
  ~KVX_SystemMonitorReport() override;
  KVX_SystemMonitorReport(const KVX_SystemMonitorReport&) = delete;
  KVX_SystemMonitorReport& operator=(const KVX_SystemMonitorReport&) = delete;

  KVX_List<KVX_SystemMonitorCounter*>* GetCounters() { return &m_counters; }
  // A counter of that id (the one held when there is one already).
  int AddCounter(uint32_t id, KVX_SystemMonitorCounter** out);
  int GetCounter(uint32_t id, KVX_SystemMonitorCounter** out) const;
  // Values held by the first counter; 0 without counters.
  uint32_t GetTotalValues() const;

  // The newest value of that kind; 0 without such a counter or value.
  double GetCpuUsage() const { return LastOf(KVX_SYSMON_CPU_USAGE); }
  double GetFreeMemory() const { return LastOf(KVX_SYSMON_FREE_MEMORY); }
  double GetMemoryUsage() const { return LastOf(KVX_SYSMON_MEMORY_USAGE); }
  double GetDiskActivity() const { return LastOf(KVX_SYSMON_DISK_ACTIVITY); }
  double GetDiskReadActivity() const { return LastOf(KVX_SYSMON_DISK_READ_ACTIVITY); }
  double GetDiskWriteActivity() const { return LastOf(KVX_SYSMON_DISK_WRITE_ACTIVITY); }
  double GetDiskIops() const { return LastOf(KVX_SYSMON_DISK_IOPS); }
  double GetDiskReadIops() const { return LastOf(KVX_SYSMON_DISK_READ_IOPS); }
  double GetDiskWriteIops() const { return LastOf(KVX_SYSMON_DISK_WRITE_IOPS); }
  double GetDiskRate() const { return LastOf(KVX_SYSMON_DISK_TRANSFER); }
  double GetDiskReadRate() const { return LastOf(KVX_SYSMON_DISK_READ_RATE); }
  double GetDiskWriteRate() const { return LastOf(KVX_SYSMON_DISK_WRITE_RATE); }
  KVX_SystemMonitorCounter* GetDiskRateCounter() const;

 private:
  double LastOf(uint32_t id) const;

  KVX_List<KVX_SystemMonitorCounter*> m_counters;
};
