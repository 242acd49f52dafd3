/*
 * Copies an owner's name into the record's fixed, bounded buffer.
 */
#include "libqvmodel/base/KVX_UserInfo.h"

#include "libplinth/KVX_Text.h"

KVX_UserInfo::KVX_UserInfo(const char* name) { SetUserName(name); }

void KVX_UserInfo::SetUserName(const char* name) { KVX_StrnCpy(m_userName, name, sizeof(m_userName)); }
