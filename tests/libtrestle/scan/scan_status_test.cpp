// Status items of a scan, the engine's counters as texts, and the names of
// the performance and system monitor counters.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "common/scan_fixture.h"
#include "libplinth/sys/KVX_PerfMonCounter.h"
#include "libplinth/sys/KVX_PerfMonitor.h"
#include "libplinth/sys/KVX_SystemMonitorCounter.h"
#include "libplinth/sys/KVX_SystemMonitorReport.h"
#include "scan_util.h"

namespace {

// Sets an engine's counters by hand and checks the texts built from them, without a scan. The next
// test runs real scans of an empty folder in a thread with a narrowed processor mask and compares
// thread counts for several requests and performance modes. The last two check monitor counters
// alone: ids map to names, units and icons, values go into a ring of sixty, and a report reads the
// newest values of its counters.
TEST(ScanStatus, ItemsHaveTheirNamesIconsAndValues) {
  KVX_SizeManager engine(nullptr, nullptr, nullptr);
  engine.SetTotalDirs(12);
  engine.SetTotalFiles(345);
  engine.SetTotalSpace(1536);
  engine.SetProcessedDirs(13);
  engine.SetProcessedFiles(350);
  engine.SetProcessedSpace(2048);
  engine.SetExcludedDirs(1);
  engine.SetExcludedFiles(5);
  engine.SetExcludedSpace(512);
  // Milliseconds: 3723000 is 3723 seconds, or 1 hour, 2 minutes and 3 seconds, which item 1024
  // shows as 01:02:03.
  engine.SetProcessTime(3723000);
  engine.SetFilesPerSec(1234.4);
  engine.SetFileLimitHit(1);
  engine.GetProcessLog()->AddOperation("/x", "Cannot open directory: denied");
  engine.GetFileScanner()->SetCurrentDir("/data/projects");

  struct Item {
    uint32_t id;
    const char* name;
    const char* icon;
    // Sizes scale by 1024 with two decimals: 1536 / 1024 gives 1.50 KB, while 512 stays below one
    // KB and is printed as whole bytes. The rate loses its fraction, 1234.4 becoming 1234.
    const char* value;
  } items[] = {
      {1, "Current Dir", "folder_16px.png", "/data/projects"},
      {2, "Total Dirs", "folder_16px.png", "12"},
      {4, "Total Files", "file_attr_16px.png", "345"},
      {8, "Total Space", "hard_disk_16px.png", "1.50 KB"},
      {16, "Processed Dirs", "folder_16px.png", "13"},
      {32, "Processed Files", "file_attr_16px.png", "350"},
      {64, "Processed Space", "hard_disk_16px.png", "2.00 KB"},
      {1024, "Process Time", "time_16px.png", "01:02:03"},
      {2048, "Performance", "performance_16px.png", "1234 Files/Sec"},
      {4096, "Excluded Dirs", "lock_center_16px.png", "1"},
      {8192, "Excluded Files", "file_attr_16px.png", "5"},
      {16384, "Excluded Space", "hard_disk_16px.png", "512 Bytes"},
      {131072, "Errors", "file_action_16px.png", "1"},
      {1048576, "Limit Files", "file_action_16px.png", "1"},
      {2097152, "Limit Space", "file_action_16px.png", "0"},
  };
  // Ids are single bits, so the OR of the rows must equal the supported set; an id known to the
  // engine but not to the table fails the comparison.
  uint32_t mask = 0;
  for (const Item& item : items) {
    SCOPED_TRACE(item.id);
    mask |= item.id;
    EXPECT_STREQ(engine.GetStatusName(item.id), item.name);
    EXPECT_STREQ(engine.GetStatusIcon(item.id), item.icon);
    char value[260];
    EXPECT_EQ(engine.GetStatusValue(item.id, value, sizeof(value)), 1);
    EXPECT_STREQ(value, item.value);
  }
  EXPECT_EQ(engine.GetSupportedStatuses(), mask);
  EXPECT_EQ(mask, 0x327C7Fu);

  // Anything else: "NA" everywhere, and the value answers 0.
  for (uint32_t id : {0u, 3u, 128u, 256u, 512u, 0x8000u, 0x10000u, 0x40000u, 0x80000000u}) {
    // 3 joins the bits of two valid ids; the lookup takes one id and not a mask, so it is unknown
    // too.
    SCOPED_TRACE(id);
    EXPECT_STREQ(engine.GetStatusName(id), "NA");
    EXPECT_STREQ(engine.GetStatusIcon(id), "ask_16px.png");
    // Starts as x so that NA must have been written by the call, although it answers 0.
    char value[260] = "x";
    EXPECT_EQ(engine.GetStatusValue(id, value, sizeof(value)), 0);
    EXPECT_STREQ(value, "NA");
  }

  // A short buffer is never overrun; the directory gets half of it.
  char small[8];
  // Filled with a non-zero byte so that a missing terminator shows in the comparisons below. Half
  // of the 8 bytes is 4: /da and the terminator.
  memset(small, '#', sizeof(small));
  EXPECT_EQ(engine.GetStatusValue(1, small, sizeof(small)), 1);
  EXPECT_STREQ(small, "/da");
  EXPECT_EQ(engine.GetStatusValue(1024, small, 4), 1);
  EXPECT_STREQ(small, "01:");

  uint32_t ids[24];
  const uint32_t expected[] = {2, 4, 8, 4096, 8192, 16384, 1024, 2048, 131072};
  // The order is the list's own, not numeric. A smaller count must stop the test here, because the
  // loop would read entries of ids that were never filled.
  ASSERT_EQ(engine.GetDefaultStatusList(ids, 24), 9u);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(ids[i], expected[i]);

  engine.UpdateStatusString();
  EXPECT_STREQ(engine.GetStatusString(), "Total: 1.50 KB, Files: 345");

  // A scanner without a command or workers answers 0.
  KVX_FileScanner scanner;
  EXPECT_EQ(scanner.GetFileDelay(), 0u);
  EXPECT_EQ(scanner.GetTaskCount(), 0u);
}

// Run in a thread confined to at most two processors: the default and the
// limit follow the processors the process may use, not those the machine has.
TEST(ScanStatus, ThreadLimitFollowsTheProcessors) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  cpu_set_t some;
  CPU_ZERO(&some);
  uint32_t cpus = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &some);
    ++cpus;
  }
  ASSERT_GT(cpus, 0u);
  QvScanTempDir dir;
  // Affinity belongs to a thread on Linux, and threads it starts later inherit it. A separate
  // thread therefore confines the scan workers while the thread running the tests keeps its full
  // mask.
  std::thread confined([&] {
    ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
    const uint32_t most = cpus * 4;
    EXPECT_EQ(KVP_GetMaxProcThreads(0), most);

    // Following the machine, workers up to the limit wait for a cold cache
    // (an empty folder never calls them in).
    struct Case {
      uint32_t asked;  // UINT32_MAX: the command's default
      uint32_t perf;
      uint32_t threads;
      // With two processors the limit is 8: asking for 0 gives 2 threads but 8 workers, while
      // asking for 6 gives exactly 6 and 100000 is cut to 8.
      uint32_t workers;
      // Full mode activates as many as threads, medium half of them but at least one (6 gives 3, 1
      // gives 1), low just one.
      uint32_t active;
    } cases[] = {
        {6, KVX_PERF_FULL, 6, 6, 6},
        {6, KVX_PERF_MEDIUM, 6, 6, 3},
        {1, KVX_PERF_MEDIUM, 1, 1, 1},
        {6, KVX_PERF_LOW, 6, 6, 1},
        {0, KVX_PERF_FULL, cpus, most, cpus},
        {UINT32_MAX, KVX_PERF_FULL, cpus, most, cpus},
        {UINT32_MAX, KVX_PERF_LOW, cpus, most, 1},
        {100000, KVX_PERF_FULL, most, most, most},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.asked);
      KVX_SizeCommand command(nullptr);
      command.AddInputDir(dir.Path().c_str());
      if (c.asked != UINT32_MAX) command.SetMaxScanThreads(c.asked);
      command.SetPerfMode(c.perf);
      KVX_SizeManager engine(nullptr, nullptr, nullptr);
      ASSERT_EQ(QvScan(&engine, &command), KVX_PROC_COMPLETED);
      EXPECT_EQ(engine.GetScanThreads(), c.threads);
      EXPECT_EQ(engine.GetFileScanner()->GetScannerList()->Count(), c.workers);
      EXPECT_EQ(engine.GetFileScanner()->GetActiveThreads(), c.active);
    }
  });
  // The thread uses this function's locals by reference, so it must end before they do.
  confined.join();
}

TEST(MonitorCounters, PerformanceCountersHaveTheSystemNames) {
  struct Counter {
    uint32_t id;
    const char* name;
    const char* object;
    // 0 goes with percentages, 1 with bytes, 2 with bytes per second, 3 with operations per
    // second, and 0xFFFFFFFF with an unknown id.
    uint32_t units;
  } counters[] = {
      {1, "% Processor Time", "Processor", 0},
      {2, "% User Time", "Processor", 0},
      {4, "% Privileged Time", "Processor", 0},
      {16, "% Committed Bytes In Use", "Memory", 0},
      {64, "Available Bytes", "Memory", 1},
      {128, "% Disk Time", "LogicalDisk", 0},
      {256, "% Disk Read Time", "LogicalDisk", 0},
      {512, "% Disk Write Time", "LogicalDisk", 0},
      {1024, "Disk Bytes/sec", "LogicalDisk", 2},
      {2048, "Disk Read Bytes/sec", "LogicalDisk", 2},
      {4096, "Disk Write Bytes/sec", "LogicalDisk", 2},
      {8192, "Disk Transfers/sec", "LogicalDisk", 3},
      {16384, "Disk Reads/sec", "LogicalDisk", 3},
      {32768, "Disk Writes/sec", "LogicalDisk", 3},
      {8, "INV", "INV", 0xFFFFFFFFu},
      {65536, "INV", "INV", 0xFFFFFFFFu},
  };
  KVX_PerfMonitor monitor;
  for (const Counter& c : counters) {
    SCOPED_TRACE(c.id);
    KVX_PerfMonCounter counter(c.id);
    EXPECT_STREQ(counter.GetCounterName(), c.name);
    EXPECT_STREQ(counter.GetObjectName(), c.object);
    EXPECT_EQ(counter.GetUnits(), c.units);
    // Ids 8 and 65536 have no name, yet adding them must succeed as well.
    ASSERT_TRUE(monitor.AddCounter(c.id, nullptr));
  }
  KVX_PerfMonCounter* found = nullptr;
  ASSERT_TRUE(monitor.GetCounter(2048, &found));
  found->SetValue(12.5);
  // A second lookup must see 12.5, which shows that GetCounter hands out the stored counter and
  // not a copy.
  ASSERT_TRUE(monitor.GetCounter(2048, &found));
  EXPECT_EQ(found->GetValue(), 12.5);
  // Ids 1 and 2 were both added, but 3 matches neither: a lookup compares the whole id. The
  // failure also clears the pointer left from before.
  EXPECT_FALSE(monitor.GetCounter(3, &found));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(monitor.IsQueryInitialized(), 0);
  EXPECT_EQ(monitor.IsAddEnglishCounterAvailable(), 0);
}

TEST(MonitorCounters, SystemCountersNameTheirSeriesAndKeepSixtyValues) {
  struct Counter {
    uint32_t id;
    const char* name;
    const char* icon;
  } counters[] = {
      {1, "CPU Usage", ":/images/cpu_usage_16px.png"},
      {2, "User CPU Usage", ":/images/cpu_usage_16px.png"},
      {4, "Kernel CPU Usage", ":/images/cpu_usage_16px.png"},
      {8, "Total Memory", ":/images/mem_usage_16px.png"},
      {16, "Memory Usage", ":/images/mem_usage_16px.png"},
      {32, "Used Memory", ":/images/mem_usage_16px.png"},
      {64, "Free Memory", ":/images/mem_usage_16px.png"},
      {128, "Disk Activity", ":/images/disk_activity_16px.png"},
      {256, "Disk Read Activity", ":/images/disk_activity_16px.png"},
      {512, "Disk Write Activity", ":/images/disk_activity_16px.png"},
      {1024, "Disk Transfer", ":/images/disk_transfer_16px.png"},
      {2048, "Disk Read Rate", ":/images/disk_transfer_16px.png"},
      {4096, "Disk Write Rate", ":/images/disk_transfer_16px.png"},
      {8192, "Disk IOPS", ":/images/disk_iops_16px.png"},
      {16384, "Disk Read IOPS", ":/images/disk_iops_16px.png"},
      {32768, "Disk Write IOPS", ":/images/disk_iops_16px.png"},
      {65536, "Total Disk Space", ":/images/hard_disk_16px.png"},
      {131072, "Disk Space Usage", ":/images/hard_disk_16px.png"},
      {262144, "Used Disk Space", ":/images/hard_disk_16px.png"},
      {524288, "Free Disk Space", ":/images/hard_disk_16px.png"},
      {3, "INV", ":/images/ram_disk_16px.png"},
      {1048576, "INV", ":/images/ram_disk_16px.png"},
  };
  for (const Counter& c : counters) {
    SCOPED_TRACE(c.id);
    KVX_SystemMonitorCounter counter(c.id);
    EXPECT_STREQ(counter.GetName(), c.name);
    EXPECT_STREQ(counter.GetIconName(), c.icon);
  }

  KVX_SystemMonitorCounter counter(KVX_SYSMON_CPU_USAGE);
  tagKVX_SYSTEM_COUNTER_VALUE last;
  EXPECT_EQ(counter.GetMaxValueCount(), 60u);
  EXPECT_EQ(counter.GetLastValue(), 0.0);
  // The plain call answers 0.0 for an empty counter, just as for a real zero; this overload tells
  // the two apart.
  EXPECT_FALSE(counter.GetLastValue(&last));
  EXPECT_EQ(counter.GetValue(0), nullptr);
  // Value and time are both i, so 65 additions to 60 slots leave 6 to 65.
  for (int i = 1; i <= 65; ++i) counter.AddValue(i, static_cast<uint64_t>(i));
  EXPECT_EQ(counter.GetValueCount(), 60u);
  EXPECT_EQ(counter.GetLastValue(), 65.0);
  ASSERT_TRUE(counter.GetLastValue(&last));
  EXPECT_EQ(last.time, 65u);
  ASSERT_NE(counter.GetValue(counter.GetLastPosition()), nullptr);
  EXPECT_EQ(counter.GetValue(counter.GetLastPosition())->value, 65.0);
  // The ring dropped the five oldest: the slot after the newest holds 6.
  EXPECT_EQ(counter.GetValue((counter.GetLastPosition() + 1) % 60)->value, 6.0);
  // Positions run from 0 to 59; one past the end gives null.
  EXPECT_EQ(counter.GetValue(60), nullptr);

  // A fixed maximum wins over the others, even when it is 0 or lies below the 250 set as maximum.
  // Without one, a maximum of 0 falls back to the default 100, and 250 is used as it is.
  struct Max {
    double max;
    double defaultMax;
    bool fixed;
    double fixedMax;
    double normalized;
  } maxes[] = {{0, 100, false, 0, 100}, {250, 100, false, 0, 250}, {250, 100, true, 80, 80}, {0, 40, true, 0, 0}};
  for (const Max& m : maxes) {
    KVX_SystemMonitorCounter one(KVX_SYSMON_DISK_IOPS);
    one.SetMaxValue(m.max);
    one.SetDefaultMaxValue(m.defaultMax);
    if (m.fixed) one.SetFixedMaxValue(m.fixedMax);
    EXPECT_EQ(one.GetNormalizedMaxValue(), m.normalized);
  }

  KVX_SystemMonitorReport report;
  EXPECT_EQ(report.GetTotalValues(), 0u);
  EXPECT_EQ(report.GetCpuUsage(), 0.0);
  KVX_SystemMonitorCounter* cpu = nullptr;
  KVX_SystemMonitorCounter* rate = nullptr;
  ASSERT_TRUE(report.AddCounter(KVX_SYSMON_CPU_USAGE, &cpu));
  ASSERT_TRUE(report.AddCounter(KVX_SYSMON_DISK_TRANSFER, &rate));
  cpu->AddValue(42, 1);
  cpu->AddValue(43, 2);
  rate->AddValue(1e6, 1);
  // The two counters hold 2 values and 1 value, so the total of 2 is not their sum.
  EXPECT_EQ(report.GetTotalValues(), 2u);
  EXPECT_EQ(report.GetCpuUsage(), 43.0);
  EXPECT_EQ(report.GetDiskRate(), 1e6);
  EXPECT_EQ(report.GetDiskRateCounter(), rate);
  // No memory counter was added, and that reads as 0, not as a failure.
  EXPECT_EQ(report.GetFreeMemory(), 0.0);
}

}  // namespace
