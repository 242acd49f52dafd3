#pragma once
// How long a client's TLS handshake and set-up may take after the TCP
// connect: 5 s, or the reply bound a user gave when that is longer (a slow
// line), for every connection the process makes from then on. The TCP
// connect itself is given at least the bound given, whatever shorter bound
// its caller asks (the client's quick reconnects).
#include <cstdint>

void KVX_SetNetHandshakeBound(uint32_t ms);
