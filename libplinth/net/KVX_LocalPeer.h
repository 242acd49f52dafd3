#pragma once
// The local user at the other end of a loopback connection. Every local user
// connects from 127.0.0.1 (or ::1), so the address alone cannot tell them
// apart; the kernel's socket table can: it names the owner of the socket at
// the other end (as `ss -e` shows), found by the connection's four numbers.
#include <cstdint>

// uid of the local process socket at the other end of a connected loopback socket fd; 1 and *uid, or 0 when the peer is not local or cannot be told.
int KVX_LocalPeerUid(int fd, uint32_t* uid);
