#pragma once
// Hands the files of a compression preview that pass its filter to a view
// through a queue, on a thread of its own, and adds up what they hold.
#include <atomic>
#include <cstdint>

#include "libplinth/KVX_DataQueue.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_PZipReport;
struct tagKVX_PZIP_FILE;

class KVX_PZipDisplay : public KVX_ThreadObj {
 public:
  KVX_PZipDisplay(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params);
  // Stops a running display; files still queued stay the report's.
  ~KVX_PZipDisplay() override;
  KVX_PZipDisplay(const KVX_PZipDisplay&) = delete;
  KVX_PZipDisplay& operator=(const KVX_PZipDisplay&) = delete;

  // Starts handing over the report's files, counting afresh. The files stay
  // the report's: the report must outlive the queue's entries. 0 while a
  // display runs or when the filter's rules cannot be readied.
  int StartDisplay(KVX_PZipReport* report);
  // Stops and joins the thread; the status becomes 10.
  int StopDisplay();
  void ThreadFunc() override;

  // 10 idle, 11 running, 1 completed, 0 failed.
  uint32_t GetProcessStatus() const { return m_status.load(); }
  void SetProcessStatus(uint32_t status) { m_status = status; }
  // The files for the view, the best savings first.
  KVX_DataQueue<tagKVX_PZIP_FILE*>* GetDisplayQueue() { return &m_queue; }
  // Files put on the queue so far.
  uint32_t GetReadyResultCount() const { return m_ready.load(); }
  // At most this many files go on the queue; 0 for no limit.
  uint32_t GetMaxDisplayResult() const { return m_maxDisplay; }
  void SetMaxDisplayResult(uint32_t count) { m_maxDisplay = count; }
  // The files that passed the filter, queued or not, and their sizes.
  uint32_t GetSubmittedFiles() const { return m_files.load(); }
  uint64_t GetSubmittedDiskSpace() const { return m_space.load(); }
  uint64_t GetCompressedDiskSpace() const { return m_compressed.load(); }
  uint64_t GetSavedDiskSpace() const { return m_saved.load(); }
  // With the filter active a file must pass the rules and, when users are
  // chosen (ids in the report's user list), belong to one of them.
  int GetFilterActive() const { return m_filterActive; }
  void SetFilterActive(int active) { m_filterActive = active; }
  KVX_SearchRuleList* GetFilter() { return &m_filter; }
  KVX_List<unsigned long>* GetUserFilter() { return &m_userFilter; }

 private:
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_params;
  std::atomic<uint32_t> m_status{10};
  KVX_DataQueue<tagKVX_PZIP_FILE*> m_queue;
  std::atomic<uint32_t> m_ready{0};
  uint32_t m_maxDisplay = 0;
  std::atomic<uint32_t> m_files{0};
  std::atomic<uint64_t> m_space{0};
  std::atomic<uint64_t> m_compressed{0};
  std::atomic<uint64_t> m_saved{0};
  int m_filterActive = 0;
  KVX_SearchRuleList m_filter;
  KVX_List<unsigned long> m_userFilter;
  KVX_PZipReport* m_report = nullptr;
};
