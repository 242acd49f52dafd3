#pragma once
// The totals of a file search run, kept by the search command (its last run)
// and by the record of each run.
#include <cstdint>

class KVX_ConfigObj;

class KVX_SearchTotals {
 public:
  uint32_t GetTotalDirs() const { return m_totalDirs; }
  void SetTotalDirs(uint32_t v) { m_totalDirs = v; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t v) { m_totalFiles = v; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t v) { m_totalSpace = v; }
  uint32_t GetResultDirs() const { return m_resultDirs; }
  void SetResultDirs(uint32_t v) { m_resultDirs = v; }
  uint32_t GetResultFiles() const { return m_resultFiles; }
  void SetResultFiles(uint32_t v) { m_resultFiles = v; }
  uint32_t GetResultCount() const { return m_resultCount; }
  void SetResultCount(uint32_t v) { m_resultCount = v; }
  uint64_t GetResultSpace() const { return m_resultSpace; }
  void SetResultSpace(uint64_t v) { m_resultSpace = v; }

 protected:
  // The fields "TotalDirs" ... "ResultSpace", in that order; 1 when all were added.
  int AddTotalFields(KVX_ConfigObj* object) const;
  // Reads the fields AddTotalFields writes; a missing field leaves its value.
  void GetTotalFields(KVX_ConfigObj* object);

 private:
  uint32_t m_totalDirs = 0;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  uint32_t m_resultDirs = 0;
  uint32_t m_resultFiles = 0;
  uint32_t m_resultCount = 0;
  uint64_t m_resultSpace = 0;
};
