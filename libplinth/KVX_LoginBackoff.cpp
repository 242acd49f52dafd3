#include "libplinth/KVX_LoginBackoff.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

std::string KVX_LoginBackoff::AddressKey(const std::string& address) {
  in6_addr six{};
  if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &six) != 1) return address;
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  char text[INET6_ADDRSTRLEN] = "";
  if (memcmp(six.s6_addr, kMapped, sizeof kMapped) == 0) {
    in_addr four{};
    memcpy(&four, six.s6_addr + 12, 4);
    return inet_ntop(AF_INET, &four, text, sizeof text) != nullptr ? std::string(text) : address;
  }
  memset(six.s6_addr + 8, 0, 8);
  if (inet_ntop(AF_INET6, &six, text, sizeof text) == nullptr) return address;
  return std::string(text) + "/64";
}

uint64_t KVX_LoginBackoff::WaitAfter(uint32_t failures, uint32_t free) {
  if (failures <= free) return 0;
  const uint32_t doublings = failures - free - 1;
  uint64_t wait = kFirstWaitMs;
  for (uint32_t i = 0; i < doublings && wait < kLongestWaitMs; ++i) wait *= 2;
  return std::min(wait, kLongestWaitMs);
}

uint64_t KVX_LoginBackoff::WaitOfAddress(uint32_t failures) {
  return std::min(WaitAfter(failures, kFreeAddressFailures), kLongestAddressWaitMs);
}

uint64_t KVX_LoginBackoff::LastUse(const tagPAIR& pair) { return std::max(pair.lastFailure, pair.waitUntil); }

bool KVX_LoginBackoff::IsProvenLocked(const Key& key, uint64_t nowMs) {
  auto proven = m_provenPairs.find(key);
  return proven != m_provenPairs.end() && proven->second + kKnownMs > nowMs;
}

KVX_LoginBackoff::Rank KVX_LoginBackoff::RankOf(const std::string& address, const std::string& account,
                                                uint64_t nowMs) {
  const std::string where = AddressKey(address);
  std::lock_guard<std::mutex> hold(m_lock);
  if (IsProvenLocked(Key(where, account), nowMs)) return kProven;
  auto known = m_knownAddresses.find(where);
  return known != m_knownAddresses.end() && known->second + kKnownMs > nowMs ? kKnown : kStranger;
}

int KVX_LoginBackoff::Begin(const std::string& address, const std::string& account, uint64_t nowMs,
                            uint64_t* waitMs, uint32_t* holds, int* byName) {
  if (waitMs != nullptr) *waitMs = 0;
  if (holds != nullptr) *holds = 0;
  if (byName != nullptr) *byName = 0;
  const std::string where = AddressKey(address);
  std::lock_guard<std::mutex> hold(m_lock);
  const bool proven = IsProvenLocked(Key(where, account), nowMs);
  tagPAIR* byAddress = nullptr;
  tagPAIR* pair = nullptr;
  // Failures of other names never hold a proven pair.
  auto address_ = proven ? m_addresses.end() : m_addresses.find(where);
  if (address_ != m_addresses.end()) {
    if (LastUse(address_->second) + kForgetMs <= nowMs && !address_->second.held)
      m_addresses.erase(address_);
    else
      byAddress = &address_->second;
  }
  auto pair_ = m_pairs.find(Key(where, account));
  if (pair_ != m_pairs.end()) {
    if (LastUse(pair_->second) + kForgetMs <= nowMs && !pair_->second.held)
      m_pairs.erase(pair_);
    else
      pair = &pair_->second;
  }
  uint64_t until = 0;
  int own = 0;
  if (byAddress != nullptr && nowMs < byAddress->waitUntil) until = byAddress->waitUntil;
  if (pair != nullptr && nowMs < pair->waitUntil && pair->waitUntil >= until) {
    until = pair->waitUntil;
    own = 1;
  }
  if (until != 0) {
    if (waitMs != nullptr) *waitMs = until - nowMs;
    if (byName != nullptr) *byName = own;
    return 0;
  }
  // A try that would bring a wait runs alone: the next one learns its
  // outcome first.
  const bool pairRisks = pair != nullptr && WaitAfter(pair->failures + 1) != 0;
  const bool addressRisks = byAddress != nullptr && WaitOfAddress(byAddress->failures + 1) != 0;
  if ((pairRisks && pair->held) || (addressRisks && byAddress->held)) return kBusy;
  uint32_t held = 0;
  if (pairRisks) {
    pair->held = true;
    held |= kHoldsPair;
  }
  if (addressRisks) {
    byAddress->held = true;
    held |= kHoldsAddress;
  }
  if (holds != nullptr) *holds = held;
  return 1;
}

uint64_t KVX_LoginBackoff::Count(tagPAIR* entry, uint32_t free, uint64_t nowMs, bool address) {
  if (LastUse(*entry) + kForgetMs <= nowMs) {
    const bool held = entry->held;
    *entry = tagPAIR();
    entry->held = held;
  }
  if (entry->failures < UINT32_MAX) ++entry->failures;
  entry->lastFailure = nowMs;
  const uint64_t wait = address ? WaitOfAddress(entry->failures) : WaitAfter(entry->failures, free);
  entry->waitUntil = wait != 0 ? nowMs + wait : 0;
  return wait;
}

uint32_t KVX_LoginBackoff::Fail(const std::string& address, const std::string& account, uint64_t nowMs,
                                uint64_t* waitMs, uint32_t* addressFailures, uint32_t holds, int* byName) {
  const std::string where = AddressKey(address);
  std::lock_guard<std::mutex> hold(m_lock);
  Key key(where, account);
  const bool proven = IsProvenLocked(key, nowMs);
  auto pair = m_pairs.find(key);
  if (pair == m_pairs.end()) {
    MakeRoom(&m_pairs, nowMs);
    pair = m_pairs.emplace(std::move(key), tagPAIR()).first;
  }
  auto byAddress = m_addresses.find(where);
  if (byAddress == m_addresses.end()) {
    MakeRoom(&m_addresses, nowMs);
    byAddress = m_addresses.emplace(where, tagPAIR()).first;
  }
  if (holds & kHoldsPair) pair->second.held = false;
  if (holds & kHoldsAddress) byAddress->second.held = false;
  const uint64_t pairWait = Count(&pair->second, kFreeFailures, nowMs, false);
  const uint64_t addressWait = Count(&byAddress->second, kFreeAddressFailures, nowMs, true);
  const uint64_t wait = proven ? pairWait : std::max(pairWait, addressWait);
  if (waitMs != nullptr) *waitMs = wait;
  if (byName != nullptr) *byName = wait != 0 && wait == pairWait ? 1 : 0;
  if (addressFailures != nullptr) *addressFailures = byAddress->second.failures;
  return pair->second.failures;
}

void KVX_LoginBackoff::Succeed(const std::string& address, const std::string& account, uint64_t nowMs,
                               uint32_t holds) {
  const std::string where = AddressKey(address);
  std::lock_guard<std::mutex> hold(m_lock);
  Key key(where, account);
  m_pairs.erase(key);
  if (holds & kHoldsAddress) {
    auto byAddress = m_addresses.find(where);
    if (byAddress != m_addresses.end()) byAddress->second.held = false;
  }
  if (m_provenPairs.find(key) == m_provenPairs.end()) MakeRoomKnown(&m_provenPairs);
  m_provenPairs[key] = nowMs;
  if (m_knownAddresses.find(where) == m_knownAddresses.end()) MakeRoomKnown(&m_knownAddresses);
  m_knownAddresses[where] = nowMs;
}

int KVX_LoginBackoff::HasFailed(const std::string& address, uint64_t nowMs) {
  const std::string where = AddressKey(address);
  std::lock_guard<std::mutex> hold(m_lock);
  auto byAddress = m_addresses.find(where);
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
    if (LastUse(it->second) + kForgetMs <= nowMs && !it->second.held)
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

template <typename Table>
void KVX_LoginBackoff::MakeRoomKnown(Table* table) {
  // The login longest ago makes room.
  while (table->size() >= m_capacity)
    table->erase(std::min_element(table->begin(), table->end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; }));
}
