#pragma once
// A pool of worker threads that all run one body (the engine's per-file
// loop) between an input and an output task queue; the signature engine
// hashes on it.
#include <atomic>
#include <cstdint>
#include <functional>

#include "libplinth/KVX_FastDataQueue.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libqvmodel/rules/KVX_FileTask.h"

class KVX_FileProcWorker : public KVX_ThreadObj {
 public:
  KVX_FileProcWorker(uint32_t id, std::function<void(uint32_t)> body);
  ~KVX_FileProcWorker() override;

  void ThreadFunc() override;
  uint32_t GetId() const { return m_id; }
  // 10 before the start, 11 while the body runs, 1 once it returned.
  uint32_t GetProcessStatus() const { return m_processStatus.load(); }
  void SetProcessStatus(uint32_t status) { m_processStatus.store(status); }

 private:
  uint32_t m_id;
  std::function<void(uint32_t)> m_body;
  std::atomic<uint32_t> m_processStatus{10};
};

class KVX_FileProcessor : public KVX_Object {
 public:
  KVX_FileProcessor() = default;
  // Joins and frees the workers.
  ~KVX_FileProcessor() override;
  KVX_FileProcessor(const KVX_FileProcessor&) = delete;
  KVX_FileProcessor& operator=(const KVX_FileProcessor&) = delete;

  KVX_List<KVX_FileProcWorker*>* GetWorkerList() { return &m_workers; }
  KVX_FastDataQueue<KVX_FileTask*>* GetInputQueue() const { return m_inputQueue; }
  void SetInputQueue(KVX_FastDataQueue<KVX_FileTask*>* queue) { m_inputQueue = queue; }
  KVX_FastDataQueue<KVX_FileTask*>* GetOutputQueue() const { return m_outputQueue; }
  void SetOutputQueue(KVX_FastDataQueue<KVX_FileTask*>* queue) { m_outputQueue = queue; }
  uint32_t GetProcessStatus() const { return m_processStatus; }
  void SetProcessStatus(uint32_t status) { m_processStatus = status; }
  uint32_t GetWorkerCount() const { return m_workerCount; }
  void SetWorkerCount(uint32_t count) { m_workerCount = count; }
  uint32_t GetTaskCount() const { return m_taskCount; }
  void SetTaskCount(uint32_t count) { m_taskCount = count; }

  // Starts the worker count's threads (at least one), each running body
  // with its index. 0 when one cannot start (those started are joined).
  int Start(std::function<void(uint32_t)> body);
  // Waits for every worker's body to return.
  void WaitAll();
  // Joins and frees the workers.
  void Clear();
  // Takes a worker into the list (owned from then on).
  int AddWorker(KVX_FileProcWorker* worker) { return m_workers.AddItemToTail(worker); }

  // The workers' combined status: 1 with none or all completed, 10 all
  // idle, 11 all running, 0 when any failed, all-ones for a mixture or for
  // a status other than 0, 1, 10 and 11 (reported).
  uint32_t GetWorkersStatus();

 private:
  KVX_List<KVX_FileProcWorker*> m_workers;
  KVX_FastDataQueue<KVX_FileTask*>* m_inputQueue = nullptr;
  KVX_FastDataQueue<KVX_FileTask*>* m_outputQueue = nullptr;
  uint32_t m_processStatus = 10;
  uint32_t m_workerCount = 1;
  uint32_t m_taskCount = 0;
};
