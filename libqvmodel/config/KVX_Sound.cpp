/*
 * Copies texts into the sound's fixed buffers and writes its stored form. Serialize stops at the
 * first field that fails, so object may then hold only part of them; the description is not
 * written, as KVX_SoundList::Init supplies it from its own table.
 */
#include "libqvmodel/config/KVX_Sound.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

KVX_Sound::KVX_Sound(uint32_t type, const char* description) : m_type(type) {
  KVX_StrnCpy(m_description, description, sizeof(m_description));
  m_valid = 1;
}

KVX_Sound::~KVX_Sound() = default;

void KVX_Sound::SetFileName(const char* fileName) { KVX_StrnCpy(m_fileName, fileName, sizeof(m_fileName)); }

void KVX_Sound::SetDescription(const char* description) {
  KVX_StrnCpy(m_description, description, sizeof(m_description));
}

int KVX_Sound::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  return object->AddField(KVX_KEY_TYPE, m_type, 0) && object->AddField(KVX_KEY_ENABLED, m_enabled, 0) &&
         object->AddField(KVX_KEY_FILE_NAME, m_fileName, 0);
}
