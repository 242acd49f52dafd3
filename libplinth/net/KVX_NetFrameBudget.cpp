/*
 * Shares one byte budget among accounts. Take is all or nothing and TakeUpTo accepts a part; both
 * ask RoomFor and book the result under the same m_lock, so two threads cannot spend the same
 * room. Give must repeat the holder and administrator value of the taking, or the three tallies
 * drift apart.
 */
#include "libplinth/net/KVX_NetFrameBudget.h"

#include <algorithm>

// Call with m_lock held. The tightest bound wins: with a limit of 256 MiB, an account below the
// administrators stops at 64 MiB of its own and at 192 MiB together with its peers. A limit
// lowered beneath what is held gives 0, not a wrapped difference.
uint64_t KVX_NetFrameBudget::RoomFor(const std::string& holder, int administrator) const {
  const uint64_t limit = m_limit.load();
  const uint64_t held = m_held.load();
  uint64_t room = held < limit ? limit - held : 0;
  if (administrator) return room;
  const uint64_t others = limit - limit / KVX_NET_FRAME_ADMIN_ROOM;
  room = std::min(room, m_belowAdmin < others ? others - m_belowAdmin : 0);
  if (!holder.empty()) {
    const auto it = m_holders.find(holder);
    const uint64_t own = it != m_holders.end() ? it->second : 0;
    const uint64_t share = limit / KVX_NET_FRAME_ACCOUNT_SHARE;
    room = std::min(room, own < share ? share - own : 0);
  }
  return room;
}

uint64_t KVX_NetFrameBudget::TakeUpTo(uint64_t bytes, const std::string& holder, int administrator) {
  std::lock_guard<std::mutex> guard(m_lock);
  const uint64_t taken = std::min(bytes, RoomFor(holder, administrator));
  if (taken == 0) return 0;
  m_held += taken;
  if (!administrator) m_belowAdmin += taken;
  if (!holder.empty()) m_holders[holder] += taken;
  return taken;
}

int KVX_NetFrameBudget::Take(uint64_t bytes, const std::string& holder, int administrator) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (bytes > RoomFor(holder, administrator)) return 0;
  m_held += bytes;
  if (!administrator) m_belowAdmin += bytes;
  if (!holder.empty()) m_holders[holder] += bytes;
  return 1;
}

void KVX_NetFrameBudget::Give(uint64_t bytes, const std::string& holder, int administrator) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Never below zero, whatever a caller gives back.
  const uint64_t held = m_held.load();
  m_held.store(held >= bytes ? held - bytes : 0);
  if (!administrator) m_belowAdmin = m_belowAdmin >= bytes ? m_belowAdmin - bytes : 0;
  if (holder.empty()) return;
  const auto it = m_holders.find(holder);
  if (it == m_holders.end()) return;
  it->second = it->second >= bytes ? it->second - bytes : 0;
  // Dropping emptied entries keeps the map to accounts that hold something.
  if (it->second == 0) m_holders.erase(it);
}

std::string KVX_NetFrameBudget::GetTopHolder(uint64_t* bytes) const {
  std::lock_guard<std::mutex> guard(m_lock);
  std::string top;
  uint64_t most = 0;
  // On a tie the first name in map order stays.
  for (const auto& entry : m_holders)
    if (entry.second > most) {
      most = entry.second;
      top = entry.first;
    }
  if (bytes != nullptr) *bytes = most;
  return top;
}
