#pragma once
// One series of a system monitor: the last 60 samples of one measure, named
// by a bit value, with the maximum a chart scales to.
#include <cstdint>

#include "libplinth/KVX_Object.h"

constexpr uint32_t KVX_SYSMON_CPU_USAGE = 0x1;
constexpr uint32_t KVX_SYSMON_USER_CPU_USAGE = 0x2;
constexpr uint32_t KVX_SYSMON_KERNEL_CPU_USAGE = 0x4;
constexpr uint32_t KVX_SYSMON_TOTAL_MEMORY = 0x8;
constexpr uint32_t KVX_SYSMON_MEMORY_USAGE = 0x10;
constexpr uint32_t KVX_SYSMON_USED_MEMORY = 0x20;
constexpr uint32_t KVX_SYSMON_FREE_MEMORY = 0x40;
constexpr uint32_t KVX_SYSMON_DISK_ACTIVITY = 0x80;
constexpr uint32_t KVX_SYSMON_DISK_READ_ACTIVITY = 0x100;
constexpr uint32_t KVX_SYSMON_DISK_WRITE_ACTIVITY = 0x200;
constexpr uint32_t KVX_SYSMON_DISK_TRANSFER = 0x400;
constexpr uint32_t KVX_SYSMON_DISK_READ_RATE = 0x800;
constexpr uint32_t KVX_SYSMON_DISK_WRITE_RATE = 0x1000;
constexpr uint32_t KVX_SYSMON_DISK_IOPS = 0x2000;
constexpr uint32_t KVX_SYSMON_DISK_READ_IOPS = 0x4000;
constexpr uint32_t KVX_SYSMON_DISK_WRITE_IOPS = 0x8000;
constexpr uint32_t KVX_SYSMON_TOTAL_DISK_SPACE = 0x10000;
constexpr uint32_t KVX_SYSMON_DISK_SPACE_USAGE = 0x20000;
constexpr uint32_t KVX_SYSMON_USED_DISK_SPACE = 0x40000;
constexpr uint32_t KVX_SYSMON_FREE_DISK_SPACE = 0x80000;

struct tagKVX_SYSTEM_COUNTER_VALUE {
  double value;
  uint64_t time;  // absolute time of the sample
};

class KVX_SystemMonitorCounter : public KVX_Object {
 public:
  static constexpr uint32_t kMaxValues = 60;

  explicit KVX_SystemMonitorCounter(uint32_t id = 0) : m_id(id) {}
  ~KVX_SystemMonitorCounter() override = default;
  KVX_SystemMonitorCounter(const KVX_SystemMonitorCounter&) = default;
  KVX_SystemMonitorCounter& operator=(const KVX_SystemMonitorCounter&) = default;

  uint32_t GetId() const { return m_id; }
  const char* GetName() const { return GetName(m_id); }
  const char* GetIconName() const { return GetIconName(m_id); }
  // "INV" and ":/images/ram_disk_16px.png" for an unknown id.
  static const char* GetName(uint32_t id);
  static const char* GetIconName(uint32_t id);

  uint32_t GetMaxValueCount() const { return kMaxValues; }
  uint32_t GetValueCount() const { return m_count; }
  // Ring position of the newest value.
  uint32_t GetLastPosition() const { return m_last; }
  // The record at that ring position (0 to 59); null for a position that
  // holds no value yet.
  const tagKVX_SYSTEM_COUNTER_VALUE* GetValue(uint32_t position) const;
  // The newest value, 0 when none is held.
  double GetLastValue() const { return m_count > 0 ? m_values[m_last].value : 0; }
  int GetLastValue(tagKVX_SYSTEM_COUNTER_VALUE* out) const;
  // Adds a sample; the oldest of 60 makes room.
  void AddValue(double value, uint64_t time);

  double GetMaxValue() const { return m_maxValue; }
  void SetMaxValue(double value) { m_maxValue = value; }
  double GetDefaultMaxValue() const { return m_defaultMaxValue; }
  void SetDefaultMaxValue(double value) { m_defaultMaxValue = value; }
  double GetFixedMaxValue() const { return m_fixedMaxValue; }
  int IsFixedMaxValue() const { return m_fixedMax; }
  void SetFixedMaxValue(double value) {
    m_fixedMaxValue = value;
    m_fixedMax = 1;
  }
  // The fixed maximum when set, else the maximum unless 0, else the default.
  double GetNormalizedMaxValue() const;

 private:
  uint32_t m_id;
  tagKVX_SYSTEM_COUNTER_VALUE m_values[kMaxValues] = {};
  uint32_t m_count = 0;
  uint32_t m_last = 0;
  double m_maxValue = 0;
  double m_defaultMaxValue = 100;
  double m_fixedMaxValue = 0;
  int m_fixedMax = 0;
};
