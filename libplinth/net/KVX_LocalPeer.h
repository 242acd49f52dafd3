#pragma once
// The local user at the other end of a loopback connection. Every local user
// connects from 127.0.0.1 (or ::1), so the address alone cannot tell them
// apart; the kernel's socket table can: it names the owner of the socket at
// the other end (as `ss -e` shows), found by the connection's four numbers.
// Each thread keeps one socket of the table open for its questions, so a
// question costs two system calls and takes no lock. Where netlink is
// refused, the table is read from /proc/net/tcp and /proc/net/tcp6 instead
// (once for a burst of connections, each file whole, bounded by time).
#include <cstdint>
#include <string>

struct sockaddr;

// What the table tells of the other end of a connection:
// KVX_PEER_NOT_LOCAL  not TCP over loopback (or not a connection): no local
//                     user to tell;
// KVX_PEER_OWNED      a process of the local user *uid holds it;
// KVX_PEER_GONE       on this machine, but no process holds it any more (it
//                     was closed or reset before it was looked at): whose it
//                     was cannot be known, and it is nobody's known user;
// KVX_PEER_UNTOLD     on this machine, but the table can be neither asked
//                     (netlink refused by a sandbox or a container) nor read
//                     (/proc/net hidden), or the connection is past what
//                     could be read in the time a read is given.
constexpr int KVX_PEER_NOT_LOCAL = 0;
constexpr int KVX_PEER_OWNED = 1;
constexpr int KVX_PEER_GONE = 2;
constexpr int KVX_PEER_UNTOLD = 3;
// The owner of the other end of the connected socket fd: one of the above
// (*uid is set only for KVX_PEER_OWNED; may be null). A peer that cannot
// be told (KVX_PEER_UNTOLD) is said in the server's refusal log then, at
// most a line a minute with the count of the others.
int KVX_LocalPeerOwner(int fd, uint32_t* uid);
// The same without a line: *untold (may be null) says why a peer is
// KVX_PEER_UNTOLD, else is emptied.
int KVX_LocalPeerOwner(int fd, uint32_t* uid, std::string* untold);

// uid of the local process socket at the other end of a connected loopback socket fd; 1 and *uid, or 0 when the peer is not local or cannot be told.
int KVX_LocalPeerUid(int fd, uint32_t* uid);

// What a peer is counted and named by (its budgets of lines, places and
// login waits, and the lines written of it): address, and for a loopback
// peer owned by another local user than the administrator (root or the
// server's own user) that user after it, "127.0.0.1 (local user nobody)"
// (a user without a name by number, "(local user 1234)"); for a loopback
// peer whose end no process holds any more, KVX_PeerSourceUnknown (never
// the administrator's address), and so for one whose user cannot be told
// (KVX_PEER_UNTOLD): all such peers are one source, as on the web port.
// KVX_LoginBackoff::AddressKey of the text is the source's key.
std::string KVX_PeerSource(int fd, const std::string& address);
// The same text for a peer of address owned by uid (KVX_LocalPeerOwner).
std::string KVX_PeerSourceOf(const std::string& address, uint32_t uid);
// The same text for a loopback peer of address whose owner is gone or
// cannot be told: "127.0.0.1 (local user unknown)".
std::string KVX_PeerSourceUnknown(const std::string& address);

// 1 for a peer address on this machine (127.0.0.0/8, ::1, or IPv4 loopback
// in IPv6 form): many local users share it.
int KVX_IsLoopbackPeer(const struct sockaddr* address);
