#pragma once
// Operations of a control connection: Periodic jobs and batch commands.
// Called by KVX_QuorvellaAgent after the operation's guard passed.
#include <cstdint>

#include "libqvcore/protocol/KVX_QuorvellaOps.h"

class KVX_QuorvellaAgent;

class KVX_AgentJobOps {
 public:
  explicit KVX_AgentJobOps(KVX_QuorvellaAgent& agent) : m_agent(agent) {}

  // Serves op when it belongs to this group: sets *served to 1 and returns
  // the operation's result; otherwise sets *served to 0.
  int Serve(uint32_t op, tagKVX_OP_ARG* args, int* served);

 private:
  KVX_QuorvellaAgent& m_agent;
};
