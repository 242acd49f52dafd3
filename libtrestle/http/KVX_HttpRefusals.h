#pragma once
// What the web port refuses or ends on its own, logged as the control port
// logs its refusals: a warning naming the address and the bound, at most
// one line a minute for one address and kind; the next line counts those
// left out. The addresses remembered are bounded: when full, those quiet
// for a minute go first, then the oldest.
//
// Times are monotonic milliseconds (the steady clock, or given by the
// caller). Any thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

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
    kKinds
  };
  static constexpr uint64_t kQuietMs = 60 * 1000;
  static constexpr size_t kCapacity = 4096;

  explicit KVX_HttpRefusals(size_t capacity = kCapacity) : m_capacity(capacity > 0 ? capacity : 1) {}
  KVX_HttpRefusals(const KVX_HttpRefusals&) = delete;
  KVX_HttpRefusals& operator=(const KVX_HttpRefusals&) = delete;

  // One refusal of kind from address. 1 when it was logged, 0 when it is
  // left to the next line of its address and kind.
  int Note(Kind kind, const char* address, uint32_t detail);
  int Note(Kind kind, const char* address, uint32_t detail, uint64_t nowMs);

 private:
  struct tagLAST {
    uint64_t reported = 0;
    uint32_t unreported = 0;
  };
  using Key = std::pair<int, std::string>;

  std::mutex m_lock;
  std::map<Key, tagLAST> m_last;
  size_t m_capacity;
};
