#pragma once
// What the read buffers of all a server's connections may hold together
// beyond each one's small own share: the bytes of requests that have begun
// to arrive and are not whole yet (and a whole one until it is decoded). Each
// connection's frame cap and each account's connections bound one peer; this
// bounds them all. A frame whose growth finds the budget spent is refused by
// name and its bytes read past, never held.
#include <atomic>
#include <cstdint>

// Default budget of a server (MiB): four frames of the largest size at once.
constexpr uint32_t KVX_NET_FRAME_BUDGET_MIB = 256;
// Bytes each connection holds without drawing on the budget (its idle read
// buffer): every request a client makes in its usual work fits in it.
constexpr uint64_t KVX_NET_FRAME_FREE_BYTES = 64 * 1024;

class KVX_NetFrameBudget {
 public:
  explicit KVX_NetFrameBudget(uint64_t limit) : m_limit(limit) {}
  KVX_NetFrameBudget(const KVX_NetFrameBudget&) = delete;
  KVX_NetFrameBudget& operator=(const KVX_NetFrameBudget&) = delete;

  // Takes bytes when they fit under the limit with what is held: 1, else 0
  // and nothing is taken.
  int Take(uint64_t bytes);
  void Give(uint64_t bytes);
  uint64_t GetHeld() const { return m_held.load(); }
  uint64_t GetLimit() const { return m_limit.load(); }
  // Applies to what is taken from then on.
  void SetLimit(uint64_t bytes) { m_limit.store(bytes); }
  // Frames refused for want of room so far.
  uint64_t GetRefused() const { return m_refused.load(); }
  void NoteRefused() { ++m_refused; }

 private:
  std::atomic<uint64_t> m_limit;
  std::atomic<uint64_t> m_held{0};
  std::atomic<uint64_t> m_refused{0};
};
