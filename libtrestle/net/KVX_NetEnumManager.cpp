/*
 * Searches the network for SMB servers and their shares on a background thread. EnumNetwork clears
 * the last results and loads the SMB client; StartProcess then starts Run, which takes its hosts
 * from browsing or from SetHostList. Workers claim hosts by index under m_workLock and put each
 * server into its own slot of m_found, and Run moves the slots into m_servers once the workers are
 * joined. Status and progress can be polled meanwhile, but m_hosts and m_servers are used without
 * a lock, so callers must leave them alone during a run.
 */
#include "libtrestle/net/KVX_NetEnumManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_DlSmb.h"
#include "libplinth/net/KVX_NetEnum.h"

// Text beyond 1023 characters is cut. The line is formatted before the lock is taken, so threads
// logging together wait just for the append.
void KVX_NetEnumLog::AddLine(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  const time_t now = time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
  std::lock_guard<std::mutex> guard(m_lock);
  m_lines.push_back(std::string(stamp) + " " + text);
}

void KVX_NetEnumLog::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_lines.clear();
}

uint32_t KVX_NetEnumLog::GetLineCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return static_cast<uint32_t>(m_lines.size());
}

std::vector<std::string> KVX_NetEnumLog::GetLines() const {
  std::lock_guard<std::mutex> guard(m_lock);
  // A copy, so the caller can go through the lines while workers add more.
  return m_lines;
}

KVX_NetEnumManager::KVX_NetEnumManager() = default;

KVX_NetEnumManager::~KVX_NetEnumManager() {
  // The runner has to be joined first: it adds to m_servers, and destroying a std::thread that is
  // still joinable ends the process.
  StopAll();
  ClearServers();
}

const char* KVX_NetEnumManager::GetStatusString() {
  // The text can change at once after the lock is gone, so each thread gets a copy of its own. The
  // pointer holds until the same thread's next call.
  thread_local std::string copy;
  std::lock_guard<std::mutex> guard(m_textLock);
  copy = m_statusText;
  return copy.c_str();
}

void KVX_NetEnumManager::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> guard(m_textLock);
  m_statusText = text != nullptr ? text : "";
}

void KVX_NetEnumManager::ClearServers() {
  // The servers are destroyed one by one because clearing the list drops its items and not their
  // payloads; SortServers depends on that to put the same servers back.
  for (auto* item = m_servers.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) item->GetPayload()->Destroy();
  m_servers.Clear();
}

int KVX_NetEnumManager::EnumNetwork() {
  // A run that has ended needs only its thread joined.
  if (m_runner.joinable() && !IsRunning()) m_runner.join();
  // A search still going keeps its results: nothing is cleared before this test.
  if (m_runner.joinable()) return 0;
  ClearServers();
  m_log.Clear();
  m_networks.store(0);
  m_totalShares.store(0);
  m_serversFound.store(0);
  m_progress.store(0);
  m_status.store(10);
  SetStatusString("");
  std::string reason;
  if (KVX_LoadSmb(&reason) == nullptr) {
    m_log.AddLine("Cannot start the SMB client: %s", reason.c_str());
    return 0;
  }
  return 1;
}

// Serves the KVX_NETENUM_HOSTS mode. Empty names and repeats are dropped and the first order kept:
// "a", "", "b", "a" gives "a", "b". The comparison is exact, so names differing in case both stay.
void KVX_NetEnumManager::SetHostList(const std::vector<std::string>& hosts) {
  m_hosts.clear();
  for (const std::string& host : hosts)
    if (!host.empty() && std::find(m_hosts.begin(), m_hosts.end(), host) == m_hosts.end()) m_hosts.push_back(host);
}

int KVX_NetEnumManager::StartProcess(uint32_t mode, uint32_t workers, const char* text) {
  // Assigning to a std::thread that is still joinable ends the process, so a finished run is
  // joined before m_runner is reused.
  if (m_runner.joinable() && !IsRunning()) m_runner.join();
  if (m_runner.joinable() || (mode != KVX_NETENUM_BROWSE && mode != KVX_NETENUM_HOSTS)) return 0;
  if (workers == 0) workers = m_cpuCount != 0 ? m_cpuCount : std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when it cannot tell; the clamp makes that one worker.
  m_workerCount = std::clamp<uint32_t>(workers, 1, kMaxWorkers);
  // Cleared before the thread starts, or an earlier StopAll would stop the new run at its first
  // host.
  m_stop.store(false);
  m_progress.store(0);
  SetStatusString(text != nullptr ? text : "");
  // Set before the thread exists: Run stores its own final status, which a later store here could
  // overwrite.
  m_status.store(11);
  try {
    m_runner = std::thread(&KVX_NetEnumManager::Run, this, mode, m_workerCount);
  } catch (const std::system_error&) {
    m_status.store(0);
    m_log.AddLine("Cannot start the network search");
    return 0;
  }
  return 1;
}

// Workers look for a stop between hosts, so this blocks until the hosts now being asked have
// answered or failed.
int KVX_NetEnumManager::StopAll() {
  m_stop.store(true);
  return Wait();
}

int KVX_NetEnumManager::Wait() {
  if (m_runner.joinable()) m_runner.join();
  return 1;
}

void KVX_NetEnumManager::Run(uint32_t mode, uint32_t workers) {
  std::vector<std::string> hosts;
  if (mode == KVX_NETENUM_BROWSE) {
    SetStatusString("Browsing the local network ...");
    m_log.AddLine("Browsing the local network");
    KVX_ConfigObj found("Hosts");
    uint32_t error = 0;
    if (!KVX_EnumHosts(&found, &error)) {
      m_log.AddLine("Cannot browse the local network: %s", strerror(static_cast<int>(error)));
      SetStatusString("The local network cannot be browsed");
      m_status.store(0);
      return;
    }
    AddNetwork();
    for (uint32_t i = 0; i < found.GetFieldCount(); ++i) {
      KVX_Field* field = nullptr;
      // Fields that cannot be read are skipped, and a host announced twice is searched once.
      if (!found.GetFieldByIndex(i, &field) || field == nullptr) continue;
      const std::string host = field->GetValue();
      if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
    }
  } else {
    hosts = m_hosts;
  }
  m_log.AddLine("Searching %zu host%s", hosts.size(), hosts.size() == 1 ? "" : "s");
  {
    std::lock_guard<std::mutex> guard(m_workLock);
    m_queue = hosts;
    m_next = 0;
    m_done = 0;
    // One empty slot for each host, made before the workers start, so the vector never grows while
    // they write to it.
    m_found.assign(hosts.size(), nullptr);
  }
  std::vector<std::thread> threads;
  // No more workers than hosts: 8 workers and 3 hosts start 3 threads.
  for (uint32_t i = 0; i < workers && i < hosts.size(); ++i) {
    try {
      threads.emplace_back(&KVX_NetEnumManager::Work, this);
    } catch (const std::system_error&) {
      m_log.AddLine("Cannot start a network search worker");
      // The workers already started share out the whole queue, so the search goes on with fewer.
      break;
    }
  }
  // With not one thread to be had, the runner searches the hosts itself.
  if (threads.empty() && !hosts.empty()) Work();
  // After the joins nothing else writes m_found, so it is read below without m_workLock.
  for (std::thread& thread : threads) thread.join();
  // In the order the hosts were listed.
  for (KVX_NetEnumServer* server : m_found) {
    // Slots stay null for hosts that a stop left unsearched.
    if (server == nullptr) continue;
    // The list takes the server over only when the add succeeds; otherwise it is still ours to
    // destroy.
    if (!m_servers.AddItemToTail(server, server->GetHostName())) server->Destroy();
  }
  m_found.clear();
  // Read once, so that the log, the text and the status agree even if a stop arrives meanwhile.
  const bool stopped = Stopping();
  m_log.AddLine("%s: %u server%s, %u share%s", stopped ? "Search stopped" : "Search completed", GetServerCount(),
                GetServerCount() == 1 ? "" : "s", GetTotalShares(), GetTotalShares() == 1 ? "" : "s");
  SetStatusString(stopped ? "Search stopped" : "Search completed");
  m_progress.store(100);
  // Stored last, so whoever sees the final status also finds the servers in place and the progress
  // at 100.
  m_status.store(stopped ? 17 : 1);
}

void KVX_NetEnumManager::Work() {
  while (!Stopping()) {
    std::string host;
    size_t index = 0;
    {
      std::lock_guard<std::mutex> guard(m_workLock);
      if (m_next >= m_queue.size()) return;
      // Each index is given out once, so no two workers write the same slot. The search itself
      // runs outside the lock, which is what lets hosts be asked in parallel.
      index = m_next++;
      host = m_queue[index];
    }
    SearchHost(index, host);
  }
}

void KVX_NetEnumManager::SearchHost(size_t index, const std::string& host) {
  SetStatusString(("Searching " + host + " ...").c_str());
  // A host without an answer gets an entry too, with KVX_NETSERVER_NO_ANSWER and no shares; it is
  // not counted in m_serversFound.
  auto* server = new KVX_NetEnumServer();
  server->SetHostName(host.c_str());
  server->SetProvider("SMB");
  KVX_ConfigObj shares("Shares");
  uint32_t error = 0;
  if (!KVX_EnumNetworkDrives(host.c_str(), KVX_ENUM_MEASURE, &shares, &error)) {
    server->SetStatus(KVX_NETSERVER_NO_ANSWER);
    m_log.AddLine("%s: no answer (%s)", host.c_str(), strerror(static_cast<int>(error)));
  } else {
    uint32_t status = KVX_NETSERVER_LISTED;
    for (uint32_t i = 0; i < shares.GetFieldCount(); ++i) {
      KVX_Field* field = nullptr;
      // The type is tested before the cast below, which is right for a node only.
      if (!shares.GetFieldByIndex(i, &field) || field == nullptr || field->GetType() != KVX_FIELD_TYPE_NODE) continue;
      auto* node = static_cast<KVX_ConfigObj*>(field);
      char path[1024] = {};
      char comment[1024] = {};
      if (!node->GetField("RemoteName", path, sizeof(path)) || path[0] == 0) continue;
      node->GetField("Comment", comment, sizeof(comment));
      auto* share = new KVX_NetEnumShare();
      share->m_path = path;
      share->m_comment = comment;
      node->GetField("Measured", &share->m_measured);
      node->GetField("TotalSpace", &share->m_totalSpace);
      node->GetField("FreeSpace", &share->m_freeSpace);
      if (!share->m_measured) {
        // One share of unknown size marks the whole server as partial; the share is still listed.
        status = KVX_NETSERVER_PARTIAL;
        m_log.AddLine("%s: cannot read the size of the share", path);
      }
      // A share the list refuses is freed here and left out of m_totalShares.
      if (!server->GetShareList()->AddItemToTail(share, path)) {
        delete share;
        continue;
      }
      ++m_totalShares;
    }
    server->SetStatus(status);
    ++m_serversFound;
    m_log.AddLine("%s: %u share%s", host.c_str(), server->GetShareCount(), server->GetShareCount() == 1 ? "" : "s");
  }
  // Covers the slot, the count and the progress together, so a slower worker cannot store an
  // older, smaller progress over a newer one.
  std::lock_guard<std::mutex> guard(m_workLock);
  m_found[index] = server;
  ++m_done;
  m_progress.store(KVX_ProgressObj::CalcProgress(m_done, m_queue.size()));
}

// Exact, case-sensitive match; server may be null to ask only whether the name is there. The list
// keeps ownership, so *server is good until ClearServers or the next EnumNetwork.
int KVX_NetEnumManager::GetServer(const char* name, KVX_NetEnumServer** server) const {
  if (name == nullptr) return 0;
  for (auto* item = m_servers.GetHead(); item != nullptr; item = item->GetNext()) {
    const char* itemName = item->GetName();
    if (itemName != nullptr && strcmp(itemName, name) == 0) {
      if (server != nullptr) *server = item->GetPayload();
      return 1;
    }
  }
  return 0;
}

uint32_t KVX_NetEnumManager::GetSelectedShares() const {
  uint32_t count = 0;
  for (auto* item = m_servers.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) count += item->GetPayload()->GetSelectedShareCount();
  return count;
}

void KVX_NetEnumManager::SelectAllShares(int select) {
  for (auto* item = m_servers.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) item->GetPayload()->SelectAllShares(select);
}

namespace {

// A text that is not null makes the comparison go by text, otherwise by number. The text points
// into the server, which outlives the sort.
struct SortKey {
  KVX_NetEnumServer* server;
  double number;
  const char* text;
};

}  // namespace

// mode / 2 picks the column and an odd mode sorts downwards: 7 gives column 3, total disk space,
// largest first. Servers are moved, not copied, so pointers from GetServer stay good.
int KVX_NetEnumManager::SortServers(unsigned long mode) {
  if (mode > 15) return 0;
  std::vector<SortKey> keys;
  keys.reserve(m_servers.Count());
  for (auto* item = m_servers.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_NetEnumServer* server = item->GetPayload();
    if (server == nullptr) continue;
    SortKey key{server, 0.0, nullptr};
    switch (mode / 2) {
      case 0: key.text = server->GetHostName(); break;
      case 1: key.number = server->GetShareCount(); break;
      case 2: key.number = server->GetSelectedShareCount(); break;
      case 3: key.number = static_cast<double>(server->GetTotalDiskSpace(1)); break;
      case 4: key.number = static_cast<double>(server->GetUsedDiskSpace(1)); break;
      case 5: key.number = static_cast<double>(server->GetFreeDiskSpace(1)); break;
      case 6: key.number = server->GetFreeSpacePercent(); break;
      default: key.text = server->GetComment(); break;
    }
    keys.push_back(key);
  }
  const bool descending = (mode % 2) == 1;
  std::sort(keys.begin(), keys.end(), [descending](const SortKey& a, const SortKey& b) {
    int order = 0;
    if (a.text != nullptr) order = strcmp(a.text, b.text);
    else order = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    // Only the column's order is turned round; servers that tie are listed by ascending host name
    // either way.
    if (descending) order = -order;
    if (order != 0) return order < 0;
    return strcmp(a.server->GetHostName(), b.server->GetHostName()) < 0;
  });
  // The keys hold every server by now, so the list can be emptied and refilled in the new order.
  m_servers.Clear();
  for (const SortKey& key : keys)
    if (!m_servers.AddItemToTail(key.server, key.server->GetHostName())) key.server->Destroy();
  return 1;
}
