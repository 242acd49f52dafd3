/*
 * Subtracts a stored start from a fresh steady-clock reading, so setting the system time cannot
 * distort a measurement.
 */
#include "libplinth/KVX_PerfCounter.h"

KVX_PerfCounter::KVX_PerfCounter() : m_start(std::chrono::steady_clock::now()) {}

void KVX_PerfCounter::Start() { m_start = std::chrono::steady_clock::now(); }

double KVX_PerfCounter::GetTime() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
}
