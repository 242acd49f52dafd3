#pragma once
// Web pages of the analysis commands and periodic jobs: starting and
// stopping commands (one, a chosen set, all), the errors of a command's
// last run and their download; later the command configuration and job
// pages. Reached through KVX_SizeWebSrv's table.
//
// Starting and stopping post a request to the task manager with a record of
// their own and wait for it with the state lock let go.
#include <cstdint>
#include <memory>

class KVX_SizeTaskData;
class KVX_SizeWebSrv;
struct tagKVX_HTTP_WEB_DATA;

class KVX_SizeWebSrvCmds {
 public:
  explicit KVX_SizeWebSrvCmds(KVX_SizeWebSrv& web) : m_web(web) {}
  KVX_SizeWebSrvCmds(const KVX_SizeWebSrvCmds&) = delete;
  KVX_SizeWebSrvCmds& operator=(const KVX_SizeWebSrvCmds&) = delete;

  // ---- command control and errors
  int StartCommand(tagKVX_HTTP_WEB_DATA* webData);
  int StopCommand(tagKVX_HTTP_WEB_DATA* webData);
  int StartAllCommands(tagKVX_HTTP_WEB_DATA* webData);
  int StopAllCommands(tagKVX_HTTP_WEB_DATA* webData);
  int ShowCommandErrors(tagKVX_HTTP_WEB_DATA* webData);
  int SaveCommandErrors(tagKVX_HTTP_WEB_DATA* webData);

  // ---- not built yet (404)
  int AddCommand(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int EditCommand(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int EditCommandOptions(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int CommandAddDir(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int CommandEditDir(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int CommandDeleteDir(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int CommandDeleteDirs(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int CommandEditExcludeDirs(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int CommandAddExcludeDir(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int CommandEditExcludeDir(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int CommandDeleteExcludeDir(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int CommandDeleteExcludeDirs(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int RenameCommand(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int DeleteCommand(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int EditCommandRules(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int AddCommandRule(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int EditCommandRule(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int DeleteCommandRule(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int CommandRuleSelectCategory(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int PluginGetCategories(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int CommandRuleSelectAttributes(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int CommandRuleSelectExifTag(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int EditCommandActions(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int AddCommandAction(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int EditCommandAction(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int DeleteCommandAction(tagKVX_HTTP_WEB_DATA*) { return 0; }
  int ShowPeriodicJobs(tagKVX_HTTP_WEB_DATA* webData);
  int GetJobsStatusXml(tagKVX_HTTP_WEB_DATA* webData);
  int AddPeriodicJob(tagKVX_HTTP_WEB_DATA* webData);
  int EditPeriodicJob(tagKVX_HTTP_WEB_DATA* webData);
  int EnablePeriodicJob(tagKVX_HTTP_WEB_DATA* webData);
  int DisablePeriodicJob(tagKVX_HTTP_WEB_DATA* webData);
  int EnableAllPeriodicJobs(tagKVX_HTTP_WEB_DATA* webData);
  int DisableAllPeriodicJobs(tagKVX_HTTP_WEB_DATA* webData);
  int DeletePeriodicJob(tagKVX_HTTP_WEB_DATA* webData);
  int DeleteAllPeriodicJobs(tagKVX_HTTP_WEB_DATA* webData);

 private:
  // How a request to the task manager ended.
  enum RequestEnd { kNoRecord, kNotPosted, kFailed, kDone };
  // Posts code with value under a fresh record (caller id 0) and waits up to
  // waitMs, the state lock not held.
  RequestEnd Request(uint32_t code, uint32_t value, int startNow, uint32_t waitMs);
  // "Invalid command ID - %lu" (prefix before it) as the page.
  int InvalidCommand(tagKVX_HTTP_WEB_DATA* webData, const char* prefix, uint32_t commandId);

  KVX_SizeWebSrv& m_web;
};
