/*
 * Holds the texts of the monitor's measures and the ring of recent samples behind one chart line.
 * AddValue writes at the newest position and moves it around the ring; the GetValue and
 * GetLastValue calls read from it. The class takes no lock, so whoever shares a counter between
 * threads has to guard it.
 */
#include "libplinth/sys/KVX_SystemMonitorCounter.h"

namespace {

struct CounterText {
  uint32_t id;
  const char* name;
  const char* icon;
};

// A measure without a row here still collects values, but shows the fallback name and icon, so a
// new KVX_SYSMON constant needs its row too.
constexpr CounterText kCounters[] = {
    {KVX_SYSMON_CPU_USAGE, "CPU Usage", ":/images/cpu_usage_16px.png"},
    {KVX_SYSMON_USER_CPU_USAGE, "User CPU Usage", ":/images/cpu_usage_16px.png"},
    {KVX_SYSMON_KERNEL_CPU_USAGE, "Kernel CPU Usage", ":/images/cpu_usage_16px.png"},
    {KVX_SYSMON_TOTAL_MEMORY, "Total Memory", ":/images/mem_usage_16px.png"},
    {KVX_SYSMON_MEMORY_USAGE, "Memory Usage", ":/images/mem_usage_16px.png"},
    {KVX_SYSMON_USED_MEMORY, "Used Memory", ":/images/mem_usage_16px.png"},
    {KVX_SYSMON_FREE_MEMORY, "Free Memory", ":/images/mem_usage_16px.png"},
    {KVX_SYSMON_DISK_ACTIVITY, "Disk Activity", ":/images/disk_activity_16px.png"},
    {KVX_SYSMON_DISK_READ_ACTIVITY, "Disk Read Activity", ":/images/disk_activity_16px.png"},
    {KVX_SYSMON_DISK_WRITE_ACTIVITY, "Disk Write Activity", ":/images/disk_activity_16px.png"},
    {KVX_SYSMON_DISK_TRANSFER, "Disk Transfer", ":/images/disk_transfer_16px.png"},
    {KVX_SYSMON_DISK_READ_RATE, "Disk Read Rate", ":/images/disk_transfer_16px.png"},
    {KVX_SYSMON_DISK_WRITE_RATE, "Disk Write Rate", ":/images/disk_transfer_16px.png"},
    {KVX_SYSMON_DISK_IOPS, "Disk IOPS", ":/images/disk_iops_16px.png"},
    {KVX_SYSMON_DISK_READ_IOPS, "Disk Read IOPS", ":/images/disk_iops_16px.png"},
    {KVX_SYSMON_DISK_WRITE_IOPS, "Disk Write IOPS", ":/images/disk_iops_16px.png"},
    {KVX_SYSMON_TOTAL_DISK_SPACE, "Total Disk Space", ":/images/hard_disk_16px.png"},
    {KVX_SYSMON_DISK_SPACE_USAGE, "Disk Space Usage", ":/images/hard_disk_16px.png"},
    {KVX_SYSMON_USED_DISK_SPACE, "Used Disk Space", ":/images/hard_disk_16px.png"},
    {KVX_SYSMON_FREE_DISK_SPACE, "Free Disk Space", ":/images/hard_disk_16px.png"},
};

const CounterText* Find(uint32_t id) {
  for (const CounterText& counter : kCounters)
    if (counter.id == id) return &counter;
  return nullptr;
}

}  // namespace

const char* KVX_SystemMonitorCounter::GetName(uint32_t id) {
  const CounterText* counter = Find(id);
  return counter != nullptr ? counter->name : "INV";
}

const char* KVX_SystemMonitorCounter::GetIconName(uint32_t id) {
  const CounterText* counter = Find(id);
  return counter != nullptr ? counter->icon : ":/images/ram_disk_16px.png";
}

// position is a place in the ring, not an age. Once 60 values are held, the oldest sits at
// (GetLastPosition() + 1) % 60 and the walk from there ends at the newest.
const tagKVX_SYSTEM_COUNTER_VALUE* KVX_SystemMonitorCounter::GetValue(uint32_t position) const {
  if (position >= kMaxValues || m_count == 0) return nullptr;
  // Before the ring has wrapped only the first m_count positions hold values.
  if (m_count < kMaxValues && position >= m_count) return nullptr;
  return &m_values[position];
}

// Leaves *out untouched when it returns 0.
int KVX_SystemMonitorCounter::GetLastValue(tagKVX_SYSTEM_COUNTER_VALUE* out) const {
  if (m_count == 0 || out == nullptr) return 0;
  *out = m_values[m_last];
  return 1;
}

void KVX_SystemMonitorCounter::AddValue(double value, uint64_t time) {
  // The first value must land in position 0, so m_last moves only from the second on. The 60th
  // goes to 59, and the 61st wraps to 0 over the oldest.
  if (m_count > 0) m_last = (m_last + 1) % kMaxValues;
  m_values[m_last] = {value, time};
  if (m_count < kMaxValues) ++m_count;
}

double KVX_SystemMonitorCounter::GetNormalizedMaxValue() const {
  if (m_fixedMax) return m_fixedMaxValue;
  // A series that has seen nothing above 0 scales to the default, 100 unless changed, so a chart
  // is not scaled to 0.
  return m_maxValue != 0 ? m_maxValue : m_defaultMaxValue;
}
