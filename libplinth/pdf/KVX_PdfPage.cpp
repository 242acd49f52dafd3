/*
 * Measures, breaks and draws text, rectangles and lines for one page on the cairo context that the
 * document shares among its pages. Text goes through UseFont, which remembers the font last set;
 * TextWidth is the measure that WrapText and FitText build on. Each drawing method sets its own
 * colour and leaves the cursor alone, so the calling block has to move it.
 */
#include "libplinth/pdf/KVX_PdfPage.h"

#include "libplinth/KVX_DlCairo.h"
#include "libplinth/pdf/KVX_PdfFont.h"

namespace {

// Byte length of the UTF-8 character starting with lead (text is valid).
size_t CharLength(unsigned char lead) {
  // Lead byte 0xE2, for example, is below 0xF0 but not below 0xE0, so its character takes 3 bytes.
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

}  // namespace

KVX_PdfPage::KVX_PdfPage(cairo_t* cr, uint32_t number, double width, double height)
    : m_cr(cr), m_number(number), m_width(width), m_height(height), m_cursor(kHeaderSpace) {}

KVX_PdfPage::~KVX_PdfPage() = default;

void KVX_PdfPage::UseFont(KVX_PdfFont* font, double size) {
  // Holds only while the context's font is changed through this method; code that restores the
  // context has to call ForgetFont. A new page remembers no font, so its first text sets one.
  if (font == m_font && size == m_fontSize) return;
  KVX_Cairo().cairo_set_font_face(m_cr, font != nullptr ? font->GetFace() : nullptr);
  KVX_Cairo().cairo_set_font_size(m_cr, size);
  m_font = font;
  m_fontSize = size;
}

double KVX_PdfPage::TextWidth(KVX_PdfFont* font, double size, const std::string& text) {
  if (text.empty()) return 0;
  UseFont(font, size);
  cairo_text_extents_t extents;
  KVX_Cairo().cairo_text_extents(m_cr, text.c_str(), &extents);
  // The advance, unlike the width of the ink, counts blanks at the ends, which WrapText relies on
  // when it joins words.
  return extents.x_advance;
}

void KVX_PdfPage::DrawText(KVX_PdfFont* font, double size, double x, double y, const std::string& text,
                           const tagKVX_PDF_COLOR& color) {
  if (text.empty()) return;
  UseFont(font, size);
  KVX_Cairo().cairo_set_source_rgb(m_cr, color.red, color.green, color.blue);
  KVX_Cairo().cairo_move_to(m_cr, x, y);
  KVX_Cairo().cairo_show_text(m_cr, text.c_str());
}

std::vector<std::string> KVX_PdfPage::WrapText(KVX_PdfFont* font, double size, const std::string& text,
                                               double width) {
  std::vector<std::string> lines;
  std::string clean;
  clean.reserve(text.size());
  // c has to be unsigned: as signed values the bytes of multibyte characters would be below 0x20
  // and turn into blanks.
  for (unsigned char c : text) clean += (c < 0x20 && c != '\n') ? ' ' : static_cast<char>(c);

  size_t start = 0;
  do {
    size_t end = clean.find('\n', start);
    std::string paragraph = clean.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? std::string::npos : end + 1;
    if (TextWidth(font, size, paragraph) <= width) {
      lines.push_back(paragraph);
      // Goes to the loop's condition, so the last paragraph ends the loop here too.
      continue;
    }
    std::string line;
    size_t i = 0;
    while (i < paragraph.size()) {
      // The next word with the blanks before it.
      size_t wordEnd = i;
      while (wordEnd < paragraph.size() && paragraph[wordEnd] == ' ') ++wordEnd;
      while (wordEnd < paragraph.size() && paragraph[wordEnd] != ' ') ++wordEnd;
      std::string word = paragraph.substr(i, wordEnd - i);
      // If five characters fit, "aa bb cc" grows from "aa" to "aa bb"; " cc" is too wide, so the
      // line is stored, the blank dropped and "cc" tried again on an empty line.
      if (TextWidth(font, size, line + word) <= width) {
        line += word;
        i = wordEnd;
        continue;
      }
      if (!line.empty()) {
        lines.push_back(line);
        line.clear();
        while (i < paragraph.size() && paragraph[i] == ' ') ++i;
        continue;
      }
      // A word wider than the line: as many characters as fit (at least one).
      size_t take = 0;
      while (i + take < paragraph.size()) {
        size_t n = CharLength(static_cast<unsigned char>(paragraph[i + take]));
        // The first character is taken even if it is too wide; otherwise i would not advance and
        // the loop would not end.
        if (take > 0 && TextWidth(font, size, paragraph.substr(i, take + n)) > width) break;
        take += n;
      }
      lines.push_back(paragraph.substr(i, take));
      i += take;
    }
    if (!line.empty()) lines.push_back(line);
  } while (start != std::string::npos);
  // Reached when an empty text meets a negative width; callers get at least one line.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// Drops one character at a time from the end and measures again with the dots. If not even the
// dots fit, they are returned alone and exceed the width.
std::string KVX_PdfPage::FitText(KVX_PdfFont* font, double size, const std::string& text, double width) {
  if (TextWidth(font, size, text) <= width) return text;
  std::string cut = text;
  while (!cut.empty()) {
    size_t at = cut.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(cut[at]) & 0xC0) == 0x80) --at;
    // at has stepped back over continuation bytes (10xxxxxx) to the lead byte, so a multibyte
    // character goes as a whole.
    cut.resize(at);
    if (TextWidth(font, size, cut + "...") <= width) break;
  }
  return cut + "...";
}

void KVX_PdfPage::FillRect(double x, double y, double width, double height, const tagKVX_PDF_COLOR& color) {
  KVX_Cairo().cairo_set_source_rgb(m_cr, color.red, color.green, color.blue);
  KVX_Cairo().cairo_rectangle(m_cr, x, y, width, height);
  KVX_Cairo().cairo_fill(m_cr);
}

// The line is centred on the edge, so half its thickness lies outside the rectangle.
void KVX_PdfPage::StrokeRect(double x, double y, double width, double height, const tagKVX_PDF_COLOR& color,
                             double line) {
  KVX_Cairo().cairo_set_source_rgb(m_cr, color.red, color.green, color.blue);
  KVX_Cairo().cairo_set_line_width(m_cr, line);
  KVX_Cairo().cairo_rectangle(m_cr, x, y, width, height);
  KVX_Cairo().cairo_stroke(m_cr);
}

void KVX_PdfPage::DrawLine(double x1, double y1, double x2, double y2, const tagKVX_PDF_COLOR& color, double line) {
  KVX_Cairo().cairo_set_source_rgb(m_cr, color.red, color.green, color.blue);
  KVX_Cairo().cairo_set_line_width(m_cr, line);
  KVX_Cairo().cairo_move_to(m_cr, x1, y1);
  KVX_Cairo().cairo_line_to(m_cr, x2, y2);
  KVX_Cairo().cairo_stroke(m_cr);
}
