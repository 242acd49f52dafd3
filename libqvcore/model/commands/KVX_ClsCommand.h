/*
 * Holds the settings and last-run figures of one classification command, ready to be stored in and
 * read back from a config object. Most accessors are plain reads and writes of one field, with no
 * range check, so a caller passes values that are already valid. The command has inputs and delays
 * of its own, apart from those of the embedded copy command, whose metadata flags decide whether
 * root is needed. Code that runs the action reaches the embedded commands through pointers into
 * this object, so they stay valid only while it lives.
 */
#pragma once
// A file classification: which inputs to scan, the plug-in module that
// classifies, the report to build, keep, save and send, and an optional
// action on the classified files (link, copy, move, delete, zip, execute),
// carried out through the embedded copy and delete commands.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvcore/model/base/KVX_EmailOptions.h"
#include "libqvcore/model/commands/KVP_Command.h"
#include "libqvcore/model/commands/KVX_CopyCommand.h"
#include "libqvcore/model/commands/KVX_DelCommand.h"

class KVX_ClsCommand : public KVP_Command {
 public:
  explicit KVX_ClsCommand(KVP_ConfigUser* user);
  ~KVX_ClsCommand() override;
  KVX_ClsCommand(const KVX_ClsCommand& other);
  KVX_ClsCommand& operator=(const KVX_ClsCommand& other);

  int Serialize(KVX_ConfigObj* object) override;
  // Reading starts from the defaults.
  int Deserialize(KVX_ConfigObj* object) override;
  // Stores mode; 1 gives file and block delay 1 and 1, 2 gives 50 and 20,
  // any other mode 0 and 0.
  void SetPerfMode(uint32_t mode) override;
  // The mode and the two delays are separate fields, so this returns the last mode stored even
  // after a delay was changed by hand.
  uint32_t GetPerfMode() const override { return m_perfMode; }
  uint32_t GetFileDelay() const override { return m_fileDelay; }
  uint32_t GetBlockDelay() const override { return m_blockDelay; }
  // Call this after SetPerfMode, which writes both delays again. For example, SetPerfMode(1) and
  // then SetFileDelay(30) leaves mode 1 with delays 30 and 1; in the reverse order the 30 is lost.
  // The embedded copy command keeps its own delays, which this does not touch.
  void SetFileDelay(uint32_t delay) { m_fileDelay = delay; }
  void SetBlockDelay(uint32_t delay) { m_blockDelay = delay; }

  uint32_t GetProcessMode() const { return m_processMode; }
  // Stores the number as given. A value above 9 is kept and shows up only as "INV" in the mode's
  // name.
  void SetProcessMode(uint32_t mode) { m_processMode = mode; }
  // "CLASSIFY", "LINK", "COPY", "MOVE", "MOVE-AND-LINK", "EXECUTE", "DELETE",
  // "ZIP", "ZIP-COPY", "ZIP-MOVE" for 0 to 9, "INV" otherwise.
  static const char* GetProcessModeName(uint32_t mode);
  // Looks up this command's own mode through the static overload: mode 3 gives "MOVE", mode 12
  // gives "INV".
  const char* GetProcessModeName() const { return GetProcessModeName(m_processMode); }
  uint32_t GetDirScanThreads() const { return m_dirScanThreads; }
  void SetDirScanThreads(uint32_t count) { m_dirScanThreads = count; }
  uint32_t GetDirScanMode() const { return m_dirScanMode; }
  void SetDirScanMode(uint32_t mode) { m_dirScanMode = mode; }
  uint32_t GetSortingMode() const { return m_sortingMode; }
  void SetSortingMode(uint32_t mode) { m_sortingMode = mode; }
  uint32_t GetDscMode() const { return m_dscMode; }
  void SetDscMode(uint32_t mode) { m_dscMode = mode; }
  uint32_t GetReportLevels() const { return m_reportLevels; }
  void SetReportLevels(uint32_t levels) { m_reportLevels = levels; }
  uint32_t GetFilesPerClass() const { return m_filesPerClass; }
  void SetFilesPerClass(uint32_t count) { m_filesPerClass = count; }
  uint32_t GetStreamCount() const { return m_streamCount; }
  void SetStreamCount(uint32_t count) { m_streamCount = count; }
  uint32_t GetLastTaskId() const { return m_lastTaskId; }
  void SetLastTaskId(uint32_t id) { m_lastTaskId = id; }
  uint32_t GetLastReportId() const { return m_lastReportId; }
  void SetLastReportId(uint32_t id) { m_lastReportId = id; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t files) { m_totalFiles = files; }
  // Kept in 64 bits, unlike the file count, because a 32-bit total would wrap at 4294967296.
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }
  // Points into this object's buffer, like the other text getters here: the caller must not free
  // it, and its text changes with the next set or read of the command.
  const char* GetLastStartDate() const { return m_lastStartDate; }
  void SetLastStartDate(const char* date);
  const char* GetLastStartTime() const { return m_lastStartTime; }
  void SetLastStartTime(const char* time);
  int GetShowUsers() const { return m_showUsers; }
  void SetShowUsers(int flag) { m_showUsers = flag; }
  int GetSaveReport() const { return m_saveReport; }
  // Changes the flag alone. Format, mode and file path keep their values, so switching saving off
  // and on again loses no settings.
  void SetSaveReport(int flag) { m_saveReport = flag; }
  uint32_t GetSaveReportFormat() const { return m_saveReportFormat; }
  void SetSaveReportFormat(uint32_t format) { m_saveReportFormat = format; }
  uint32_t GetSaveReportMode() const { return m_saveReportMode; }
  void SetSaveReportMode(uint32_t mode) { m_saveReportMode = mode; }
  const char* GetSaveReportFile() const { return m_saveReportFile; }
  void SetSaveReportFile(const char* path);
  int GetSendReport() const { return m_sendReport; }
  // Independent of the save flag: a report can be sent without being saved, and the address and
  // options survive while sending is off.
  void SetSendReport(int flag) { m_sendReport = flag; }
  uint32_t GetSendReportFormat() const { return m_sendReportFormat; }
  void SetSendReportFormat(uint32_t format) { m_sendReportFormat = format; }
  uint32_t GetSendReportMode() const { return m_sendReportMode; }
  void SetSendReportMode(uint32_t mode) { m_sendReportMode = mode; }
  const char* GetSendReportAddress() const { return m_sendReportAddress; }
  void SetSendReportAddress(const char* address);
  // Gives the embedded options for editing in place; a change through the pointer is a change to
  // this command and needs no set call afterwards.
  KVX_EmailOptions* GetSendReportOptions() { return &m_sendReportOptions; }
  uint32_t GetReportHistory() const { return m_reportHistory; }
  void SetReportHistory(uint32_t history) { m_reportHistory = history; }
  uint32_t GetExportLevels() const { return m_exportLevels; }
  void SetExportLevels(uint32_t levels) { m_exportLevels = levels; }
  uint32_t GetExportPerLevel() const { return m_exportPerLevel; }
  void SetExportPerLevel(uint32_t count) { m_exportPerLevel = count; }
  const char* GetReportTitle() const { return m_reportTitle; }
  void SetReportTitle(const char* title);
  // The argument of the process mode's action (destination, command line).
  const char* GetActionValue() const { return m_actionValue; }
  void SetActionValue(const char* value);
  const char* GetPluginName() const { return m_pluginName; }
  void SetPluginName(const char* name);
  const char* GetHostName() const { return m_hostName; }
  void SetHostName(const char* name);
  // Edits through this pointer act on the embedded command itself. Its input list and delays are
  // not those of the classification, so filling one does not fill the other.
  KVX_CopyCommand* GetCopyCommand() { return &m_copyCommand; }
  KVX_DelCommand* GetDelCommand() { return &m_delCommand; }
  // Has no matching setter here; change the flags through GetCopyCommand(). They also decide
  // AreAdminPrivilegesRequired, whatever the process mode is: the privileged bits add up to 0x2a,
  // so 0x48 shares bit 0x8 with them and gives 1, while 0xc0 shares none and gives 0.
  uint32_t GetCopyMetaData() const { return m_copyCommand.GetCopyMetaData(); }
  KVX_InputList* GetInputs() { return &m_inputs; }
  const KVX_InputList* GetInputs() const { return &m_inputs; }
  // Appends an input of that kind named path; 1 or 0.
  int AddInput(uint32_t kind, const char* path) { return m_inputs.AddItemToTail(kind, path); }
  // Passes on the result of AddInput, so a caller must check for 0, which means the folder was not
  // added.
  int AddInputDir(const char* path) { return AddInput(KVX_INPUT_DIRECTORY, path); }

  // As the embedded copy command: nonzero when its metadata needs root.
  int AreAdminPrivilegesRequired() const { return m_copyCommand.AreAdminPrivilegesRequired(); }

 private:
  // The numbers and text buffers below have no initializers, so a new field needs its starting
  // value set here, and a place in copying, writing and reading too.
  void SetDefaults();

  uint32_t m_processMode;
  uint32_t m_dirScanThreads;
  uint32_t m_dirScanMode;
  uint32_t m_sortingMode;
  uint32_t m_dscMode;
  uint32_t m_reportLevels;
  uint32_t m_filesPerClass;
  uint32_t m_streamCount;
  uint32_t m_perfMode;
  // Written by SetPerfMode together with the block delay, or singly by its own setter.
  uint32_t m_fileDelay;
  uint32_t m_blockDelay;
  uint32_t m_lastTaskId;
  uint32_t m_lastReportId;
  uint32_t m_totalFiles;
  uint64_t m_totalSpace;
  char m_lastStartDate[KVX_DATE_SIZE];
  char m_lastStartTime[KVX_DATE_SIZE];
  int m_showUsers;
  int m_saveReport;
  uint32_t m_saveReportFormat;
  uint32_t m_saveReportMode;
  char m_saveReportFile[KVX_PATH_SIZE];
  int m_sendReport;
  uint32_t m_sendReportFormat;
  uint32_t m_sendReportMode;
  char m_sendReportAddress[KVX_NAME_SIZE];
  KVX_EmailOptions m_sendReportOptions;
  uint32_t m_reportHistory;
  uint32_t m_exportLevels;
  uint32_t m_exportPerLevel;
  char m_reportTitle[KVX_NAME_SIZE];
  char m_actionValue[KVX_PATH_SIZE];
  char m_pluginName[KVX_NAME_SIZE];
  char m_hostName[KVX_NAME_SIZE];
  // Held by value, so it is built, copied and destroyed with this object. KVX_CopyCommand has no
  // default constructor, so the constructors of this class must name it in their initializer
  // lists.
  KVX_CopyCommand m_copyCommand;
  KVX_DelCommand m_delCommand;
  KVX_InputList m_inputs;
};
