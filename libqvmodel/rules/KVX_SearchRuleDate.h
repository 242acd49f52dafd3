#pragma once
// Rule types 15, 16, 17: the local date of the last access, creation or
// modification against "YYYY/MM/DD" (and a second date for ranges); month or
// day 00 stands for the whole year or month.
#include "libqvmodel/rules/KVX_SearchRuleOp.h"

class KVX_SearchRuleDate : public KVX_SearchRuleOp {
 public:
  explicit KVX_SearchRuleDate(uint32_t ruleType);
  ~KVX_SearchRuleDate() override;

  const char* GetDate() const { return m_date; }
  void SetDate(const char* date);
  const char* GetDate2() const { return m_date2; }
  void SetDate2(const char* date);

  // The local days [*first, *last] a date text covers; 0 when it is no date.
  static int ParseDate(const char* text, int64_t* first, int64_t* last);

  int GetValues(tagKVX_RULE_VALUES* values) const override;
  int SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) override;

 protected:
  uint32_t GetOpMask() const override;
  int CheckValues(char* message, size_t size) const override;
  int Prepare(uint64_t refTime, KVP_ConfigUser* user) override;
  int Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const override;
  void GetMatchData(const KVX_FileTask* task, std::string* out) const override;
  void Describe(std::string* out) const override;

 private:
  char m_date[KVX_DATE_SIZE];
  char m_date2[KVX_DATE_SIZE];
  uint64_t m_from = 0;
  uint64_t m_to = 0;
  int m_outside = 0;
};
