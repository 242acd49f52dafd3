#pragma once
// A report made on a host whose clock runs ahead of this one's: it would
// head every list as the newest and push real runs out. Whoever stores or
// sends one says so, with how far ahead it is.
#include <cstdint>
#include <string>

// Clocks a few minutes apart are nothing to say.
constexpr uint32_t KVX_REPORT_AHEAD_TOLERANCE = 300;  // seconds

// Seconds the report made at absTime lies beyond now, or 0 when within the
// tolerance (or either time is unknown, 0). Capped at the largest number.
uint32_t KVX_ReportSecondsAhead(uint64_t absTime, uint64_t now);
// The time at its two largest units, to the nearest minute (beyond a day
// the nearest hour): "2 days 3 hours", "47 minutes".
std::string KVX_AheadText(uint32_t seconds);

// What an import of reports past "Keep Last Database Reports" tells the one
// who brought them in, from the store's keep number and how many the next
// run deletes of what they count with: one sentence, without a line end.
std::string KVX_PastKeepText(uint32_t keep, uint32_t past);
