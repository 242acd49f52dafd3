#pragma once
// Sorts the files of a classification report (or of one of its groups)
// into categories by a classification mode, on a thread of its own while a
// view polls it. The categories are named exactly as the size report's
// classifier names them: the files are read from disk (dates, owner) into
// a size tree that KVX_SizeClassifier then classifies.
#include <atomic>
#include <cstdint>

#include "libplinth/KVX_NameHashTable.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libqvmodel/classes/KVX_ClsModule.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestle/cls/KVX_ViewClassifier.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_ClsReport;
class KVX_ClsResultsGroup;

class KVX_ClsClassifier : public KVX_ThreadObj, public KVX_ViewClassifier {
 public:
  KVX_ClsClassifier(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params);
  // Stops a running classification.
  ~KVX_ClsClassifier() override;
  KVX_ClsClassifier(const KVX_ClsClassifier&) = delete;
  KVX_ClsClassifier& operator=(const KVX_ClsClassifier&) = delete;

  // 10 idle, 11 running, 1 completed, 0 failed.
  uint32_t GetProcessStatus() override { return m_status.load(); }
  uint32_t GetProgress() override { return m_progress.load(); }
  void Destroy() override { delete this; }

  // Starts classifying the files of group (null: the whole report) by mode;
  // the report stays the caller's and unchanged until the status is no
  // longer 11. 0 while a classification runs.
  int ClassifyReport(KVX_ClsReport* report, KVX_ClsResultsGroup* group, uint32_t mode);
  // Stops and joins the thread; the categories found so far stay.
  int StopProcess();
  void ThreadFunc() override;

  uint32_t GetClsMode() const { return m_mode; }
  const char* GetClsModeDescription() const { return KVP_GetClsModeDescription(m_mode); }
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
  uint32_t GetCatCount() const { return m_cats.GetCatCount(); }
  uint32_t GetTotalFiles() const { return m_cats.GetTotalFiles(); }
  uint64_t GetTotalSpace() const { return m_cats.GetTotalSpace(); }
  // Read once the status is no longer 11.
  KVX_CatReport* GetCatReport() { return &m_cats; }
  KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* GetCatHash() { return m_cats.GetCatHash(); }

 private:
  int Classify();

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_params;
  std::atomic<uint32_t> m_status{10};
  std::atomic<uint32_t> m_progress{0};
  uint32_t m_mode = 0;
  uint32_t m_historyDays = 0;
  int m_fetchUserNames = 1;
  int m_buildShortNames = 0;
  int m_preBuildCategories = 0;
  uint32_t m_minYear = 0;
  uint32_t m_maxYear = 0;
  KVX_ClsModule m_module;
  KVX_ClsCommand m_command;
  KVX_CatReport m_cats;
  KVX_ClsReport* m_report = nullptr;
  KVX_ClsResultsGroup* m_group = nullptr;
};
