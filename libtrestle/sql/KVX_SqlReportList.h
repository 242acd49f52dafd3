#pragma once
// The report rows of the reports database, as loaded by Load. Item id =
// report id; the list owns its rows.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libqvcore/model/base/KVX_SqlReportInfo.h"

class KVX_SqlManager;

// The report type Load reads as "every type".
constexpr uint32_t KVX_SQL_ANY_REPORT_TYPE = 0xFFFFFFFFu;

class KVX_SqlReportList : public KVX_List<KVX_SqlReportInfo*> {
 public:
  KVX_SqlReportList();
  ~KVX_SqlReportList() override;
  KVX_SqlReportList(const KVX_SqlReportList&) = delete;
  KVX_SqlReportList& operator=(const KVX_SqlReportList&) = delete;

  // Frees every row.
  int ClearAll();
  // Appends the rows of that report type (KVX_SQL_ANY_REPORT_TYPE: of every
  // type) from a connected manager, by ascending id (descending when
  // ascending is 0); clear first empties the list. Rows whose id cannot be a
  // report id are skipped with a warning.
  int Load(KVX_SqlManager* manager, uint32_t reportType, uint32_t ascending, int clear);
  // Orders the rows newest first by the moment each report was made
  // (KVX_SqlReportInfo::GetReportInstant; of equal moments the greater id
  // first), the order every list of reports shows.
  int SortNewestFirst();
};
