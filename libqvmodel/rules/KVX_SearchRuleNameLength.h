#pragma once
// Rule type 26: the number of characters (UTF-8) of the full name.
#include "libqvmodel/rules/KVX_SearchRuleCount.h"

class KVX_SearchRuleNameLength : public KVX_SearchRuleCount {
 public:
  KVX_SearchRuleNameLength();
  ~KVX_SearchRuleNameLength() override;

  static uint32_t Measure(const KVX_FileTask* task);

 protected:
  uint32_t MeasureTask(const KVX_FileTask* task) const override { return Measure(task); }
};
