/*
 * Names the command of a space monitor, leaving a short name whole and ending a long one in part
 * of a hash.
 */
#include "libqvmodel/commands/KVX_SizeCommandList.h"

#include <string>

#include "libplinth/KVX_Cipher.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"

std::string KVX_SizeCommandList::MonitorCommandName(const char* path) {
  const std::string whole = std::string(kMonitorCommandPrefix) + (path != nullptr ? path : "");
  if (whole.size() < KVX_NAME_SIZE) return whole;
  char mark[65] = "";
  KVX_Sha256Hex(whole.data(), whole.size(), mark, sizeof(mark));
  const std::string tail = std::string(" (") + std::string(mark, 16) + ")";
  // Cut at a character boundary, room left for the mark.
  char head[KVX_NAME_SIZE];
  // The tail takes 19 bytes (2 + 16 + 1), so head and tail together stay below KVX_NAME_SIZE.
  KVX_StrnCpy(head, whole.c_str(), KVX_NAME_SIZE - tail.size());
  return head + tail;
}
