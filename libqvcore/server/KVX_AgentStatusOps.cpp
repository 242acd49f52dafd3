/*
 * Answers the status group of a control connection: Serve picks the operation by its id, and the
 * operation writes its results through the argument slots. Shared server state is mostly copied
 * into locals or CommandLine records under KVX_AgentStateLock, and the reply objects are then
 * built from those copies once the lock is gone. A reply stays owned by its KVX_ReplyObject until
 * it is complete and is then released to the caller, so a failed operation hands out no
 * half-filled object. The state lock must not be nested, as it is a plain std::mutex.
 */
#include "libqvcore/server/KVX_AgentStatusOps.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/sys/KVX_SystemMonitor.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_AgentLogin.h"
#include "libqvcore/server/KVX_AgentStateLock.h"
#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_ReplyObjectDeleter.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"

namespace {

// The buffer starts as an empty string and the result of the lookup is ignored, so a lookup that
// writes nothing yields an empty name rather than leftover bytes.
void HostName(char* buffer, size_t size) {
  buffer[0] = 0;
  KVX_GetHostName(buffer, size);
}

// Adds to object the node of held (made by KVX_StoredSetAside::AddCommandsTo)
// that names the commands set aside; nothing when it has none.
int AddSetAside(KVX_ConfigObj* held, KVX_ConfigObj* object) {
  KVX_ConfigObj* node = nullptr;
  if (!held->GetConfigObj(KVX_KEY_SET_ASIDE, &node)) return 1;
  // The node still belongs to held, which is a local of the caller, so the reply needs a copy that
  // outlives it.
  KVX_Field* copy = node->Clone();
  if (copy == nullptr) return 0;
  // Once AddField succeeds the copy belongs to object; only after a failure must it be destroyed
  // here.
  if (object->AddField(copy, 0)) return 1;
  copy->Destroy();
  return 0;
}

}  // namespace

// A result of 0 is ambiguous by itself: with *served at 1 the operation ran and failed, with
// *served at 0 the id belongs to another group. The slot numbers and the union members used below
// must match the argument order of each operation.
int KVX_AgentStatusOps::Serve(uint32_t op, tagKVX_OP_ARG* args, int* served) {
  *served = 1;
  switch (op) {
    case KVX_OPID_GetStatus:
      return GetStatus(args[0].outU32);
    case KVX_OPID_GetStatusObj:
      return GetStatusObj(args[0].outObj);
    case KVX_OPID_GetStatusEx:
      return GetStatusEx(args[0].outObj, args[1].outObj, args[2].outObj);
    case KVX_OPID_GetServerInfo:
      return GetServerInfo(args[0].outU32, args[1].outText, args[2].outText);
    case KVX_OPID_GetServerInfoEx:
      return GetServerInfoEx(args[0].outU32, args[1].outText, args[2].outText, args[3].outU32, args[4].outU32);
    case KVX_OPID_GetServerCounters:
      return GetServerCounters(args[0].outU32, args[1].outU32, args[2].outU64);
    case KVX_OPID_GetServiceInfo:
      return GetServiceInfo(args[0].outText, args[1].outText);
    case KVX_OPID_ResetTasksStatistics:
      return ResetTasksStatistics();
    case KVX_OPID_GetCommandInfoList:
      return GetCommandInfoList(args[0].outObj);
    case KVX_OPID_GetCommandStatusList:
      return GetCommandStatusList(args[0].outU32, args[1].outObj);
    default:
      *served = 0;
      return 0;
  }
}

int KVX_AgentStatusOps::GetStatus(uint32_t* status) {
  *status = 1;
  return 1;
}

int KVX_AgentStatusOps::GetStatusObj(KVX_ConfigObj** status) {
  // Every early return below frees the object through its owner, and *status is written only once
  // all three fields are in.
  KVX_ReplyObject object = KVX_NewReplyObject("ServerStatus");
  if (!object) return 0;
  char host[KVX_NAME_SIZE];
  HostName(host, sizeof(host));
  if (!object->AddField("Status", "Ok", 0) || !object->AddField("Version", KVP_PRODUCT_VERSION, 0) ||
      !object->AddField("HostName", host, 0))
    return 0;
  *status = object.release();
  return 1;
}

// Works in three steps: counts are copied under the state lock, the fields are added without it,
// and the system monitor's readings follow when there are any. On failure object may be partly
// filled, and the caller drops it.
int KVX_AgentStatusOps::BuildServerStatus(KVX_ConfigObj* object) {
  KVX_QuorvellaCtrl* ctrl = m_agent.GetCtrl();
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  KVX_SizeCommandList* commands = m_agent.GetCommandList();
  KVX_SizeTaskManager* tasks = m_agent.GetTaskManager();
  uint32_t commandsStatus = 0, commandCount = 0, taskCount = 0, monitorsStatus = 0, jobs = 0, leftBehind = 0;
  // The commands the start set aside, each with its stored id (by which a
  // client deletes one), taken under the lock and added after.
  KVX_ConfigObj setAside("ServerStatus");
  // Starts as success, so that an agent without a user configuration does not fail the whole
  // status.
  int setAsideTaken = 1;
  std::string storesWaiting;
  {
    // The values copied in this block belong to one moment. The running, pending, completed and
    // failed counts are read further down, after the lock is released, and can be slightly newer
    // than taskCount.
    KVX_AgentStateLock hold(m_agent);
    if (tasks != nullptr) leftBehind = tasks->CountLeftBehind();
    if (tasks != nullptr) storesWaiting = tasks->StoresWaitingText();
    if (commands != nullptr) {
      commandsStatus = commands->GetCommandsStatus();
      commandCount = commands->Count();
    }
    if (tasks != nullptr) taskCount = tasks->GetTaskList()->Count();
    if (user != nullptr) {
      monitorsStatus = user->GetSpaceMonitors()->GetMonitorsStatus();
      jobs = user->GetPeriodicJobs()->Count();
      setAsideTaken = user->GetSetAside().AddCommandsTo(&setAside);
    }
  }
  // The debug log locks itself; the report store's counters need no lock.
  uint32_t totalErrors = 0;
  // Only the error total is wanted here, so null is passed for the files and space.
  if (tasks != nullptr) tasks->GetTotals(&totalErrors, nullptr, nullptr);
  KVX_DebugLog* log = m_agent.GetDebugLog();
  KVX_SizeReportManager* reports = ctrl != nullptr ? ctrl->GetReportManager() : nullptr;

  // The chain stops at the first field that cannot be added. The string returned by LeftBehindText
  // is a temporary that lives until the end of this whole expression, so its c_str() is still
  // valid while AddField reads it.
  int ok = object->AddField("ServerStatus", 1, 0) && object->AddField("CommandsStatusId", commandsStatus, 0) &&
           object->AddField("CommandCount", commandCount, 0) && object->AddField("TaskCount", taskCount, 0) &&
           object->AddField("RunningTasks", tasks != nullptr ? tasks->GetRunningTasks() : 0u, 0) &&
           object->AddField("PendingTasks", tasks != nullptr ? tasks->GetPendingTasks() : 0u, 0) &&
           object->AddField("CompletedTasks", tasks != nullptr ? tasks->GetCompletedTasks() : 0u, 0) &&
           object->AddField("ErrorTasks", tasks != nullptr ? tasks->GetFailedTasks() : 0u, 0) &&
           object->AddField("TotalErrors", totalErrors, 0) &&
           object->AddField("LastDebugMessageId", log != nullptr ? log->GetLastMessageId() : 0u, 0) &&
           object->AddField("ErrorMessages", log != nullptr ? log->GetErrorCount() : 0u, 0) &&
           object->AddField("MonitorsStatusId", monitorsStatus, 0) &&
           object->AddField("Reports", reports != nullptr ? reports->GetReportCount() : 0u, 0) &&
           object->AddField("ReportsStatus", reports != nullptr ? reports->GetReportIndex()->GetReportsStatus() : 0u,
                            0) &&
           object->AddField("Jobs", jobs, 0) &&
           // Stopped runs whose threads the system still holds, and the words
           // that say so ("" for none).
           object->AddField("RunsLeftBehind", leftBehind, 0) &&
           object->AddField("RunsLeftBehindText",
                            leftBehind != 0 ? KVX_SizeTaskManager::LeftBehindText(leftBehind).c_str() : "", 0) &&
           // The runs whose report waits on a reports disk that does not
           // answer, in words ("" for none).
           object->AddField("ReportStoresWaiting", storesWaiting.c_str(), 0) &&
           // The commands the start set aside, for the client's command list
           // (read by name: a client that does not know it passes it by).
           setAsideTaken && AddSetAside(&setAside, object);
  if (!ok) return 0;

  KVX_SystemMonitor* monitor = ctrl != nullptr ? ctrl->GetSystemMonitor() : nullptr;
  // Without a monitor, or with one that is not running, the status still succeeds: SysStatus and
  // the readings are then absent from the object instead of being sent as zeros.
  if (monitor == nullptr) return 1;
  const uint32_t monitorStatus = monitor->GetProcessStatus();
  if (monitorStatus != KVX_PROC_RUNNING) return 1;
  // The readings are copied out between lock and unlock, so they all come from the same report and
  // the report is not kept locked while fields are added.
  monitor->LockReport();
  const KVX_SystemMonitorReport* report = monitor->GetReport();
  double values[] = {report->GetCpuUsage(),          report->GetMemoryUsage(),
                           report->GetFreeMemory(),        report->GetDiskActivity(),
                           report->GetDiskReadActivity(),  report->GetDiskWriteActivity(),
                           report->GetDiskRate(),          report->GetDiskReadRate(),
                           report->GetDiskWriteRate(),     report->GetDiskIops(),
                           report->GetDiskReadIops(),      report->GetDiskWriteIops()};
  monitor->UnlockReport();
  // The monitor counts bytes; clients read free memory in MB and the disk
  // rates in MB per second.
  constexpr double kMegabyte = 1048576.0;
  // These are positions in values: 2 is free memory, and 6, 7 and 8 are the total, read and write
  // disk rates. A free memory of 2147483648 bytes, for example, is sent as 2048. Reordering values
  // means changing these positions too.
  const size_t kInMegabytes[] = {2, 6, 7, 8};
  for (size_t i : kInMegabytes) values[i] /= kMegabyte;
  static const char* const kNames[] = {"CpuUsage", "MemUsage",  "MemFree",   "DiskAct",  "ReadAct",  "WriteAct",
                                       "DiskRate", "ReadRate",  "WriteRate", "DiskIops", "ReadIops", "WriteIops"};
  if (!object->AddField("SysStatus", monitorStatus, 0)) return 0;
  // Names and values are paired by position, so a reading added to one array needs its counterpart
  // at the same place in the other; the loop's length comes from kNames alone.
  for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i)
    if (!object->AddField(kNames[i], values[i], 0)) return 0;
  return 1;
}

// Copies everything a line shows, texts included, because the command and task pointers are used
// only while the caller's lock is held. Without a command list the result is success with no
// lines.
int KVX_AgentStatusOps::ReadCommandsStatus(std::vector<CommandLine>* lines) {
  lines->clear();
  KVX_SizeCommandList* commands = m_agent.GetCommandList();
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  KVX_SizeTaskManager* tasks = m_agent.GetTaskManager();
  if (commands == nullptr) return 1;
  char text[KVX_NAME_SIZE];
  try {
    // Room for all commands is made at once, so the vector need not grow repeatedly while the
    // server state is locked.
    lines->reserve(commands->Count());
    for (auto* item = commands->GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_SizeCommand* command = item->GetPayload();
      lines->emplace_back();
      // This reference is good only until the next emplace_back, so it is used within one pass of
      // the loop.
      CommandLine& line = lines->back();
      line.id = command->GetId();
      line.name = command->GetName();
      line.lastStartDate = command->GetLastStartDate();
      line.lastStartTime = command->GetLastStartTime();

      KVX_SizeTask* task = nullptr;
      if (tasks != nullptr) task = tasks->GetCommandTask(command);
      int status = KVX_TASK_IDLE;
      // A command that has a task takes its figures from that task's engine, whether the run is
      // still going or over; without a task they come from what the command itself stores.
      if (task != nullptr) {
        status = task->GetStatus();
        KVX_SizeManager* engine = task->GetSizeManager();
        // A rate of 12.5 becomes "12.50 Files/Sec". The text must be copied into the line before
        // the schedule check below, which reuses the same buffer.
        snprintf(text, sizeof(text), "%.2f Files/Sec", engine->GetFilesPerSec());
        line.status = static_cast<uint32_t>(status);
        line.totalFiles = engine->GetTotalFiles();
        line.totalSpace = engine->GetTotalSpace();
        line.performance = text;
      } else {
        // After a restart a last run that ended with errors says so.
        uint32_t errors = 0;
        if (tasks != nullptr && tasks->GetStoredRunErrors(command, &errors)) status = KVX_TASK_COMPLETED_ERRORS;
        line.status = static_cast<uint32_t>(status);
        line.totalFiles = command->GetTotalFiles();
        line.totalSpace = command->GetTotalSpace();
        line.performance = "NA";
      }

      // Live states show as they are; otherwise a schedule says more than a
      // finished run does.
      line.code = static_cast<uint32_t>(status);
      // An existing task is required, so a command that is idle merely because it has no task can
      // still show its schedule. The completed states are not in this list, and therefore give way
      // to a schedule as well.
      const bool live = task != nullptr && (status == KVX_TASK_ERROR || status == KVX_TASK_IDLE ||
                                            status == KVX_TASK_RUNNING || status == KVX_TASK_PAUSED ||
                                            status == KVX_TASK_PENDING || status == KVX_TASK_ABORTED);
      if (live) {
        line.codeText = KVX_SizeTask::GetStatusName(status);
      } else if (user != nullptr &&
                 user->GetPeriodicJobs()->IsCommandScheduled(command->GetId(), text, sizeof(text))) {
        // Only code and codeText change here; line.status keeps the state of the run. A scheduled
        // command whose task completed thus carries the completed state in Status, but 50 in
        // StatusCode and the schedule's words in StatusString.
        line.code = 50;
        line.codeText = text;
      } else if (task == nullptr && status == KVX_TASK_IDLE) {
        line.code = KVX_TASK_IDLE;
        line.codeText = "Idle";
      } else {
        // Left for runs that are over and have no schedule: a finished task, or a stored last run
        // that ended with errors.
        line.codeText = KVX_SizeTask::GetStatusName(status);
      }
    }
  } catch (const std::bad_alloc&) {
    // Growing the vector or copying a text can run out of memory. That becomes an ordinary failure
    // here, and the lines gathered so far are not to be used.
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create command status object");
    return 0;
  }
  return 1;
}

// Reads nothing but the lines, so it needs no state lock. No lines give an object without children
// and still count as success.
int KVX_AgentStatusOps::BuildCommandsStatus(const std::vector<CommandLine>& lines, KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  char name[16];
  for (const CommandLine& line : lines) {
    // The largest id, 4294967295, takes 10 digits and a terminator, which fits the 16 bytes of
    // name.
    snprintf(name, sizeof(name), "%" PRIu32, line.id);
    KVX_ConfigObj* child = object->AddConfigObj(name);
    if (child == nullptr || !child->AddField("Id", line.id, 0) || !child->AddField("Name", line.name.c_str(), 0) ||
        !child->AddField("LastStartDate", line.lastStartDate.c_str(), 0) ||
        !child->AddField("LastStartTime", line.lastStartTime.c_str(), 0) ||
        !child->AddField("Status", line.status, 0) || !child->AddField("TotalFiles", line.totalFiles, 0) ||
        !child->AddField("TotalSpace", line.totalSpace, 0) ||
        !child->AddField("Performance", line.performance.c_str(), 0) ||
        !child->AddField("StatusCode", line.code, 0) || !child->AddField("StatusString", line.codeText.c_str(), 0)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create command status object");
      return 0;
    }
  }
  return 1;
}

// Gives all three objects or none: the out pointers are set only after the last one is built, and
// an earlier failure frees those already finished.
int KVX_AgentStatusOps::GetStatusEx(KVX_ConfigObj** serverStatus, KVX_ConfigObj** commandsStatus,
                                    KVX_ConfigObj** monitorsStatus) {
  KVX_ReplyObject server = KVX_NewReplyObject("ServerStatus");
  if (!server || !BuildServerStatus(server.get())) return 0;
  KVX_ReplyObject commands = KVX_NewReplyObject("CommandsStatus");
  if (!commands) return 0;
  std::vector<CommandLine> lines;
  {
    // BuildServerStatus has already taken and released this lock; holding it around both calls
    // would deadlock. The command count in the server status and the lines here can therefore
    // differ if a command is added or removed in between.
    KVX_AgentStateLock hold(m_agent);
    if (!ReadCommandsStatus(&lines)) return 0;
  }
  if (!BuildCommandsStatus(lines, commands.get())) return 0;
  KVX_ReplyObject monitors = KVX_NewReplyObject("MonitorsStatus");
  if (!monitors) return 0;
  // The monitor list takes its own lock.
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  // Without a user configuration the client gets an empty monitors object, not a failure.
  if (user != nullptr && !user->GetSpaceMonitors()->BuildStatusList(monitors.get())) return 0;
  *serverStatus = server.release();
  *commandsStatus = commands.release();
  *monitorsStatus = monitors.release();
  return 1;
}

// Both text buffers must hold KVX_NAME_SIZE bytes. Without a configuration the product type falls
// back to the built-in constant.
int KVX_AgentStatusOps::GetServerInfo(uint32_t* productType, char* version, char* hostName) {
  KVP_Config* config = m_agent.GetConfig();
  *productType = config != nullptr ? config->GetProductType() : KVP_PRODUCT_TYPE;
  KVX_StrnCpy(version, KVP_PRODUCT_VERSION, KVX_NAME_SIZE);
  HostName(hostName, KVX_NAME_SIZE);
  return 1;
}

int KVX_AgentStatusOps::GetServerInfoEx(uint32_t* productType, char* version, char* hostName, uint32_t* enableOsLogon,
                                        uint32_t* serverLogonMode) {
  GetServerInfo(productType, version, hostName);
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  // Taken only after GetServerInfo, so the host name lookup does not hold up the server; both
  // login settings are then read under one hold and agree with each other.
  KVX_AgentStateLock hold(m_agent);
  *enableOsLogon = user != nullptr && user->GetEnableOsLogon() ? 1 : 0;
  // The mode logins are actually checked in, as announced to clients.
  *serverLogonMode = KVX_AgentLogin::GetAnnouncedLoginMode(user);
  return 1;
}

int KVX_AgentStatusOps::GetServerCounters(uint32_t* totalErrors, uint32_t* totalFiles, uint64_t* totalSpace) {
  *totalErrors = 0;
  *totalFiles = 0;
  *totalSpace = 0;
  KVX_SizeTaskManager* tasks = m_agent.GetTaskManager();
  // The outputs were zeroed first, so an agent without a task manager reports zeros and success.
  if (tasks != nullptr) tasks->GetTotals(totalErrors, totalFiles, totalSpace);
  return 1;
}

int KVX_AgentStatusOps::GetServiceInfo(char* hostName, char* userName) {
  HostName(hostName, KVX_NAME_SIZE);
  // Emptied beforehand because the result of the name lookup is not checked. Both buffers must
  // hold KVX_NAME_SIZE bytes.
  userName[0] = 0;
  KVX_GetUserName(userName, KVX_NAME_SIZE);
  return 1;
}

int KVX_AgentStatusOps::ResetTasksStatistics() {
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  // With no user configuration there is nothing to reset, which counts as success.
  if (user == nullptr) return 1;
  // The three totals are cleared under one hold, so a reader that takes the same lock does not see
  // some of them reset and others not.
  KVX_AgentStateLock hold(m_agent);
  user->SetTotalTasks(0);
  user->SetTotalFiles(0);
  user->SetTotalSpace(0);
  return 1;
}

// Shows only what each command stores about its last run and does not look for a current task,
// unlike the status list. Without a command list the reply is an empty object.
int KVX_AgentStatusOps::GetCommandInfoList(KVX_ConfigObj** list) {
  KVX_ReplyObject object = KVX_NewReplyObject("CommandList");
  if (!object) return 0;
  KVX_SizeCommandList* commands = m_agent.GetCommandList();
  if (commands != nullptr) {
    // Held for the whole walk, as the fields are added straight from the commands and not from
    // copies.
    KVX_AgentStateLock hold(m_agent);
    char name[16];
    for (auto* item = commands->GetHead(); item != nullptr; item = item->GetNext()) {
      const KVX_SizeCommand* command = item->GetPayload();
      snprintf(name, sizeof(name), "%" PRIu32, command->GetId());
      KVX_ConfigObj* child = object->AddConfigObj(name);
      if (child == nullptr || !child->AddField("Id", command->GetId(), 0) ||
          !child->AddField("Name", command->GetName(), 0) ||
          !child->AddField("LastTaskId", command->GetLastTaskId(), 0) ||
          !child->AddField("LastStartDate", command->GetLastStartDate(), 0) ||
          !child->AddField("LastStartTime", command->GetLastStartTime(), 0) ||
          !child->AddField("TotalFiles", command->GetTotalFiles(), 0) ||
          !child->AddField("TotalSpace", command->GetTotalSpace(), 0)) {
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetCommandInfoList: Cannot create command status object");
        return 0;
      }
    }
  }
  *list = object.release();
  return 1;
}

int KVX_AgentStatusOps::GetCommandStatusList(uint32_t* commandsStatusId, KVX_ConfigObj** statusList) {
  KVX_ReplyObject object = KVX_NewReplyObject("StatusList");
  if (!object) return 0;
  KVX_SizeCommandList* commands = m_agent.GetCommandList();
  std::vector<CommandLine> lines;
  {
    // The list's status id and the lines are read under one hold, so the id describes the same
    // state of the list as the lines do.
    KVX_AgentStateLock hold(m_agent);
    *commandsStatusId = commands != nullptr ? commands->GetCommandsStatus() : 0;
    if (!ReadCommandsStatus(&lines)) return 0;
  }
  // Built after the lock is released, from the copied lines alone. If this fails,
  // *commandsStatusId has already been written but *statusList has not.
  if (!BuildCommandsStatus(lines, object.get())) return 0;
  *statusList = object.release();
  return 1;
}
