#pragma once
// Elapsed time on the steady clock, in milliseconds, from construction or
// the last Start.
#include <chrono>

#include "libplinth/KVX_Object.h"

class KVX_PerfCounter : public KVX_Object {
 public:
  KVX_PerfCounter();
  KVX_PerfCounter(const KVX_PerfCounter&) = default;
  KVX_PerfCounter& operator=(const KVX_PerfCounter&) = default;
  ~KVX_PerfCounter() override = default;

  void Start();
  // Milliseconds since the start, with fractions.
  double GetTime() const;

 private:
  std::chrono::steady_clock::time_point m_start;
};
