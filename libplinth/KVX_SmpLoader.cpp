/*
 * Runs queued tasks on a fixed set of threads between StartProcess and StopProcess. AddTask puts a
 * task in the bounded queue and wakes a worker, and WorkerMain takes it out, signals the free
 * place and runs the callback. m_lock guards the queue and the stop flag, while m_control keeps
 * starts and stops apart. The counters are atomic so that they can be read without a lock.
 */
#include "libplinth/KVX_SmpLoader.h"

#include <chrono>
#include <system_error>

#include "libplinth/KVX_Report.h"

KVX_SmpLoader::KVX_SmpLoader() = default;

KVX_SmpLoader::~KVX_SmpLoader() { StopProcess(); }

void KVX_SmpLoader::SetWorkerCount(uint32_t count) {
  if (count < kMinWorkers) count = kMinWorkers;
  if (count > kMaxWorkers) count = kMaxWorkers;
  m_workerCount.store(count);
}

int KVX_SmpLoader::StartProcess(KVX_SMP_CALLBACK callback, void* context) {
  std::lock_guard<std::mutex> control(m_control);
  if (callback == nullptr || m_status.load() == 11) return 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_queue.clear();
    m_capacity = m_queueLength.load();
    m_stopping = false;
    m_callback = callback;
    m_context = context;
  }
  // The counters are reset before any worker exists, so no completion of the new run can be lost.
  m_submitted.store(0);
  m_completed.store(0);
  m_failed.store(0);
  const uint32_t count = m_workerCount.load();
  try {
    for (uint32_t i = 0; i < count; ++i) m_workers.emplace_back(&KVX_SmpLoader::WorkerMain, this);
  } catch (const std::system_error& e) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SmpLoader::StartProcess: cannot start worker thread (ERR:%d)", e.code().value());
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_stopping = true;
    }
    m_taskReady.notify_all();
    // If the third thread cannot start, the first two are already waiting. They must be joined,
    // since destroying a joinable std::thread ends the process.
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
    return 0;
  }
  m_status.store(11);
  return 1;
}

int KVX_SmpLoader::AddTask(void* data, uint32_t timeoutMs, uint32_t* error) {
  if (error) *error = 0;
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_status.load() != 11 || m_stopping) return 0;
  auto hasSpace = [this] { return m_stopping || m_queue.size() < m_capacity; };
  // With a timeoutMs of 0 the condition is tested once without waiting. A stop also ends the wait,
  // so m_stopping is tested again below.
  if (!m_spaceFree.wait_for(lock, std::chrono::milliseconds(timeoutMs), hasSpace)) {
    if (error) *error = KVX_WAIT_TIMEOUT;
    return 0;
  }
  if (m_stopping) return 0;
  const uint32_t id = m_submitted.load();
  try {
    m_queue.push_back(tagKVX_SMP_TASK{data, id, 0});
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Counted before a worker can complete it, so completed never passes submitted.
  m_submitted.fetch_add(1);
  lock.unlock();
  m_taskReady.notify_one();
  return 1;
}

int KVX_SmpLoader::StopProcess() {
  std::lock_guard<std::mutex> control(m_control);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Set under m_lock so that a thread between testing its condition and falling asleep cannot
    // miss the notification. The flag stays set until the next StartProcess.
    m_stopping = true;
    m_queue.clear();
  }
  m_taskReady.notify_all();
  m_spaceFree.notify_all();
  // A callback must not call StopProcess, because its worker would then be joining itself.
  for (std::thread& worker : m_workers) worker.join();
  m_workers.clear();
  m_status.store(10);
  return 1;
}

void KVX_SmpLoader::WorkerMain() {
  for (;;) {
    tagKVX_SMP_TASK task;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_taskReady.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      if (m_stopping) return;
      task = m_queue.front();
      m_queue.pop_front();
    }
    m_spaceFree.notify_one();
    // The callback runs outside m_lock, so other workers and AddTask go on meanwhile. It gets a
    // local copy of the task, valid only during the call.
    task.result = m_callback(&task, m_context);
    // Failures are counted before completions, so whoever sees a task as completed also finds its
    // failure counted.
    if (task.result == 0) m_failed.fetch_add(1);
    m_completed.fetch_add(1);
  }
}
