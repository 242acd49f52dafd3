/*
 * Holds the settings of a copy or move, carries them to and from a configuration object, and
 * decides whether a file already at the destination gives way. Construction, copying and reading
 * all pass through SetDefaults, so a setting has a known value before anything is copied or read
 * over it. A new setting therefore has to be added in four places: SetDefaults, operator=,
 * Serialize and Deserialize. ReplacesExisting changes nothing and depends on the overwrite mode
 * and the two stat results alone.
 */
#include "libqvmodel/commands/KVX_CopyCommand.h"

#include <sys/stat.h>

#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

namespace {

// These texts are the stored field names, used for both writing and reading. Changing one leaves
// the value in existing configurations unread, so the setting falls back to its default.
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

int IsSameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Strictly newer; nanoseconds count only when the seconds are equal. 10 s 5 ns is newer than 10 s
// 3 ns, but 9 s 900 ns is not newer than 10 s 0 ns.
int IsNewer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

}  // namespace

KVX_CopyCommand::KVX_CopyCommand(KVP_ConfigUser* user) : KVX_FileOpCommand(user) { SetDefaults(); }

KVX_CopyCommand::~KVX_CopyCommand() = default;

KVX_CopyCommand::KVX_CopyCommand(const KVX_CopyCommand& other) : KVX_FileOpCommand(other) {
  // The members have no initializers, so they get defined values here before operator= runs, which
  // also assigns the base part again.
  SetDefaults();
  *this = other;
}

KVX_CopyCommand& KVX_CopyCommand::operator=(const KVX_CopyCommand& other) {
  if (this == &other) return *this;
  KVX_FileOpCommand::operator=(other);
  m_move = other.m_move;
  m_overwriteMode = other.m_overwriteMode;
  m_namingMode = other.m_namingMode;
  m_metaData = other.m_metaData;
  m_copyMode = other.m_copyMode;
  m_verifyMode = other.m_verifyMode;
  m_retryCount = other.m_retryCount;
  m_retryDelay = other.m_retryDelay;
  m_bufferSize = other.m_bufferSize;
  m_bufferAlignment = other.m_bufferAlignment;
  // Assignment has no status to return, so a copy left with an unusable input list is marked
  // through m_valid instead.
  if (!m_inputs.IsValid()) m_valid = 0;
  memcpy(m_destDir, other.m_destDir, sizeof(m_destDir));
  return *this;
}

// Copy without moving, four scanner threads, one stream, full speed, three
// retries a second apart, 1 MiB buffers on 4 KiB boundaries.
void KVX_CopyCommand::SetDefaults() {
  SetFileOpDefaults();
  m_move = 0;
  m_overwriteMode = 0;
  m_namingMode = 0;
  m_metaData = 0;
  m_copyMode = 0;
  m_verifyMode = 0;
  m_retryCount = 3;
  m_retryDelay = 1000;
  m_bufferSize = 1u << 20;
  m_bufferAlignment = 4096;
  m_destDir[0] = 0;
}

void KVX_CopyCommand::SetDestDir(const char* path) { KVX_StrnCpy(m_destDir, path, sizeof(m_destDir)); }

int KVX_CopyCommand::Serialize(KVX_ConfigObj* object) {
  if (!KVP_Command::Serialize(object)) return 0;
  // The chain stops at the first field that fails, leaving the object partly filled; on 0 the
  // caller must not use it as a complete command.
  int ok = object->AddField(kMove, m_move, 0) && object->AddField(KVX_KEY_MAX_SCAN_THREADS, m_maxScanThreads, 0) &&
           object->AddField(kStreamCount, m_streamCount, 0) && object->AddField(kOverwriteMode, m_overwriteMode, 0) &&
           object->AddField(kNamingMode, m_namingMode, 0) && m_throttle.Serialize(object) &&
           object->AddField(kCopyMetaData, m_metaData, 0) && object->AddField(kCopyMode, m_copyMode, 0) &&
           object->AddField(kVerifyMode, m_verifyMode, 0) && object->AddField(kRetryCount, m_retryCount, 0) &&
           object->AddField(kRetryDelay, m_retryDelay, 0) && object->AddField(kBufferSize, m_bufferSize, 0) &&
           object->AddField(kBufferAlignment, m_bufferAlignment, 0) && object->AddField(kDestDir, m_destDir, 0);
  return ok && AddInputFields(object, &m_inputs);
}

int KVX_CopyCommand::Deserialize(KVX_ConfigObj* object) {
  SetDefaults();
  if (!KVP_Command::Deserialize(object)) return 0;
  // The results of these reads are ignored on purpose: a missing field is no error and keeps its
  // default, so an object without a retry count reads as 3.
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
  return GetInputFields(object, &m_inputs, 0);
}

int KVX_CopyCommand::ReplacesExisting(const struct stat& source, const struct stat& existing) const {
  switch (m_overwriteMode) {
    case KVX_COPY_SKIP_EXISTING:
      return 0;
    case KVX_COPY_IF_NEWER:
      // Equal times keep the existing file, so repeating a copy that preserved the times replaces
      // nothing.
      return IsNewer(source.st_mtim, existing.st_mtim);
    case KVX_COPY_ALWAYS:
      return 1;
    case KVX_COPY_IF_DIFFERENT:
      // Direction does not matter here: an older source also replaces the file, and with equal
      // sizes a difference of one nanosecond is enough.
      return source.st_size != existing.st_size || !IsSameTime(source.st_mtim, existing.st_mtim);
    default:
      return 0;
  }
}
