#pragma once
// The command line tool: one command per invocation, chosen by the first
// entry of the command table whose option is on the command line.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvcore/model/KVP_Command.h"
#include "libqvcore/model/KVP_Config.h"
#include "libqvcore/model/KVX_SizeConfigUser.h"
#include "libtrestle/KVX_CmdTool.h"

class KVX_Quorvella : public KVX_CmdTool {
 public:
  KVX_Quorvella();
  ~KVX_Quorvella() override;

  // Banner, command line, configurations, then the command's handler. The
  // handler's result (1 success), or 0 when start-up fails or no command
  // was given.
  int Run(int argc, char** argv) override;

  // Handlers, in command table order: no argument, 1 on success.
  int Analyze();
  int Execute();
  int BatchExecute();
  int DeleteDatabaseReports();
  int Test();
  int CopyTest();
  int CopyTestEx();
  int ShowCommands();
  int ValidateReport();
  int AnalyzeReport();
  int ShowReports();
  int ShowReportCommand();
  int SetupOdbc();
  int ShowTempDir();
  int CheckUpdates();
  int ShowUsage();
  int ShowVersion();
  int ServerShowCommands();
  int ServerAddCommand();
  int ServerCommandStatus();
  int ServerCommandDebugStatus();
  int ServerCommandErrors();
  int ServerStartCommand();
  int ServerStartAllCommands();
  int ServerPauseCommand();
  int ServerResumeCommand();
  int ServerStopCommand();
  int ServerStopAllCommands();
  int ServerExecuteCommand();
  int ServerDeleteCommand();
  int ServerDeleteAllCommands();
  int ServerShowReports();
  int ServerExportReports();
  int ServerImportReports();
  int ServerArchiveOldReports();
  int ServerArchiveAllReports();
  int ServerDeleteOldReports();
  int ServerDeleteAllReports();
  int ServerDeleteReport();
  int ServerAnalyzeHosts();
  int ServerAnalyzeUsers();
  int ServerMapNetworkShare();
  int ServerAbout();
  int ServerStatus();
  int ServerDebugLog();
  int ServerClearDebugLog();
  int ServerBatchAnalyzeCommand();
  int ServerBatchAnalyzeTest();
  int ServerExportConfig();
  int ServerImportConfig();
  int ServerShowUsers();
  int ServerAddUser();
  int ServerDeleteUser();
  int ServerDeleteAllUsers();
  int ServerTest();

 private:
  // The product and user configurations; 0 after the start-up text.
  int LoadConfigurations();
  // Handlers of commands that this build does not run yet.
  int NotAvailable(const char* member);

  KVP_Config m_config;
  KVX_SizeConfigUser m_user;
  KVX_InputList m_inputs;
};
