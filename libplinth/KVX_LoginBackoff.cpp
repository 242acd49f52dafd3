#include "libplinth/KVX_LoginBackoff.h"

#include <algorithm>

uint64_t KVX_LoginBackoff::WaitAfter(uint32_t failures) {
  if (failures <= kFreeFailures) return 0;
  const uint32_t doublings = failures - kFreeFailures - 1;
  uint64_t wait = kFirstWaitMs;
  for (uint32_t i = 0; i < doublings && wait < kLongestWaitMs; ++i) wait *= 2;
  return std::min(wait, kLongestWaitMs);
}

uint64_t KVX_LoginBackoff::LastUse(const tagPAIR& pair) { return std::max(pair.lastFailure, pair.waitUntil); }

int KVX_LoginBackoff::Begin(const std::string& address, const std::string& account, uint64_t nowMs,
                            uint64_t* waitMs) {
  if (waitMs != nullptr) *waitMs = 0;
  std::lock_guard<std::mutex> hold(m_lock);
  auto found = m_pairs.find(Key(address, account));
  if (found == m_pairs.end()) return 1;
  tagPAIR& pair = found->second;
  if (LastUse(pair) + kForgetMs <= nowMs) {
    m_pairs.erase(found);
    return 1;
  }
  if (nowMs < pair.waitUntil) {
    if (waitMs != nullptr) *waitMs = pair.waitUntil - nowMs;
    return 0;
  }
  const uint64_t next = WaitAfter(pair.failures + 1);
  if (next != 0) pair.waitUntil = nowMs + next;
  return 1;
}

uint32_t KVX_LoginBackoff::Fail(const std::string& address, const std::string& account, uint64_t nowMs,
                                uint64_t* waitMs) {
  std::lock_guard<std::mutex> hold(m_lock);
  Key key(address, account);
  auto found = m_pairs.find(key);
  if (found == m_pairs.end()) {
    MakeRoom(nowMs);
    found = m_pairs.emplace(std::move(key), tagPAIR()).first;
  }
  tagPAIR& pair = found->second;
  if (LastUse(pair) + kForgetMs <= nowMs) pair = tagPAIR();
  if (pair.failures < UINT32_MAX) ++pair.failures;
  pair.lastFailure = nowMs;
  const uint64_t wait = WaitAfter(pair.failures);
  pair.waitUntil = wait != 0 ? nowMs + wait : 0;
  if (waitMs != nullptr) *waitMs = wait;
  return pair.failures;
}

void KVX_LoginBackoff::Succeed(const std::string& address, const std::string& account) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_pairs.erase(Key(address, account));
}

size_t KVX_LoginBackoff::GetCount() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_pairs.size();
}

void KVX_LoginBackoff::MakeRoom(uint64_t nowMs) {
  if (m_pairs.size() < m_capacity) return;
  for (auto it = m_pairs.begin(); it != m_pairs.end();) {
    if (LastUse(it->second) + kForgetMs <= nowMs)
      it = m_pairs.erase(it);
    else
      ++it;
  }
  // Still full: the pair that would be let go soonest goes first, so a flood
  // of new names does not free a pair that is held long.
  while (m_pairs.size() >= m_capacity) {
    auto first = std::min_element(m_pairs.begin(), m_pairs.end(), [](const auto& a, const auto& b) {
      return LastUse(a.second) < LastUse(b.second);
    });
    m_pairs.erase(first);
  }
}
