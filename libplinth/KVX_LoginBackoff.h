#pragma once
// Failed and accepted logins per peer address and account name, and per
// address whatever the name. An IPv6 peer counts by its /64 (one host holds
// a whole /64), an IPv4 peer by its address (AddressKey).
//
// After a few failures a pair waits before its next try, twice as long
// after each further failure up to a limit, and a try within the wait is
// refused without a password check. The wait holds only that pair: the
// same account from another address is not held back, so nobody locks an
// account out from elsewhere. An address that fails with many names (a
// guesser that never tries one name twice) waits the same way once it has
// more failures than a few users behind one address make, but never longer
// than kLongestAddressWaitMs: wrong logins under other names hold an
// address only briefly. A pair starts afresh after an accepted login (the
// address's own tally does not: one known account must not buy more
// guesses); failures are forgotten an hour after their last failure or wait.
//
// Who logged in before goes first: a pair accepted within kKnownMs is
// proven (kProven, kPrivileged for an account that may configure the
// server) and is held only by its own failures, never by those of other
// names at its address, and by its own for at most kLongestKnownPairWaitMs
// at a time (a few checks a minute); an address with an accepted login of
// any name within kKnownMs is known (kKnown); the rest are strangers
// (kStranger). A pair keeps its rank through failures, a typo or someone
// else's guess under the name at a shared address: only its own wait holds
// it, which follows the failing pair (at most kLongestKnownPairWaitMs, and
// said to the one refused), so a guesser at a proven pair gets a few tries
// a minute whatever its rank.
//
// Where local users cannot be told apart, every one of them is one source
// ("127.0.0.1 (local user unknown)", KVX_PeerSource), the administrator
// too: a name proven there is a proven pair like any other, held by its own
// failures for at most kLongestKnownPairWaitMs, so a guesser among them gets
// the few checks a minute of a proven pair and its right password is taken
// once that short wait is over.
//
// The remembered logins are bounded (kCapacity pairs and addresses): the
// login longest ago makes room, but one of a privileged account only for
// another privileged one, so no other account pushes an administrator out.
// They survive a restart in the file SetStoreFile names (Save and Load),
// with wall-clock times.
//
// Tries in parallel are not refused for each other: a try that would bring
// a wait if it failed holds its pair or address while it runs, and another
// try of that pair or address meanwhile is told to wait for its outcome
// (kBusy) and come again, not refused.
//
// The failure tables are bounded; when full, the entry let go soonest goes first.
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
  static constexpr uint64_t kLongestAddressWaitMs = 60 * 1000;
  // The longest wait of a pair that logged in before from that address.
  static constexpr uint64_t kLongestKnownPairWaitMs = 20 * 1000;
  static constexpr uint64_t kForgetMs = 60 * 60 * 1000;
  static constexpr uint64_t kKnownMs = 7ull * 24 * 60 * 60 * 1000;
  static constexpr size_t kCapacity = 4096;

  enum Rank : int { kPrivileged = 0, kProven = 1, kKnown = 2, kStranger = 3 };
  static constexpr int kRanks = 4;
  // Begin's answers besides 1 (may try) and 0 (waits).
  static constexpr int kBusy = 2;
  // What a try holds while it runs (Begin's *holds).
  static constexpr uint32_t kHoldsPair = 1;
  static constexpr uint32_t kHoldsAddress = 2;
  static constexpr uint32_t kHoldsAll = kHoldsPair | kHoldsAddress;

  explicit KVX_LoginBackoff(size_t capacity = kCapacity) : m_capacity(capacity > 0 ? capacity : 1) {}
  KVX_LoginBackoff(const KVX_LoginBackoff&) = delete;
  KVX_LoginBackoff& operator=(const KVX_LoginBackoff&) = delete;

  // What a source is counted by: an IPv4 address as it is, an IPv6 one by
  // its /64 ("2001:db8:1:2::/64"), an IPv4 address in IPv6 form as IPv4;
  // a local peer of another user (KVX_PeerSource, "127.0.0.1 (local user
  // nobody)") by its address so keyed and its user. Every call below takes
  // such a source for its address.
  static std::string AddressKey(const std::string& source);

  // How account from address ranks among logins.
  Rank RankOf(const std::string& address, const std::string& account, uint64_t nowMs);

  // Before a password check. 1: it may try (*holds, may be null: what the
  // try holds, for Fail or Succeed); 0: the pair or the address waits
  // (*waitMs: how much longer; *byName: 1 when it is the pair's own wait);
  // kBusy: another try of the pair or address is running whose failure
  // would bring a wait, call again once it has ended.
  int Begin(const std::string& address, const std::string& account, uint64_t nowMs, uint64_t* waitMs,
            uint32_t* holds = nullptr, int* byName = nullptr);
  // After a refused password: the pair's failures, this one included;
  // *waitMs (may be null) the wait before the pair's next try, the longer of
  // its own and, unless the pair is proven, its address's (0 while failures
  // are free); *addressFailures (may be null) the address's failures;
  // *byName (may be null) 1 when the wait is the pair's own. holds: what
  // Begin said the try holds.
  uint32_t Fail(const std::string& address, const std::string& account, uint64_t nowMs, uint64_t* waitMs,
                uint32_t* addressFailures = nullptr, uint32_t holds = kHoldsAll, int* byName = nullptr);
  // After an accepted password: the pair starts afresh and is proven, its
  // address known, and what the try held is let go. privileged: the account
  // may configure the server.
  void Succeed(const std::string& address, const std::string& account, uint64_t nowMs, uint32_t holds = kHoldsAll,
               int privileged = 0);
  // 1 when address has failed logins that still count.
  int HasFailed(const std::string& address, uint64_t nowMs);
  // Pairs with failures kept (addresses not counted).
  size_t GetCount();

  // Remembered logins (pairs and addresses).
  size_t GetRememberedCount();

  // The file the remembered logins are kept in ("" none). Load reads it
  // (entries older than kKnownMs and lines it cannot read are left out; 0
  // when the file cannot be read, a missing one included), Save writes it
  // whole in one step, private to the server's user (0 with *error).
  // SaveIfDue saves when a login of a privileged account was learned, or
  // others were and the last save is kSaveEveryMs old (force: whenever
  // anything changed). wallMs: milliseconds since the epoch now.
  static constexpr uint64_t kSaveEveryMs = 10 * 1000;
  void SetStoreFile(const std::string& path);
  int Load(uint64_t nowMs, uint64_t wallMs, uint32_t* error = nullptr);
  int Save(uint64_t nowMs, uint64_t wallMs, uint32_t* error = nullptr);
  int SaveIfDue(uint64_t nowMs, uint64_t wallMs, int force = 0);

  // The wait that follows a pair's failures-th failure; of an address with
  // free as kFreeAddressFailures (capped at kLongestAddressWaitMs by Fail).
  static uint64_t WaitAfter(uint32_t failures, uint32_t free = kFreeFailures);

 private:
  struct tagPAIR {
    uint32_t failures = 0;
    uint64_t lastFailure = 0;
    uint64_t waitUntil = 0;
    // A try whose failure would bring a wait is running.
    bool held = false;
  };
  using Key = std::pair<std::string, std::string>;
  // A remembered login: when (in Inner time) and of what account.
  struct tagLOGIN {
    uint64_t at = 0;
    bool privileged = false;
    // The pair failed since this login (kept in the file; ranks no longer
    // depend on it).
    bool failedSince = false;
  };
  // Remembered times are kept kKnownMs ahead of the caller's clock, so a
  // login from before this process (Load) is never before its zero.
  static uint64_t Inner(uint64_t nowMs) { return nowMs + kKnownMs; }

  static uint64_t LastUse(const tagPAIR& pair);
  static uint64_t WaitOfAddress(uint32_t failures);
  // Makes room for one more entry in table. Under m_lock.
  template <typename Table>
  void MakeRoom(Table* table, uint64_t nowMs);
  // Makes room for a login (privileged or not); 0 when only privileged
  // ones are left and this one is not. Under m_lock.
  template <typename Table>
  int MakeRoomKnown(Table* table, bool privileged);
  // The entry after one more failure at nowMs; its wait.
  static uint64_t Count(tagPAIR* entry, uint32_t free, uint64_t nowMs, bool address);
  // Under m_lock.
  bool IsProvenLocked(const Key& key, uint64_t nowMs);
  tagLOGIN* FindLoginLocked(const Key& key, uint64_t nowMs);

  std::mutex m_lock;
  std::map<Key, tagPAIR> m_pairs;
  std::map<std::string, tagPAIR> m_addresses;
  // Last accepted login of a pair, and of any name from an address.
  std::map<Key, tagLOGIN> m_provenPairs;
  std::map<std::string, tagLOGIN> m_knownAddresses;
  size_t m_capacity;
  // Saving: what changed since the last save (1 any, 2 a privileged login).
  int m_changed = 0;
  uint64_t m_savedAt = 0;
  std::string m_storeFile;
  // The last save failed (said once until one succeeds). Under m_saveLock.
  int m_saveFailing = 0;
  std::mutex m_saveLock;
};
