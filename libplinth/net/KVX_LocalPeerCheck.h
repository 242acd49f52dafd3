#pragma once
// Whether this machine tells local users apart: the kernel's socket table
// (KVX_LocalPeerUid) must answer who owns a loopback connection, asked over
// netlink or read from /proc/net. A sandbox that refuses netlink sockets (a
// container profile, a unit restricted to AF_UNIX AF_INET AF_INET6) and
// hides /proc/net, or a kernel without socket diagnostics and /proc/net,
// leaves every local user one unknown user's source.
#include <string>

// Asks once, with a loopback connection of this process to itself: 1 when
// its owner is told (*why, may be null: empty, or how when netlink is
// refused and the text tables are read); else 0 and *why, a sentence
// without its stop naming what failed.
int KVX_LocalPeerCheck(std::string* why);
