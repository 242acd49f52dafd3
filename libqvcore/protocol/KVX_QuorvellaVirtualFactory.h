#pragma once
// Makes and keeps the per-connection agents of a protocol server. The server
// program implements it; KVX_QuorvellaServer calls it from the connection
// threads at once, so an implementation keeps its agent list under a lock.
// It must outlive the server it is given to.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_NetServerAgent;
class KVX_QuorvellaVirtual;

class KVX_QuorvellaVirtualFactory : public KVX_Object {
 public:
  ~KVX_QuorvellaVirtualFactory() override = default;

  // The agent of a new connection, recorded under connection->GetId(); null
  // when it cannot be made.
  virtual KVX_QuorvellaVirtual* CreateAgent(KVX_NetServerAgent* connection) = 0;
  // The agent recorded under the connection id, or null.
  virtual KVX_QuorvellaVirtual* GetAgent(uint32_t connectionId) = 0;
  // Removes and deletes the agent of the connection id; 0 when there is none.
  virtual int DeleteAgent(uint32_t connectionId) = 0;
  // The login mode announced to connecting clients.
  virtual uint32_t GetLoginMode() = 0;
};
