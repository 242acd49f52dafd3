#pragma once
// Helpers of the rule and file task tests: message capture, a private
// temporary folder, a scoped time zone and local times.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Collects every reported message while alive.
class RuleLogCapture {
 public:
  RuleLogCapture();
  ~RuleLogCapture();
  // Messages of that level holding text.
  int Count(uint32_t level, const std::string& text) const;
  std::vector<std::string> Texts() const;

 private:
  static int Callback(struct tagKVX_ERROR_DESCR* message, void* context);
  mutable std::mutex m_mutex;
  std::vector<std::pair<uint32_t, std::string>> m_messages;
};

// A 0700 folder removed with everything in it.
class RuleTempDir {
 public:
  RuleTempDir();
  ~RuleTempDir();
  const std::string& Path() const { return m_path; }
  // Writes a file below the folder and returns its full name.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string m_path;
};

// Sets TZ for its lifetime.
class RuleScopedTz {
 public:
  explicit RuleScopedTz(const char* tz);
  ~RuleScopedTz();

 private:
  std::string m_old;
  bool m_hadOld;
};

// Absolute time (100 ns since 1601 UTC) of a local date and time.
uint64_t RuleLocalAbs(int year, int month, int day, int hour, int minute, int second);
