#pragma once
// The hosts of the local network and the disk shares a host offers.
#include <cstdint>

class KVX_ConfigObj;

// A host name or address, optionally ":port" (1 to 5 digits): letters,
// digits, '.', '-' and '_' only, nothing that could turn an SMB link into
// another one (a login, a path).
bool KVX_IsNetHostName(const char* host);

// Adds one field per host found on the network, its value the host name.
// 1, or 0 with *error where browsing is not available.
int KVX_EnumHosts(KVX_ConfigObj* hosts, uint32_t* error);
// Adds one node per disk share of host that can be read (names ending in
// "$" are left out), with the text fields "RemoteName" ("//host/share") and
// "Comment" (as the host lists it). With KVX_ENUM_MEASURE in flags each node
// also gets "Measured" (int, 1 when the share's sizes could be read) and
// "TotalSpace" and "FreeSpace" (bytes). 1, or 0 with *error when the host
// answers nothing.
constexpr uint32_t KVX_ENUM_MEASURE = 1;
int KVX_EnumNetworkDrives(const char* host, uint32_t flags, KVX_ConfigObj* shares, uint32_t* error);
