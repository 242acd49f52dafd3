#include "libqvcore/export/KVX_SizeActionsCtrl.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/mail/KVX_SmtpClient.h"
#include "libqvcore/export/KVX_ReportMail.h"
#include "libqvcore/export/KVX_SqlStoreJob.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionResult.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/KVP_ReportFiles.h"
#include "libtrestle/scan/KVP_ProcManager.h"

extern char** environ;

namespace {

std::string ErrorText(uint32_t code) {
  char text[KVX_NAME_SIZE];
  return KVX_GetErrorDescr(code, text, sizeof(text));
}

// The program a command word names: a path as it is, a bare name from PATH.
int FindProgram(const std::string& word, std::string* program) {
  auto runnable = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (word.find('/') != std::string::npos) {
    *program = word;
    return runnable(word);
  }
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr && path[0] != 0 ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + word;
    if (runnable(candidate)) {
      *program = candidate;
      return 1;
    }
    start = end + 1;
  }
  return 0;
}

}  // namespace

KVX_SizeActionsCtrl::KVX_SizeActionsCtrl(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {}

KVX_SizeActionsCtrl::~KVX_SizeActionsCtrl() { StopAll(); }

void KVX_SizeActionsCtrl::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> guard(m_statusLock);
  KVX_StrnCpy(m_statusString, text, sizeof(m_statusString));
}

const char* KVX_SizeActionsCtrl::GetStatusString() {
  thread_local char copy[KVX_NAME_SIZE];
  std::lock_guard<std::mutex> guard(m_statusLock);
  KVX_StrnCpy(copy, m_statusString, sizeof(copy));
  return copy;
}

int KVX_SizeActionsCtrl::ExecuteActions(KVX_SizeReport* report) {
  if (report == nullptr || m_processStatus.load() == KVX_PROC_RUNNING) return 0;
  uint32_t selected = 0;
  for (auto* item = report->GetActionsResultList()->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->GetProcessStatus() == 1) ++selected;
  if (selected == 0) return 0;
  return StartWorker(report, nullptr);
}

int KVX_SizeActionsCtrl::ExecuteWork(std::function<void()> work) {
  if (!work || m_processStatus.load() == KVX_PROC_RUNNING) return 0;
  return StartWorker(nullptr, std::move(work));
}

int KVX_SizeActionsCtrl::StartWorker(KVX_SizeReport* report, std::function<void()> work) {
  // The previous run has ended; collect its thread.
  Wait(KVX_INFINITE);
  m_report = report;
  m_work = std::move(work);
  m_stopAll = 0;
  m_progress = 0;
  SetStatusString("");
  m_processStatus = KVX_PROC_RUNNING;
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeActionsCtrl::ExecuteActions: cannot start process thread (ERR:%" PRIu32 ")",
               error);
    m_processStatus = KVX_PROC_FAILED;
    return 0;
  }
  return 1;
}

int KVX_SizeActionsCtrl::StopAll() {
  // The worker ends its command itself: only it knows the child is not yet reaped.
  m_stopAll = 1;
  Unlock("KVX_SizeActionsCtrl::StopAll");
  Wait(KVX_INFINITE);
  return 1;
}

void KVX_SizeActionsCtrl::ThreadFunc() {
  // A stop gives up the actions' writes at once, a FIFO's slow reader too.
  KVX_AtomicFile::SetThreadStop(&m_stopAll);
  // A stop gives up a mail to a server that does not answer as well.
  KVX_SmtpClient::SetThreadStop(&m_stopAll);
  if (m_work) {
    m_work();
    KVX_AtomicFile::SetThreadStop(nullptr);
    KVX_SmtpClient::SetThreadStop(nullptr);
    m_progress = 100;
    m_processStatus = KVX_PROC_COMPLETED;
    if (m_doneCallback != nullptr) m_doneCallback(m_doneContext);
    return;
  }
  std::vector<KVX_SizeActionResult*> selected;
  for (auto* item = m_report->GetActionsResultList()->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->GetProcessStatus() == 1) selected.push_back(item->GetPayload());
  const uint32_t total = static_cast<uint32_t>(selected.size());
  uint32_t failed = 0;
  uint32_t done = 0;
  char text[KVX_NAME_SIZE];
  for (KVX_SizeActionResult* result : selected) {
    if (m_stopAll.load()) break;
    snprintf(text, sizeof(text), "Executing Action %" PRIu32 " of %" PRIu32 " ...", done + 1, total);
    SetStatusString(text);
    std::string why;
    if (!RunAction(result, &why)) {
      ++failed;
      char line[KVX_PATH_SIZE];
      // Counted from 1, as "Executing Action <n> of <m>" and every page count them.
      snprintf(line, sizeof(line), "Action %" PRIu32 " failed: %s", done + 1, why.c_str());
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeActionsCtrl::ThreadFunc: %s - %s", line, result->GetDirName());
      m_report->GetProcessLog()->AddOperation(result->GetDirName(), line);
    }
    ++done;
    m_progress = done * 100 / total;
  }
  const int complete = done == total && failed == 0;
  snprintf(text, sizeof(text), "%" PRIu32 " of %" PRIu32 " Actions Executed%s", done - failed, total,
           complete ? "" : " (With Errors)");
  SetStatusString(text);
  KVX_AtomicFile::SetThreadStop(nullptr);
  KVX_SmtpClient::SetThreadStop(nullptr);
  m_processStatus = complete ? KVX_PROC_COMPLETED : KVX_PROC_COMPLETED_ERRORS;
  if (m_doneCallback != nullptr) m_doneCallback(m_doneContext);
}

int KVX_SizeActionsCtrl::RunAction(KVX_SizeActionResult* result, std::string* why) {
  const uint32_t type = result->GetActionType();
  if (m_serverRules && !result->IsSetByAdministrator()) {
    // The author's right is asked again: one stored before authors were
    // recorded is no administrator's.
    KVX_SizeAction action;
    action.SetActionType(type);
    action.SetActionValue(result->GetActionValue());
    std::string what;
    if (action.NeedsAdministrator(&what)) {
      *why = "only the administrator may set this action (" + what + "); " +
             (result->GetSetBy()[0] != 0 ? std::string("it was set by ") + result->GetSetBy()
                                        : std::string("it was stored before the server recorded who set it")) +
             "; the administrator must set it again";
      return 0;
    }
  }
  switch (type) {
    case 5:
    case 6:
      return RunCommand(result->GetActionValue(), result->GetDirName(), why);
    case 8:
      return SaveReport(result->GetActionValue(), why);
    case 11:
      return 1;
    case 0:
    case 1:
      return SendNotification(result, type == 0, why);
    case 9:
      return StoreReport(why);
    default:
      break;
  }
  uint32_t format = 0;
  if (SavedFormat(type, &format)) {
    std::string path;
    return KVX_SaveReportToSetting(m_config, m_user, m_report, format, KVP_REPORT_MODE_FULL,
                                   result->GetActionValue(), &path, why);
  }
  if (SentFormat(type, &format)) {
    return KVX_MailReport(m_config, m_user, m_stateLock, m_report, format, KVP_REPORT_MODE_FULL,
                          result->GetActionValue(), "", why);
  }
  *why = "unknown action type";
  return 0;
}

int KVX_SizeActionsCtrl::SavedFormat(uint32_t type, uint32_t* format) {
  switch (type) {
    case 2: *format = KVP_REPORT_FORMAT_HTML; return 1;
    case 3: *format = KVP_REPORT_FORMAT_TEXT; return 1;
    case 4: *format = KVP_REPORT_FORMAT_CSV; return 1;
    case 7: *format = KVP_REPORT_FORMAT_XML; return 1;
    case 10: *format = KVP_REPORT_FORMAT_PDF; return 1;
    case 12: *format = KVP_REPORT_FORMAT_EXCEL; return 1;
    default: return 0;
  }
}

int KVX_SizeActionsCtrl::SentFormat(uint32_t type, uint32_t* format) {
  if (type < 13 || type > 18) return 0;
  return SavedFormat(type == 13 ? 2 : type == 14 ? 3 : type == 15 ? 4 : type == 16 ? 7 : type == 17 ? 10 : 12, format);
}

int KVX_SizeActionsCtrl::SendNotification(KVX_SizeActionResult* result, int html, std::string* why) {
  char description[KVX_NAME_SIZE] = "";
  result->BuildDescription(description, sizeof(description));
  char files[KVX_NAME_SIZE];
  char space[KVX_NAME_SIZE];
  snprintf(files, sizeof(files), "%" PRIu32, m_report->GetTotalFiles());
  KVX_FormatSize(m_report->GetTotalSpace(), space, sizeof(space));
  // A person reads the mail: the folder's name as its marks, as everywhere.
  const std::string subject = std::string("Disk Space Analysis Action - ") + KVX_VisibleText(result->GetDirName());
  const std::pair<const char*, std::string> rows[] = {
      {"Report", m_report->GetReportTitle()}, {"Host", m_report->GetHostName()},
      {"Command", m_report->GetCommandName()}, {"Directory", result->GetDirName()},
      {"Action", description},                 {"Files", files},
      {"Disk Space", space}};
  std::string body;
  if (html) {
    body = "<html><body>\n<h3>" + KVX_FormatHtmlString(subject.c_str()) + "</h3>\n<table>\n";
    for (const auto& row : rows)
      body += std::string("<tr><td>") + row.first + "</td><td>" + KVX_FormatHtmlString(row.second.c_str()) +
              "</td></tr>\n";
    body += "</table>\n</body></html>\n";
  } else {
    body = subject + "\r\n\r\n";
    for (const auto& row : rows) body += std::string(row.first) + ": " + KVX_VisibleText(row.second.c_str()) + "\r\n";
  }
  return KVX_SendUserMail(m_user, m_stateLock, result->GetActionValue(), subject.c_str(), body.c_str(), html, {},
                          why);
}

int KVX_SizeActionsCtrl::StoreReport(std::string* why) {
  // A database another program holds keeps the store waiting; a stop gives
  // it up at once, its transaction uncommitted.
  uint32_t id = KVX_NO_ID;
  return KVX_SqlStoreJob::StoreForUser(m_user, m_stateLock, m_report, &m_stopAll, &id, why);
}

int KVX_SizeActionsCtrl::SplitCommand(const char* value, std::vector<std::string>* words) {
  words->clear();
  if (value == nullptr) return 0;
  std::string word;
  int inWord = 0;
  int quoted = 0;
  for (const char* p = value; *p != 0; ++p) {
    const char c = *p;
    if (c == '"') {
      quoted = !quoted;
      inWord = 1;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = 0;
    } else {
      word += c;
      inWord = 1;
    }
  }
  if (inWord) words->push_back(word);
  return words->empty() ? 0 : 1;
}

int KVX_SizeActionsCtrl::FindCommandProgram(const char* value, int judge, std::vector<std::string>* words,
                                            std::string* program, std::string* why) {
  if (!SplitCommand(value, words)) {
    *why = "no command given";
    return 0;
  }
  if (!FindProgram((*words)[0], program)) {
    *why = "cannot find program " + (*words)[0];
    return 0;
  }
  std::string problem;
  if (judge && !KVX_CheckProgramFile(program->c_str(), &problem)) {
    *why = "the program is refused: " + problem;
    return 0;
  }
  // A word that names a file is most often what the program runs or reads
  // as its script ("/bin/sh /opt/act.sh"): it is judged as the program is.
  for (size_t index = 1; judge && index < words->size(); ++index) {
    const std::string& word = (*words)[index];
    struct stat st;
    // A folder or a device is run by no one. A FIFO is judged as a file
    // is: a script read from another user's FIFO is his script, and one
    // that no one writes holds the action for ever; either is refused.
    if (word.empty() || stat(word.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) continue;
    char* cwd = word[0] == '/' ? nullptr : getcwd(nullptr, 0);
    const std::string path = word[0] == '/' ? word : std::string(cwd != nullptr ? cwd : "") + "/" + word;
    free(cwd);
    if (!KVX_CheckProgramFile(path.c_str(), &problem)) {
      *why = "the program's argument " + word + " is refused: " + problem;
      return 0;
    }
  }
  return 1;
}

int KVX_SizeActionsCtrl::RunCommand(const char* value, const char* directory, std::string* why) {
  std::vector<std::string> words;
  std::string program;
  // Judged as it is now, just before it starts: a file or folder on its way
  // that another user could have changed since it was set is refused.
  // The same judge wherever it runs: a tool's or a client's action runs as
  // its user as much as the server's runs as the server's.
  if (!FindCommandProgram(value, 1, &words, &program, why)) return 0;
  // The directory is one argument whatever it holds: no shell sees it.
  words.push_back(directory != nullptr ? directory : "");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // A group of its own, so stopping reaches whatever the command starts.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    *why = "cannot start " + program + ": " + ErrorText(static_cast<uint32_t>(spawned));
    return 0;
  }
  int status = 0;
  auto stoppedAt = std::chrono::steady_clock::time_point();
  int killed = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) {
      status = -1;
      break;
    }
    if (m_stopAll.load()) {
      const auto now = std::chrono::steady_clock::now();
      if (stoppedAt == std::chrono::steady_clock::time_point()) {
        stoppedAt = now;
        kill(-pid, SIGTERM);
      } else if (!killed && now - stoppedAt > std::chrono::seconds(2)) {
        killed = 1;
        kill(-pid, SIGKILL);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1;
  char text[KVX_NAME_SIZE];
  if (status == -1)
    snprintf(text, sizeof(text), "%s: cannot wait for the command", program.c_str());
  else if (WIFSIGNALED(status))
    snprintf(text, sizeof(text), "%s ended by signal %d", program.c_str(), WTERMSIG(status));
  else
    snprintf(text, sizeof(text), "%s exited with %d", program.c_str(), WEXITSTATUS(status));
  *why = text;
  return 0;
}

int KVX_SizeActionsCtrl::SaveReport(const char* directory, std::string* why) {
  if (directory == nullptr || directory[0] == 0) {
    *why = "no directory given for the report";
    return 0;
  }
  // The folder is judged as it is now, as when it was set.
  std::string folder, problem;
  if (!KVX_CheckFileSetting((std::string(directory) + "/").c_str(), &folder, &problem)) {
    *why = std::string(directory) + " is refused: " + problem;
    return 0;
  }
  if (!KVX_MakeTargetFolder(folder, why)) return 0;
  const char* prefix = m_config != nullptr ? m_config->GetReportFilePrefix() : nullptr;
  char stamp[KVX_DATE_SIZE];
  KVX_GetDateTimeStringEx(stamp, sizeof(stamp), "", "");
  for (char* p = stamp; *p != 0; ++p)
    if (*p == ' ') *p = '_';
  const std::string file = folder + (prefix != nullptr && prefix[0] != 0 ? prefix : "Report") + "_" + stamp + ".qvr";
  // The name is made up here: it never replaces a file, a second report in
  // the same second takes the next free name.
  KVX_AtomicFile fresh;
  uint32_t error = 0;
  if (!fresh.Open(file.c_str(), &error, KVX_ATOMIC_NEW_NAME) ||
      !m_report->Save(fresh.GetTempPath(), nullptr, nullptr, &error) || !fresh.Commit(&error)) {
    *why = "cannot save " + file + ": " + ErrorText(error);
    return 0;
  }
  return 1;
}
