#include "libplinth/KVX_System.h"

#include <clocale>
#include <csignal>

#include <openssl/crypto.h>

int KVX_InitSystem(uint32_t /*flags*/) {
  // A peer closing a socket must fail the write, not kill the process.
  signal(SIGPIPE, SIG_IGN);
  if (!OPENSSL_init_crypto(0, nullptr)) return 0;
  return 1;
}

void KVX_DoneSystem() {}
