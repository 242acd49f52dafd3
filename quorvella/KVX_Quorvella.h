#pragma once
// The command line tool: one command per invocation, chosen by the first
// entry of the command table whose option is on the command line.
#include <cstdint>
#include <memory>

#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVP_Command.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/KVX_CmdTool.h"
#include "libtrestle/scan/KVX_SizeManager.h"

class KVX_QuorvellaInterface;
class KVX_SizeCommand;
class KVX_SizeTree;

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

  // Local analysis: the pipeline of -analyze, -execute and -batch_execute.
  int ExecuteLocal(KVX_InputList* inputs);
  int ExecuteNetwork();
  // The command file name of the folder held as dirFd (path names it).
  int ExecuteXmlCommand(int dirFd, const char* name, const char* path, KVX_InputList* inputs);
  int AnalyzeDirectories(KVX_SizeCommand* command);
  int AnalyzeNetwork(KVX_SizeCommand* command);
  // -perf, -scanners, -dir_scan_mode and -show_users; only -perf can fail.
  int SetAnalysisOptions(KVX_SizeCommand* command);
  int StartAnalysis(KVX_SizeCommand* command);
  int CompleteAnalysis();
  // The items of the first level with more than one, largest first.
  int ShowAnalysisResults(KVX_SizeTree* tree);
  // A run of this invocation could not read an input or a folder: the
  // command fails after its results were shown.
  void SetUnreadInputs() { m_unreadInputs = 1; }
  void SetFailedSave() { m_failedSaves = 1; }
  // Ctrl+C stopped a save: the tool ends with 130, as a shell's interrupted
  // command does.
  int WasInterrupted() const { return m_interrupted; }
  // 1 when a database connect was left waiting in its driver: the program
  // must end without running its exit handlers.
  static int ConnectLeftWaiting();
  // The preview of the actions whose thresholds the run met, and their run.
  int ProcessActions();

  // Saving the engine's report in every format the save options ask for:
  // 1 when at least one save succeeded.
  int SaveResults();
  int SaveReport(uint32_t format, uint32_t detail, const char* target);
  int SaveReportFile(uint32_t format, uint32_t detail, const char* target);
  int SaveReportDatabase();

  // Connects and logs in as the "host", "port", "user" and "password"
  // options say; 1 with an interface the caller frees.
  int ConnectServer(KVX_QuorvellaInterface** out);

  // One report of a file, or of the local reports database by id.
  int ShowReportFile(const char* path);
  int ShowReport(uint32_t id);

 private:
  // The product and user configurations; 0 after the start-up text.
  int LoadConfigurations();
  // Says that value after option is not read; 0.
  int RefuseValue(const char* option, const char* value);
  // Before a scan: every folder the save options write to is there and
  // writable, and a database save has a database; 0 (said) when not.
  int CheckSaveTargets();
  // The folder a file save writes into is there and writable, and a folder
  // given leaves room for the madeName bytes of the name made in it; 0
  // (said in plain words) when not. A file already at the name is refused
  // unless -overwrite or it is a report file saved anew (format 3).
  int CheckSaveFolder(const char* option, const char* target, size_t madeName, uint32_t format);
  // Handlers of commands that this build does not run yet.
  int NotAvailable(const char* member);
  // Holds the data folder for a command that writes the profile; 0 (said)
  // when a server holds it.
  int TakeDataFolder();
  int HasOption(const char* name) const;
  // "System Memory: ... Total, ... Free"; 0 (reported) when unknown.
  int ShowMemoryStatus();
  // The existing directories of the ';'-separated list of option; 0 (said
  // on the console) when it is missing, names one that is not there, or
  // names none.
  int GetTestDirectories(const char* option, KVX_InputList* directories);
  // The command of -execute: a profile command by exact name, else an XML
  // command file of that name, imported into *imported.
  KVX_SizeCommand* FindCommand(const char* name, std::unique_ptr<KVX_SizeCommand>* imported);
  // Runs command once per input of inputs, each alone, 1000 ms apart.
  int AnalyzeEachInput(KVX_SizeCommand* command, const KVX_InputList* inputs, const char* heading);

  // Held by a command that writes the profile (TakeDataFolder).
  KVX_FolderLock m_dataLock;
  KVP_Config m_config;
  KVX_SizeConfigUser m_user;
  KVX_SizeManager m_engine;
  KVX_InputList m_inputs;
  // A run of this invocation could not read an input or a folder.
  int m_unreadInputs = 0;
  // A save asked for failed.
  int m_failedSaves = 0;
  int m_interrupted = 0;
};
