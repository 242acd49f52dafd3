#pragma once
// What the web interface remembers of a report while it shows it: the
// chart mode of its report browser.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_SizeReportDisplay : public KVX_Object {
 public:
  KVX_SizeReportDisplay(uint32_t reportId, uint32_t chartMode) : m_reportId(reportId), m_chartMode(chartMode) {}
  ~KVX_SizeReportDisplay() override;
  KVX_SizeReportDisplay(const KVX_SizeReportDisplay&) = delete;
  KVX_SizeReportDisplay& operator=(const KVX_SizeReportDisplay&) = delete;

  int IsValid() const { return m_valid; }
  uint32_t GetReportId() const { return m_reportId; }
  void SetReportId(uint32_t id) { m_reportId = id; }
  uint32_t GetChartMode() const { return m_chartMode; }
  void SetChartMode(uint32_t mode) { m_chartMode = mode; }

 private:
  int m_valid = 1;
  uint32_t m_reportId;
  uint32_t m_chartMode;
};
