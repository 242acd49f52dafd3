#pragma once
// One scanned input of a host in the summary statistics: its reports in the
// order added and, once computed, the newest of them and its totals.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_SizeReportInfo;

class KVX_SizeStatsInput : public KVX_Object {
 public:
  KVX_SizeStatsInput(const char* signature, const char* description);
  ~KVX_SizeStatsInput() override;
  KVX_SizeStatsInput(const KVX_SizeStatsInput&) = delete;
  KVX_SizeStatsInput& operator=(const KVX_SizeStatsInput&) = delete;

  int IsValid() const { return m_valid; }

  // The record stays the caller's; a record added twice counts twice.
  int AddReport(KVX_SizeReportInfo* report);
  // The newest record (greatest time; the earliest of equal times; the last
  // added when none has a time) gives the totals.
  int UpdateStats();
  int ClearAll();

  const char* GetInputSignature() const { return m_signature; }
  void SetInputSignature(const char* text);
  const char* GetInputDescription() const { return m_description; }
  void SetInputDescription(const char* text);
  uint32_t GetReportCount() const { return m_reports.Count(); }
  KVX_List<KVX_SizeReportInfo*>* GetReportList() { return &m_reports; }
  KVX_SizeReportInfo* GetLastReport() const { return m_lastReport; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t files) { m_totalFiles = files; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }

 private:
  int m_valid = 1;
  char m_signature[KVX_NAME_SIZE] = {};
  char m_description[KVX_NAME_SIZE] = {};
  KVX_List<KVX_SizeReportInfo*> m_reports;
  KVX_SizeReportInfo* m_lastReport = nullptr;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
};
