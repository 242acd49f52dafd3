/*
 * Holds the running record of a single server: its number, its name, how many shares and tasks
 * were counted for it, and the times of its first and last task. The counters move only when a
 * caller sets or adds to them; nothing here ties one value to another.
 */
#pragma once
// One server seen among the analysed inputs.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_InputStatsServer : public KVX_Object {
 public:
  KVX_InputStatsServer() = default;
  ~KVX_InputStatsServer() override = default;
  // Memberwise copying is enough, because the name lives in an array inside the record and no
  // member is a pointer.
  KVX_InputStatsServer(const KVX_InputStatsServer&) = default;
  KVX_InputStatsServer& operator=(const KVX_InputStatsServer&) = default;

  int IsValid() const { return m_valid; }
  uint32_t GetServerId() const { return m_serverId; }
  void SetServerId(uint32_t id) { m_serverId = id; }
  const char* GetServerName() const { return m_serverName; }
  // Cut at a UTF-8 boundary to fit 63 bytes.
  void SetServerName(const char* name);
  uint32_t GetTotalShares() const { return m_totalShares; }
  void SetTotalShares(uint32_t count) { m_totalShares = count; }
  void AddShare() { ++m_totalShares; }
  uint32_t GetTotalTasks() const { return m_totalTasks; }
  void SetTotalTasks(uint32_t count) { m_totalTasks = count; }
  void AddTask() { ++m_totalTasks; }
  uint64_t GetFirstTaskTime() const { return m_firstTaskTime; }
  void SetFirstTaskTime(uint64_t time) { m_firstTaskTime = time; }
  uint64_t GetLastTaskTime() const { return m_lastTaskTime; }
  void SetLastTaskTime(uint64_t time) { m_lastTaskTime = time; }

  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int m_valid = 1;
  // KVX_InputStats starts its numbering at 1, so the default 0 belongs to a record not yet
  // numbered.
  uint32_t m_serverId = 0;
  char m_serverName[KVX_DATE_SIZE] = {};
  uint32_t m_totalShares = 0;
  uint32_t m_totalTasks = 0;
  uint64_t m_firstTaskTime = 0;
  uint64_t m_lastTaskTime = 0;
};
