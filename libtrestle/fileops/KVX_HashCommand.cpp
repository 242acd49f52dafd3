/*
 * Holds the settings of a file-signature run and moves them to and from a configuration object.
 * Both constructors and Deserialize call SetDefaults before they touch a field, so the plain
 * members, which have no initialisers of their own, start from known values. Copy construction
 * goes on to the assignment operator, which holds the one list of fields to copy. Serialize and
 * Deserialize share the keys below, so a field added to the class belongs in SetDefaults, in the
 * assignment and in both of these.
 */
#include "libtrestle/fileops/KVX_HashCommand.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

namespace {

constexpr char kSignatureType[] = "SignatureType";
constexpr char kPerfMode[] = "HashPerfMode";
constexpr char kProcessThreads[] = "ProcessThreads";
constexpr char kSaveReport[] = "SaveReport";
constexpr char kReportType[] = "ReportType";
constexpr char kReportFile[] = "ReportFile";
constexpr char kReportTitle[] = "ReportTitle";

}  // namespace

KVX_HashCommand::KVX_HashCommand(KVP_ConfigUser* user) : KVX_FileOpCommand(user) { SetDefaults(); }

KVX_HashCommand::~KVX_HashCommand() = default;

// SetDefaults also resets what the base copy constructor has just copied; the assignment that
// follows copies the base part again, so nothing of other is lost.
KVX_HashCommand::KVX_HashCommand(const KVX_HashCommand& other) : KVX_FileOpCommand(other) {
  SetDefaults();
  *this = other;
}

KVX_HashCommand& KVX_HashCommand::operator=(const KVX_HashCommand& other) {
  if (this == &other) return *this;
  KVX_FileOpCommand::operator=(other);
  m_signatureType = other.m_signatureType;
  m_perfMode = other.m_perfMode;
  m_dirScanMode = other.m_dirScanMode;
  m_saveReport = other.m_saveReport;
  m_reportType = other.m_reportType;
  SetReportFile(other.m_reportFile);
  SetReportTitle(other.m_reportTitle);
  // An assignment has no result to return, so an input list that is not valid after the copy is
  // recorded in m_valid instead.
  if (!m_inputs.IsValid()) m_valid = 0;
  return *this;
}

// SHA-256, full speed, one hashing thread, no saved report.
void KVX_HashCommand::SetDefaults() {
  SetFileOpDefaults();
  m_signatureType = KVX_SIG_SHA256;
  m_perfMode = 0;
  m_dirScanMode = 0;
  m_saveReport = 0;
  m_reportType = 0;
  m_reportFile[0] = 0;
  m_reportTitle[0] = 0;
}

void KVX_HashCommand::SetReportFile(const char* path) {
  // A null path is stored as an empty string. The limit is the size of the whole array.
  KVX_StrnCpy(m_reportFile, path != nullptr ? path : "", sizeof(m_reportFile));
}

void KVX_HashCommand::SetReportTitle(const char* title) {
  KVX_StrnCpy(m_reportTitle, title != nullptr ? title : "", sizeof(m_reportTitle));
}

const char* KVX_HashCommand::GetSignatureName(uint32_t type) {
  switch (type) {
    case KVX_SIG_MD5:
      return "MD5";
    case KVX_SIG_SHA1:
      return "SHA-1";
    case KVX_SIG_SHA256:
      return "SHA-256";
    case KVX_SIG_SHA512:
      return "SHA-512";
    case KVX_SIG_CRC32:
      return "CRC-32";
    default:
      return "INV";
  }
}

int KVX_HashCommand::Serialize(KVX_ConfigObj* object) {
  // This calls KVP_Command and not the direct base, so the inherited thread counts and throttle
  // are written here, the stream count under the key "ProcessThreads".
  if (!KVP_Command::Serialize(object)) return 0;
  // The chain stops at the first field that fails, so after a 0 the object may hold some of the
  // fields.
  int ok = object->AddField(kSignatureType, m_signatureType, 0) && object->AddField(kPerfMode, m_perfMode, 0) &&
           m_throttle.Serialize(object) && object->AddField(kProcessThreads, m_streamCount, 0) &&
           object->AddField(KVX_KEY_MAX_SCAN_THREADS, m_maxScanThreads, 0) &&
           object->AddField(KVX_KEY_DIR_SCAN_MODE, m_dirScanMode, 0) && object->AddField(kSaveReport, m_saveReport, 0) &&
           object->AddField(kReportType, m_reportType, 0) && object->AddField(kReportFile, m_reportFile, 0) &&
           object->AddField(kReportTitle, m_reportTitle, 0);
  return ok && AddInputFields(object, &m_inputs);
}

int KVX_HashCommand::Deserialize(KVX_ConfigObj* object) {
  SetDefaults();
  if (!KVP_Command::Deserialize(object)) return 0;
  // Results of the single reads are not tested: only the base part and the inputs decide success.
  // The range of the signature type is checked later, in KVX_HashManager::Init.
  object->GetField(kSignatureType, &m_signatureType);
  object->GetField(kPerfMode, &m_perfMode);
  m_throttle.Deserialize(object);
  object->GetField(kProcessThreads, &m_streamCount);
  object->GetField(KVX_KEY_MAX_SCAN_THREADS, &m_maxScanThreads);
  object->GetField(KVX_KEY_DIR_SCAN_MODE, &m_dirScanMode);
  object->GetField(kSaveReport, &m_saveReport);
  object->GetField(kReportType, &m_reportType);
  object->GetField(kReportFile, m_reportFile, sizeof(m_reportFile));
  object->GetField(kReportTitle, m_reportTitle, sizeof(m_reportTitle));
  return GetInputFields(object, &m_inputs, 0);
}
