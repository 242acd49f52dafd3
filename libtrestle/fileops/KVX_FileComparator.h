#pragma once
// Compares two files block by block on a thread of its own: the ranges of
// differing bytes (one change each), and the similarity, equal bytes over
// the larger size x 100 (100 for two empty files).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"

struct tagKVX_FILE_CHANGES {
  uint64_t offset = 0;  // first differing byte
  uint64_t length = 0;  // differing bytes from there (a tail of the longer file counts as one range)
};

class KVX_FileComparator : public KVX_ThreadObj {
 public:
  // At most this many ranges are kept in the change list; all are counted.
  static constexpr uint32_t kMaxListedChanges = 10000;

  KVX_FileComparator();
  ~KVX_FileComparator() override;

  // Starts the comparison of two files; 0 when one runs or the thread
  // cannot start. The ready event is set when it ends.
  int CompareFiles(const char* file1, const char* file2);
  // The same on the caller's thread; 1 when both files could be read.
  int Compare(const char* file1, const char* file2);
  void ThreadFunc() override;

  const char* GetFileName1() const { return m_fileName1.c_str(); }
  const char* GetFileName2() const { return m_fileName2.c_str(); }
  // 10 idle, 11 running, 1 done, 0 failed (GetStatusCode gives errno).
  uint32_t GetProcessStatus() const { return m_processStatus.load(); }
  uint32_t GetStatusCode() const { return m_statusCode.load(); }
  uint64_t GetTotalChanges() const { return m_totalChanges.load(); }
  double GetSimilarity() const { return m_similarity.load(); }
  uint32_t GetProgress() const { return m_progress.load(); }
  // Grows each time the counters changed.
  uint32_t GetUpdateId() const { return m_updateId.load(); }
  KVX_Event* GetReady() { return &m_ready; }
  // Read once the comparison ended.
  KVX_List<tagKVX_FILE_CHANGES*>* GetChangeList() { return &m_changes; }

 private:
  void ClearChanges();

  std::string m_fileName1;
  std::string m_fileName2;
  std::atomic<uint32_t> m_processStatus{10};
  std::atomic<uint32_t> m_statusCode{0};
  std::atomic<uint64_t> m_totalChanges{0};
  std::atomic<double> m_similarity{0};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_updateId{0};
  KVX_Event m_ready;
  KVX_List<tagKVX_FILE_CHANGES*> m_changes;
};
