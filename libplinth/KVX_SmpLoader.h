#pragma once
// A pool of 2 to 8 worker threads that run one callback per queued task.
// The producer queues with AddTask (bounded queue, waits up to a time-out);
// the consumer watches the submitted and completed counters. Destroying the
// pool drops what is still queued and joins its threads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

struct tagKVX_SMP_TASK {
  void* data;       // the value given to AddTask
  uint32_t taskId;  // order of submission, from 0
  int result;       // what the callback returned
};

typedef int (*KVX_SMP_CALLBACK)(tagKVX_SMP_TASK* task, void* context);

class KVX_SmpLoader : public KVX_Object {
 public:
  static constexpr uint32_t kMinWorkers = 2;
  static constexpr uint32_t kMaxWorkers = 8;

  KVX_SmpLoader();
  ~KVX_SmpLoader() override;
  KVX_SmpLoader(const KVX_SmpLoader&) = delete;
  KVX_SmpLoader& operator=(const KVX_SmpLoader&) = delete;

  // Taken at the next StartProcess; kept within 2 to 8.
  uint32_t GetWorkerCount() const { return m_workerCount.load(); }
  void SetWorkerCount(uint32_t count);
  // Tasks that may wait in the queue at once (at least 1); taken at the next StartProcess.
  uint32_t GetTaskQueueLength() const { return m_queueLength.load(); }
  void SetTaskQueueLength(uint32_t length) { m_queueLength.store(length == 0 ? 1 : length); }
  uint32_t GetSubmittedTasks() const { return m_submitted.load(); }
  void SetSubmittedTasks(uint32_t count) { m_submitted.store(count); }
  uint32_t GetCompletedTasks() const { return m_completed.load(); }
  void SetCompletedTasks(uint32_t count) { m_completed.store(count); }
  // Tasks whose callback returned 0.
  uint32_t GetFailedTasks() const { return m_failed.load(); }
  // 11 from StartProcess until StopProcess, else 10.
  uint32_t GetProcessStatus() const { return m_status.load(); }
  void SetProcessStatus(uint32_t status) { m_status.store(status); }

  // Starts the workers; 0 when running already, without a callback, or when
  // no thread can be started. Counters restart from 0.
  int StartProcess(KVX_SMP_CALLBACK callback, void* context);
  // Queues data for a worker. 0 with *error 15 when the queue stayed full for
  // timeoutMs, with 0 when the pool does not run (or has no memory).
  int AddTask(void* data, uint32_t timeoutMs, uint32_t* error);
  // Drops queued tasks, lets running callbacks finish and joins the workers.
  int StopProcess();

 private:
  void WorkerMain();

  std::atomic<uint32_t> m_workerCount{kMinWorkers};
  std::atomic<uint32_t> m_queueLength{256};
  std::atomic<uint32_t> m_submitted{0};
  std::atomic<uint32_t> m_completed{0};
  std::atomic<uint32_t> m_failed{0};
  std::atomic<uint32_t> m_status{10};

  std::mutex m_lock;
  std::condition_variable m_taskReady;
  std::condition_variable m_spaceFree;
  std::deque<tagKVX_SMP_TASK> m_queue;
  size_t m_capacity = 256;
  bool m_stopping = false;
  KVX_SMP_CALLBACK m_callback = nullptr;
  void* m_context = nullptr;
  std::vector<std::thread> m_workers;
  // Serialises StartProcess and StopProcess.
  std::mutex m_control;
};
