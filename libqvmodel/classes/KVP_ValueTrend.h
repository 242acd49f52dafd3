#pragma once
// A value with its history and trend, kept with the classification records.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

// One value of the history: when it was taken and what it was.
struct tagKVX_TREND_VALUE {
  uint64_t time;  // absolute time
  double value;
};

class KVP_ValueTrend : public KVX_Object {
 public:
  KVP_ValueTrend();
  ~KVP_ValueTrend() override;
  // A copy has its own history.
  KVP_ValueTrend(const KVP_ValueTrend& other);
  KVP_ValueTrend& operator=(const KVP_ValueTrend& other);

  int IsValid() const { return m_valid; }
  uint32_t GetStatusCode() const { return m_statusCode; }
  void SetStatusCode(uint32_t code) { m_statusCode = code; }
  double GetStatusTrend() const { return m_statusTrend; }
  void SetStatusTrend(double trend) { m_statusTrend = trend; }
  const char* GetTrendString() const { return m_trendString; }
  void SetTrendString(const char* text);
  // The newest value, null before the first.
  tagKVX_TREND_VALUE* GetLastValue() const { return m_lastValue; }
  // Oldest first; the trend owns its values.
  KVX_List<tagKVX_TREND_VALUE*>* GetValues() { return &m_values; }

  // Appends a value, which becomes the last one.
  int AddValue(uint64_t time, double value);
  int ClearValues();

  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int CopyValuesFrom(const KVP_ValueTrend& other);

  int m_valid = 1;
  uint32_t m_statusCode = 0;
  double m_statusTrend = 0;
  char m_trendString[KVX_NAME_SIZE] = {};
  tagKVX_TREND_VALUE* m_lastValue = nullptr;
  KVX_List<tagKVX_TREND_VALUE*> m_values;
};
