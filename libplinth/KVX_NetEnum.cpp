#include "libplinth/KVX_NetEnum.h"

#include <cerrno>

#include "libqvcore/model/KVX_ConfigObj.h"

// This build has no SMB client: no host can be browsed or asked for shares.
int KVX_EnumHosts(KVX_ConfigObj* hosts, uint32_t* error) {
  if (error != nullptr) *error = hosts != nullptr ? ENOTSUP : EINVAL;
  return 0;
}

int KVX_EnumNetworkDrives(const char* host, uint32_t /*flags*/, KVX_ConfigObj* shares, uint32_t* error) {
  if (error != nullptr) *error = (host != nullptr && host[0] != 0 && shares != nullptr) ? ENOTSUP : EINVAL;
  return 0;
}
