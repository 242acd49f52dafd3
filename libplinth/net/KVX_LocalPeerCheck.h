#pragma once
// Whether this machine tells local users apart: the kernel's socket table
// (KVX_LocalPeerUid) must answer who owns a loopback connection. A sandbox
// that refuses netlink sockets (a container profile, a unit restricted to
// AF_UNIX AF_INET AF_INET6) or a kernel without socket diagnostics leaves
// every local user at the bare loopback address, the administrator's own.
#include <string>

// Asks once, with a loopback connection of this process to itself: 1 when
// its owner is told; else 0 and *why (may be null), a sentence without its
// stop naming what failed.
int KVX_LocalPeerCheck(std::string* why);
