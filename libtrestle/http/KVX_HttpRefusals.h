#pragma once
// What the web port refuses or ends on its own, logged as the control port
// logs its refusals (KVX_RefusalLog): a warning naming the source (the
// address, and the local user of a peer on this machine) and the bound, at most one line a minute for one address and kind; the next line
// counts those left out. A connection closed idle is no refusal unless its
// address makes a habit of it (kIdleHabit closes within a minute): browsers
// keep a spare connection that often ends so. Nor is a connection whose
// peer leaves before it sends a request, unless its source makes a churn
// of them (kLeftHabit within a minute): then each is counted in the line of
// its source.
//
// Times are monotonic milliseconds (the steady clock, or given by the
// caller). Any thread.
#include <cstddef>
#include <cstdint>

#include "libplinth/KVX_HabitCount.h"
#include "libplinth/KVX_RefusalLog.h"

class KVX_HttpRefusals {
 public:
  enum Kind : int {
    // Request headers, or the request line, larger than a connection's
    // memory (431, 414); detail: that memory in bytes.
    kHeaders = 0,
    kRequestLine,
    // A connection over the limit of its address; detail: the limit.
    kAddressLimit,
    // A request not whole within its deadline; detail: seconds.
    kDeadline,
    // A connection that sent nothing for the inactivity limit without
    // finishing a request; detail: seconds.
    kIdle,
    // A connection over the limit in all, refused; and one closed to make
    // room for a newcomer of an address holding fewer; detail: the limit.
    kTotalLimit,
    kGaveWay,
    // A connection closed to make room for a newcomer of its own address,
    // which was at its limit; detail: the limit.
    kAddressGaveWay,
    // A request whose body would take its source or account past the bytes
    // of unfinished bodies it may have held (503, unread); detail: that
    // bound in KiB.
    kBodies,
    // A connection whose answer its peer did not read, closed to make room
    // for a newcomer of its source; detail: the limit.
    kNotReading,
    // A connection its peer closed or reset before it sent a request (a
    // plain connect, or bytes that never made a TLS handshake); detail:
    // the habit (kLeftHabit).
    kLeft,
    // A login whose client closed its connection before its password was
    // checked: dropped unchecked; detail: unused.
    kLoginLeft,
    kKinds
  };
  static constexpr uint64_t kQuietMs = KVX_RefusalLog::kQuietMs;
  static constexpr size_t kCapacity = 4096;
  static constexpr uint32_t kIdleHabit = 3;
  static constexpr uint32_t kLeftHabit = 60;

  // capacity: addresses whose idle closes are counted; log: where lines go
  // (null: the server's refusal log). Not owned.
  explicit KVX_HttpRefusals(size_t capacity = kCapacity, KVX_RefusalLog* log = nullptr)
      : m_idle(kIdleHabit, capacity),
        m_left(kLeftHabit, capacity),
        m_log(log != nullptr ? log : KVX_RefusalLog::Server()) {}
  KVX_HttpRefusals(const KVX_HttpRefusals&) = delete;
  KVX_HttpRefusals& operator=(const KVX_HttpRefusals&) = delete;

  // One refusal of kind from address. 1 when it was logged, 0 when it is
  // left to the next line of its address and kind (or is no refusal).
  int Note(Kind kind, const char* address, uint32_t detail);
  int Note(Kind kind, const char* address, uint32_t detail, uint64_t nowMs);

 private:
  // Idle closes, and connections left before a request, by source.
  KVX_HabitCount m_idle;
  KVX_HabitCount m_left;
  KVX_RefusalLog* m_log;
};
