#pragma once
// Physical memory of this machine, as the kernel counts it in /proc/meminfo.
#include <cstdint>

// Total memory and the memory available to new work without swapping
// (MemAvailable), in bytes. 1, or 0 with the errno code (EINVAL when the
// file lacks either line).
int KVX_GetMemoryStatus(uint64_t* total, uint64_t* available, uint32_t* error);
