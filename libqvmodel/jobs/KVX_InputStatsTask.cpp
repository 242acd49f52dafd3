/*
 * Moves one task record to and from a config object under fixed field names, and fills the bounded
 * signature buffer. Reading replaces the whole record, while writing only adds fields to the
 * object it is given.
 */
#include "libqvmodel/jobs/KVX_InputStatsTask.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"

void KVX_InputStatsTask::SetInputSignature(const char* signature) {
  KVX_StrnCpy(m_inputSignature, signature, sizeof(m_inputSignature));
}

int KVX_InputStatsTask::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  // Evaluation ends at the first failure, which leaves the earlier fields in the object.
  return object->AddField("TaskId", m_taskId, 0) && object->AddField("AbsTime", m_absTime, 0) &&
         object->AddField("InputServers", m_inputServers, 0) &&
         object->AddField("InputShares", m_inputShares, 0) &&
         object->AddField("InputDirs", m_inputDirs, 0) &&
         object->AddField("InputSignature", m_inputSignature, 0) &&
         object->AddField("NewServers", m_newServers, 0) &&
         object->AddField("NewShares", m_newShares, 0) &&
         object->AddField("TotalFiles", m_totalFiles, 0) &&
         object->AddField("TotalSpace", m_totalSpace, 0);
}

int KVX_InputStatsTask::Deserialize(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  *this = KVX_InputStatsTask();
  // Reading starts from a fresh default record, so nothing of the previous task survives, and a
  // missing field is not reported: the result is 1 for any non-null object.
  object->GetField("TaskId", &m_taskId);
  object->GetField("AbsTime", &m_absTime);
  object->GetField("InputServers", &m_inputServers);
  object->GetField("InputShares", &m_inputShares);
  object->GetField("InputDirs", &m_inputDirs);
  object->GetField("InputSignature", m_inputSignature, sizeof(m_inputSignature));
  object->GetField("NewServers", &m_newServers);
  object->GetField("NewShares", &m_newShares);
  object->GetField("TotalFiles", &m_totalFiles);
  object->GetField("TotalSpace", &m_totalSpace);
  return 1;
}
