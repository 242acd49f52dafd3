#pragma once
// A rule that compares one property of a file with its values through an
// operator: the common part of every rule type but the rule list.
#include <cstdint>
#include <string>

#include "libqvmodel/rules/KVX_SearchRule.h"

struct KVX_RuleCost;

class KVX_SearchRuleOp : public KVX_SearchRule {
 public:
  KVX_SearchRuleOp(uint32_t ruleType, uint32_t op);
  ~KVX_SearchRuleOp() override;

  uint32_t GetOperator() const { return m_op; }
  void SetOperator(uint32_t op) {
    m_op = op;
    m_ready = 0;
  }
  // 1 when the rule type takes op.
  int IsOperatorAllowed(uint32_t op) const;

  int Init(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options) override;
  int DoProcess(KVX_FileTask* task, KVX_Event* stopEvent, uint32_t flags, tagKVX_SEARCH_RESULT* result,
                uint32_t* error) override;
  int GetFileInfoFlags(uint32_t* flags) override;
  int IsValid(char* message, uint32_t length) override;
  int IsForDirsOnly() override;

 protected:
  // Bits (1 << op) of the operators the type takes.
  virtual uint32_t GetOpMask() const = 0;
  // The values' own checks; the operator is checked before.
  virtual int CheckValues(char* message, size_t size) const;
  // Work done once per Init, with the reference time of the evaluation.
  virtual int Prepare(uint64_t refTime, KVP_ConfigUser* user);
  // 1 pass, 0 fail; on a file the rule cannot judge 0 with *error set.
  virtual int Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const = 0;
  // The file's value the rule looks at, as text for results.
  virtual void GetMatchData(const KVX_FileTask* task, std::string* out) const = 0;

  // The operator of values.code when the type takes it.
  int ReadOp(const tagKVX_RULE_VALUES& values, uint32_t* op, char* message, size_t size) const;
  // "<type name> <operator words>".
  void DescribeOp(std::string* out) const;
  // The cost record of the rule list the rule belongs to, null for a rule
  // of no list.
  KVX_RuleCost* GetListCost() const;

  uint32_t m_op;
  int m_ready = 0;
};
