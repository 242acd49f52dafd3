#pragma once
// Marks the files of a report's size tree that pass a rule list and counts,
// for every directory, its selected entries, files and bytes; on a worker
// thread that views poll.
#include <atomic>
#include <cstdint>

#include "libqvcore/reports/KVX_SizeTreeWalker.h"
#include "libtrestle/cls/KVX_ViewClassifier.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SearchRuleList;
class KVX_SizeTree;
class KVX_UserList;
struct tagKVX_SIZE_LIST_ITEM;

class KVX_SizeFilter : public KVX_SizeTreeWalker, public KVX_ViewClassifier {
 public:
  KVX_SizeFilter(KVP_Config* config, KVP_ConfigUser* userConfig, KVX_ConfigObj* options);
  ~KVX_SizeFilter() override;

  // Stops a running filter and filters tree anew. The three objects stay the
  // caller's and must not change while the status is 11; users is not null.
  int SetFilter(KVX_UserList* users, KVX_SizeTree* tree, KVX_SearchRuleList* rules);
  int StopProcess();
  int ClearAll();
  int Init() { return ClearAll(); }

  uint32_t GetProcessStatus() override { return m_processStatus.load(); }
  uint32_t GetProgress() override { return m_progress.load(); }
  // Files and bytes tested so far, selected or not.
  uint32_t GetTotalFiles() const { return m_filesDone.load(); }
  uint64_t GetTotalSpace() const { return m_spaceDone.load(); }
  void Destroy() override { delete this; }

 protected:
  void ThreadFunc() override;
  int DoFilter();
  int FilterSizeTree(KVX_SizeTree* tree);
  int FilterFile(KVX_SizeTree* tree, tagKVX_SIZE_LIST_ITEM* item);

 private:
  KVP_Config* m_config;
  KVP_ConfigUser* m_userConfig;
  KVX_ConfigObj* m_options;
  KVX_SizeTree* m_tree = nullptr;
  KVX_UserList* m_users = nullptr;
  uint32_t m_totalFiles = 0;
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_filesDone{0};
  std::atomic<uint64_t> m_spaceDone{0};
  KVX_SearchRuleList* m_rules = nullptr;
};
