/*
 * Runs operations on a report store away from the caller's thread. An entry point keeps its
 * arguments in members, sets a mode number and starts the process; RunMode then maps that number
 * to the method doing the work, which returns 1 for success and 0 for failure. Loading and adding
 * hand this object to the manager, whose file counts UpdateProgressFiles turns into a percentage.
 * Exporting, importing and deleting walk a list and give WalkList a function that handles one
 * item.
 */
#include "libqvcore/reports/KVX_SizeReportWorker.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_ReportClock.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"

// The index comes from the manager and is null without one. RunMode's check keeps the modes that
// use either pointer from running in that case. Neither is freed here, so the manager must outlive
// this object.
KVX_SizeReportWorker::KVX_SizeReportWorker(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                                           KVX_SizeReportManager* manager)
    : KVX_SizeReportProcess("KVX_SizeReportWorker", config, user, options),
      m_manager(manager),
      m_index(manager != nullptr ? manager->GetReportIndex() : nullptr) {}

// The thread has to end here and not in the base class: it calls the virtual RunMode and uses
// members of this class, which are gone once this destructor is done.
KVX_SizeReportWorker::~KVX_SizeReportWorker() {
  StopAll();
  StopAndJoin();
}

void KVX_SizeReportWorker::UpdateProgressFiles() {
  const uint32_t count = m_fileCount.load();
  const uint32_t total = m_fileTotal.load();
  // The product is taken in 64 bits because it outgrows 32 early: 50,000,000 files times 100 is
  // 5,000,000,000. With a total of 100,000,000 that gives 50. A count or total of zero gives 0,
  // which also avoids dividing by zero.
  m_progress.store(count != 0 && total != 0 ? static_cast<uint32_t>(static_cast<uint64_t>(count) * 100 / total) : 0);
}

// Entry points ------------------------------------------------------------------

int KVX_SizeReportWorker::LoadReport(uint32_t reportId, KVX_SizeReport* report) {
  // The check comes before the members are written, as a running operation reads the same ones
  // from its thread. The caller's report must stay alive until the run has ended.
  if (IsBusy()) return 0;
  m_reportId = reportId;
  m_report = report;
  m_processMode = 0;
  return StartProcess();
}

int KVX_SizeReportWorker::ClassifyReports(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeClassifier* classifier,
                                          uint32_t mode) {
  return StartClassify(reports, classifier, mode, nullptr);
}

int KVX_SizeReportWorker::AddReport(KVX_SizeCommand* command, KVX_SizeReport* report) {
  if (IsBusy()) return 0;
  m_command = command;
  m_report = report;
  m_processMode = 11;
  return StartProcess();
}

int KVX_SizeReportWorker::BuildChartList(KVX_SizeReport* report, KVX_List<uint32_t>* modes, KVX_ChartList* charts) {
  // 12 is the number RunMode maps to the chart list, one of the two modes that need no store.
  return StartChartList(report, modes, charts, 12);
}

int KVX_SizeReportWorker::RunMode(uint32_t mode) {
  // Modes that read the store need one.
  if (m_manager == nullptr && mode != 10 && mode != 12) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportWorker::ThreadFunc: report manager is not set");
    return 0;
  }
  switch (mode) {
    case 0: return DoLoadReport();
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
    case 11: return DoAddReport();
    case 12: return DoBuildChartList();
    // An unknown number gets here only when a manager is set; without one the check above has
    // already ended the run.
    default: return RunUnknownMode(mode);
  }
}

// Reads the report straight from the store, so the error parameter is left untouched. A failure is
// recorded under the name of the calling method, given in member.
int KVX_SizeReportWorker::FetchReport(const char* member, KVX_SizeReportInfo* record, KVX_SizeReport* report,
                                      const char* loadingText, uint32_t* /*error*/) {
  // The text goes in as an argument, so a percent sign in it is not taken for a format.
  SetStatusStringEx("%s", loadingText);
  if (m_manager->LoadReport(0, record->GetReportId(), report, nullptr)) return 1;
  Fail(member, "cannot load report - %" PRIu32, record->GetReportId());
  return 0;
}

// Modes ---------------------------------------------------------------------------

int KVX_SizeReportWorker::DoLoadReport() {
  SetStatusStringEx("Loading Disk Space Analysis Report ...");
  uint32_t totalFiles = 0;
  {
    // The block ends the guard before the long load below. The info pointer is not used past it;
    // only the copied file count leaves.
    KVX_SizeReportIndex::Guard guard = m_index->GetGuard();
    KVX_SizeReportInfo* info = nullptr;
    if (!m_index->GetReportInfo(0, m_reportId, &info) || info == nullptr) {
      Fail("DoLoadReport", "Invalid report id - %" PRIu32, m_reportId);
      return 0;
    }
    totalFiles = info->GetTotalFiles();
  }
  // Set before the load, because progress stays at 0 for as long as the total is 0.
  m_fileTotal.store(totalFiles);
  if (m_report == nullptr || !m_manager->LoadReport(0, m_reportId, m_report, this)) {
    Fail("DoLoadReport", "Cannot load report - %" PRIu32, m_reportId);
    return 0;
  }
  AddTotals(m_report->GetTotalFiles(), m_report->GetTotalSpace());
  return 1;
}

int KVX_SizeReportWorker::DoAddReport() {
  SetStatusStringEx("Saving Disk Space Analysis Report ...");
  uint32_t id = KVX_NO_ID;
  if (m_report != nullptr) m_fileTotal.store(m_report->GetTotalFiles());
  if (m_report == nullptr || !m_manager->AddReport(m_command, m_report, &id, this)) {
    Fail("DoAddReport", "Cannot add report");
    return 0;
  }
  // Stored only after a successful add, so a failed one leaves the earlier value, which is
  // KVX_NO_ID at first.
  m_newReportId.store(id);
  AddTotals(m_report->GetTotalFiles(), m_report->GetTotalSpace());
  return 1;
}

int KVX_SizeReportWorker::DoExportReports() {
  const char* member = "DoExportReports";
  // One object serves the whole list. If memory runs out, the nothrow form gives null and the run
  // ends with 0 instead of an exception.
  std::unique_ptr<KVX_SizeReport> report(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
  if (!report) return 0;
  SetStatusStringEx("Processing Reports");
  return WalkList(m_reportList, "Exporting", [&](auto* item) {
    KVX_SizeReportInfo* record = item->GetPayload();
    const uint32_t reportId = record->GetReportId();
    std::string path;
    // Format 3 is the one written with Save below and has a fixed extension; the others go through
    // Export.
    const char* ext = m_reportFormat == 3 ? "qvr" : ExportExtension(m_reportFormat);
    // A null extension is let past here and refused after the load, so the empty path is never
    // used.
    if (ext != nullptr && !ExportPath(m_directory, reportId, ext, &path)) {
      Fail(member, "reports directory is invalid");
      return 0;
    }
    if (!m_manager->LoadReport(0, reportId, report.get(), nullptr)) {
      Fail(member, "cannot load report - %" PRIu32, reportId);
      return 0;
    }
    if (ext == nullptr) {
      Fail(member, "invalid report format - %" PRIu32, m_reportFormat);
      return 0;
    }
    // Made privately and put at a name that never replaces what is there.
    const int placed = PlaceExport(member, reportId, path, [&](const char* staged) {
      uint32_t error = 0;
      char reason[KVX_NAME_SIZE];
      if (m_reportFormat == 3 ? report->Save(staged, nullptr, nullptr, &error, KVX_ATOMIC_MADE_UP)
                              : report->Export(staged, m_reportFormat, 5, &error))
        return 1;
      // The message names the final path, as the staged name means nothing to the user.
      Fail(member, "cannot save report file - %s: %s", path.c_str(), KVX_GetErrorDescr(error, reason, sizeof(reason)));
      return 0;
    });
    if (placed == kPlaceFailed) return 0;
    // A kept result lets the walk go on but adds nothing, so the totals cover only reports placed
    // by this run.
    if (placed == kPlaceKept) return 1;
    AddTotals(record->GetTotalFiles(), record->GetTotalSpace());
    return 1;
  });
}

// A file that is refused or cannot be read is noted and the item still returns 1, as does a report
// already stored. Only a store failure of another kind returns 0.
int KVX_SizeReportWorker::DoImportReports() {
  std::unique_ptr<KVX_SizeReport> report(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
  if (!report) return 0;
  SetStatusStringEx("Processing Reports");
  return WalkList(m_fileList, "Importing", [&](auto* item) {
    const char* file = item->GetName() != nullptr ? item->GetName() : "";
    SetStatusStringEx("Loading Report File");
    uint32_t error = 0;
    // Another user's report is no import of this user's own: said and passed over.
    std::string refused;
    const int own = KVX_CheckOwnFile(file, "report file", &refused);
    if (!own) KVX_REPORT(KVX_LEVEL_WARNING, "Not imported: %s", refused.c_str());
    // Loaded whole: the store writes the report out again.
    if (own && report->Load(file, 1, nullptr, &error)) {  // file-calls: allowed, judged just before
      // Added as soon as the file is read, so a report the store already holds counts here and in
      // m_alreadyStored.
      AddTotals(report->GetTotalFiles(), report->GetTotalSpace());
      // The store passes over a report it holds already.
      SetStatusStringEx("Importing Report");
      uint32_t id = KVX_NO_ID;
      uint32_t stored = 0;
      if (!m_manager->AddReportEx(0, report.get(), &id, &stored)) {
        if (stored != KVX_ERR_REPORT_EXISTS) {
          Fail("DoImportReports", "cannot add report file - %s", file);
          return 0;
        }
        m_alreadyStored.fetch_add(1);
      } else if (const uint32_t ahead = KVX_ReportSecondsAhead(report->GetAbsTime(), KVX_GetAbsTime())) {
        // Its host's clock ran ahead of this one: it would count as the newest.
        KVX_REPORT(KVX_LEVEL_WARNING, "Imported report %" PRIu32 " of host %s (%s %s) was made %s ahead of this computer's clock",
                   id, report->GetHostName(), report->GetDate(), report->GetTime(), KVX_AheadText(ahead).c_str());
        AddAheadFile(file, ahead);
      }
    } else {
      AddUnreadFile(file);
    }
    return 1;
  });
}

int KVX_SizeReportWorker::DoDeleteReports() {
  SetStatusStringEx("Processing Reports");
  // The list may be the store's own index, whose record (and item) the delete removes.
  return WalkList(m_reportList, "Deleting", [&](auto* item) {
    KVX_SizeReportInfo* record = item->GetPayload();
    // The id and both totals are copied before the delete, as record may no longer exist when they
    // are needed for the message or for AddTotals.
    const uint32_t reportId = record->GetReportId();
    const uint32_t files = record->GetTotalFiles();
    const uint64_t space = record->GetTotalSpace();
    SetStatusStringEx("Delete Report");
    if (!m_manager->DeleteReport(0, reportId, 1)) {
      Fail("DoDeleteReports", "cannot delete report - %" PRIu32, reportId);
      return 0;
    }
    AddTotals(files, space);
    return 1;
  });
}
