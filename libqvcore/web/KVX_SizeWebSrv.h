#pragma once
// The server's web interface: HTML pages, forms and XML feeds served on the
// web access port, over the HTTP server base. This class holds the table of
// web commands (KVX_SizeWebCmds.def), the dispatcher that turns a URL into a
// handler call, the login and logout, the page frame, the file routes, the
// status pages with their feeds and the settings pages; the other pages live
// in one class per page group (KVX_SizeWebSrvCmds, ...Analyze, ...Reports,
// ...Tasks, ...Tools), each reached through this object.
//
// Pages run on the base's worker threads, several at once, beside the
// control port's agents and the task manager: they read and change the
// server's commands and tasks under the control object's state lock, never
// held while they wait for the task manager, and each request to the task
// manager takes a record of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_Types.h"
#include "libqvcore/web/KVX_WebTask.h"
#include "libtrestle/http/KVX_HttpServer.h"

class KVP_Config;
class KVX_ConfigObj;
class KVX_AgentConfigChange;
class KVX_QuorvellaCtrl;
class KVX_SizeCommand;
class KVX_SizeConfigUser;
class KVX_SizeReportManager;
class KVX_SizeTaskData;
class KVX_SizeTaskManager;
class KVX_SizeWebSrv;
class KVX_SizeWebSrvAnalyze;
class KVX_SizeWebSrvCmds;
class KVX_SizeWebSrvReports;
class KVX_SizeWebSrvTasks;
class KVX_SizeWebSrvTools;

// A handler of a web command: 1 when the response record holds a response,
// 0 for none (the browser gets 404).
typedef int (*KVX_WebHandler)(KVX_SizeWebSrv* server, tagKVX_HTTP_WEB_DATA* webData);

// One web command.
// In the permissions given for a command: served to any login, an
// operating-system account without a server record too (the status and the
// logout, as the control port serves it the status only). Every other
// command needs a server account: the default account or a user record.
constexpr uint32_t KVX_WEB_ANY_LOGIN = 0x80000000u;

struct tagKVX_SIZE_WEB_CMD {
  char name[KVX_NAME_SIZE] = {};
  // 1: served only to a live session.
  int sessionFlag = 0;
  // Permission bits the session's account must hold (0: any server account).
  uint32_t permissions = 0;
  // 1: any login, also one without a server account (KVX_WEB_ANY_LOGIN).
  int anyLogin = 0;
  KVX_WebHandler handler = nullptr;
};

// The state of one command as the status pages show it.
struct tagKVX_WEB_CMD_STATUS {
  // 1 while the command's last task waits, runs or is paused (10, 11, 12, 14).
  int active = 0;
  uint32_t taskId = KVX_NO_ID;
  uint32_t status = 10;
  uint32_t iconStatus = 10;
  uint32_t errors = 0;
  uint32_t files = 0;
  uint64_t space = 0;
  // Resource path of the status icon (a constant text).
  const char* icon = "";
  const char* statusName = "NA";
};

// One command as the status pages list it, taken under the state lock.
struct tagKVX_WEB_CMD_ROW {
  uint32_t id = KVX_NO_ID;
  std::string name;
  // Its input folders in one line (when asked for).
  std::string inputs;
  tagKVX_WEB_CMD_STATUS status;
};

// Position class of row index of count rows: "qvr" alone, "fr" first, "lr"
// last, middle (the errors table writes "mr" there, the others "nr").
const char* KVX_WebRowClass(size_t index, size_t count, const char* middle);

class KVX_SizeWebSrv : public KVX_HttpServer {
 public:
  // Waits for a request record's answer: 1 when it came, 15 on time-out.
  using TaskWait = std::function<uint32_t(KVX_SizeTaskData* record, uint32_t ms)>;

  // Works on ctrl's configurations, task manager, report store, options,
  // sessions and account check; owns nothing of them.
  explicit KVX_SizeWebSrv(KVX_QuorvellaCtrl* ctrl);
  // A page that changes something answers an address opened or followed.
  static constexpr const char* kFormOnly =
      "This page acts only on the form sent by its button: open the list it belongs to and use the button there.";
  // Stops serving (joins the workers) before anything goes.
  ~KVX_SizeWebSrv() override;
  KVX_SizeWebSrv(const KVX_SizeWebSrv&) = delete;
  KVX_SizeWebSrv& operator=(const KVX_SizeWebSrv&) = delete;

  int IsConstructed() const { return m_constructed; }
  // The control object's web interface (KVX_WebInterfaceFactory): made and
  // its commands registered; null when either fails.
  static KVX_HttpServer* Create(KVX_QuorvellaCtrl* ctrl);
  // A reason as a page says it: the code's own names ("Class::Member: ")
  // that the log keeps before each part are left out.
  static std::string PlainReason(const std::string& text);

  // Host name, account name and the system account flag, then the table of
  // KVX_SizeWebCmds.def in its order. 0 at the first command that cannot be
  // registered (the later ones are not).
  int InitWebCommands();
  // Appends one command; 0 for a name registered already (logged "Duplicate
  // command name - %s").
  int AddWebCommand(const char* name, KVX_WebHandler handler, int sessionFlag, uint32_t permissions);
  const std::vector<tagKVX_SIZE_WEB_CMD>& GetWebCommands() const { return m_webCommands; }
  // The page's refusal of what its session may not do: "Permission to
  // '<what>' has been denied." on the page, and the log line of the
  // control port, naming the session's account and the browser's address.
  // 1 (the page answers).
  int DenyPermission(tagKVX_HTTP_WEB_DATA* webData, const char* what);
  // A request that names what is not there (an id of no report or command):
  // the peer's mistake, logged as a warning naming the page and the peer.
  void NotePeerRefusal(tagKVX_HTTP_WEB_DATA* webData, const char* pageName, const std::string& why);
  // 1 when the request's session may open the web command of that name
  // (its account and permissions, as the dispatcher checks them).
  int MayOpen(const tagKVX_HTTP_WEB_DATA* webData, const char* name) const;

  // ---- the HTTP server base's part
  int ProcessRequest(KVX_HttpRequest* request, tagKVX_HTTP_RESPONSE* response) override;
  // A body is read only for a command whose session and permissions hold
  // (or that needs none): forms up to KVX_HTTP_MAX_BODY, the configuration
  // restore up to KVX_HTTP_MAX_MULTIPART_BODY.
  size_t AdmitBody(KVX_HttpRequest* request) override;
  // Quick: a GET of a built-in asset or of the status pages and feeds a
  // browser polls, which read the commands' state under the state lock and
  // nothing more.
  int IsQuickRequest(KVX_HttpRequest* request) override;
  // The login form's POST: first from an address without failed logins.
  int PasswordCheckRank(KVX_HttpRequest* request) override;
  // The base's busy page in the frame and style of every page.
  int ProcessRefusal(KVX_HttpRequest* request, tagKVX_HTTP_RESPONSE* response, const char* reason,
                     uint32_t waitS) override;
  // A request of a session goes back to its own page (a GET) or to the
  // session's status page: a browser still logged in is not sent to the
  // login form.
  std::string RefusalReturn(KVX_HttpRequest* request) override;
  // Product and version, the menu of a session, the server's time; then the
  // content block, which the footer closes.
  int AddPageHeader(tagKVX_HTTP_WEB_DATA* webData) override;
  int AddPageFooter(tagKVX_HTTP_WEB_DATA* webData) override;
  int IsRedirectTarget(const char* name) override;
  // A session's OK goes to its status page.
  std::string MessageReturn(tagKVX_HTTP_WEB_DATA* webData) override;

  // ---- Core pages
  int ShowStatus(tagKVX_HTTP_WEB_DATA* webData);
  int GetCommandsXml(tagKVX_HTTP_WEB_DATA* webData);
  int Login(tagKVX_HTTP_WEB_DATA* webData);
  int Logout(tagKVX_HTTP_WEB_DATA* webData);
  int ShowCommand(tagKVX_HTTP_WEB_DATA* webData);
  int GetCommandStatusXml(tagKVX_HTTP_WEB_DATA* webData);
  // ---- Settings pages (KVX_SizeWebSrvSettings.cpp). Each form writes the
  // server's user configuration under the state lock and saves it; a form
  // is checked whole before anything of it is stored. Stored passwords
  // never go into a page: an empty password field keeps the stored one.
  int SetupServerOptions(tagKVX_HTTP_WEB_DATA* webData);
  int SetupPorts(tagKVX_HTTP_WEB_DATA* webData);
  // The default account's name and password; only its own sessions may
  // change them. The password is stored as a verifier, the session making
  // the change goes on under a new id, every other one of the account ends.
  int SetupLogin(tagKVX_HTTP_WEB_DATA* webData);
  int SetupSmtp(tagKVX_HTTP_WEB_DATA* webData);
  // The connection tests, reached by the Yes forms of the SMTP and ODBC
  // pages (their token checked).
  int TestSmtp(tagKVX_HTTP_WEB_DATA* webData);
  int SetupOdbc(tagKVX_HTTP_WEB_DATA* webData);
  int TestOdbc(tagKVX_HTTP_WEB_DATA* webData);
  // Asks the control object to restart the serving parts; sessions live on.
  int RestartServer(tagKVX_HTTP_WEB_DATA* webData);
  // The restart question (Yes posts to restart_server), note (HTML, may be
  // empty) before it.
  int RestartQuestion(tagKVX_HTTP_WEB_DATA* webData, const char* note);
  int ShowSettings(tagKVX_HTTP_WEB_DATA* webData);

  // ---- file routes: rest is the path after the first segment
  // Built-in assets to anyone; the files pages wrote (downloads folder) to
  // a live session found by its cookie.
  int SendResource(tagKVX_HTTP_WEB_DATA* webData, const char* rest);
  // Report files to a live session (by its cookie) that may read reports.
  int SendReportFile(tagKVX_HTTP_WEB_DATA* webData, const char* rest);

  // ---- for the page groups

  // The command's state; the caller holds the state lock. 1.
  int BuildCommandStatus(KVX_SizeCommand* command, tagKVX_WEB_CMD_STATUS* out);
  // The number of URL parameter name; 0 when absent or not a number.
  int GetUrlNumber(tagKVX_HTTP_WEB_DATA* webData, const char* name, uint32_t* value);
  // The command of that id (state lock held); null when there is none.
  KVX_SizeCommand* FindCommand(uint32_t commandId);
  // The command the URL parameter "cid" names (state lock held); null when
  // the parameter is missing or names none. *commandId: the id read, 0
  // when there is none.
  KVX_SizeCommand* FindUrlCommand(tagKVX_HTTP_WEB_DATA* webData, uint32_t* commandId);
  // A page's change of the user configuration, made whole or not at all
  // (KVX_AgentConfigChange::CommitReplayed): made on a copy, the copy
  // saved, then the same change made on the configuration in use. The
  // change finds what it changes by id in the configuration it is given;
  // 0 refuses it, and then it has built the page saying why. The state
  // lock held by the caller. 1 when saved and in use; 0 with the page
  // built (a copy that cannot be saved: "Cannot save user configuration
  // file.") and everything as it was.
  // The session's account is the change's author; confirm, when given,
  // names what the page confirms by itself (KVX_AgentConfigChange::ConfirmAction).
  // notes, when given, takes what the change said it kept or noticed
  // (KVX_AgentConfigChange::GetNotes) once saved.
  int CommitUserChange(tagKVX_HTTP_WEB_DATA* webData, const std::function<int(KVX_SizeConfigUser* user)>& change,
                       const std::function<void(KVX_AgentConfigChange* change)>& confirm = nullptr,
                       std::vector<std::string>* notes = nullptr);
  // The session id as it may be written into a URL of a page.
  std::string SessionParam(tagKVX_HTTP_WEB_DATA* webData);
  // The form token for a page of this session, ready for an attribute or a
  // URL ("" when none could be made).
  std::string PostToken(tagKVX_HTTP_WEB_DATA* webData);
  // "<data root>/web-downloads", made (0700) when missing, and judged on
  // every use as the store judges its own folders (KVX_JudgeStoreRead): a
  // folder another user made, swapped in or may write, or one in such a
  // folder, is refused. 0 (logged) with *why (when given) saying why.
  int GetDownloadsFolder(char* out, size_t size, std::string* why = nullptr);
  // Writes the download name into the downloads folder: write is given the
  // path of the file held open for it ("/proc/self/fd/N") and returns 1
  // when all is written; the file is then published at name (a file of
  // this server's user at that name is replaced, nothing else is) and
  // noted as one the web wrote, the only kind "resources/" serves. 0 with
  // *why (when given; "" when write failed) and nothing published.
  int SaveDownload(const char* name, const std::function<int(const char* path)>& write, std::string* why);
  // "%s_errors_<mark>.txt" with the product's short name and the mark of
  // the request's session (SessionFileMark): each session's saved error
  // list is its own.
  std::string GetErrorsFileName(const tagKVX_HTTP_WEB_DATA* webData) const;
  // A mark of the request's session that no other session can make (its
  // secret id hashed, not shown): the files a page writes for its session
  // carry it, and only that session downloads them.
  static std::string SessionFileMark(const tagKVX_HTTP_WEB_DATA* webData);
  // 1 when name is a file a page writes for one session (saved errors, a
  // configuration backup) and not the request's session's.
  int IsOtherSessionsFile(const char* name, const tagKVX_HTTP_WEB_DATA* webData) const;
  // The permission bits a session needs to download the file name of the
  // downloads folder: those of the page that writes it (0: any session).
  uint32_t DownloadPermissions(const char* name) const;
  uint32_t WaitTask(KVX_SizeTaskData* record, uint32_t ms);
  // Tests replace the wait on the task manager (no real wait).
  void SetTaskWait(TaskWait wait) { m_taskWait = std::move(wait); }

  // The documents this web interface wrote into the reports folder, the
  // only ones besides the store's report files that "reports/" serves.
  const std::shared_ptr<KVX_WebDocuments>& GetDocuments() const { return m_documents; }
  // The files the pages wrote into the downloads folder (SaveDownload).
  const std::shared_ptr<KVX_WebDocuments>& GetDownloads() const { return m_downloads; }
  KVX_QuorvellaCtrl* GetCtrl() const { return m_ctrl; }
  // The stored objects of one list (KVX_KEY_COMMAND_LIST, ...) the start set
  // aside, each one's name and why, copied under the state lock.
  std::vector<std::pair<std::string, std::string>> TakeSetAside(const char* list);
  // The table of them a list page shows after its own rows, headed noun:
  // each named, "Set aside" and why. They have no id: no link or tool of
  // the page reaches one, nor its poll. "" for none.
  static std::string SetAsideTable(const std::vector<std::pair<std::string, std::string>>& held, const char* noun);
  KVP_Config* GetConfig() const { return m_config; }
  KVX_SizeConfigUser* GetUserConfig() const { return m_user; }
  KVX_SizeTaskManager* GetTaskManager() const { return m_taskManager; }
  KVX_SizeReportManager* GetReportManager() const { return m_reportManager; }
  KVX_ConfigObj* GetParams() const { return m_params; }
  const char* GetHostName() const { return m_hostName; }
  const char* GetAccountName() const { return m_accountName; }
  // 1 when the server cannot mount network shares (it does not run as root).
  int IsSystemAccount() const { return m_systemAccount; }

  // The page groups (the table's "Group" column).
  KVX_SizeWebSrv& GetCore() { return *this; }
  KVX_SizeWebSrvCmds& GetCmds() { return *m_cmds; }
  KVX_SizeWebSrvAnalyze& GetAnalyze() { return *m_analyze; }
  KVX_SizeWebSrvReports& GetReports() { return *m_reports; }
  KVX_SizeWebSrvTasks& GetTasks() { return *m_tasks; }
  KVX_SizeWebSrvTools& GetTools() { return *m_tools; }

 private:
  static int RouteOf(KVX_HttpRequest* request, char* segment, size_t size, uint32_t* query);
  // ---- settings pages
  // A settings form's change of the user configuration, made whole or not
  // at all (KVX_AgentConfigChange): made on a copy, the copy saved, then the
  // same change made on the configuration in use. The state lock held by
  // the caller. 1 when saved and in use; 0 (logged) leaves everything as it
  // was.
  // failure: why the file could not be saved, as a page tells it.
  // For the session's account (webData), which the log names with a
  // refusal; *notes gets what the change kept or cleared (a stored secret
  // whose endpoint changed). stale, when given, says why the form was read
  // before another change of what it sets ("" when it was not): asked before
  // the copy and before the change is put in use; the change is then
  // refused and *failure says so. secretsGiven: the secrets typed in the form
  // (KVX_SettingJudge), kept whatever endpoint they go with.
  int CommitSettings(tagKVX_HTTP_WEB_DATA* webData, const std::function<void(KVX_SizeConfigUser* user)>& change,
                     std::string* failure = nullptr, std::vector<std::string>* notes = nullptr,
                     const std::function<std::string(KVX_SizeConfigUser* live)>& stale = nullptr,
                     uint32_t secretsGiven = 0);
  // The framed form page of a settings form: title, the form opening
  // (action with the session id) and its token; errorHtml (already HTML),
  // when given, is the refusal of the form posted, shown above it.
  int OpenSettingsForm(tagKVX_HTTP_WEB_DATA* webData, const char* title, const char* action, int autocompleteOff,
                       const std::string& errorHtml = std::string());
  // The Save and Cancel buttons (Cancel goes back to the settings menu)
  // and the form's end.
  void CloseSettingsForm(tagKVX_HTTP_WEB_DATA* webData);
  // The question page after a form: a box of class cls with the lines, a
  // form posting to action with the token, Yes and No (back to settings).
  int AskPage(tagKVX_HTTP_WEB_DATA* webData, const char* title, const char* action, const char* cls,
              const char* lines);
  // The Close button of the test pages.
  void AddTestClose(tagKVX_HTTP_WEB_DATA* webData);

  // The frame's header with the form token of the logout link ("" without
  // a session): pages that need the token themselves make it once.
  int WriteHeader(tagKVX_HTTP_WEB_DATA* webData, const std::string& token);
  // The answer of a file route that sends no file: the message (HTML) on a
  // page of the frame whose links are taken from the root, as the page
  // lies under the route's folder. 1.
  int FileRouteMessage(tagKVX_HTTP_WEB_DATA* webData, const std::string& html);
  // The login form (GET of "login", and "/").
  int ShowLoginPage(tagKVX_HTTP_WEB_DATA* webData);
  // Splits the query after the path into "UrlParams".
  static void ParseUrlParams(const char* query, KVX_ConfigObj* params);
  // The commands in list order with their state, and the list's change
  // counter, copied under the state lock: the pages are written after it,
  // so the lock is held no longer than the copy takes.
  void TakeCommandRows(int withInputs, std::vector<tagKVX_WEB_CMD_ROW>* rows, uint32_t* listStatus);
  // Appends the status row of one command; links: the name leads to the
  // command page and the tools cell holds start or stop, edit and delete
  // (0: the name and an empty cell).
  void AddCommandRow(std::string* out, const tagKVX_WEB_CMD_ROW& row, size_t index, size_t count,
                     const std::string& sid, const std::string& token, int links);

  int m_constructed = 0;
  KVX_QuorvellaCtrl* m_ctrl;
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_SizeTaskManager* m_taskManager;
  KVX_SizeReportManager* m_reportManager;
  KVX_ConfigObj* m_params;
  // Filled before the server listens, read-only afterwards.
  std::vector<tagKVX_SIZE_WEB_CMD> m_webCommands;
  char m_styleSheet[KVX_NAME_SIZE] = {};
  char m_hostName[KVX_NAME_SIZE] = {};
  char m_accountName[KVX_NAME_SIZE] = {};
  int m_systemAccount = 0;
  TaskWait m_taskWait;
  std::shared_ptr<KVX_WebDocuments> m_documents = std::make_shared<KVX_WebDocuments>();
  std::shared_ptr<KVX_WebDocuments> m_downloads = std::make_shared<KVX_WebDocuments>();
  std::unique_ptr<KVX_SizeWebSrvCmds> m_cmds;
  std::unique_ptr<KVX_SizeWebSrvAnalyze> m_analyze;
  std::unique_ptr<KVX_SizeWebSrvReports> m_reports;
  std::unique_ptr<KVX_SizeWebSrvTasks> m_tasks;
  std::unique_ptr<KVX_SizeWebSrvTools> m_tools;
};
