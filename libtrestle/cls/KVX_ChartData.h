#pragma once
// One chart: named values with their share of the whole, in the order they
// were added (or by value once CalcChartData sorted them). The display list
// is what a chart draws: the values in order but those of 0, the ones that
// do not fit merged into one remainder entry "Other". It points into the value list
// and is empty until InitDisplayList fills it.
#include <cstdint>
#include <string>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

struct tagKVX_CHART_VALUE {
  char name[KVX_NAME_SIZE];
  uint64_t value;
  double percent;  // of the chart's total, 0 to 100
  double delta;    // correction of the share a pie draws (small slices kept visible)
};

// The most a footer typed in the chart options holds: room for a host, the
// date and time of an analysis and a path to the kernel's 4,095 bytes. A
// footer the client builds is kept whole, whatever its length.
constexpr size_t KVX_CHART_FOOTER_BYTES = 8191;

// Name of the remainder entry of a display list; a value whose name holds
// it is drawn in greys.
#define KVX_CHART_OTHER "Other"

class KVX_ChartData : public KVX_Object {
 public:
  KVX_ChartData();
  ~KVX_ChartData() override;
  KVX_ChartData(const KVX_ChartData&) = delete;
  KVX_ChartData& operator=(const KVX_ChartData&) = delete;

  uint32_t GetChartId() const { return m_chartId; }
  void SetChartId(uint32_t id) { m_chartId = id; }
  const char* GetName() const { return m_name; }
  void SetName(const char* name);
  const char* GetTitle() const { return m_title; }
  void SetTitle(const char* title);
  // The line under the title (a chart window may set its own).
  const char* GetHeader() const { return m_header; }
  void SetHeader(const char* header);
  // The footer is kept whole (no record of its own to cut it).
  const char* GetFooter() const { return m_footer.c_str(); }
  void SetFooter(const char* footer);
  // What the values count ("Disk Space Usage", "Number Of Files").
  const char* GetValueLabel() const { return m_valueLabel; }
  void SetValueLabel(const char* label);
  KVX_List<tagKVX_CHART_VALUE*>* GetValueList() { return &m_values; }
  KVX_List<tagKVX_CHART_VALUE*>* GetDisplayList() { return &m_display; }
  uint32_t GetValueCount() const { return m_values.Count(); }
  uint32_t GetClsMode() const { return m_clsMode; }
  void SetClsMode(uint32_t mode) { m_clsMode = mode; }
  // 0 disk space, 1 number of files.
  uint32_t GetChartMode() const { return m_chartMode; }
  void SetChartMode(uint32_t mode) { m_chartMode = mode; }

  // Appends a value (the name cut to 259 bytes on a character boundary).
  int AddValue(const char* name, uint64_t value, double percent);
  // Removes every value; names and modes stay.
  int ClearAll();
  // Sets each value's percent of the values' sum (every percent 0 when the
  // sum is 0) and clears the deltas; sortByValue orders the values largest
  // first (equal values keep their order). With more than maxValues values
  // the smallest beyond the first maxValues - 1 are merged into one "Other"
  // value at the end (0xFFFFFFFF: no limit). 1.
  int CalcChartData(uint32_t maxValues, int sortByValue);
  // Rebuilds the display list with at most maxEntries entries from the
  // values that are not 0 (a value of 0 is neither drawn nor listed): every
  // such value when they fit, else the first maxEntries - 1 and a remainder
  // entry "Other" holding the sum and share of the rest; maxEntries 0 leaves
  // it empty. 0 only when memory fails.
  int InitDisplayList(uint32_t maxEntries);
  uint32_t GetDisplayCount() const { return m_display.Count(); }

 private:
  uint32_t m_chartId = KVX_NO_ID;
  char m_name[KVX_NAME_SIZE] = {};
  char m_title[KVX_NAME_SIZE] = {};
  char m_header[KVX_NAME_SIZE] = {};
  std::string m_footer;
  char m_valueLabel[KVX_NAME_SIZE] = {};
  KVX_List<tagKVX_CHART_VALUE*> m_values;
  KVX_List<tagKVX_CHART_VALUE*> m_display;
  tagKVX_CHART_VALUE m_remainder = {};
  uint32_t m_clsMode = 0;
  uint32_t m_chartMode = 0;
};
