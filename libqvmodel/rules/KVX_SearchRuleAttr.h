/*
 * Adds a 32-bit mask to the operator rule and overrides its hooks for the permitted operators, the
 * match and the texts.
 */
#pragma once
// Rule type 11: the file's attribute bits; EQ passes when every given bit is set.
#include "libqvmodel/rules/KVX_SearchRuleOp.h"

class KVX_SearchRuleAttr : public KVX_SearchRuleOp {
 public:
  KVX_SearchRuleAttr();
  ~KVX_SearchRuleAttr() override;

  uint32_t GetAttributes() const { return m_attributes; }
  // A new mask clears m_ready, as SetValues does.
  void SetAttributes(uint32_t attributes) { m_attributes = attributes; m_ready = 0; }

  int GetValues(tagKVX_RULE_VALUES* values) const override;
  int SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) override;

 protected:
  uint32_t GetOpMask() const override;
  int Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const override;
  void GetMatchData(const KVX_FileTask* task, std::string* out) const override;
  void Describe(std::string* out) const override;

 private:
  // Zero asks for no bit, so EQ passes for every file and NE for none.
  uint32_t m_attributes = 0;
};
