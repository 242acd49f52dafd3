/*
 * Gives tests objects that change something outside themselves on construction and undo it on
 * destruction: the error callback, a folder on disk and the TZ variable. Callback and time zone
 * belong to the whole process, so their scopes affect every thread. The local time conversion goes
 * through mktime and therefore follows whichever zone is set when it runs.
 */
#include "common/rule_testkit.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"

RuleLogCapture::RuleLogCapture() { KVX_SetErrorCallback(&RuleLogCapture::Callback, this); }

// Passes null and not an earlier callback, so keep one capture alive at a time.
RuleLogCapture::~RuleLogCapture() { KVX_SetErrorCallback(nullptr, nullptr); }

int RuleLogCapture::Callback(tagKVX_ERROR_DESCR* message, void* context) {
  auto* self = static_cast<RuleLogCapture*>(context);
  // Messages may come from worker threads while a test counts them; each access to the list takes
  // this lock.
  std::lock_guard<std::mutex> lock(self->m_mutex);
  self->m_messages.emplace_back(message->level, message->text);
  return 1;
}

int RuleLogCapture::Count(uint32_t level, const std::string& text) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  int count = 0;
  for (const auto& message : m_messages)
    if (message.first == level && message.second.find(text) != std::string::npos) ++count;
  return count;
}

std::vector<std::string> RuleLogCapture::Texts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> texts;
  for (const auto& message : m_messages) texts.push_back(message.second);
  return texts;
}

RuleTempDir::RuleTempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/qvrules.XXXXXX";
  // mkdtemp replaces the X characters inside pattern itself and returns that buffer, or null on
  // failure, which leaves the path empty.
  char* made = mkdtemp(pattern.data());
  m_path = made != nullptr ? made : "";
}

RuleTempDir::~RuleTempDir() {
  if (m_path.empty()) return;
  // FTW_DEPTH visits contents before their folder, as remove needs; FTW_PHYS removes links without
  // following them.
  nftw(
      m_path.c_str(),
      [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

std::string RuleTempDir::Write(const std::string& name, const std::string& content) const {
  std::string path = m_path + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t written = write(fd, content.data(), content.size());
    (void)written;
    close(fd);
  }
  return path;
}

RuleScopedTz::RuleScopedTz(const char* tz) {
  const char* old = getenv("TZ");
  m_hadOld = old != nullptr;
  if (m_hadOld) m_old = old;
  setenv("TZ", tz, 1);
  tzset();
}

RuleScopedTz::~RuleScopedTz() {
  if (m_hadOld) setenv("TZ", m_old.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

uint64_t RuleLocalAbs(int year, int month, int day, int hour, int minute, int second) {
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Lets mktime decide whether daylight saving applies on that date.
  local.tm_isdst = -1;
  return KVX_UnixToAbsTime(static_cast<int64_t>(mktime(&local)), 0);
}
