#pragma once
// The report rows of the reports database, as loaded by Load. Item id =
// report id; the list owns its rows.
#include <cstdint>
#include <functional>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"

class KVX_SqlManager;
class KVX_SqlStatement;

// The report type Load reads as "every type".
constexpr uint32_t KVX_SQL_ANY_REPORT_TYPE = 0xFFFFFFFFu;
// The most rows one list of the database holds (the newest by time): the
// table may hold any number, written by any number of writers.
constexpr uint32_t KVX_SQL_LIST_MOST = 5000;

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
  // report id are not read.
  int Load(KVX_SqlManager* manager, uint32_t reportType, uint32_t ascending, int clear);
  // Appends one page of the rows of that type, newest first by report time
  // (rows stored without their exact time after those with it, by date and
  // time; then the higher id): the limit rows after the first offset. Only rows a server lists are read
  // (ids 0 to KVX_NO_ID - 1), whatever else the table holds.
  int LoadPage(KVX_SqlManager* manager, uint32_t reportType, uint64_t offset, uint32_t limit);
  // Appends the rows of these ids (those that exist), highest id first
  // within each hundred.
  int LoadIds(KVX_SqlManager* manager, const std::vector<uint32_t>& ids);
  // How many rows of the type (KVX_SQL_ANY_REPORT_TYPE: of every type) a server lists, and how many it cannot (ids
  // outside 0 to KVX_NO_ID - 1, planted by another writer). Either may be null.
  static int CountRows(KVX_SqlManager* manager, uint32_t reportType, uint64_t* listed, uint64_t* ignored);
  // Where a row stands in the list's order (LoadPage's): the greater key
  // is the newer report.
  struct ListKey {
    int64_t hasInstant = 0;  // 1 for a row with its exact time
    int64_t instant = 0;
    int64_t date = 0;
    int64_t time = 0;
    int64_t id = 0;
    bool operator<(const ListKey& other) const {
      if (hasInstant != other.hasInstant) return hasInstant < other.hasInstant;
      if (instant != other.instant) return instant < other.instant;
      if (date != other.date) return date < other.date;
      if (time != other.time) return time < other.time;
      return id < other.id;
    }
  };
  // Calls visit with the id, one column and the list key of every listed
  // row of the type, highest id first, reading a batch at a time (memory
  // stays one batch's). column is one of the table's own column names;
  // numeric columns come as the number (text ""), the others as the text
  // (number 0). visit returning 0 stops with failure.
  static int ScanColumn(KVX_SqlManager* manager, uint32_t reportType, const char* column, int numeric,
                        const std::function<int(uint32_t id, int64_t number, const char* text, const ListKey& key)>&
                            visit);
  // The distinct values of a column over the listed rows of the type with
  // how many rows carry each, the values of the newest rows first, at most
  // limit of them.
  static int GroupColumn(KVX_SqlManager* manager, uint32_t reportType, const char* column, int numeric,
                         uint32_t limit,
                         const std::function<int(int64_t number, const char* text, uint64_t count)>& visit);
  // Orders the rows newest first by the moment each report was made
  // (KVX_SqlReportInfo::GetReportInstant; of equal moments the greater id
  // first), the order every list of reports shows.
  int SortNewestFirst();
 private:
  // Appends the row the statement stands on (a row of an id a server does
  // not list is passed over).
  int ReadRow(KVX_SqlStatement* statement, int instants);
};
