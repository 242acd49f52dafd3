/*
 * Holds the settings of a compression preview and stores them in, or reads them from, a
 * configuration object. SetDefaults runs first in both constructors and in Deserialize, and copy
 * construction then relies on the assignment operator. A new setting therefore has to be added to
 * the defaults, the assignment, Serialize and Deserialize alike.
 */
#include "libtrestle/fileops/KVX_PZipCommand.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

namespace {

constexpr char kShowProgress[] = "ShowProgress";
constexpr char kMaxResults[] = "MaxResults";
constexpr char kStreamCount[] = "StreamCount";
constexpr char kZipLevel[] = "ZipLevel";
constexpr char kZipBuffer[] = "ZipBuffer";
constexpr char kBufferSize[] = "BufferSize";
constexpr char kBufferAlignment[] = "BufferAlignment";

}  // namespace

KVX_PZipCommand::KVX_PZipCommand(KVP_ConfigUser* user) : KVX_FileOpCommand(user) { SetDefaults(); }

KVX_PZipCommand::~KVX_PZipCommand() = default;

KVX_PZipCommand::KVX_PZipCommand(const KVX_PZipCommand& other) : KVX_FileOpCommand(other) {
  // Gives the fields of this class known values before the assignment, which copies the base part
  // a second time because the defaults have overwritten it.
  SetDefaults();
  *this = other;
}

KVX_PZipCommand& KVX_PZipCommand::operator=(const KVX_PZipCommand& other) {
  if (this == &other) return *this;
  KVX_FileOpCommand::operator=(other);
  m_showProgress = other.m_showProgress;
  m_maxResults = other.m_maxResults;
  m_zipLevel = other.m_zipLevel;
  m_zipBuffer = other.m_zipBuffer;
  m_bufferSize = other.m_bufferSize;
  m_bufferAlignment = other.m_bufferAlignment;
  // Records in the command itself that the input list is not valid after the copy, as the operator
  // can only return the object.
  if (!m_inputs.IsValid()) m_valid = 0;
  return *this;
}

// Level 6, 1000 results, one stream per processor is left to the caller.
void KVX_PZipCommand::SetDefaults() {
  // The inherited settings are reset first, then those of this class.
  SetFileOpDefaults();
  m_showProgress = 1;
  m_maxResults = 1000;
  m_zipLevel = 6;
  m_zipBuffer = 49152;
  // The default size is a whole multiple of the default alignment: 65536 = 16 * 4096.
  m_bufferSize = 65536;
  m_bufferAlignment = 4096;
}

int KVX_PZipCommand::Serialize(KVX_ConfigObj* object) {
  // The direct base is bypassed, so its scan threads, stream count and throttle are written below
  // along with this class's own fields.
  if (!KVP_Command::Serialize(object)) return 0;
  int ok = object->AddField(kShowProgress, m_showProgress, 0) && object->AddField(kMaxResults, m_maxResults, 0) &&
           object->AddField(KVX_KEY_MAX_SCAN_THREADS, m_maxScanThreads, 0) &&
           object->AddField(kStreamCount, m_streamCount, 0) && m_throttle.Serialize(object) &&
           object->AddField(kZipLevel, m_zipLevel, 0) && object->AddField(kZipBuffer, m_zipBuffer, 0) &&
           object->AddField(kBufferSize, m_bufferSize, 0) && object->AddField(kBufferAlignment, m_bufferAlignment, 0);
  // The inputs are added only if all the fields before them were; a failure can leave the object
  // partly filled.
  return ok && AddInputFields(object, &m_inputs);
}

int KVX_PZipCommand::Deserialize(KVX_ConfigObj* object) {
  SetDefaults();
  if (!KVP_Command::Deserialize(object)) return 0;
  // The outcome of these reads is ignored, and no value is checked for range here.
  object->GetField(kShowProgress, &m_showProgress);
  object->GetField(kMaxResults, &m_maxResults);
  object->GetField(KVX_KEY_MAX_SCAN_THREADS, &m_maxScanThreads);
  object->GetField(kStreamCount, &m_streamCount);
  m_throttle.Deserialize(object);
  object->GetField(kZipLevel, &m_zipLevel);
  object->GetField(kZipBuffer, &m_zipBuffer);
  object->GetField(kBufferSize, &m_bufferSize);
  object->GetField(kBufferAlignment, &m_bufferAlignment);
  // Past the base part, the inputs alone decide whether reading succeeded.
  return GetInputFields(object, &m_inputs, 0);
}
