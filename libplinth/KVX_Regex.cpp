/*
 * Compiles a user's pattern with PCRE2 and searches bytes with it under fixed limits. Compile
 * stores the compiled code and a match context carrying the limits in Impl, and hands out an
 * object only when both exist, so Match uses them unchecked. Match only reads them and writes its
 * working state to a block owned by the calling thread, which is why threads can share one object.
 */
#include "libplinth/KVX_Regex.h"

#include <pcre2.h>

#include <cstdio>
#include <cstring>

struct KVX_Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  // Both free functions accept null, so an Impl that Compile abandons halfway is released here
  // too.
  ~Impl() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

namespace {

// One match block per thread, reused: it keeps PCRE2's backtracking frames,
// so a match does not allocate once the block has grown.
struct ThreadMatchData {
  pcre2_match_data* data = nullptr;
  ~ThreadMatchData() { pcre2_match_data_free(data); }
};

pcre2_match_data* GetMatchData() {
  thread_local ThreadMatchData holder;
  // One offset pair is enough, as callers learn only whether there was a match. A failed
  // allocation leaves null and is tried again on the next call.
  if (holder.data == nullptr) holder.data = pcre2_match_data_create(1, nullptr);
  return holder.data;
}

void SetError(char* error, size_t errorSize, const char* text) {
  if (error != nullptr && errorSize > 0) snprintf(error, errorSize, "%s", text);
}

}  // namespace

// Defined here because destroying m_impl needs the complete Impl.
KVX_Regex::~KVX_Regex() = default;

std::unique_ptr<KVX_Regex> KVX_Regex::Compile(const char* pattern, int caseless, char* error,
                                              size_t errorSize) {
  if (pattern == nullptr) {
    SetError(error, errorSize, "no pattern");
    return nullptr;
  }
  return Compile(pattern, strlen(pattern), caseless, error, errorSize);
}

std::unique_ptr<KVX_Regex> KVX_Regex::Compile(const char* pattern, size_t length, int caseless,
                                              char* error, size_t errorSize) {
  if (pattern == nullptr) {
    SetError(error, errorSize, "no pattern");
    return nullptr;
  }
  if (length > KVX_REGEX_MAX_PATTERN) {
    SetError(error, errorSize, "pattern longer than 4096 bytes");
    return nullptr;
  }
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (caseless) options |= PCRE2_CASELESS;
  int code = 0;
  PCRE2_SIZE offset = 0;
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<KVX_Regex> regex(new KVX_Regex());
  regex->m_impl = std::make_unique<Impl>();
  regex->m_impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), length, options, &code,
                                      &offset, nullptr);
  if (regex->m_impl->code == nullptr) {
    if (error != nullptr && errorSize > 0) {
      PCRE2_UCHAR text[256];
      if (pcre2_get_error_message(code, text, sizeof(text)) < 0) text[0] = 0;
      snprintf(error, errorSize, "%s at offset %zu", reinterpret_cast<const char*>(text),
               static_cast<size_t>(offset));
    }
    return nullptr;
  }
  regex->m_impl->context = pcre2_match_context_create(nullptr);
  if (regex->m_impl->context == nullptr) {
    SetError(error, errorSize, "out of memory");
    return nullptr;
  }
  pcre2_set_match_limit(regex->m_impl->context, KVX_REGEX_MATCH_LIMIT);
  pcre2_set_depth_limit(regex->m_impl->context, KVX_REGEX_DEPTH_LIMIT);
  pcre2_set_heap_limit(regex->m_impl->context, KVX_REGEX_HEAP_LIMIT_KIB);
  return regex;
}

int KVX_Regex::Match(const char* text, size_t length) const {
  pcre2_match_data* data = GetMatchData();
  if (data == nullptr) return KVX_REGEX_LIMIT;
  if (text == nullptr) {
    text = "";
    length = 0;
  }
  int rc = pcre2_match(m_impl->code, reinterpret_cast<PCRE2_SPTR>(text), length, 0, 0, data,
                       m_impl->context);
  // With room for one pair, a pattern with a capture group that took part, such as "(a)" on "a",
  // returns 0, so 0 counts as a match.
  if (rc >= 0) return KVX_REGEX_MATCH;
  if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return KVX_REGEX_NOMATCH;
  // Match, depth and heap limits, and out of memory, all stop the search.
  return KVX_REGEX_LIMIT;
}
