#pragma once
// Rule types 28, 29, 30: the local time of day of the last access, creation
// or modification against "HH:MM:SS"; a range includes both ends and may
// pass midnight (22:00:00 to 01:59:59).
#include "libqvmodel/rules/KVX_SearchRuleOp.h"

class KVX_SearchRuleHour : public KVX_SearchRuleOp {
 public:
  explicit KVX_SearchRuleHour(uint32_t ruleType);
  ~KVX_SearchRuleHour() override;

  const char* GetTimeFrom() const { return m_from; }
  void SetTimeFrom(const char* time);
  const char* GetTimeTo() const { return m_to; }
  void SetTimeTo(const char* time);

  // Seconds since midnight of "HH:MM:SS"; 0 when it is no time.
  static int ParseTime(const char* text, uint32_t* seconds);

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
  char m_from[KVX_DATE_SIZE];
  char m_to[KVX_DATE_SIZE];
  uint32_t m_fromSeconds = 0;
  uint32_t m_toSeconds = 0;
};
