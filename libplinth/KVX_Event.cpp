/*
 * Wraps the event that KVX_CreateEvent makes; if none was made, the error is reported and the
 * object stays usable, its Wait, Set and Reset returning 0 at once.
 */
#include "libplinth/KVX_Event.h"

#include "libplinth/KVX_Report.h"

KVX_Event::KVX_Event(int manualReset, int initialState) : m_event(KVX_CreateEvent(manualReset, initialState)) {
  if (m_event)
    m_valid = 1;
  else
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create KVX_VirtualEvent");
}

KVX_Event::~KVX_Event() = default;

uint32_t KVX_Event::Wait(uint32_t ms) { return m_event ? m_event->Wait(ms) : 0; }

int KVX_Event::Set() { return m_event ? m_event->Set() : 0; }

int KVX_Event::Reset() { return m_event ? m_event->Reset() : 0; }
