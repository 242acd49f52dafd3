/*
 * Runs a rule list over a size tree on the walker's worker thread. SetFilter stores the caller's
 * objects, sets the running status and starts the thread; ThreadFunc then walks the tree through
 * DoFilter, marks files and sums the passing ones upwards from the deepest directories. Pollers
 * read only the atomic status, progress and counters meanwhile.
 */
#include "libqvcore/reports/KVX_SizeFilter.h"

#include <cinttypes>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

KVX_SizeFilter::KVX_SizeFilter(KVP_Config* config, KVP_ConfigUser* userConfig, KVX_ConfigObj* options)
    : m_config(config), m_userConfig(userConfig), m_options(options) {}

KVX_SizeFilter::~KVX_SizeFilter() {
  StopProcess();
  Wait(KVX_INFINITE);
}

int KVX_SizeFilter::StopProcess() {
  StopWalk();
  return 1;
}

int KVX_SizeFilter::ClearAll() {
  StopProcess();
  m_processStatus.store(kStatusIdle);
  m_filesDone.store(0);
  m_spaceDone.store(0);
  m_totalFiles = 0;
  m_progress.store(0);
  m_users = nullptr;
  return 1;
}

// The running status is stored before the thread starts, so it cannot overwrite the final status
// of a walk that ends at once.
int KVX_SizeFilter::SetFilter(KVX_UserList* users, KVX_SizeTree* tree, KVX_SearchRuleList* rules) {
  StopProcess();
  ClearAll();
  m_users = users;
  m_tree = tree;
  m_rules = rules;
  m_totalFiles = tree != nullptr ? tree->GetTotalFiles() : 0;
  m_progress.store(0);
  m_processStatus.store(kStatusRunning);
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFilter::SetFilter: Cannot start process thread (ERR:%" PRIu32 ")", error);
    m_processStatus.store(0);
    return 0;
  }
  return 1;
}

// Progress goes first, so a poller that sees status 1 also finds 100 there.
void KVX_SizeFilter::ThreadFunc() {
  const int done = DoFilter();
  m_progress.store(done ? 100 : 0);
  m_processStatus.store(done ? 1 : 0);
}

int KVX_SizeFilter::DoFilter() {
  if (m_tree == nullptr || m_users == nullptr || m_rules == nullptr || m_task == nullptr) return 0;
  m_dirOf = nullptr;
  return FilterSizeTree(m_tree);
}

// A subdirectory counts as one selected entry once any file below it passes. Two passing files
// beside a subdirectory with three give 3 entries but 5 files.
int KVX_SizeFilter::FilterSizeTree(KVX_SizeTree* tree) {
  tree->SetFilterItems(0);
  tree->SetFilterFiles(0);
  tree->SetFilterSpace(0);
  for (tagKVX_SIZE_LIST_ITEM* item = tree->GetItemList()->first; item != nullptr; item = item->next) {
    if (item->subtree != nullptr) {
      KVX_SizeTree* sub = item->subtree;
      if (!FilterSizeTree(sub)) return 0;
      tree->AddFilterFiles(sub->GetFilterFiles());
      tree->SetFilterSpace(KVX_SatAdd(tree->GetFilterSpace(), sub->GetFilterSpace()));
      if (sub->GetFilterFiles() != 0) tree->AddFilterItems(1);
    } else {
      FilterFile(tree, item);
    }
  }
  // The stop is looked at after the entries, so a stopped walk returns 0 through every level and
  // leaves the parents' sums partial.
  return GetStopEvent()->Wait(0) == KVX_WAIT_TIMEOUT ? 1 : 0;
}

int KVX_SizeFilter::FilterFile(KVX_SizeTree* tree, tagKVX_SIZE_LIST_ITEM* item) {
  FillTask(tree, item, m_users);
  uint32_t error = 0;
  if (m_rules->Evaluate(m_task.get(), GetStopEvent(), 0, &error)) {
    tree->AddFilterItems(1);
    tree->AddFilterFiles(1);
    tree->SetFilterSpace(KVX_SatAdd(tree->GetFilterSpace(), item->size));
    item->selected = 1;
  } else {
    item->selected = 0;
  }
  // fetch_add returns the old count, hence the 1. The division is done in double: file 50 of 200
  // gives 25, where integers would give 0.
  const uint32_t done = m_filesDone.fetch_add(1) + 1;
  m_spaceDone.fetch_add(item->size);
  m_progress.store(m_totalFiles == 0 ? 0 : static_cast<uint32_t>(static_cast<double>(done) / m_totalFiles * 100.0));
  return 1;
}
