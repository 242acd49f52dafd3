#pragma once
// The root object of the server: turns the command line into "Params", loads
// the product and user configurations, and starts the serving parts in a
// fixed order (system monitor, report store, task manager, agent factory,
// control port, web interface) and stops them in the reverse order. Its run
// loop serves restart and web requests and ends on the factory's stop event,
// its own stop event (service pause and stop, console signals) or ESC in a
// console.
//
// Threads: agents, web pages and the task manager reach the configurations,
// commands, tasks and counters under GetStateLock; the report store and the
// debug log lock themselves (the store's lock after the state mutex).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/sys/KVX_SystemMonitor.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_AccountCheck.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommandList.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libplinth/KVX_LoginBackoff.h"
#include "libqvcore/server/KVX_SizeSpaceMonCtrl.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libtrestle/KVP_UpdateManager.h"
#include "libtrestle/http/KVX_WebSessions.h"
#include "libtrestle/net/KVX_NetShareCtrl.h"

class KVX_QuorvellaFact;
class KVX_HttpServer;
class KVX_QuorvellaServer;
class KVX_QuorvellaCtrl;

// Makes the web interface of a control object, its commands registered;
// null when it cannot. The web core sits beside the server core and
// registers it (KVX_QuorvellaCtrl::SetWebInterfaceFactory) for the program
// that serves it.
typedef KVX_HttpServer* (*KVX_WebInterfaceFactory)(KVX_QuorvellaCtrl* ctrl);

// Start-up codes of the server process. 101 also when another process holds
// the data folder.
constexpr uint32_t KVX_START_EXISTS = 101;
constexpr uint32_t KVX_START_NO_OBJECT = 102;
constexpr uint32_t KVX_START_NO_THREAD = 103;
constexpr uint32_t KVX_START_BAD_OPTIONS = 104;
constexpr uint32_t KVX_START_NO_PRODUCT_CONFIG = 105;
constexpr uint32_t KVX_START_BAD_PRODUCT_CONFIG = 106;
constexpr uint32_t KVX_START_NO_USER_CONFIG = 107;
constexpr uint32_t KVX_START_NO_USER_RESET = 108;

// Longest joined option value.
constexpr size_t KVX_OPTION_VALUE_MAX = 1040;

// Whatever its threads do, the server program ends this long after it was
// told to stop (a run whose scan waits on a file system that does not answer
// is left to it): past it the process ends at once, saying what it waited for.
constexpr uint32_t KVX_SERVER_STOP_DEADLINE_MS = 30000;

class KVX_QuorvellaCtrl : public KVX_ThreadObj {
 public:
  KVX_QuorvellaCtrl();
  // Stops the control thread and whatever still serves.
  ~KVX_QuorvellaCtrl() override;

  int IsConstructed() const { return m_constructed; }

  // Options, the data folder's lock (101 when another process holds it:
  // nothing is read or written there before it), product configuration
  // (105, 106), user configuration (107, 108: a damaged one is kept aside
  // and replaced by defaults). 1, or 0 with the code in *code (104 for a
  // command line that cannot be read).
  int Init(int argc, char** argv, uint32_t* code);
  // "-name value..." pairs into "Params"; values of one option are joined by
  // a blank. 0 for a value before any option or a value over 1040 characters.
  int ParseCommandLine(int argc, char** argv);

  // Called once the server begins to stop for good (any reason: a signal,
  // ESC, a stop request, a lost lock), before anything that may wait: the
  // server program arms its process deadline there. Process-wide.
  static void SetStopHook(void (*hook)()) { s_stopHook.store(hook); }
  // What the stop of the process's server waits for now (null when none).
  static const char* GetStopStep() { return s_stopStep.load(); }

  // The control thread runs Run. 0 when it runs already or cannot start.
  int StartProcess();
  // Asks the control thread to stop and returns once it has ended. 1.
  int StopProcess();
  void ThreadFunc() override;
  // 1 after an orderly stop, 0 when the server could not start.
  int Run();
  int DoStartServer();
  // endRuns 1: the server stops for good (not for a restart), so the runs
  // whose scan has ended are finished and their reports stored first.
  int DoStopServer(int endRuns = 0);
  // (Re)starts the web interface on the web access port and the
  // "listen_address" ("-web_http": plain HTTP, on a loopback address only).
  // A failure is logged ("Cannot start web interface on port - %u" and why)
  // and the server goes on without it. 1.
  int StartWebInterface();
  // Stops it and waits for the pages being served. 1.
  int StopWebInterface();
  // The web interface serving now (control thread), or null.
  KVX_HttpServer* GetWebInterface() { return m_web.get(); }
  static void SetWebInterfaceFactory(KVX_WebInterfaceFactory factory);
  // The allocator settings of a server process, set once before it serves.
  static void TuneAllocator();
  // Whether a server holds this process's data folder (by its kind and
  // QUORVELLA_HOME) or the reports folder inside it, asked the way a start
  // takes them: "" when none does or the folder is not there, else why it
  // must not be touched ("the data folder /d is in use by process 12 (user
  // root)."). What scripts ask before they empty a data folder.
  static std::string CheckDataFolderInUse();
  // Sets the reports folder and the log folders of the data folder's
  // profile back to its own (reports/, logs/), while no server holds the
  // folder: the way back for a profile whose folders a start refuses. 1 with
  // *said telling what it did, 0 with *said telling why nothing was done.
  static int ResetFolders(std::string* said);
  // The ports given on the command line (-control_port, -web_access_port),
  // which replace the configured ones at this start; 0 where none was.
  uint16_t GetControlPortOption();
  uint16_t GetWebAccessPortOption();
  // The ports this start listens on (0 for a web interface not running):
  // what a client's options show, whatever the profile says.
  uint16_t GetControlPortInUse() const { return m_controlPortInUse.load(); }
  uint16_t GetWebPortInUse() const { return m_webPortInUse.load(); }
  // An agent has gone: its request records are no longer used. 1.
  int ReleaseAgentTasks(uint32_t connectionId);
  // One message of at most 272 characters into the system log.
  int WriteSystemLog(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // Requests served by the run loop (any thread).
  void RequestRestart() { m_restartRequest.store(1); }
  void RequestWebStart() { m_webStartRequest.store(1); }
  void RequestWebStop() { m_webStopRequest.store(1); }
  // The next end of the run loop pauses the server (the service's pause):
  // its runs are kept for the continue, and the process goes on.
  void RequestPause() { m_pauseRequest.store(1); }

  // 10 idle, 11 the control thread runs, 1 its run ended normally, 0 it
  // failed to start or its run failed.
  int GetState() const { return m_state.load(); }
  int IsConsole() const { return m_console; }
  const char* GetHostName() const { return m_hostName; }
  KVX_ConfigObj* GetParams() { return &m_params; }
  KVP_Config* GetConfig() { return &m_config; }
  KVX_SizeConfigUser* GetUserConfig() { return &m_user; }
  KVX_DebugLog* GetDebugLog() { return &m_debugLog; }
  std::mutex* GetStateLock() { return &m_stateLock; }
  KVX_SizeReportManager* GetReportManager() { return &m_reportManager; }
  KVX_SizeTaskManager* GetTaskManager() { return &m_taskManager; }
  KVX_BatchCommandList* GetBatchCommandList() { return &m_batchCommands; }
  KVX_NetShareCtrl* GetNetShareCtrl() { return &m_netShareCtrl; }
  KVX_SizeSpaceMonCtrl* GetSpaceMonCtrl() { return &m_spaceMonCtrl; }
  KVX_SystemMonitor* GetSystemMonitor() { return &m_systemMonitor; }
  // Failed logins, kept across restarts of the serving parts.
  KVX_LoginBackoff* GetLoginBackoff() { return &m_loginBackoff; }
  // The one account check of the control port and the web interface (its
  // throttle is GetLoginBackoff).
  KVX_AccountCheck* GetAccountCheck() { return &m_accountCheck; }
  // Why local users cannot be told apart on this machine, or "" when they
  // can. Set at the start before either port serves, read-only after.
  const std::string& GetLocalUsersUntold() const { return m_localUsersUntold; }
  // The web interface's sessions, kept across restarts of the web server.
  KVX_WebSessions* GetWebSessions() { return &m_webSessions; }
  // Present between a start and the next stop of the server (control thread).
  KVX_QuorvellaFact* GetFactory() { return m_factory.get(); }
  KVX_QuorvellaServer* GetServer() { return m_server.get(); }

  // A new reports folder set on the web: checked as a start checks it and
  // its lock taken now, so that no other server takes it before this one
  // moves its store there at its next start (which keeps the report ids
  // going). 1 when it may be used (also when it is the folder in use); 0
  // with *why naming the folder and the reason. The caller holds the state
  // lock.
  int ReserveReportsFolder(const char* folder, std::string* why);
  // The same without the state lock (its disk is not waited for with it
  // held): inUse is the reports folder in use (GetReportsDirectory) as read
  // under it. One reservation at a time.
  int ReserveReportsFolder(const char* folder, const std::string& inUse, std::string* why);

 private:
  // The judge of every store save while this server runs: the file's
  // folder is judged as a start judges it, and nothing is written once a
  // lock of the server was lost.
  static int JudgeStoreSave(const char* path, std::string* why);
  // Whether the folders' locks are still the server's (their files and
  // folders where they were); 0 (reported) when one was lost.
  int CheckFolderLocks();
  // Takes the data folder for this server; 0 (reported) when another
  // user owns it or may write it, another process holds it or it cannot be
  // locked. Removes what saves cut short left there.
  int LockDataFolder();
  // The reports folder of the profile, checked as the data folder is and
  // held (nothing to take when it is the data folder, already held or
  // reserved on the web); its real path becomes the folder in use. 0
  // (reported) otherwise.
  int LockReportsFolder();
  // Names the folder in use in the data folder's record and has every
  // index save keep the next id there.
  void KeepFolderRecord();
  // Why the reports folder (its real path), found as it is, may not be
  // taken: a folder a store of this server was opened in that holds
  // nothing of it (no index, no report file), as a disk that is not
  // mounted leaves its bare mount point. "" when it may. Without the record
  // (a data folder of an older build), only a start (profileNames: the
  // folder is the one the profile names) reads the own folder's index
  // keeping ids given out as a sign that the folder was used; a folder
  // being chosen is not yet the profile's, and that sign says nothing of it.
  static std::string JudgeUsedFolder(const char* root, const std::string& folder, int profileNames);
  int LockFolder(const char* kind, const char* folder, KVX_FolderLock* lock);
  // The data folder as resolved, judged before anything is made there: an
  // absolute path whose way passes KVX_CheckFolderSetting. 0 with *why.
  static int JudgeDataFolder(const char* root, std::string* why);
  // Why the folder cannot be taken by lock ("... is in use by process N
  // (user root)."), "" when lock took it. A null lock only asks (nothing is
  // made).
  static std::string TakeFolder(const char* kind, const char* folder, KVX_FolderLock* lock);
  // The configured reports folder made (0700) when missing and mayMake (a
  // missing one is refused otherwise, with the reason), its real path and
  // its check of owner and mode; 0 with *why otherwise. *existed: whether
  // it was there before.
  static int ResolveReportsFolder(const std::string& configured, std::string* folder, std::string* why, int mayMake,
                                  int* existed = nullptr);
  // The store names of the data folder, each nothing or a regular file of
  // the server's user; 0 (reported) otherwise.
  int CheckStoreNames(const std::vector<std::string>& paths);
  // Ports from the user configuration (0: the product's default), replaced
  // by the options "control_port" and "web_access_port".
  uint16_t GetControlPort();
  uint16_t GetWebAccessPort();
  // A start failure: a message in a console, the system log in a service.
  void StartFailure(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int m_constructed = 0;
  // Let go last: nothing else may touch the data folder without it.
  KVX_FolderLock m_folderLock;
  KVX_FolderLock m_reportsLock;
  // A reports folder set on the web, held until the next start takes it.
  // Under m_reserveLock once the server serves.
  KVX_FolderLock m_nextReportsLock;
  // Held while a reports folder is reserved; taken after the state lock
  // when both are held, never before, and before the store lock.
  std::mutex m_reserveLock;
  // The next report id of the folder left at a restart: a new folder goes on
  // from it. Under the store lock.
  uint32_t m_carriedReportId = 0;
  // A reserved reports folder that had no index until this server made one
  // to keep the next id there: removed again when another folder is chosen.
  // Under the store lock.
  std::string m_madeIndexFolder;
  // What a stop keeps of the store, before it stops anything that may hang
  // and again on every way it ends: the next report id carried (into the
  // index of a reports folder reserved for the next start too) and an
  // index whose earlier save failed. waitMs 0 waits for the locks; else
  // they are tried that long (a part given up may hold them). 0 (reported)
  // when something could not be kept.
  int KeepReportIds(uint32_t waitMs);
  KVX_ConfigObj m_params;
  KVP_Config m_config;
  KVX_SizeConfigUser m_user;
  int m_console = 0;
  std::atomic<int> m_restartRequest{0};
  std::atomic<int> m_webStartRequest{0};
  std::atomic<int> m_webStopRequest{0};
  std::atomic<int> m_pauseRequest{0};
  // What the stop waits for now, and its deadline once the runs are stored:
  // past it the process ends without the parts still waiting (a page or a
  // connection kept by a database another program holds), saying which.
  static std::atomic<const char*> s_stopStep;
  static std::atomic<void (*)()> s_stopHook;
  std::mutex m_stopWatchLock;
  std::condition_variable m_stopWatchWake;
  int m_stopWatchDone = 0;
  void WatchStop(uint32_t ms);
  std::atomic<int> m_state{10};
  char m_hostName[KVX_NAME_SIZE] = {};
  KVX_DebugLog m_debugLog;
  std::mutex m_stateLock;
  KVX_SizeReportManager m_reportManager;
  KVX_SizeTaskManager m_taskManager;
  KVX_BatchCommandList m_batchCommands;
  // After the task manager and the state mutex its actions use.
  KVX_SizeSpaceMonCtrl m_spaceMonCtrl;
  // Its thread updates the user configuration's share list under the state mutex.
  KVX_NetShareCtrl m_netShareCtrl;
  KVX_SystemMonitor m_systemMonitor;
  KVP_UpdateManager m_updateManager;
  KVX_LoginBackoff m_loginBackoff;
  std::string m_localUsersUntold;
  std::atomic<uint16_t> m_controlPortInUse{0};
  std::atomic<uint16_t> m_webPortInUse{0};
  // Who logged in from where, kept in the data root across restarts.
  static constexpr const char* kKnownLoginsFile = "known-logins";
  int m_knownLoginsLoaded = 0;
  void LoadKnownLogins();
  static uint64_t LoginClockMs();
  static uint64_t LoginWallMs();
  KVX_AccountCheck m_accountCheck;
  KVX_WebSessions m_webSessions;
  // The file marks of sessions ended since the control loop last removed
  // their files (KVX_RemoveSessionFiles); past kMaxEndedMarks the loop
  // removes every file of a session not live instead.
  static constexpr size_t kMaxEndedMarks = 1000;
  std::mutex m_endedLock;
  std::vector<std::string> m_endedMarks;
  int m_endedOverflow = 0;
  uint64_t m_expiryCheckedMs = 0;
  // Removes the files pages wrote for ended sessions: those told since the
  // last pass, or (all) of every session not live. Ends expired sessions
  // once a minute first. No lock held over the files.
  void RemoveEndedSessionFiles(int all);
  std::unique_ptr<KVX_HttpServer> m_web;
  std::unique_ptr<KVX_QuorvellaFact> m_factory;
  std::unique_ptr<KVX_QuorvellaServer> m_server;
};
