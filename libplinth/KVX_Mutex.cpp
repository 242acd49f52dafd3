/*
 * Forwards calls to the platform mutex made in the constructor; without one, Wait and Release do
 * nothing and return 0.
 */
#include "libplinth/KVX_Mutex.h"

#include "libplinth/KVX_Report.h"

KVX_Mutex::KVX_Mutex() : m_mutex(KVX_CreateMutex()) {
  if (m_mutex)
    m_valid = 1;
  else
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create KVX_VirtualMutex");
}

KVX_Mutex::~KVX_Mutex() = default;

uint32_t KVX_Mutex::Wait(uint32_t ms) { return m_mutex ? m_mutex->Wait(ms) : 0; }

int KVX_Mutex::Release() { return m_mutex ? m_mutex->Release() : 0; }
