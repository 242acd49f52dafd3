#pragma once
// One host of the summary statistics: its inputs, each with its reports, and
// the sums of the inputs' newest totals.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/writers/KVX_SizeStatsInput.h"

class KVX_SizeReportInfo;

class KVX_SizeStatsHost : public KVX_Object {
 public:
  explicit KVX_SizeStatsHost(const char* hostName);
  ~KVX_SizeStatsHost() override;
  KVX_SizeStatsHost(const KVX_SizeStatsHost&) = delete;
  KVX_SizeStatsHost& operator=(const KVX_SizeStatsHost&) = delete;

  int IsValid() const { return m_valid; }

  // Groups the record by its input signature (bytes compared).
  int AddReport(KVX_SizeReportInfo* report);
  int UpdateStats();
  // The newest of the inputs' last reports (the later input of equal times);
  // 0 with *out null when there is none.
  int GetLastReport(KVX_SizeReportInfo** out) const;
  int ClearAll();

  const char* GetHostName() const { return m_hostName; }
  void SetHostName(const char* text);
  uint32_t GetReportCount() const { return m_reportCount; }
  void SetReportCount(uint32_t count) { m_reportCount = count; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t files) { m_totalFiles = files; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }
  uint32_t GetInputCount() const { return m_inputs.Count(); }
  KVX_List<KVX_SizeStatsInput*>* GetInputList() { return &m_inputs; }

 private:
  int m_valid = 1;
  char m_hostName[KVX_NAME_SIZE] = {};
  uint32_t m_reportCount = 0;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  KVX_List<KVX_SizeStatsInput*> m_inputs;
};
