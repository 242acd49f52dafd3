#pragma once
// The resident size of this process in bytes (/proc/self/statm), 0 when it
// cannot be read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>

inline uint64_t QvBenchResidentBytes() {
  FILE* file = fopen("/proc/self/statm", "re");
  if (file == nullptr) return 0;
  unsigned long long pages = 0, resident = 0;
  const int read = fscanf(file, "%llu %llu", &pages, &resident);
  fclose(file);
  return read == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}
