#pragma once
// How long a client's TLS handshake and set-up may take after the TCP
// connect: 5 s, or the reply bound a user gave when that is longer (a slow
// line), for every connection the process makes from then on.
#include <cstdint>

void KVX_SetNetHandshakeBound(uint32_t ms);
