#pragma once
// Samples this machine once a second (processor, memory and disk activity
// from /proc, and the space of the system disk) into the 60-value series of
// its report, for the server's status pages and clients. Readers hold LockReport
// while they look at the report.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/sys/KVX_SystemMonitorReport.h"

class KVX_SystemMonitor : public KVX_ThreadObj {
 public:
  KVX_SystemMonitor();
  ~KVX_SystemMonitor() override;

  // Starts sampling (status 11). flags and name are kept for callers; every
  // series is sampled. 0 when already sampling or the thread cannot start
  // (the errno code in *error).
  int StartProcess(uint32_t flags, const char* name, uint32_t* error = nullptr);
  // Stops and joins the sampling thread (status 10); the series stay. 1.
  int StopAll();
  uint32_t GetProcessStatus() const { return m_status.load(); }
  // Milliseconds between samples (1000 unless changed before a start).
  void SetInterval(uint32_t ms) { m_interval = ms; }

  void LockReport() { m_reportLock.lock(); }
  void UnlockReport() { m_reportLock.unlock(); }
  // Under LockReport.
  KVX_SystemMonitorReport* GetReport() { return &m_report; }

  // Takes one sample now (the sampling thread's step).
  int Sample();
  void ThreadFunc() override;

 private:
  struct CpuTimes {
    uint64_t user = 0, kernel = 0, idle = 0, total = 0;
  };
  struct DiskTimes {
    uint64_t reads = 0, writes = 0, readSectors = 0, writeSectors = 0;
    uint64_t readMs = 0, writeMs = 0, ioMs = 0;
  };
  static int ReadCpu(CpuTimes* out);
  static int ReadDisks(DiskTimes* out);
  void Add(uint32_t id, double value, uint64_t time, double fixedMax);

  std::atomic<uint32_t> m_status{10};
  uint32_t m_interval = 1000;
  std::mutex m_reportLock;
  KVX_SystemMonitorReport m_report;
  // The previous sample, for rates.
  int m_havePrevious = 0;
  uint64_t m_previousMs = 0;
  CpuTimes m_previousCpu;
  DiskTimes m_previousDisk;
};
