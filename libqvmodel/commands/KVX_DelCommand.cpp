/*
 * Holds the settings of a delete and carries them to and from a configuration object; the deleting
 * itself is not done here. Scanner threads, stream count, throttle and inputs are inherited, yet
 * they are written and read here beside the delete's own fields. Reading resets everything to the
 * defaults first, so one object can be read into repeatedly without keeping old settings.
 */
#include "libqvmodel/commands/KVX_DelCommand.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

namespace {

constexpr char kDeleteEmptyDirs[] = "DeleteEmptyDirs";
constexpr char kWipe[] = "Wipe";
constexpr char kWipeMode[] = "WipeMode";
constexpr char kStreamCount[] = "StreamCount";

}  // namespace

KVX_DelCommand::KVX_DelCommand(KVP_ConfigUser* user) : KVX_FileOpCommand(user) { SetDefaults(); }

KVX_DelCommand::~KVX_DelCommand() = default;

KVX_DelCommand::KVX_DelCommand(const KVX_DelCommand& other) : KVX_FileOpCommand(other) {
  // Reuses operator= so that the list of copied members exists only once.
  SetDefaults();
  *this = other;
}

KVX_DelCommand& KVX_DelCommand::operator=(const KVX_DelCommand& other) {
  if (this == &other) return *this;
  KVX_FileOpCommand::operator=(other);
  m_deleteEmptyDirs = other.m_deleteEmptyDirs;
  m_wipe = other.m_wipe;
  m_wipeMode = other.m_wipeMode;
  m_dirScanMode = other.m_dirScanMode;
  // Checked after the base assignment, since a failed copy of the inputs can be reported only
  // through m_valid.
  if (!m_inputs.IsValid()) m_valid = 0;
  return *this;
}

// Files only, no wiping, four scanner threads, one stream, full speed.
void KVX_DelCommand::SetDefaults() {
  SetFileOpDefaults();
  m_deleteEmptyDirs = 0;
  m_wipe = 0;
  m_wipeMode = 0;
  m_dirScanMode = 0;
}

int KVX_DelCommand::Serialize(KVX_ConfigObj* object) {
  if (!KVP_Command::Serialize(object)) return 0;
  int ok = object->AddField(kDeleteEmptyDirs, m_deleteEmptyDirs, 0) && object->AddField(kWipe, m_wipe, 0) &&
           object->AddField(kWipeMode, m_wipeMode, 0) &&
           object->AddField(KVX_KEY_MAX_SCAN_THREADS, m_maxScanThreads, 0) &&
           object->AddField(KVX_KEY_DIR_SCAN_MODE, m_dirScanMode, 0) &&
           object->AddField(kStreamCount, m_streamCount, 0) && m_throttle.Serialize(object);
  // The inputs go last and are skipped once a field has failed, so 1 means that the whole command
  // was written.
  return ok && AddInputFields(object, &m_inputs);
}

int KVX_DelCommand::Deserialize(KVX_ConfigObj* object) {
  SetDefaults();
  if (!KVP_Command::Deserialize(object)) return 0;
  object->GetField(kDeleteEmptyDirs, &m_deleteEmptyDirs);
  object->GetField(kWipe, &m_wipe);
  object->GetField(kWipeMode, &m_wipeMode);
  object->GetField(KVX_KEY_MAX_SCAN_THREADS, &m_maxScanThreads);
  object->GetField(KVX_KEY_DIR_SCAN_MODE, &m_dirScanMode);
  object->GetField(kStreamCount, &m_streamCount);
  m_throttle.Deserialize(object);
  // Past the base part, only the inputs decide success; a missing wipe field, for example, just
  // leaves wiping off.
  return GetInputFields(object, &m_inputs, 0);
}
