/*
 * Turns raw text into pieces for XML, JSON, HTML and CSV output. ForEachChar splits text with
 * ValidCharLength and gives each formatter either a whole valid character or a single bad byte, so
 * malformed UTF-8 is replaced rather than copied. XML strings and JSON values first go through
 * KVX_VisibleText and are escaped after that. CSV works on bytes instead: KVX_CsvSafeText disarms
 * formulas, then KVX_FormatCsvField adds the quoting.
 */
#include "libplinth/KVX_OutputFormat.h"

#include "libplinth/KVX_Escape.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr const char kReplacement[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 character at p (end is one past the text), or 0.
size_t ValidCharLength(const unsigned char* p, const unsigned char* end, uint32_t* codePoint) {
  unsigned char c = p[0];
  if (c < 0x80) {
    *codePoint = c;
    return 1;
  }
  size_t length;
  uint32_t value;
  uint32_t minimum;
  // C0 and C1 are left out because they could only start an overlong form of an ASCII character;
  // above F4 the value would pass 0x10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    value = c & 0x1F;
    minimum = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    value = c & 0x0F;
    minimum = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    value = c & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  // Checked before the following bytes are read, so a character cut off at the end of the text
  // counts as invalid.
  if (static_cast<size_t>(end - p) < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (p[i] & 0x3F);
  }
  // Rejects overlong forms (E0 80 AF gives 0x2F, below 0x800), values past the Unicode range and
  // UTF-16 surrogates.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

// Walks text character by character: fn(bytes, length, codePoint) for valid
// characters, fn(nullptr, 1, 0) for an invalid byte.
template <typename Fn>
void ForEachChar(const char* text, size_t length, Fn fn) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  while (p < end) {
    uint32_t codePoint = 0;
    size_t n = ValidCharLength(p, end, &codePoint);
    if (n == 0) {
      fn(nullptr, 1, 0);
      // Moves on by one byte only, so a valid character right after a bad byte is still found. A
      // cut-off E2 82 yields two replacements.
      ++p;
    } else {
      fn(reinterpret_cast<const char*>(p), n, codePoint);
      p += n;
    }
  }
}

}  // namespace

std::string KVX_RepairUtf8(const char* text, size_t length) {
  std::string out;
  if (text == nullptr) return out;
  out.reserve(length);
  ForEachChar(text, length, [&](const char* bytes, size_t n, uint32_t) {
    if (bytes == nullptr) out += kReplacement;
    else out.append(bytes, n);
  });
  return out;
}

std::string KVX_RepairUtf8(const char* text) {
  return text == nullptr ? std::string() : KVX_RepairUtf8(text, strlen(text));
}

std::string KVX_FormatXmlString(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  // As the screen and the text report show it: two names stay two.
  const std::string shown = KVX_VisibleText(text);
  text = shown.c_str();
  size_t length = shown.size();
  out.reserve(length + length / 8);
  ForEachChar(text, length, [&](const char* bytes, size_t n, uint32_t cp) {
    // XML 1.0 does not allow these characters even as numeric references, so they are replaced,
    // not escaped.
    if (bytes == nullptr || (cp < 0x20 && cp != '\t' && cp != '\r' && cp != '\n') || cp == 0xFFFE ||
        cp == 0xFFFF) {
      out += kReplacement;
      return;
    }
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(bytes, n); break;
    }
  });
  return out;
}

// Escapes the inside of a JSON string; the caller adds the surrounding quotes.
std::string KVX_FormatJsonValue(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  // As the screen and the text report show it: two names stay two.
  const std::string shown = KVX_VisibleText(text);
  text = shown.c_str();
  size_t length = shown.size();
  out.reserve(length + length / 8);
  static const char kHex[] = "0123456789abcdef";
  ForEachChar(text, length, [&](const char* bytes, size_t n, uint32_t cp) {
    if (bytes == nullptr) {
      out += kReplacement;
      return;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (cp < 0x20) {
          out += "\\u00";
          out += kHex[cp >> 4];
          out += kHex[cp & 0xF];
        } else {
          out.append(bytes, n);
        }
        break;
    }
  });
  return out;
}

std::string KVX_FormatCellText(const char* text) { return KVX_VisibleText(text); }

std::string KVX_FormatJsonName(const char* name) {
  std::string out;
  if (name == nullptr) return out;
  // Works by character, so a two-byte letter gives one underscore, not two. Different names can
  // end up equal: "A b" and "a_b" both give "a_b".
  ForEachChar(name, strlen(name), [&](const char* bytes, size_t, uint32_t cp) {
    if (bytes != nullptr && cp >= 'A' && cp <= 'Z') out += static_cast<char>(cp - 'A' + 'a');
    else if (bytes != nullptr && ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '_'))
      out += static_cast<char>(cp);
    else out += '_';
  });
  return out;
}

std::string KVX_FormatHtmlString(const char* text) { return KVX_HtmlText(text); }

std::string KVX_CsvSafeText(const char* text) {
  if (text == nullptr) return std::string();
  if (text[0] == '\t' || text[0] == '\r') return std::string("'") + text;
  // Spreadsheets drop blanks before a formula's sign and read it all the same.
  const char* sign = text + strspn(text, " \n\v\f");
  // The end of the text is tested first because strchr also finds the terminating null and would
  // take blank text for a formula.
  if (sign[0] == 0 || strchr("=+-@\t\r", sign[0]) == nullptr) return std::string(text);
  // The blanks skipped above do not include tab or carriage return, so one that follows them stops
  // the skip and is caught here.
  if (sign[0] == '\t' || sign[0] == '\r') return std::string("'") + text;
  // A number, signed, grouped or not, with its unit or percent ("-12",
  // "+1,234 Files", "+1.5 MB", "-3.20 %"):
  // a spreadsheet reads it as the number or text it is.
  const char* p = sign + 1;
  // A rule of dashes ("---" for no owner) is no formula either.
  if (strspn(sign, "-") == strlen(sign)) return std::string(text);
  // Only plus and minus can start a number. "+1,234 Files" runs through digits, one space and
  // letters to the end and stays as it is; "-1+2" stops at the second sign and gets the
  // apostrophe.
  if (sign[0] == '+' || sign[0] == '-') {
    const char* digits = p;
    while ((*p >= '0' && *p <= '9') || ((*p == '.' || *p == ',') && p > digits)) ++p;
    if (p > digits) {
      if (*p == ' ') ++p;
      while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '%') ++p;
      if (*p == 0) return std::string(text);
    }
  }
  return std::string("'") + text;
}

std::string KVX_FormatCsvField(const char* raw) {
  if (raw == nullptr) return std::string();
  // The apostrophe goes in before the quoting, so it ends up inside the quotes: =A1,B1 becomes
  // "'=A1,B1".
  const std::string safe = KVX_CsvSafeText(raw);
  const char* text = safe.c_str();
  if (strpbrk(text, ",\"\r\n") == nullptr) return safe;
  std::string out = "\"";
  for (const char* p = text; *p != 0; ++p) {
    // A quote inside a quoted field is written twice, or it would end the field early.
    if (*p == '"') out += '"';
    out += *p;
  }
  out += '"';
  return out;
}
