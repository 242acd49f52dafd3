#pragma once
// Connections that hold places without making progress, as an attacker
// keeps them: slot i comes from sources[i % size], is opened by open,
// touched by tick every half second (null: never), and opened again once
// the server has closed it or after holdMs (0: kept until closed). One
// thread serves every slot, from construction to destruction.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/hostile_peer.h"

class QvHeldFlood {
 public:
  using Open = std::function<bool(QvHostilePeer*, const std::string&)>;
  using Tick = std::function<bool(QvHostilePeer*)>;
  QvHeldFlood(std::vector<std::string> sources, size_t slots, Open open, Tick tick, uint32_t holdMs);
  ~QvHeldFlood();
  QvHeldFlood(const QvHeldFlood&) = delete;
  QvHeldFlood& operator=(const QvHeldFlood&) = delete;

  // Connections opened so far.
  uint64_t Opens() const { return m_opens.load(); }

 private:
  void Run(const std::vector<std::string>& sources, size_t slots, const Open& open, const Tick& tick,
           uint32_t holdMs);

  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_opens{0};
  std::thread m_thread;
};
