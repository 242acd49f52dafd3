/*
 * Collects values and legend fields, then lays out and draws the whole chart in one go. The
 * setters, AddValue and AddLegendField only store; Close measures the texts, reserves room on a
 * page of the document, draws title, axes, line, labels and legend, and moves the page's cursor
 * below the block. The axis range has to be set before Close, which works once. The chart borrows
 * the document, so the document must still exist then.
 */
#include "libplinth/pdf/KVX_PdfLineChart.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "libplinth/KVX_DlCairo.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfPage.h"

namespace {

constexpr double kTitleGap = 22.0;
constexpr double kPlotHeight = 180.0;
constexpr double kLabelSpace = 56.0;      // below the plot, for the value labels, at least
constexpr double kMaxLabelSpace = 110.0;  // and at most (a longer label is cut)
constexpr double kAxisSpace = 60.0;       // left of the plot, for the axis labels
constexpr double kAfter = 18.0;
// Steps of the value axis: six labels, and five grid lines because the lowest tick lies on the
// axis itself.
constexpr int kTicks = 5;
const tagKVX_PDF_COLOR kTitleColor = {0.19, 0.31, 0.44};
const tagKVX_PDF_COLOR kText = {0.13, 0.13, 0.13};
const tagKVX_PDF_COLOR kAxis = {0.40, 0.40, 0.40};
const tagKVX_PDF_COLOR kGrid = {0.88, 0.88, 0.88};
const tagKVX_PDF_COLOR kLine = {0.27, 0.45, 0.77};
const tagKVX_PDF_COLOR kLegendFill = {0.96, 0.96, 0.96};
const tagKVX_PDF_COLOR kLegendEdge = {0.69, 0.75, 0.82};

}  // namespace

KVX_PdfLineChart::KVX_PdfLineChart(KVX_PdfDocument* document, const char* title, uint32_t width)
    : m_document(document), m_title(KVX_VisibleText(title)), m_width(width == 0 || width > 100 ? 100 : width) {
  m_valid = document != nullptr ? 1 : 0;
}

KVX_PdfLineChart::~KVX_PdfLineChart() = default;

int KVX_PdfLineChart::AddLegendField(const char* label, const char* text) {
  if (!m_valid || m_closed) return 0;
  m_legend.emplace_back(KVX_VisibleText(label), KVX_VisibleText(text));
  return 1;
}

int KVX_PdfLineChart::AddValue(double value, const char* label) {
  // A NaN would pass through the clamping in Close and reach cairo as a coordinate.
  if (!m_valid || m_closed || !std::isfinite(value)) return 0;
  m_values.emplace_back(value, KVX_VisibleText(label));
  return 1;
}

// Without values the two ends alone decide.
bool KVX_PdfLineChart::IsWholeNumbered() const {
  auto whole = [](double value) { return std::floor(value) == value; };
  if (!whole(m_minValue) || !whole(m_maxValue)) return false;
  for (const auto& value : m_values)
    if (!whole(value.first)) return false;
  return true;
}

std::string KVX_PdfLineChart::AxisText(double value) const {
  char text[64];
  double span = std::fabs(m_maxValue - m_minValue);
  // Counts never read "6911.60 Files".
  int decimals = span >= 50 || IsWholeNumbered() ? 0 : 2;
  // to_chars writes a decimal point whatever the locale and adds no terminating zero, so the
  // length comes from result.ptr. With ends 0.5 and 2.5 the second tick, 0.9, reads "0.90" plus
  // the suffix.
  auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
  return std::string(text, result.ptr) + m_suffix;
}

int KVX_PdfLineChart::Close() {
  if (!m_valid || m_closed) return 0;
  // Set before anything can fail, so a Close that returns 0 cannot be tried again.
  m_closed = 1;
  const double size = 8.0;
  double legendHeight = 10 + m_legend.size() * 13.0;
  // With the least label space this is 22 + 236 + 18 = 276 points; from 18 legend fields on (10 +
  // 18 * 13 = 244) the legend sets the height instead.
  auto blockHeight = [&](double labelSpace) {
    return kTitleGap + std::max(kPlotHeight + labelSpace, legendHeight) + kAfter;
  };
  // Measuring needs a page, so the least height is reserved first and the real one once the labels
  // are known. Nothing is drawn in between, so moving to another page is harmless.
  KVX_PdfPage* page = m_document->ReservePage(blockHeight(kLabelSpace));
  if (page == nullptr) return 0;
  KVX_PdfFont* font = m_document->GetDefaultFont();
  // Room for the whole of the longest label ("2026-12-14 07:37:35"): runs of
  // one day differ only in their time.
  double widest = 0;
  for (const auto& value : m_values) widest = std::max(widest, page->TextWidth(font, 7.0, value.second));
  // A widest label of 70.2 gives 71 + 6 = 77 points; one of 40 stays at the minimum of 56.
  const double labelSpace = std::clamp(std::ceil(widest) + 6, kLabelSpace, kMaxLabelSpace);
  if (labelSpace > kLabelSpace) {
    page = m_document->ReservePage(blockHeight(labelSpace));
    if (page == nullptr) return 0;
  }
  double top = page->GetCursor() + (page->IsEmpty() ? 0 : 6);
  page->DrawText(m_document->GetCaptionFont(), 11.0, page->GetLeft(), top + 12,
                 page->FitText(m_document->GetCaptionFont(), 11.0, m_title, page->GetContentWidth()), kTitleColor);

  double width = page->GetContentWidth() * m_width / 100.0;
  // The legend is as wide as its texts need, up to half the chart: a
  // field is cut only when that half has no room left for it.
  double labelColumn = 0;
  double valueColumn = 0;
  for (const auto& field : m_legend) {
    labelColumn = std::max(labelColumn, page->TextWidth(font, size, field.first));
    valueColumn = std::max(valueColumn, page->TextWidth(font, size, field.second));
  }
  labelColumn = std::max(46.0, std::ceil(labelColumn));
  // Label column 46 and values 30.2 wide need 6 + 46 + 6 + 31 + 6 = 95 points, so the default
  // m_legendWidth of 120 wins.
  double legendWidth =
      std::min<double>(std::max<double>(m_legendWidth, 6 + labelColumn + 6 + std::ceil(valueColumn) + 6), width / 2);
  labelColumn = std::min(labelColumn, legendWidth / 2 - 6);
  double plotLeft = page->GetLeft() + kAxisSpace;
  double plotRight = page->GetLeft() + width - legendWidth - 12;
  double plotTop = top + kTitleGap;
  double plotBottom = plotTop + kPlotHeight;
  double low = m_minValue;
  // Equal ends, as in a chart whose range was not set, get a span of 1; yOf divides by the span.
  double high = m_maxValue > m_minValue ? m_maxValue : m_minValue + 1;
  // Whole numbers get ticks on whole numbers.
  if (IsWholeNumbered()) high = low + std::ceil((high - low) / kTicks) * kTicks;

  // Axes with the value labels and grid lines.
  for (int i = 0; i <= kTicks; ++i) {
    // For whole numbers from 0 to 7, high has become ceil(7 / 5) * 5 = 10 and the ticks read 0, 2,
    // 4, 6, 8, 10.
    double value = low + (high - low) * i / kTicks;
    double y = plotBottom - kPlotHeight * i / kTicks;
    if (i > 0) page->DrawLine(plotLeft, y, plotRight, y, kGrid, 0.4);
    std::string text = AxisText(value);
    page->DrawText(font, size, plotLeft - 4 - page->TextWidth(font, size, text), y + 3, text, kText);
  }
  page->DrawLine(plotLeft, plotTop, plotLeft, plotBottom, kAxis, 0.8);
  page->DrawLine(plotLeft, plotBottom, plotRight, plotBottom, kAxis, 0.8);

  cairo_t* cr = page->GetContext();
  if (!m_values.empty()) {
    size_t n = m_values.size();
    // n values have n - 1 gaps, with 5 points kept free at both ends. A single value has no gap
    // and is placed near the middle.
    double step = n > 1 ? (plotRight - plotLeft - 10) / (n - 1) : 0;
    auto xOf = [&](size_t i) { return plotLeft + 5 + (n > 1 ? step * i : (plotRight - plotLeft) / 2); };
    auto yOf = [&](double v) {
      // Values outside the axis are drawn on its edge, so the line stays inside the plot.
      double clamped = std::min(std::max(v, low), high);
      return plotBottom - (clamped - low) / (high - low) * kPlotHeight;
    };
    // DrawText leaves a current point in the context; the line must not start from it.
    KVX_Cairo().cairo_new_path(cr);
    for (size_t i = 0; i < n; ++i) {
      if (i == 0) KVX_Cairo().cairo_move_to(cr, xOf(i), yOf(m_values[i].first));
      else KVX_Cairo().cairo_line_to(cr, xOf(i), yOf(m_values[i].first));
    }
    KVX_Cairo().cairo_set_source_rgb(cr, kLine.red, kLine.green, kLine.blue);
    KVX_Cairo().cairo_set_line_width(cr, 1.5);
    KVX_Cairo().cairo_stroke(cr);
    // The squares also make a single value visible, as a path of one point strokes nothing.
    for (size_t i = 0; i < n; ++i) page->FillRect(xOf(i) - 1.5, yOf(m_values[i].first) - 1.5, 3, 3, kLine);
    // As many labels as fit side by side, turned to save room.
    size_t every = 1;
    // Labels need 10 points each: 100 values at a step of 3.2 give ceil(3.1) = 4, so each fourth
    // value is labelled.
    if (n > 1 && step > 0) every = static_cast<size_t>(std::ceil(10.0 / step));
    if (every < 1) every = 1;
    for (size_t i = 0; i < n; i += every) {
      std::string label = page->FitText(font, 7.0, m_values[i].second, labelSpace - 4);
      KVX_Cairo().cairo_save(cr);
      KVX_Cairo().cairo_translate(cr, xOf(i) + 2, plotBottom + 4);
      // cairo's y axis points down, so this turns the text clockwise and it reads downwards from
      // the translated origin.
      KVX_Cairo().cairo_rotate(cr, M_PI / 2);
      page->DrawText(font, 7.0, 0, 0, label, kText);
      KVX_Cairo().cairo_restore(cr);
      page->ForgetFont();
    }
  }

  // Legend box.
  double legendLeft = page->GetLeft() + width - legendWidth;
  page->FillRect(legendLeft, plotTop, legendWidth, legendHeight, kLegendFill);
  page->StrokeRect(legendLeft, plotTop, legendWidth, legendHeight, kLegendEdge, 0.5);
  // Three fields make a box 49 high with baselines 14, 27 and 40 below its top.
  double y = plotTop + 14;
  for (const auto& field : m_legend) {
    page->DrawText(font, size, legendLeft + 6, y, page->FitText(font, size, field.first, labelColumn), kText);
    page->DrawText(font, size, legendLeft + 12 + labelColumn, y,
                   page->FitText(font, size, field.second, legendWidth - labelColumn - 18), kText);
    y += 13;
  }
  page->SetCursor(top + blockHeight(labelSpace));
  // A cairo context keeps its first error, so this one check covers the drawing above.
  return KVX_Cairo().cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 1 : 0;
}
