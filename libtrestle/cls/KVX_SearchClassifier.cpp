/*
 * Turns a search report into categories on the worker thread. ClassifyReport sets the input and
 * starts the run; Classify copies each "Result" node into a temporary file tree, lets a size
 * classifier sort that tree, and keeps a copy of the categories. The settings are read during the
 * run, so they should be set before it starts.
 */
#include "libtrestle/cls/KVX_SearchClassifier.h"

#include <cstring>
#include <exception>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/report/KVX_SearchReport.h"
#include "libtrestle/cls/KVX_ClsFileTree.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"

KVX_SearchClassifier::KVX_SearchClassifier(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params)
    : KVX_ClsThread("KVX_SearchClassifier"),
      m_config(config),
      m_user(user),
      m_params(params),
      m_module(user),
      m_command(user) {}

KVX_SearchClassifier::~KVX_SearchClassifier() { StopProcess(); }

int KVX_SearchClassifier::ClassifyReport(KVX_SearchReport* report, uint32_t mode) {
  if (report == nullptr || IsRunning()) return 0;
  // The status leaves running shortly before the thread itself ends, so the old thread is joined
  // before its report and categories are replaced.
  WaitIdle();
  ClearResults();
  m_report = report;
  m_mode = mode;
  return StartRun();
}

int KVX_SearchClassifier::Classify() {
  KVX_ClsFileTree tree(m_config, m_user, m_params);
  tree.GetReport()->SetHostName(m_report->GetHostName());
  const uint32_t count = m_report->GetResultCount();
  char path[KVX_PATH_SIZE];
  char owner[KVX_NAME_SIZE];
  std::string diskOwner, group;
  KVX_ClsFileStat held;
  for (KVX_Field* field = m_report->GetResults()->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), "Result") != 0) continue;
    const auto* result = static_cast<const KVX_ConfigObj*>(field);
    uint64_t size = 0;
    uint32_t attributes = 0;
    tagKVX_FILE_DATE dates = {0, 0, 0};
    // A result without a full name is skipped before CountItem, so the items read can end below
    // count.
    if (!result->GetField("FullName", path, sizeof(path))) continue;
    result->GetField("Size", &size);
    result->GetField("Created", &dates.creation);
    result->GetField("Modified", &dates.modification);
    result->GetField("Accessed", &dates.access);
    result->GetField("Attributes", &attributes);
    if (!result->GetField("UserName", owner, sizeof(owner))) owner[0] = 0;
    // The search keeps no group: the file's own, while it is there.
    tagKVX_FILE_DATE now;
    group.clear();
    held.Read(path, m_fetchUserNames, &now, &diskOwner, &group);
    if (tree.AddFile(path, size, &dates, attributes, owner, group.c_str()) == nullptr)
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchClassifier: Cannot add file - %s", path);
    // A file the tree refused is logged above but still counted as read; 0 here means a stop was
    // asked for.
    if (!CountItem(count)) return 0;
  }

  // No custom rule set is passed, so mode 113 puts every file under "Unknown Files".
  KVX_SizeClassifier classifier(m_config, m_user, m_params, nullptr);
  classifier.SetHistoryDays(m_historyDays);
  classifier.SetFetchUserNames(m_fetchUserNames);
  classifier.SetBuildShortNames(m_buildShortNames);
  classifier.SetPreBuildCategories(m_preBuildCategories);
  classifier.SetMinYear(m_minYear);
  classifier.SetMaxYear(m_maxYear);
  if (!SortTree(&tree, &classifier, m_mode, nullptr)) return 0;
  // Copied because the classifier and the tree are local and end with this call.
  m_cats = *classifier.GetCatReport();
  return m_cats.IsValid();
}

void KVX_SearchClassifier::ClearResults() { m_cats.ClearAll(); }
