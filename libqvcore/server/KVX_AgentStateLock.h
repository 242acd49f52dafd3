#pragma once
// The server-state lock of an agent's operation, held from construction when
// the agent has a control object (none: nothing to lock). It can be let go
// around waits that must not block the server, and taken again.
#include <mutex>

class KVX_QuorvellaAgent;

class KVX_AgentStateLock {
 public:
  explicit KVX_AgentStateLock(KVX_QuorvellaAgent& agent);
  ~KVX_AgentStateLock();
  KVX_AgentStateLock(const KVX_AgentStateLock&) = delete;
  KVX_AgentStateLock& operator=(const KVX_AgentStateLock&) = delete;

  void Lock();
  void Unlock();

 private:
  std::mutex* m_lock;
  bool m_held = false;
};
