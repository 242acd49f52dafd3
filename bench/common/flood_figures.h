#pragma once
// What the flood benchmarks measure alike: how long a flood lasts, the
// milliseconds a login took, and the median and worst of a series.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

// QV_FLOOD_SECONDS, or 20.
inline int QvFloodSeconds() {
  const char* configured = getenv("QV_FLOOD_SECONDS");
  return configured != nullptr && atoi(configured) > 0 ? atoi(configured) : 20;
}

inline double QvMsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

inline double QvMedian(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double QvWorst(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// <name>_idle_ms, <name>_flood_ms, <name>_flood_max_ms and <name>_ratio (the
// flood's median against the idle one) of one kind of visit.
template <class State>
void QvCountVisits(State& state, const char* name, const std::vector<double>& idle,
                   const std::vector<double>& flood) {
  const std::string prefix = std::string(name) + "_";
  const double idleMs = QvMedian(idle);
  state.counters[prefix + "idle_ms"] = idleMs;
  state.counters[prefix + "flood_ms"] = QvMedian(flood);
  state.counters[prefix + "flood_max_ms"] = QvWorst(flood);
  state.counters[prefix + "ratio"] = idleMs > 0 ? QvMedian(flood) / idleMs : 0;
}
