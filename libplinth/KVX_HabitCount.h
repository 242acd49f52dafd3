#pragma once
// Events of a kind counted by source within a minute, in a bounded table:
// a few of one source are no one's concern (a browser's spare connection
// left idle, a port check), a habit of them is (a churn), and only that is
// written. A source's minute starts with its first event; the table keeps
// the sources of the last minute, the oldest going first when it is full.
// Any thread.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

class KVX_HabitCount {
 public:
  static constexpr uint64_t kWindowMs = 60 * 1000;
  static constexpr size_t kCapacity = 4096;

  explicit KVX_HabitCount(uint32_t habit, size_t capacity = kCapacity)
      : m_habit(habit > 0 ? habit : 1), m_capacity(capacity > 0 ? capacity : 1) {}
  KVX_HabitCount(const KVX_HabitCount&) = delete;
  KVX_HabitCount& operator=(const KVX_HabitCount&) = delete;

  // One event of key at nowMs (monotonic ms): 1 when it is the habit-th or
  // a later one of key's minute.
  int Count(const std::string& key, uint64_t nowMs);
  uint32_t Habit() const { return m_habit; }

 private:
  struct tagCOUNT {
    uint64_t since = 0;
    uint32_t count = 0;
  };
  uint32_t m_habit;
  size_t m_capacity;
  std::mutex m_lock;
  std::unordered_map<std::string, tagCOUNT> m_counts;
};
