/*
 * Digits come from std::to_chars and each text reaches the caller's buffer through KVX_StrnCpy.
 * KVX_FormatSize assembles its text in a stack array; the other formatters build a std::string and
 * pass it to Emit(), which handles a missing buffer for them.
 */
#include "libplinth/KVX_Format.h"

#include <charconv>
#include <cstring>
#include <string>

#include "libplinth/KVX_Text.h"

namespace {

const char* Emit(const std::string& text, char* buf, size_t size) {
  if (!buf || size == 0) return "";
  return KVX_StrnCpy(buf, text.c_str(), size);
}

std::string Decimal(uint64_t value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof(digits), value);
  return std::string(digits, result.ptr);
}

// The first group takes the one to three digits left over, so no text starts with a comma: 1234567
// has lead 1 and gives "1,234,567", 123456 has lead 3.
std::string Grouped(uint64_t value) {
  std::string digits = Decimal(value);
  std::string out;
  size_t lead = digits.size() % 3;
  if (lead == 0) lead = 3;
  out.append(digits, 0, lead);
  for (size_t i = lead; i < digits.size(); i += 3) out.append(",").append(digits, i, 3);
  return out;
}

std::string TwoDigits(uint64_t value) {
  std::string d = Decimal(value);
  return d.size() < 2 ? "0" + d : d;
}

}  // namespace

const char* KVX_FormatSize(uint64_t bytes, char* buf, size_t size) {
  if (!buf || size == 0) return "";
  // Built in place: a report page formats a size per row.
  if (bytes == 1) return KVX_StrnCpy(buf, "1 Byte", size);
  char text[48];
  char* const end = text + sizeof(text);
  char* p = text;
  if (bytes < 1024) {
    p = std::to_chars(p, end, bytes).ptr;
    // Seven bytes include the terminator, which to_chars does not write.
    memcpy(p, " Bytes", 7);
    return KVX_StrnCpy(buf, text, size);
  }
  static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // Hundredths of the unit, rounded; a value that rounds up to 1024.00 moves on
  // to the next unit so no text reads "1024.00 KB".
  unsigned __int128 divisor = 1024;
  size_t unit = 0;
  uint64_t hundredths = 0;
  for (;;) {
    // Adding half the divisor rounds to nearest; 128 bits keep bytes * 100 from overflowing for
    // large sizes.
    unsigned __int128 scaled = static_cast<unsigned __int128>(bytes) * 100 + divisor / 2;
    hundredths = static_cast<uint64_t>(scaled / divisor);
    // 1048575 bytes come to 102400 hundredths of a KB, so the loop goes on and yields 100, "1.00
    // MB". The last unit has no successor and stops the loop at any value.
    if (hundredths < 102400 || unit + 1 == sizeof(units) / sizeof(units[0])) break;
    divisor *= 1024;
    ++unit;
  }
  p = std::to_chars(p, end, hundredths / 100).ptr;
  const uint64_t fraction = hundredths % 100;
  *p++ = '.';
  *p++ = static_cast<char>('0' + fraction / 10);
  *p++ = static_cast<char>('0' + fraction % 10);
  *p++ = ' ';
  memcpy(p, units[unit], 3);
  return KVX_StrnCpy(buf, text, size);
}

const char* KVX_FormatCount(uint64_t value, const char* suffix, char* buf, size_t size) {
  return Emit(Grouped(value) + (suffix ? suffix : ""), buf, size);
}

const char* KVX_FormatFileCount(uint64_t count, char* buf, size_t size) {
  return KVX_FormatCount(count, count == 1 ? " File" : " Files", buf, size);
}

const char* KVX_FormatPercent(double percent, char* buf, size_t size) {
  // The largest double has 309 digits before the point, so sign and decimals fit too.
  char digits[400];
  auto result = std::to_chars(digits, digits + sizeof(digits), percent, std::chars_format::fixed, 2);
  std::string text = result.ec == std::errc() ? std::string(digits, result.ptr) : "0.00";
  return Emit(text + " %", buf, size);
}

const char* KVX_FormatTime(uint64_t milliseconds, char* buf, size_t size) {
  // Part seconds are dropped, not rounded: 59999 gives "00:00:59".
  uint64_t seconds = milliseconds / 1000;
  return Emit(TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" +
                  TwoDigits(seconds % 60),
              buf, size);
}
