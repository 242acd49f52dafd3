// The server's system monitor: sampling runs while it is started, fills the
// series it keeps (never more than 60 values each) and stops on request.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "libplinth/sys/KVX_SystemMonitor.h"

namespace {

// Reads the count and the last value under one report lock, so both belong to the same moment. A
// counter the report does not have gives a count of 0 and a last value of -1.
uint32_t Values(KVX_SystemMonitor* monitor, uint32_t id, double* last) {
  monitor->LockReport();
  KVX_SystemMonitorCounter* counter = nullptr;
  const uint32_t count = monitor->GetReport()->GetCounter(id, &counter) ? counter->GetValueCount() : 0;
  if (last != nullptr) *last = counter != nullptr ? counter->GetLastValue() : -1;
  monitor->UnlockReport();
  return count;
}

TEST(SystemMonitor, SamplesWhileStartedIntoSeriesOfSixty) {
  KVX_SystemMonitor monitor;
  monitor.SetInterval(5);
  EXPECT_EQ(monitor.GetProcessStatus(), 10u);
  uint32_t error = 0;
  ASSERT_EQ(monitor.StartProcess(0, "", &error), 1);
  EXPECT_EQ(monitor.GetProcessStatus(), 11u);
  EXPECT_EQ(monitor.StartProcess(0, "", &error), 0);  // samples once only

  // Rates need two samples; after many more, every series is full and capped.
  for (int i = 0; i < 2000 && Values(&monitor, KVX_SYSMON_CPU_USAGE, nullptr) < 60; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Leaves time for samples beyond the sixtieth, so that the exact counts of 60 below test the cap
  // and not just the filling.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Stopped before the values are checked, so the series do not move between one read and the
  // next.
  ASSERT_EQ(monitor.StopAll(), 1);
  EXPECT_EQ(monitor.GetProcessStatus(), 10u);

  struct Series {
    uint32_t id;
    double low;
    double high;
  };
  double total = 0;
  // Read before the table is built, because the total is the upper bound for free and used memory
  // there.
  ASSERT_EQ(Values(&monitor, KVX_SYSMON_TOTAL_MEMORY, &total), 60u);
  const Series series[] = {
      {KVX_SYSMON_CPU_USAGE, 0, 100},        {KVX_SYSMON_USER_CPU_USAGE, 0, 100},
      {KVX_SYSMON_KERNEL_CPU_USAGE, 0, 100}, {KVX_SYSMON_MEMORY_USAGE, 0, 100},
      {KVX_SYSMON_FREE_MEMORY, 1, total},    {KVX_SYSMON_USED_MEMORY, 1, total},
      {KVX_SYSMON_DISK_ACTIVITY, 0, 100},    {KVX_SYSMON_DISK_READ_RATE, 0, 1e12},
      {KVX_SYSMON_DISK_IOPS, 0, 1e9},        {KVX_SYSMON_DISK_SPACE_USAGE, 0, 100},
  };
  for (const Series& s : series) {
    // Starts below every lower bound in the table.
    double last = -1;
    EXPECT_EQ(Values(&monitor, s.id, &last), 60u) << KVX_SystemMonitorCounter::GetName(s.id);
    EXPECT_GE(last, s.low) << KVX_SystemMonitorCounter::GetName(s.id);
    EXPECT_LE(last, s.high) << KVX_SystemMonitorCounter::GetName(s.id);
  }
  // Stopped means stopped: no sample comes after.
  const uint32_t before = Values(&monitor, KVX_SYSMON_CPU_USAGE, nullptr);
  monitor.LockReport();
  KVX_SystemMonitorCounter* cpu = nullptr;
  monitor.GetReport()->GetCounter(KVX_SYSMON_CPU_USAGE, &cpu);
  // A full series keeps a count of 60 even if another sample arrives, so the count alone could not
  // reveal one; the position is compared as well.
  const uint32_t position = cpu->GetLastPosition();
  monitor.UnlockReport();
  // The report is unlocked during the sleep, so a sampler still running would not be held back by
  // this test.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Values(&monitor, KVX_SYSMON_CPU_USAGE, nullptr), before);
  monitor.LockReport();
  EXPECT_EQ(cpu->GetLastPosition(), position);
  monitor.UnlockReport();
}

}  // namespace
