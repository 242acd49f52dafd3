#pragma once
// A disk space monitor: a path checked every so often, with the actions to
// take when its free space crosses their limits. The engine that checks it
// fills the run-time state (status, sizes, times, errors).
#include <cstdint>
#include <string>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"

class KVX_ConfigObj;

// Actions of one space monitor.
constexpr uint32_t KVX_SPACE_MON_MAX_ACTIONS = 256;

class KVX_SpaceMon : public KVX_Object {
 public:
  // Enabled, idle (10), checked every 5 minutes, never disabled by errors.
  KVX_SpaceMon();
  ~KVX_SpaceMon() override;
  KVX_SpaceMon(const KVX_SpaceMon& other);
  KVX_SpaceMon& operator=(const KVX_SpaceMon& other);

  int IsValid() const { return m_valid; }
  uint32_t GetMonitorId() const { return m_monitorId; }
  void SetMonitorId(uint32_t id) { m_monitorId = id; }
  int IsEnabled() const { return m_enabled; }
  void SetEnabled(int flag) { m_enabled = flag; }
  const char* GetPath() const { return m_path; }
  void SetPath(const char* path);
  // Seconds between checks.
  uint32_t GetFrequency() const { return m_frequency; }
  void SetFrequency(uint32_t minutes) { m_frequency = minutes; }
  int GetAutoDisable() const { return m_autoDisable; }
  void SetAutoDisable(int flag) { m_autoDisable = flag; }
  uint32_t GetMaxErrorCount() const { return m_maxErrorCount; }
  void SetMaxErrorCount(uint32_t count) { m_maxErrorCount = count; }
  // 1 when the sizes are current.
  uint32_t GetStatus() const { return m_status; }
  void SetStatus(uint32_t status) { m_status = status; }
  // 1 normal, 4 warning, 5 error; any other value shows as idle.
  uint32_t GetRepStatus() const { return m_repStatus; }
  void SetRepStatus(uint32_t status) { m_repStatus = status; }
  const char* GetStatusString() const { return m_statusString; }
  void SetStatusString(const char* text);
  uint64_t GetUpdateTime() const { return m_updateTime; }
  void SetUpdateTime(uint64_t time) { m_updateTime = time; }
  uint64_t GetTotalDiskSpace() const { return m_totalDiskSpace; }
  void SetTotalDiskSpace(uint64_t bytes) { m_totalDiskSpace = bytes; }
  uint64_t GetFreeDiskSpace() const { return m_freeDiskSpace; }
  void SetFreeDiskSpace(uint64_t bytes) { m_freeDiskSpace = bytes; }
  // The blocks in use (as df counts them); a record without it had total - free.
  uint64_t GetUsedDiskSpace() const { return m_usedDiskSpace; }
  void SetUsedDiskSpace(uint64_t bytes) { m_usedDiskSpace = bytes; }
  // The file system measured (its device number), 0 before a check: monitors
  // of one file system count its space once.
  uint64_t GetDevice() const { return m_device; }
  void SetDevice(uint64_t device) { m_device = device; }
  double GetFreeSpacePercent() const { return m_freeSpacePercent; }
  void SetFreeSpacePercent(double percent) { m_freeSpacePercent = percent; }
  uint32_t GetErrorCount() const { return m_errorCount; }
  void SetErrorCount(uint32_t count) { m_errorCount = count; }
  void AddError() { ++m_errorCount; }
  int GetReadOnly() const { return m_readOnly; }
  void SetReadOnly(int flag) { m_readOnly = flag; }
  // Item id = action id; the monitor owns its actions.
  KVX_List<KVX_SpaceMonAction*>* GetActionList() { return &m_actions; }
  const KVX_List<KVX_SpaceMonAction*>* GetActionList() const { return &m_actions; }
  int GetAction(uint32_t actionId, KVX_SpaceMonAction** out) const { return m_actions.GetItem(actionId, out); }
  uint32_t GetActionCount() const { return m_actions.Count(); }

  // Appends an action under the monitor's next action id (written to it);
  // the monitor owns it from then on. On failure the caller keeps it.
  int AddAction(KVX_SpaceMonAction* action);

  // The definition (KVX_SPACE_MON_DEFINITION); the run-time form adds
  // status, sizes, times, errors and the actions' trigger state, the stored
  // form only the actions' trigger state.
  int Serialize(KVX_ConfigObj* object, int runTime) const;
  // The definition from its defaults up; run-time state is read only in the
  // run-time form, otherwise the monitor's own stays. The actions' trigger
  // state is read in the run-time and stored forms; from a definition an
  // action keeps its trigger state when the object still holds it by id.
  // An id already held stays.
  int Deserialize(const KVX_ConfigObj* object, int runTime);
  // "" when a stored monitor holds at most KVX_SPACE_MON_MAX_ACTIONS actions;
  // else the sentence that refuses it. Counted on the object, before it is read.
  static std::string JudgeObject(const KVX_ConfigObj* object);

  // The server's mark of what the monitor defines (its definition form),
  // not of its readings: it changes with every change a window could undo.
  std::string DefinitionMark() const;
  // The mark of the monitor a window read ("DefinitionMark" of the reply);
  // the client sends it back with the monitor ("BasedOnMark") and the
  // server refuses a monitor read before another change of it. Never stored.
  const std::string& GetReadMark() const { return m_readMark; }
  void SetReadMark(const std::string& mark) { m_readMark = mark; }

 private:
  void SetDefinitionDefaults();
  void DestroyActions();
  int CopyActionsFrom(const KVX_SpaceMon& other);

  int m_valid = 1;
  uint32_t m_monitorId = KVX_NO_ID;
  int m_enabled;
  // Paths as long as the platform's.
  char m_path[KVX_PATH_SIZE];
  uint32_t m_frequency;
  int m_autoDisable;
  uint32_t m_maxErrorCount;
  uint32_t m_status = 10;
  uint32_t m_repStatus = 0;
  char m_statusString[KVX_NAME_SIZE] = {};
  uint64_t m_updateTime = 0;
  uint64_t m_totalDiskSpace = 0;
  uint64_t m_freeDiskSpace = 0;
  uint64_t m_usedDiskSpace = 0;
  uint64_t m_device = 0;
  double m_freeSpacePercent = 0;
  uint32_t m_errorCount = 0;
  int m_readOnly = 0;
  KVX_List<KVX_SpaceMonAction*> m_actions;
  std::string m_readMark;
};
