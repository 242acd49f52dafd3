#pragma once
// One page of a PDF document while it is being filled: its size, the body
// between the running header and footer, the place where the next block goes
// (the cursor), and the drawing the tables and charts do on it. Texts handed
// to the drawing members must be valid UTF-8 (the document's blocks repair
// outside texts before they get here).
#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_Object.h"

class KVX_PdfFont;

struct tagKVX_PDF_COLOR {
  double red;
  double green;
  double blue;
};

class KVX_PdfPage : public KVX_Object {
 public:
  static constexpr double kMargin = 36.0;
  static constexpr double kHeaderSpace = 60.0;  // body starts below the header band
  static constexpr double kFooterSpace = 50.0;  // body ends above the footer

  KVX_PdfPage(cairo_t* cr, uint32_t number, double width, double height);
  ~KVX_PdfPage() override;
  KVX_PdfPage(const KVX_PdfPage&) = delete;
  KVX_PdfPage& operator=(const KVX_PdfPage&) = delete;

  uint32_t GetPageNumber() const { return m_number; }
  double GetWidth() const { return m_width; }
  double GetHeight() const { return m_height; }
  double GetLeft() const { return kMargin; }
  double GetRight() const { return m_width - kMargin; }
  double GetContentWidth() const { return m_width - 2 * kMargin; }
  double GetBodyTop() const { return kHeaderSpace; }
  double GetBodyBottom() const { return m_height - kFooterSpace; }
  double GetCursor() const { return m_cursor; }
  void SetCursor(double y) { m_cursor = y; }
  // Room left below the cursor.
  double GetSpaceLeft() const { return GetBodyBottom() - m_cursor; }
  int IsEmpty() const { return m_cursor <= GetBodyTop() ? 1 : 0; }

  double TextWidth(KVX_PdfFont* font, double size, const std::string& text);
  // Baseline at y.
  void DrawText(KVX_PdfFont* font, double size, double x, double y, const std::string& text,
                const tagKVX_PDF_COLOR& color);
  // Lines of text that fit width: broken at blanks, a word wider than the
  // line broken between characters, "\n" starting a new line; tabs and
  // other control characters drawn as blanks.
  std::vector<std::string> WrapText(KVX_PdfFont* font, double size, const std::string& text, double width);
  // The text cut with "..." to fit width.
  std::string FitText(KVX_PdfFont* font, double size, const std::string& text, double width);
  void FillRect(double x, double y, double width, double height, const tagKVX_PDF_COLOR& color);
  void StrokeRect(double x, double y, double width, double height, const tagKVX_PDF_COLOR& color, double line);
  void DrawLine(double x1, double y1, double x2, double y2, const tagKVX_PDF_COLOR& color, double line);
  cairo_t* GetContext() const { return m_cr; }
  // After a cairo_restore the font in the context may not be the one last set.
  void ForgetFont() { m_font = nullptr; }

 private:
  void UseFont(KVX_PdfFont* font, double size);

  cairo_t* m_cr;
  uint32_t m_number;
  double m_width;
  double m_height;
  double m_cursor;
  KVX_PdfFont* m_font = nullptr;
  double m_fontSize = 0;
};
