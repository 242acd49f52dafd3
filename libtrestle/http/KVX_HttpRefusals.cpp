#include "libtrestle/http/KVX_HttpRefusals.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_Types.h"

namespace {

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

int KVX_HttpRefusals::Note(Kind kind, const char* address, uint32_t detail) {
  return Note(kind, address, detail, NowMs());
}

int KVX_HttpRefusals::IsHabit(const std::string& address, uint64_t nowMs) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto found = m_idle.find(address);
  if (found == m_idle.end()) {
    if (m_idle.size() >= m_capacity) {
      for (auto it = m_idle.begin(); it != m_idle.end();)
        it = nowMs - it->second.since >= kQuietMs ? m_idle.erase(it) : std::next(it);
      while (m_idle.size() >= m_capacity)
        m_idle.erase(std::min_element(m_idle.begin(), m_idle.end(), [](const auto& a, const auto& b) {
          return a.second.since < b.second.since;
        }));
    }
    found = m_idle.emplace(address, tagIDLE()).first;
    found->second.since = nowMs;
  }
  tagIDLE& idle = found->second;
  if (nowMs - idle.since >= kQuietMs) {
    idle.since = nowMs;
    idle.count = 0;
  }
  if (idle.count < UINT32_MAX) ++idle.count;
  return idle.count >= kIdleHabit ? 1 : 0;
}

int KVX_HttpRefusals::Note(Kind kind, const char* address, uint32_t detail, uint64_t nowMs) {
  if (kind < 0 || kind >= kKinds) return 0;
  if (address == nullptr || address[0] == 0) address = "?";
  const std::string where = KVX_LoginBackoff::AddressKey(address);
  if (kind == kIdle && !IsHabit(where, nowMs)) return 0;
  const char* what = "";
  const char* name = "";
  switch (kind) {
    case kHeaders:
      name = "web-headers";
      what = "web request from %s refused: its headers do not fit in %" PRIu32 " bytes (431)";
      break;
    case kRequestLine:
      name = "web-request-line";
      what = "web request from %s refused: its request line does not fit in %" PRIu32 " bytes (414)";
      break;
    case kAddressLimit:
      name = "web-address-limit";
      what = "web connection from %s refused: the limit of %" PRIu32 " connections from that address is reached";
      break;
    case kTotalLimit:
      name = "web-total-limit";
      what = "web connection from %s refused: the limit of %" PRIu32 " connections in all is reached";
      break;
    case kGaveWay:
      name = "web-gave-way";
      what = "web connection from %s closed: the limit of %" PRIu32
             " connections in all is reached and that address holds the most";
      break;
    case kAddressGaveWay:
      name = "web-address-gave-way";
      what = "web connection from %s closed: the limit of %" PRIu32
             " connections from that address is reached and it was the one quiet longest";
      break;
    case kBodies:
      name = "web-bodies";
      what = "web request from %s refused: the bodies of its unfinished requests would pass %" PRIu32
             " KiB (503)";
      break;
    case kNotReading:
      name = "web-not-reading";
      what = "web connection from %s closed: the limit of %" PRIu32
             " connections from that address is reached and it did not read its answer";
      break;
    case kDeadline:
      name = "web-deadline";
      what = "web connection from %s closed: no whole request within %" PRIu32 " s";
      break;
    default:
      name = "web-idle";
      what = "web connection from %s closed: nothing received for %" PRIu32 " s";
      break;
  }
  char line[KVX_NAME_SIZE + 160];
  snprintf(line, sizeof(line), what, address, detail);
  return m_log->Note(name, where, line, nowMs);
}
