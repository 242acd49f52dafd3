#pragma once
// The client object that programs hold: the network proxy plus the login and
// typed calls between data-model objects and the protocol's configuration
// objects. A typed call logs why it failed (level 5), frees every object it
// made or received, and leaves the caller's objects the caller's.
#include <cstdint>
#include <string>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/protocol/KVX_QuorvellaClient.h"

class KVP_Config;
class KVX_BatchCommand;
class KVX_BatchTaskList;
class KVX_DebugLog;
class KVX_Directory;
class KVX_DiskVolumeList;
class KVX_KvpUserList;
class KVX_NetShareList;
class KVX_PeriodicJob;
class KVX_PeriodicJobs;
class KVX_ProcessLog;
class KVX_SearchRuleSet;
class KVX_ProgressObj;
class KVX_SizeCommand;
class KVX_SizeConfigUser;
class KVX_StoredSetAside;
class KVX_SizeReport;
class KVX_SizeReportIndex;
class KVX_SizeReportInfo;
class KVX_SizeReportView;
class KVX_SpaceMon;
class KVX_SpaceMonList;
struct tagKVX_PORTS_IN_USE;

// Largest report file fetched in place (GetLocalReport): a report of the
// 99,999 files the windows fetch so at most takes a few MiB.
constexpr uint64_t KVX_IN_PLACE_REPORT_MAX = 64ull << 20;

class KVX_QuorvellaInterface : public KVX_QuorvellaClient {
 public:
  KVX_QuorvellaInterface();
  ~KVX_QuorvellaInterface() override;

  int IsInProcess() override { return 0; }

  // The raw operations stay callable beside the typed calls of the same name.
#define KVX_OP(name, guard, grant, ...) using KVX_QuorvellaClient::name;
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP

  // Logs in on the connection in the mode the server announced. 1 when the
  // exchange worked, also for a refused login: *loginStatus is then 0.
  // Status and user id are written as they are read, so a reply that lacks a
  // later field still leaves the earlier ones.
  int Login(const char* userName, const char* password, uint32_t* loginStatus, uint32_t* clientUserId,
            uint32_t* permissions);
  // Why the last login was refused, as a person is told (the server's
  // reason and wait); "" after an accepted one or none.
  const std::string& GetLoginRefusal() const { return m_loginRefusal; }
  // 1 when the last login was refused for more than its user name and
  // password (a wait, or no place for it): GetLoginRefusal says why.
  int IsRefusedWithReason() const { return m_loginWaits; }
  // How long the last refused login waits before its next try (s).
  uint32_t GetLoginWaitSeconds() const { return m_loginWaitS; }

  // Typed get calls.
  int GetProductConfig(KVP_Config* config);
  // user becomes the server's configuration as handed out: secret values
  // never travel, so user holds none afterwards, only whether each is set.
  // ports (when given) gets the ports the server listens on now, sent with
  // the same answer; all 0 from a server that sends none.
  int GetUserConfig(KVP_Config* productConfig, KVX_SizeConfigUser* user, tagKVX_PORTS_IN_USE* ports = nullptr);
  int GetCustomRules(KVX_SearchRuleSet* rules);
  int GetDebugLog(uint32_t lastMessageId, uint32_t count, uint32_t* logSessionId, KVX_DebugLog* log);
  int GetDiskVolumeList(KVX_DiskVolumeList* volumes);
  int GetCommand(uint32_t commandId, KVX_SizeCommand* command);
  // The caller's node becomes a copy of the received tree. A task id (the
  // one StartCommand gave) asks for that run: the command may be running
  // again already.
  int GetCommandResults(uint32_t commandId, KVX_ConfigObj* results, uint32_t taskId = KVX_NO_ID);
  int GetCommandErrors(uint32_t commandId, KVX_ProcessLog* errors, uint32_t taskId = KVX_NO_ID);
  int GetReportIndex(uint32_t reportsMode, uint32_t* reportsStatus, KVX_SizeReportIndex* index);
  int GetReportInfoObj(uint32_t reportId, KVX_SizeReportInfo* info);
  int GetReport(uint32_t reportsMode, uint32_t reportId, KVX_SizeReport* report);
  int GetReportView(uint32_t viewId, KVX_SizeReportView* view);
  // Empties the caller's list before it asks, so a failure leaves it empty.
  int GetPeriodicJobs(KVX_PeriodicJobs* jobs);
  int GetPeriodicJob(uint32_t jobId, KVX_PeriodicJob* job);
  int GetNetShareList(KVX_NetShareList* shares);
  int GetBatchCommand(const char* name, KVX_BatchCommand* command);
  int StartBatchCommand(const char* name, KVX_BatchTaskList* tasks);
  int GetBatchCommandTasks(const char* name, KVX_BatchTaskList* tasks);
  int GetSpaceMonitorList(KVX_SpaceMonList* monitors, int addRunTimeData);
  int GetSpaceMonitor(uint32_t monitorId, int addRunTimeData, KVX_SpaceMon* monitor);
  int GetUserList(KVX_KvpUserList* users);

  // Typed set and add calls.
  int SetProductConfig(KVP_Config* config);
  // setAside (may be null): items of a configuration file this build sets
  // aside (KVX_ListConfigUser::TakeOutRefused), sent beside the lists for
  // the server to hold as stored.
  int SetUserConfig(KVX_SizeConfigUser* user, uint32_t flags, const KVX_StoredSetAside* setAside = nullptr);
  int SetCustomRules(KVX_SearchRuleSet* rules);
  int SetCommand(uint32_t commandId, KVX_SizeCommand* command);
  // aheadSeconds (may be null) tells how far the report's time lies ahead of
  // the server's clock, beyond a few minutes; 0 for none (or a server that
  // does not say).
  // keepLast and pastKeep (when given): the server's "Keep Last Database
  // Reports" and how many reports past it the next run deletes of those
  // the added report counts with (0 from a server that does not say).
  int AddReport(uint32_t reportsMode, KVX_SizeReport* report, uint32_t* status, uint32_t* reportId,
                uint32_t* aheadSeconds = nullptr, uint32_t* keepLast = nullptr, uint32_t* pastKeep = nullptr);
  int AddPeriodicJob(const char* name, KVX_PeriodicJob* job);
  int SetPeriodicJob(uint32_t jobId, KVX_PeriodicJob* job);
  int SetNetShareList(KVX_NetShareList* shares);
  int AddBatchCommand(const char* name, KVX_BatchCommand* command);
  int SetBatchCommand(const char* name, KVX_BatchCommand* command);
  int AddSpaceMonitor(KVX_SpaceMon* monitor);
  int SetSpaceMonitor(uint32_t monitorId, KVX_SpaceMon* monitor);

  // One level of a server directory. 0 with the server's listing status in
  // *status (0 when none arrived, 100144 when the listing cannot be read).
  int GetDirectory(const char* path, const char* filter, uint32_t flags, uint32_t level, uint32_t updateAttributes,
                   uint32_t* status, KVX_Directory* directory);
  // Downloads the stored report into a temporary file, loads it and deletes
  // the file (also when the load fails). With topOnly the tree is read only
  // as far as a listing of its first level needs (KVX_LoadReportTop); a
  // file that reader does not take is loaded whole.
  // A report the load refuses is said once (RefusedReportText), and
  // report->GetLoadFailure() then tells the caller it was said. Its file
  // may be at most KVX_IN_PLACE_REPORT_MAX bytes: it is fetched without a
  // window (callers fetch reports of many files through a loader instead).
  // stop (may be null): its IsCancelRequested ends the download within the
  // transport's cancel poll however slowly the data comes (ECANCELED, the
  // connection closed, no file left).
  int GetLocalReport(uint32_t reportId, KVX_SizeReport* report, int topOnly = 0, KVX_ProgressObj* stop = nullptr);
  // The last report of a command, as GetLocalReport reads it; 0 when it has
  // none. With a task id: the report of that run.
  int GetCommandReport(uint32_t commandId, KVX_SizeReport* report, int topOnly = 0, uint32_t taskId = KVX_NO_ID,
                       KVX_ProgressObj* stop = nullptr);
  // Replaces the caller's items by one per server command: payload the id,
  // name the command's name.
  int GetCommandInfoList(KVX_List<uint32_t>* commands);

 private:
  std::string m_loginRefusal;
  int m_loginWaits = 0;
  uint32_t m_loginWaitS = 0;
};
