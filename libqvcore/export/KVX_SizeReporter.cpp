/*
 * Runs one job at a time on a worker thread: storing a size report in the SQL database, loading
 * one from it, or exporting one to a file. StartProcess and StartExport check their arguments,
 * collect the previous thread, fill the members that describe the job, set the status to 11 and
 * only then start the thread. ThreadFunc passes the job to the matching method through DoProcess
 * and turns the result into status 1 or 0. Database jobs move the report through a temporary file,
 * because the report itself saves to and loads from a path. The manager and report pointers are
 * used by the thread, so they must outlive the run.
 */
#include "libqvcore/export/KVX_SizeReporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

// Status 11 is what makes both start methods refuse a second job; ThreadFunc replaces it with 1 or
// 0 as its last step.
constexpr uint32_t kStatusFailed = 0;
constexpr uint32_t kStatusDone = 1;
constexpr uint32_t kStatusRunning = 11;
constexpr uint32_t kStatusIdle = 10;
// The mode of StartExport: no database mode uses it.
constexpr uint32_t kModeExport = 0x10000;

// A private file for the report bytes on their way to or from the database;
// removed when it goes out of scope.
class TempReportFile {
 public:
  // Only picks a path and creates nothing on disk. The counter is shared by the objects of the
  // process, so the first two get sqlreport-0.qvr and sqlreport-1.qvr. If the directory or the
  // joined path cannot be had, the path stays empty and IsValid gives 0.
  TempReportFile() {
    static std::atomic<uint32_t> counter{0};
    char dir[KVX_PATH_SIZE];
    if (!KVX_GetTempDir(dir, sizeof(dir))) return;
    char name[64];
    snprintf(name, sizeof(name), "sqlreport-%" PRIu32 ".qvr", counter.fetch_add(1));
    char path[KVX_PATH_SIZE];
    if (KVX_JoinPath(dir, name, path, sizeof(path))) m_path = path;
  }
  // The file may never have been written; unlink then fails and the result is ignored.
  ~TempReportFile() {
    if (!m_path.empty()) unlink(m_path.c_str());
  }
  TempReportFile(const TempReportFile&) = delete;
  TempReportFile& operator=(const TempReportFile&) = delete;
  const char* Path() const { return m_path.c_str(); }
  int IsValid() const { return m_path.empty() ? 0 : 1; }

 private:
  std::string m_path;
};

// Returns 1 with the whole content, which is empty for an empty file. After a read error it
// returns 0, but the bytes read so far remain in out. A file of 100000 bytes arrives as pieces of
// 65536 and 34464.
int ReadWholeFile(const char* path, std::string* out) {
  out->clear();
  FILE* file = fopen(path, "rbe");
  if (file == nullptr) return 0;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) out->append(buffer, n);
  // fread gives 0 both at the end of the file and on an error, so ferror tells them apart, and it
  // must be asked before fclose.
  int ok = ferror(file) ? 0 : 1;
  fclose(file);
  return ok;
}

}  // namespace

KVX_SizeReporter::KVX_SizeReporter(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options), m_exporter(config, user, options) {}

KVX_SizeReporter::~KVX_SizeReporter() {
  // ThreadFunc uses this object's members: stop it before they go.
  Unlock("KVX_SizeReporter::~KVX_SizeReporter");
  Wait(KVX_INFINITE);
}

// A refusal by the checks returns 0 before any member is touched, so the result of the previous
// run stays readable. A load needs a report id; a store may go without one, since the id is only
// handed on to InsertReport.
int KVX_SizeReporter::StartProcess(KVX_SqlManager* manager, KVX_SizeReport* report, uint32_t reportId,
                                   uint32_t mode) {
  if (GetProcessStatus() == kStatusRunning) return 0;
  if (mode != KVX_REPORTER_MODE_SQL_LOAD && mode != KVX_REPORTER_MODE_SQL_STORE) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReporter::StartProcess: invalid process mode - %" PRIu32, mode);
    return 0;
  }
  if (manager == nullptr || report == nullptr) return 0;
  if (mode == KVX_REPORTER_MODE_SQL_LOAD && reportId == KVX_NO_ID) return 0;
  Wait(KVX_INFINITE);  // collect an earlier run
  m_manager = manager;
  m_report = report;
  m_mode = mode;
  m_requestedId = reportId;
  // Cleared so that a failed run does not show the id of an earlier one.
  m_reportId.store(KVX_NO_ID);
  BeginRun(mode == KVX_REPORTER_MODE_SQL_STORE);
  SetProgress(0);
  SetStatusString("");
  // Running before the thread exists, so a poller never sees the old status.
  SetProcessStatus(kStatusRunning);
  uint32_t error = 0;
  // When the thread does not start, nobody else would end status 11, and every later start would
  // be refused; hence the change to failed here.
  if (!Lock(&error)) {
    SetProcessStatus(kStatusFailed);
    SetStatusString("Operation Failed");
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReporter::StartProcess: cannot start the reporter thread - %" PRIu32,
               error);
    return 0;
  }
  return 1;
}

int KVX_SizeReporter::StartExport(KVX_SizeReport* report, uint32_t format, uint32_t mode, const char* file) {
  if (GetProcessStatus() == kStatusRunning) return 0;
  if (!KVX_SizeExporter::IsExportFormat(format)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReporter::StartExport: unsupported report format - %" PRIu32, format);
    return 0;
  }
  if (report == nullptr || file == nullptr || file[0] == 0) return 0;
  Wait(KVX_INFINITE);  // collect an earlier run
  m_report = report;
  m_mode = kModeExport;
  m_exportFormat = format;
  m_exportMode = mode;
  // The thread reads the name from this member, not from the caller's pointer.
  m_exportFile = file;
  BeginRun(1);
  SetProgress(0);
  SetStatusString("Exporting Report ...");
  SetProcessStatus(kStatusRunning);
  uint32_t error = 0;
  if (!Lock(&error)) {
    SetProcessStatus(kStatusFailed);
    SetStatusString("Operation Failed");
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReporter::StartExport: cannot start the reporter thread - %" PRIu32, error);
    return 0;
  }
  return 1;
}

// Idle is set after the wait because ThreadFunc writes its own final status as it ends and would
// otherwise overwrite it.
int KVX_SizeReporter::StopAll() {
  Unlock("KVX_SizeReporter::StopAll");
  Wait(KVX_INFINITE);
  SetProcessStatus(kStatusIdle);
  SetProgress(0);
  return 1;
}

// Calls the exporter directly on this worker thread. Passing this object's stop event and itself
// as progress lets a stop reach the export and lets pollers follow it here.
int KVX_SizeReporter::ExportReport() {
  uint32_t error = 0;
  if (m_exporter.DoExport(m_report, m_exportFormat, m_exportMode, m_exportFile.c_str(), GetStopEvent(), this, &error))
    return 1;
  SetStatusString(m_exporter.GetLastError()[0] != 0 ? m_exporter.GetLastError() : "Operation Failed");
  return 0;
}

// Unlike StopAll, keeps the status and progress the run ended with.
int KVX_SizeReporter::StopProcess() {
  Unlock("KVX_SizeReporter::StopProcess");
  Wait(KVX_INFINITE);
  return 1;
}

// Needs m_report to be set already. A load passes 0 because its report is not filled yet; its
// totals read 0 until ThreadFunc sets them.
void KVX_SizeReporter::BeginRun(int reportKnown) {
  m_totalFiles = reportKnown ? m_report->GetTotalFiles() : 0;
  m_totalSpace = reportKnown ? m_report->GetTotalSpace() : 0;
  m_startTime = KVX_GetAbsTime();
}

const char* KVX_SizeReporter::GetStatusStringEx() {
  switch (m_mode) {
    case KVX_REPORTER_MODE_SQL_STORE: return "Save Report To Database";
    case KVX_REPORTER_MODE_SQL_LOAD: return "Load Report From Database";
    default: return GetOperationName();
  }
}

void KVX_SizeReporter::ThreadFunc() {
  int ok = DoProcess();
  if (ok) {
    // A loaded report's totals are known now.
    m_totalFiles = m_report->GetTotalFiles();
    m_totalSpace = m_report->GetTotalSpace();
    SetProgress(100);
    SetStatusString("Operation Successfully Completed");
  }
  // Comes last, so whoever sees status 1 also finds the totals, progress 100 and the final text in
  // place. On failure the text set by the failing step stays.
  SetProcessStatus(ok ? kStatusDone : kStatusFailed);
}

int KVX_SizeReporter::DoProcess() {
  switch (m_mode) {
    case KVX_REPORTER_MODE_SQL_STORE: return StoreSqlReport();
    case KVX_REPORTER_MODE_SQL_LOAD: return LoadSqlReport();
    case kModeExport: return ExportReport();
    default: return Fail("KVX_SizeReporter::DoProcess: invalid process mode - %" PRIu32, m_mode);
  }
}

// Logs the message, shows it as the status text and returns 0, so callers can write "return
// Fail(...)". Text beyond the buffer is cut.
int KVX_SizeReporter::Fail(const char* format, ...) {
  char text[KVX_ERROR_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  KVX_REPORT(KVX_LEVEL_ERROR, "%s", text);
  SetStatusString(text);
  return 0;
}

// Builds the database row and the report bytes without touching the database. On 0, why holds the
// message and row may be partly filled. The bytes outlive the temporary file, which goes on
// return.
int KVX_SizeReporter::PrepareSqlStore(KVX_SizeReport* report, KVX_SizeReporter* reporter, KVX_SqlReportInfo* row,
                                      std::string* bytes, std::string* why) {
  row->SetReportType(KVX_SQL_REPORT_DISK_SPACE);
  row->SetReportStatus(report->GetReportStatus());
  // The row keeps the date and time the report shows; a text that does not
  // read as a date falls back to the report's creation time.
  int64_t date = 0, time = 0;
  tagKVX_DATE d = {};
  tagKVX_TIME t = {};
  // Both texts must convert: if only the time is unreadable, the date is also taken from the
  // creation time, so the two never come from different sources.
  if (!KVX_SqlManager::DateToNumber(report->GetDate(), &date) ||
      !KVX_SqlManager::TimeToNumber(report->GetTime(), &time)) {
    KVX_ConvertAbsTime(report->GetAbsTime(), &d, &t);
  } else {
    KVX_SqlManager::NumberToDate(date, &d);
    KVX_SqlManager::NumberToTime(time, &t);
  }
  row->SetDate(&d);
  row->SetTime(&t);
  row->SetInstant(report->GetAbsTime());
  row->SetHostName(report->GetHostName());
  row->SetUserName(report->GetUserName());
  row->SetReportTitle(report->GetReportTitle());
  // Filed under the label every store and duplicate check reads.
  row->SetLabel(report->GetStoredLabel());
  row->SetInputSignature(report->GetInputSignature());
  row->SetInputDescription(report->GetInputDescription());
  row->SetTotalFiles(report->GetTotalFiles());
  row->SetTotalSpace(report->GetTotalSpace());

  char text[KVX_ERROR_TEXT_SIZE];
  TempReportFile file;
  if (!file.IsValid()) {
    *why = "KVX_SizeReporter::StoreSqlReport: cannot make a temporary file";
    return 0;
  }
  uint32_t error = 0;
  if (!report->Save(file.Path(), reporter, nullptr, &error)) {
    snprintf(text, sizeof(text), "KVX_SizeReporter::StoreSqlReport: cannot save report - %" PRIu32, error);
    *why = text;
    return 0;
  }
  if (!ReadWholeFile(file.Path(), bytes)) {
    snprintf(text, sizeof(text), "KVX_SizeReporter::StoreSqlReport: cannot read report file - %s", file.Path());
    *why = text;
    return 0;
  }
  return 1;
}

int KVX_SizeReporter::StoreSqlReport() {
  KVX_SizeReport* report = m_report;
  SetStatusString("Exporting Report To the Database ...");
  KVX_SqlReportInfo row;
  std::string bytes;
  std::string why;
  // The message goes through "%s" because it may contain a path, whose percent signs must not be
  // read as format directives.
  if (!PrepareSqlStore(report, this, &row, &bytes, &why)) return Fail("%s", why.c_str());
  SetProgress(50);
  uint32_t id = KVX_NO_ID;
  if (!m_manager->InsertReport(&row, report->GetUserList(), bytes.data(), bytes.size(), m_requestedId, &id))
    return Fail("KVX_SizeReporter::StoreSqlReport: cannot store report in the SQL database - %s",
                m_manager->GetErrorText());
  m_reportId.store(id);
  // Trimming follows the insert and is given the new id. Its failure is only logged, since the
  // report is already stored and the run counts as done.
  uint32_t trimmed = 0;
  if (!m_manager->TrimReports(KVX_SQL_REPORT_DISK_SPACE, m_keepReports, id, &trimmed))
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SizeReporter::StoreSqlReport: cannot trim the SQL database reports - %s",
               m_manager->GetErrorText());
  return 1;
}

int KVX_SizeReporter::LoadSqlReport() {
  SetStatusString("Loading Report From the Database ...");
  TempReportFile file;
  if (!file.IsValid()) return Fail("KVX_SizeReporter::LoadSqlReport: cannot write a temporary report file");
  // Written a piece at a time as the database gives it: what is held is a
  // piece, whatever the row holds.
  const int fd = open(file.Path(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail("KVX_SizeReporter::LoadSqlReport: cannot write a temporary report file");
  // The read is the first half of the load.
  int loaded = m_manager->LoadReportBodyToFile(m_requestedId, fd, nullptr, [this](uint64_t written, uint64_t length) {
    // Halved to leave 50 to 100 for parsing: a CalcProgress result of 80 shows as 40.
    SetProgress(CalcProgress(written, length) / 2);
  });
  // close runs in either case, and it can report a write error that came late. If the database
  // read already failed, its result is passed over so that the next check reports the database's
  // own error.
  if (close(fd) != 0 && loaded) return Fail("KVX_SizeReporter::LoadSqlReport: cannot write a temporary report file");
  if (!loaded)
    return Fail("KVX_SizeReporter::LoadSqlReport: cannot load SQL database report %" PRIu32 " - %s", m_requestedId,
                m_manager->GetErrorText());
  SetProgress(50);
  uint32_t error = 0;
  if (!m_report->Load(file.Path(), 1, nullptr, &error))
    return Fail("KVX_SizeReporter::LoadSqlReport: invalid SQL database report - %" PRIu32 " (%s)", m_requestedId,
                m_report->GetLoadFailure().empty() ? "not a report" : m_report->GetLoadFailure().c_str());
  // The id is given to the report and published only after the file has parsed, so a failed load
  // leaves m_reportId at KVX_NO_ID.
  m_report->SetReportId(m_requestedId);
  m_reportId.store(m_requestedId);
  return 1;
}
