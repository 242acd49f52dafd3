#pragma once
// Text tests of the name, owner and tag rules: comparisons that ignore the
// case of A-Z, wildcards ('*' any run, '?' one UTF-8 character), regular
// expressions as written and files of them (one pattern a line).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_Regex.h"

// A pattern file may hold at most this much.
constexpr uint64_t KVX_REGEX_FILE_MAX_SIZE = 1024 * 1024;
constexpr uint32_t KVX_REGEX_FILE_MAX_LINES = 10000;

class KVX_RuleText {
 public:
  KVX_RuleText();
  ~KVX_RuleText();
  KVX_RuleText(const KVX_RuleText&) = delete;
  KVX_RuleText& operator=(const KVX_RuleText&) = delete;

  // The operators it understands.
  static int IsTextOp(uint32_t op);
  static uint32_t GetTextOpMask();

  // Readies op over value: compiles the pattern or reads the pattern file.
  // Reports and returns 0 when that fails; the text is then not ready.
  // asOthers: a pattern file is read only when any local user may read it
  // (KVX_OpenForOthers).
  int Init(uint32_t op, const char* value, int asOthers = 0);
  int IsReady() const { return m_ready; }
  void Clear();

  // 1 when subject passes. A regular expression that hits its limits counts
  // as no match and is reported once per Init.
  int Test(const char* subject, size_t length) const;

  // Number of UTF-8 characters in text (a stray byte counts as one).
  static uint32_t CountChars(const char* text, size_t length);

 private:
  int LoadPatternFile(const char* path, int asOthers);
  int MatchWildcard(const char* subject, size_t length) const;
  int FindNoCase(const char* subject, size_t length) const;

  uint32_t m_op = 0;
  int m_ready = 0;
  std::string m_upper;  // the value with a-z turned to A-Z
  std::string m_label;  // what limit messages name: the pattern or the file
  std::vector<std::unique_ptr<KVX_Regex>> m_patterns;
  mutable std::atomic<int> m_limitReported{0};
};
