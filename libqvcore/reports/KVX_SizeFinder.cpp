/*
 * Tests recorded files against a command's rules and adds the matches to a search report.
 * StartSearch checks and stores the caller's objects, totals the chosen folders and starts the
 * worker; ThreadFunc runs DoSearch, which descends through SearchSizeTree to SearchFile, and then
 * publishes the outcome. A return of 0 unwinds the whole recursion, with the cause in the shared
 * error value. The status text has its own mutex, as the worker and pollers both use it.
 */
#include "libqvcore/reports/KVX_SizeFinder.h"

#include <cinttypes>
#include <cstring>

#include "libplinth/KVX_PerfCounter.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/commands/KVX_SearchCommand.h"
#include "libqvmodel/report/KVX_SearchReport.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_SearchRule.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

KVX_SizeFinder::KVX_SizeFinder(KVP_Config* config, KVP_ConfigUser* userConfig, KVX_ConfigObj* options)
    : m_config(config), m_userConfig(userConfig), m_options(options) {
  SetText("Idle");
}

KVX_SizeFinder::~KVX_SizeFinder() {
  StopAll();
  Wait(KVX_INFINITE);
}

void KVX_SizeFinder::SetText(const char* text) {
  std::lock_guard<std::mutex> lock(m_textLock);
  KVX_StrnCpy(m_statusText, text, sizeof(m_statusText));
}

// The copy is made under the lock, so a caller never reads a text that SetText is halfway through
// replacing. Being thread_local, it also stays untouched by other threads' calls.
const char* KVX_SizeFinder::GetStatusString() {
  thread_local char copy[KVX_NAME_SIZE];
  std::lock_guard<std::mutex> lock(m_textLock);
  memcpy(copy, m_statusText, sizeof(copy));
  return copy;
}

int KVX_SizeFinder::StopAll() {
  StopWalk();
  return 1;
}

int KVX_SizeFinder::ClearAll() {
  StopAll();
  m_processStatus.store(kStatusIdle);
  m_statusCode.store(0);
  m_progress.store(0);
  m_filesSearched = 0;
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_processTime = 0;
  m_filesPerSec = 0;
  return 1;
}

// A missing object, or a command that fails to initialise, returns 0 before the running status is
// set, so the status stays idle as ClearAll left it.
int KVX_SizeFinder::StartSearch(KVX_SizeReport* report, KVX_List<KVX_SizeTree*>* roots, KVX_SearchCommand* command,
                                KVX_SearchReport* searchReport) {
  StopAll();
  ClearAll();
  if (report == nullptr || roots == nullptr || command == nullptr || searchReport == nullptr || m_task == nullptr)
    return 0;
  m_report = report;
  m_roots = roots;
  m_command = command;
  m_searchReport = searchReport;
  m_owners = report->GetUserList();
  if (!searchReport->GetUserList()->AddUser("Unknown", nullptr) ||
      !command->Init(m_config, m_userConfig, m_options))
    return 0;
  // What this search goes through: the selected folders, not the whole report.
  for (auto* item = roots->GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetPayload() == nullptr) continue;
    // The sums stop at the type's maximum instead of wrapping round to a small total, which would
    // push the progress far beyond 100.
    KVX_SatAddTo(&m_totalFiles, item->GetPayload()->GetTotalFiles());
    KVX_SatAddTo(&m_totalSpace, item->GetPayload()->GetTotalSpace());
  }
  SetText("Search in Progress, Please Wait ...");
  // Set before the thread starts; set afterwards, it could replace the final status of a search
  // that had already ended.
  m_processStatus.store(kStatusRunning);
  uint32_t error = 0;
  if (!Lock(&error)) {
    m_statusCode.store(error);
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFinder::StartSearch: cannot start process thread (ERR:%" PRIu32 ")", error);
    SetText("Cannot Start Search Operation");
    m_processStatus.store(0);
    return 0;
  }
  return 1;
}

void KVX_SizeFinder::ThreadFunc() {
  KVX_PerfCounter counter;
  uint32_t error = 0;
  const int searched = DoSearch(&error);
  // A search that was stopped (100120) or reached its result limit still counts as completed,
  // since the matches found so far are in the report.
  const int completed = searched || error == 100120 || error == KVX_ERROR_SEARCH_LIMIT;
  const double elapsed = counter.GetTime();
  // Converting a negative double to an unsigned integer is undefined, so such a time becomes 0.
  // The time is taken as milliseconds: 500 files in 2000 give 250 per second. Both plain fields
  // are written before the status, which tells readers that they are ready.
  m_processTime = elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0;
  // A search too quick to measure has no rate, not an infinite one.
  m_filesPerSec = m_processTime != 0 ? static_cast<double>(m_totalFiles) / (m_processTime / 1000.0) : 0.0;
  if (completed) {
    m_progress.store(100);
    SetText("Search Operation Completed");
    m_processStatus.store(1);
  } else {
    m_progress.store(0);
    SetText("Search Operation Failed");
    m_processStatus.store(0);
  }
}

int KVX_SizeFinder::DoSearch(uint32_t* error) {
  // Forgets the directory remembered from an earlier search, as a new tree may lie at the same
  // address.
  m_dirOf = nullptr;
  for (auto* item = m_roots->GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetPayload() != nullptr && !SearchSizeTree(item->GetPayload(), error)) return 0;
    if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) {
      *error = 100120;
      return 0;
    }
  }
  return 1;
}

int KVX_SizeFinder::SearchSizeTree(KVX_SizeTree* tree, uint32_t* error) {
  for (tagKVX_SIZE_LIST_ITEM* item = tree->GetItemList()->first; item != nullptr; item = item->next) {
    if (item->subtree != nullptr) {
      if (!SearchSizeTree(item->subtree, error)) return 0;
    } else if (!SearchFile(tree, item, error)) {
      return 0;
    }
  }
  // Checked once per directory, after its entries; the rules also get the stop event, so a long
  // test of one file can end sooner.
  if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) {
    *error = 100120;
    return 0;
  }
  return 1;
}

int KVX_SizeFinder::SearchFile(KVX_SizeTree* tree, tagKVX_SIZE_LIST_ITEM* item, uint32_t* error) {
  const char* owner = FillTask(tree, item, m_owners);
  tagKVX_SEARCH_RESULT result;
  // Starts as no match, because only matchState 1 is reported. A rule list that is null or fails
  // therefore just passes the file over.
  result.matchState = 2;
  result.ruleId = 0;
  result.ruleDescriptor[0] = 0;
  result.matchData[0] = 0;
  uint32_t ruleError = 0;
  KVX_SearchRuleList* rules = m_command->GetSearchRules();
  if (rules != nullptr && rules->DoProcess(m_task.get(), GetStopEvent(), 0, &result, &ruleError) &&
      result.matchState == 1) {
    // Only a result that cannot be added ends the search. A rule's own error stays in ruleError
    // and does not reach the caller.
    if (!m_searchReport->AddResult(m_command, m_task.get(), owner, &result, error)) return 0;
  }
  ++m_filesSearched;
  m_progress.store(m_totalFiles == 0 ? 0
                                     : static_cast<uint32_t>(static_cast<double>(m_filesSearched) / m_totalFiles * 100.0));
  return 1;
}
