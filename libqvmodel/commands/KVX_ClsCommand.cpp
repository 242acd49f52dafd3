/*
 * Holds the settings of a file classification and moves them to and from a config object.
 * SetDefaults runs in both constructors and at the start of Deserialize, so later steps overlay
 * known values. Copying is done in the assignment operator, which the copy constructor reuses. The
 * embedded copy and delete commands are full commands with child nodes of their own, and if either
 * cannot be written or read, the whole operation fails.
 */
#include "libqvmodel/commands/KVX_ClsCommand.h"

#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

namespace {

// These names are part of the stored form, used for both writing and reading; with a changed text,
// the value in commands already stored would no longer be found.
constexpr char kProcessMode[] = "ProcessMode";
constexpr char kDirScanThreads[] = "DirScanThreads";
constexpr char kFilesPerClass[] = "FilesPerClass";
constexpr char kStreamCount[] = "StreamCount";
constexpr char kPluginName[] = "PluginName";
constexpr char kCopyCommand[] = "CopyCommand";
constexpr char kDelCommand[] = "DelCommand";

}  // namespace

KVX_ClsCommand::KVX_ClsCommand(KVP_ConfigUser* user)
    : KVX_ReportCommand(user), m_copyCommand(user), m_delCommand(user) {
  // The numeric and text members declared by this class have no initialisers, so they hold no
  // defined value until this call.
  SetDefaults();
}

KVX_ClsCommand::~KVX_ClsCommand() = default;

KVX_ClsCommand::KVX_ClsCommand(const KVX_ClsCommand& other)
    : KVX_ReportCommand(other), m_copyCommand(other.m_copyCommand), m_delCommand(other.m_delCommand) {
  // Sets defined values first and then lets the assignment do the copying, so a new member needs
  // its copy line in operator= only.
  SetDefaults();
  *this = other;
}

KVX_ClsCommand& KVX_ClsCommand::operator=(const KVX_ClsCommand& other) {
  if (this == &other) return *this;
  KVX_ReportCommand::operator=(other);
  m_processMode = other.m_processMode;
  m_dirScanThreads = other.m_dirScanThreads;
  m_filesPerClass = other.m_filesPerClass;
  m_streamCount = other.m_streamCount;
  memcpy(m_actionValue, other.m_actionValue, sizeof(m_actionValue));
  memcpy(m_pluginName, other.m_pluginName, sizeof(m_pluginName));
  m_copyCommand = other.m_copyCommand;
  m_delCommand = other.m_delCommand;
  // The base assignment has already set m_valid, so this test can only clear it. A part that could
  // not be copied thus makes the whole command invalid.
  if (!m_inputs.IsValid() || !m_copyCommand.IsValid() || !m_delCommand.IsValid()) m_valid = 0;
  return *this;
}

// Classify only, four scanner threads, 100 files per class, one stream; the
// rest as every report command starts.
void KVX_ClsCommand::SetDefaults() {
  // Comes first; the lines after it set only the members this class declares.
  SetReportDefaults();
  m_processMode = 0;
  m_dirScanThreads = 4;
  m_filesPerClass = 100;
  m_streamCount = 1;
  m_actionValue[0] = 0;
  m_pluginName[0] = 0;
  // Replaced by newly built commands for the same user, so nothing from an earlier read stays in
  // the embedded ones.
  m_copyCommand = KVX_CopyCommand(m_user);
  m_delCommand = KVX_DelCommand(m_user);
}

const char* KVX_ClsCommand::GetProcessModeName(uint32_t mode) {
  static const char* const names[] = {"CLASSIFY", "LINK",   "COPY", "MOVE",     "MOVE-AND-LINK",
                                      "EXECUTE",  "DELETE", "ZIP",  "ZIP-COPY", "ZIP-MOVE"};
  // The bound follows the table by itself: with ten names, mode 9 gives "ZIP-MOVE" and mode 10
  // gives "INV".
  return mode < sizeof(names) / sizeof(names[0]) ? names[mode] : "INV";
}

void KVX_ClsCommand::SetActionValue(const char* value) { KVX_StrnCpy(m_actionValue, value, sizeof(m_actionValue)); }
void KVX_ClsCommand::SetPluginName(const char* name) { KVX_StrnCpy(m_pluginName, name, sizeof(m_pluginName)); }

int KVX_ClsCommand::Serialize(KVX_ConfigObj* object) {
  // Writes the base fields and also turns away a null object, so the lines below may use the
  // pointer. The report settings are listed here one by one, so a new one needs a line both here
  // and in Deserialize, unless the pace or delivery helpers cover it.
  if (!KVP_Command::Serialize(object)) return 0;
  // The chain stops at the first field that cannot be added; fields written before it stay in the
  // object.
  int ok =
      object->AddField(kProcessMode, m_processMode, 0) && object->AddField(kDirScanThreads, m_dirScanThreads, 0) &&
      object->AddField(KVX_KEY_DIR_SCAN_MODE, m_dirScanMode, 0) &&
      object->AddField(KVX_KEY_SORTING_MODE, m_sortingMode, 0) && object->AddField(KVX_KEY_DSC_MODE, m_dscMode, 0) &&
      object->AddField(KVX_KEY_REPORT_LEVELS, m_reportLevels, 0) &&
      object->AddField(kFilesPerClass, m_filesPerClass, 0) && object->AddField(kStreamCount, m_streamCount, 0) &&
      AddPaceFields(object) && object->AddField(KVX_KEY_LAST_TASK_ID, m_lastTaskId, 0) &&
      object->AddField(KVX_KEY_LAST_REPORT_ID, m_lastReportId, 0) &&
      object->AddField(KVX_KEY_TOTAL_FILES, m_totalFiles, 0) && object->AddField(KVX_KEY_TOTAL_SPACE, m_totalSpace, 0) &&
      object->AddField(KVX_KEY_LAST_START_DATE, m_lastStartDate, 0) &&
      object->AddField(KVX_KEY_LAST_START_TIME, m_lastStartTime, 0) &&
      object->AddField(KVX_KEY_SHOW_USERS, m_showUsers, 0) && AddDeliveryFields(object) &&
      object->AddField(KVX_KEY_REPORT_HISTORY, m_reportHistory, 0) &&
      object->AddField(KVX_KEY_EXPORT_LEVELS, m_exportLevels, 0) &&
      object->AddField(KVX_KEY_EXPORT_PER_LEVEL, m_exportPerLevel, 0) &&
      object->AddField(KVX_KEY_REPORT_TITLE, m_reportTitle, 0) &&
      object->AddField(KVX_KEY_ACTION_VALUE, m_actionValue, 0) && object->AddField(kPluginName, m_pluginName, 0) &&
      object->AddField(KVX_KEY_HOST_NAME, m_hostName, 0);
  if (!ok) return 0;
  // Each embedded command writes into a node of its own, which keeps its field names apart from
  // those of this command.
  KVX_ConfigObj* node = object->AddConfigObj(kCopyCommand);
  if (node == nullptr || !m_copyCommand.Serialize(node)) return 0;
  node = object->AddConfigObj(kDelCommand);
  if (node == nullptr || !m_delCommand.Serialize(node)) return 0;
  return AddInputFields(object, &m_inputs);
}

int KVX_ClsCommand::Deserialize(KVX_ConfigObj* object) {
  // Needed besides the reset in KVP_Command::Deserialize, which covers the base fields only;
  // without it, values from an earlier read could remain.
  SetDefaults();
  if (!KVP_Command::Deserialize(object)) return 0;
  // The results of these reads are not checked, so a missing field does not fail the read.
  object->GetField(kProcessMode, &m_processMode);
  object->GetField(kDirScanThreads, &m_dirScanThreads);
  object->GetField(KVX_KEY_DIR_SCAN_MODE, &m_dirScanMode);
  object->GetField(KVX_KEY_SORTING_MODE, &m_sortingMode);
  object->GetField(KVX_KEY_DSC_MODE, &m_dscMode);
  object->GetField(KVX_KEY_REPORT_LEVELS, &m_reportLevels);
  object->GetField(kFilesPerClass, &m_filesPerClass);
  object->GetField(kStreamCount, &m_streamCount);
  GetPaceFields(object);
  object->GetField(KVX_KEY_LAST_TASK_ID, &m_lastTaskId);
  object->GetField(KVX_KEY_LAST_REPORT_ID, &m_lastReportId);
  object->GetField(KVX_KEY_TOTAL_FILES, &m_totalFiles);
  object->GetField(KVX_KEY_TOTAL_SPACE, &m_totalSpace);
  object->GetField(KVX_KEY_LAST_START_DATE, m_lastStartDate, sizeof(m_lastStartDate));
  object->GetField(KVX_KEY_LAST_START_TIME, m_lastStartTime, sizeof(m_lastStartTime));
  object->GetField(KVX_KEY_SHOW_USERS, &m_showUsers);
  GetDeliveryFields(object);
  object->GetField(KVX_KEY_REPORT_HISTORY, &m_reportHistory);
  object->GetField(KVX_KEY_EXPORT_LEVELS, &m_exportLevels);
  object->GetField(KVX_KEY_EXPORT_PER_LEVEL, &m_exportPerLevel);
  object->GetField(KVX_KEY_REPORT_TITLE, m_reportTitle, sizeof(m_reportTitle));
  object->GetField(KVX_KEY_ACTION_VALUE, m_actionValue, sizeof(m_actionValue));
  object->GetField(kPluginName, m_pluginName, sizeof(m_pluginName));
  object->GetField(KVX_KEY_HOST_NAME, m_hostName, sizeof(m_hostName));
  KVX_ConfigObj* node = nullptr;
  // A missing node is accepted and leaves the embedded command at its defaults; a node that is
  // there but cannot be read fails the whole read.
  if (object->GetConfigObj(kCopyCommand, &node) && !m_copyCommand.Deserialize(node)) return 0;
  if (object->GetConfigObj(kDelCommand, &node) && !m_delCommand.Deserialize(node)) return 0;
  // Passing 0 for kinds switches off the range check, so an input of any numeric kind is taken.
  // The helper appends and does not clear the list itself.
  return GetInputFields(object, &m_inputs, 0);
}
