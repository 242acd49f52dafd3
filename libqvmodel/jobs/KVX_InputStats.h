#pragma once
// What the server's analyses have covered so far: the newest tasks, every
// server and share seen among the inputs, and overall totals. The lists own
// their records.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/jobs/KVX_InputStatsServer.h"
#include "libqvmodel/jobs/KVX_InputStatsShare.h"
#include "libqvmodel/jobs/KVX_InputStatsTask.h"

class KVX_ConfigObj;

constexpr uint32_t KVX_INPUT_STATS_MAX_TASKS = 1000;

class KVX_InputStats : public KVX_Object {
 public:
  KVX_InputStats();
  ~KVX_InputStats() override;
  // Copies own their records: nothing is shared with the source.
  KVX_InputStats(const KVX_InputStats& other);
  KVX_InputStats& operator=(const KVX_InputStats& other);

  int IsValid() const { return m_valid; }
  KVX_List<KVX_InputStatsTask*>* GetTasks() { return &m_tasks; }
  KVX_List<KVX_InputStatsServer*>* GetServers() { return &m_servers; }
  KVX_List<KVX_InputStatsShare*>* GetShares() { return &m_shares; }
  uint32_t GetTotalServers() const { return m_servers.Count(); }
  uint32_t GetTotalShares() const { return m_shares.Count(); }
  uint32_t GetTotalTasks() const { return m_totalTasks; }
  void SetTotalTasks(uint32_t count) { m_totalTasks = count; }
  uint64_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint64_t files) { m_totalFiles = files; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }
  uint64_t GetFirstTaskTime() const { return m_firstTaskTime; }
  void SetFirstTaskTime(uint64_t time) { m_firstTaskTime = time; }
  uint64_t GetLastTaskTime() const { return m_lastTaskTime; }
  void SetLastTaskTime(uint64_t time) { m_lastTaskTime = time; }

  // Records one finished task over its inputs (item names are paths; shares
  // are written "//host/share/..."), with its totals. Servers and shares are
  // matched ignoring ASCII case. The newest 1000 task records stay.
  int Update(KVX_List<uint32_t>* inputs, uint64_t files, uint64_t space);
  // Frees every record and zeroes the totals.
  int ClearAll();

  int Serialize(KVX_ConfigObj* object) const;
  // Replaces the whole content.
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int CopyFrom(const KVX_InputStats& other);
  KVX_InputStatsServer* FindServer(const char* name) const;
  KVX_InputStatsShare* FindShare(uint32_t serverId, const char* name) const;
  void TrimTasks();

  int m_valid = 1;
  KVX_List<KVX_InputStatsTask*> m_tasks;
  KVX_List<KVX_InputStatsServer*> m_servers;
  KVX_List<KVX_InputStatsShare*> m_shares;
  uint32_t m_nextServerId = 1;
  uint32_t m_nextShareId = 1;
  uint32_t m_value = 0;
  uint32_t m_totalTasks = 0;
  uint64_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  uint64_t m_firstTaskTime = 0;
  uint64_t m_lastTaskTime = 0;
};
