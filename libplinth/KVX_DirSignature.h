#pragma once
// Compares two directory trees: the same relative names with the same kinds
// (directory, file, link, other), file sizes and bytes, link targets; mode
// bits and modification times only when asked. Links are never followed.
#include <cstdint>
#include <string>

#include "libplinth/KVX_Object.h"

class KVX_DirSignature : public KVX_Object {
 public:
  KVX_DirSignature(int compareAttributes, int compareTimes);
  ~KVX_DirSignature() override;

  // 1 when the trees match; otherwise GetDifference names the first
  // relative path that does not.
  int CompareDirectories(const char* a, const char* b);
  const char* GetDifference() const { return m_difference.c_str(); }

 private:
  int CompareTree(const std::string& a, const std::string& b, const std::string& relative);
  int CompareEntry(const std::string& a, const std::string& b, const std::string& relative, int isRoot);
  int Differ(const std::string& relative, const char* what);

  int m_compareAttributes;
  int m_compareTimes;
  std::string m_difference;
};
