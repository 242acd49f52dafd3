/*
 * Keeps two sets of values: the current settings, and the format and supported masks given at
 * construction. Deserialize returns to the second set before it reads, so an earlier read leaves
 * nothing behind. The setters and SetContent change the current settings alone.
 */
#include "libqvmodel/base/KVX_EmailOptions.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

KVX_EmailOptions::KVX_EmailOptions(uint32_t format, uint32_t supportedFormats, uint32_t supportedFlags)
    : m_format(format),
      m_supportedFlags(supportedFlags),
      m_supportedFormats(supportedFormats),
      m_defaultFormat(format),
      m_defaultSupportedFormats(supportedFormats),
      m_defaultSupportedFlags(supportedFlags) {
  m_valid = 1;
}

KVX_EmailOptions::~KVX_EmailOptions() = default;

void KVX_EmailOptions::SetSubject(const char* subject) { KVX_StrnCpy(m_subject, subject, sizeof(m_subject)); }

// The defaults are not taken over: an object built with format 9 that takes format 1 from other is
// back at 9 after Deserialize(nullptr).
int KVX_EmailOptions::SetContent(const KVX_EmailOptions* other) {
  if (other == nullptr) return 0;
  if (other == this) return 1;
  KVX_StrnCpy(m_subject, other->m_subject, sizeof(m_subject));
  m_format = other->m_format;
  m_flags = other->m_flags;
  m_supportedFlags = other->m_supportedFlags;
  m_supportedFormats = other->m_supportedFormats;
  return 1;
}

// Stops with 0 at the first field that cannot be added, leaving the earlier ones in object.
int KVX_EmailOptions::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  return object->AddField(KVX_KEY_SUBJECT, m_subject, 0) && object->AddField(KVX_KEY_FORMAT, m_format, 0) &&
         object->AddField(KVX_KEY_FLAGS, m_flags, 0) &&
         object->AddField(KVX_KEY_SUPPORTED_FLAGS, m_supportedFlags, 0) &&
         object->AddField(KVX_KEY_SUPPORTED_FORMATS, m_supportedFormats, 0);
}

// A null object gives 0 with the settings already reset: subject empty, flags 0.
int KVX_EmailOptions::Deserialize(const KVX_ConfigObj* object) {
  m_subject[0] = 0;
  m_format = m_defaultFormat;
  m_flags = 0;
  m_supportedFlags = m_defaultSupportedFlags;
  m_supportedFormats = m_defaultSupportedFormats;
  if (object == nullptr) return 0;
  object->GetField(KVX_KEY_SUBJECT, m_subject, sizeof(m_subject));
  object->GetField(KVX_KEY_FORMAT, &m_format);
  object->GetField(KVX_KEY_FLAGS, &m_flags);
  object->GetField(KVX_KEY_SUPPORTED_FLAGS, &m_supportedFlags);
  object->GetField(KVX_KEY_SUPPORTED_FORMATS, &m_supportedFormats);
  return 1;
}
