#pragma once
// The network enumeration: finds the SMB servers of the network (by
// browsing, or from a list of hosts), lists each server's disk shares and
// measures them on up to four worker threads. The progress dialog polls it
// as a progress object (status 11 while it runs); the server list is read
// once the run has ended.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libtrestle/net/KVX_NetEnumServer.h"

// Time-stamped lines of what the enumeration did; any thread may add.
class KVX_NetEnumLog {
 public:
  KVX_NetEnumLog() = default;
  virtual ~KVX_NetEnumLog() = default;
  KVX_NetEnumLog(const KVX_NetEnumLog&) = delete;
  KVX_NetEnumLog& operator=(const KVX_NetEnumLog&) = delete;
  virtual void Destroy() { delete this; }

  // Adds "YYYY-MM-DD HH:MM:SS <text>".
  void AddLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Clear();
  uint32_t GetLineCount() const;
  // A copy of the lines, oldest first.
  std::vector<std::string> GetLines() const;

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
};

// Enumeration mode.
constexpr uint32_t KVX_NETENUM_BROWSE = 0;
constexpr uint32_t KVX_NETENUM_HOSTS = 1;

class KVX_NetEnumManager : public KVX_ProgressObj {
 public:
  static constexpr uint32_t kMaxWorkers = 4;

  KVX_NetEnumManager();
  // StopAll, then frees the servers.
  ~KVX_NetEnumManager() override;
  KVX_NetEnumManager(const KVX_NetEnumManager&) = delete;
  KVX_NetEnumManager& operator=(const KVX_NetEnumManager&) = delete;

  // Clears the last result and checks that the SMB client can start. 1, or
  // 0 with a log line.
  int EnumNetwork();
  // The hosts that mode 1 searches ("host" or "host:port").
  void SetHostList(const std::vector<std::string>& hosts);
  const std::vector<std::string>& GetHostList() const { return m_hosts; }
  // Starts the run: mode 0 browses the network, mode 1 searches the host
  // list; workers threads (0: one per processor), at most 4; text is the
  // first status text. 0 while a run goes on or when it cannot start.
  int StartProcess(uint32_t mode, uint32_t workers, const char* text);
  // Asks the run to stop and joins every thread; returns when the SMB calls
  // in flight have ended (each is bounded by the SMB time-out). 1.
  int StopAll();
  // Returns when the run has ended by itself, every thread joined. 1.
  int Wait();
  // Worker count of the last run.
  uint32_t GetWorkerCount() const { return m_workerCount; }
  // The processor count that workers 0 stands for (0: the machine's).
  void SetCpuCount(uint32_t cpus) { m_cpuCount = cpus; }

  // Progress object: status 10 idle, 11 running, then 1 done, 17 stopped
  // or 0 when the network cannot be browsed.
  uint32_t GetProgress() override { return m_progress.load(); }
  void SetProgress(uint32_t progress) override { m_progress.store(progress); }
  uint32_t GetProcessStatus() override { return m_status.load(); }
  void SetProcessStatus(uint32_t status) override { m_status.store(status); }
  // The text stays valid until the next call on the same thread.
  const char* GetStatusString() override;
  void SetStatusString(const char* text) override;
  int IsRunning() { return GetProcessStatus() == 11 ? 1 : 0; }

  KVX_NetEnumLog* GetNetEnumLog() { return &m_log; }
  void AddNetwork() { ++m_networks; }
  uint32_t GetNetworkCount() const { return m_networks.load(); }
  uint32_t GetTotalShares() const { return m_totalShares.load(); }
  void SetTotalShares(uint32_t count) { m_totalShares.store(count); }
  // Servers found so far (safe while the run goes on).
  uint32_t GetServersFound() const { return m_serversFound.load(); }

  // Items named by host name. Read it once the run has ended.
  KVX_List<KVX_NetEnumServer*>* GetServerList() { return &m_servers; }
  uint32_t GetServerCount() const { return m_servers.Count(); }
  // The first server whose host name equals name byte for byte: 1, else 0.
  int GetServer(const char* name, KVX_NetEnumServer** server) const;
  // Selected shares over all servers.
  uint32_t GetSelectedShares() const;
  void SelectAllShares(int select);
  // Sets every server's selected flag.
  void SelectAllServers(int select) {
    for (auto* item = m_servers.GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload() != nullptr) item->GetPayload()->SetSelected(select);
  }
  // Orders the server list: 0/1 host name, 2/3 share count, 4/5 selected
  // shares, 6/7 total, 8/9 used, 10/11 free space (selected shares), 12/13
  // free percent, 14/15 comment; even ascending, odd descending; equal keys
  // by host name. Other modes leave the order. 1, or 0 for another mode.
  int SortServers(unsigned long mode);

 private:
  void Run(uint32_t mode, uint32_t workers);
  void Work();
  void SearchHost(size_t index, const std::string& host);
  void ClearServers();
  bool Stopping() const { return m_stop.load(); }

  KVX_NetEnumLog m_log;
  KVX_List<KVX_NetEnumServer*> m_servers;
  std::vector<std::string> m_hosts;

  std::atomic<uint32_t> m_status{10};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_networks{0};
  std::atomic<uint32_t> m_totalShares{0};
  std::atomic<uint32_t> m_serversFound{0};
  std::atomic<bool> m_stop{false};
  uint32_t m_workerCount = 0;
  uint32_t m_cpuCount = 0;

  mutable std::mutex m_textLock;
  std::string m_statusText;
  std::string m_statusRead;

  // The run's queue of hosts and what it found, guarded by m_workLock.
  std::mutex m_workLock;
  std::vector<std::string> m_queue;
  size_t m_next = 0;
  size_t m_done = 0;
  std::vector<KVX_NetEnumServer*> m_found;

  std::thread m_runner;
};
