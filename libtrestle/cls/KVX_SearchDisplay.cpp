/*
 * Moves search results from the input queue to the output queue on a worker thread. Each result
 * taken is owned by that thread until the output queue accepts it; those that fail the filter or
 * exceed the display limit are freed. The counters are atomic so that a view can read them during
 * the run.
 */
#include "libtrestle/cls/KVX_SearchDisplay.h"

#include <memory>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libtrestle/cls/KVX_DisplayFilter.h"

namespace {

constexpr uint32_t kIdle = 10;
constexpr uint32_t kRunning = 11;
constexpr uint32_t kCompleted = 1;
constexpr uint32_t kFailed = 0;
constexpr uint32_t kPollMs = 50;

}  // namespace

KVX_SearchDisplay::KVX_SearchDisplay(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params,
                                     uint32_t capacity)
    : m_config(config), m_user(user), m_params(params), m_input(capacity), m_output(capacity), m_filter(user) {}

KVX_SearchDisplay::~KVX_SearchDisplay() {
  StopDisplay();
  for (auto* queue : {&m_input, &m_output}) {
    // A stop can leave entries in either queue; a null end mark among them is harmless to delete.
    tagKVX_FILE_FIND_RESULT* result = nullptr;
    while (queue->Get(&result, 0) == 1) delete result;
  }
}

int KVX_SearchDisplay::StartDisplay(const KVX_UserList* owners) {
  if (m_status.load() == kRunning) return 0;
  // Joins a thread that has already set its final status but may not have returned, before the
  // counters it writes are reset.
  Wait(KVX_INFINITE);
  m_owners = owners;
  m_ready = 0;
  m_dirs = 0;
  m_files = 0;
  m_results = 0;
  m_space = 0;
  m_status = kRunning;
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchDisplay: Cannot start process thread (ERR:%u)", error);
    m_status = kFailed;
    return 0;
  }
  return 1;
}

int KVX_SearchDisplay::StopDisplay() {
  Unlock("KVX_SearchDisplay::StopDisplay");
  Wait(KVX_INFINITE);
  if (m_status.load() == kRunning) m_status = kIdle;
  return 1;
}

int KVX_SearchDisplay::PutOutput(tagKVX_FILE_FIND_RESULT* result) {
  KVX_Event* stop = GetStopEvent();
  // A full output waits for the view to drain it.
  while (!m_output.Put(result))
    if (stop != nullptr && stop->Wait(1) == KVX_WAIT_OK) return 0;
  return 1;
}

void KVX_SearchDisplay::ThreadFunc() {
  KVX_Event* stop = GetStopEvent();
  KVX_DisplayFilter filter;
  if (m_filterActive && !filter.Init(m_config, m_user, m_params, &m_filter, &m_userFilter, m_owners)) {
    m_status = kFailed;
    return;
  }
  for (;;) {
    if (stop != nullptr && stop->Wait(0) == KVX_WAIT_OK) {
      m_status = kIdle;
      return;
    }
    tagKVX_FILE_FIND_RESULT* taken = nullptr;
    // The short timeout brings the loop back to the stop check while the search delivers nothing.
    const uint32_t got = m_input.Get(&taken, kPollMs);
    if (got == KVX_WAIT_TIMEOUT) continue;
    if (got != 1) {
      m_status = kFailed;
      return;
    }
    if (taken == nullptr) break;  // the end of the input
    std::unique_ptr<tagKVX_FILE_FIND_RESULT> result(taken);
    if (m_filterActive && !filter.Passes(result->fullName.c_str(), result->size, &result->dates,
                                         result->attributes, result->owner.c_str(), stop))
      continue;
    ++m_results;
    if (result->isDir) {
      ++m_dirs;
    } else {
      ++m_files;
      KVX_SatAddTo(&m_space, result->size);
    }
    // Past the limit a result is still counted above, then freed with the unique_ptr. With a limit
    // of 100 and 250 matches, the view gets 100 and the submitted count is 250.
    if (m_maxDisplay != 0 && m_ready.load() >= m_maxDisplay) continue;
    if (!PutOutput(result.get())) {
      m_status = kIdle;
      return;
    }
    // Released only after the queue took it, so a stop in PutOutput still frees it. The view may
    // already have deleted the result by now: don't read it here.
    result.release();
    ++m_ready;
  }
  m_status = kCompleted;
}
