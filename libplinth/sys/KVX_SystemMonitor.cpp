/*
 * Turns kernel counters into chart series. StartProcess starts a thread whose ThreadFunc calls
 * Sample and then waits one interval on the stop event, until StopAll ends it. Sample reads
 * processor, disk, memory and root volume figures, then takes the report lock and passes the
 * results through Add into the report. Levels such as used memory are stored as read, while rates
 * are differences from the previous sample, so the first sample after a start yields none.
 */
#include "libplinth/sys/KVX_SystemMonitor.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Volumes.h"
#include "libplinth/sys/KVX_MemoryStatus.h"

namespace {

// Intervals are measured on the steady clock, so a change of the system time cannot stretch or
// reverse them; KVX_GetAbsTime stamps the stored values instead.
uint64_t SteadyMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// 30 of 200 gives 15. A whole of 0 gives 0 instead of a division by zero, and a part above the
// whole is held at 100.
double Percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return 0;
  return std::min(100.0, 100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

// Whole disks only: a partition's activity is already its disk's, and
// loop and RAM devices are not disks.
bool IsWholeDisk(const char* name) {
  if (strncmp(name, "loop", 4) == 0 || strncmp(name, "ram", 3) == 0 || strncmp(name, "zram", 4) == 0) return false;
  // /sys/block lists sda but not its partition sda1, so stat fails for the partition and its
  // figures are not counted twice.
  std::string device = std::string("/sys/block/") + name;
  struct stat st;
  return stat(device.c_str(), &st) == 0;
}

}  // namespace

KVX_SystemMonitor::KVX_SystemMonitor() = default;

KVX_SystemMonitor::~KVX_SystemMonitor() { StopAll(); }

int KVX_SystemMonitor::StartProcess(uint32_t /*flags*/, const char* /*name*/, uint32_t* error) {
  if (m_status.load() == 11) {
    if (error) *error = 16;  // EBUSY
    return 0;
  }
  // Drops the sample of an earlier run, or the first rates would be averaged over the whole pause.
  // This must happen before the thread can run.
  m_havePrevious = 0;
  m_status.store(11);
  uint32_t code = 0;
  if (!Lock(&code)) {
    m_status.store(10);
    if (error) *error = code;
    return 0;
  }
  if (error) *error = 0;
  return 1;
}

int KVX_SystemMonitor::StopAll() {
  if (m_status.load() == 11) {
    Unlock("KVX_SystemMonitor::StopAll");
    Wait(KVX_INFINITE);
  }
  m_status.store(10);
  return 1;
}

void KVX_SystemMonitor::ThreadFunc() {
  KVX_Event* stop = GetStopEvent();
  do {
    // The first sample is taken at once. The stop event doubles as the timer: a wait that ends
    // without it leads to the next sample, and a stop cuts the interval short.
    Sample();
  } while (stop->Wait(m_interval) != KVX_WAIT_OK);
}

// The first line of /proc/stat sums all processors, in ticks since boot. Four fields are enough;
// the others stay 0 when absent. Waiting for I/O counts as idle, and stolen time enters the total
// alone.
int KVX_SystemMonitor::ReadCpu(CpuTimes* out) {
  FILE* file = fopen("/proc/stat", "re");
  if (file == nullptr) return 0;
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  const int fields = fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle,
                            &iowait, &irq, &softirq, &steal);
  fclose(file);
  if (fields < 4) return 0;
  out->user = user + nice;
  out->kernel = system + irq + softirq;
  out->idle = idle + iowait;
  out->total = out->user + out->kernel + out->idle + steal;
  return 1;
}

int KVX_SystemMonitor::ReadDisks(DiskTimes* out) {
  FILE* file = fopen("/proc/diskstats", "re");
  if (file == nullptr) return 0;
  *out = DiskTimes();
  char line[512];
  while (fgets(line, sizeof(line), file) != nullptr) {
    unsigned major = 0, minor = 0;
    char name[64] = {};
    unsigned long long v[11] = {};
    // Three leading fields and eleven counters make 14; a shorter line is skipped, and further
    // fields at its end are ignored.
    if (sscanf(line, " %u %u %63s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu", &major, &minor, name,
               &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]) < 14)
      continue;
    if (!IsWholeDisk(name)) continue;
    out->reads += v[0];
    out->readSectors += v[2];
    out->readMs += v[3];
    out->writes += v[4];
    out->writeSectors += v[6];
    out->writeMs += v[7];
    out->ioMs += v[9];
  }
  fclose(file);
  return 1;
}

// Call with m_reportLock held. A fixedMax above 0 sets the chart's ceiling; with 0 the series
// keeps the largest value seen so far as its maximum, so the scale grows but does not shrink.
void KVX_SystemMonitor::Add(uint32_t id, double value, uint64_t time, double fixedMax) {
  KVX_SystemMonitorCounter* counter = nullptr;
  if (!m_report.AddCounter(id, &counter) || counter == nullptr) return;
  counter->AddValue(value, time);
  if (fixedMax > 0)
    counter->SetFixedMaxValue(fixedMax);
  else if (value > counter->GetMaxValue())
    counter->SetMaxValue(value);
}

int KVX_SystemMonitor::Sample() {
  const uint64_t now = SteadyMs();
  const uint64_t when = KVX_GetAbsTime();
  CpuTimes cpu;
  DiskTimes disk;
  const int haveCpu = ReadCpu(&cpu);
  const int haveDisk = ReadDisks(&disk);
  uint64_t totalMemory = 0;
  uint64_t freeMemory = 0;
  uint32_t error = 0;
  const int haveMemory = KVX_GetMemoryStatus(&totalMemory, &freeMemory, &error);
  struct statvfs volume;
  const int haveVolume = statvfs("/", &volume) == 0;

  // Taken after the files are read, so readers of the report do not wait for that. It also guards
  // the previous sample used below.
  std::lock_guard<std::mutex> hold(m_reportLock);
  if (haveMemory) {
    const double total = static_cast<double>(totalMemory);
    const double used = static_cast<double>(totalMemory - std::min(freeMemory, totalMemory));
    Add(KVX_SYSMON_TOTAL_MEMORY, total, when, total);
    Add(KVX_SYSMON_MEMORY_USAGE, Percent(totalMemory - std::min(freeMemory, totalMemory), totalMemory), when, 100);
    Add(KVX_SYSMON_USED_MEMORY, used, when, total);
    Add(KVX_SYSMON_FREE_MEMORY, static_cast<double>(freeMemory), when, total);
  }
  if (haveVolume) {
    const tagKVX_DISK_SPACE space = KVX_DiskSpaceOf(volume);
    const uint64_t total = space.total;
    const uint64_t available = space.available;
    const uint64_t used = space.used;
    Add(KVX_SYSMON_TOTAL_DISK_SPACE, static_cast<double>(total), when, static_cast<double>(total));
    Add(KVX_SYSMON_DISK_SPACE_USAGE, KVX_DiskUsedPercent(used, available), when, 100);
    Add(KVX_SYSMON_USED_DISK_SPACE, static_cast<double>(used), when, static_cast<double>(total));
    Add(KVX_SYSMON_FREE_DISK_SPACE, static_cast<double>(available), when, static_cast<double>(total));
  }
  // Rates need two samples.
  if (m_havePrevious && now > m_previousMs) {
    // At least 1 here, so the divisions by seconds cannot meet 0.
    const uint64_t elapsedMs = now - m_previousMs;
    const double seconds = static_cast<double>(elapsedMs) / 1000.0;
    if (haveCpu && cpu.total > m_previousCpu.total) {
      const uint64_t total = cpu.total - m_previousCpu.total;
      const uint64_t idle = cpu.idle - std::min(m_previousCpu.idle, cpu.idle);
      const uint64_t user = cpu.user - std::min(m_previousCpu.user, cpu.user);
      const uint64_t kernel = cpu.kernel - std::min(m_previousCpu.kernel, cpu.kernel);
      // Usage is what was not idle. With total 1000, idle 700, user 200 and kernel 80 it is 30
      // percent, against 20 and 8; the missing 2 is stolen time.
      Add(KVX_SYSMON_CPU_USAGE, Percent(total - std::min(idle, total), total), when, 100);
      Add(KVX_SYSMON_USER_CPU_USAGE, Percent(user, total), when, 100);
      Add(KVX_SYSMON_KERNEL_CPU_USAGE, Percent(kernel, total), when, 100);
    }
    if (haveDisk) {
      auto delta = [](uint64_t now, uint64_t before) { return now >= before ? now - before : 0; };
      // The kernel counts sectors of 512 bytes whatever the disk's own sector size: 2048 sectors
      // in 1000 ms are 1048576 bytes per second.
      const double readBytes = static_cast<double>(delta(disk.readSectors, m_previousDisk.readSectors)) * 512.0;
      const double writeBytes = static_cast<double>(delta(disk.writeSectors, m_previousDisk.writeSectors)) * 512.0;
      const double reads = static_cast<double>(delta(disk.reads, m_previousDisk.reads));
      const double writes = static_cast<double>(delta(disk.writes, m_previousDisk.writes));
      Add(KVX_SYSMON_DISK_ACTIVITY, Percent(delta(disk.ioMs, m_previousDisk.ioMs), elapsedMs), when, 100);
      Add(KVX_SYSMON_DISK_READ_ACTIVITY, Percent(delta(disk.readMs, m_previousDisk.readMs), elapsedMs), when, 100);
      Add(KVX_SYSMON_DISK_WRITE_ACTIVITY, Percent(delta(disk.writeMs, m_previousDisk.writeMs), elapsedMs), when, 100);
      Add(KVX_SYSMON_DISK_TRANSFER, (readBytes + writeBytes) / seconds, when, 0);
      Add(KVX_SYSMON_DISK_READ_RATE, readBytes / seconds, when, 0);
      Add(KVX_SYSMON_DISK_WRITE_RATE, writeBytes / seconds, when, 0);
      Add(KVX_SYSMON_DISK_IOPS, (reads + writes) / seconds, when, 0);
      Add(KVX_SYSMON_DISK_READ_IOPS, reads / seconds, when, 0);
      Add(KVX_SYSMON_DISK_WRITE_IOPS, writes / seconds, when, 0);
    }
  }
  if (haveCpu) m_previousCpu = cpu;
  if (haveDisk) m_previousDisk = disk;
  m_previousMs = now;
  m_havePrevious = haveCpu || haveDisk;
  return haveCpu && haveMemory ? 1 : 0;
}
