/*
 * Collects labelled values in memory and draws nothing until Close. Close groups the values into
 * slices, measures the legend, reserves a page with room for the whole block and then draws title,
 * pie and legend from the same slice list. The measuring has to come first, because the height
 * depends on how the labels wrap. Once m_closed is set, AddValue and Close return 0. The document
 * is borrowed: the chart does not free it.
 */
#include "libplinth/pdf/KVX_PdfPieChart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "libplinth/KVX_DlCairo.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfPage.h"

namespace {

constexpr double kTitleGap = 22.0;
constexpr double kLegendRow = 14.0;
// Each further line of a legend label, and the most lines one takes.
constexpr double kLabelLine = 11.0;
constexpr size_t kLabelLines = 6;
constexpr double kAfter = 18.0;
const tagKVX_PDF_COLOR kTitleColor = {0.19, 0.31, 0.44};
const tagKVX_PDF_COLOR kText = {0.13, 0.13, 0.13};
const tagKVX_PDF_COLOR kEdge = {1.0, 1.0, 1.0};
const tagKVX_PDF_COLOR kEmpty = {0.69, 0.75, 0.82};
const tagKVX_PDF_COLOR kPalette[] = {
    {0.27, 0.45, 0.77}, {0.93, 0.49, 0.19}, {0.65, 0.65, 0.65}, {1.00, 0.75, 0.00}, {0.36, 0.61, 0.84},
    {0.44, 0.68, 0.28}, {0.15, 0.27, 0.47}, {0.62, 0.28, 0.09}, {0.39, 0.39, 0.39}, {0.60, 0.45, 0.00},
    {0.15, 0.37, 0.57}, {0.26, 0.41, 0.17}, {0.80, 0.30, 0.55}};
constexpr size_t kPaletteSize = sizeof(kPalette) / sizeof(kPalette[0]);

// std::to_chars writes a "." in any locale and adds no terminating zero, so the string ends at
// result.ptr. 12.5 becomes "12.50 %".
std::string Percent(double value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 2);
  return std::string(text, result.ptr) + " %";
}

}  // namespace

// Zero for diameter or maxSlices picks the default. A null document leaves m_valid at 0, which
// makes AddValue and Close return before they use it.
KVX_PdfPieChart::KVX_PdfPieChart(KVX_PdfDocument* document, const char* title, uint32_t kind, uint32_t diameter,
                                 uint32_t maxSlices)
    : m_document(document),
      m_title(KVX_VisibleText(title)),
      m_kind(kind),
      m_diameter(diameter != 0 ? diameter : 200),
      m_maxSlices(maxSlices != 0 ? maxSlices : 12) {
  m_valid = document != nullptr ? 1 : 0;
}

KVX_PdfPieChart::~KVX_PdfPieChart() = default;

// The third argument is ignored. NaN needs the isfinite test, since it would pass "value < 0" and
// then spoil the total for every slice. A zero is accepted and counted, but Close gives it no
// slice.
int KVX_PdfPieChart::AddValue(const char* label, double value, double) {
  if (!m_valid || m_closed || !std::isfinite(value) || value < 0) return 0;
  m_values.push_back(Slice{KVX_VisibleText(label), value});
  return 1;
}

// The value is rounded to a whole number before it is formatted, so 2.5 shows as 3. Kinds other
// than 1 and 3 give a bare count.
std::string KVX_PdfPieChart::ValueText(double value) const {
  char text[64];
  uint64_t whole = value >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(std::llround(value));
  if (m_kind == 3) return KVX_FormatSize(whole, text, sizeof(text));
  if (m_kind == 1) return KVX_FormatCount(whole, " Files", text, sizeof(text));
  return KVX_FormatCount(whole, "", text, sizeof(text));
}

int KVX_PdfPieChart::Close() {
  if (!m_valid || m_closed) return 0;
  // Set before anything can fail, so a Close that returned 0 cannot be repeated.
  m_closed = 1;
  double total = 0;
  for (const Slice& slice : m_values) total += slice.value;

  // Slices in the order given: those over 1 percent while there is room,
  // everything else summed into one.
  std::vector<Slice> slices;
  double others = 0;
  uint32_t othersCount = 0;
  for (const Slice& slice : m_values) {
    if (slice.value <= 0) continue;
    // No division by zero here: this value is above 0 and none is negative, so total is above 0
    // too.
    double share = slice.value / total * 100.0;
    // Room goes by order, not by size: with m_maxSlices 2, the values 10, 20 and 70 put the 70
    // into "Others". A share of exactly 1 percent goes there as well.
    if (share > 1.0 && slices.size() < m_maxSlices) {
      slices.push_back(slice);
    } else {
      others += slice.value;
      ++othersCount;
    }
  }
  // This slice comes on top of m_maxSlices, so the chart can hold one more than that. A single
  // leftover value also loses its own label and shows as "Others (1)".
  if (othersCount > 0) {
    char label[64];
    snprintf(label, sizeof(label), "Others (%u)", othersCount);
    slices.push_back(Slice{label, others});
  }

  // Legend: swatch, label, value, percent. The value and percent columns
  // are as wide as their widest texts; a label takes the rest of the row
  // and goes on over more lines where it is longer (up to kLabelLines, the
  // last one cut), as the HTML's legend wraps. Measured on the page the
  // chart goes to: every page is as wide.
  KVX_PdfFont* font = m_document->GetDefaultFont();
  const double size = KVX_PdfDocument::kTextSize;
  KVX_PdfPage* page = m_document->ReservePage(0);
  if (page == nullptr) return 0;
  const double radius = m_diameter / 2;
  // Left edge of the legend: an inset of 10, the pie, then a gap of 30. A diameter of 200 puts it
  // 240 right of the page's left edge.
  const double x = page->GetLeft() + 10 + 2 * radius + 30;
  double widestValue = 0;
  double widestPercent = 0;
  for (const Slice& slice : slices) {
    widestValue = std::max(widestValue, page->TextWidth(font, size, ValueText(slice.value)));
    widestPercent = std::max(widestPercent, page->TextWidth(font, size, Percent(slice.value / total * 100.0)));
  }
  // The columns are placed from the right edge inwards. A widest percent of 40.2 needs 41 + 6 =
  // 47, so the minimum of 55 applies.
  const double percentX = page->GetRight() - std::max(55.0, std::ceil(widestPercent) + 6);
  const double valueX = percentX - std::max(60.0, std::ceil(widestValue) + 12);
  // The label text starts 14 right of x, behind the swatch, so taking off 20 keeps 6 free before
  // the value column.
  const double labelWidth = valueX - x - 20;
  std::vector<std::vector<std::string>> labels;
  double legendHeight = 0;
  for (const Slice& slice : slices) {
    std::vector<std::string> lines = page->WrapText(font, size, slice.label, labelWidth);
    // With 9 lines, the sixth is joined with lines seven to nine and then cut to the width, so the
    // cut falls at the end of a full line.
    if (lines.size() > kLabelLines) {
      std::string rest = lines[kLabelLines - 1];
      for (size_t i = kLabelLines; i < lines.size(); ++i) rest += lines[i];
      lines.resize(kLabelLines);
      lines.back() = page->FitText(font, size, rest, labelWidth);
    }
    // A label of three lines takes 14 + 2 * 11 = 36. The drawing loop below steps y by the same
    // sum; change both together.
    legendHeight += kLegendRow + (lines.size() - 1) * kLabelLine;
    labels.push_back(std::move(lines));
  }
  double height = kTitleGap + std::max(m_diameter, legendHeight) + kAfter;
  // The page used for measuring may lack the room, so page is replaced here and everything below
  // draws on the new one.
  page = m_document->ReservePage(height);
  if (page == nullptr) return 0;
  double top = page->GetCursor() + (page->IsEmpty() ? 0 : 6);
  page->DrawText(m_document->GetCaptionFont(), 11.0, page->GetLeft(), top + 12,
                 page->FitText(m_document->GetCaptionFont(), 11.0, m_title, page->GetContentWidth()), kTitleColor);
  double cx = page->GetLeft() + 10 + radius;
  double cy = top + kTitleGap + radius;
  cairo_t* cr = page->GetContext();

  if (slices.empty() || total <= 0) {
    // Without a new path, cairo would join the arc to a point left over from earlier drawing.
    KVX_Cairo().cairo_new_path(cr);
    KVX_Cairo().cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    KVX_Cairo().cairo_set_source_rgb(cr, kEmpty.red, kEmpty.green, kEmpty.blue);
    KVX_Cairo().cairo_set_line_width(cr, 1.0);
    KVX_Cairo().cairo_stroke(cr);
  } else {
    // y grows down the page, so -pi/2 points straight up and the slices run clockwise from there.
    double angle = -M_PI / 2;
    for (size_t i = 0; i < slices.size(); ++i) {
      double sweep = slices[i].value / total * 2 * M_PI;
      // The 13 colors cover the default of 12 slices plus "Others"; a 14th slice starts again with
      // the first color.
      const tagKVX_PDF_COLOR& color = kPalette[i % kPaletteSize];
      KVX_Cairo().cairo_new_path(cr);
      KVX_Cairo().cairo_move_to(cr, cx, cy);
      KVX_Cairo().cairo_arc(cr, cx, cy, radius, angle, angle + sweep);
      KVX_Cairo().cairo_close_path(cr);
      KVX_Cairo().cairo_set_source_rgb(cr, color.red, color.green, color.blue);
      // Keeps the path, so that the stroke below can draw the white edge along the same outline.
      KVX_Cairo().cairo_fill_preserve(cr);
      KVX_Cairo().cairo_set_source_rgb(cr, kEdge.red, kEdge.green, kEdge.blue);
      KVX_Cairo().cairo_set_line_width(cr, 0.75);
      KVX_Cairo().cairo_stroke(cr);
      angle += sweep;
    }
    // A legend shorter than the pie is centred beside it: 200 against 56 starts 72 lower. A longer
    // one starts level with the pie's top.
    double y = top + kTitleGap + std::max(0.0, (m_diameter - legendHeight) / 2);
    for (size_t i = 0; i < slices.size(); ++i) {
      page->FillRect(x, y + 2, 9, 9, kPalette[i % kPaletteSize]);
      for (size_t line = 0; line < labels[i].size(); ++line)
        page->DrawText(font, size, x + 14, y + 10 + line * kLabelLine, labels[i][line], kText);
      page->DrawText(font, size, valueX, y + 10, ValueText(slices[i].value), kText);
      page->DrawText(font, size, percentX, y + 10, Percent(slices[i].value / total * 100.0), kText);
      y += kLegendRow + (labels[i].size() - 1) * kLabelLine;
    }
  }
  page->SetCursor(top + kTitleGap + std::max(m_diameter, legendHeight) + kAfter);
  // A cairo context keeps its first error, so this one check covers the drawing calls made on it
  // above.
  return KVX_Cairo().cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 1 : 0;
}
