/*
 * Finds, creates and frees the counters of a monitor's report, kept in a list in the order they
 * were first added. The getters for single measures go through LastOf and GetCounter, so a measure
 * not sampled yet reads as 0.
 */
#include "libplinth/sys/KVX_SystemMonitorReport.h"

#include <new>

KVX_SystemMonitorReport::~KVX_SystemMonitorReport() {
  for (auto* item = m_counters.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_counters.Clear();
}

int KVX_SystemMonitorReport::GetCounter(uint32_t id, KVX_SystemMonitorCounter** out) const {
  if (out != nullptr) *out = nullptr;
  for (auto* item = m_counters.GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetPayload()->GetId() != id) continue;
    if (out != nullptr) *out = item->GetPayload();
    return 1;
  }
  return 0;
}

int KVX_SystemMonitorReport::AddCounter(uint32_t id, KVX_SystemMonitorCounter** out) {
  // The search also sets *out to null when nothing is found, so a failed add below leaves null
  // there.
  if (GetCounter(id, out)) return 1;
  auto* counter = new (std::nothrow) KVX_SystemMonitorCounter(id);
  if (counter == nullptr || !m_counters.AddItemToTail(counter, id)) {
    delete counter;
    return 0;
  }
  if (out != nullptr) *out = counter;
  return 1;
}

// Speaks for the first series alone; one added at a later sample, as the rates are, can hold fewer
// values.
uint32_t KVX_SystemMonitorReport::GetTotalValues() const {
  KVX_SystemMonitorCounter* first = nullptr;
  return m_counters.GetHeadItem(&first) && first != nullptr ? first->GetValueCount() : 0;
}

double KVX_SystemMonitorReport::LastOf(uint32_t id) const {
  KVX_SystemMonitorCounter* counter = nullptr;
  return GetCounter(id, &counter) ? counter->GetLastValue() : 0;
}

KVX_SystemMonitorCounter* KVX_SystemMonitorReport::GetDiskRateCounter() const {
  KVX_SystemMonitorCounter* counter = nullptr;
  GetCounter(KVX_SYSMON_DISK_TRANSFER, &counter);
  return counter;
}
