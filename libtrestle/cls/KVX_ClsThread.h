#pragma once
// The run of a classifier that sorts a finished result into categories on
// a thread of its own while a view polls it: status (10 idle, 11 running,
// 1 completed, 0 failed), progress, items read so far and a count of the
// runs completed. A stopped or failed run keeps no categories.
//
// A derived class starts a run with StartRun once its input is set, does
// the work in Classify (checking the stop event now and then) and drops its
// categories in ClearResults. Its destructor calls StopProcess, so the
// thread never outlives the members it works on.
#include <atomic>
#include <cstdint>
#include <functional>

#include "libplinth/KVX_ThreadObj.h"
#include "libtrestle/cls/KVX_ViewClassifier.h"

class KVX_ClsFileTree;
class KVX_SizeClassifier;
struct tagKVX_CLS_CATEGORY;
struct tagKVX_SIZE_LIST_ITEM;

class KVX_ClsThread : public KVX_ThreadObj, public KVX_ViewClassifier {
 public:
  static constexpr uint32_t kIdle = 10;
  static constexpr uint32_t kRunning = 11;
  static constexpr uint32_t kCompleted = 1;
  static constexpr uint32_t kFailed = 0;

  // name heads the run's log lines.
  explicit KVX_ClsThread(const char* name) : m_name(name) {}
  KVX_ClsThread(const KVX_ClsThread&) = delete;
  KVX_ClsThread& operator=(const KVX_ClsThread&) = delete;

  uint32_t GetProcessStatus() override { return m_status.load(); }
  uint32_t GetProgress() override { return m_progress.load(); }
  void Destroy() override { delete this; }
  // Items read so far by the running classification.
  uint32_t GetReadyResultCount() const { return m_ready.load(); }
  // Counts the classifications completed.
  uint32_t GetUpdateId() const { return m_updateId.load(); }

  // Stops and joins the thread; the status becomes 10 and no categories stay.
  int StopProcess();
  void ThreadFunc() override;

 protected:
  int IsRunning() const { return m_status.load() == kRunning; }
  // Waits for an earlier run's thread to end. Call before replacing the input.
  void WaitIdle();
  // Starts the thread on the input set: 1, or 0 (logged) when it cannot.
  int StartRun();
  // The work; 1 when every item was classified (or the run was stopped).
  virtual int Classify() = 0;
  // Drops the categories of a run that failed or was stopped.
  virtual void ClearResults() = 0;

  // The walk the classifiers of finished results share: their items go into
  // a file tree (the first half of the progress), then a size classifier
  // sorts the tree's files by mode (the second).
  // 1 once a stop was asked for.
  int IsStopAsked();
  // One more item of count is in the tree; every 256 items the progress
  // moves and a stop is looked for: 0 then.
  int CountItem(uint32_t count);
  // Finishes tree and sorts it with classifier (set up by the caller) by
  // mode; hook, when given, sees each file with its category. A stop is
  // looked for every 256 files. 0 when stopped or failed (logged).
  int SortTree(KVX_ClsFileTree* tree, KVX_SizeClassifier* classifier, uint32_t mode,
               std::function<int(const tagKVX_SIZE_LIST_ITEM*, tagKVX_CLS_CATEGORY*)> hook);

  std::atomic<uint32_t> m_status{kIdle};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_ready{0};
  std::atomic<uint32_t> m_updateId{0};

 private:
  const char* m_name;
};
