// Compiled into every test program (and benchmark): the servers a test talks
// to are the ones it started itself, so their first contact is trusted. A
// test of the first contact sets a decider of its own, or none.
#include "libplinth/net/KVX_NetTls.h"

namespace {

int TrustOwnServer(const char* /*file*/, const char* /*key*/, const char* /*fingerprint*/) { return 1; }

const bool g_trustOwnServers = [] {
  KVX_NetTlsSetFirstContact(TrustOwnServer);
  return true;
}();

}  // namespace
