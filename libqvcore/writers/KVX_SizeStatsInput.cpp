/*
 * Keeps borrowed size reports for one input and takes its file and space totals from a single one
 * of them, not from a sum. Adding a report leaves the chosen report and the totals as they were,
 * so UpdateStats has to run after the last AddReport.
 */
#include "libqvcore/writers/KVX_SizeStatsInput.h"

#include "libplinth/KVX_Text.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"

KVX_SizeStatsInput::KVX_SizeStatsInput(const char* signature, const char* description) {
  SetInputSignature(signature);
  SetInputDescription(description);
}

KVX_SizeStatsInput::~KVX_SizeStatsInput() { ClearAll(); }

void KVX_SizeStatsInput::SetInputSignature(const char* text) {
  KVX_StrnCpy(m_signature, text, sizeof(m_signature));
}

void KVX_SizeStatsInput::SetInputDescription(const char* text) {
  KVX_StrnCpy(m_description, text, sizeof(m_description));
}

int KVX_SizeStatsInput::AddReport(KVX_SizeReportInfo* report) {
  if (report == nullptr) return 0;
  return m_reports.AddItemToTail(report, report->GetReportId());
}

int KVX_SizeStatsInput::UpdateStats() {
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_lastReport = nullptr;
  KVX_SizeReportInfo* newest = nullptr;
  KVX_SizeReportInfo* last = nullptr;
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* report = item->GetPayload();
    last = report;
    const uint64_t made = report->GetReportInstant();
    // An instant of 0 counts as no time and cannot win here. With instants 0, 50, 70 and 70 the
    // pick moves to 50, then to the first 70, where the strict comparison keeps it.
    if (made > 0 && (newest == nullptr || made > newest->GetReportInstant()))
      newest = report;
  }
  m_lastReport = newest != nullptr ? newest : last;
  if (m_lastReport != nullptr) {
    m_totalFiles = m_lastReport->GetTotalFiles();
    m_totalSpace = m_lastReport->GetTotalSpace();
  }
  return 1;
}

int KVX_SizeStatsInput::ClearAll() {
  m_reports.Clear();
  m_lastReport = nullptr;
  return 1;
}
