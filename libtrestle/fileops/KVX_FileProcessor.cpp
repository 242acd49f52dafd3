/*
 * Runs one callable on several threads and reports their joint state. Start drops the workers of
 * an earlier run, then gives each new thread its own copy of the callable and an index from 0.
 * WaitAll must follow to join them, and only then is the pool's own status taken from the workers.
 */
#include "libtrestle/fileops/KVX_FileProcessor.h"

#include <cinttypes>
#include <utility>

#include "libplinth/KVX_Report.h"

KVX_FileProcWorker::KVX_FileProcWorker(uint32_t id, std::function<void(uint32_t)> body)
    : m_id(id), m_body(std::move(body)) {}

// The wait belongs here because the thread still uses m_body and m_id, which are destroyed right
// after this body.
KVX_FileProcWorker::~KVX_FileProcWorker() {
  Unlock("~KVX_FileProcWorker");
  Wait(KVX_INFINITE);
}

void KVX_FileProcWorker::ThreadFunc() {
  m_processStatus = 11;
  if (m_body) m_body(m_id);
  m_processStatus = 1;
}

KVX_FileProcessor::~KVX_FileProcessor() { Clear(); }

void KVX_FileProcessor::Clear() {
  for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_workers.Clear();
}

int KVX_FileProcessor::Start(std::function<void(uint32_t)> body) {
  Clear();
  const uint32_t count = m_workerCount == 0 ? 1 : m_workerCount;
  for (uint32_t i = 0; i < count; ++i) {
    auto* worker = new (std::nothrow) KVX_FileProcWorker(i, body);
    uint32_t error = 0;
    if (worker == nullptr || !m_workers.AddItemToTail(worker)) {
      delete worker;
      WaitAll();
      return 0;
    }
    // Set before the thread starts: written afterwards, it could overwrite the 1 of a body that
    // returned quickly.
    worker->SetProcessStatus(11);
    if (!worker->Lock(&error)) {
      worker->SetProcessStatus(0);
      WaitAll();
      return 0;
    }
  }
  m_processStatus = 11;
  return 1;
}

void KVX_FileProcessor::WaitAll() {
  for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext())
    item->GetPayload()->Wait(KVX_INFINITE);
  m_processStatus = GetWorkersStatus();
}

uint32_t KVX_FileProcessor::GetWorkersStatus() {
  uint32_t failed = 0, completed = 0, idle = 0, running = 0, count = 0;
  for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext()) {
    const uint32_t status = item->GetPayload()->GetProcessStatus();
    ++count;
    switch (status) {
      case 0:
        ++failed;
        break;
      case 1:
        ++completed;
        break;
      case 10:
        ++idle;
        break;
      case 11:
        ++running;
        break;
      default:
        KVX_REPORT(5, "Invalid KVX_FileProcessor process status - %ld", static_cast<long>(status));
        return 0xFFFFFFFFu;
    }
  }
  // Order matters: one failure outweighs any mixture, and an empty list matches 0 == 0 here before
  // idle is tested. Three workers at 1 and one at 11 match no count of 4, giving all-ones.
  if (failed > 0) return 0;
  if (completed == count) return 1;
  if (idle == count) return 10;
  if (running == count) return 11;
  return 0xFFFFFFFFu;
}
