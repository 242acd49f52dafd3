/*
 * Scans the kernel's memory table line by line until both wanted figures are seen, then hands them
 * out in bytes.
 */
#include "libplinth/sys/KVX_MemoryStatus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int KVX_GetMemoryStatus(uint64_t* total, uint64_t* available, uint32_t* error) {
  FILE* file = fopen("/proc/meminfo", "re");
  if (file == nullptr) {
    if (error) *error = static_cast<uint32_t>(errno);
    return 0;
  }
  uint64_t totalKb = 0;
  uint64_t availableKb = 0;
  int found = 0;
  char line[256];
  // found gathers bit 1 for the total and bit 2 for the available figure, so 3 means both and ends
  // the reading early.
  while (found != 3 && fgets(line, sizeof(line), file) != nullptr) {
    unsigned long long value = 0;
    if (sscanf(line, "MemTotal: %llu kB", &value) == 1) {
      totalKb = value;
      found |= 1;
    } else if (sscanf(line, "MemAvailable: %llu kB", &value) == 1) {
      availableKb = value;
      found |= 2;
    }
  }
  fclose(file);
  if (found != 3) {
    if (error) *error = EINVAL;
    return 0;
  }
  if (total) *total = totalKb * 1024;
  if (available) *available = availableKb * 1024;
  if (error) *error = 0;
  return 1;
}
