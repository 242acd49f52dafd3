#pragma once
// Rule type 7: the file size against a value (and a second value for
// ranges) in a unit: 0 bytes, 1 KiB, 2 MiB, 3 GiB, 4 TiB.
#include "libqvmodel/rules/KVX_SearchRuleOp.h"

constexpr uint32_t KVX_SIZE_UNIT_MAX = 4;

class KVX_SearchRuleSize : public KVX_SearchRuleOp {
 public:
  KVX_SearchRuleSize();
  ~KVX_SearchRuleSize() override;

  uint64_t GetValue() const { return m_value; }
  void SetValue(uint64_t value) { m_value = value; m_ready = 0; }
  uint64_t GetValue2() const { return m_value2; }
  void SetValue2(uint64_t value) { m_value2 = value; m_ready = 0; }
  uint32_t GetUnit() const { return m_unit; }
  void SetUnit(uint32_t unit) { m_unit = unit; m_ready = 0; }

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
  uint64_t m_value = 0;
  uint64_t m_value2 = 0;
  uint32_t m_unit = 0;
  uint64_t m_bytes = 0;   // the values in bytes, set by Prepare
  uint64_t m_bytes2 = 0;
};
