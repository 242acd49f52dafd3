/*
 * Answers questions about a performance counter's name, object and unit from one fixed table,
 * searched by id.
 */
#include "libplinth/sys/KVX_PerfMonCounter.h"

namespace {

struct CounterText {
  uint32_t id;
  const char* name;
  const char* object;
  uint32_t units;
};

// Ids are single bits with gaps: 8 and 32 have no row, so Find(8) gives null and GetUnits(8) gives
// 4294967295.
constexpr CounterText kCounters[] = {
    {1, "% Processor Time", "Processor", 0},
    {2, "% User Time", "Processor", 0},
    {4, "% Privileged Time", "Processor", 0},
    {16, "% Committed Bytes In Use", "Memory", 0},
    {64, "Available Bytes", "Memory", 1},
    {128, "% Disk Time", "LogicalDisk", 0},
    {256, "% Disk Read Time", "LogicalDisk", 0},
    {512, "% Disk Write Time", "LogicalDisk", 0},
    {1024, "Disk Bytes/sec", "LogicalDisk", 2},
    {2048, "Disk Read Bytes/sec", "LogicalDisk", 2},
    {4096, "Disk Write Bytes/sec", "LogicalDisk", 2},
    {8192, "Disk Transfers/sec", "LogicalDisk", 3},
    {16384, "Disk Reads/sec", "LogicalDisk", 3},
    {32768, "Disk Writes/sec", "LogicalDisk", 3},
};

const CounterText* Find(uint32_t id) {
  for (const CounterText& counter : kCounters)
    if (counter.id == id) return &counter;
  return nullptr;
}

}  // namespace

// The text is a literal from the table or the fallback, so it lives as long as the program and the
// caller must not free it.
const char* KVX_PerfMonCounter::GetCounterName(uint32_t id) {
  const CounterText* counter = Find(id);
  return counter != nullptr ? counter->name : "INV";
}

const char* KVX_PerfMonCounter::GetObjectName(uint32_t id) {
  const CounterText* counter = Find(id);
  return counter != nullptr ? counter->object : "INV";
}

uint32_t KVX_PerfMonCounter::GetUnits(uint32_t id) {
  const CounterText* counter = Find(id);
  return counter != nullptr ? counter->units : 0xFFFFFFFFu;
}
