/*
 * Copies, counts, saves and loads the settings of a delete command. Construction, copying and
 * loading pass through SetDefaults() first, so the plain members have values before anything
 * replaces them. Serialize() and Deserialize() mirror each other: flat settings go straight into
 * the object, throttle settings go through m_throttle, and inputs go into a child object where the
 * field name is the location and the value is the kind.
 */
#include "libqvcore/model/commands/KVX_DelCommand.h"

#include <charconv>
#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvcore/model/base/KVX_ConfigKeys.h"

namespace {

constexpr char kDeleteEmptyDirs[] = "DeleteEmptyDirs";
constexpr char kWipe[] = "Wipe";
constexpr char kWipeMode[] = "WipeMode";
constexpr char kStreamCount[] = "StreamCount";

}  // namespace

KVX_DelCommand::KVX_DelCommand(KVP_ConfigUser* user) : KVP_Command(user) { SetDefaults(); }

KVX_DelCommand::~KVX_DelCommand() = default;

KVX_DelCommand::KVX_DelCommand(const KVX_DelCommand& other) : KVP_Command(other) {
  // The plain members have no initializers, so they get values here before the assignment replaces
  // them.
  SetDefaults();
  *this = other;
}

KVX_DelCommand& KVX_DelCommand::operator=(const KVX_DelCommand& other) {
  if (this == &other) return *this;
  KVP_Command::operator=(other);
  m_deleteEmptyDirs = other.m_deleteEmptyDirs;
  m_wipe = other.m_wipe;
  m_wipeMode = other.m_wipeMode;
  m_maxScanThreads = other.m_maxScanThreads;
  m_dirScanMode = other.m_dirScanMode;
  m_streamCount = other.m_streamCount;
  m_throttle = other.m_throttle;
  m_inputs = other.m_inputs;
  // The list assignment's result is not visible at the call, so validity is checked afterwards and
  // a bad copy marks the whole command invalid.
  if (!m_inputs.IsValid()) m_valid = 0;
  return *this;
}

// Files only, no wiping, four scanner threads, one stream, full speed.
void KVX_DelCommand::SetDefaults() {
  m_deleteEmptyDirs = 0;
  m_wipe = 0;
  m_wipeMode = 0;
  m_maxScanThreads = 4;
  m_dirScanMode = 0;
  m_streamCount = 1;
  SetPerfMode(0);
  m_inputs.Clear();
}

// Either pointer may be null when the caller wants only one count. Payloads 0, 0 and 3 give 2
// directories and 1 other.
int KVX_DelCommand::GetInputCounts(uint32_t* directories, uint32_t* others) const {
  uint32_t dirs = 0, rest = 0;
  for (KVX_InputList::Item* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext())
    ++(item->GetPayload() == KVX_INPUT_DIRECTORY ? dirs : rest);
  if (directories != nullptr) *directories = dirs;
  if (others != nullptr) *others = rest;
  return 1;
}

int KVX_DelCommand::Serialize(KVX_ConfigObj* object) {
  if (!KVP_Command::Serialize(object)) return 0;
  int ok = object->AddField(kDeleteEmptyDirs, m_deleteEmptyDirs, 0) && object->AddField(kWipe, m_wipe, 0) &&
           object->AddField(kWipeMode, m_wipeMode, 0) &&
           object->AddField(KVX_KEY_MAX_SCAN_THREADS, m_maxScanThreads, 0) &&
           object->AddField(KVX_KEY_DIR_SCAN_MODE, m_dirScanMode, 0) &&
           object->AddField(kStreamCount, m_streamCount, 0) && m_throttle.Serialize(object);
  if (!ok) return 0;
  KVX_ConfigObj* inputs = object->AddConfigObj(KVX_KEY_INPUTS);
  if (inputs == nullptr) return 0;
  for (KVX_InputList::Item* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext())
    if (!inputs->AddField(item->GetName() != nullptr ? item->GetName() : "", item->GetPayload(), 0)) return 0;
  return 1;
}

int KVX_DelCommand::Deserialize(KVX_ConfigObj* object) {
  // Runs before the base class reads, so a failed load also drops the earlier settings and inputs.
  SetDefaults();
  if (!KVP_Command::Deserialize(object)) return 0;
  object->GetField(kDeleteEmptyDirs, &m_deleteEmptyDirs);
  object->GetField(kWipe, &m_wipe);
  object->GetField(kWipeMode, &m_wipeMode);
  object->GetField(KVX_KEY_MAX_SCAN_THREADS, &m_maxScanThreads);
  object->GetField(KVX_KEY_DIR_SCAN_MODE, &m_dirScanMode);
  object->GetField(kStreamCount, &m_streamCount);
  m_throttle.Deserialize(object);
  KVX_ConfigObj* inputs = nullptr;
  if (object->GetConfigObj(KVX_KEY_INPUTS, &inputs)) {
    for (KVX_Field* field = inputs->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_LEAF) continue;
      const char* value = field->GetValue();
      const char* end = value + strlen(value);
      uint32_t kind = 0;
      std::from_chars_result result = std::from_chars(value, end, kind);
      // The whole value must be a decimal number that fits 32 bits: "2" is kept, while "", "2x",
      // "-1" and "4294967296" skip that input without failing the load.
      if (value == end || result.ec != std::errc() || result.ptr != end) continue;
      // Serialize() writes an unnamed input under an empty name, so an empty name turns back into
      // null here.
      const char* location = field->GetName();
      if (!m_inputs.AddItemToTail(kind, location[0] != 0 ? location : nullptr)) return 0;
    }
  }
  return 1;
}
