/*
 * Gathers statistics on task inputs: the servers and shares named by "//server/share" paths, when
 * and by how many tasks they were used, running totals, and a record for each recent task. Update
 * handles one task, finding or creating its servers and shares, counting each of them once, then
 * appending the task record. Only the records are limited in number; the totals still include
 * tasks whose records were dropped. The three lists hold raw pointers that this object owns and
 * frees through ClearAll, and Serialize and Deserialize carry the whole state.
 */
#include "libqvmodel/jobs/KVX_InputStats.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "libplinth/KVX_Cipher.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"

namespace {

// Deletes only the payloads while walking, so the items and their links stay usable until Clear
// removes them.
template <typename T>
void FreeAll(KVX_List<T*>* list) {
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  list->Clear();
}

// Copies the objects themselves and keeps names and ids. It stops at the first failure, leaving
// the copies made so far in the target list, which owns them.
template <typename T>
int CopyAll(const KVX_List<T*>& from, KVX_List<T*>* to) {
  for (auto* item = from.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<T> copy(new (std::nothrow) T(*item->GetPayload()));
    if (!copy || !to->AddItemToTail(copy.get(), item->GetName(), item->GetId())) return 0;
    copy.release();
  }
  return 1;
}

// One component of path from *position up to the next "/" (or the end).
std::string Component(const char* path, size_t* position) {
  // With "//srv/data/x" and position 2 the result is "srv" and position becomes 6; the next call
  // gives "data" and 11. At the end of the path position stays on the terminator, so a further
  // call returns an empty string.
  size_t start = *position;
  size_t end = start;
  while (path[end] != 0 && path[end] != '/') ++end;
  *position = path[end] == '/' ? end + 1 : end;
  return std::string(path + start, end - start);
}

}  // namespace

KVX_InputStats::KVX_InputStats() = default;

KVX_InputStats::~KVX_InputStats() { ClearAll(); }

KVX_InputStats::KVX_InputStats(const KVX_InputStats& other) : KVX_Object() {
  // A failed copy shows only in m_valid, as a constructor has no result to return.
  m_valid = CopyFrom(other);
}

KVX_InputStats& KVX_InputStats::operator=(const KVX_InputStats& other) {
  if (this != &other) {
    ClearAll();
    m_valid = CopyFrom(other);
  }
  return *this;
}

// Appends to the lists without emptying them, so they must be empty on entry; operator= calls
// ClearAll first for that reason.
int KVX_InputStats::CopyFrom(const KVX_InputStats& other) {
  m_nextServerId = other.m_nextServerId;
  m_nextShareId = other.m_nextShareId;
  m_value = other.m_value;
  m_totalTasks = other.m_totalTasks;
  m_totalFiles = other.m_totalFiles;
  m_totalSpace = other.m_totalSpace;
  m_firstTaskTime = other.m_firstTaskTime;
  m_lastTaskTime = other.m_lastTaskTime;
  return CopyAll(other.m_tasks, &m_tasks) && CopyAll(other.m_servers, &m_servers) &&
         CopyAll(other.m_shares, &m_shares);
}

int KVX_InputStats::ClearAll() {
  FreeAll(&m_tasks);
  FreeAll(&m_servers);
  FreeAll(&m_shares);
  // Ids start at 1 again, which is sound only because all servers and shares carrying older ids
  // have just been freed.
  m_nextServerId = 1;
  m_nextShareId = 1;
  m_value = 0;
  m_totalTasks = 0;
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_firstTaskTime = 0;
  m_lastTaskTime = 0;
  return 1;
}

// Case is ignored, so "//SRV/a" and "//srv/b" belong to one server, listed under the spelling met
// first.
KVX_InputStatsServer* KVX_InputStats::FindServer(const char* name) const {
  for (auto* item = m_servers.GetHead(); item != nullptr; item = item->GetNext())
    if (KVX_StrCompareNoCase(item->GetPayload()->GetServerName(), name)) return item->GetPayload();
  return nullptr;
}

KVX_InputStatsShare* KVX_InputStats::FindShare(uint32_t serverId, const char* name) const {
  for (auto* item = m_shares.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_InputStatsShare* share = item->GetPayload();
    // The server id is part of the match: "data" on two servers makes two separate shares.
    if (share->GetServerId() == serverId && KVX_StrCompareNoCase(share->GetShareName(), name)) return share;
  }
  return nullptr;
}

// Records are appended at the tail, so the head is the oldest. Its payload is freed before the
// item, which holds the pointer to it, is removed.
void KVX_InputStats::TrimTasks() {
  while (m_tasks.Count() > KVX_INPUT_STATS_MAX_TASKS) {
    KVX_InputStatsTask* oldest = nullptr;
    m_tasks.GetHeadItem(&oldest);
    delete oldest;
    m_tasks.DeleteHeadItem();
  }
}

// Inputs "//srv/a/x", "//srv/b" and "/home" make one server, two shares and one directory. The
// time is read once, so the task record and each server and share it touches carry the same stamp.
int KVX_InputStats::Update(KVX_List<uint32_t>* inputs, uint64_t files, uint64_t space) {
  if (inputs == nullptr) return 0;
  uint64_t now = KVX_GetAbsTime();
  std::unique_ptr<KVX_InputStatsTask> task(new (std::nothrow) KVX_InputStatsTask);
  if (!task) return 0;
  std::string joined;
  std::vector<KVX_InputStatsServer*> taskServers;
  std::vector<KVX_InputStatsShare*> taskShares;
  uint32_t dirs = 0;
  for (auto* item = inputs->GetHead(); item != nullptr; item = item->GetNext()) {
    const char* path = item->GetName();
    if (path == nullptr || path[0] == 0) continue;
    // The zero byte keeps path boundaries in the signature, so "ab", "c" and "a", "bc" give
    // different input. The order of the paths matters too.
    joined.append(path).push_back('\0');
    // Skips the two leading slashes; it is used only when both are there.
    size_t position = 2;
    std::string host = (path[0] == '/' && path[1] == '/') ? Component(path, &position) : std::string();
    // Reached by local paths and by "//" without a host; both count as directories, and the same
    // directory given twice counts twice.
    if (host.empty()) {
      ++dirs;
      continue;
    }
    char hostName[KVX_DATE_SIZE];
    // The lookup and a new entry both start from this bounded copy, so a long host name is
    // compared in the form in which it is handed over for storing.
    KVX_StrnCpy(hostName, host.c_str(), sizeof(hostName));
    KVX_InputStatsServer* server = FindServer(hostName);
    if (server == nullptr) {
      std::unique_ptr<KVX_InputStatsServer> created(new (std::nothrow) KVX_InputStatsServer);
      if (!created) return 0;
      created->SetServerId(m_nextServerId);
      created->SetServerName(hostName);
      created->SetFirstTaskTime(now);
      if (!m_servers.AddItemToTail(created.get(), created->GetServerName(), m_nextServerId)) return 0;
      // Raised only after the list has taken the server, so a failed append uses up no id.
      ++m_nextServerId;
      server = created.release();
      task->AddNewServer();
    }
    bool seen = false;
    // taskServers holds each server of this task once. Ten paths on one server therefore add one
    // task to it, and the vector's size later becomes the number of input servers.
    for (KVX_InputStatsServer* s : taskServers) seen = seen || s == server;
    if (!seen) {
      taskServers.push_back(server);
      server->AddTask();
      server->SetLastTaskTime(now);
    }
    std::string shareText = Component(path, &position);
    // "//srv" and "//srv/" name no share; the server has been counted by now, and no directory is
    // added.
    if (shareText.empty()) continue;
    char shareName[KVX_NAME_SIZE];
    KVX_StrnCpy(shareName, shareText.c_str(), sizeof(shareName));
    KVX_InputStatsShare* share = FindShare(server->GetServerId(), shareName);
    if (share == nullptr) {
      std::unique_ptr<KVX_InputStatsShare> created(new (std::nothrow) KVX_InputStatsShare);
      if (!created) return 0;
      created->SetShareId(m_nextShareId);
      created->SetShareName(shareName);
      created->SetServerId(server->GetServerId());
      created->SetFirstTaskTime(now);
      if (!m_shares.AddItemToTail(created.get(), created->GetShareName(), m_nextShareId)) return 0;
      ++m_nextShareId;
      share = created.release();
      // A new share is counted twice over: for its server for good, and in this task's record as
      // first seen here.
      server->AddShare();
      task->AddNewShare();
    }
    seen = false;
    for (KVX_InputStatsShare* s : taskShares) seen = seen || s == share;
    if (!seen) {
      taskShares.push_back(share);
      share->AddTask();
      share->SetLastTaskTime(now);
    }
  }
  // Room for the 64 hex digits of a SHA-256 and the terminator; the signature keeps the first 32
  // digits, that is 128 bits.
  char digest[65];
  KVX_Sha256Hex(joined.data(), joined.size(), digest, sizeof(digest));
  digest[32] = 0;
  // The running total is also the task's id, so it is raised first: the third task gets id 3. Ids
  // are not reused when old records are trimmed, since the total does not fall.
  ++m_totalTasks;
  task->SetTaskId(m_totalTasks);
  task->SetAbsTime(now);
  task->SetInputServers(static_cast<uint32_t>(taskServers.size()));
  task->SetInputShares(static_cast<uint32_t>(taskShares.size()));
  task->SetInputDirs(dirs);
  task->SetInputSignature(digest);
  task->SetTotalFiles(files);
  task->SetTotalSpace(space);
  if (!m_tasks.AddItemToTail(task.get(), task->GetTaskId())) return 0;
  task.release();
  TrimTasks();
  KVX_SatAddTo(&m_totalFiles, files);
  KVX_SatAddTo(&m_totalSpace, space);
  // 0 stands for no task so far, so the first time is set once and then kept until ClearAll.
  if (m_firstTaskTime == 0) m_firstTaskTime = now;
  m_lastTaskTime = now;
  return 1;
}

int KVX_InputStats::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  if (!object->AddField("TotalTasks", m_totalTasks, 0) || !object->AddField("TotalFiles", m_totalFiles, 0) ||
      !object->AddField("TotalSpace", m_totalSpace, 0) ||
      !object->AddField("FirstTaskTime", m_firstTaskTime, 0) ||
      !object->AddField("LastTaskTime", m_lastTaskTime, 0) ||
      !object->AddField("NextServerId", m_nextServerId, 0) ||
      !object->AddField("NextShareId", m_nextShareId, 0))
    return 0;
  for (auto* item = m_tasks.GetHead(); item != nullptr; item = item->GetNext())
    if (!item->GetPayload()->Serialize(object->AddConfigObj("Task"))) return 0;
  for (auto* item = m_servers.GetHead(); item != nullptr; item = item->GetNext())
    if (!item->GetPayload()->Serialize(object->AddConfigObj("Server"))) return 0;
  for (auto* item = m_shares.GetHead(); item != nullptr; item = item->GetNext())
    if (!item->GetPayload()->Serialize(object->AddConfigObj("Share"))) return 0;
  return 1;
}

// Fields that are missing keep the values ClearAll gave them, and nodes with other names are
// passed over. One task, server or share that cannot be loaded empties the whole object, so no
// partial statistics remain.
int KVX_InputStats::Deserialize(const KVX_ConfigObj* object) {
  ClearAll();
  if (object == nullptr) return 0;
  object->GetField("TotalTasks", &m_totalTasks);
  object->GetField("TotalFiles", &m_totalFiles);
  object->GetField("TotalSpace", &m_totalSpace);
  object->GetField("FirstTaskTime", &m_firstTaskTime);
  object->GetField("LastTaskTime", &m_lastTaskTime);
  object->GetField("NextServerId", &m_nextServerId);
  object->GetField("NextShareId", &m_nextShareId);
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    const KVX_ConfigObj* node = static_cast<const KVX_ConfigObj*>(field);
    const char* name = field->GetName();
    int ok = 1;
    if (strcmp(name, "Task") == 0) {
      std::unique_ptr<KVX_InputStatsTask> task(new (std::nothrow) KVX_InputStatsTask);
      // The record is released only once the list holds it; if an earlier step fails, the
      // unique_ptr frees it.
      ok = task && task->Deserialize(node) && m_tasks.AddItemToTail(task.get(), task->GetTaskId());
      if (ok) task.release();
    } else if (strcmp(name, "Server") == 0) {
      std::unique_ptr<KVX_InputStatsServer> server(new (std::nothrow) KVX_InputStatsServer);
      ok = server && server->Deserialize(node) &&
           m_servers.AddItemToTail(server.get(), server->GetServerName(), server->GetServerId());
      if (ok) {
        // Keeps the next id above every loaded one, even if the stored value is missing or too
        // low: NextServerId 3 and a server with id 5 give 6. Without this a new server could get
        // an id that shares already refer to.
        if (server->GetServerId() >= m_nextServerId) m_nextServerId = server->GetServerId() + 1;
        server.release();
      }
    } else if (strcmp(name, "Share") == 0) {
      std::unique_ptr<KVX_InputStatsShare> share(new (std::nothrow) KVX_InputStatsShare);
      ok = share && share->Deserialize(node) &&
           m_shares.AddItemToTail(share.get(), share->GetShareName(), share->GetShareId());
      if (ok) {
        // The same correction for share ids.
        if (share->GetShareId() >= m_nextShareId) m_nextShareId = share->GetShareId() + 1;
        share.release();
      }
    }
    if (!ok) {
      ClearAll();
      return 0;
    }
  }
  // The stored tree may hold more records than the limit allows; the oldest are dropped, going by
  // their order in the tree.
  TrimTasks();
  return 1;
}
