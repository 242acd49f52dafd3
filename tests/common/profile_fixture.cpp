/*
 * Gives tests a private QUORVELLA_HOME folder, a record of reported messages, and whole-file reads
 * and writes. QvTempHome changes the environment of the whole process and puts the old value back
 * at its end, so nested objects must be destroyed in reverse order. QvReportCapture passes its own
 * m_messages as the callback context, and Collect appends to it.
 */
#include "profile_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "libplinth/KVX_Report.h"

namespace {

int Collect(tagKVX_ERROR_DESCR* message, void* context) {
  static_cast<std::vector<QvReportCapture::Message>*>(context)->push_back({message->level, message->text});
  return 1;
}

}  // namespace

QvTempHome::QvTempHome() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/qvhome-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  const char* previous = getenv("QUORVELLA_HOME");
  if (previous != nullptr) {
    m_hadPrevious = true;
    m_previous = previous;
  }
  setenv("QUORVELLA_HOME", m_path.c_str(), 1);
}

QvTempHome::~QvTempHome() {
  if (m_hadPrevious) setenv("QUORVELLA_HOME", m_previous.c_str(), 1);
  else unsetenv("QUORVELLA_HOME");
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> QvTempHome::List() const {
  std::vector<std::string> names;
  std::error_code ignored;
  // With the error code, a folder that can't be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(m_path, ignored))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

QvReportCapture::QvReportCapture() { KVX_SetErrorCallback(&Collect, &m_messages); }

// Clears the callback, since its context dies with this object; a callback set earlier is not
// brought back.
QvReportCapture::~QvReportCapture() { KVX_SetErrorCallback(nullptr, nullptr); }

bool QvReportCapture::Contains(const std::string& text) const {
  return std::any_of(m_messages.begin(), m_messages.end(),
                     [&](const Message& m) { return m.text.find(text) != std::string::npos; });
}

size_t QvReportCapture::CountAtLeast(uint32_t level) const {
  return static_cast<size_t>(
      std::count_if(m_messages.begin(), m_messages.end(), [&](const Message& m) { return m.level >= level; }));
}

// A file that can't be opened gives an empty string, just like an empty file.
std::string QvReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool QvWriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
