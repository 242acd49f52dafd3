/*
 * Walks a report's file list on a separate thread, lets an optional filter drop files, adds the
 * sizes of the rest to running totals and puts pointers to them on a queue. The thread updates the
 * counters and the status while the owner polls them, which is why they are atomic. StartDisplay
 * joins an earlier thread before it resets them, and the destructor stops a walk still going.
 */
#include "libtrestle/fileops/KVX_PZipDisplay.h"

#include <string>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Report.h"
#include "libtrestle/cls/KVX_ClsFileTree.h"
#include "libtrestle/cls/KVX_DisplayFilter.h"
#include "libtrestle/fileops/KVX_PZipReport.h"

namespace {

constexpr uint32_t kIdle = 10;
constexpr uint32_t kRunning = 11;
constexpr uint32_t kCompleted = 1;
constexpr uint32_t kFailed = 0;

}  // namespace

KVX_PZipDisplay::KVX_PZipDisplay(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params)
    : m_config(config), m_user(user), m_params(params), m_queue(0), m_filter(user) {}

KVX_PZipDisplay::~KVX_PZipDisplay() { StopDisplay(); }

int KVX_PZipDisplay::StartDisplay(KVX_PZipReport* report) {
  if (report == nullptr || m_status.load() == kRunning) return 0;
  Wait(KVX_INFINITE);
  m_report = report;
  m_ready = 0;
  m_files = 0;
  m_space = 0;
  m_compressed = 0;
  m_saved = 0;
  // Set before the thread starts, since a short walk may finish at once and its end status must
  // not be overwritten.
  m_status = kRunning;
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_PZipDisplay: Cannot start process thread (ERR:%u)", error);
    m_status = kFailed;
    return 0;
  }
  return 1;
}

int KVX_PZipDisplay::StopDisplay() {
  Unlock("KVX_PZipDisplay::StopDisplay");
  Wait(KVX_INFINITE);
  // Only a status still at running is changed, so completed or failed survives the stop.
  if (m_status.load() == kRunning) m_status = kIdle;
  return 1;
}

void KVX_PZipDisplay::ThreadFunc() {
  KVX_Event* stop = GetStopEvent();
  KVX_DisplayFilter filter;
  if (m_filterActive &&
      !filter.Init(m_config, m_user, m_params, &m_filter, &m_userFilter, m_report->GetUserList())) {
    m_status = kFailed;
    return;
  }
  std::string owner, group;
  KVX_ClsFileStat held;
  for (auto* item = m_report->GetFiles()->GetHead(); item != nullptr; item = item->GetNext()) {
    if (stop != nullptr && stop->Wait(0) == KVX_WAIT_OK) {
      m_status = kIdle;
      return;
    }
    tagKVX_PZIP_FILE* file = item->GetPayload();
    if (file == nullptr) continue;
    if (m_filterActive) {
      // The preview keeps no dates or owner: the file's own, while it is there.
      tagKVX_FILE_DATE dates = {0, 0, 0};
      owner.clear();
      held.Read(file->path.c_str(), 1, &dates, &owner, &group);
      if (!filter.Passes(file->path.c_str(), file->size, &dates, 0x20, owner.c_str(), stop)) continue;
    }
    // Counted before the queue limit is tested: with a limit of 100 and 250 passing files, m_files
    // ends at 250 and m_ready at 100.
    ++m_files;
    m_space += file->size;
    m_compressed += file->compressed;
    m_saved += file->GetSaved();
    if (m_maxDisplay != 0 && m_ready.load() >= m_maxDisplay) continue;
    if (!m_queue.Put(file)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_PZipDisplay: Cannot queue file - %s", file->path.c_str());
      m_status = kFailed;
      return;
    }
    ++m_ready;
  }
  m_status = kCompleted;
}
