#pragma once
// The local user at the other end of a loopback connection. Every local user
// connects from 127.0.0.1 (or ::1), so the address alone cannot tell them
// apart; the kernel's socket table can: it names the owner of the socket at
// the other end (as `ss -e` shows), found by the connection's four numbers.
#include <cstdint>

// uid of the local process socket at the other end of a connected loopback socket fd; 1 and *uid, or 0 when the peer is not local or cannot be told.
int KVX_LocalPeerUid(int fd, uint32_t* uid);

#include <string>

// What a peer is counted and named by (its budgets of lines, places and
// login waits, and the lines written of it): address, and for a loopback
// peer owned by another local user than the administrator (root or the
// server's own user) that user after it, "127.0.0.1 (local user nobody)"
// (a user without a name by number, "(local user 1234)"). A peer whose
// user cannot be told stays its address. KVX_LoginBackoff::AddressKey of
// the text is the source's key.
std::string KVX_PeerSource(int fd, const std::string& address);
// The same text for a peer of address owned by uid (KVX_LocalPeerUid).
std::string KVX_PeerSourceOf(const std::string& address, uint32_t uid);
