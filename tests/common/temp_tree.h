#pragma once
// A folder of the test's own under /tmp, removed with what it holds.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class QvTempTree {
 public:
  QvTempTree() {
    std::string pattern = "/tmp/qvtree-XXXXXX";
    m_path = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~QvTempTree() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  QvTempTree(const QvTempTree&) = delete;
  QvTempTree& operator=(const QvTempTree&) = delete;

  std::string At(const std::string& relative) const { return m_path + "/" + relative; }
  // Writes bytes to the file at relative, its folders made.
  void Write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(At(relative)).parent_path());
    std::ofstream(At(relative), std::ios::binary) << bytes;
  }

 private:
  std::string m_path;
};
