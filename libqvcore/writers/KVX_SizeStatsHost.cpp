/*
 * Gathers the records of one host: those with the same input signature share one input object, and
 * the host's totals are the sums of what the inputs report. AddReport hands the record to its
 * input; UpdateStats has each input recompute and then adds its totals. The input objects are
 * owned here and end in ClearAll.
 */
#include "libqvcore/writers/KVX_SizeStatsHost.h"

#include <cstring>
#include <new>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"

KVX_SizeStatsHost::KVX_SizeStatsHost(const char* hostName) { SetHostName(hostName); }

KVX_SizeStatsHost::~KVX_SizeStatsHost() { ClearAll(); }

void KVX_SizeStatsHost::SetHostName(const char* text) { KVX_StrnCpy(m_hostName, text, sizeof(m_hostName)); }

int KVX_SizeStatsHost::AddReport(KVX_SizeReportInfo* report) {
  if (report == nullptr) return 0;
  const char* signature = report->GetInputSignature();
  KVX_SizeStatsInput* input = nullptr;
  for (auto* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext()) {
    if (strcmp(item->GetPayload()->GetInputSignature(), signature) == 0) {
      input = item->GetPayload();
      break;
    }
  }
  if (input == nullptr) {
    input = new (std::nothrow) KVX_SizeStatsInput(signature, report->GetInputDescription());
    if (input == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeStatsHost::AddReport: cannot create input object");
      return 0;
    }
    if (!m_inputs.AddItemToTail(input, signature)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeStats::AddReport: cannot add input object");
      input->Destroy();
      return 0;
    }
  }
  if (!input->AddReport(report)) return 0;
  // Counted only after the input has taken the record, so a failed add leaves m_reportCount as it
  // was.
  ++m_reportCount;
  return 1;
}

int KVX_SizeStatsHost::UpdateStats() {
  m_totalFiles = 0;
  m_totalSpace = 0;
  for (auto* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeStatsInput* input = item->GetPayload();
    // A failing input ends the loop, and the totals then hold just the inputs before it.
    if (!input->UpdateStats()) return 0;
    KVX_SatAddTo(&m_totalFiles, input->GetTotalFiles());
    KVX_SatAddTo(&m_totalSpace, input->GetTotalSpace());
  }
  return 1;
}

int KVX_SizeStatsHost::GetLastReport(KVX_SizeReportInfo** out) const {
  KVX_SizeReportInfo* found = nullptr;
  for (auto* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* last = item->GetPayload()->GetLastReport();
    // Inputs without a last report are skipped. For instants 5, 9 and 9 the third is returned,
    // since an equal instant replaces the one found.
    if (last != nullptr && (found == nullptr || last->GetReportInstant() >= found->GetReportInstant())) found = last;
  }
  if (out != nullptr) *out = found;
  return found != nullptr ? 1 : 0;
}

int KVX_SizeStatsHost::ClearAll() {
  for (auto* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_inputs.Clear();
  return 1;
}
