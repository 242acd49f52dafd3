/*
 * Wraps the state mutex of the agent's control object; m_held lets repeated Lock or Unlock calls
 * do nothing, so the destructor releases the mutex only while it is held.
 */
#include "libqvcore/server/KVX_AgentStateLock.h"

#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"

KVX_AgentStateLock::KVX_AgentStateLock(KVX_QuorvellaAgent& agent)
    : m_lock(agent.GetCtrl() != nullptr ? agent.GetCtrl()->GetStateLock() : nullptr) {
  Lock();
}

KVX_AgentStateLock::~KVX_AgentStateLock() { Unlock(); }

void KVX_AgentStateLock::Lock() {
  if (m_lock != nullptr && !m_held) {
    m_lock->lock();
    m_held = true;
  }
}

void KVX_AgentStateLock::Unlock() {
  if (m_lock != nullptr && m_held) {
    m_lock->unlock();
    m_held = false;
  }
}
