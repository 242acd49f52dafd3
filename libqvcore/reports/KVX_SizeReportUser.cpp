/*
 * Holds one owner's names, selection flag, file counts and disk space for a view, and writes them
 * to or reads them from a config object. The constructor uses the same text for both names until
 * SetDisplayName gives another.
 */
#include "libqvcore/reports/KVX_SizeReportUser.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"

KVX_SizeReportUser::KVX_SizeReportUser(const char* userName) {
  SetUserName(userName);
  SetDisplayName(userName);
}

KVX_SizeReportUser::~KVX_SizeReportUser() = default;

void KVX_SizeReportUser::SetUserName(const char* name) { KVX_StrnCpy(m_userName, name, sizeof(m_userName)); }
void KVX_SizeReportUser::SetDisplayName(const char* name) {
  KVX_StrnCpy(m_displayName, name, sizeof(m_displayName));
}

void KVX_SizeReportUser::AddTotals(uint32_t files, uint64_t space) {
  // The room left is compared before adding, so the 32-bit sum cannot wrap: with 4294967290 files
  // held, adding 10 exceeds the 5 left and the count becomes 4294967295.
  m_totalFiles = files > UINT32_MAX - m_totalFiles ? UINT32_MAX : m_totalFiles + files;
  KVX_SatAddTo(&m_totalSpace, space);
}

int KVX_SizeReportUser::Serialize(KVX_ConfigObj* o) const {
  if (o == nullptr) return 0;
  // The chain stops at the first field that cannot be added, so after a 0 the object may hold the
  // earlier fields. Deserialize reads by the same names.
  return o->AddField("UserId", m_userId, 0) && o->AddField("UserName", m_userName, 0) &&
         o->AddField("DisplayName", m_displayName, 0) && o->AddField("Selected", m_selected, 0) &&
         o->AddField("TotalFiles", m_totalFiles, 0) && o->AddField("TotalSpace", m_totalSpace, 0) &&
         o->AddField("SelectedFiles", m_selectedFiles, 0) && o->AddField("SelectedSpace", m_selectedSpace, 0);
}

int KVX_SizeReportUser::Deserialize(KVX_ConfigObj* o) {
  if (o == nullptr) return 0;
  o->GetField("UserId", &m_userId);
  o->GetField("UserName", m_userName, sizeof(m_userName));
  o->GetField("DisplayName", m_displayName, sizeof(m_displayName));
  o->GetField("Selected", &m_selected);
  o->GetField("TotalFiles", &m_totalFiles);
  o->GetField("TotalSpace", &m_totalSpace);
  o->GetField("SelectedFiles", &m_selectedFiles);
  o->GetField("SelectedSpace", &m_selectedSpace);
  return 1;
}
