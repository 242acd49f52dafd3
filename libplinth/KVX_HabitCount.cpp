/*
 * Keeps one counter per key under a single lock: a call finds or makes the key's entry, restarts
 * an expired minute, then counts.
 */
#include "libplinth/KVX_HabitCount.h"

#include <algorithm>
#include <new>

int KVX_HabitCount::Count(const std::string& key, uint64_t nowMs) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto found = m_counts.find(key);
  if (found == m_counts.end()) {
    try {
      if (m_counts.size() >= m_capacity) {
        // Expired entries go first; a live one is evicted only if the table is still full.
        for (auto it = m_counts.begin(); it != m_counts.end();)
          it = nowMs - it->second.since >= kWindowMs ? m_counts.erase(it) : std::next(it);
        while (m_counts.size() >= m_capacity)
          m_counts.erase(std::min_element(m_counts.begin(), m_counts.end(), [](const auto& a, const auto& b) {
            return a.second.since < b.second.since;
          }));
      }
      found = m_counts.emplace(key, tagCOUNT()).first;
    } catch (const std::bad_alloc&) {
      // Without memory the event goes uncounted.
      return 0;
    }
    found->second.since = nowMs;
  }
  tagCOUNT& count = found->second;
  if (nowMs - count.since >= kWindowMs) {
    count.since = nowMs;
    count.count = 0;
  }
  // Stops at the maximum, since wrapping to 0 would end the habit.
  if (count.count < UINT32_MAX) ++count.count;
  return count.count >= m_habit ? 1 : 0;
}
