/*
 * Keeps the settings of a copy or move and carries them to and from a config object. Defaults come
 * first wherever an object is built or read, and later values are laid over them. Settings are
 * written as fields of the object itself, while the inputs go into a child object in which the
 * location is the field name and the kind its value. Writing stops at the first failure, whereas
 * reading tolerates missing settings and skips inputs whose kind is not a clean number.
 */
#include "libqvcore/model/commands/KVX_CopyCommand.h"

#include <charconv>
#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvcore/model/base/KVX_ConfigKeys.h"

namespace {

// Field names of the stored form, shared by Serialize and Deserialize. Changing one means that
// commands already stored under the old name are no longer matched.
constexpr char kMove[] = "Move";
constexpr char kStreamCount[] = "StreamCount";
constexpr char kOverwriteMode[] = "OverwriteMode";
constexpr char kNamingMode[] = "NamingMode";
constexpr char kCopyMetaData[] = "CopyMetaData";
constexpr char kCopyMode[] = "CopyMode";
constexpr char kVerifyMode[] = "VerifyMode";
constexpr char kRetryCount[] = "RetryCount";
constexpr char kRetryDelay[] = "RetryDelay";
constexpr char kBufferSize[] = "BufferSize";
constexpr char kBufferAlignment[] = "BufferAlignment";
constexpr char kDestDir[] = "DestDir";

}  // namespace

KVX_CopyCommand::KVX_CopyCommand(KVP_ConfigUser* user) : KVP_Command(user) { SetDefaults(); }

KVX_CopyCommand::~KVX_CopyCommand() = default;

KVX_CopyCommand::KVX_CopyCommand(const KVX_CopyCommand& other) : KVP_Command(other) {
  // Gives the members a known value before the assignment. A field later forgotten in operator=
  // would then hold its default instead of an indeterminate value.
  SetDefaults();
  *this = other;
}

KVX_CopyCommand& KVX_CopyCommand::operator=(const KVX_CopyCommand& other) {
  // Returns early on self-assignment, before the input list is assigned from itself.
  if (this == &other) return *this;
  KVP_Command::operator=(other);
  m_move = other.m_move;
  m_maxScanThreads = other.m_maxScanThreads;
  m_streamCount = other.m_streamCount;
  m_overwriteMode = other.m_overwriteMode;
  m_namingMode = other.m_namingMode;
  m_throttle = other.m_throttle;
  m_metaData = other.m_metaData;
  m_copyMode = other.m_copyMode;
  m_verifyMode = other.m_verifyMode;
  m_retryCount = other.m_retryCount;
  m_retryDelay = other.m_retryDelay;
  m_bufferSize = other.m_bufferSize;
  m_bufferAlignment = other.m_bufferAlignment;
  m_inputs = other.m_inputs;
  // An assignment has no result to report failure with, so an input list that did not copy
  // properly marks the whole command invalid. Callers that copy a command need to look at that
  // mark.
  if (!m_inputs.IsValid()) m_valid = 0;
  // Copies the whole buffer, terminator included; both arrays have the same fixed size, so no
  // length check is needed.
  memcpy(m_destDir, other.m_destDir, sizeof(m_destDir));
  return *this;
}

// Copy without moving, four scanner threads, one stream, full speed, three
// retries a second apart, 1 MiB buffers on 4 KiB boundaries.
void KVX_CopyCommand::SetDefaults() {
  m_move = 0;
  m_maxScanThreads = 4;
  m_streamCount = 1;
  m_overwriteMode = 0;
  m_namingMode = 0;
  // Sets the mode and both delays of the throttle in one call; mode 0 means no delay.
  SetPerfMode(0);
  m_metaData = 0;
  m_copyMode = 0;
  m_verifyMode = 0;
  m_retryCount = 3;
  m_retryDelay = 1000;
  m_bufferSize = 1u << 20;
  m_bufferAlignment = 4096;
  // Makes a repeated read replace the inputs. Without it, Deserialize would append to those of the
  // previous read.
  m_inputs.Clear();
  m_destDir[0] = 0;
}

void KVX_CopyCommand::SetDestDir(const char* path) { KVX_StrnCpy(m_destDir, path, sizeof(m_destDir)); }

int KVX_CopyCommand::GetInputCounts(uint32_t* directories, uint32_t* others) const {
  uint32_t dirs = 0, rest = 0;
  // Counts in one pass by the item's kind: payloads 0, 0 and 3 give 2 directories and 1 other.
  // Either pointer may be null when the caller wants just one figure, and the result is 1 in all
  // cases.
  for (KVX_InputList::Item* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext())
    ++(item->GetPayload() == KVX_INPUT_DIRECTORY ? dirs : rest);
  if (directories != nullptr) *directories = dirs;
  if (others != nullptr) *others = rest;
  return 1;
}

int KVX_CopyCommand::Serialize(KVX_ConfigObj* object) {
  if (!KVP_Command::Serialize(object)) return 0;
  // The chain stops at the first write that fails, so after a result of 0 the object may hold part
  // of the settings and should not be used. The throttle writes its fields into this same object,
  // not into a child.
  int ok = object->AddField(kMove, m_move, 0) && object->AddField(KVX_KEY_MAX_SCAN_THREADS, m_maxScanThreads, 0) &&
           object->AddField(kStreamCount, m_streamCount, 0) && object->AddField(kOverwriteMode, m_overwriteMode, 0) &&
           object->AddField(kNamingMode, m_namingMode, 0) && m_throttle.Serialize(object) &&
           object->AddField(kCopyMetaData, m_metaData, 0) && object->AddField(kCopyMode, m_copyMode, 0) &&
           object->AddField(kVerifyMode, m_verifyMode, 0) && object->AddField(kRetryCount, m_retryCount, 0) &&
           object->AddField(kRetryDelay, m_retryDelay, 0) && object->AddField(kBufferSize, m_bufferSize, 0) &&
           object->AddField(kBufferAlignment, m_bufferAlignment, 0) && object->AddField(kDestDir, m_destDir, 0);
  if (!ok) return 0;
  // The child object keeps locations, which serve as field names, apart from the setting names
  // above. It is created even when there are no inputs.
  KVX_ConfigObj* inputs = object->AddConfigObj(KVX_KEY_INPUTS);
  if (inputs == nullptr) return 0;
  for (KVX_InputList::Item* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext())
    if (!inputs->AddField(item->GetName() != nullptr ? item->GetName() : "", item->GetPayload(), 0)) return 0;
  return 1;
}

int KVX_CopyCommand::Deserialize(KVX_ConfigObj* object) {
  SetDefaults();
  // On failure the fields of this class are left at their defaults, not at their earlier values.
  if (!KVP_Command::Deserialize(object)) return 0;
  // The results of these reads are not checked, so a setting absent from the object does not make
  // the whole read fail.
  object->GetField(kMove, &m_move);
  object->GetField(KVX_KEY_MAX_SCAN_THREADS, &m_maxScanThreads);
  object->GetField(kStreamCount, &m_streamCount);
  object->GetField(kOverwriteMode, &m_overwriteMode);
  object->GetField(kNamingMode, &m_namingMode);
  m_throttle.Deserialize(object);
  object->GetField(kCopyMetaData, &m_metaData);
  object->GetField(kCopyMode, &m_copyMode);
  object->GetField(kVerifyMode, &m_verifyMode);
  object->GetField(kRetryCount, &m_retryCount);
  object->GetField(kRetryDelay, &m_retryDelay);
  object->GetField(kBufferSize, &m_bufferSize);
  object->GetField(kBufferAlignment, &m_bufferAlignment);
  object->GetField(kDestDir, m_destDir, sizeof(m_destDir));
  KVX_ConfigObj* inputs = nullptr;
  if (object->GetConfigObj(KVX_KEY_INPUTS, &inputs)) {
    for (KVX_Field* field = inputs->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_LEAF) continue;
      const char* value = field->GetValue();
      const char* end = value + strlen(value);
      uint32_t kind = 0;
      std::from_chars_result result = std::from_chars(value, end, kind);
      // Accepts a kind only when the entire text is an unsigned 32-bit number: "0" passes, while
      // "", "-1", "12x" and "4294967296" are skipped and the loop goes on with the next input.
      if (value == end || result.ec != std::errc() || result.ptr != end) continue;
      const char* location = field->GetName();
      // Turns an empty name back into null, the reverse of what Serialize does for an input
      // without one. A failed append ends the read with 0 and leaves the inputs added so far in
      // the list.
      if (!m_inputs.AddItemToTail(kind, location[0] != 0 ? location : nullptr)) return 0;
    }
  }
  return 1;
}
