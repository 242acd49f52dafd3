/*
 * Readies a request record for use and publishes its answer through an atomic result and an event.
 */
#include "libqvcore/server/KVX_SizeTaskData.h"

#include "libplinth/KVX_Report.h"

KVX_SizeTaskData::KVX_SizeTaskData(uint32_t callerId) : m_callerId(callerId), m_doneEvent(1, 0) {
  if (!m_doneEvent.IsValid()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create KVX_VirtualEvent");
    return;
  }
  Reset();
  m_constructed = 1;
}

KVX_SizeTaskData::~KVX_SizeTaskData() = default;

void KVX_SizeTaskData::Reset() {
  m_inUse.store(1);
  m_result.store(-1);
  m_refusal.clear();
  m_taskId = KVX_NO_ID;
  m_startNow = 0;
  m_monitorStart = 0;
  m_output.reset();
  m_batchOutput.reset();
  m_doneEvent.Reset();
}

void KVX_SizeTaskData::Answer(int result) {
  // Stored before the event is set, so a woken caller never reads the open -1.
  m_result.store(result ? 1 : 0);
  m_doneEvent.Set();
}
