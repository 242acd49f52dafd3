#pragma once
// What the read buffers of all a server's connections may hold together
// beyond each one's small own share: the bytes of requests that have begun
// to arrive and are not whole yet, and what a whole one decodes to until it
// is answered. Each connection's frame cap and each account's connections
// bound one peer; this bounds them all: an account holds at most a share of
// it, and the accounts below the administrators together leave the
// administrators room. A frame whose growth finds no room is refused by
// name and its bytes read past, never held.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Default budget of a server (MiB): four frames of the largest size at once.
constexpr uint32_t KVX_NET_FRAME_BUDGET_MIB = 256;
// Bytes each connection holds without drawing on the budget (its idle read
// buffer): every request a client makes in its usual work fits in it.
constexpr uint64_t KVX_NET_FRAME_FREE_BYTES = 64 * 1024;
// One account holds at most this part of the budget (1/4) ...
constexpr uint64_t KVX_NET_FRAME_ACCOUNT_SHARE = 4;
// ... and the accounts below the administrators together leave them this
// part of it (1/4).
constexpr uint64_t KVX_NET_FRAME_ADMIN_ROOM = 4;

class KVX_NetFrameBudget {
 public:
  explicit KVX_NetFrameBudget(uint64_t limit) : m_limit(limit) {}
  KVX_NetFrameBudget(const KVX_NetFrameBudget&) = delete;
  KVX_NetFrameBudget& operator=(const KVX_NetFrameBudget&) = delete;

  // Takes bytes for holder (an account; "" for a connection not logged in)
  // when they fit under the limit with what is held, within the account's
  // share and, for an account below the administrators, outside their
  // room: 1, else 0 and nothing is taken.
  int Take(uint64_t bytes, const std::string& holder = std::string(), int administrator = 1);
  // As much of bytes as fits, the same way; what was taken.
  uint64_t TakeUpTo(uint64_t bytes, const std::string& holder = std::string(), int administrator = 1);
  // Gives back what Take or TakeUpTo took for the same holder.
  void Give(uint64_t bytes, const std::string& holder = std::string(), int administrator = 1);
  uint64_t GetHeld() const { return m_held.load(); }
  uint64_t GetLimit() const { return m_limit.load(); }
  // Applies to what is taken from then on.
  void SetLimit(uint64_t bytes) { m_limit.store(bytes); }
  // Frames refused for want of room so far.
  uint64_t GetRefused() const { return m_refused.load(); }
  void NoteRefused() { ++m_refused; }
  // The account holding the most and what it holds ("" and 0 when none).
  std::string GetTopHolder(uint64_t* bytes) const;

 private:
  uint64_t RoomFor(const std::string& holder, int administrator) const;

  std::atomic<uint64_t> m_limit;
  std::atomic<uint64_t> m_held{0};
  std::atomic<uint64_t> m_refused{0};
  mutable std::mutex m_lock;
  uint64_t m_belowAdmin = 0;                  // held by accounts below the administrators
  std::map<std::string, uint64_t> m_holders;  // held per account
};
