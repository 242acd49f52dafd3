#pragma once
// Sorts the files of a report's size tree into categories by one mode:
// extension, file type, size, owner, group, ages, dates, days, years,
// hours and week days of the three file dates, custom rule lists,
// attributes, directory, domains, host and input. ClassifySizeTree runs on
// the classifier's own thread while a view polls it; DoClassify runs at once
// over a whole report. Both add to the categories held, so several reports
// classified one after another give categories over all of them; ClearAll
// starts afresh, and a different mode replaces the held categories.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/classes/KVX_ClsModule.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestle/cls/KVX_ViewClassifier.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_ProgressObj;
class KVX_SearchRuleList;
class KVX_SearchRuleSet;
class KVX_SizeReport;
class KVX_SizeTree;
struct tagKVX_SIZE_LIST_ITEM;

// The attribute bit an attribute category stands for ("Read-Only" 0x1,
// "Hidden" 0x2, "System" 0x4, "Archive" 0x20, "Sparse" 0x200, "Symbolic Link"
// 0x400, "Compressed" 0x800); 0xFFFFFFFF for any other name.
uint32_t KVP_GetFileAttrubute(const char* name);

class KVX_SizeClassifier : public KVX_ThreadObj, public KVX_ViewClassifier {
 public:
  static constexpr uint32_t kStatusFailed = 0;
  static constexpr uint32_t kStatusCompleted = 1;

  // The four objects stay the caller's; customRules (the user's custom rule
  // lists, mode 113) may be null.
  KVX_SizeClassifier(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params,
                     KVX_SearchRuleSet* customRules);
  // Stops a running classification.
  ~KVX_SizeClassifier() override;

  // Status: 10 idle, 11 running, 1 completed, 0 failed.
  uint32_t GetProcessStatus() override { return m_status.load(); }
  uint32_t GetProgress() override { return m_progress.load(); }
  void Destroy() override { delete this; }

  // Readies the classifier (and its copy of the custom rules); 1 on success.
  int Init();
  // Takes a fresh copy of the custom rule lists. 0 (reported) when a list
  // cannot be copied; the others are kept.
  int InitCustomRules();
  // Stops a running classification and removes every category.
  int ClearAll();
  // Classifies the files of the report's whole tree now. filter: only files
  // the size filter marked; rules (readied by the caller): only files that
  // pass them; progress, when given, follows the work. 1 on success.
  int DoClassify(KVX_SizeReport* report, uint32_t mode, int filter, KVX_SearchRuleList* rules,
                 KVX_ProgressObj* progress);
  // Starts classifying the files of tree (the report's root when null) and
  // below on the classifier's thread. 1 when the thread runs; a running
  // classification is stopped first.
  int ClassifySizeTree(KVX_SizeReport* report, KVX_SizeTree* tree, uint32_t mode, int filter,
                       KVX_SearchRuleList* rules);
  // Stops and joins the thread; the status becomes 10 and the categories
  // found so far stay. 1.
  int StopProcess();
  void ThreadFunc() override;

  // Modes 110 to 112: how many days back (0 stands for 30).
  uint32_t GetHistoryDays() const { return m_historyDays; }
  void SetHistoryDays(uint32_t days) { m_historyDays = days; }
  int GetFetchUserNames() const { return m_fetchUserNames; }
  void SetFetchUserNames(int fetch) { m_fetchUserNames = fetch; }
  // Names without their leading words ("07:00", "2024", "Monday"), for charts.
  int GetBuildShortNames() const { return m_buildShortNames; }
  void SetBuildShortNames(int build) { m_buildShortNames = build; }
  // Adds the whole scale of a mode (sizes, ages, years from the minimum to
  // the maximum year, hours, week days) with no files, in scale order,
  // before the first file.
  int GetPreBuildCategories() const { return m_preBuildCategories; }
  void SetPreBuildCategories(int build) { m_preBuildCategories = build; }
  uint32_t GetMinYear() const { return m_minYear; }
  void SetMinYear(uint32_t year) { m_minYear = year; }
  uint32_t GetMaxYear() const { return m_maxYear; }
  void SetMaxYear(uint32_t year) { m_maxYear = year; }
  // A fixed "now" (absolute time) for the date modes and custom rules; 0
  // takes the clock when a classification starts.
  uint64_t GetRefTime() const { return m_refTime; }
  void SetRefTime(uint64_t absTime) { m_refTime = absTime; }

  // Called with each file as it is counted in a category (a file of several
  // attributes once per attribute), for owners that keep more per category
  // than files and space. A hook answering 0 ends the classification as
  // failed. Set while no classification runs; an empty hook for none.
  typedef std::function<int(const tagKVX_SIZE_LIST_ITEM* file, tagKVX_CLS_CATEGORY* category)> FileHook;
  void SetFileHook(FileHook hook) { m_fileHook = std::move(hook); }

  KVX_ClsModule* GetModule() { return &m_module; }
  KVX_ClsCommand* GetClsCommand() { return &m_command; }
  KVX_CatReport* GetCatReport() { return &m_cats; }
  uint32_t GetClsMode() const { return m_cats.GetClsMode(); }
  uint32_t GetCatCount() const { return m_cats.GetCatCount(); }
  uint32_t GetTotalFiles() const { return m_cats.GetTotalFiles(); }
  uint64_t GetTotalSpace() const { return m_cats.GetTotalSpace(); }
  KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* GetCatHash() { return m_cats.GetCatHash(); }
  const char* GetClsModeDescription() const { return m_cats.GetClsModeDescription(); }

 private:
  struct Run;
  struct Frame;

  int Prepare(const char* member, KVX_SizeReport* report, KVX_SizeTree* tree, uint32_t mode, int filter,
              KVX_SearchRuleList* rules, KVX_ProgressObj* progress);
  int PreBuild();
  int Walk(KVX_Event* stopEvent);
  int ClassifyFile(Frame* frame, const tagKVX_SIZE_LIST_ITEM* item, KVX_Event* stopEvent);
  const char* DirName(Frame* frame);
  tagKVX_CLS_CATEGORY* Category(uint64_t key, const char* name, const char* iconKey, uint32_t scalePosition);
  void UpdateProgress();

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_params;
  KVX_SearchRuleSet* m_customRules;
  std::atomic<uint32_t> m_status{kStatusIdle};
  std::atomic<uint32_t> m_progress{0};
  uint32_t m_historyDays = 0;
  int m_fetchUserNames = 0;
  int m_buildShortNames = 0;
  int m_preBuildCategories = 0;
  uint32_t m_minYear = 0;
  uint32_t m_maxYear = 0;
  uint64_t m_refTime = 0;
  KVX_ClsModule m_module;
  KVX_ClsCommand m_command;
  KVX_CatReport m_cats;
  // The custom rule lists as last copied, by name.
  std::vector<std::pair<std::string, std::unique_ptr<KVX_SearchRuleList>>> m_custom;
  // What the classification under way works on.
  std::unique_ptr<Run> m_run;
  FileHook m_fileHook;
};
