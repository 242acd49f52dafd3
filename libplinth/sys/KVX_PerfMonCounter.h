#pragma once
// One performance counter of the operating system, named by a bit value,
// with its last sampled value.
#include <cstdint>

#include "libplinth/KVX_Object.h"

class KVX_PerfMonCounter : public KVX_Object {
 public:
  explicit KVX_PerfMonCounter(uint32_t id = 0) : m_id(id) {}
  ~KVX_PerfMonCounter() override = default;
  KVX_PerfMonCounter(const KVX_PerfMonCounter&) = default;
  KVX_PerfMonCounter& operator=(const KVX_PerfMonCounter&) = default;

  uint32_t GetId() const { return m_id; }
  void SetId(uint32_t id) { m_id = id; }
  double GetValue() const { return m_value; }
  void SetValue(double value) { m_value = value; }

  const char* GetCounterName() const { return GetCounterName(m_id); }
  const char* GetObjectName() const { return GetObjectName(m_id); }
  uint32_t GetUnits() const { return GetUnits(m_id); }

  // "INV" for an unknown id; units: 0 percent, 1 bytes, 2 bytes per second,
  // 3 operations per second, 4294967295 for an unknown id.
  static const char* GetCounterName(uint32_t id);
  static const char* GetObjectName(uint32_t id);
  static uint32_t GetUnits(uint32_t id);

 private:
  uint32_t m_id;
  double m_value = 0;
};
