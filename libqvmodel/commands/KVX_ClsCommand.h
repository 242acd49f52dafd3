#pragma once
// A file classification: which inputs to scan, the plug-in module that
// classifies, the report to build, keep, save and send, and an optional
// action on the classified files (link, copy, move, delete, zip, execute),
// carried out through the embedded copy and delete commands.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libqvmodel/commands/KVX_ReportCommand.h"

class KVX_ClsCommand : public KVX_ReportCommand {
 public:
  explicit KVX_ClsCommand(KVP_ConfigUser* user);
  ~KVX_ClsCommand() override;
  KVX_ClsCommand(const KVX_ClsCommand& other);
  KVX_ClsCommand& operator=(const KVX_ClsCommand& other);

  int Serialize(KVX_ConfigObj* object) override;
  // Reading starts from the defaults.
  int Deserialize(KVX_ConfigObj* object) override;

  uint32_t GetProcessMode() const { return m_processMode; }
  void SetProcessMode(uint32_t mode) { m_processMode = mode; }
  // "CLASSIFY", "LINK", "COPY", "MOVE", "MOVE-AND-LINK", "EXECUTE", "DELETE",
  // "ZIP", "ZIP-COPY", "ZIP-MOVE" for 0 to 9, "INV" otherwise.
  static const char* GetProcessModeName(uint32_t mode);
  const char* GetProcessModeName() const { return GetProcessModeName(m_processMode); }
  uint32_t GetDirScanThreads() const { return m_dirScanThreads; }
  void SetDirScanThreads(uint32_t count) { m_dirScanThreads = count; }
  uint32_t GetFilesPerClass() const { return m_filesPerClass; }
  void SetFilesPerClass(uint32_t count) { m_filesPerClass = count; }
  uint32_t GetStreamCount() const { return m_streamCount; }
  void SetStreamCount(uint32_t count) { m_streamCount = count; }
  // The argument of the process mode's action (destination, command line).
  const char* GetActionValue() const { return m_actionValue; }
  void SetActionValue(const char* value);
  const char* GetPluginName() const { return m_pluginName; }
  void SetPluginName(const char* name);
  KVX_CopyCommand* GetCopyCommand() { return &m_copyCommand; }
  KVX_DelCommand* GetDelCommand() { return &m_delCommand; }
  uint32_t GetCopyMetaData() const { return m_copyCommand.GetCopyMetaData(); }

  // As the embedded copy command: nonzero when its metadata needs root.
  int AreAdminPrivilegesRequired() const { return m_copyCommand.AreAdminPrivilegesRequired(); }

 private:
  void SetDefaults();

  uint32_t m_processMode;
  uint32_t m_dirScanThreads;
  uint32_t m_filesPerClass;
  uint32_t m_streamCount;
  char m_actionValue[KVX_PATH_SIZE];
  char m_pluginName[KVX_NAME_SIZE];
  KVX_CopyCommand m_copyCommand;
  KVX_DelCommand m_delCommand;
};
