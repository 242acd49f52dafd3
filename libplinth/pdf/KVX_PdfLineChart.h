#pragma once
// A line chart block of a PDF document: a value axis from the set minimum
// to the maximum with a suffix on its labels, the values in order with their
// labels along the bottom, and a legend box of name/value fields at the
// right. A chart without values draws its axes and legend.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_Object.h"

class KVX_PdfDocument;

class KVX_PdfLineChart : public KVX_Object {
 public:
  // width: percent of the page's content width (0 or over 100: 100).
  KVX_PdfLineChart(KVX_PdfDocument* document, const char* title, uint32_t width);
  ~KVX_PdfLineChart() override;
  KVX_PdfLineChart(const KVX_PdfLineChart&) = delete;
  KVX_PdfLineChart& operator=(const KVX_PdfLineChart&) = delete;

  int IsValid() const { return m_valid; }

  uint32_t GetLegendWidth() const { return m_legendWidth; }
  void SetLegendWidth(uint32_t width) { m_legendWidth = width; }
  double GetMinValue() const { return m_minValue; }
  void SetMinValue(double value) { m_minValue = value; }
  double GetMaxValue() const { return m_maxValue; }
  void SetMaxValue(double value) { m_maxValue = value; }
  const char* GetYLabelsSuffix() const { return m_suffix.c_str(); }
  void SetYLabelsSuffix(const char* suffix) { m_suffix = suffix != nullptr ? suffix : ""; }

  int AddLegendField(const char* label, const char* text);
  // 0 for a non-finite value.
  int AddValue(double value, const char* label);
  uint32_t GetValueCount() const { return static_cast<uint32_t>(m_values.size()); }
  int Close();

 protected:
  // Every value and both ends of the axis are whole numbers (counts).
  bool IsWholeNumbered() const;
  std::string AxisText(double value) const;

  int m_valid = 0;
  KVX_PdfDocument* m_document;
  std::string m_title;
  uint32_t m_width;
  uint32_t m_legendWidth = 120;
  double m_minValue = 0;
  double m_maxValue = 0;
  std::string m_suffix;
  std::vector<std::pair<std::string, std::string>> m_legend;
  std::vector<std::pair<double, std::string>> m_values;
  int m_closed = 0;
};
