/*
 * Runs a classification on a worker thread while another thread polls it. StartRun resets the
 * counters and starts the thread; ThreadFunc calls the derived Classify and turns its result and
 * the stop event into the final status. Classify reports its items through CountItem and hands the
 * tree to SortTree, both of which look for a stop.
 */
#include "libtrestle/cls/KVX_ClsThread.h"

#include <exception>
#include <string>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Report.h"
#include "libtrestle/cls/KVX_ClsFileTree.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"

namespace {

constexpr uint32_t kItemsPerCheck = 256;

}  // namespace

void KVX_ClsThread::WaitIdle() { Wait(KVX_INFINITE); }

int KVX_ClsThread::StartRun() {
  m_progress = 0;
  m_ready = 0;
  // Set before Lock, because the thread writes its own final status and a later store here could
  // overwrite it.
  m_status = kRunning;
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot start process thread (ERR:%u)", m_name, error);
    m_status = kFailed;
    return 0;
  }
  return 1;
}

int KVX_ClsThread::StopProcess() {
  Unlock((std::string(m_name) + "::StopProcess").c_str());
  Wait(KVX_INFINITE);
  if (m_status.load() == kRunning) m_status = kIdle;
  return 1;
}

void KVX_ClsThread::ThreadFunc() {
  int ok = 0;
  try {
    ok = Classify();
  } catch (const std::exception&) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: out of memory", m_name);
  }
  const int stopped = GetStopEvent() != nullptr && GetStopEvent()->Wait(0) == KVX_WAIT_OK;
  if (!ok || stopped) ClearResults();
  if (ok && !stopped) {
    m_progress = 100;
    ++m_updateId;
  }
  // Written last, so a view that sees the run end finds the categories, progress and update count
  // settled.
  m_status = stopped ? kIdle : ok ? kCompleted : kFailed;
}

int KVX_ClsThread::IsStopAsked() {
  KVX_Event* stop = GetStopEvent();
  return stop != nullptr && stop->Wait(0) == KVX_WAIT_OK ? 1 : 0;
}

int KVX_ClsThread::CountItem(uint32_t count) {
  const uint32_t ready = ++m_ready;
  if (ready % kItemsPerCheck != 0) return 1;
  m_progress = KVX_ProgressObj::CalcProgress(ready, count) / 2;
  return !IsStopAsked();
}

int KVX_ClsThread::SortTree(KVX_ClsFileTree* tree, KVX_SizeClassifier* classifier, uint32_t mode,
                            std::function<int(const tagKVX_SIZE_LIST_ITEM*, tagKVX_CLS_CATEGORY*)> hook) {
  tree->Finish();
  uint32_t counted = 0;
  // DoClassify is given no stop event, so a 0 from this hook is what ends its walk early. A stop
  // therefore comes back as a failure, which is why IsStopAsked decides below whether to log.
  classifier->SetFileHook([&](const tagKVX_SIZE_LIST_ITEM* entry, tagKVX_CLS_CATEGORY* record) {
    if (++counted % kItemsPerCheck == 0 && IsStopAsked()) return 0;
    return hook ? hook(entry, record) : 1;
  });
  if (!classifier->Init() || !classifier->DoClassify(tree->GetReport(), mode, 0, nullptr, nullptr)) {
    if (!IsStopAsked()) KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot classify the report's files by mode %u", m_name, mode);
    return 0;
  }
  return 1;
}
