/*
 * Converts rule values between memory and text: one-line descriptors, decimal numbers and XML
 * element text. Splitting cuts the line at its colons first and decodes each value afterwards;
 * joining encodes each value before adding it, so a value that holds ":" survives the round trip.
 * The splitter and the number parsers return 0 on bad input and write their outputs only once the
 * whole text is accepted.
 */
#include "libqvmodel/rules/KVX_RuleCodec.h"

#include <charconv>
#include <cstring>

#include "libplinth/KVX_XmlExporter.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void KVX_RulePercentEncode(const std::string& text, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  out->clear();
  out->reserve(text.size());
  // The unsigned type keeps bytes from 0x80 on positive, so that c >> 4 stays a valid index into
  // kHex. A blank (0x20) becomes "%20".
  for (unsigned char c : text) {
    if (c <= 0x20 || c == ':' || c == '%' || c >= 0x7F) {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 0xF]);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

// On failure out keeps what was decoded so far, so the result must be checked before out is used.
int KVX_RulePercentDecode(const char* text, size_t length, std::string* out) {
  out->clear();
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c != '%') {
      out->push_back(c);
      continue;
    }
    // Both digits must lie inside length: for "%4" i + 2 and length are both 2, and the escape is
    // refused.
    if (i + 2 >= length) return 0;
    int high = HexDigit(text[i + 1]);
    int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return 0;
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return 1;
}

int KVX_RuleSplitDescriptor(const char* descriptor, uint32_t* type, std::string* code,
                            std::vector<std::string>* values) {
  if (descriptor == nullptr) return 0;
  if (strchr(descriptor, '\n') != nullptr || strchr(descriptor, '\r') != nullptr) return 0;
  std::vector<std::string> parts;
  const char* start = descriptor;
  // "7:GT:10" gives the parts "7", "GT" and "10". A trailing ":" adds an empty last part, which
  // counts as an empty value.
  for (;;) {
    const char* end = strchr(start, ':');
    size_t length = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
    parts.emplace_back(start, length);
    if (end == nullptr) break;
    start = end + 1;
  }
  if (parts.size() < 2 || parts[1].empty()) return 0;
  uint32_t parsedType = 0;
  if (!KVX_RuleParseU32(parts[0], &parsedType)) return 0;
  // Values are collected in a local first, so a bad escape in the last one leaves the caller's
  // outputs untouched.
  std::vector<std::string> decoded;
  for (size_t i = 2; i < parts.size(); ++i) {
    std::string value;
    if (!KVX_RulePercentDecode(parts[i].data(), parts[i].size(), &value)) return 0;
    decoded.push_back(std::move(value));
  }
  *type = parsedType;
  *code = parts[1];
  *values = std::move(decoded);
  return 1;
}

void KVX_RuleJoinDescriptor(uint32_t type, const std::string& code,
                            const std::vector<std::string>& values, std::string* out) {
  *out = KVX_RuleFormatU64(type);
  out->push_back(':');
  // The code word is written as it is: a ":" inside it would be read back as the start of a value.
  out->append(code);
  std::string encoded;
  for (const std::string& value : values) {
    KVX_RulePercentEncode(value, &encoded);
    out->push_back(':');
    out->append(encoded);
  }
}

int KVX_RuleParseU32(const std::string& text, uint32_t* value) {
  uint64_t wide = 0;
  // 4294967296 parses as 64 bits but is refused here instead of wrapping to 0.
  if (!KVX_RuleParseU64(text, &wide) || wide > UINT32_MAX) return 0;
  *value = static_cast<uint32_t>(wide);
  return 1;
}

int KVX_RuleParseU64(const std::string& text, uint64_t* value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
  uint64_t parsed = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // from_chars stops at the first character it cannot use, so "12x" is caught only by comparing
  // ptr with the end.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return 0;
  *value = parsed;
  return 1;
}

int KVX_RuleParseI64(const std::string& text, int64_t* value) {
  if (text.empty()) return 0;
  size_t digit = text[0] == '-' ? 1 : 0;
  if (digit >= text.size() || text[digit] < '0' || text[digit] > '9') return 0;
  int64_t parsed = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return 0;
  *value = parsed;
  return 1;
}

std::string KVX_RuleFormatU64(uint64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  // to_chars writes no terminating zero, so ptr marks the end. The longest value has 20 digits and
  // fits the buffer.
  return std::string(buffer, result.ptr);
}

std::string KVX_RuleFormatI64(int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

std::string KVX_RuleXmlValue(const std::string& text) {
  if (!text.empty() && text.find_first_not_of(' ') == std::string::npos) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) out += "&#32;";
    return out;
  }
  return KVX_XmlExporter::Escape(text.c_str());
}
