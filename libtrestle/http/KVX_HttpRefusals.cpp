/*
 * Turns a refused or closed web connection into a log line. Note first replaces a missing address
 * with "?" and derives the source key, then passes idle closes and early departures through their
 * habit counters, which can end the call with 0. What remains gets a name and a text by its kind
 * and goes to m_log, whose answer is returned.
 */
#include "libtrestle/http/KVX_HttpRefusals.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_Types.h"

namespace {

// The steady clock does not jump when the system time is set. Callers that pass nowMs themselves
// must stay on one time base, since the counters and the log compare these times.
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
  const std::string where = KVX_LoginBackoff::AddressKey(address);
  // Counting uses the source key, not the address as written, so addresses that share a key build
  // up one habit together.
  if (kind == kIdle && !m_idle.Count(where, nowMs)) return 0;
  if (kind == kLeft && !m_left.Count(where, nowMs)) return 0;
  const char* what = "";
  const char* name = "";
  // Each text must take the address as %s first and then detail as a 32-bit unsigned number,
  // because one snprintf call below serves them all.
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
             " connections from that address is reached and it was the one held longest without a request";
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
    case kLeft:
      name = "web-left";
      what = "web connection from %s closed: it ended before a request, one of at least %" PRIu32
             " within a minute";
      break;
    // This text has no place for detail; printf functions ignore surplus arguments.
    case kLoginLeft:
      name = "web-login-left";
      what = "web login from %s dropped unchecked: its client closed the connection while the login waited";
      break;
    case kDeadline:
      name = "web-deadline";
      what = "web connection from %s closed: no whole request within %" PRIu32 " s";
      break;
    // After the range check only kIdle can arrive here. A new kind without its own case would be
    // logged as an idle close.
    default:
      name = "web-idle";
      what = "web connection from %s closed: nothing received for %" PRIu32 " s";
      break;
  }
  char line[KVX_NAME_SIZE + 160];
  // An overlong address costs the end of the line, never a write past the buffer.
  snprintf(line, sizeof(line), what, address, detail);
  return m_log->Note(name, where, line, nowMs);
}
