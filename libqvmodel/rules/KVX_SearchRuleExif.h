/*
 * Declares a rule made of a tag number, a text and the matcher built from that text. The setters
 * clear m_ready, because a change makes the earlier preparation out of date.
 */
#pragma once
// Rule type 18: the text of one EXIF tag of an image file.
#include <string>

#include "libqvmodel/rules/KVX_RuleText.h"
#include "libqvmodel/rules/KVX_SearchRuleOp.h"

class KVX_SearchRuleExif : public KVX_SearchRuleOp {
 public:
  KVX_SearchRuleExif();
  ~KVX_SearchRuleExif() override;

  uint32_t GetTag() const { return m_tag; }
  void SetTag(uint32_t tag) { m_tag = tag; m_ready = 0; }
  const char* GetText() const { return m_text.c_str(); }
  void SetText(const char* text);

  int GetValues(tagKVX_RULE_VALUES* values) const override;
  int SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) override;
  int GetFileInfoFlags(uint32_t* flags) override;

 protected:
  uint32_t GetOpMask() const override;
  int CheckValues(char* message, size_t size) const override;
  int Prepare(uint64_t refTime, KVP_ConfigUser* user) override;
  int Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const override;
  void GetMatchData(const KVX_FileTask* task, std::string* out) const override;
  void Describe(std::string* out) const override;

 private:
  uint32_t m_tag = 0;
  std::string m_text;
  // Filled by Prepare from m_op and m_text and used by Match; it does not follow later changes of
  // m_text by itself.
  KVX_RuleText m_matcher;
};
