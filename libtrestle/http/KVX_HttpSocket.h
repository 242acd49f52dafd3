#pragma once
// What the kernel tells of a connection's sending side, for the web
// server's choice of a connection that makes no progress.
#include <cstdint>

// The bytes of fd's stream its peer has acknowledged (*acked) and those
// written but not yet sent for want of room at the peer (*unsent). 1, or 0
// when the kernel does not say.
int KVX_HttpSendProgress(int fd, uint64_t* acked, uint32_t* unsent);
