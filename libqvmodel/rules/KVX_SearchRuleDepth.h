#pragma once
// Rule type 24: how deep a directory lies below its scan root (the root is
// depth 0); a file counts as deep as the directory that holds it.
#include "libqvmodel/rules/KVX_SearchRuleCount.h"

class KVX_SearchRuleDepth : public KVX_SearchRuleCount {
 public:
  KVX_SearchRuleDepth();
  ~KVX_SearchRuleDepth() override;

  static uint32_t Measure(const KVX_FileTask* task);

 protected:
  uint32_t MeasureTask(const KVX_FileTask* task) const override { return Measure(task); }
};
