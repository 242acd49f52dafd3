#pragma once
// Failed logins per peer address and account name, and per address whatever
// the name. After a few failures a pair waits before its next try, twice as
// long after each further failure up to a limit, and a try within the wait
// is refused without a password check. The wait holds only that pair: the
// same account from another address is not held back, so nobody locks an
// account out from elsewhere. An address that fails with many names (a
// guesser that never tries one name twice) waits the same way once it has
// more failures than a few users behind one address make. A pair starts
// afresh after an accepted login (the address's own tally does not: one
// known account must not buy more guesses) and each is forgotten an hour
// after its last failure or wait. The number kept is bounded; when full,
// the one whose wait ends first goes.
//
// Times are monotonic milliseconds given by the caller. Any thread; no call
// waits for anything but a short lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class KVX_LoginBackoff {
 public:
  // Failures a pair, and an address whatever the names, may have without
  // waiting.
  static constexpr uint32_t kFreeFailures = 2;
  static constexpr uint32_t kFreeAddressFailures = 10;
  static constexpr uint64_t kFirstWaitMs = 30 * 1000;
  static constexpr uint64_t kLongestWaitMs = 15 * 60 * 1000;
  static constexpr uint64_t kForgetMs = 60 * 60 * 1000;
  static constexpr size_t kCapacity = 4096;

  explicit KVX_LoginBackoff(size_t capacity = kCapacity) : m_capacity(capacity > 0 ? capacity : 1) {}
  KVX_LoginBackoff(const KVX_LoginBackoff&) = delete;
  KVX_LoginBackoff& operator=(const KVX_LoginBackoff&) = delete;

  // Before a password check. 0 when the pair or the address must still wait
  // (*waitMs: how much longer; may be null); 1 when it may try. A pair or
  // address that would wait after one more failure holds that wait during
  // its try, so tries made in parallel do not pass it.
  int Begin(const std::string& address, const std::string& account, uint64_t nowMs, uint64_t* waitMs);
  // After a refused password: the pair's failures, this one included; *waitMs
  // (may be null) the wait before the pair's next try, the longer of its own
  // and its address's (0 while failures are free); *addressFailures (may be
  // null) the address's failures.
  uint32_t Fail(const std::string& address, const std::string& account, uint64_t nowMs, uint64_t* waitMs,
                uint32_t* addressFailures = nullptr);
  // After an accepted password: the pair starts afresh, and the address no
  // longer holds a wait for this try.
  void Succeed(const std::string& address, const std::string& account);
  // 1 when address has failed logins that still count.
  int HasFailed(const std::string& address, uint64_t nowMs);
  // Pairs kept (addresses not counted).
  size_t GetCount();

  // The wait that follows a pair's failures-th failure; of an address with
  // free as kFreeAddressFailures.
  static uint64_t WaitAfter(uint32_t failures, uint32_t free = kFreeFailures);

 private:
  struct tagPAIR {
    uint32_t failures = 0;
    uint64_t lastFailure = 0;
    uint64_t waitUntil = 0;
  };
  using Key = std::pair<std::string, std::string>;

  static uint64_t LastUse(const tagPAIR& pair);
  // Makes room for one more entry in table. Under m_lock.
  template <typename Table>
  void MakeRoom(Table* table, uint64_t nowMs);
  // The entry after one more failure at nowMs; its wait.
  static uint64_t Count(tagPAIR* entry, uint32_t free, uint64_t nowMs);

  std::mutex m_lock;
  std::map<Key, tagPAIR> m_pairs;
  std::map<std::string, tagPAIR> m_addresses;
  size_t m_capacity;
};
