#pragma once
// A report as an analysis of a server folder leaves it, for the benchmarks
// that store or fetch big reports: files files spread over directories of
// 1000 files each, with one owner.
#include <cstdint>
#include <string>

#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"

inline void QvBenchMakeReport(KVX_SizeReport* report, uint32_t files, const std::string& label) {
  report->ClearAll();
  report->SetHostName("bench-host");
  report->SetLabel(label.c_str());
  report->SetInputSignature("bench-sig");
  report->SetInputDescription("/data");
  report->SetCommandName("Bench");
  report->SetReportTitle("Disk Space Analysis Report");
  report->SetDate("2026/12/13");
  report->SetTime("12:00:00");
  report->SetAbsTime(KVX_UnixToAbsTime(1765627200, 0));
  report->SetUserName("admin");
  report->SetProcessStatus(1);
  report->SetReportStatus(1);
  tagKVX_FILE_DATE dates = {report->GetAbsTime(), report->GetAbsTime(), report->GetAbsTime()};
  KVX_SizeTree* input = nullptr;
  report->AddTreeDir(nullptr, "/data", &dates, 0x10, 0, 0, &input);
  KVX_UserInfo* owner = nullptr;
  report->GetUserList()->AddUser("alice", &owner);
  KVX_SizeTree* dir = nullptr;
  uint32_t dirs = 0;
  for (uint32_t i = 0; i < files; ++i) {
    if (i % 1000 == 0) {
      const std::string name = "dir-" + std::to_string(dirs++);
      report->AddTreeDir(input, name.c_str(), &dates, 0x10, 0, 0, &dir);
    }
    const std::string name = "file-" + std::to_string(i) + ".dat";
    report->AddTreeFile(dir, name.c_str(), 4096 + i % 977, &dates, 0x20, owner->GetUserId(), 0);
    owner->AddFile(4096 + i % 977);
  }
  report->UpdateTotals();
  report->SetTotalDirs(dirs + 1);
  report->SetTotalFiles(files);
  report->SetTotalSpace(report->GetSizeTree()->GetTotalSpace());
}
