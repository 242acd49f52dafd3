/*
 * Packs a dotted version text into one number, so that plain integer comparison follows version
 * order: "18.4.2" becomes 18004002.
 */
#include "libplinth/KVX_Version.h"

uint32_t KVX_GetAbsVersion(const char* version) {
  if (version == nullptr || *version == 0) return 0;
  uint32_t parts[3] = {0, 0, 0};
  int part = 0;
  const char* p = version;
  for (;;) {
    if (part == 3) return 0;
    uint32_t value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<uint32_t>(*p - '0');
      // Stopping here also keeps a long run of digits from overflowing value.
      if (value > 999) return 0;
      ++digits;
      ++p;
    }
    if (digits == 0) return 0;
    parts[part++] = value;
    if (*p == 0) break;
    if (*p != '.') return 0;
    ++p;
  }
  return parts[0] * 1000000u + parts[1] * 1000u + parts[2];
}
