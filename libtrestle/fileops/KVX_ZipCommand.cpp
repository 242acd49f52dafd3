/*
 * Holds the settings of an archive command and moves them to and from a configuration object.
 * Construction, copying and reading all begin with SetDefaults, so each member has a value before
 * anything is laid over it. Serialize and Deserialize use the same keys and have to be changed
 * together, along with SetDefaults and the assignment operator, when a setting is added.
 */
#include "libtrestle/fileops/KVX_ZipCommand.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

namespace {

// These keys are the stored form of the command: renaming one means that values saved under the
// old name are no longer found.
constexpr char kMove[] = "Move";
constexpr char kShowProgress[] = "ShowProgress";
constexpr char kStreamCount[] = "StreamCount";
constexpr char kZipLevel[] = "ZipLevel";
constexpr char kZipBuffer[] = "ZipBuffer";
constexpr char kSplitToVolumes[] = "SplitToVolumes";
constexpr char kZipDiskSize[] = "ZipDiskSize";
constexpr char kBufferSize[] = "BufferSize";
constexpr char kBufferAlignment[] = "BufferAlignment";
constexpr char kDestMode[] = "DestMode";
constexpr char kDestDir[] = "DestDir";
constexpr char kDestFile[] = "DestFile";

}  // namespace

KVX_ZipCommand::KVX_ZipCommand(KVP_ConfigUser* user) : KVX_FileOpCommand(user) { SetDefaults(); }

KVX_ZipCommand::~KVX_ZipCommand() = default;

KVX_ZipCommand::KVX_ZipCommand(const KVX_ZipCommand& other) : KVX_FileOpCommand(other) {
  // This also resets the settings the base constructor has just copied; the assignment that
  // follows brings them back, since it calls the base's operator too.
  SetDefaults();
  *this = other;
}

KVX_ZipCommand& KVX_ZipCommand::operator=(const KVX_ZipCommand& other) {
  if (this == &other) return *this;
  KVX_FileOpCommand::operator=(other);
  m_move = other.m_move;
  m_showProgress = other.m_showProgress;
  m_zipLevel = other.m_zipLevel;
  m_zipBuffer = other.m_zipBuffer;
  m_splitToVolumes = other.m_splitToVolumes;
  m_zipDiskSize = other.m_zipDiskSize;
  m_bufferSize = other.m_bufferSize;
  m_bufferAlignment = other.m_bufferAlignment;
  m_destMode = other.m_destMode;
  SetDestDir(other.m_destDir);
  SetDestFile(other.m_destFile);
  // An input list that is not valid after the copy makes the whole command invalid, which is how a
  // caller can notice, as assignment returns no result.
  if (!m_inputs.IsValid()) m_valid = 0;
  return *this;
}

// Level 6, one archive, one stream, 64 KiB buffers, no destination yet.
void KVX_ZipCommand::SetDefaults() {
  SetFileOpDefaults();
  m_move = 0;
  m_showProgress = 1;
  m_zipLevel = 6;
  m_zipBuffer = 49152;
  m_splitToVolumes = 0;
  m_zipDiskSize = 0;
  m_bufferSize = 65536;
  m_bufferAlignment = 4096;
  m_destMode = KVX_ZIP_DEST_ONE_ARCHIVE;
  m_destDir[0] = 0;
  m_destFile[0] = 0;
}

// A null path clears the directory, and the copy is bounded by the size of the member array.
void KVX_ZipCommand::SetDestDir(const char* path) { KVX_StrnCpy(m_destDir, path != nullptr ? path : "", sizeof(m_destDir)); }

void KVX_ZipCommand::SetDestFile(const char* name) {
  KVX_StrnCpy(m_destFile, name != nullptr ? name : "", sizeof(m_destFile));
}

// Calls KVP_Command directly and writes the scan threads, stream count, throttle and inputs
// itself. The chain stops at the first field that fails, so after a 0 the object may hold part of
// the command.
int KVX_ZipCommand::Serialize(KVX_ConfigObj* object) {
  if (!KVP_Command::Serialize(object)) return 0;
  int ok = object->AddField(kMove, m_move, 0) && object->AddField(kShowProgress, m_showProgress, 0) &&
           object->AddField(KVX_KEY_MAX_SCAN_THREADS, m_maxScanThreads, 0) &&
           object->AddField(kStreamCount, m_streamCount, 0) && m_throttle.Serialize(object) &&
           object->AddField(kZipLevel, m_zipLevel, 0) && object->AddField(kZipBuffer, m_zipBuffer, 0) &&
           object->AddField(kSplitToVolumes, m_splitToVolumes, 0) && object->AddField(kZipDiskSize, m_zipDiskSize, 0) &&
           object->AddField(kBufferSize, m_bufferSize, 0) && object->AddField(kBufferAlignment, m_bufferAlignment, 0) &&
           object->AddField(kDestMode, m_destMode, 0) && object->AddField(kDestDir, m_destDir, 0) &&
           object->AddField(kDestFile, m_destFile, 0);
  return ok && AddInputFields(object, &m_inputs);
}

// Results of the single reads are ignored, so a missing setting does not fail the call. Success
// depends on the base command and, at the end, on the inputs. When the base fails, this class's
// own settings are left at their defaults.
int KVX_ZipCommand::Deserialize(KVX_ConfigObj* object) {
  SetDefaults();
  if (!KVP_Command::Deserialize(object)) return 0;
  object->GetField(kMove, &m_move);
  object->GetField(kShowProgress, &m_showProgress);
  object->GetField(KVX_KEY_MAX_SCAN_THREADS, &m_maxScanThreads);
  object->GetField(kStreamCount, &m_streamCount);
  m_throttle.Deserialize(object);
  object->GetField(kZipLevel, &m_zipLevel);
  object->GetField(kZipBuffer, &m_zipBuffer);
  object->GetField(kSplitToVolumes, &m_splitToVolumes);
  object->GetField(kZipDiskSize, &m_zipDiskSize);
  object->GetField(kBufferSize, &m_bufferSize);
  object->GetField(kBufferAlignment, &m_bufferAlignment);
  object->GetField(kDestMode, &m_destMode);
  object->GetField(kDestDir, m_destDir, sizeof(m_destDir));
  object->GetField(kDestFile, m_destFile, sizeof(m_destFile));
  return GetInputFields(object, &m_inputs, 0);
}
