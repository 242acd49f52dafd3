#pragma once
#include <cstdint>

// Starts the platform services; flags select facilities (0xFFFFFFFF: all).
// Returns nonzero on success.
int KVX_InitSystem(uint32_t flags);
void KVX_DoneSystem();
