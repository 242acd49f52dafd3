#pragma once
// Passes the results of a running search to its view: the search puts each
// result on the input queue (a null entry ends the input), the display's
// thread counts those that pass its filter and moves them to the output
// queue, which the view drains.
#include <atomic>
#include <cstdint>
#include <string>

#include "libplinth/KVX_FastDataQueue.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_UserList;

// One result of a search.
struct tagKVX_FILE_FIND_RESULT {
  std::string fullName;
  uint64_t size = 0;
  tagKVX_FILE_DATE dates = {0, 0, 0};
  uint32_t attributes = 0;
  int isDir = 0;
  std::string owner;  // empty for none
};

class KVX_SearchDisplay : public KVX_ThreadObj {
 public:
  // capacity: entries each queue holds at once.
  KVX_SearchDisplay(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params, uint32_t capacity = 4096);
  // Stops a running display and frees the results left in both queues.
  ~KVX_SearchDisplay() override;
  KVX_SearchDisplay(const KVX_SearchDisplay&) = delete;
  KVX_SearchDisplay& operator=(const KVX_SearchDisplay&) = delete;

  // Starts passing results on, counting afresh; owners names the ids of the
  // user filter (may be null when no users are chosen). 0 while a display
  // runs or when the filter's rules cannot be readied.
  int StartDisplay(const KVX_UserList* owners);
  // Stops and joins the thread; the status becomes 10.
  int StopDisplay();
  void ThreadFunc() override;

  // 10 idle, 11 running, 1 completed (the input ended), 0 failed.
  uint32_t GetProcessStatus() const { return m_status.load(); }
  void SetProcessStatus(uint32_t status) { m_status = status; }
  // The search puts results here; the display takes them over.
  KVX_FastDataQueue<tagKVX_FILE_FIND_RESULT*>* GetInputQueue() { return &m_input; }
  // The results for the view, which takes them over.
  KVX_FastDataQueue<tagKVX_FILE_FIND_RESULT*>* GetOutputQueue() { return &m_output; }
  // Results put on the output queue so far.
  uint32_t GetReadyResultCount() const { return m_ready.load(); }
  // At most this many results go to the output; 0 for no limit.
  uint32_t GetMaxDisplayResult() const { return m_maxDisplay; }
  void SetMaxDisplayResult(uint32_t count) { m_maxDisplay = count; }
  // The results that passed the filter, passed on or not.
  uint32_t GetSubmittedDirs() const { return m_dirs.load(); }
  uint32_t GetSubmittedFiles() const { return m_files.load(); }
  uint32_t GetSubmittedResults() const { return m_results.load(); }
  uint64_t GetSubmittedDiskSpace() const { return m_space.load(); }
  // With the filter active a result must pass the rules and, when users
  // are chosen, belong to one of them.
  int GetClsFilterActive() const { return m_filterActive; }
  void SetClsFilterActive(int active) { m_filterActive = active; }
  KVX_SearchRuleList* GetClsFilter() { return &m_filter; }
  KVX_List<unsigned long>* GetClsUserFilter() { return &m_userFilter; }

 private:
  // 1 when queued, 0 when stopped first.
  int PutOutput(tagKVX_FILE_FIND_RESULT* result);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_params;
  std::atomic<uint32_t> m_status{10};
  KVX_FastDataQueue<tagKVX_FILE_FIND_RESULT*> m_input;
  KVX_FastDataQueue<tagKVX_FILE_FIND_RESULT*> m_output;
  std::atomic<uint32_t> m_ready{0};
  uint32_t m_maxDisplay = 0;
  std::atomic<uint32_t> m_dirs{0};
  std::atomic<uint32_t> m_files{0};
  std::atomic<uint32_t> m_results{0};
  std::atomic<uint64_t> m_space{0};
  int m_filterActive = 0;
  KVX_SearchRuleList m_filter;
  KVX_List<unsigned long> m_userFilter;
  const KVX_UserList* m_owners = nullptr;
};
