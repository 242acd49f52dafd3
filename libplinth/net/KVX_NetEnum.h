#pragma once
// The hosts of the local network and the disk shares a host offers.
#include <cstdint>

class KVX_ConfigObj;

// Adds one field per host found on the network, its value the host name.
// 1, or 0 with *error where browsing is not available.
int KVX_EnumHosts(KVX_ConfigObj* hosts, uint32_t* error);
// Adds one node per disk share of host that can be read (names ending in
// "$" are left out), with the text field "RemoteName" ("//host/share").
// flags: unused (0). 1, or 0 with *error when the host answers nothing.
int KVX_EnumNetworkDrives(const char* host, uint32_t flags, KVX_ConfigObj* shares, uint32_t* error);
