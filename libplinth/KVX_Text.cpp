/*
 * Copies, cuts, compares, hashes, tokenizes and shortens byte strings without asking the locale.
 * The bounded copies go through FitLength and CopyBounded, so the rule that a cut falls between
 * UTF-8 characters lives in one place. The three tokenizers differ only in the separator test they
 * hand to one template. Nothing is kept between calls: a tokenizer's progress lives in the
 * caller's position. UTF-8 is not validated, only its continuation bytes (10xxxxxx) are
 * recognised.
 */
#include "libplinth/KVX_Text.h"

#include <cstring>
#include <string>

namespace {

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of src (length len) that fit in size-1 without splitting a character.
size_t FitLength(const char* src, size_t len, size_t size) {
  if (len < size) return len;
  // size must not be 0 here, or size - 1 wraps; the callers check it first. src[n] is the first
  // byte left out: while it continues a character, the cut moves back to that character's lead
  // byte. "aé" (61 C3 A9) with size 3 starts at n = 2, finds A9, and keeps only "a".
  size_t n = size - 1;
  while (n > 0 && IsContinuation(src[n])) --n;
  return n;
}

void CopyBounded(char* dst, const char* src, size_t len, size_t size) {
  size_t n = FitLength(src, len, size);
  // memmove, because src may overlap dst, as when a text is shifted within its own buffer.
  memmove(dst, src, n);
  dst[n] = 0;
}

template <typename IsSep>
int GetToken(const char* text, uint32_t* position, char* token, size_t size, IsSep isSep) {
  // Emptied before any check, so every return of 0 leaves an empty token.
  if (token && size) token[0] = 0;
  if (!text || !position) return 0;
  size_t length = strlen(text);
  size_t pos = *position;
  if (pos > length) return 0;
  while (pos < length && isSep(text[pos])) ++pos;
  size_t start = pos;
  while (pos < length && !isSep(text[pos])) ++pos;
  *position = static_cast<uint32_t>(pos);
  if (pos == start) return 0;
  // The position has already passed the whole token, so what a small buffer cuts off does not come
  // back as the next token. Runs of separators count as one: "a,,b" split at ',' gives "a"
  // (position 1), "b" (position 4), then 0.
  if (token && size) CopyBounded(token, text + start, pos - start, size);
  return 1;
}

// Byte offset of the character that follows `count` characters of text.
size_t CharOffset(const char* text, size_t length, size_t count) {
  size_t i = 0;
  while (i < length && count > 0) {
    ++i;
    while (i < length && IsContinuation(text[i])) ++i;
    --count;
  }
  return i;
}

size_t CharCount(const char* text, size_t length) {
  size_t count = 0;
  for (size_t i = 0; i < length; ++i)
    if (!IsContinuation(text[i])) ++count;
  return count;
}

}  // namespace

char* KVX_StrnCpy(char* dst, const char* src, size_t size) {
  if (!dst || size == 0) return dst;
  if (!src) {
    dst[0] = 0;
    return dst;
  }
  // strnlen looks at no more than size bytes, so a long src is not scanned to its end. A result
  // equal to size means the text does not fit and makes FitLength cut.
  CopyBounded(dst, src, strnlen(src, size), size);
  return dst;
}

size_t KVX_CharCount(const char* text) { return text != nullptr ? CharCount(text, strlen(text)) : 0; }

size_t KVX_CharCount(const char* text, size_t bytes) { return text != nullptr ? CharCount(text, bytes) : 0; }

std::string KVX_GroupedCount(size_t count) {
  std::string digits = std::to_string(count);
  // Works from the right, so an inserted comma never shifts a place still to come: 1234567 gets
  // one at 4, then at 1, giving "1,234,567". The comparisons with 3 keep the unsigned place from
  // wrapping and stop a comma from leading, as in 123456.
  for (size_t at = digits.size() > 3 ? digits.size() - 3 : 0; at > 0; at = at > 3 ? at - 3 : 0) digits.insert(at, ",");
  return digits;
}

std::string KVX_TooLongText(const char* field, size_t limit, const char* unit) {
  return std::string(field != nullptr ? field : "The value") + " is too long: at most " + KVX_GroupedCount(limit) +
         " " + unit + ".";
}

uint32_t KVX_Fnv1a(const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  uint32_t hash = 2166136261u;
  // The xor comes before the multiplication, which is what makes this the 1a variant, and the
  // product wraps at 32 bits by design. Zero bytes give the starting value.
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

int KVX_StrCompareNoCase(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (; *a && *b; ++a, ++b)
    if (AsciiUpper(*a) != AsciiUpper(*b)) return 0;
  // At least one text has ended here; they are equal only if both have. "ab" against "ABC"
  // compares 0 with 'C' and fails.
  return *a == *b;
}

char* KVX_StrToUpper(char* text) {
  if (text)
    for (char* p = text; *p; ++p) *p = AsciiUpper(*p);
  return text;
}

char* KVX_StrToLower(char* text) {
  if (text)
    for (char* p = text; *p; ++p) *p = AsciiLower(*p);
  return text;
}

char* KVX_StrCopyToUpper(char* dst, const char* src, size_t size) {
  return KVX_StrToUpper(KVX_StrnCpy(dst, src, size));
}

char* KVX_StrCopyToLower(char* dst, const char* src, size_t size) {
  return KVX_StrToLower(KVX_StrnCpy(dst, src, size));
}

int KVX_GetToken1(const char* text, uint32_t* position, char* token, size_t size) {
  return GetToken(text, position, token, size,
                  [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

int KVX_GetToken2(const char* text, uint32_t* position, char* token, size_t size, char separator) {
  return GetToken(text, position, token, size, [separator](char c) { return c == separator; });
}

int KVX_GetToken3(const char* text, uint32_t* position, char* token, size_t size,
                  const char* delimiters) {
  const char* set = delimiters ? delimiters : "";
  // strchr also matches the terminator of set, but GetToken tests only bytes before the end of
  // text, so c is never 0.
  return GetToken(text, position, token, size, [set](char c) { return strchr(set, c) != nullptr; });
}

const char* KVX_BuildShortName(const char* text, uint32_t maximum, char* out, size_t size) {
  if (!out || size == 0) return "";
  if (!text) {
    out[0] = 0;
    return out;
  }
  size_t length = strlen(text);
  size_t chars = CharCount(text, length);
  if (chars <= maximum) {
    CopyBounded(out, text, length, size);
    return out;
  }
  if (maximum <= 3) {
    // No room for a start, the dots and an end: keep the start.
    CopyBounded(out, text, CharOffset(text, length, maximum), size);
    return out;
  }
  size_t keep = maximum - 3;
  // An odd character goes to the start. With maximum 10, keep is 7: four from the start and three
  // from the end, so "abcdefghijklmn" becomes "abcd...lmn".
  size_t headChars = keep - keep / 2;
  size_t tailChars = keep / 2;
  size_t headBytes = CharOffset(text, length, headChars);
  size_t tailStart = CharOffset(text, length, chars - tailChars);
  std::string result;
  result.reserve(headBytes + 3 + (length - tailStart));
  result.append(text, headBytes).append("...").append(text + tailStart, length - tailStart);
  // maximum counts characters but size counts bytes, so a small buffer can still cut the end off
  // here.
  CopyBounded(out, result.data(), result.size(), size);
  return out;
}

int kvx_compare_items(const void* a, const void* b) {
  const char* x = static_cast<const tagKVX_SORT_ENTRY*>(a)->name;
  const char* y = static_cast<const tagKVX_SORT_ENTRY*>(b)->name;
  if (!x || !y) return (x ? 1 : 0) - (y ? 1 : 0);
  // Compared as unsigned bytes, so UTF-8 bytes sort after ASCII whether or not char is signed.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(x);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(y);
  for (; *p && *q; ++p, ++q) {
    unsigned char c = static_cast<unsigned char>(AsciiUpper(static_cast<char>(*p)));
    unsigned char d = static_cast<unsigned char>(AsciiUpper(static_cast<char>(*q)));
    if (c != d) return c < d ? -1 : 1;
  }
  if (*p || *q) return *p ? 1 : -1;
  // Reached only when the names differ at most in case: "Abc" sorts before "abc". Without this
  // step qsort could leave such a pair in either order.
  int r = strcmp(x, y);
  return (r > 0) - (r < 0);
}
