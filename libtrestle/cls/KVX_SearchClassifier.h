#pragma once
// Sorts the results of a file search into categories by a classification
// mode, on a thread of its own while a view polls it. Names are those the
// size report's classifier gives. Sizes, dates, attributes and owners are
// the ones the search recorded; groups are read from the files on disk.
#include <cstdint>

#include "libplinth/KVX_NameHashTable.h"
#include "libqvmodel/classes/KVX_ClsModule.h"
#include "libqvmodel/classes/KVX_ClsResultsModule.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestle/cls/KVX_ClsModeNames.h"
#include "libtrestle/cls/KVX_ClsThread.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SearchReport;

class KVX_SearchClassifier : public KVX_ClsThread {
 public:
  KVX_SearchClassifier(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params);
  // Stops a running classification.
  ~KVX_SearchClassifier() override;

  // Starts sorting the report's results by mode, replacing the categories
  // held; the report stays the caller's and unchanged until the status is
  // no longer 11; a mode the size report's classifier does not know fails
  // the run. 0 while a classification runs.
  int ClassifyReport(KVX_SearchReport* report, uint32_t mode);

  uint32_t GetClsMode() const { return m_mode; }
  const char* GetClsModeDescription() const { return KVX_GetSearchClsModeName(m_mode); }
  uint32_t GetHistoryDays() const { return m_historyDays; }
  void SetHistoryDays(uint32_t days) { m_historyDays = days; }
  int GetFetchUserNames() const { return m_fetchUserNames; }
  void SetFetchUserNames(int flag) { m_fetchUserNames = flag; }
  int GetBuildShortNames() const { return m_buildShortNames; }
  void SetBuildShortNames(int flag) { m_buildShortNames = flag; }
  int GetPreBuildCategories() const { return m_preBuildCategories; }
  void SetPreBuildCategories(int flag) { m_preBuildCategories = flag; }
  uint32_t GetMinYear() const { return m_minYear; }
  void SetMinYear(uint32_t year) { m_minYear = year; }
  uint32_t GetMaxYear() const { return m_maxYear; }
  void SetMaxYear(uint32_t year) { m_maxYear = year; }
  // Read once the status is no longer 11, as the categories.
  uint32_t GetTotalCategories() const { return m_cats.GetCatCount(); }
  uint32_t GetTotalFiles() const { return m_cats.GetTotalFiles(); }
  uint64_t GetTotalSpace() const { return m_cats.GetTotalSpace(); }
  KVX_ClsModule* GetModule() { return &m_module; }
  KVX_ClsCommand* GetClsCommand() { return &m_command; }
  KVX_ClsResultsModule* GetResultsModule() { return &m_results; }
  KVX_CatReport* GetCatReport() { return &m_cats; }
  KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* GetCatHash() { return m_cats.GetCatHash(); }

 private:
  int Classify() override;
  void ClearResults() override;

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_params;
  uint32_t m_mode = 0;
  uint32_t m_historyDays = 0;
  int m_fetchUserNames = 1;
  int m_buildShortNames = 0;
  int m_preBuildCategories = 0;
  uint32_t m_minYear = 0;
  uint32_t m_maxYear = 0;
  KVX_ClsModule m_module;
  KVX_ClsCommand m_command;
  KVX_ClsResultsModule m_results;
  KVX_CatReport m_cats;
  KVX_SearchReport* m_report = nullptr;
};
