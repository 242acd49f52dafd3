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
#include "libqvmodel/rules/KVX_RuleCost.h"

class KVX_Event;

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
  // (KVX_OpenForOthers). cost (may be null) is the rule list's, shared by its rules.
  int Init(uint32_t op, const char* value, int asOthers = 0, KVX_RuleCost* cost = nullptr);
  int IsReady() const { return m_ready; }
  void Clear();

  // 1 when subject passes. A regular expression that hits its limits counts
  // as no match and is given up until the next Init; the first given up of
  // a rule list is reported. The stop event is looked at between patterns:
  // when it is set the test ends with 0 and *error KVX_ERR_STOPPED.
  int Test(const char* subject, size_t length, KVX_Event* stop = nullptr, uint32_t* error = nullptr) const;
  // Patterns given up at their limits since Init.
  uint32_t GetGivenUpCount() const;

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
  struct Pattern {
    std::unique_ptr<KVX_Regex> regex;
    uint32_t line = 0;  // in the pattern file; 0 for a single pattern
    mutable std::atomic<int> givenUp{0};
  };
  int TestPatterns(const char* subject, size_t length, KVX_Event* stop, uint32_t* error) const;
  void GiveUp(const Pattern& pattern) const;

  std::vector<std::unique_ptr<Pattern>> m_patterns;
  // Without a list's: the text's own.
  KVX_RuleCost m_ownCost;
  KVX_RuleCost* m_cost = &m_ownCost;
};
