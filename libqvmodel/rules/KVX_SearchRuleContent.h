#pragma once
// Rule types 12 and 13: the file's content holds a byte pattern (hex) or a
// text (A-Z case ignored) at a position, or anywhere for position -1. The
// file is read in 64 KiB blocks without following a symbolic link; the stop
// event is tested before each block.
#include <string>

#include "libqvmodel/rules/KVX_SearchRuleOp.h"

constexpr size_t KVX_CONTENT_BLOCK_SIZE = 64 * 1024;
constexpr size_t KVX_CONTENT_MAX_PATTERN = 4096;

class KVX_SearchRuleContent : public KVX_SearchRuleOp {
 public:
  explicit KVX_SearchRuleContent(uint32_t ruleType);
  ~KVX_SearchRuleContent() override;

  const char* GetPattern() const { return m_pattern.c_str(); }
  void SetPattern(const char* pattern);
  int64_t GetPosition() const { return m_position; }
  void SetPosition(int64_t position) { m_position = position; m_ready = 0; }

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
  // The bytes searched for; 0 when the pattern is unusable.
  int BuildNeedle(std::string* needle) const;
  // 1 found, 0 not found, -1 with *error.
  int Search(int fd, KVX_Event* stopEvent, uint32_t* error) const;

  std::string m_pattern;
  int64_t m_position = -1;
  std::string m_needle;
};
