/*
 * Exports one report file per rule list on a thread of its own. SaveReports stores the job and
 * StartProcess starts the thread; ThreadFunc runs DoSaveReports, which names and titles each file
 * and calls DoSaveReport to filter the report's tree and export it. Status, progress and totals
 * are atomics and the status text has a lock, so another thread can poll them meanwhile. The
 * filter leaves its result in the size tree shared by the whole series, so the lists are handled
 * strictly one after another.
 */
#include "libqvcore/reports/KVX_SizeBatchReporter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "libplinth/KVX_FileName.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvcore/reports/KVX_SizeFilter.h"
#include "libtrestle/KVP_ReportFiles.h"

KVX_SizeBatchReporter::KVX_SizeBatchReporter(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {
  KVX_StrnCpy(m_statusString, "Operation In Progress, Please Wait ...", sizeof m_statusString);
}

KVX_SizeBatchReporter::~KVX_SizeBatchReporter() {
  // The thread uses the members of this object, so it is told to stop and then waited for before
  // they go away.
  if (GetThreadStatus() == kStatusRunning) Unlock("KVX_SizeBatchReporter");
  Wait(KVX_INFINITE);
}

const char* KVX_SizeBatchReporter::GetStatusString() {
  // The caller reads the text after the lock is released, so it gets a copy that the series'
  // thread cannot change under it.
  thread_local char copy[KVX_NAME_SIZE];
  std::lock_guard<std::mutex> lock(m_textLock);
  memcpy(copy, m_statusString, sizeof copy);
  return copy;
}

void KVX_SizeBatchReporter::SetStatusString(const char* format, ...) {
  char text[KVX_PATH_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(m_textLock);
  KVX_StrnCpy(m_statusString, text, sizeof m_statusString);
}

uint32_t KVX_SizeBatchReporter::GetRepStatus() {
  switch (GetProcessStatus()) {
    // The states are 10 idle, 11 running, 1 finished and 0 failed; a failure falls to the default
    // and gives 5.
    case 1: return 1;
    case 10: return 3;
    case 11: return 4;
    default: return 5;
  }
}

int KVX_SizeBatchReporter::SaveReports(KVX_SizeReport* report, uint32_t format, uint32_t detailLevel,
                                       KVX_SearchRuleSet* rules, const char* directory) {
  if (m_status.load() != 10) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeBatchReporter::StartProcess: already running.");
    return 0;
  }
  // The length test guards the strcpy below: the directory must fit with its terminating zero.
  if (report == nullptr || rules == nullptr || directory == nullptr || strlen(directory) >= sizeof m_directory) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeBatchReporter::SaveReports: invalid arguments");
    return 0;
  }
  // The report and the rule set are kept as pointers, not copied, so both must outlive the series.
  // The report is also changed during it: its title and its tree's filter result.
  m_report = report;
  m_reportFormat = format;
  m_detailLevel = detailLevel;
  m_rules = rules;
  strcpy(m_directory, directory);
  return StartProcess();
}

int KVX_SizeBatchReporter::StartProcess() {
  if (m_status.load() != 10) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeBatchReporter::StartProcess: already running.");
    return 0;
  }
  // A series stopped by StopAll may still be on its way out.
  if (GetThreadStatus() == kStatusRunning) Wait(KVX_INFINITE);
  // Set before the thread starts. Set afterwards, it could overwrite the final status of a series
  // that ended at once, and pollers would wait for ever.
  m_status.store(11);
  m_progress.store(0);
  m_doneFiles = 0;
  m_doneSpace = 0;
  m_startTime = KVX_GetAbsTime();
  uint32_t error = 0;
  if (Lock(&error)) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeBatchReporter::StartProcess: cannot start process thread (ERR:%" PRIu32 ")",
             error);
  SetStatusString("Error");
  // Status 0 also blocks the next start, which is accepted at 10 only.
  m_status.store(0);
  m_progress.store(0);
  return 0;
}

int KVX_SizeBatchReporter::StopAll() {
  if (GetThreadStatus() == kStatusRunning) Unlock("KVX_SizeBatchReporter");
  m_status.store(10);
  return 1;
}

void KVX_SizeBatchReporter::ThreadFunc() {
  if (DoSaveReports()) {
    // Text and progress are set before the status in both branches, so a poller that sees the
    // series ended also finds its final text.
    m_progress.store(100);
    SetStatusString("Operation Successfully Completed");
    m_status.store(1);
  } else {
    SetStatusString("Operation Failed");
    m_progress.store(0);
    m_status.store(0);
  }
}

int KVX_SizeBatchReporter::DoSaveReports() {
  // Each document carries its category's title; the report gets its own back
  // however the series ends.
  struct KeepTitle {
    KVX_SizeReport* report;
    // A copy rather than the pointer, as the loop below sets other titles on the same report.
    std::string title;
    ~KeepTitle() { report->SetReportTitle(title.c_str()); }
  } keepTitle{m_report, m_report->GetReportTitle()};
  KVX_Event* stop = GetStopEvent();
  const uint32_t count = m_rules->Count();
  const uint32_t productType = m_config != nullptr ? m_config->GetProductType() : KVP_PRODUCT_TYPE;
  const char* ext = KVP_GetReportFileExt(m_reportFormat);
  uint32_t number = 0;
  for (auto* item = m_rules->GetHead(); item != nullptr; item = item->GetNext()) {
    if (stop->Wait(0) != KVX_WAIT_TIMEOUT) return 1;
    ++number;
    OnReportStart(number);
    SetStatusString("Please Wait, Exporting Report %" PRIu32 " of %" PRIu32 " ...", number, count);
    KVX_SearchRuleList* rules = item->GetPayload();
    const char* listName = item->GetName() != nullptr ? item->GetName() : "";
    // Each list is prepared just before its own export, so a list that fails here ends the series
    // but leaves the files written before it in place.
    if (rules == nullptr || !rules->Init(m_config, m_user, m_options)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeBatchReporter::DoSaveReports: cannot init CLS filter - %s", listName);
      return 0;
    }
    char name[KVX_NAME_SIZE];
    KVX_StrnCpy(name, listName, sizeof name);
    KVX_NormalizeFileName(name, sizeof name);
    char fileName[KVX_PATH_SIZE];
    char joined[KVX_PATH_SIZE];
    char path[KVX_PATH_SIZE];
    // A name that would be cut is refused, since two long list names could otherwise end up as the
    // same file. An unknown format gets the extension "dat".
    const int length = snprintf(fileName, sizeof fileName, "%s Report %s.%s", KVP_GetFamilyNameEx(productType), name,
                                ext != nullptr ? ext : "dat");
    if (length <= 0 || static_cast<size_t>(length) >= sizeof fileName ||
        !KVX_JoinPath(m_directory, fileName, joined, sizeof joined) ||
        !KVX_NormalizePath(joined, path, sizeof path, 1)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeBatchReporter::DoSaveReports: report file name is too long - %s",
                 listName);
      return 0;
    }
    char title[KVX_NAME_SIZE];
    snprintf(title, sizeof title, "Disk Analysis Report - %s", listName);
    m_report->SetReportTitle(title);
    if (!DoSaveReport(path, rules)) return 0;
    if (stop->Wait(0) == KVX_WAIT_OK) return 1;
    // Whole percent of finished reports: after 2 of 3 it is 66. The product is taken in 64 bits,
    // because number * 100 would pass 32 bits from 42949673 on.
    m_progress.store(count == 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(number) * 100 / count));
  }
  return 1;
}

int KVX_SizeBatchReporter::DoSaveReport(const char* file, KVX_SearchRuleList* rules) {
  KVX_Event* stop = GetStopEvent();
  // Declared before the exporter, the filter is destroyed after it and so lives through the whole
  // export.
  std::unique_ptr<KVX_SizeFilter> filter(new (std::nothrow) KVX_SizeFilter(m_config, m_user, m_options));
  if (!filter || !filter->SetFilter(m_report->GetUserList(), m_report->GetSizeTree(), rules)) return 0;
  while (filter->GetProcessStatus() == 11) {
    // The wait on the stop event doubles as the pause between two looks at the status, so a stop
    // request ends the pause early.
    if (stop->Wait(100) == KVX_WAIT_OK) {
      filter->StopProcess();
      return 0;
    }
  }
  // Read before StopProcess, which sets the filter back to idle.
  const uint32_t filtered = filter->GetProcessStatus();
  filter->StopProcess();
  if (filtered != 1) return 0;

  std::unique_ptr<KVX_SizeReporter> exporter(new (std::nothrow) KVX_SizeReporter(m_config, m_user, m_options));
  if (!exporter) return 0;
  exporter->SetFilterActive(1);
  switch (m_detailLevel) {
    case 0:
      exporter->SetExportLevels(3);
      exporter->SetExportPerLevel(10);
      break;
    case 1:
      exporter->SetExportLevels(5);
      exporter->SetExportPerLevel(20);
      break;
    case 2:
      exporter->SetExportLevels(1000000);
      exporter->SetExportPerLevel(1000000);
      break;
    default:
      break;
  }
  if (!exporter->StartExport(m_report, m_reportFormat, 5, file)) return 0;
  while (exporter->GetProcessStatus() == 11) {
    if (stop->Wait(100) == KVX_WAIT_OK) {
      exporter->StopAll();  // leaves no partial file
      return 0;
    }
  }
  if (exporter->GetProcessStatus() != 1) return 0;
  // The files this report holds: those of the tree that passed its filter.
  m_doneFiles.fetch_add(m_report->GetSizeTree()->GetFilterFiles());
  m_doneSpace.fetch_add(m_report->GetSizeTree()->GetFilterSpace());
  return 1;
}
