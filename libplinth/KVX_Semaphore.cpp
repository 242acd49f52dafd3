/*
 * Guards a platform semaphore that KVX_CreateSemaphore may fail to supply: the failure is reported
 * once here, and afterwards Wait and Release answer 0 instead of dereferencing null.
 */
#include "libplinth/KVX_Semaphore.h"

#include "libplinth/KVX_Report.h"

KVX_Semaphore::KVX_Semaphore(uint32_t initial, uint32_t maximum)
    : m_semaphore(KVX_CreateSemaphore(initial, maximum)) {
  if (m_semaphore)
    m_valid = 1;
  else
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create KVX_VirtualSemaphore");
}

KVX_Semaphore::~KVX_Semaphore() = default;

uint32_t KVX_Semaphore::Wait(uint32_t ms) { return m_semaphore ? m_semaphore->Wait(ms) : 0; }

int KVX_Semaphore::Release() { return m_semaphore ? m_semaphore->Release() : 0; }
