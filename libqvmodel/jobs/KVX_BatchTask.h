#pragma once
// One task of a batch command's run: one analysis command on one host (all
// its shares, or one of them). Item name of a share = the share's name.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_BatchTask : public KVX_Object {
 public:
  // Pending (14), not started (no process task, command or report).
  KVX_BatchTask();
  ~KVX_BatchTask() override;
  KVX_BatchTask(const KVX_BatchTask& other);
  KVX_BatchTask& operator=(const KVX_BatchTask& other);

  int IsValid() const { return m_valid; }
  uint32_t GetBatchTaskId() const { return m_batchTaskId; }
  void SetBatchTaskId(uint32_t id) { m_batchTaskId = id; }
  uint32_t GetProcessTaskId() const { return m_processTaskId; }
  void SetProcessTaskId(uint32_t id) { m_processTaskId = id; }
  uint32_t GetProcessStatus() const { return m_processStatus; }
  void SetProcessStatus(uint32_t status) { m_processStatus = status; }
  uint32_t GetBatchCommandId() const { return m_batchCommandId; }
  void SetBatchCommandId(uint32_t id) { m_batchCommandId = id; }
  uint32_t GetProcessCommandId() const { return m_processCommandId; }
  void SetProcessCommandId(uint32_t id) { m_processCommandId = id; }
  uint32_t GetReportId() const { return m_reportId; }
  void SetReportId(uint32_t id) { m_reportId = id; }
  uint32_t GetParentCommandId() const { return m_parentCommandId; }
  void SetParentCommandId(uint32_t id) { m_parentCommandId = id; }
  const char* GetParentCommandName() const { return m_parentCommandName; }
  void SetParentCommandName(const char* name);
  uint32_t GetHostId() const { return m_hostId; }
  void SetHostId(uint32_t id) { m_hostId = id; }
  const char* GetHostName() const { return m_hostName; }
  void SetHostName(const char* name);
  KVX_List<uint32_t>* GetShareList() { return &m_shares; }
  const KVX_List<uint32_t>* GetShareList() const { return &m_shares; }
  uint32_t GetShareCount() const { return m_shareCount; }
  void SetShareCount(uint32_t count) { m_shareCount = count; }

  // Appends a share and counts it; *id (may be null) gets its number. 0 for
  // a null or empty name.
  int AddShare(const char* name, uint32_t* id);
  // 1 for the final states 0, 1, 17, 22 and 24.
  int IsCompleted() const;

  // withShares: also the share names (the share count always travels).
  int Serialize(KVX_ConfigObj* object, int withShares) const;
  int Deserialize(const KVX_ConfigObj* object);

 private:
  void SetDefaults();

  int m_valid = 1;
  uint32_t m_batchTaskId;
  uint32_t m_processTaskId;
  uint32_t m_processStatus;
  uint32_t m_batchCommandId;
  uint32_t m_processCommandId;
  uint32_t m_reportId;
  uint32_t m_parentCommandId;
  char m_parentCommandName[KVX_NAME_SIZE];
  uint32_t m_hostId;
  char m_hostName[KVX_NAME_SIZE];
  KVX_List<uint32_t> m_shares;
  uint32_t m_shareCount;
};
