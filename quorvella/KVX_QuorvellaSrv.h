#pragma once
// The tool's commands that drive a server: each opens one logged-in
// connection, prints its texts to standard output and frees the connection
// before it returns 1 (done) or 0 (anything not done).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVP_Command.h"

class KVP_Config;
class KVX_ConfigObj;
class KVX_Quorvella;
class KVX_QuorvellaInterface;
class KVX_SizeConfigUser;
class KVX_SizeReportIndex;

class KVX_QuorvellaSrv {
 public:
  // Everything belongs to the tool, which outlives this object.
  KVX_QuorvellaSrv(KVX_Quorvella* tool, KVP_Config* config, KVX_SizeConfigUser* user, KVX_InputList* inputs);
  KVX_QuorvellaSrv(const KVX_QuorvellaSrv&) = delete;
  KVX_QuorvellaSrv& operator=(const KVX_QuorvellaSrv&) = delete;

  // Connects and logs in with the "host", "port", "user" and "password"
  // options (user and password default to the profile's connect settings).
  // 1 with an interface the caller frees; 0 after saying why.
  int ConnectServer(KVX_QuorvellaInterface** out);

  // Status, debug log and analysis commands.
  int About();
  int Status();
  int DebugLog();
  int ClearDebugLog();
  int ShowCommands();
  int AddCommand();
  int CommandStatus();
  int CommandDebugStatus();
  int CommandErrors();
  int StartCommand();
  int StartAllCommands();
  int PauseCommand();
  int ResumeCommand();
  int StopCommand();
  int StopAllCommands();
  int ExecuteCommand();
  int DeleteCommand();
  int DeleteAllCommands();

  // Reports.
  int ShowReports();
  int ExportReports();
  int ImportReports();
  int ArchiveOldReports();
  int ArchiveAllReports();
  int DeleteOldReports();
  int DeleteAllReports();
  int DeleteReport();
  int AnalyzeHosts();
  int AnalyzeUsers();

  // Batch analysis, shares, configuration and users.
  int BatchAnalyzeCommand();
  int BatchAnalyzeTest();
  // One batch analysis over a connected interface; *canceled is set when
  // ESC or Ctrl-C ended the wait.
  int BatchAnalyze(KVX_QuorvellaInterface* client, int* canceled);
  int MapNetworkShare();
  int ExportConfig();
  int ImportConfig();
  int ShowUsers();
  int AddUser();
  int DeleteUser();
  int DeleteAllUsers();

 private:
  // After an import by another account than the administrator: says which
  // of his settings file would have changed the server kept as they are.
  // 1 when the server's command id, named name, holds the folders given
  // (asked on a new connection).
  int HoldsInputs(uint32_t id, const char* name);
  // Each of taken (what the import took out of the file's lists): set aside
  // again on the server (it holds it as stored), or not imported.
  void SaySetAside(KVX_QuorvellaInterface* client, const std::vector<std::string>& taken);
  void SayKept(KVX_QuorvellaInterface* client, KVP_Config* product, KVX_ConfigObj* file,
               KVX_SizeConfigUser* imported);
  enum class Control { kStart, kPause, kResume, kStop, kDelete };

  // 1 when the option is there with a non-empty value.
  int GetText(const char* name, char* buffer, size_t size) const;
  int HasOption(const char* name) const;
  // The option's value as GetText reads it; prints missingText when there
  // is none.
  int GetRequired(const char* name, char* buffer, size_t size, const char* missingText) const;
  std::unique_ptr<KVX_QuorvellaInterface> Connect();
  // The command name of the handler's own option; prints the missing-name
  // text when there is none.
  int GetCommandName(const char* option, char* name, size_t size) const;
  // Connected, with whether the server has a user of that name; null (said
  // on the console) when it cannot be reached or asked.
  std::unique_ptr<KVX_QuorvellaInterface> ConnectForUser(const char* name, uint32_t* exists);

  // A command named by a handler's option, as the server knows it.
  struct NamedCommand {
    char name[KVX_NAME_SIZE] = "";
    uint32_t id = 0;
    uint32_t status = 0;
    uint32_t lastTask = KVX_NO_ID;
    // 1: a command the server's start set aside (id: its stored id).
    int setAside = 0;
  };
  // Connected, with the id and status of the command option names; null
  // (said on the console) when the name is missing, the server cannot be
  // reached or has no command of that name.
  // With setAside, a command the server's start set aside is found too
  // (by the id the command list gives it).
  std::unique_ptr<KVX_QuorvellaInterface> ConnectToCommand(const char* option, NamedCommand* command,
                                                           int setAside = 0);
  // As ConnectToCommand, then the command's current status and last task
  // (none of one set aside).
  std::unique_ptr<KVX_QuorvellaInterface> ConnectToCommandTask(const char* option, NamedCommand* command,
                                                               int setAside = 0);
  // The stored ids of the commands the server's start set aside, by name.
  static std::vector<std::pair<std::string, uint32_t>> SetAsideCommands(KVX_QuorvellaInterface* client);
  // Connected, with the number of the server's commands; none is printed
  // when there are none. Null when it cannot be reached or asked.
  std::unique_ptr<KVX_QuorvellaInterface> ConnectForCommands(const char* none, uint32_t* count);
  // Connected, with the server's report index from the store mode picks;
  // null (said on the console) when it cannot be reached or asked.
  std::unique_ptr<KVX_QuorvellaInterface> ConnectForReportIndex(uint32_t mode, KVX_SizeReportIndex* index);
  // runs: also the stopped runs the system still holds (the status).
  int ShowStatusObject(const char* format, int runs);
  int ControlCommand(const char* option, Control control);
  // The store "-mode" names: none or "QVC" the report files (0), "SQL" the
  // reports database (1), in any letter case; another value is said and refused.
  int GetReportsMode(uint32_t* mode) const;
  // The "reports_dir" option checked before any connection.
  int GetReportsDirectory(const char* missingText, char* path, size_t size) const;
  // Archives (downloads, then deletes) or deletes the server's reports, all
  // or only those a newer report of the same data supersedes, through the
  // report loader; ESC or Ctrl-C stops it between reports.
  int ProcessReports(int archive, int oldOnly);
  // Hosts (0) or users (1) analysis over the server's report files.
  int AnalyzeReports(uint32_t analysis);
  // Waits for the batch command to leave the running state after a stop.
  int StopBatch(KVX_QuorvellaInterface* client, const char* name);

  KVX_Quorvella* m_tool;
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ConfigObj* m_params;
  KVX_InputList* m_inputs;
};
