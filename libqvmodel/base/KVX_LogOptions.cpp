/*
 * Stores a log's mode, format and history as three fields and turns the format number into a file
 * extension.
 */
#include "libqvmodel/base/KVX_LogOptions.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

KVX_LogOptions::KVX_LogOptions() { m_valid = 1; }

KVX_LogOptions::~KVX_LogOptions() = default;

const char* KVX_LogOptions::GetFileExtension() const {
  switch (m_format) {
    case 0: return "html";
    case 2: return "csv";
    case 5: return "xml";
    case 6: return "pdf";
    default: return "txt";
  }
}

// These equal the member initializers in the class; keep both in step, or a new object and a reset
// one would differ.
void KVX_LogOptions::SetDefaults() {
  m_mode = 0;
  m_format = 1;
  m_history = 30;
}

int KVX_LogOptions::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  return object->AddField(KVX_KEY_MODE, m_mode, 0) && object->AddField(KVX_KEY_FORMAT, m_format, 0) &&
         object->AddField(KVX_KEY_HISTORY, m_history, 0);
}

// A null object gives 0 but still leaves mode 0, format 1 and history 30.
int KVX_LogOptions::Deserialize(const KVX_ConfigObj* object) {
  SetDefaults();
  if (object == nullptr) return 0;
  object->GetField(KVX_KEY_MODE, &m_mode);
  object->GetField(KVX_KEY_FORMAT, &m_format);
  object->GetField(KVX_KEY_HISTORY, &m_history);
  return 1;
}
