#pragma once
// What a server refuses its peers (logins, connections, requests), written
// to the log so that no flood fills it: at most one line a minute for one
// address and kind of refusal; what comes after that line is counted and
// written with the next one as "(and N more since the last report)", also
// when the address goes quiet (Flush). Each line stands for one refusal and
// the N before it that were not written, so the lines account for every
// refusal.
//
// The whole log is bounded too: at most a set number of such lines a minute
// for all addresses together. Refusals of an address that has no line yet
// while that budget is spent, and the counts of addresses pushed out of the
// bounded table, are summed into one line a minute.
//
// Times are monotonic milliseconds (the steady clock, or given by the
// caller). Any thread; lines are written outside the lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class KVX_RefusalLog {
 public:
  static constexpr uint64_t kQuietMs = 60 * 1000;
  static constexpr uint32_t kLinesPerMinute = 120;
  static constexpr size_t kCapacity = 4096;

  explicit KVX_RefusalLog(size_t capacity = kCapacity, uint32_t linesPerMinute = kLinesPerMinute)
      : m_capacity(capacity > 0 ? capacity : 1), m_linesPerMinute(linesPerMinute > 0 ? linesPerMinute : 1) {}
  KVX_RefusalLog(const KVX_RefusalLog&) = delete;
  KVX_RefusalLog& operator=(const KVX_RefusalLog&) = delete;

  // The log of the server's refusals on every port.
  static KVX_RefusalLog* Server();

  // One refusal of kind from address; line says what it was, whole. 1 when
  // it was written now, 0 when it is left to a later line.
  int Note(const char* kind, const std::string& address, const std::string& line);
  int Note(const char* kind, const std::string& address, const std::string& line, uint64_t nowMs);
  // Writes the counts of addresses quiet for a minute since their last line
  // (as far as the budget goes) and the sum of those left out. Called now
  // and then by the server, and by Note at most once a second.
  void Flush();
  void Flush(uint64_t nowMs);

  // Where lines go (tests); null: the report function, as warnings.
  using Writer = void (*)(void* context, const char* line);
  void SetWriter(Writer writer, void* context);

 private:
  struct tagENTRY {
    bool written = false;
    // When its last line was written.
    uint64_t reported = 0;
    uint32_t unreported = 0;
    // The latest refusal not written.
    std::string last;
  };

  // Under m_lock: a line may be written in this minute (and is counted).
  bool TakeLine(uint64_t nowMs);
  // Under m_lock: the pending lines of quiet entries into out.
  void FlushLocked(uint64_t nowMs, std::vector<std::string>* out);
  void Write(const std::vector<std::string>& lines);
  static std::string WithMore(const std::string& line, uint32_t more);

  std::mutex m_lock;
  std::map<std::string, tagENTRY> m_entries;
  size_t m_capacity;
  uint32_t m_linesPerMinute;
  bool m_started = false;
  uint64_t m_minuteStart = 0;
  uint32_t m_linesThisMinute = 0;
  uint64_t m_lastFlush = 0;
  // Refusals not written one by one, and from how many addresses.
  uint32_t m_leftOut = 0;
  uint32_t m_leftOutAddresses = 0;
  bool m_leftOutWritten = false;
  uint64_t m_leftOutReported = 0;
  Writer m_writer = nullptr;
  void* m_writerContext = nullptr;
};
