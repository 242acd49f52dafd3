#pragma once
// The server end of the control protocol: one handler per operation, each
// reading the request's fields, calling the connection's agent (made by the
// factory) and packing its results into the reply named "OK".
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetServer.h"
#include "libplinth/net/KVX_NetServerAgent.h"
#include "libqvcore/protocol/KVX_QuorvellaOps.h"
#include "libqvcore/protocol/KVX_QuorvellaVirtual.h"
#include "libqvcore/protocol/KVX_QuorvellaVirtualFactory.h"

class KVX_QuorvellaServer : public KVX_NetServer<KVX_QuorvellaServer> {
 public:
  // Opens port on listenAddress (null: every address), registers the
  // operations and starts accepting. The factory is not owned and must
  // outlive the server. Check IsValid; on failure *error tells why.
  KVX_QuorvellaServer(KVX_QuorvellaVirtualFactory* factory, uint16_t port, uint32_t* error,
                      const char* listenAddress = nullptr);
  // Closes every connection and joins its thread.
  ~KVX_QuorvellaServer() override;

  int ConnectEvent(KVX_NetServerAgent* connection) override;
  int DisconnectEvent(KVX_NetServerAgent* connection) override;
  // The factory's login mode.
  uint32_t GetLoginMode();

#define KVX_OP(name, guard, grant, ...) \
  int name(KVX_NetServerAgent* connection, KVX_NetMessage* request, KVX_NetMessage* reply);
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP

 private:
  // The handler of operation op.
  int Handle(uint32_t op, KVX_NetServerAgent* connection, KVX_NetMessage* request,
             KVX_NetMessage* reply);

  KVX_QuorvellaVirtualFactory* m_factory = nullptr;
};
