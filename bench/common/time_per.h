#pragma once
// Time per unit of work as a benchmark counter: the time of one iteration
// divided by the units it handles. The console shows it with its own unit
// ("418ns", "9.5us"), the JSON output in seconds. Register the benchmark with
// UseRealTime() or UseManualTime(): otherwise the library divides by the CPU
// time of this process, which leaves out waits and other processes' work.
#include <benchmark/benchmark.h>

inline benchmark::Counter TimePer(double unitsPerIteration) {
  return benchmark::Counter(unitsPerIteration,
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
