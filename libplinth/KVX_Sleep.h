#pragma once
// Waiting on the clock, for the few places that must (retries, pacing).
#include <cstdint>

// Suspends the calling thread for at least milliseconds (a signal does not cut
// the wait short); 0 only yields.
void KVX_Sleep(uint32_t milliseconds);
