#pragma once
// Connecting the client to a server: a server never pinned before is
// trusted only when the user says so, in a question over the given window.
#include <cstdint>

class KVX_QuorvellaInterface;
class QWidget;

// KVX_QuorvellaInterface::Connect with that question for a first contact;
// what Connect returns, its status in *status.
int KVX_ClnConnectAsking(KVX_QuorvellaInterface* iface, QWidget* parent, const char* host, uint16_t port,
                         uint32_t timeoutMs, uint32_t* status);
