#include "libtrestle/cls/KVX_SearchClassifier.h"

#include <cstring>
#include <exception>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/model/report/KVX_SearchReport.h"
#include "libtrestle/cls/KVX_ClsFileTree.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"

namespace {

constexpr uint32_t kIdle = 10;
constexpr uint32_t kRunning = 11;
constexpr uint32_t kCompleted = 1;
constexpr uint32_t kFailed = 0;
constexpr uint32_t kFilesPerCheck = 256;

}  // namespace

KVX_SearchClassifier::KVX_SearchClassifier(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params)
    : m_config(config), m_user(user), m_params(params), m_module(user), m_command(user) {}

KVX_SearchClassifier::~KVX_SearchClassifier() { StopProcess(); }

int KVX_SearchClassifier::ClassifyReport(KVX_SearchReport* report, uint32_t mode) {
  if (report == nullptr || m_status.load() == kRunning) return 0;
  Wait(KVX_INFINITE);
  m_cats.ClearAll();
  m_report = report;
  m_mode = mode;
  m_progress = 0;
  m_ready = 0;
  m_status = kRunning;
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchClassifier: Cannot start process thread (ERR:%u)", error);
    m_status = kFailed;
    return 0;
  }
  return 1;
}

int KVX_SearchClassifier::StopProcess() {
  Unlock("KVX_SearchClassifier::StopProcess");
  Wait(KVX_INFINITE);
  if (m_status.load() == kRunning) m_status = kIdle;
  return 1;
}

void KVX_SearchClassifier::ThreadFunc() {
  int ok = 0;
  try {
    ok = Classify();
  } catch (const std::exception&) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchClassifier: out of memory");
  }
  const int stopped = GetStopEvent() != nullptr && GetStopEvent()->Wait(0) == KVX_WAIT_OK;
  if (!ok || stopped) m_cats.ClearAll();
  if (ok && !stopped) {
    m_progress = 100;
    ++m_updateId;
  }
  m_status = stopped ? kIdle : ok ? kCompleted : kFailed;
}

int KVX_SearchClassifier::Classify() {
  KVX_Event* stop = GetStopEvent();
  auto stopped = [stop] { return stop != nullptr && stop->Wait(0) == KVX_WAIT_OK; };
  KVX_ClsFileTree tree(m_config, m_user, m_params);
  tree.GetReport()->SetHostName(m_report->GetHostName());
  const uint32_t count = m_report->GetResultCount();
  char path[KVX_PATH_SIZE];
  char owner[KVX_NAME_SIZE];
  std::string diskOwner, group;
  for (KVX_Field* field = m_report->GetResults()->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), "Result") != 0) continue;
    const auto* result = static_cast<const KVX_ConfigObj*>(field);
    uint64_t size = 0;
    uint32_t attributes = 0;
    tagKVX_FILE_DATE dates = {0, 0, 0};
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
    KVX_ClsStatFile(path, m_fetchUserNames, &now, &diskOwner, &group);
    if (tree.AddFile(path, size, &dates, attributes, owner, group.c_str()) == nullptr)
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchClassifier: Cannot add file - %s", path);
    const uint32_t ready = ++m_ready;
    if (ready % kFilesPerCheck == 0) {
      m_progress = KVX_ProgressObj::CalcProgress(ready, count) / 2;
      if (stopped()) return 0;
    }
  }
  tree.Finish();

  uint32_t counted = 0;
  KVX_SizeClassifier classifier(m_config, m_user, m_params, nullptr);
  classifier.SetHistoryDays(m_historyDays);
  classifier.SetFetchUserNames(m_fetchUserNames);
  classifier.SetBuildShortNames(m_buildShortNames);
  classifier.SetPreBuildCategories(m_preBuildCategories);
  classifier.SetMinYear(m_minYear);
  classifier.SetMaxYear(m_maxYear);
  classifier.SetFileHook([&](const tagKVX_SIZE_LIST_ITEM*, tagKVX_CLS_CATEGORY*) {
    return ++counted % kFilesPerCheck != 0 || !stopped() ? 1 : 0;
  });
  if (!classifier.Init() || !classifier.DoClassify(tree.GetReport(), m_mode, 0, nullptr, nullptr)) {
    if (!stopped())
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchClassifier: Cannot classify the report's files by mode %u", m_mode);
    return 0;
  }
  m_cats = *classifier.GetCatReport();
  return m_cats.IsValid();
}
