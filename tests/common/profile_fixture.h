#pragma once
// Helpers for tests that need a private data root or watch reported messages.
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

// A fresh folder set as $QUORVELLA_HOME for the life of the object; the old
// value comes back and the folder is removed afterwards.
class QvTempHome {
 public:
  QvTempHome();
  ~QvTempHome();
  QvTempHome(const QvTempHome&) = delete;
  QvTempHome& operator=(const QvTempHome&) = delete;

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> List() const;

 private:
  std::string m_path;
  std::string m_previous;
  bool m_hadPrevious = false;
};

// QUORVELLA_HOME names folder while the object lives; then what it named
// before, or nothing.
class QvHomeAt {
 public:
  explicit QvHomeAt(const std::string& folder) {
    if (const char* previous = getenv("QUORVELLA_HOME")) m_previous = previous;
    setenv("QUORVELLA_HOME", folder.c_str(), 1);
  }
  ~QvHomeAt() {
    if (m_previous.empty())
      unsetenv("QUORVELLA_HOME");
    else
      setenv("QUORVELLA_HOME", m_previous.c_str(), 1);
  }
  QvHomeAt(const QvHomeAt&) = delete;
  QvHomeAt& operator=(const QvHomeAt&) = delete;

 private:
  std::string m_previous;
};

// Collects every reported message while it lives.
class QvReportCapture {
 public:
  struct Message {
    uint32_t level;
    std::string text;
  };
  QvReportCapture();
  ~QvReportCapture();
  QvReportCapture(const QvReportCapture&) = delete;
  QvReportCapture& operator=(const QvReportCapture&) = delete;

  const std::vector<Message>& Messages() const { return m_messages; }
  // 1 when any message holds text.
  bool Contains(const std::string& text) const;
  size_t CountAtLeast(uint32_t level) const;
  void Clear() { m_messages.clear(); }

 private:
  std::vector<Message> m_messages;
};

std::string QvReadBytes(const std::string& path);
bool QvWriteBytes(const std::string& path, const std::string& bytes);
