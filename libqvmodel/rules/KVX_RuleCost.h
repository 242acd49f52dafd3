#pragma once
// What the rules of one readied rule list may spend, shared by its rules and
// their patterns. A regular expression that reaches its limits is given up
// until the list is readied again (it would reach them again on the next
// name at the same cost), and the first one given up is named in the log;
// the patterns of one rule have a time budget on each file.
#include <atomic>
#include <cstdint>

// The time the patterns of one rule may take on one file (a pattern file
// holds up to 10,000): past it the rest are not tried and the file does not
// match the rule. Ordinary patterns take microseconds a name.
constexpr uint32_t KVX_RULE_FILE_BUDGET_MS = 2000;

struct KVX_RuleCost {
  // Patterns given up at their limits since the list was readied.
  std::atomic<uint32_t> givenUp{0};
  // Files on which a rule's patterns ran out of their budget.
  std::atomic<uint32_t> cutFiles{0};
  uint32_t fileBudgetMs = KVX_RULE_FILE_BUDGET_MS;

  void Reset() {
    givenUp.store(0);
    cutFiles.store(0);
  }
};
