#pragma once
// Bounded, locale-free text helpers. Every fixed text buffer of the system is
// filled through KVX_StrnCpy so that a long text is cut, never overrun.
#include <cstddef>
#include <cstdint>
#include <string>

// Copies at most size-1 bytes of src into dst and terminates it. A cut never
// splits a UTF-8 character. A null src gives the empty text. Returns dst.
char* KVX_StrnCpy(char* dst, const char* src, size_t size);

// Characters of text (UTF-8: every byte that does not continue a
// character starts one): the unit a length limit is stated in.
size_t KVX_CharCount(const char* text);
size_t KVX_CharCount(const char* text, size_t bytes);
// The one form of a refusal of a value over its limit, never cut:
// "<field> is too long: at most 4,095 characters." (unit: "characters", or
// "bytes" for a fixed record).
std::string KVX_TooLongText(const char* field, size_t limit, const char* unit);
// A count grouped by thousands as people write it ("32,767"), in any locale.
std::string KVX_GroupedCount(size_t count);

// The 32-bit FNV-1a hash of size bytes: a quick check of bytes written
// and read back, and a mark that changes with them. Not secret: never a
// guard against someone who chooses the bytes. Its values are kept on disk
// (the report index's journal frames): they never change.
uint32_t KVX_Fnv1a(const void* data, size_t size);
inline uint32_t KVX_Fnv1a(const std::string& bytes) { return KVX_Fnv1a(bytes.data(), bytes.size()); }

// Nonzero when a and b are equal ignoring the case of A-Z; 0 when either is null.
int KVX_StrCompareNoCase(const char* a, const char* b);

// In place; only a-z / A-Z change, other bytes (UTF-8 included) stay. Return text.
char* KVX_StrToUpper(char* text);
char* KVX_StrToLower(char* text);
// Bounded copies (as KVX_StrnCpy) converted like the in-place forms. Return dst.
char* KVX_StrCopyToUpper(char* dst, const char* src, size_t size);
char* KVX_StrCopyToLower(char* dst, const char* src, size_t size);

// Tokenizers over text from *position: leading separators are skipped, the
// token is copied (bounded) into token and *position is left on the byte after
// it. Return 1 with a token, 0 (empty token) when none is left.
// GetToken1 splits at blanks (space, tab, CR, LF), GetToken2 at one separator
// character, GetToken3 at any byte of the delimiters text.
int KVX_GetToken1(const char* text, uint32_t* position, char* token, size_t size);
int KVX_GetToken2(const char* text, uint32_t* position, char* token, size_t size, char separator);
int KVX_GetToken3(const char* text, uint32_t* position, char* token, size_t size,
                  const char* delimiters);

// Shortens text to at most maximum characters: its start, "...", its end.
// Characters are UTF-8 characters. Returns out.
const char* KVX_BuildShortName(const char* text, uint32_t maximum, char* out, size_t size);

// Entry of a name sort: a list hands qsort an array of these.
struct tagKVX_SORT_ENTRY {
  void* item;
  const char* name;  // null for an unnamed item
};

// qsort comparator over tagKVX_SORT_ENTRY: unnamed first, then names ignoring
// the case of A-Z, ties broken bytewise so the order is total.
int kvx_compare_items(const void* a, const void* b);
