#pragma once
// Rule type 6: the file extension against up to 8 extensions; an empty list
// stands for files without an extension (one holding a blank counts as none).
#include <memory>
#include <string>

#include "libqvmodel/rules/KVX_SearchRuleOp.h"

constexpr uint32_t KVX_RULE_MAX_EXTENSIONS = 8;

class KVX_SearchRuleExt : public KVX_SearchRuleOp {
 public:
  KVX_SearchRuleExt();
  ~KVX_SearchRuleExt() override;

  // Replaces the extensions by those of text (blank-separated, upper-cased,
  // at most 8). 0 when the copy cannot be made; the rule then has none.
  int SetExtData(const char* text);
  uint32_t GetExtCount() const { return m_extCount; }
  const char* GetExt(uint32_t index) const { return index < m_extCount ? m_ext[index] : ""; }

  int GetValues(tagKVX_RULE_VALUES* values) const override;
  int SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) override;

 protected:
  uint32_t GetOpMask() const override;
  int Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const override;
  void GetMatchData(const KVX_FileTask* task, std::string* out) const override;
  void Describe(std::string* out) const override;
  int Prepare(uint64_t refTime, KVP_ConfigUser* user) override;

 private:
  std::string JoinExtensions() const;

  std::unique_ptr<char[]> m_extData;
  const char* m_ext[KVX_RULE_MAX_EXTENSIONS];
  size_t m_extLength[KVX_RULE_MAX_EXTENSIONS];
  uint32_t m_extCount = 0;
};
