#include "libplinth/sys/KVX_SystemLog.h"

#include <syslog.h>

#include <cinttypes>

#include "libplinth/KVX_Types.h"

int KVX_SystemLog(const char* source, uint32_t eventId, uint32_t level, const char* text) {
  if (text == nullptr) return 0;
  int priority = LOG_INFO;
  if (level >= KVX_LEVEL_ERROR)
    priority = LOG_ERR;
  else if (level == KVX_LEVEL_WARNING)
    priority = LOG_WARNING;
  else if (level <= KVX_LEVEL_DEBUG)
    priority = LOG_DEBUG;
  // No openlog: the identity stays the program's name, and nothing global
  // has to outlive this call.
  syslog(LOG_DAEMON | priority, "%s (%" PRIu32 "): %s", source != nullptr ? source : "", eventId, text);
  return 1;
}
