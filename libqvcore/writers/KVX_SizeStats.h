#pragma once
// Statistics over a list of report records for the index of a summary: hosts
// by name, inputs by signature, the newest report of each input and the sums
// of those newest totals per host and over all hosts.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/writers/KVX_SizeStatsHost.h"

class KVX_SizeReportInfo;

class KVX_SizeStats : public KVX_Object {
 public:
  KVX_SizeStats();
  ~KVX_SizeStats() override;
  KVX_SizeStats(const KVX_SizeStats&) = delete;
  KVX_SizeStats& operator=(const KVX_SizeStats&) = delete;

  int IsValid() const { return m_valid; }

  // The records stay the caller's and must outlive the statistics.
  int AddReportList(KVX_List<KVX_SizeReportInfo*>* list);
  // Groups one record by host name (bytes compared, case kept).
  int AddReport(KVX_SizeReportInfo* report);
  int UpdateStats();
  // 0 name ascending, 1 name descending (bytes), 2 / 3 space ascending /
  // descending, 4 / 5 files ascending / descending. Equal keys keep their
  // order, so documents come out the same each time.
  int SortHosts(uint32_t order);
  // Deletes the hosts; the counters stay.
  int ClearAll();

  KVX_List<KVX_SizeStatsHost*>* GetHostList() { return &m_hosts; }
  uint32_t GetHostCount() const { return m_hosts.Count(); }
  uint32_t GetReportCount() const { return m_reportCount; }
  void SetReportCount(uint32_t count) { m_reportCount = count; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t files) { m_totalFiles = files; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }

 private:
  int m_valid = 1;
  KVX_List<KVX_SizeStatsHost*> m_hosts;
  uint32_t m_reportCount = 0;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
};
