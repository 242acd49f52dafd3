/*
 * Holds the settings of a classification command on top of those every command has: processing
 * mode, scan and report options, saving and sending, results of the last run, two nested commands
 * for copying and deleting, and the inputs. The same members appear in SetDefaults, in the
 * assignment operator, in Serialize and in Deserialize, so a new setting has to be added to all
 * four. Loading starts from the defaults and puts the stored fields over them. Copy failures in
 * the nested parts are shown by m_valid.
 */
#include "libqvcore/model/commands/KVX_ClsCommand.h"

#include <charconv>
#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvcore/model/base/KVX_ConfigKeys.h"

namespace {

// Serialize and Deserialize share these keys. Changing a text means that settings stored under the
// old one are no longer found.
constexpr char kProcessMode[] = "ProcessMode";
constexpr char kDirScanThreads[] = "DirScanThreads";
constexpr char kFilesPerClass[] = "FilesPerClass";
constexpr char kStreamCount[] = "StreamCount";
constexpr char kPluginName[] = "PluginName";
constexpr char kCopyCommand[] = "CopyCommand";
constexpr char kDelCommand[] = "DelCommand";

}  // namespace

KVX_ClsCommand::KVX_ClsCommand(KVP_ConfigUser* user)
    : KVP_Command(user), m_sendReportOptions(9, 615, 64), m_copyCommand(user), m_delCommand(user) {
  SetDefaults();
}

KVX_ClsCommand::~KVX_ClsCommand() = default;

// Constructs the parts, sets the defaults and then leaves the real copying to the assignment
// operator, so the list of members to copy is kept in one place.
KVX_ClsCommand::KVX_ClsCommand(const KVX_ClsCommand& other)
    : KVP_Command(other),
      m_sendReportOptions(9, 615, 64),
      m_copyCommand(other.m_copyCommand),
      m_delCommand(other.m_delCommand) {
  SetDefaults();
  *this = other;
}

KVX_ClsCommand& KVX_ClsCommand::operator=(const KVX_ClsCommand& other) {
  if (this == &other) return *this;
  // Comes first because it also sets m_valid from the other command, which the check at the end
  // may lower; run later, it would hide a failed copy.
  KVP_Command::operator=(other);
  m_processMode = other.m_processMode;
  m_dirScanThreads = other.m_dirScanThreads;
  m_dirScanMode = other.m_dirScanMode;
  m_sortingMode = other.m_sortingMode;
  m_dscMode = other.m_dscMode;
  m_reportLevels = other.m_reportLevels;
  m_filesPerClass = other.m_filesPerClass;
  m_streamCount = other.m_streamCount;
  m_perfMode = other.m_perfMode;
  // The delays are copied as they are and not worked out from the mode, so delays set by hand
  // survive.
  m_fileDelay = other.m_fileDelay;
  m_blockDelay = other.m_blockDelay;
  m_lastTaskId = other.m_lastTaskId;
  m_lastReportId = other.m_lastReportId;
  m_totalFiles = other.m_totalFiles;
  m_totalSpace = other.m_totalSpace;
  // Whole arrays are copied, terminator included, so no length is needed.
  memcpy(m_lastStartDate, other.m_lastStartDate, sizeof(m_lastStartDate));
  memcpy(m_lastStartTime, other.m_lastStartTime, sizeof(m_lastStartTime));
  m_showUsers = other.m_showUsers;
  m_saveReport = other.m_saveReport;
  m_saveReportFormat = other.m_saveReportFormat;
  m_saveReportMode = other.m_saveReportMode;
  memcpy(m_saveReportFile, other.m_saveReportFile, sizeof(m_saveReportFile));
  m_sendReport = other.m_sendReport;
  m_sendReportFormat = other.m_sendReportFormat;
  m_sendReportMode = other.m_sendReportMode;
  memcpy(m_sendReportAddress, other.m_sendReportAddress, sizeof(m_sendReportAddress));
  m_sendReportOptions = other.m_sendReportOptions;
  m_reportHistory = other.m_reportHistory;
  m_exportLevels = other.m_exportLevels;
  m_exportPerLevel = other.m_exportPerLevel;
  memcpy(m_reportTitle, other.m_reportTitle, sizeof(m_reportTitle));
  memcpy(m_actionValue, other.m_actionValue, sizeof(m_actionValue));
  memcpy(m_pluginName, other.m_pluginName, sizeof(m_pluginName));
  memcpy(m_hostName, other.m_hostName, sizeof(m_hostName));
  m_copyCommand = other.m_copyCommand;
  m_delCommand = other.m_delCommand;
  m_inputs = other.m_inputs;
  // The list and the nested commands report a failed copy only through their own state, so it is
  // gathered here.
  if (!m_inputs.IsValid() || !m_copyCommand.IsValid() || !m_delCommand.IsValid()) m_valid = 0;
  return *this;
}

// Classify only, four scanner threads, three report levels, 100 files per
// class, full speed; no saving or sending; ten reports kept.
void KVX_ClsCommand::SetDefaults() {
  m_processMode = 0;
  m_dirScanThreads = 4;
  m_dirScanMode = 0;
  m_sortingMode = 0;
  m_dscMode = 0;
  m_reportLevels = 3;
  m_filesPerClass = 100;
  m_streamCount = 1;
  // Sets the mode and both delays together; mode 0 gives no delays.
  SetPerfMode(0);
  // No run has taken place yet, so there is neither a task nor a report to refer to.
  m_lastTaskId = KVX_NO_ID;
  m_lastReportId = KVX_NO_ID;
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_lastStartDate[0] = 0;
  m_lastStartTime[0] = 0;
  m_showUsers = 0;
  m_saveReport = 0;
  m_saveReportFormat = 0;
  m_saveReportMode = 0;
  m_saveReportFile[0] = 0;
  m_sendReport = 0;
  m_sendReportFormat = 0;
  m_sendReportMode = 0;
  m_sendReportAddress[0] = 0;
  m_sendReportOptions = KVX_EmailOptions(9, 615, 64);
  m_reportHistory = 10;
  m_exportLevels = 3;
  m_exportPerLevel = 10;
  m_reportTitle[0] = 0;
  m_actionValue[0] = 0;
  m_pluginName[0] = 0;
  m_hostName[0] = 0;
  // Assigning fresh commands resets all their settings at once. They are built for m_user, which
  // the base constructor has set by the time this runs.
  m_copyCommand = KVX_CopyCommand(m_user);
  m_delCommand = KVX_DelCommand(m_user);
  // The base members are not reset here; KVP_Command::Deserialize does that through
  // SetBaseDefaults.
  m_inputs.Clear();
}

// Sets the delays that belong to a mode: 1 gives 1 and 1, 2 gives 50 per file and 20 per block,
// anything else gives none. Delays set by hand before this call are lost. An unknown mode is kept
// as given, and GetPerfModeName shows it as "INV".
void KVX_ClsCommand::SetPerfMode(uint32_t mode) {
  m_perfMode = mode;
  m_fileDelay = mode == 1 ? 1 : mode == 2 ? 50 : 0;
  m_blockDelay = mode == 1 ? 1 : mode == 2 ? 20 : 0;
}

const char* KVX_ClsCommand::GetProcessModeName(uint32_t mode) {
  // The position in the table is the mode number, with 0 for classifying only. Since mode numbers
  // are stored, new names belong at the end; an insertion would change the meaning of saved
  // commands.
  static const char* const names[] = {"CLASSIFY", "LINK",   "COPY", "MOVE",     "MOVE-AND-LINK",
                                      "EXECUTE",  "DELETE", "ZIP",  "ZIP-COPY", "ZIP-MOVE"};
  // The bound is taken from the table itself, so it follows when a name is added.
  return mode < sizeof(names) / sizeof(names[0]) ? names[mode] : "INV";
}

// This and the setters below copy into fixed arrays and return nothing, so the caller gets no sign
// that a text was longer than the array.
void KVX_ClsCommand::SetLastStartDate(const char* date) {
  KVX_StrnCpy(m_lastStartDate, date, sizeof(m_lastStartDate));
}
void KVX_ClsCommand::SetLastStartTime(const char* time) {
  KVX_StrnCpy(m_lastStartTime, time, sizeof(m_lastStartTime));
}
void KVX_ClsCommand::SetSaveReportFile(const char* path) {
  KVX_StrnCpy(m_saveReportFile, path, sizeof(m_saveReportFile));
}
void KVX_ClsCommand::SetSendReportAddress(const char* address) {
  KVX_StrnCpy(m_sendReportAddress, address, sizeof(m_sendReportAddress));
}
void KVX_ClsCommand::SetReportTitle(const char* title) { KVX_StrnCpy(m_reportTitle, title, sizeof(m_reportTitle)); }
void KVX_ClsCommand::SetActionValue(const char* value) { KVX_StrnCpy(m_actionValue, value, sizeof(m_actionValue)); }
void KVX_ClsCommand::SetPluginName(const char* name) { KVX_StrnCpy(m_pluginName, name, sizeof(m_pluginName)); }
void KVX_ClsCommand::SetHostName(const char* name) { KVX_StrnCpy(m_hostName, name, sizeof(m_hostName)); }

int KVX_ClsCommand::Serialize(KVX_ConfigObj* object) {
  // The base writes its fields first and also turns away a null object, so the calls below need no
  // test of their own.
  if (!KVP_Command::Serialize(object)) return 0;
  // The chain stops at the first field that cannot be added. The object then holds only part of
  // the command and should be dropped by the caller.
  int ok =
      object->AddField(kProcessMode, m_processMode, 0) && object->AddField(kDirScanThreads, m_dirScanThreads, 0) &&
      object->AddField(KVX_KEY_DIR_SCAN_MODE, m_dirScanMode, 0) &&
      object->AddField(KVX_KEY_SORTING_MODE, m_sortingMode, 0) && object->AddField(KVX_KEY_DSC_MODE, m_dscMode, 0) &&
      object->AddField(KVX_KEY_REPORT_LEVELS, m_reportLevels, 0) &&
      object->AddField(kFilesPerClass, m_filesPerClass, 0) && object->AddField(kStreamCount, m_streamCount, 0) &&
      object->AddField(KVX_KEY_PERF_MODE, m_perfMode, 0) && object->AddField(KVX_KEY_FILE_DELAY, m_fileDelay, 0) &&
      object->AddField(KVX_KEY_BLOCK_DELAY, m_blockDelay, 0) &&
      object->AddField(KVX_KEY_LAST_TASK_ID, m_lastTaskId, 0) &&
      object->AddField(KVX_KEY_LAST_REPORT_ID, m_lastReportId, 0) &&
      object->AddField(KVX_KEY_TOTAL_FILES, m_totalFiles, 0) && object->AddField(KVX_KEY_TOTAL_SPACE, m_totalSpace, 0) &&
      object->AddField(KVX_KEY_LAST_START_DATE, m_lastStartDate, 0) &&
      object->AddField(KVX_KEY_LAST_START_TIME, m_lastStartTime, 0) &&
      object->AddField(KVX_KEY_SHOW_USERS, m_showUsers, 0) && object->AddField(KVX_KEY_SAVE_REPORT, m_saveReport, 0) &&
      object->AddField(KVX_KEY_SAVE_REPORT_FORMAT, m_saveReportFormat, 0) &&
      object->AddField(KVX_KEY_SAVE_REPORT_MODE, m_saveReportMode, 0) &&
      object->AddField(KVX_KEY_SAVE_REPORT_FILE, m_saveReportFile, 0) &&
      object->AddField(KVX_KEY_SEND_REPORT, m_sendReport, 0) &&
      object->AddField(KVX_KEY_SEND_REPORT_FORMAT, m_sendReportFormat, 0) &&
      object->AddField(KVX_KEY_SEND_REPORT_MODE, m_sendReportMode, 0) &&
      object->AddField(KVX_KEY_SEND_REPORT_ADDRESS, m_sendReportAddress, 0);
  if (!ok) return 0;
  // The options get a node of their own, which keeps their keys apart from those of the command.
  // The copy and delete commands below are stored in the same way.
  KVX_ConfigObj* node = object->AddConfigObj(KVX_KEY_SEND_REPORT_OPTIONS);
  if (node == nullptr || !m_sendReportOptions.Serialize(node)) return 0;
  ok = object->AddField(KVX_KEY_REPORT_HISTORY, m_reportHistory, 0) &&
       object->AddField(KVX_KEY_EXPORT_LEVELS, m_exportLevels, 0) &&
       object->AddField(KVX_KEY_EXPORT_PER_LEVEL, m_exportPerLevel, 0) &&
       object->AddField(KVX_KEY_REPORT_TITLE, m_reportTitle, 0) &&
       object->AddField(KVX_KEY_ACTION_VALUE, m_actionValue, 0) && object->AddField(kPluginName, m_pluginName, 0) &&
       object->AddField(KVX_KEY_HOST_NAME, m_hostName, 0);
  if (!ok) return 0;
  node = object->AddConfigObj(kCopyCommand);
  if (node == nullptr || !m_copyCommand.Serialize(node)) return 0;
  node = object->AddConfigObj(kDelCommand);
  if (node == nullptr || !m_delCommand.Serialize(node)) return 0;
  node = object->AddConfigObj(KVX_KEY_INPUTS);
  if (node == nullptr) return 0;
  // Uses the layout of KVP_Command::AddInputFields: the location is the field's name, the kind its
  // value, and a null location becomes an empty name.
  for (KVX_InputList::Item* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext())
    if (!node->AddField(item->GetName() != nullptr ? item->GetName() : "", item->GetPayload(), 0)) return 0;
  return 1;
}

int KVX_ClsCommand::Deserialize(KVX_ConfigObj* object) {
  // Clears what an earlier load or the user has set, so that old inputs or nested commands are not
  // mixed with the loaded ones.
  SetDefaults();
  // Fails on a null object before it is used below; the command is then left with its defaults.
  if (!KVP_Command::Deserialize(object)) return 0;
  // The results of these reads are not checked, so an object that lacks some of the keys still
  // loads.
  object->GetField(kProcessMode, &m_processMode);
  object->GetField(kDirScanThreads, &m_dirScanThreads);
  object->GetField(KVX_KEY_DIR_SCAN_MODE, &m_dirScanMode);
  object->GetField(KVX_KEY_SORTING_MODE, &m_sortingMode);
  object->GetField(KVX_KEY_DSC_MODE, &m_dscMode);
  object->GetField(KVX_KEY_REPORT_LEVELS, &m_reportLevels);
  object->GetField(kFilesPerClass, &m_filesPerClass);
  object->GetField(kStreamCount, &m_streamCount);
  // The mode sets the delays; stored delays that differ were set by hand.
  uint32_t mode = 0;
  // Must come before the delays are read. With mode 2 and a stored file delay of 10, SetPerfMode
  // gives 50 and the next read makes it 10; in the other order the 50 would win.
  if (object->GetField(KVX_KEY_PERF_MODE, &mode)) SetPerfMode(mode);
  object->GetField(KVX_KEY_FILE_DELAY, &m_fileDelay);
  object->GetField(KVX_KEY_BLOCK_DELAY, &m_blockDelay);
  object->GetField(KVX_KEY_LAST_TASK_ID, &m_lastTaskId);
  object->GetField(KVX_KEY_LAST_REPORT_ID, &m_lastReportId);
  object->GetField(KVX_KEY_TOTAL_FILES, &m_totalFiles);
  object->GetField(KVX_KEY_TOTAL_SPACE, &m_totalSpace);
  // The text reads pass the size of the array, which bounds what is copied into the command.
  object->GetField(KVX_KEY_LAST_START_DATE, m_lastStartDate, sizeof(m_lastStartDate));
  object->GetField(KVX_KEY_LAST_START_TIME, m_lastStartTime, sizeof(m_lastStartTime));
  object->GetField(KVX_KEY_SHOW_USERS, &m_showUsers);
  object->GetField(KVX_KEY_SAVE_REPORT, &m_saveReport);
  object->GetField(KVX_KEY_SAVE_REPORT_FORMAT, &m_saveReportFormat);
  object->GetField(KVX_KEY_SAVE_REPORT_MODE, &m_saveReportMode);
  object->GetField(KVX_KEY_SAVE_REPORT_FILE, m_saveReportFile, sizeof(m_saveReportFile));
  object->GetField(KVX_KEY_SEND_REPORT, &m_sendReport);
  object->GetField(KVX_KEY_SEND_REPORT_FORMAT, &m_sendReportFormat);
  object->GetField(KVX_KEY_SEND_REPORT_MODE, &m_sendReportMode);
  object->GetField(KVX_KEY_SEND_REPORT_ADDRESS, m_sendReportAddress, sizeof(m_sendReportAddress));
  KVX_ConfigObj* node = nullptr;
  // Options that cannot be read do not fail the load, unlike the nested commands below.
  if (object->GetConfigObj(KVX_KEY_SEND_REPORT_OPTIONS, &node)) m_sendReportOptions.Deserialize(node);
  object->GetField(KVX_KEY_REPORT_HISTORY, &m_reportHistory);
  object->GetField(KVX_KEY_EXPORT_LEVELS, &m_exportLevels);
  object->GetField(KVX_KEY_EXPORT_PER_LEVEL, &m_exportPerLevel);
  object->GetField(KVX_KEY_REPORT_TITLE, m_reportTitle, sizeof(m_reportTitle));
  object->GetField(KVX_KEY_ACTION_VALUE, m_actionValue, sizeof(m_actionValue));
  object->GetField(kPluginName, m_pluginName, sizeof(m_pluginName));
  object->GetField(KVX_KEY_HOST_NAME, m_hostName, sizeof(m_hostName));
  // A missing node is accepted and leaves the default command in place; a node that is there but
  // cannot be read fails the whole load.
  if (object->GetConfigObj(kCopyCommand, &node) && !m_copyCommand.Deserialize(node)) return 0;
  if (object->GetConfigObj(kDelCommand, &node) && !m_delCommand.Deserialize(node)) return 0;
  if (object->GetConfigObj(KVX_KEY_INPUTS, &node)) {
    for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
      // Inputs are plain fields, so a nested node among them is passed over.
      if (field->GetType() != KVX_FIELD_TYPE_LEAF) continue;
      const char* value = field->GetValue();
      const char* end = value + strlen(value);
      uint32_t kind = 0;
      std::from_chars_result result = std::from_chars(value, end, kind);
      // Only a whole decimal number that fits 32 bits is taken as a kind: "7" passes, while "",
      // "7a" and "4294967296" are skipped. There is no upper limit on the kind here, as there can
      // be in GetInputFields.
      if (value == end || result.ec != std::errc() || result.ptr != end) continue;
      const char* location = field->GetName();
      // An empty name stands for an input without a location and goes back to null, the reverse of
      // Serialize. An input that cannot be added fails the load, and those added before it remain.
      if (!AddInput(kind, location[0] != 0 ? location : nullptr)) return 0;
    }
  }
  return 1;
}
