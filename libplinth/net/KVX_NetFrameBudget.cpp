#include "libplinth/net/KVX_NetFrameBudget.h"

int KVX_NetFrameBudget::Take(uint64_t bytes) {
  uint64_t held = m_held.load();
  for (;;) {
    const uint64_t limit = m_limit.load();
    if (bytes > limit || held > limit - bytes) return 0;
    if (m_held.compare_exchange_weak(held, held + bytes)) return 1;
  }
}

void KVX_NetFrameBudget::Give(uint64_t bytes) {
  uint64_t held = m_held.load();
  // Never below zero, whatever a caller gives back.
  while (!m_held.compare_exchange_weak(held, held >= bytes ? held - bytes : 0)) {
  }
}
