/*
 * Stores seven search counters as named fields of a configuration object and reads them back under
 * the same names, so a change to one method needs the same change in the other.
 */
#include "libqvmodel/commands/KVX_SearchTotals.h"

#include "libplinth/KVX_ConfigObj.h"

int KVX_SearchTotals::AddTotalFields(KVX_ConfigObj* object) const {
  // The && chain stops at the first add that fails, so a result of 0 can leave the earlier fields
  // in the object.
  return object->AddField("TotalDirs", m_totalDirs, 0) && object->AddField("TotalFiles", m_totalFiles, 0) &&
         object->AddField("TotalSpace", m_totalSpace, 0) && object->AddField("ResultDirs", m_resultDirs, 0) &&
         object->AddField("ResultFiles", m_resultFiles, 0) && object->AddField("ResultCount", m_resultCount, 0) &&
         object->AddField("ResultSpace", m_resultSpace, 0);
}

void KVX_SearchTotals::GetTotalFields(KVX_ConfigObj* object) {
  object->GetField("TotalDirs", &m_totalDirs);
  object->GetField("TotalFiles", &m_totalFiles);
  object->GetField("TotalSpace", &m_totalSpace);
  object->GetField("ResultDirs", &m_resultDirs);
  object->GetField("ResultFiles", &m_resultFiles);
  object->GetField("ResultCount", &m_resultCount);
  object->GetField("ResultSpace", &m_resultSpace);
}
