/*
 * Carries out report jobs against a server, among them download, export, import, delete, archive
 * and compare. An entry point stores its arguments in members and starts the process, and RunMode
 * then picks the Do method by mode number. Reports that have to be loaded mostly pass through a
 * temporary copy named in m_copy, which is released before the next one is made. A refused load
 * leaves its text in m_refusalText under a lock, and FailureReason gives that text before it looks
 * at the connection or at the server's own reason.
 */
#include "libqvcore/reports/KVX_SizeReportLoader.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/protocol/KVX_QuorvellaClient.h"
#include "libqvcore/writers/KVX_SizeChangeManager.h"


KVX_SizeReportLoader::KVX_SizeReportLoader(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                                           KVX_QuorvellaClient* server)
    : KVX_SizeReportProcess("KVX_SizeReportLoader", config, user, options), m_server(server) {}

KVX_SizeReportLoader::~KVX_SizeReportLoader() {
  // The job uses this object's members, so it has to be ended here, before they are destroyed.
  StopAll();
  StopAndJoin();
}

// Entry points ------------------------------------------------------------------

int KVX_SizeReportLoader::DownloadReport(uint32_t reportId, KVX_SizeReport* report) {
  // Tested before any member is written, because a running job reads the same members.
  if (IsBusy()) return 0;
  m_reportId = reportId;
  // Just the pointer is kept, so the caller's report has to live until the job has ended.
  m_report = report;
  m_processMode = 0;
  return StartProcess();
}

int KVX_SizeReportLoader::ClassifyReports(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeClassifier* classifier,
                                          uint32_t mode, KVX_SearchRuleList* rules) {
  return StartClassify(reports, classifier, mode, rules);
}

int KVX_SizeReportLoader::CompareReports(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeChangeReport* changes) {
  if (IsBusy()) return 0;
  // DoCompareReports takes the head and the tail of this list without testing them, so exactly two
  // records are demanded here.
  if (reports == nullptr || reports->Count() != 2) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportLoader::CompareReports: the report list is invalid");
    return 0;
  }
  m_reportList = reports;
  m_changes = changes;
  m_processMode = 11;
  return StartProcess();
}

int KVX_SizeReportLoader::ArchiveReports(KVX_List<KVX_SizeReportInfo*>* reports, const char* directory) {
  // Both checks come before the list and the mode are stored, so a refused call leaves those two
  // as they were.
  if (!CanStartOn(reports, "ArchiveReports", true) || !SetDirectory(directory, "ArchiveReports")) return 0;
  m_reportList = reports;
  m_processMode = 12;
  return StartProcess();
}

int KVX_SizeReportLoader::BuildChartList(KVX_SizeReport* report, KVX_List<uint32_t>* modes, KVX_ChartList* charts) {
  // The 13 is the mode number that RunMode maps to DoBuildChartList; the two have to stay in step.
  return StartChartList(report, modes, charts, 13);
}

// Forgets the refusal of the previous job first, since FailureReason would otherwise give the old
// text for a new failure. The numbers must match the modes the entry points store, such as 0 in
// DownloadReport, 11 in CompareReports and 12 in ArchiveReports.
int KVX_SizeReportLoader::RunMode(uint32_t mode) {
  m_refusalSaid.store(0);
  {
    std::lock_guard<std::mutex> guard(m_refusalLock);
    m_refusalText.clear();
  }
  switch (mode) {
    case 0: return DoDownloadReport();
    case 1: return DoExportReports();
    case 2: return DoImportReports();
    case 3: return DoDeleteReports();
    case 4: return DoSaveSummaryReport();
    case 5: return DoBuildTopDirList();
    case 6: return DoBuildTopFileList();
    case 7: return DoClassifyReports();
    case 8: return DoSaveConsReport();
    case 9: return DoSearchFiles();
    case 10: return DoLoadUsers();
    case 11: return DoCompareReports();
    case 12: return DoArchiveReports();
    case 13: return DoBuildChartList();
    default: return RunUnknownMode(mode);
  }
}

// Temporary copies --------------------------------------------------------------

int KVX_SizeReportLoader::GetServerPath(const char* member, uint32_t reportId, char* serverPath) {
  // No size is passed along, so callers hand in a buffer of KVX_PATH_SIZE bytes.
  if (m_server->GetReportFileName(reportId, serverPath)) return 1;
  Fail(member, "cannot get report info for - %" PRIu32, reportId);
  return 0;
}

// Only tests that a temporary directory can be had, and drops its name: a job can then fail before
// it has asked the server for anything.
int KVX_SizeReportLoader::PrepareFetch(const char* member, const char* failText) {
  char folder[KVX_PATH_SIZE];
  if (KVX_GetTempDir(folder, sizeof folder, 1)) return 1;
  Fail(member, "%s", failText);
  return 0;
}

// Gets the server's path for the report, downloads it to a temporary copy and loads that into
// report. A failed download removes the copy here, but after the load, whether it worked or not,
// the copy stays and the caller has to call ReleaseFetch. The error code is written only when the
// download fails or the load has been tried, not when the path or the temporary copy cannot be
// had.
int KVX_SizeReportLoader::FetchReport(const char* member, KVX_SizeReportInfo* record, KVX_SizeReport* report,
                                      const char* loadingText, uint32_t* error) {
  const uint32_t reportId = record->GetReportId();
  char serverPath[KVX_PATH_SIZE] = {};
  if (!GetServerPath(member, reportId, serverPath)) return 0;
  if (!MakeTempCopy(reportId, "qvr", &m_copy)) {
    // With the name emptied, ReleaseFetch has nothing to delete for a copy that was not made.
    m_copy.clear();
    Fail(member, "cannot access temp directory");
    return 0;
  }
  SetStatusStringEx("Downloading Report");
  uint32_t code = 0;
  if (!m_server->GetNetTransport()->DownloadFile(serverPath, m_copy.c_str(), 1, &code, StopOnly())) {
    if (error) *error = code;
    // A download ended by the user's stop is no failure to log, though the method still returns 0.
    if (!StoppedDownload(code))
      Fail(member, "Cannot download report file - %s: %s", serverPath, KVX_ErrorWords(code).c_str());
    ReleaseFetch();
    return 0;
  }
  SetStatusStringEx("%s", loadingText);
  return LoadCopy(member, reportId, report, error);
}

// Loads the file named in m_copy and leaves it on disk in either case. On a refusal the server
// object words the reason from the report's load failure and the code, and that text is both
// logged and kept for FailureReason.
int KVX_SizeReportLoader::LoadCopy(const char* member, uint32_t reportId, KVX_SizeReport* report, uint32_t* error) {
  uint32_t code = 0;
  if (report->LoadCopy(m_copy.c_str(), 1, nullptr, &code)) {  // file-calls: allowed, the loader's own download
    if (error != nullptr) *error = 0;
    return 1;
  }
  if (error != nullptr) *error = code;
  m_refusalSaid.store(1);
  const std::string text = m_server->RefusedReportText(reportId, report->GetLoadFailure(), code);
  {
    // The text is built before the lock is taken, so the lock covers just the assignment and
    // FailureReason never reads a half-written string.
    std::lock_guard<std::mutex> guard(m_refusalLock);
    m_refusalText = text;
  }
  Fail(member, "%s", text.c_str());
  return 0;
}

void KVX_SizeReportLoader::SetTransferred(uint64_t done, uint64_t total) {
  // Two buffers, because both texts are needed at once in the one call below.
  char got[64];
  char whole[64];
  SetStatusStringEx("Downloading Report: %s of %s", KVX_FormatSize(done, got, sizeof got),
                    KVX_FormatSize(total, whole, sizeof whole));
}

int KVX_SizeReportLoader::StoppedDownload(uint32_t code) {
  // A stop is the user's: whoever asked for it says so.
  return code == ECANCELED && IsStopRequested();
}

// May be called when there is no copy, and a second call does nothing, because the name is emptied
// along with the file.
void KVX_SizeReportLoader::ReleaseFetch() {
  if (m_copy.empty()) return;
  KVX_DeleteFile(m_copy.c_str());
  m_copy.clear();
}

// Transfers -----------------------------------------------------------------------

int KVX_SizeReportLoader::DoDownloadReport() {
  char serverPath[KVX_PATH_SIZE] = {};
  if (!GetServerPath("DoDownloadReport", m_reportId, serverPath)) return 0;
  if (!MakeTempCopy(m_reportId, "qvx", &m_copy)) {
    m_copy.clear();
    Fail("DoDownloadReport", "cannot access temp directory");
    return 0;
  }
  SetStatusStringEx("Downloading Report");
  uint32_t code = 0;
  // Passes this object where the other downloads pass StopOnly().
  if (!m_server->GetNetTransport()->DownloadFile(serverPath, m_copy.c_str(), 1, &code, this)) {
    SetStatusCode(code);
    if (!StoppedDownload(code))
      Fail("DoDownloadReport", "Cannot download report file - %s: %s", serverPath, KVX_ErrorWords(code).c_str());
    ReleaseFetch();
    return 0;
  }
  SetStatusStringEx("Loading Report File");
  // LoadCopy is not reached without a target report, so code then holds no load error and EINVAL
  // is set in its place.
  if (m_report == nullptr || !LoadCopy("DoDownloadReport", m_reportId, m_report, &code)) {
    SetStatusCode(m_report == nullptr ? EINVAL : code);
    ReleaseFetch();
    return 0;
  }
  // The report is in memory by now, so the copy can go before the totals are taken from it.
  ReleaseFetch();
  AddTotals(m_report->GetTotalFiles(), m_report->GetTotalSpace());
  return 1;
}

int KVX_SizeReportLoader::DoExportReports() {
  const char* member = "DoExportReports";
  SetStatusStringEx("Processing Reports");
  // Format 3 is the report file itself, passed on as the server holds it. Other formats are
  // conversions, and a null extension means the format is unknown, which ends the job before
  // anything is downloaded.
  const char* ext = m_reportFormat == 3 ? "qvr" : ExportExtension(m_reportFormat);
  if (ext == nullptr) {
    Fail(member, "invalid report format - %" PRIu32, m_reportFormat);
    return 0;
  }
  // The lambda handles one report. It returns 0 for a failure and 1 when the report is done or was
  // passed over.
  return WalkList(m_reportList, "Exporting", [&](auto* item) {
    KVX_SizeReportInfo* record = item->GetPayload();
    const uint32_t reportId = record->GetReportId();
    std::string target;
    if (!ExportPath(m_directory, reportId, ext, &target)) {
      Fail(member, "reports directory is invalid");
      return 0;
    }
    char serverPath[KVX_PATH_SIZE] = {};
    if (!GetServerPath(member, reportId, serverPath)) return 0;
    // Made privately and put at a name that never replaces what is there.
    const int placed = PlaceExport(member, reportId, target, [&](const char* path) {
      SetStatusStringEx("Downloading Report");
      uint32_t code = 0;
      // Nothing has to be loaded for format 3, so the download goes straight to the private path
      // and no temporary copy is made.
      if (m_reportFormat == 3) {
        if (m_server->GetNetTransport()->DownloadFile(serverPath, path, 1, &code, StopOnly())) return 1;
        if (StoppedDownload(code)) return 0;
        Fail(member, "Cannot download report file - %s: %s", serverPath, KVX_ErrorWords(code).c_str());
        return 0;
      }
      // Converted from a private copy, so the folder only ever holds documents.
      if (!MakeTempCopy(reportId, "qvr", &m_copy)) {
        m_copy.clear();
        Fail(member, "cannot access temp directory");
        return 0;
      }
      if (!m_server->GetNetTransport()->DownloadFile(serverPath, m_copy.c_str(), 1, &code, StopOnly())) {
        if (!StoppedDownload(code))
          Fail(member, "Cannot download report file - %s: %s", serverPath, KVX_ErrorWords(code).c_str());
        ReleaseFetch();
        return 0;
      }
      std::unique_ptr<KVX_SizeReport> report(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
      SetStatusStringEx("Exporting Report");
      // A failed allocation counts as not loaded, and the test comes first so that LoadCopy is not
      // given a null report.
      const int loaded = report && LoadCopy(member, reportId, report.get(), &code);
      // Released before the result is looked at, so that the copy is gone on both ways out and
      // m_copy is free for the next report.
      ReleaseFetch();
      if (!loaded) return 0;
      if (report->Export(path, m_reportFormat, 5, &code)) return 1;
      // Names the target, since the path written to is only the private one.
      Fail(member, "Cannot export report file - %s: %s", target.c_str(), KVX_ErrorWords(code).c_str());
      return 0;
    });
    // A report whose download the stop ended is not written: the walk
    // ends there as at a stop between two reports.
    if (placed == kPlaceFailed) return IsStopRequested() ? 1 : 0;
    // A report whose name was already taken wrote nothing, so it is left out of the totals.
    if (placed != kPlaceKept) AddTotals(record->GetTotalFiles(), record->GetTotalSpace());
    return 1;
  });
}

int KVX_SizeReportLoader::DoImportReports() {
  const char* member = "DoImportReports";
  // One report object is loaded again for file after file; it is only needed to read the header
  // values and totals.
  std::unique_ptr<KVX_SizeReport> report(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
  if (!report) return 0;
  SetStatusStringEx("Processing Reports");
  return WalkList(m_fileList, "Importing", [&](auto* item) {
    // A missing name becomes an empty string, because the check, the load and the messages below
    // all take a C string.
    const char* file = item->GetName() != nullptr ? item->GetName() : "";
    SetStatusStringEx("Loading Report File");
    uint32_t code = 0;
    // Another user's report is no import of this user's own: said and passed over.
    std::string refused;
    // Judged before the load, so a file that is refused here is not opened as a report at all.
    int skip = !KVX_CheckOwnFile(file, "report file", &refused);
    if (skip) KVX_REPORT(KVX_LEVEL_WARNING, "Not imported: %s", refused.c_str());
    else skip = !report->Load(file, 0, nullptr, &code);  // file-calls: allowed, judged just before
    // Counts both kinds of unread file, the one refused by the check and the one that would not
    // load.
    if (skip) AddUnreadFile(file);
    if (!skip) {
      AddTotals(report->GetTotalFiles(), report->GetTotalSpace());
      // Asked with the label the server would store it under.
      uint32_t existing = KVX_NO_ID;
      const int asked = m_server->IsReportStored(0, report->GetDate(), report->GetTime(), report->GetHostName(),
                                                 report->GetStoredLabel(), report->GetInputSignature(),
                                                 report->GetAbsTime(), &existing);
      // Uploaded only if the server answered and named no stored report. With no answer the file
      // is passed over too, but it is not counted as already stored.
      skip = !asked || existing != KVX_NO_ID;
      if (asked && existing != KVX_NO_ID) m_alreadyStored.fetch_add(1);
    }
    if (!skip) {
      char serverPath[KVX_PATH_SIZE] = {};
      // The server chooses the name to upload to, and ImportReport is then given the same path.
      // The upload has to be complete before that call, which works on the file at the server.
      if (!m_server->GetNextReportFileName(serverPath)) {
        Fail(member, "cannot get remote report file name");
        return 0;
      }
      SetStatusStringEx("Uploading Report");
      if (!m_server->GetNetTransport()->UploadFile(file, serverPath, 1, &code, nullptr)) {
        SetStatusCode(code);
        Fail(member, "cannot upload report file - %s: %s", file, KVX_ErrorWords(code).c_str());
        // A failed upload or import returns 0, while a file that was skipped above returns 1.
        return 0;
      }
      SetStatusStringEx("Importing Report");
      uint32_t newId = KVX_NO_ID;
      uint32_t ahead = 0, keep = 0, past = 0;
      if (!m_server->ImportReport(0, serverPath, &code, &newId, &ahead, &keep, &past)) {
        SetStatusCode(code);
        Fail(member, "cannot import report file - %s: %s%s", file, KVX_ErrorWords(code).c_str(),
             m_server->GetRefusalSuffix().c_str());
        return 0;
      }
      // Stored in the meantime: the server kept its copy and dropped the upload.
      if (code == KVX_ERR_REPORT_EXISTS) m_alreadyStored.fetch_add(1);
      if (code == 1 && ahead != 0) AddAheadFile(file, ahead);
      if (code == 1) NotePastKeep(keep, past);
    } else {
      SetStatusCode(code);
    }
    return 1;
  });
}

// Gives the most specific reason first. A refused report explains the failure better than the
// state of the connection, and a lost connection comes before the server's reason, which is of use
// only if the server could still answer. Without a server the result is empty.
std::string KVX_SizeReportLoader::FailureReason() {
  if (m_server == nullptr) return std::string();
  // A report refused after its download: what is wrong with it, as said.
  {
    // The flag and the text are looked at under the lock that guards the writing of the text, as
    // this may be asked while a job is running.
    std::lock_guard<std::mutex> guard(m_refusalLock);
    if (m_refusalSaid.load() && !m_refusalText.empty()) return m_refusalText;
  }
  if (ServerGone())
    return std::string("the connection to Quorvella Server @ ") + m_server->GetFullName() + " was lost";
  return m_server->GetRefusalReason();
}

int KVX_SizeReportLoader::ServerGone() {
  KVX_NetTransport* transport = m_server != nullptr ? m_server->GetNetTransport() : nullptr;
  // Any one sign is enough: no transport, not connected, or a peer that has left.
  return transport == nullptr || !transport->IsConnected() || transport->IsPeerGone() ? 1 : 0;
}

int KVX_SizeReportLoader::DoDeleteReports() {
  SetStatusStringEx("Processing Reports");
  // Reports are deleted one at a time; those deleted before a failure stay deleted.
  return WalkList(m_reportList, "Deleting", [&](auto* item) {
    KVX_SizeReportInfo* record = item->GetPayload();
    SetStatusStringEx("Delete Report");
    if (!m_server->DeleteReport(0, record->GetReportId())) {
      // The server keeps the report and says why (a full disk, most often;
      // an older server only in its log), unless it never heard the request.
      if (ServerGone())
        KVX_REPORT(KVX_LEVEL_ERROR, "Report %" PRIu32 " was not deleted: the connection to the server was lost.",
                   record->GetReportId());
      else if (!m_server->GetRefusalReason().empty())
        KVX_REPORT(KVX_LEVEL_ERROR, "Report %" PRIu32 " was not deleted: the server refused: %s.",
                   record->GetReportId(), m_server->GetRefusalReason().c_str());
      else
        KVX_REPORT(KVX_LEVEL_ERROR, "Report %" PRIu32 " was not deleted: the server refused; its log tells why.",
                   record->GetReportId());
      return 0;
    }
    // Taken from the list's record, as the report itself is never downloaded here.
    AddTotals(record->GetTotalFiles(), record->GetTotalSpace());
    return 1;
  });
}

// Moves reports from the server to a directory: each is downloaded, loaded as a check, put in its
// place and only then deleted at the server. Each step has to succeed before the next, so a
// failure on the way leaves the server's copy where it is.
int KVX_SizeReportLoader::DoArchiveReports() {
  const char* member = "DoArchiveReports";
  return WalkList(m_reportList, "Archiving", [&](auto* item) {
    KVX_SizeReportInfo* record = item->GetPayload();
    const uint32_t reportId = record->GetReportId();
    std::string target;
    if (!ExportPath(m_directory, reportId, "qvr", &target)) {
      Fail(member, "reports directory is invalid");
      return 0;
    }
    char serverPath[KVX_PATH_SIZE] = {};
    // Asks the server directly and not through GetServerPath, which would log a failure even for a
    // report that is merely gone.
    if (!m_server->GetReportFileName(reportId, serverPath)) {
      // Deleted since the list was read (by another client): the others are
      // archived all the same, and this one is named.
      if (!ServerGone() && m_server->GetRefusalReason().empty()) {
        KVX_REPORT(KVX_LEVEL_WARNING,
                   "Report %" PRIu32 " was not archived: the server no longer holds it (it was deleted after the "
                   "list was read).",
                   reportId);
        return 1;
      }
      Fail(member, "cannot get report info for - %" PRIu32, reportId);
      return 0;
    }
    // Downloaded to a private file and checked there; then put at a name
    // that never replaces what is there, synced and read back. Every
    // download ends on the stop (a report may come slowly, and an archive's
    // reports are deleted after); the connection the stop cut is made again
    // by whoever holds it.
    const int placed = PlaceExport(member, reportId, target, [&](const char* path) {
      uint32_t code = 0;
      if (!m_server->GetNetTransport()->DownloadFile(serverPath, path, 1, &code, StopOnly())) {
        Fail(member, "Cannot download report file - %s: %s", serverPath, KVX_ErrorWords(code).c_str());
        return 0;
      }
      // A fresh report loads the file only to prove that it can be read, and is dropped at once.
      // The file lies at the path given by PlaceExport and not in m_copy, so there is nothing for
      // ReleaseFetch to remove.
      std::unique_ptr<KVX_SizeReport> check(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
      if (check && check->LoadCopy(path, 1, nullptr, &code)) return 1;  // file-calls: allowed, the loader's own download
      Fail(member, "Cannot verify report file - %s: %s", target.c_str(),
           check ? m_server->RefusedReportText(reportId, check->GetLoadFailure(), code).c_str() : "out of memory");
      return 0;
    });
    if (placed == kPlaceFailed) return 0;
    // Its name holds another file: the report stays on the server, said.
    if (placed == kPlaceKept) return 1;
    // The server's copy goes only after ours is whole, checked and on disk.
    if (!m_server->DeleteReport(0, reportId)) {
      // Archived, but still on the server, which logs why, unless it went away.
      if (ServerGone())
        KVX_REPORT(KVX_LEVEL_ERROR,
                   "Report %" PRIu32 " was archived to %s but not deleted: the connection to the server was lost.",
                   reportId, target.c_str());
      else if (!m_server->GetRefusalReason().empty())
        KVX_REPORT(KVX_LEVEL_ERROR, "Report %" PRIu32 " was archived to %s but not deleted: the server refused: %s.",
                   reportId, target.c_str(), m_server->GetRefusalReason().c_str());
      else
        KVX_REPORT(KVX_LEVEL_ERROR,
                   "Report %" PRIu32 " was archived to %s but not deleted: the server refused; its log tells why.",
                   reportId, target.c_str());
      // The archived file stays in the directory, so the report now exists in both places.
      return 0;
    }
    // Reached only after the delete has worked, so the list of archived reports holds none that
    // are still on the server.
    AddArchivedReport(reportId, target);
    return 1;
  });
}

// Comparison ----------------------------------------------------------------------

int KVX_SizeReportLoader::DoCompareReports() {
  // Fetches the older and the newer report one after the other and hands both to the change
  // manager, which fills m_changes. Every step after the first fetch is preceded by a test for a
  // stop.
  const char* member = "DoCompareReports";
  KVX_SizeChangeManager manager(m_config, m_user, m_options, this);
  std::unique_ptr<KVX_SizeReport> older(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
  std::unique_ptr<KVX_SizeReport> newer(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
  if (!older || !newer) return 0;
  KVX_SizeReportInfo* first = m_reportList->GetHead()->GetPayload();
  KVX_SizeReportInfo* last = m_reportList->GetTail()->GetPayload();
  // Two list items may point at the same record, and there is nothing to compare then.
  if (first == last) return 0;
  // Equal times: the list's last record counts as the older.
  KVX_SizeReportInfo* olderRecord = first->GetReportInstant() < last->GetReportInstant() ? first : last;
  KVX_SizeReportInfo* newerRecord = olderRecord == first ? last : first;
  if (!PrepareFetch(member, "cannot get temp directory")) return 0;
  AddTotals(olderRecord->GetTotalFiles(), olderRecord->GetTotalSpace());

  uint32_t code = 0;
  // The fetch's code becomes the status code, whether or not it loaded.
  auto fetch = [&](KVX_SizeReportInfo* record, KVX_SizeReport* report) {
    const int loaded = FetchReport(member, record, report, "Loading Report File", &code);
    // A stop during the download arrives as ECANCELED and is turned into the code that a stop
    // between the steps gives, so the caller sees one code for both.
    SetStatusCode(StoppedDownload(code) ? KVX_ERR_STOPPED : code);
    // There is only one m_copy, so it has to be released before the second report is fetched; the
    // loaded report no longer needs it.
    ReleaseFetch();
    return loaded;
  };
  // Between the steps a stop ends the comparison with its own code.
  auto stopped = [&]() {
    if (!IsStopRequested()) return false;
    SetStatusCode(KVX_ERR_STOPPED);
    return true;
  };

  SetStatusString("Please Wait, Loading First Report ...");
  if (!fetch(olderRecord, older.get())) return 0;

  SetStatusString("Please Wait, Loading Second Report ...");
  // The stop is tested first, so a stop after the first report saves the second download.
  if (stopped() || !fetch(newerRecord, newer.get())) return 0;

  SetStatusString("Please Wait, Comparing Reports ...");
  if (stopped()) return 0;
  // Cleared so that the status code set below comes from the comparison and not from a fetch.
  code = 0;
  // The stop event is handed over because the tests between the steps cannot end a comparison that
  // is already under way.
  const int compared = manager.DoCompare(older.get(), newer.get(), m_changes, GetStopEvent(), &code);
  SetStatusCode(code);
  // Progress jumps to 100 on success and falls back to 0 on failure.
  m_progress.store(compared ? 100 : 0);
  return compared;
}
