#pragma once
// One compiled regular expression (PCRE2, UTF-8) under fixed resource limits,
// so that a pattern from a user can never stall the process. Shared by the
// search rules and the scanner's exclude patterns.
#include <cstddef>
#include <cstdint>
#include <memory>

constexpr size_t KVX_REGEX_MAX_PATTERN = 4096;     // bytes of one pattern
constexpr uint32_t KVX_REGEX_MATCH_LIMIT = 1000000;
constexpr uint32_t KVX_REGEX_DEPTH_LIMIT = 10000;
constexpr uint32_t KVX_REGEX_HEAP_LIMIT_KIB = 65536;  // 64 MiB

// Match results.
constexpr int KVX_REGEX_NOMATCH = 0;
constexpr int KVX_REGEX_MATCH = 1;
constexpr int KVX_REGEX_LIMIT = 2;  // a limit stopped the search: treat as no match

class KVX_Regex {
 public:
  ~KVX_Regex();
  KVX_Regex(const KVX_Regex&) = delete;
  KVX_Regex& operator=(const KVX_Regex&) = delete;

  // Null when the pattern is null, longer than 4096 bytes or does not
  // compile; error (when given) then receives a short reason with the offset.
  static std::unique_ptr<KVX_Regex> Compile(const char* pattern, size_t length, int caseless,
                                            char* error, size_t errorSize);
  static std::unique_ptr<KVX_Regex> Compile(const char* pattern, int caseless, char* error,
                                            size_t errorSize);

  // KVX_REGEX_MATCH, KVX_REGEX_NOMATCH or KVX_REGEX_LIMIT. Any bytes may be
  // given: invalid UTF-8 never matches a character but does not fail the
  // search. Safe to call from several threads at once.
  int Match(const char* text, size_t length) const;

 private:
  KVX_Regex() = default;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
