/*
 * Turns a performance mode into a pair of pauses, and stores mode and pauses together so that
 * pauses set by hand survive a reload.
 */
#include "libqvmodel/commands/KVX_CommandThrottle.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

void KVX_CommandThrottle::SetPerfMode(uint32_t mode) {
  m_perfMode = mode;
  m_fileDelay = mode == 1 ? 5 : mode == 2 ? 50 : 0;
  m_blockDelay = mode == 1 ? 1 : mode == 2 ? 20 : 0;
}

int KVX_CommandThrottle::Serialize(KVX_ConfigObj* object) const {
  return object->AddField(KVX_KEY_BLOCK_DELAY, m_blockDelay, 0) &&
         object->AddField(KVX_KEY_FILE_DELAY, m_fileDelay, 0) && object->AddField(KVX_KEY_PERF_MODE, m_perfMode, 0);
}

void KVX_CommandThrottle::Deserialize(const KVX_ConfigObj* object) {
  // The mode sets the delays; stored delays that differ were set by hand.
  uint32_t mode = 0;
  if (object->GetField(KVX_KEY_PERF_MODE, &mode)) SetPerfMode(mode);
  // Read after the mode, because SetPerfMode overwrites both delays: a stored mode 2 with file
  // delay 10 ends at 10, not 50.
  object->GetField(KVX_KEY_BLOCK_DELAY, &m_blockDelay);
  object->GetField(KVX_KEY_FILE_DELAY, &m_fileDelay);
}
