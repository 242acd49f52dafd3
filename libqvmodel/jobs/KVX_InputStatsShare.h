/*
 * Holds the running record of a single share: its own number, its name, the number of the server
 * it belongs to, a task count and the times of its first and last task. The owner keeps the counts
 * and times up to date through the setters.
 */
#pragma once
// One share seen among the analysed inputs, with the server that holds it.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_InputStatsShare : public KVX_Object {
 public:
  KVX_InputStatsShare() = default;
  ~KVX_InputStatsShare() override = default;
  KVX_InputStatsShare(const KVX_InputStatsShare&) = default;
  KVX_InputStatsShare& operator=(const KVX_InputStatsShare&) = default;

  int IsValid() const { return m_valid; }
  uint32_t GetShareId() const { return m_shareId; }
  void SetShareId(uint32_t id) { m_shareId = id; }
  const char* GetShareName() const { return m_shareName; }
  // Cut at a UTF-8 boundary to fit 259 bytes.
  void SetShareName(const char* name);
  uint32_t GetServerId() const { return m_serverId; }
  void SetServerId(uint32_t id) { m_serverId = id; }
  uint32_t GetTotalTasks() const { return m_totalTasks; }
  void SetTotalTasks(uint32_t count) { m_totalTasks = count; }
  // Adds one per call with no check for repeats, so a task with several inputs on one share must
  // be counted by the caller just once.
  void AddTask() { ++m_totalTasks; }
  uint64_t GetFirstTaskTime() const { return m_firstTaskTime; }
  void SetFirstTaskTime(uint64_t time) { m_firstTaskTime = time; }
  uint64_t GetLastTaskTime() const { return m_lastTaskTime; }
  void SetLastTaskTime(uint64_t time) { m_lastTaskTime = time; }

  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int m_valid = 1;
  uint32_t m_shareId = 0;
  char m_shareName[KVX_NAME_SIZE] = {};
  // A link by number, not by pointer, so it stays meaningful when records are copied or stored.
  uint32_t m_serverId = 0;
  uint32_t m_totalTasks = 0;
  uint64_t m_firstTaskTime = 0;
  uint64_t m_lastTaskTime = 0;
};
