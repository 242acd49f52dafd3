/*
 * Keeps a list of performance counters: AddCounter searches by id before it creates one, and the
 * destructor destroys what the list holds.
 */
#include "libplinth/sys/KVX_PerfMonitor.h"

#include <new>

KVX_PerfMonitor::~KVX_PerfMonitor() {
  // Destroy comes before Clear, since the list is what leads to the counters.
  for (auto* item = m_counters.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_counters.Clear();
}

int KVX_PerfMonitor::GetCounter(uint32_t id, KVX_PerfMonCounter** out) const {
  if (out != nullptr) *out = nullptr;
  for (auto* item = m_counters.GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetPayload()->GetId() != id) continue;
    if (out != nullptr) *out = item->GetPayload();
    return 1;
  }
  return 0;
}

int KVX_PerfMonitor::AddCounter(uint32_t id, KVX_PerfMonCounter** out) {
  if (GetCounter(id, out)) return 1;
  auto* counter = new (std::nothrow) KVX_PerfMonCounter(id);
  if (counter == nullptr || !m_counters.AddItemToTail(counter, id)) {
    // Frees a counter the list did not take; deleting null does nothing.
    delete counter;
    return 0;
  }
  if (out != nullptr) *out = counter;
  return 1;
}
