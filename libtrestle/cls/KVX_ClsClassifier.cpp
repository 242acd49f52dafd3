/*
 * Runs one classification on a worker thread: ClassifyReport stores the request and starts the
 * thread, ThreadFunc calls Classify, and the view polls m_status and m_progress meanwhile.
 * Classify gathers the classes, rebuilds their files as a KVX_SizeReport with one root entry per
 * directory, and has KVX_SizeClassifier sort that tree. The result reaches m_cats in one
 * assignment at the end, so a stopped or failed run leaves the earlier categories in place.
 */
#include "libtrestle/cls/KVX_ClsClassifier.h"

#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/cls/KVX_ClsFileTree.h"
#include "libtrestle/cls/KVX_ClsReport.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"

namespace {

constexpr uint32_t kRunning = 11;
constexpr uint32_t kCompleted = 1;
constexpr uint32_t kFailed = 0;

uint64_t AbsTime(const struct timespec& t) { return KVX_UnixToAbsTime(t.tv_sec, static_cast<uint32_t>(t.tv_nsec)); }

// Walks the subgroups first, then the group's own classes. The set keeps a class once however many
// groups list it, so its files are not counted twice; the depth limit ends the descent after level
// 64, the starting group being level 0.
void CollectClasses(KVX_ClsResultsGroup* group, std::set<KVX_ClsResultsClass*>* out, uint32_t depth) {
  if (group == nullptr || depth > 64) return;
  for (auto* item = group->GetGroupList()->GetHead(); item != nullptr; item = item->GetNext())
    CollectClasses(item->GetPayload(), out, depth + 1);
  for (auto* item = group->GetClassList()->GetHead(); item != nullptr; item = item->GetNext())
    out->insert(item->GetPayload());
}

}  // namespace

KVX_ClsClassifier::KVX_ClsClassifier(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params)
    : m_config(config), m_user(user), m_params(params), m_module(user), m_command(user) {}

KVX_ClsClassifier::~KVX_ClsClassifier() { StopProcess(); }

int KVX_ClsClassifier::ClassifyReport(KVX_ClsReport* report, KVX_ClsResultsGroup* group, uint32_t mode) {
  if (report == nullptr || m_status.load() == kRunning) return 0;
  // Joins the thread of an earlier run, which may still be leaving ThreadFunc after setting its
  // final status, before the members it reads are overwritten.
  Wait(KVX_INFINITE);
  m_report = report;
  m_group = group;
  m_mode = mode;
  m_progress = 0;
  // Set before the thread starts, so that a quick run's final status is not overwritten by 11.
  m_status = kRunning;
  uint32_t error = 0;
  if (!Lock(&error)) {
    m_status = kFailed;
    return 0;
  }
  return 1;
}

int KVX_ClsClassifier::StopProcess() {
  Unlock("KVX_ClsClassifier::StopProcess");
  Wait(KVX_INFINITE);
  if (m_status.load() == kRunning) m_status = 10;
  return 1;
}

void KVX_ClsClassifier::ThreadFunc() {
  const int ok = Classify();
  // The status goes last: a view that sees 1 then finds the progress at 100 and m_cats complete.
  m_progress = 100;
  m_status = ok ? kCompleted : kFailed;
}

int KVX_ClsClassifier::Classify() {
  std::set<KVX_ClsResultsClass*> classes;
  if (m_group != nullptr) {
    CollectClasses(m_group, &classes, 0);
  } else {
    for (auto* item = m_report->GetResultsModule()->GetClassList()->GetHead(); item != nullptr; item = item->GetNext())
      classes.insert(item->GetPayload());
  }
  // The files as a size tree: one root entry per directory, named by its path.
  KVX_SizeReport sizes(m_config, m_user, m_params);
  std::unordered_map<uint32_t, KVX_SizeTree*> dirs;
  std::unordered_map<uint32_t, uint32_t> owners;   // uid -> user list id
  // Looks each uid up once and caches its list id. A uid without a name, or with names switched
  // off, is listed by its number, such as "1000"; 0 is cached when the user cannot be added.
  auto ownerId = [&](uint32_t uid) -> uint32_t {
    auto found = owners.find(uid);
    if (found != owners.end()) return found->second;
    char name[KVX_NAME_SIZE];
    if (!m_fetchUserNames || !KVX_GetUserNameById(uid, name, sizeof(name))) snprintf(name, sizeof(name), "%u", uid);
    KVX_UserInfo* info = nullptr;
    const uint32_t listId = sizes.GetUserList()->AddUser(name, &info) ? info->GetUserId() : 0;
    owners[uid] = listId;
    return listId;
  };
  const tagKVX_FILE_DATE none = {0, 0, 0};
  KVX_ClsFileStat held;
  for (KVX_ClsResultsClass* cls : classes) {
    if (cls->GetFilePool() == nullptr) continue;
    for (const tagKVP_FILE_EX* record = cls->GetFilePool()->GetFileList()->GetHead(); record != nullptr;
         record = record->next) {
      // A zero timeout only polls the event, so a stop request is noticed at the next file.
      if (GetStopEvent() != nullptr && GetStopEvent()->Wait(0) == KVX_WAIT_OK) return 0;
      KVX_SizeTree*& dir = dirs[record->dirId];
      if (dir == nullptr) {
        const char* path = m_report->GetPathHash()->GetPath(record->dirId);
        if (path == nullptr || !sizes.AddTreeDir(nullptr, path, &none, 0x10, 0, 0, &dir)) return 0;
      }
      char full[KVX_PATH_SIZE];
      struct stat st = {};
      tagKVX_FILE_DATE dates = none;
      uint32_t owner = 0;
      // A file that cannot be read from disk still counts, with the size recorded in the report,
      // zero dates and owner 0.
      if (m_report->BuildFilePath(record, full, sizeof(full)) && held.Stat(full, &st)) {
        dates = {AbsTime(st.st_ctim), AbsTime(st.st_mtim), AbsTime(st.st_atim)};
        owner = ownerId(st.st_uid);
      }
      if (!sizes.AddTreeFile(dir, record->fileName, record->size, &dates, 0x20, owner, st.st_gid)) return 0;
    }
  }
  sizes.UpdateTotals();
  KVX_SizeClassifier classifier(m_config, m_user, m_params, nullptr);
  classifier.SetHistoryDays(m_historyDays);
  classifier.SetFetchUserNames(m_fetchUserNames);
  classifier.SetBuildShortNames(m_buildShortNames);
  classifier.SetPreBuildCategories(m_preBuildCategories);
  classifier.SetMinYear(m_minYear);
  classifier.SetMaxYear(m_maxYear);
  if (!classifier.Init() || !classifier.DoClassify(&sizes, m_mode, 0, nullptr, nullptr)) {
    KVX_REPORT(5, "KVX_ClsClassifier: Cannot classify the report's files by mode %u", m_mode);
    return 0;
  }
  // Copied because the classifier that holds the categories ends with this function.
  m_cats = *classifier.GetCatReport();
  return 1;
}
