/*
 * Draws a table row by row at the document's page cursor, holding just the columns and the cells
 * of the current row. The calls go OpenHeader, AddColumn, CloseHeader, then OpenRow, the AddData
 * methods and CloseRow for each row, and last Close; flags make a call out of order return 0.
 * CloseHeader fixes the column widths that later measuring and drawing rely on. CloseRow wraps the
 * texts, changes page if the row does not fit, draws and moves the cursor below the row. A page
 * that cannot be had sets m_failed, which refuses further rows and makes Close return 0.
 */
#include "libplinth/pdf/KVX_PdfTable.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "libplinth/KVX_DlCairo.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfFont.h"
#include "libplinth/pdf/KVX_PdfPage.h"

namespace {

constexpr double kPadding = 3.0;
constexpr double kMinFreeColumn = 60.0;
const tagKVX_PDF_COLOR kCaptionColor = {0.19, 0.31, 0.44};
const tagKVX_PDF_COLOR kHeaderFill = {0.85, 0.91, 0.97};
const tagKVX_PDF_COLOR kHeaderText = {0.13, 0.25, 0.38};
const tagKVX_PDF_COLOR kText = {0.13, 0.13, 0.13};
const tagKVX_PDF_COLOR kStripe = {0.96, 0.96, 0.96};
const tagKVX_PDF_COLOR kBorder = {0.69, 0.75, 0.82};
const tagKVX_PDF_COLOR kBarFill = {0.82, 0.88, 0.94};
const tagKVX_PDF_COLOR kBarLine = {0.50, 0.63, 0.75};
const tagKVX_PDF_COLOR kStatus[] = {{0.20, 0.65, 0.25}, {0.95, 0.75, 0.10}, {0.85, 0.20, 0.15}};

double LineHeight() { return KVX_PdfDocument::kTextSize * 1.3; }

// Two decimals with a "." whatever the locale.
std::string PercentText(double percent) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof(text), percent, std::chars_format::fixed, 2);
  return std::string(text, result.ptr) + " %";
}

}  // namespace

KVX_PdfTable::KVX_PdfTable(KVX_PdfDocument* document, const char* title, int showTitle)
    : m_document(document), m_showTitle(showTitle) {
  KVX_StrnCpy(m_title, title, sizeof(m_title));
  m_valid = document != nullptr ? 1 : 0;
}

KVX_PdfTable::~KVX_PdfTable() = default;

// A table gets one header: this returns 0 while one is open and after one was drawn.
int KVX_PdfTable::OpenHeader(uint32_t height) {
  if (!m_valid || m_headerOpen || m_headerDone || m_closed) return 0;
  m_headerHeight = height;
  m_headerOpen = 1;
  return 1;
}

int KVX_PdfTable::AddColumn(uint32_t width, const char* title) {
  if (!m_headerOpen) return 0;
  // The real width stays 0 until LayOutColumns runs, as it depends on all columns together.
  m_columns.push_back(Column{width, 0.0, KVX_VisibleText(title)});
  return 1;
}

// On 500 points, requests of 100, 0 and 0 want 220, so nothing is scaled and the free columns
// share 400, 200 each. Requests of 300, 300 and 0 want 660, so the scale is 500 / 660: about 227
// for each fixed column and 45 for the free one. Without a free column, narrow requests leave the
// right part of the page unused.
void KVX_PdfTable::LayOutColumns(double contentWidth) {
  double fixed = 0;
  uint32_t free = 0;
  for (const Column& column : m_columns) {
    fixed += column.requested;
    if (column.requested == 0) ++free;
  }
  double wanted = fixed + free * kMinFreeColumn;
  double scale = wanted > contentWidth ? contentWidth / wanted : 1.0;
  double rest = contentWidth - fixed * scale;
  for (Column& column : m_columns)
    column.width = column.requested != 0 ? column.requested * scale : (free > 0 ? rest / free : 0);
}

// Needs the widths from LayOutColumns. The height asked for in OpenHeader is a minimum; the title
// with the most lines can raise it.
double KVX_PdfTable::HeaderHeight(KVX_PdfPage* page) {
  double height = m_headerHeight;
  for (const Column& column : m_columns) {
    size_t lines = page->WrapText(m_document->GetCaptionFont(), KVX_PdfDocument::kTextSize, column.title,
                                  column.width - 2 * kPadding).size();
    height = std::max(height, lines * LineHeight() + 2 * kPadding);
  }
  return height;
}

// Draws at the cursor and leaves the cursor below the header. CloseHeader uses it for the first
// header and CloseRow for the repeat on each page it adds.
void KVX_PdfTable::DrawHeader(KVX_PdfPage* page) {
  double height = HeaderHeight(page);
  double y = page->GetCursor();
  double x = page->GetLeft();
  page->FillRect(x, y, page->GetContentWidth(), height, kHeaderFill);
  for (const Column& column : m_columns) {
    std::vector<std::string> lines = page->WrapText(m_document->GetCaptionFont(), KVX_PdfDocument::kTextSize,
                                                    column.title, column.width - 2 * kPadding);
    // Text is placed by its baseline, so the first line sits one text size below the padding.
    double base = y + kPadding + KVX_PdfDocument::kTextSize;
    for (const std::string& line : lines) {
      page->DrawText(m_document->GetCaptionFont(), KVX_PdfDocument::kTextSize, x + kPadding, base, line, kHeaderText);
      base += LineHeight();
    }
    x += column.width;
  }
  page->StrokeRect(page->GetLeft(), y, page->GetContentWidth(), height, kBorder, 0.5);
  page->SetCursor(y + height);
}

int KVX_PdfTable::CloseHeader() {
  if (!m_headerOpen) return 0;
  // Cleared before the work, so a header that failed cannot be closed again; m_headerDone stays 0
  // and OpenRow refuses.
  m_headerOpen = 0;
  // Reserving 0 just gets a page to measure on. The height to reserve is known after the columns
  // are laid out.
  KVX_PdfPage* page = m_document->ReservePage(0);
  // The comma operator sets m_failed and then returns 0.
  if (page == nullptr) return m_failed = 1, 0;
  LayOutColumns(page->GetContentWidth());
  double caption = m_showTitle ? KVX_PdfDocument::kCaptionSize * 1.6 : 0;
  // Caption, header and at least one row together.
  page = m_document->ReservePage(m_marginTop + caption + HeaderHeight(page) + LineHeight() + 2 * kPadding);
  if (page == nullptr) return m_failed = 1, 0;
  // At the top of an empty page the margin is left out.
  double y = page->GetCursor() + (page->IsEmpty() ? 0 : m_marginTop);
  if (m_showTitle) {
    std::string title = page->FitText(m_document->GetCaptionFont(), KVX_PdfDocument::kCaptionSize,
                                      KVX_VisibleText(m_title), page->GetContentWidth());
    page->DrawText(m_document->GetCaptionFont(), KVX_PdfDocument::kCaptionSize, page->GetLeft(),
                   y + KVX_PdfDocument::kCaptionSize, title, kCaptionColor);
    y += caption;
  }
  page->SetCursor(y);
  DrawHeader(page);
  m_headerDone = 1;
  return 1;
}

int KVX_PdfTable::OpenRow() {
  if (!m_headerDone || m_rowOpen || m_closed || m_failed) return 0;
  m_cells.clear();
  m_rowOpen = 1;
  return 1;
}

// The AddData methods all end here. Refusing more cells than columns keeps m_columns[i] in range
// in CloseRow.
int KVX_PdfTable::AddCell(Cell cell) {
  if (!m_rowOpen || m_cells.size() >= m_columns.size()) return 0;
  m_cells.push_back(std::move(cell));
  return 1;
}

int KVX_PdfTable::AddDataText(const char* text) { return AddCell(Cell{0, KVX_VisibleText(text), 0.0, 0}); }

int KVX_PdfTable::AddDataString(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it works on a copy and args stays fresh
  // for a second pass.
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  std::string text;
  // n leaves out the terminating zero: 511 characters fit the buffer, 512 do not. For 600 the
  // string grows to 601, is written with its zero and is cut back to 600. A format error (n below
  // 0) gives an empty cell.
  if (n >= 0 && static_cast<size_t>(n) < sizeof(small)) {
    text.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    text.resize(static_cast<size_t>(n) + 1);
    vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return AddCell(Cell{0, KVX_VisibleText(text.c_str()), 0.0, 0});
}

// The limits apply to bar and text alike: 130 fills the bar and reads "100.00 %".
int KVX_PdfTable::AddDataProgress(uint32_t width, double percent) {
  if (!(percent >= 0)) percent = 0;  // also NaN
  if (percent > 100) percent = 100;
  return AddCell(Cell{1, PercentText(percent), percent, width});
}

int KVX_PdfTable::AddDataStatus(uint32_t status) {
  // CloseRow uses status - 3 as an index into the three colors of kStatus, so other numbers must
  // not get in. A refused status adds no cell, and the next cell takes this column.
  if (status < 3 || status > 5) return 0;
  return AddCell(Cell{2, std::string(), 0.0, status});
}

int KVX_PdfTable::CloseRow() {
  if (!m_rowOpen) return 0;
  m_rowOpen = 0;
  KVX_PdfPage* page = m_document->GetCurrentPage();
  if (page == nullptr) return m_failed = 1, 0;
  KVX_PdfFont* font = m_document->GetDefaultFont();
  const double size = KVX_PdfDocument::kTextSize;
  std::vector<std::vector<std::string>> lines(m_cells.size());
  // Starts at 1, so a row without text cells is still one line high.
  size_t most = 1;
  for (size_t i = 0; i < m_cells.size(); ++i) {
    if (m_cells[i].kind != 0) continue;
    lines[i] = page->WrapText(font, size, m_cells[i].text, m_columns[i].width - 2 * kPadding);
    most = std::max(most, lines[i].size());
  }
  // A row taller than a whole page keeps the lines that fit one.
  double body = page->GetBodyBottom() - page->GetBodyTop() - HeaderHeight(page) - 2 * kPadding;
  size_t fit = static_cast<size_t>(body / LineHeight());
  if (fit < 1) fit = 1;
  if (most > fit) most = fit;
  double height = most * LineHeight() + 2 * kPadding;
  // The whole row moves to the new page; it is not split. The header goes first, as it moves the
  // cursor to where the row begins.
  if (page->GetSpaceLeft() < height) {
    if (!m_document->AddPage(&page) || page == nullptr) return m_failed = 1, 0;
    DrawHeader(page);
  }
  double y = page->GetCursor();
  // m_rowCount holds the rows already drawn, so the second, fourth and so on are shaded, and the
  // pattern runs on over page breaks.
  if (m_rowCount % 2 == 1) page->FillRect(page->GetLeft(), y, page->GetContentWidth(), height, kStripe);
  double x = page->GetLeft();
  for (size_t i = 0; i < m_cells.size(); ++i) {
    const Cell& cell = m_cells[i];
    double width = m_columns[i].width;
    if (cell.kind == 0) {
      double base = y + kPadding + size;
      // Lines beyond the page limit found above are dropped.
      for (size_t line = 0; line < lines[i].size() && line < most; ++line) {
        page->DrawText(font, size, x + kPadding, base, lines[i][line], kText);
        base += LineHeight();
      }
    } else if (cell.kind == 1) {
      // The percent is written over the middle of the bar.
      double barWidth = std::min<double>(cell.value, width - 2 * kPadding);
      double barHeight = size + 2;
      double top = y + kPadding;
      // A bar 80 wide at 25 percent is filled for 20. The outline comes after the fill, which
      // would otherwise cover part of it.
      page->FillRect(x + kPadding, top, barWidth * cell.percent / 100.0, barHeight, kBarFill);
      page->StrokeRect(x + kPadding, top, barWidth, barHeight, kBarLine, 0.5);
      double textWidth = page->TextWidth(font, size - 1, cell.text);
      // Text wider than the bar starts at the bar's left edge.
      page->DrawText(font, size - 1, x + kPadding + std::max(0.0, (barWidth - textWidth) / 2), top + size - 0.5,
                     cell.text, kText);
    } else {
      double radius = size / 2;
      cairo_t* cr = page->GetContext();
      const tagKVX_PDF_COLOR& color = kStatus[cell.value - 3];
      KVX_Cairo().cairo_set_source_rgb(cr, color.red, color.green, color.blue);
      KVX_Cairo().cairo_new_path(cr);
      KVX_Cairo().cairo_arc(cr, x + kPadding + radius, y + kPadding + radius + 1, radius, 0, 6.283185307179586);
      KVX_Cairo().cairo_fill(cr);
    }
    x += width;
  }
  // Bottom and side lines only; the top edge is the line the row above or the header has drawn.
  page->DrawLine(page->GetLeft(), y + height, page->GetRight(), y + height, kBorder, 0.3);
  page->DrawLine(page->GetLeft(), y, page->GetLeft(), y + height, kBorder, 0.5);
  page->DrawLine(page->GetRight(), y, page->GetRight(), y + height, kBorder, 0.5);
  page->SetCursor(y + height);
  ++m_rowCount;
  return 1;
}

int KVX_PdfTable::Close() {
  if (!m_valid || m_closed) return 0;
  // Rows and header left open are finished first. If that fails, m_closed stays 0, but m_failed
  // makes a second Close return 0 too.
  if (m_rowOpen && !CloseRow()) return 0;
  if (m_headerOpen && !CloseHeader()) return 0;
  m_closed = 1;
  if (m_failed) return 0;
  KVX_PdfPage* page = m_document->GetCurrentPage();
  // Without a header nothing was drawn, so no margin is added.
  if (page != nullptr && m_headerDone) page->SetCursor(page->GetCursor() + m_marginBottom);
  return 1;
}
