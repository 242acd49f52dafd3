#pragma once
// A client's local report view built from a few report records: the
// history, hosts and users analyses run over it without a server.
#include <cstdint>
#include <vector>

#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportView.h"

struct FixtureReport {
  const char* host;
  const char* signature;
  const char* description;
  const char* label;
  uint32_t files;
  uint64_t space;
  const char* date;
  const char* time;
  const char* command = "Nightly";
};

inline void AddFixtureReports(KVX_SizeReportView* view, const std::vector<FixtureReport>& reports) {
  uint32_t id = view->GetReports()->Count();
  for (const FixtureReport& r : reports) {
    auto* record = new KVX_SizeReportInfo();
    record->SetReportId(id);
    record->SetHostName(r.host);
    record->SetInputSignature(r.signature);
    record->SetInputDescription(r.description);
    record->SetLabel(r.label);
    record->SetCommandName(r.command);
    record->SetTotalFiles(r.files);
    record->SetTotalSpace(r.space);
    record->SetDate(r.date);
    record->SetTime(r.time);
    view->GetReports()->AddItemToTail(record, id++);
  }
}

// Three history charts over two hosts, two inputs and two labels:
//   alpha /data nightly: 3 reports on three days (space 100, 200, 400)
//   alpha /home weekly:  2 reports on one day
//   beta  /data nightly: 2 reports on two days
inline void FillHistoryView(KVX_SizeReportView* view) {
  AddFixtureReports(view, {
                              {"alpha", "sig-data", "/data", "nightly", 10, 100, "2024-05-01", "10:00:00"},
                              {"alpha", "sig-data", "/data", "nightly", 20, 200, "2024-05-02", "10:00:00"},
                              {"alpha", "sig-data", "/data", "nightly", 40, 400, "2024-05-03", "10:00:00"},
                              {"alpha", "sig-home", "/home", "weekly", 5, 50, "2024-05-04", "08:00:00", "Home"},
                              {"alpha", "sig-home", "/home", "weekly", 6, 60, "2024-05-04", "09:30:00", "Home"},
                              {"beta", "sig-data", "/data", "nightly", 7, 70, "2024-05-01", "11:00:00"},
                              {"beta", "sig-data", "/data", "nightly", 8, 80, "2024-05-05", "11:00:00"},
                          });
  view->AnalyzeReports(nullptr, KVX_VIEW_ANALYSIS_HISTORY);
}
