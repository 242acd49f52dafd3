#include "libqvcore/server/KVX_AgentStatusOps.h"

#include "libqvcore/server/KVX_QuorvellaAgent.h"

int KVX_AgentStatusOps::Serve(uint32_t op, tagKVX_OP_ARG* args, int* served) {
  (void)op;
  (void)args;
  *served = 0;
  return 0;
}
