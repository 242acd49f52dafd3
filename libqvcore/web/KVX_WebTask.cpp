/*
 * Saves a report in the background, into a file or a SQL database, and remembers which files such
 * saves made. StartProcess turns an idle task to running and starts its thread; ThreadFunc runs
 * the save for the task's type and sets done or failed last, when the reason or the final file
 * name is in place for GetStatus. A file save has a reporter write to a held temporary, commits it
 * under a free name and notes that name with the file's identity in KVX_WebDocuments, where IsMade
 * can later match it. The destructor stops the thread and waits for it.
 */
#include "libqvcore/web/KVX_WebTask.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libtrestle/KVP_ReportFiles.h"
#include "libtrestle/http/KVX_HttpServer.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

std::string ErrorText(uint32_t code) {
  char text[KVX_NAME_SIZE];
  return KVX_GetErrorDescr(code, text, sizeof(text));
}

// The reporter's final status after a successful operation.
constexpr uint32_t kReporterDone = 1;

// Waits for the reporter's operation to end; a stop of the task stops it.
void WaitReporter(KVX_SizeReporter* reporter, KVX_Event* stop) {
  // The stop event is looked at after each 100 ms without an end, so a stop reaches the reporter
  // within about that time. The loop goes on after StopProcess until the reporter has ended,
  // because it may still be working on the caller's report and file.
  while (reporter->Wait(100) != KVX_WAIT_OK)
    if (stop != nullptr && stop->Wait(0) == KVX_WAIT_OK) reporter->StopProcess();
}

// Skips count decimal digits (at least one when count is 0: any number).
bool SkipDigits(const char** at, size_t count) {
  const char* p = *at;
  size_t n = 0;
  while (p[n] >= '0' && p[n] <= '9' && (count == 0 || n < count)) ++n;
  // With count 8 exactly eight digits are taken; a ninth is left for the next step, which expects
  // "_" and fails. The caller's position moves only on success.
  if (n == 0 || (count != 0 && n != count)) return false;
  *at = p + n;
  return true;
}

bool SkipText(const char** at, const char* text) {
  const size_t length = strlen(text);
  if (strncmp(*at, text, length) != 0) return false;
  *at += length;
  return true;
}

// "_<yyyymmdd>_<hhmmss>." at *at, or "_<yyyymmdd>_<hhmmss>-<n>." of a
// later save in the same second.
bool SkipStamp(const char** at) {
  if (!SkipText(at, "_") || !SkipDigits(at, 8) || !SkipText(at, "_") || !SkipDigits(at, 6)) return false;
  // The number is tried on a copy: when no digit follows the "-", the caller's position stays on
  // the "-" and the test for "." refuses the name.
  const char* numbered = *at;
  if (SkipText(&numbered, "-") && SkipDigits(&numbered, 0)) *at = numbered;
  return SkipText(at, ".");
}

// A writer's message names the file it wrote, which is the held temporary
// ("/proc/self/fd/N"): the user asked for target.
std::string NameTarget(std::string text, const std::string& temp, const std::string& target) {
  // An empty text is found at every position, so an empty temp would make the loop below insert
  // target over and over.
  if (temp.empty()) return text;
  for (size_t at = text.find(temp); at != std::string::npos; at = text.find(temp, at + target.size()))
    text.replace(at, temp.size(), target);
  return text;
}

}  // namespace

void KVX_WebDocuments::Note(const std::string& name, const struct stat& file) {
  std::lock_guard<std::mutex> hold(m_lock);
  // A name noted again keeps its old place in the order, so m_order holds each name once and stays
  // as long as the map. The identity of the newer file replaces the earlier one.
  if (m_made.count(name) == 0) m_order.push_back(name);
  m_made[name] = std::make_pair(file.st_dev, file.st_ino);
  // The names noted first are forgotten first; from then on IsMade and WasMade answer 0 for them,
  // even if the file is still there.
  while (m_order.size() > kMaxDocuments) {
    m_made.erase(m_order.front());
    m_order.pop_front();
  }
}

int KVX_WebDocuments::IsMade(const std::string& name, const struct stat& file) const {
  std::lock_guard<std::mutex> hold(m_lock);
  const auto found = m_made.find(name);
  // Device and inode together identify a file, so a different file put under a noted name does not
  // match.
  return found != m_made.end() && found->second.first == file.st_dev && found->second.second == file.st_ino ? 1 : 0;
}

int KVX_WebDocuments::WasMade(const std::string& name) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_made.count(name) != 0 ? 1 : 0;
}

int KVX_IsWebExportFileName(const char* name, const char* prefix) {
  if (name == nullptr) return 0;
  const char* at = name;
  if (SkipText(&at, "quorvella_report_")) {
    if (!SkipDigits(&at, 0) || !SkipStamp(&at)) return 0;
    // Every document format the exporter writes to a file.
    for (uint32_t format = 0; format <= KVP_REPORT_FORMAT_JSON; ++format) {
      const char* extension = KVP_GetReportFileExt(format);
      if (extension != nullptr && strcmp(at, extension) == 0) return 1;
    }
    return 0;
  }
  at = name;
  // With prefix "abc", the name "abc_hosts_report_12345678_123456-2.pdf" passes: the stamp takes
  // "_12345678_123456-2." and "pdf" is left. Digits are counted, not checked as a calendar date. A
  // null or empty prefix refuses every name of this form.
  if (prefix == nullptr || prefix[0] == 0 || !SkipText(&at, prefix) || !SkipText(&at, "_")) return 0;
  if (!SkipText(&at, "hosts") && !SkipText(&at, "users") && !SkipText(&at, "history")) return 0;
  return SkipText(&at, "_report") && SkipStamp(&at) && strcmp(at, "pdf") == 0 ? 1 : 0;
}

KVX_WebTask::KVX_WebTask(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                         KVX_QuorvellaCtrl* ctrl, uint32_t type)
    : m_config(config), m_user(user), m_options(options), m_ctrl(ctrl), m_type(type) {}

KVX_WebTask::~KVX_WebTask() = default;

int KVX_WebTask::StopProcess() {
  // Asks a running thread to stop and returns without waiting for it; the report task's destructor
  // therefore calls Wait afterwards. In any other state this does nothing.
  if (GetTaskStatus() == KVX_WEB_TASK_RUNNING) Unlock("KVX_WebTask::StopProcess");
  return 1;
}

// ---- report task

KVX_WebTaskReport::KVX_WebTaskReport(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                                     KVX_QuorvellaCtrl* ctrl, uint32_t type)
    : KVX_WebTask(config, user, options, ctrl, type) {}

KVX_WebTaskReport::~KVX_WebTaskReport() {
  // The thread works on this object's members: it ends before they go.
  StopProcess();
  Wait(KVX_INFINITE);
}

int KVX_WebTaskReport::StartProcess() {
  // Nothing here sets a task back to idle, so each task can be started once.
  if (GetTaskStatus() != KVX_WEB_TASK_IDLE) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_WebTaskReport::StartProcess: task is not idle");
    return 0;
  }
  // Set before the thread starts: a short task could otherwise finish first and have its done or
  // failed overwritten with running. When the start fails there is no thread to set the end, so it
  // is set below.
  SetTaskStatus(KVX_WEB_TASK_RUNNING);
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_WebTaskReport::StartProcess: cannot start process thread (ERR:%" PRIu32 ")",
               error);
    SetTaskStatus(KVX_WEB_TASK_FAILED);
    return 0;
  }
  return 1;
}

void KVX_WebTaskReport::ThreadFunc() {
  int ok = 0;
  switch (m_type) {
    case KVX_WEB_TASK_SAVE_FILE:
      ok = SaveReportFile();
      break;
    case KVX_WEB_TASK_SAVE_SQL:
      ok = SaveDatabaseReport();
      break;
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_WebTaskReport::ThreadFunc: invalid task type - %" PRIu32, m_type);
      break;
  }
  SetTaskStatus(ok ? KVX_WEB_TASK_DONE : KVX_WEB_TASK_FAILED);
}

int KVX_WebTaskReport::LoadOwnReport(const char* member, uint32_t mode, KVX_SizeReport* report) {
  const uint32_t id = GetReportId();
  KVX_SizeReportManager* store = m_ctrl != nullptr ? m_ctrl->GetReportManager() : nullptr;
  if (store == nullptr || !store->LoadReport(mode, id, report, nullptr)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_WebTaskReport::%s: Cannot load report - %" PRIu32, member, id);
    return Failed("Cannot load report " + std::to_string(id) + ".");
  }
  return 1;
}

int KVX_WebTaskReport::Failed(const std::string& why) {
  m_why = why;
  return 0;
}

int KVX_WebTaskReport::SaveReportFile() {
  std::string folder;
  {
    // The folder is copied and the lock let go at once, so other users of the lock are not held up
    // while the report is loaded and written.
    std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
    folder = m_user->GetReportsDirectory();
  }
  const std::string path = folder + "/" + m_exportFileName;
  // A folder the store may neither read nor save in now is said first.
  std::string refusal;
  if (!KVX_JudgeStoreRead(path.c_str(), &refusal)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_WebTaskReport::SaveReportFile: Cannot save report file - %s: %s", path.c_str(),
               refusal.c_str());
    return Failed("Cannot save report file " + path + ": " + refusal);
  }
  KVX_SizeReport report(m_config, m_user, m_options);
  if (!LoadOwnReport("SaveReportFile", m_reportsMode, &report)) return 0;
  report.SetReportTitle(m_reportTitle.c_str());
  // A save into the store's folder, judged as the store's own saves are
  // (a folder others may write refuses it), written only through the
  // descriptor made for it. The name is made up here, so it never replaces
  // a file: a second save in the same second takes the next free name.
  KVX_AtomicFile file;
  uint32_t error = 0;
  if (!file.Open(path.c_str(), &error, KVX_ATOMIC_NEW_NAME | KVX_ATOMIC_STORE)) {
    std::string why;
    // For a refused folder the judge is asked again, for its more exact reason. If it no longer
    // refuses, or the error was a different one, the text of the error code is used instead.
    if (error != KVX_ERR_FOLDER_REFUSED || KVX_JudgeStoreRead(path.c_str(), &why)) why = ErrorText(error);
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_WebTaskReport::SaveReportFile: Cannot save report file - %s: %s", path.c_str(),
               why.c_str());
    return Failed("Cannot save report file " + path + ": " + why);
  }
  // The reporter is given the path of the held temporary, so file must stay open until
  // WaitReporter returns. The document gets its target name with Commit.
  const std::string temp = file.GetTempPath();
  KVX_SizeReporter reporter(m_config, m_user, m_options);
  reporter.SetExportLevels(m_reportLevels);
  reporter.SetExportPerLevel(m_filesPerDir);
  if (!reporter.StartExport(&report, m_reportFormat, 5, temp.c_str())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_WebTaskReport::SaveReportFile: Cannot save report file - %s", path.c_str());
    return Failed("Cannot save report file " + path + ".");
  }
  WaitReporter(&reporter, GetStopEvent());
  // Returning here skips Commit, so a failed export does not put an incomplete document under the
  // target name.
  if (reporter.GetProcessStatus() != kReporterDone) {
    const std::string why = NameTarget(reporter.GetStatusString(), temp, path);
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_WebTaskReport::SaveReportFile: Cannot save report file - %s: %s", path.c_str(),
               why.c_str());
    return Failed("Cannot save report file: " + why);
  }
  struct stat held;
  // Read from the held file and not by looking up the path, so the identity noted is that of the
  // file written here. When it cannot be read the save still succeeds, but the document is not
  // noted.
  const int known = file.StatHeld(&held);
  if (!file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_WebTaskReport::SaveReportFile: Cannot save report file - %s: %s", path.c_str(),
               ErrorText(error).c_str());
    return Failed("Cannot save report file " + path + ": " + ErrorText(error));
  }
  // Set before the status says done, which is when the page links it; the
  // link serves only the file written here.
  m_exportFileName = KVX_GetFileName(file.GetPath());
  if (known && m_documents) m_documents->Note(m_exportFileName, held);
  return 1;
}

int KVX_WebTaskReport::SaveDatabaseReport() {
  std::string dataSource, user, password;
  {
    std::lock_guard<std::mutex> hold(*m_ctrl->GetStateLock());
    dataSource = m_user->GetOdbcDataSource();
    user = m_user->GetOdbcUser();
    password = m_user->GetOdbcPassword();
  }
  KVX_SqlManager sql(m_config, m_user, m_options);
  char errorText[KVX_ERROR_TEXT_SIZE] = {};
  if (!sql.Connect(dataSource.c_str(), user.c_str(), password.c_str(), errorText, sizeof(errorText))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to connect to the specified ODBC data source.");
    if (errorText[0] != 0) KVX_REPORT(KVX_LEVEL_ERROR, "%s", errorText);
    return Failed(std::string("Unable to connect to the specified ODBC data source. ") + errorText);
  }
  KVX_SizeReport report(m_config, m_user, m_options);
  if (!LoadOwnReport("SaveDatabaseReport", 0, &report)) return 0;
  // A report the database holds already is not stored twice.
  uint32_t existing = KVX_NO_ID;
  if (sql.IsReportExists(KVX_SIZE_REPORT_TYPE, report.GetDate(), report.GetTime(), report.GetHostName(),
                         report.GetStoredLabel(), report.GetInputSignature(), report.GetAbsTime(), &existing)) {
    SetReportId(existing);
    m_alreadyStored.store(1);
    return 1;
  }
  report.SetExportLevels(m_reportLevels);
  report.SetExportPerLevel(m_filesPerDir);
  // Declared after sql and report, so it is destroyed before them: it works on both.
  KVX_SizeReporter reporter(m_config, m_user, m_options);
  reporter.SetExportLevels(m_reportLevels);
  reporter.SetExportPerLevel(m_filesPerDir);
  if (!reporter.StartProcess(&sql, &report, KVX_NO_ID, KVX_REPORTER_MODE_SQL_STORE))
    return Failed("Cannot save SQL database report.");
  WaitReporter(&reporter, GetStopEvent());
  if (reporter.GetProcessStatus() != kReporterDone) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_WebTaskReport::SaveDatabaseReport: Cannot save SQL database report.");
    return Failed(std::string("Cannot save SQL database report: ") + reporter.GetStatusString());
  }
  return 1;
}

std::string KVX_WebTaskReport::GetTitle() const {
  switch (m_type) {
    case KVX_WEB_TASK_SAVE_FILE: return "Save Report File";
    case KVX_WEB_TASK_SAVE_SQL: return "Save Database Report";
    case KVX_WEB_TASK_LOAD_SQL: return "Load Database Report";
    default: return "";
  }
}

void KVX_WebTaskReport::GetStatus(std::string* text, std::string* link) const {
  // Both are cleared first: link stays empty except for a finished file save, and a status without
  // a case below leaves text empty too.
  text->clear();
  link->clear();
  switch (GetTaskStatus()) {
    case KVX_WEB_TASK_FAILED:
      // The reason, when the task knows it (set before the status).
      *text = m_why.empty() ? "Operation Failed!" : "Operation Failed! " + m_why;
      break;
    case KVX_WEB_TASK_DONE:
      if (m_type == KVX_WEB_TASK_SAVE_SQL) {
        *text = m_alreadyStored.load() ? "Report Already Stored In the SQL Database" : "Report Saved To the SQL Database";
      } else if (m_type == KVX_WEB_TASK_LOAD_SQL) {
        *text = "Report Loaded From the SQL Database";
      } else {
        *text = "Download Report File";
        *link = "reports/" + m_exportFileName;
      }
      break;
    case KVX_WEB_TASK_IDLE:
    case KVX_WEB_TASK_RUNNING:
    case 14:
      *text = "Please Wait, Operation In Progress...";
      break;
    default:
      break;
  }
}

int KVX_WebTaskReport::GetButton(tagKVX_HTTP_WEB_DATA* webData, uint32_t, std::string* label,
                                 std::string* link) const {
  *label = "Close";
  // Without webData the link carries an empty session. The rm value leads back to the report list
  // in the mode this task was started with.
  const char* sid = webData != nullptr ? webData->sessionId : "";
  *link = "view_reports?sid=" + KVX_UrlParam(sid) + "&rm=" + std::to_string(m_reportsMode);
  return 1;
}
