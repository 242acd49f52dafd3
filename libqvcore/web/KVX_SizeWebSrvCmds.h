#pragma once
// Web pages of the analysis commands and periodic jobs: starting and
// stopping commands (one, a chosen set, all), the errors of a command's
// last run and their download; the command configuration pages (add,
// edit, options, directories, rename, delete); later the rule, action and
// job pages. Reached through KVX_SizeWebSrv's table.
//
// Starting and stopping post a request to the task manager with a record of
// their own and wait for it with the state lock let go.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <utility>

class KVX_AgentConfigChange;
class KVX_ConfigObj;
class KVX_SizeAction;
class KVX_SizeCommand;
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

  // ---- command configuration: add, edit (validate), options, rename,
  // delete; input and exclude directories
  int AddCommand(tagKVX_HTTP_WEB_DATA* webData);
  int EditCommand(tagKVX_HTTP_WEB_DATA* webData);
  int EditCommandOptions(tagKVX_HTTP_WEB_DATA* webData);
  int CommandAddDir(tagKVX_HTTP_WEB_DATA* webData);
  int CommandEditDir(tagKVX_HTTP_WEB_DATA* webData);
  int CommandDeleteDir(tagKVX_HTTP_WEB_DATA* webData);
  int CommandDeleteDirs(tagKVX_HTTP_WEB_DATA* webData);
  int CommandEditExcludeDirs(tagKVX_HTTP_WEB_DATA* webData);
  int CommandAddExcludeDir(tagKVX_HTTP_WEB_DATA* webData);
  int CommandEditExcludeDir(tagKVX_HTTP_WEB_DATA* webData);
  int CommandDeleteExcludeDir(tagKVX_HTTP_WEB_DATA* webData);
  int CommandDeleteExcludeDirs(tagKVX_HTTP_WEB_DATA* webData);
  int RenameCommand(tagKVX_HTTP_WEB_DATA* webData);
  int DeleteCommand(tagKVX_HTTP_WEB_DATA* webData);

 private:
  // The errors of the URL's command's last run into *errors: its task's, or
  // after a restart its stored report's. 0 when there is no such command
  // (*commandId says which was asked). Takes the state lock.
  int CopyCommandErrors(tagKVX_HTTP_WEB_DATA* webData, uint32_t* commandId, KVX_ConfigObj* errors);

  // ---- command configuration pages (KVX_SizeWebSrvCmdPages.cpp)
  // The state lock is held by the caller of each.
  // 1 while the command's last task waits, runs or is paused.
  int IsCommandBusy(KVX_SizeCommand* command);
  // A change of command commandId, made whole or not at all
  // (KVX_SizeWebSrv::CommitUserChange): change is given the command of the
  // configuration it works on, the copy first, then the one in use; 0
  // refuses, with the page built. A command missing there is "<prefix>
  // Invalid command ID". 1 when saved and in use; 0 with the page built.
  // confirm: what the page confirms by itself (an action's own page).
  int ChangeCommand(tagKVX_HTTP_WEB_DATA* webData, const char* prefix, uint32_t commandId,
                    const std::function<int(KVX_SizeCommand* command)>& change,
                    const std::function<void(KVX_AgentConfigChange* change)>& confirm = nullptr,
                    std::vector<std::string>* notes = nullptr);
  // The page frame and caption of a configuration page; 0 when the page
  // cannot be opened.
  int OpenConfigPage(tagKVX_HTTP_WEB_DATA* webData, const char* title);
  // A confirmation page posting to action (the form's URL, escaped here).
  int ShowConfirmation(tagKVX_HTTP_WEB_DATA* webData, const char* title, const std::string& action,
                       const std::string& hidden, const std::string& question);
  // The directory forms: the position "did", the entry it names now
  // (input or exclude directory) and, on a post, the path the form showed.
  struct DirEntry;
  int FindDirEntry(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeCommand* command, int exclude, DirEntry* entry);
  // The command and the entry the page's address names, and the address's
  // ids ("?sid=..&cid=..&did=.."); 0 when the page already says what is wrong.
  int OpenDirEntry(tagKVX_HTTP_WEB_DATA* webData, int exclude, uint32_t* commandId, DirEntry* entry,
                   std::string* ids);
  // On a post, under the state lock again: the command and the entry at the
  // same position, which must still be the path the form showed; null when
  // the page already says what is wrong.
  KVX_SizeCommand* FindPostedDirEntry(tagKVX_HTTP_WEB_DATA* webData, uint32_t commandId, int exclude, DirEntry* entry);
  // Input and exclude directory pages share their steps: which list by exclude.
  int AddDirPage(tagKVX_HTTP_WEB_DATA* webData, int exclude);
  int EditDirPage(tagKVX_HTTP_WEB_DATA* webData, int exclude);
  int DeleteDirPage(tagKVX_HTTP_WEB_DATA* webData, int exclude);
  int DeleteDirsPage(tagKVX_HTTP_WEB_DATA* webData, int exclude);

 public:
  // ---- file matching rules and post-analysis actions
  int EditCommandRules(tagKVX_HTTP_WEB_DATA* webData);
  int AddCommandRule(tagKVX_HTTP_WEB_DATA* webData);
  int EditCommandRule(tagKVX_HTTP_WEB_DATA* webData);
  int DeleteCommandRule(tagKVX_HTTP_WEB_DATA* webData);
  int CommandRuleSelectCategory(tagKVX_HTTP_WEB_DATA* webData);
  int PluginGetCategories(tagKVX_HTTP_WEB_DATA* webData);
  int CommandRuleSelectAttributes(tagKVX_HTTP_WEB_DATA* webData);
  int CommandRuleSelectExifTag(tagKVX_HTTP_WEB_DATA* webData);
  int EditCommandActions(tagKVX_HTTP_WEB_DATA* webData);
  int AddCommandAction(tagKVX_HTTP_WEB_DATA* webData);
  int EditCommandAction(tagKVX_HTTP_WEB_DATA* webData);
  int DeleteCommandAction(tagKVX_HTTP_WEB_DATA* webData);

  // ---- periodic jobs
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
  // ---- file matching rule pages and post-analysis action pages
  // The rule form of "add_command_rule" (add 1) and "edit_command_rule".
  int CommandRuleForm(tagKVX_HTTP_WEB_DATA* webData, int add);
  // The pickers behind the rule form; kind 0 category, 1 attributes, 2 EXIF.
  int CommandRuleSelect(tagKVX_HTTP_WEB_DATA* webData, int kind);
  // A nested list's own page, reached from the rule form.
  int RuleSelectNestedRules(tagKVX_HTTP_WEB_DATA* webData);
  // The copy of command id that the request's session edits (state lock
  // held); null when none.
  KVX_SizeCommand* FindEditedCommand(tagKVX_HTTP_WEB_DATA* webData, uint32_t commandId);
  // Drops the copies whose command or session is gone (state lock held).
  void DropStaleEditedCommands();
  // The action form of an action (add 1: a new one, not stored).
  int ShowActionForm(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeCommand* command, KVX_SizeAction* action, int add);
  // Reads and checks every field of the action form, then stores them all;
  // 0 with the error page written and the action unchanged.
  int UpdateCommandAction(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeAction* action);
  // Copies of commands whose rules are being edited, by session and
  // command id, each with the rules as its session loaded them; under the
  // state lock. A session keeps at most kEditedPerSession.
  struct EditedDeleter {
    void operator()(KVX_SizeCommand* command) const;
  };
  // Each copy is numbered as it is made: a page names the copy it showed,
  // so its Save after the rules were opened again (another tab of the
  // session) is refused, not taken as a save of the copy that replaced it.
  struct EditedRules {
    std::unique_ptr<KVX_SizeCommand, EditedDeleter> copy;
    std::string loaded;
    uint64_t opening = 0;
  };
  static constexpr size_t kEditedPerSession = 8;
  std::map<std::pair<std::string, uint32_t>, EditedRules> m_editedCommands;
  uint64_t m_openings = 0;

  // How a request to the task manager ended.
  enum RequestEnd { kNoRecord, kNotPosted, kFailed, kTimedOut, kDone };
  // Posts code with value under a fresh record (caller id 0) and waits up to
  // waitMs, the state lock not held.
  RequestEnd Request(uint32_t code, uint32_t value, int startNow, uint32_t waitMs);
  // "Invalid command ID - %lu" (prefix before it) as the page.
  int InvalidCommand(tagKVX_HTTP_WEB_DATA* webData, const char* prefix, uint32_t commandId);

  KVX_SizeWebSrv& m_web;
};
