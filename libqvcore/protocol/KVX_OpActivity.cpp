#include "libqvcore/protocol/KVX_OpActivity.h"

#include <algorithm>

#include "libqvcore/protocol/KVX_QuorvellaOps.h"

namespace {

// One phrase per operation, in the order of the operation ids.
constexpr const char* kActivities[] = {
    "reading the server's message log",  // GetDebugLog
    "clearing the server's message log",  // ClearDebugLog
    "logging in",  // LoginEx2
    "reading the server's status",  // GetStatus
    "reading the server's status",  // GetStatusObj
    "reading the server's status",  // GetStatusEx
    "reading the server's version",  // GetServerInfo
    "reading the server's version",  // GetServerInfoEx
    "reading the server's counters",  // GetServerCounters
    "reading the server's service account",  // GetServiceInfo
    "resetting the task statistics",  // ResetTasksStatistics
    "reading the server's configuration",  // GetProductConfig
    "saving the server's configuration",  // SetProductConfig
    "reading the server's settings",  // GetUserConfig
    "saving the server's settings",  // SetUserConfig
    "reading the custom rules",  // GetCustomRulesObj
    "saving the custom rules",  // SetCustomRulesObj
    "checking and saving the mail server settings",  // SetupSmtpServer
    "reading the mail server settings",  // GetSmtpServerSetup
    "testing the mail server",  // TestSmtpServer
    "stopping the server",  // StopServer
    "restarting the server",  // RestartServer
    "suspending the server",  // Suspend
    "starting the web interface",  // StartWebServer
    "stopping the web interface",  // StopWebServer
    "listing the server's disks",  // GetDiskVolumeList
    "listing a folder of the server",  // GetDirectory
    "listing the analysis commands",  // GetCommandCount
    "listing the analysis commands",  // GetCommandInfo
    "looking up an analysis command",  // GetCommandInfoByName
    "reading a command's status",  // GetCommandStatus
    "reading a command's status",  // GetCommandStatusEx
    "reading a command's status",  // GetCommandStatusFull
    "reading a command's debug status",  // GetCommandDebugStatus
    "looking up an analysis command",  // IsCommandExists
    "copying an analysis command",  // CopyCommand
    "renaming an analysis command",  // RenameCommand
    "listing the analysis commands",  // GetCommandList
    "listing the analysis commands",  // GetCommandInfoList
    "listing the analysis commands",  // GetCommandStatusList
    "adding an analysis command",  // AddCommand
    "deleting an analysis command",  // DeleteCommand
    "moving an analysis command",  // MoveCommandUp
    "moving an analysis command",  // MoveCommandDown
    "reading an analysis command",  // GetCommandObj
    "saving an analysis command",  // SetCommandObj
    "starting an analysis command",  // StartCommand
    "pausing an analysis command",  // PauseCommand
    "resuming an analysis command",  // ResumeCommand
    "stopping an analysis command",  // StopCommand
    "changing a command's speed",  // SetCommandPerfMode
    "reading a run's progress",  // GetTaskStatusLabels
    "reading a run's progress",  // GetTaskStatusLabelsEx
    "pausing a run",  // PauseTask
    "resuming a run",  // ResumeTask
    "stopping a run",  // StopTask
    "stopping every run",  // StopAllTasks
    "reading a command's results",  // GetCommandResultsObj
    "reading a command's errors",  // GetCommandErrorsObj
    "listing the reports",  // GetReportIndexObj
    "reading a report's details",  // GetReportInfoObj
    "opening a report",  // GetReportObj
    "opening a report",  // GetReportFileName
    "preparing a report upload",  // GetNextReportFileName
    "looking up a report",  // IsReportExists
    "looking up a report",  // IsReportExistsAt
    "reading a report's details",  // GetReportInfo
    "storing a report",  // AddReportObj
    "importing a report",  // ImportReport
    "deleting a report",  // DeleteReport
    "preparing an analysis over many reports",  // AddReportView
    "analysing many reports",  // AnalyzeReports
    "reading an analysis over many reports",  // GetReportViewObj
    "ending an analysis over many reports",  // DeleteReportView
    "mapping a network share",  // ConnectNetworkDrive
    "unmapping a network share",  // DisconnectNetworkDrive
    "listing free drive names",  // GetAvailableDiskLetters
    "reading the network shares",  // GetNetShareList
    "saving the network shares",  // SetNetShareList
    "looking up a periodic job",  // IsPeriodicJobExists
    "listing the periodic jobs",  // GetPeriodicJobsObj
    "adding a periodic job",  // AddPeriodicJobObj
    "reading a periodic job",  // GetPeriodicJobObj
    "saving a periodic job",  // SetPeriodicJobObj
    "deleting a periodic job",  // DeletePeriodicJob
    "deleting the periodic jobs",  // DeleteAllPeriodicJobs
    "listing the batch commands",  // GetBatchCommandsIndex
    "looking up a batch command",  // IsBatchCommandExists
    "adding a batch command",  // AddBatchCommandObj
    "reading a batch command",  // GetBatchCommandObj
    "saving a batch command",  // SetBatchCommandObj
    "starting a batch command",  // StartBatchCommand
    "stopping a batch command",  // StopBatchCommand
    "reading a batch command's runs",  // GetBatchCommandTasks
    "reading a batch command's status",  // GetBatchCommandStatus
    "deleting a batch command",  // DeleteBatchCommand
    "deleting the batch commands",  // DeleteAllBatchCommands
    "listing the space monitors",  // GetSpaceMonitorListObj
    "reading the space monitors' status",  // GetSpaceMonitorsStatusObj
    "adding a space monitor",  // AddSpaceMonitorObj
    "saving a space monitor",  // SetSpaceMonitorObj
    "reading a space monitor",  // GetSpaceMonitorObj
    "switching a space monitor",  // EnableSpaceMonitor
    "switching the space monitors",  // EnableAllSpaceMonitors
    "moving a space monitor",  // MoveSpaceMonitorUp
    "moving a space monitor",  // MoveSpaceMonitorDown
    "deleting a space monitor",  // DeleteSpaceMonitor
    "deleting the space monitors",  // DeleteAllSpaceMonitors
    "listing the users",  // GetUserListObj
    "looking up a user",  // IsUserExists
    "adding a user",  // AddUser
    "reading a user",  // GetUserObj
    "saving a user",  // SetUserObj
    "moving a user",  // MoveUserUp
    "moving a user",  // MoveUserDown
    "deleting a user",  // DeleteUser
    "deleting the users",  // DeleteAllUsers
};
static_assert(sizeof(kActivities) / sizeof(kActivities[0]) == KVX_OPID_COUNT, "one phrase per operation");

}  // namespace

const char* KVX_GetOpActivity(uint32_t op) {
  return op < KVX_OPID_COUNT ? kActivities[op] : "waiting for the server";
}

uint32_t KVX_GetOpServerBoundMs(uint32_t op) {
  switch (op) {
    // A mail server is given its whole session before the server answers.
    case KVX_OPID_SetupSmtpServer:
    case KVX_OPID_TestSmtpServer:
      return KVX_SMTP_CHECK_SECONDS * 1000;
    default:
      return 0;
  }
}

uint32_t KVX_GetOpReplyWaitMs(uint32_t op, uint32_t boundMs) {
  const uint32_t server = KVX_GetOpServerBoundMs(op);
  return server == 0 ? boundMs : std::max(boundMs, server + KVX_SERVER_BOUND_MARGIN_MS);
}
