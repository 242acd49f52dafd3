#pragma once
// A pie chart block of a PDF document: title, the pie, and a legend of
// label, value and percent per slice. Slices of 1 percent or less, and those
// beyond the most the chart shows, join one "Others (N)" slice. A chart
// without values (or only zeros) draws its title and an empty circle.
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_Object.h"

class KVX_PdfDocument;

class KVX_PdfPieChart : public KVX_Object {
 public:
  // kind 3: values are bytes, 1: file counts. diameter in points (0: 200),
  // maxSlices the most slices of their own (0: 12).
  KVX_PdfPieChart(KVX_PdfDocument* document, const char* title, uint32_t kind, uint32_t diameter,
                  uint32_t maxSlices);
  ~KVX_PdfPieChart() override;
  KVX_PdfPieChart(const KVX_PdfPieChart&) = delete;
  KVX_PdfPieChart& operator=(const KVX_PdfPieChart&) = delete;

  int IsValid() const { return m_valid; }
  // 0 for a negative or non-finite value.
  int AddValue(const char* label, double value, double reserved);
  uint32_t GetValueCount() const { return static_cast<uint32_t>(m_values.size()); }
  // Draws the chart below what the document holds. 1 unless it cannot be drawn.
  int Close();

 protected:
  struct Slice {
    std::string label;
    double value;
  };
  std::string ValueText(double value) const;

  int m_valid = 0;
  KVX_PdfDocument* m_document;
  std::string m_title;
  uint32_t m_kind;
  double m_diameter;
  uint32_t m_maxSlices;
  std::vector<Slice> m_values;
  int m_closed = 0;
};
