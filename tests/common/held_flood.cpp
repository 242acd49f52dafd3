/*
 * Keeps a set of slots filled with open peers from one background thread. The constructor starts
 * that thread with its own copies of the arguments; a round goes through the slots, replaces the
 * peers that are no longer kept, then waits out its half second in short sleeps. The destructor
 * sets the stop flag and joins, so it waits for a running open or tick to return.
 */
#include "held_flood.h"

#include <poll.h>

#include <chrono>
#include <memory>

namespace {

// The server has closed it (or sent something, which no such peer awaits).
bool Closed(int fd) {
  struct pollfd p = {fd, POLLIN | POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && p.revents != 0;
}

}  // namespace

QvHeldFlood::QvHeldFlood(std::vector<std::string> sources, size_t slots, Open open, Tick tick, uint32_t holdMs) {
  m_thread = std::thread([this, sources, slots, open, tick, holdMs] { Run(sources, slots, open, tick, holdMs); });
}

QvHeldFlood::~QvHeldFlood() {
  m_stop.store(true);
  m_thread.join();
}

void QvHeldFlood::Run(const std::vector<std::string>& sources, size_t slots, const Open& open, const Tick& tick,
                      uint32_t holdMs) {
  using Clock = std::chrono::steady_clock;
  struct Slot {
    std::unique_ptr<QvHostilePeer> peer;
    Clock::time_point opened;
  };
  std::vector<Slot> held(slots);
  while (!m_stop.load() && !sources.empty()) {
    const auto round = Clock::now();
    for (size_t i = 0; i < held.size() && !m_stop.load(); ++i) {
      Slot& slot = held[i];
      // Tick comes last, so it touches only a peer still open and within holdMs; a false from it
      // gives the peer up.
      const bool keep = slot.peer != nullptr && !Closed(slot.peer->Fd()) &&
                        (holdMs == 0 || Clock::now() - slot.opened < std::chrono::milliseconds(holdMs)) &&
                        (!tick || tick(slot.peer.get()));
      if (keep) continue;
      slot.peer = std::make_unique<QvHostilePeer>();
      slot.opened = Clock::now();
      if (open(slot.peer.get(), sources[i % sources.size()]))
        ++m_opens;
      else
        slot.peer.reset();
    }
    // The attack's own pace: a round each half second.
    while (!m_stop.load() && Clock::now() - round < std::chrono::milliseconds(500))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
