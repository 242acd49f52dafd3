/*
 * Moves one share record to and from a config object under fixed field names, and fills its
 * bounded name buffer.
 */
#include "libqvmodel/jobs/KVX_InputStatsShare.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"

void KVX_InputStatsShare::SetShareName(const char* name) {
  KVX_StrnCpy(m_shareName, name, sizeof(m_shareName));
}

int KVX_InputStatsShare::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  // Fields written before a failing one stay in the object, so a caller that gets 0 should not use
  // it.
  return object->AddField("ShareId", m_shareId, 0) && object->AddField("ShareName", m_shareName, 0) &&
         object->AddField("ServerId", m_serverId, 0) &&
         object->AddField("TotalTasks", m_totalTasks, 0) &&
         object->AddField("FirstTaskTime", m_firstTaskTime, 0) &&
         object->AddField("LastTaskTime", m_lastTaskTime, 0);
}

int KVX_InputStatsShare::Deserialize(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  *this = KVX_InputStatsShare();
  // The assignment above also resets m_valid to 1, since validity is not among the stored fields.
  object->GetField("ShareId", &m_shareId);
  object->GetField("ShareName", m_shareName, sizeof(m_shareName));
  object->GetField("ServerId", &m_serverId);
  object->GetField("TotalTasks", &m_totalTasks);
  object->GetField("FirstTaskTime", &m_firstTaskTime);
  object->GetField("LastTaskTime", &m_lastTaskTime);
  return 1;
}
