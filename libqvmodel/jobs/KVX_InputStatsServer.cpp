/*
 * Moves one server record to and from a config object, field by field under fixed names, and fills
 * its bounded name buffer.
 */
#include "libqvmodel/jobs/KVX_InputStatsServer.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"

void KVX_InputStatsServer::SetServerName(const char* name) {
  KVX_StrnCpy(m_serverName, name, sizeof(m_serverName));
}

int KVX_InputStatsServer::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  // The chain stops at the first field that fails, so a result of 0 can leave the object partly
  // filled.
  return object->AddField("ServerId", m_serverId, 0) &&
         object->AddField("ServerName", m_serverName, 0) &&
         object->AddField("TotalShares", m_totalShares, 0) &&
         object->AddField("TotalTasks", m_totalTasks, 0) &&
         object->AddField("FirstTaskTime", m_firstTaskTime, 0) &&
         object->AddField("LastTaskTime", m_lastTaskTime, 0);
}

int KVX_InputStatsServer::Deserialize(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  *this = KVX_InputStatsServer();
  // Read results are ignored: once the object is non-null, the call returns 1 whatever fields it
  // holds.
  object->GetField("ServerId", &m_serverId);
  object->GetField("ServerName", m_serverName, sizeof(m_serverName));
  object->GetField("TotalShares", &m_totalShares);
  object->GetField("TotalTasks", &m_totalTasks);
  object->GetField("FirstTaskTime", &m_firstTaskTime);
  object->GetField("LastTaskTime", &m_lastTaskTime);
  return 1;
}
