#include "libtrestle/http/KVX_HttpRefusals.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "libplinth/KVX_Report.h"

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

int KVX_HttpRefusals::Note(Kind kind, const char* address, uint32_t detail, uint64_t nowMs) {
  if (kind < 0 || kind >= kKinds) return 0;
  if (address == nullptr || address[0] == 0) address = "?";
  uint32_t left = 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    Key key(kind, address);
    auto found = m_last.find(key);
    if (found != m_last.end() && nowMs - found->second.reported < kQuietMs) {
      if (found->second.unreported < UINT32_MAX) ++found->second.unreported;
      return 0;
    }
    if (found == m_last.end()) {
      if (m_last.size() >= m_capacity) {
        for (auto it = m_last.begin(); it != m_last.end();)
          it = nowMs - it->second.reported >= kQuietMs ? m_last.erase(it) : std::next(it);
        while (m_last.size() >= m_capacity)
          m_last.erase(std::min_element(m_last.begin(), m_last.end(), [](const auto& a, const auto& b) {
            return a.second.reported < b.second.reported;
          }));
      }
      found = m_last.emplace(std::move(key), tagLAST()).first;
    }
    left = found->second.unreported;
    found->second.reported = nowMs;
    found->second.unreported = 0;
  }
  char more[64] = "";
  if (left != 0) snprintf(more, sizeof(more), " (and %" PRIu32 " more since the last report)", left);
  const char* what = "";
  switch (kind) {
    case kHeaders:
      what = "web request from %s refused: its headers do not fit in %" PRIu32 " bytes (431)";
      break;
    case kRequestLine:
      what = "web request from %s refused: its request line does not fit in %" PRIu32 " bytes (414)";
      break;
    case kAddressLimit:
      what = "web connection from %s refused: the limit of %" PRIu32 " connections from that address is reached";
      break;
    case kTotalLimit:
      what = "web connection from %s refused: the limit of %" PRIu32 " connections in all is reached";
      break;
    case kGaveWay:
      what = "web connection from %s closed: the limit of %" PRIu32
             " connections in all is reached and that address holds the most";
      break;
    case kDeadline:
      what = "web connection from %s closed: no whole request within %" PRIu32 " s";
      break;
    default:
      what = "web connection from %s closed: nothing received for %" PRIu32 " s";
      break;
  }
  char line[KVX_NAME_SIZE + 160];
  snprintf(line, sizeof(line), what, address, detail);
  KVX_REPORT(KVX_LEVEL_WARNING, "KVX_HttpRefusals::Note: %s%s", line, more);
  return 1;
}
