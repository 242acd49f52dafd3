#pragma once
// Runs the selected action results of a report (process status 1), in
// order, on a thread of its own. Commands run without a shell; reports are
// written beside the data they describe.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"
#include "libtrestle/scan/KVX_ActionsCtrl.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SizeActionResult;
class KVX_SizeReport;

class KVX_SizeActionsCtrl : public KVX_ThreadObj, public KVX_ActionsCtrl {
 public:
  KVX_SizeActionsCtrl(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  // Ends a running action and joins the thread.
  ~KVX_SizeActionsCtrl() override;

  // Starts the selected results of report; 0 when none is selected, the
  // worker runs already or cannot start. The report must outlive the run.
  int ExecuteActions(KVX_SizeReport* report);
  // Runs work on the worker instead of actions (a run's mail at its end), so
  // that the caller's thread goes on meanwhile; a stop gives up its mail and
  // its writes. The final status is 1 whatever the work did: it says what
  // failed itself. 0 when the worker runs already or cannot start.
  int ExecuteWork(std::function<void()> work);
  // 11 while running; then 1, or 22 when an action failed or was cut short.
  uint32_t GetProcessStatus() override { return m_processStatus.load(); }
  uint32_t GetProgress() override { return m_progress.load(); }
  int StopAll() override;
  // A copy made for the calling thread (the worker rewrites the text while
  // others read it); valid until that thread's next call.
  const char* GetStatusString() override;
  // The lock under which clients change the user configuration's mail and
  // database settings (none by default).
  void SetStateLock(std::mutex* lock) { m_stateLock = lock; }
  // The server's rules, asked before each action (none by default: a
  // client runs actions as its own user): a program action or a report
  // file runs only when the administrator set it, and a program only when
  // KVX_CheckProgramFile passes it.
  void SetServerRules() { m_serverRules = 1; }
  // Called on the worker as a run ends, its final status set (none by default).
  void SetDoneCallback(void (*callback)(void*), void* context) {
    m_doneCallback = callback;
    m_doneContext = context;
  }
  void Destroy() override { delete this; }
  void SetProgress(uint32_t progress) { m_progress.store(progress); }
  void SetProcessStatus(uint32_t status) { m_processStatus.store(status); }
  void SetStatusString(const char* text);

  void ThreadFunc() override;

  // One action of a result; 0 with the reason in *why.
  int RunAction(KVX_SizeActionResult* result, std::string* why);
  // The program a command value runs (its first word: a path, or a name
  // looked up in PATH) and its words; with judge, the program must pass
  // KVX_CheckProgramFile. 0 with *why ("the program is refused: ...").
  static int FindCommandProgram(const char* value, int judge, std::vector<std::string>* words,
                                std::string* program, std::string* why);
  // Splits a command value into words: blanks separate, double quotes group.
  static int SplitCommand(const char* value, std::vector<std::string>* words);

 private:
  int StartWorker(KVX_SizeReport* report, std::function<void()> work);
  int RunCommand(const char* value, const char* directory, std::string* why);
  int SaveReport(const char* directory, std::string* why);
  int SendNotification(KVX_SizeActionResult* result, int html, std::string* why);
  int StoreReport(std::string* why);
  // The document format an action type saves (2, 3, 4, 7, 10, 12) or mails
  // (13 to 18); 0 for the other types.
  static int SavedFormat(uint32_t type, uint32_t* format);
  static int SentFormat(uint32_t type, uint32_t* format);

  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_processStatus{10};
  std::mutex m_statusLock;
  char m_statusString[KVX_NAME_SIZE] = {};
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_SizeReport* m_report = nullptr;
  std::function<void()> m_work;
  std::atomic<int> m_stopAll{0};
  std::mutex* m_stateLock = nullptr;
  int m_serverRules = 0;
  void (*m_doneCallback)(void*) = nullptr;
  void* m_doneContext = nullptr;
};
