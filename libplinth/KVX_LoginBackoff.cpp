#include "libplinth/KVX_LoginBackoff.h"

#include <algorithm>

uint64_t KVX_LoginBackoff::WaitAfter(uint32_t failures, uint32_t free) {
  if (failures <= free) return 0;
  const uint32_t doublings = failures - free - 1;
  uint64_t wait = kFirstWaitMs;
  for (uint32_t i = 0; i < doublings && wait < kLongestWaitMs; ++i) wait *= 2;
  return std::min(wait, kLongestWaitMs);
}

uint64_t KVX_LoginBackoff::LastUse(const tagPAIR& pair) { return std::max(pair.lastFailure, pair.waitUntil); }

int KVX_LoginBackoff::Begin(const std::string& address, const std::string& account, uint64_t nowMs,
                            uint64_t* waitMs) {
  if (waitMs != nullptr) *waitMs = 0;
  std::lock_guard<std::mutex> hold(m_lock);
  tagPAIR* byAddress = nullptr;
  tagPAIR* pair = nullptr;
  auto address_ = m_addresses.find(address);
  if (address_ != m_addresses.end()) {
    if (LastUse(address_->second) + kForgetMs <= nowMs)
      m_addresses.erase(address_);
    else
      byAddress = &address_->second;
  }
  auto pair_ = m_pairs.find(Key(address, account));
  if (pair_ != m_pairs.end()) {
    if (LastUse(pair_->second) + kForgetMs <= nowMs)
      m_pairs.erase(pair_);
    else
      pair = &pair_->second;
  }
  uint64_t until = 0;
  if (byAddress != nullptr && nowMs < byAddress->waitUntil) until = byAddress->waitUntil;
  if (pair != nullptr && nowMs < pair->waitUntil) until = std::max(until, pair->waitUntil);
  if (until != 0) {
    if (waitMs != nullptr) *waitMs = until - nowMs;
    return 0;
  }
  if (byAddress != nullptr) {
    const uint64_t next = WaitAfter(byAddress->failures + 1, kFreeAddressFailures);
    if (next != 0) byAddress->waitUntil = nowMs + next;
  }
  if (pair != nullptr) {
    const uint64_t next = WaitAfter(pair->failures + 1);
    if (next != 0) pair->waitUntil = nowMs + next;
  }
  return 1;
}

uint64_t KVX_LoginBackoff::Count(tagPAIR* entry, uint32_t free, uint64_t nowMs) {
  if (LastUse(*entry) + kForgetMs <= nowMs) *entry = tagPAIR();
  if (entry->failures < UINT32_MAX) ++entry->failures;
  entry->lastFailure = nowMs;
  const uint64_t wait = WaitAfter(entry->failures, free);
  entry->waitUntil = wait != 0 ? nowMs + wait : 0;
  return wait;
}

uint32_t KVX_LoginBackoff::Fail(const std::string& address, const std::string& account, uint64_t nowMs,
                                uint64_t* waitMs, uint32_t* addressFailures) {
  std::lock_guard<std::mutex> hold(m_lock);
  Key key(address, account);
  auto pair = m_pairs.find(key);
  if (pair == m_pairs.end()) {
    MakeRoom(&m_pairs, nowMs);
    pair = m_pairs.emplace(std::move(key), tagPAIR()).first;
  }
  auto byAddress = m_addresses.find(address);
  if (byAddress == m_addresses.end()) {
    MakeRoom(&m_addresses, nowMs);
    byAddress = m_addresses.emplace(address, tagPAIR()).first;
  }
  const uint64_t pairWait = Count(&pair->second, kFreeFailures, nowMs);
  const uint64_t addressWait = Count(&byAddress->second, kFreeAddressFailures, nowMs);
  if (waitMs != nullptr) *waitMs = std::max(pairWait, addressWait);
  if (addressFailures != nullptr) *addressFailures = byAddress->second.failures;
  return pair->second.failures;
}

void KVX_LoginBackoff::Succeed(const std::string& address, const std::string& account) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_pairs.erase(Key(address, account));
  // Begin let this try through, so the address was not waiting: what it
  // holds now is this try's own hold.
  auto byAddress = m_addresses.find(address);
  if (byAddress != m_addresses.end()) byAddress->second.waitUntil = 0;
}

int KVX_LoginBackoff::HasFailed(const std::string& address, uint64_t nowMs) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto byAddress = m_addresses.find(address);
  return byAddress != m_addresses.end() && byAddress->second.failures != 0 &&
                 LastUse(byAddress->second) + kForgetMs > nowMs
             ? 1
             : 0;
}

size_t KVX_LoginBackoff::GetCount() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_pairs.size();
}

template <typename Table>
void KVX_LoginBackoff::MakeRoom(Table* table, uint64_t nowMs) {
  if (table->size() < m_capacity) return;
  for (auto it = table->begin(); it != table->end();) {
    if (LastUse(it->second) + kForgetMs <= nowMs)
      it = table->erase(it);
    else
      ++it;
  }
  // Still full: the one that would be let go soonest goes first, so a flood
  // of new names does not free one that is held long.
  while (table->size() >= m_capacity) {
    auto first = std::min_element(table->begin(), table->end(), [](const auto& a, const auto& b) {
      return LastUse(a.second) < LastUse(b.second);
    });
    table->erase(first);
  }
}
