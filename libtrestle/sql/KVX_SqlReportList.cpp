/*
 * Reads rows of the reports table into a list that owns them, and runs scans and counts that hand
 * their results to the caller instead. Load, LoadPage and LoadIds differ only in which rows they
 * ask for and in what order; they share one column list and one row reader, whose positions must
 * agree. The manager must be connected before any of them is called, and it also tells whether the
 * table has the exact time column, which decides the shape of the queries. A load that fails part
 * way leaves the rows already appended in the list.
 */
#include "libtrestle/sql/KVX_SqlReportList.h"

#include <algorithm>
#include <memory>
#include <string>

#include "libplinth/KVX_Report.h"
#include "libplinth/sql/KVX_SqlStatement.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

// Compares instead of subtracting, because the difference of two 64-bit instants does not fit the
// int result. Instants 200 and 100 give -1, so the later report goes first; equal instants fall to
// the higher id. Both payloads are dereferenced, so the list must hold no null row when it is
// sorted.
int NewestFirst(const void* left, const void* right) {
  using Item = KVX_ListItem<KVX_SqlReportInfo*>;
  const KVX_SqlReportInfo* a =
      static_cast<Item*>(static_cast<const tagKVX_SORT_ENTRY*>(left)->item)->GetPayload();
  const KVX_SqlReportInfo* b =
      static_cast<Item*>(static_cast<const tagKVX_SORT_ENTRY*>(right)->item)->GetPayload();
  const uint64_t instantA = a->GetReportInstant(), instantB = b->GetReportInstant();
  if (instantA != instantB) return instantA > instantB ? -1 : 1;
  if (a->GetReportId() != b->GetReportId()) return a->GetReportId() > b->GetReportId() ? -1 : 1;
  return 0;
}

}  // namespace

KVX_SqlReportList::KVX_SqlReportList() = default;

KVX_SqlReportList::~KVX_SqlReportList() { ClearAll(); }

int KVX_SqlReportList::ClearAll() {
  // The rows are destroyed while the items still lead to them; once the items are cleared, nothing
  // here could reach the rows.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) item->GetPayload()->Destroy();
  return Clear();
}

// Useful after LoadIds, which orders rows only within each group of ids, and after Load, which
// orders by id and not by time.
int KVX_SqlReportList::SortNewestFirst() { return SortItems(NewestFirst); }

namespace {

// What a server can list: ids 0 to KVX_NO_ID - 1. Rows outside it (another
// writer's) are counted, never read.
constexpr const char* kListedIds = "report_id >= 0 AND report_id < 4294967295";

// The order here is a contract with ReadRow, which reads by position 1 to 13. The exact time comes
// last, as 14, so leaving it out moves no other column; naming it on a table without it would make
// the query fail.
std::string SelectColumns(int instants) {
  std::string sql =
      "SELECT report_id, report_type, report_status, report_date, report_time, host_name, user_name, report_title, "
      "label, input_signature, input_description, total_files, total_space";
  if (instants) sql += ", report_instant";
  return sql + " FROM " KVX_SQL_TABLE_REPORTS;
}

}  // namespace

int KVX_SqlReportList::ReadRow(KVX_SqlStatement* statement, int instants) {
  char text[KVX_NAME_SIZE];
  int64_t id = 0, type = 0, status = 0, date = 0, time = 0, files = 0, space = 0;
  statement->GetInt64(1, &id);
  // LoadIds does not filter ids in its query, so the range is checked here too. A row out of range
  // returns 1 so the load goes on, unless the read of the id itself failed.
  if (id < 0 || id >= static_cast<int64_t>(KVX_NO_ID)) return statement->IsFailed() ? 0 : 1;
  auto row = std::make_unique<KVX_SqlReportInfo>();
  row->SetReportId(static_cast<uint32_t>(id));
  statement->GetInt64(2, &type);
  row->SetReportType(static_cast<uint32_t>(type));
  statement->GetInt64(3, &status);
  row->SetReportStatus(static_cast<uint32_t>(status));
  statement->GetInt64(4, &date);
  tagKVX_DATE d;
  KVX_SqlManager::NumberToDate(date, &d);
  row->SetDate(&d);
  statement->GetInt64(5, &time);
  tagKVX_TIME t;
  KVX_SqlManager::NumberToTime(time, &t);
  row->SetTime(&t);
  statement->GetText(6, text, sizeof(text));
  row->SetHostName(text);
  statement->GetText(7, text, sizeof(text));
  row->SetUserName(text);
  statement->GetText(8, text, sizeof(text));
  row->SetReportTitle(text);
  statement->GetText(9, text, sizeof(text));
  row->SetLabel(text);
  statement->GetText(10, text, sizeof(text));
  row->SetInputSignature(text);
  statement->GetText(11, text, sizeof(text));
  row->SetInputDescription(text);
  statement->GetInt64(12, &files);
  // Clamped, since a plain cast would wrap: 5000000000 is stored as 4294967295 and not as
  // 705032704, and -5 as 0.
  row->SetTotalFiles(files < 0 ? 0 : files > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(files));
  statement->GetInt64(13, &space);
  row->SetTotalSpace(space < 0 ? 0 : static_cast<uint64_t>(space));
  int64_t instant = 0;
  if (instants) statement->GetInt64(14, &instant);
  row->SetInstant(instant > 0 ? static_cast<uint64_t>(instant) : 0);
  // The results of the reads above are not looked at one by one; this single check covers them
  // all, before the row can enter the list.
  if (statement->IsFailed()) return 0;
  // Until the list has taken the row, the unique_ptr owns it and frees it on failure. Releasing it
  // earlier would leak it when the add fails.
  if (!AddItemToTail(row.get(), row->GetReportId())) return 0;
  row.release();
  return 1;
}

int KVX_SqlReportList::Load(KVX_SqlManager* manager, uint32_t reportType, uint32_t ascending, int clear) {
  // Runs before the connection check, so a call with clear set empties the list even when it then
  // fails.
  if (clear) ClearAll();
  if (manager == nullptr || !manager->IsConnected()) return 0;
  KVX_SqlStatement statement(manager);
  const bool anyType = reportType == KVX_SQL_ANY_REPORT_TYPE;
  const int instants = manager->HasInstantColumn();
  std::string sql = SelectColumns(instants) + " WHERE " + kListedIds;
  if (!anyType) sql += " AND report_type = ?";
  sql += ascending ? " ORDER BY report_id ASC" : " ORDER BY report_id DESC";
  // The type is bound only when its placeholder was added above; both conditions must change
  // together.
  if (!statement.Prepare(sql.c_str()) || (!anyType && !statement.BindInt64(1, reportType)) || !statement.Execute())
    return 0;
  while (statement.Fetch())
    if (!ReadRow(&statement, instants)) return 0;
  // Fetch ends the loop both after the last row and on an error, and only this check tells the two
  // apart.
  return statement.IsFailed() ? 0 : 1;
}

int KVX_SqlReportList::LoadPage(KVX_SqlManager* manager, uint32_t reportType, uint64_t offset, uint32_t limit) {
  if (manager == nullptr || !manager->IsConnected()) return 0;
  if (limit == 0) return 1;
  const int instants = manager->HasInstantColumn();
  const bool anyType = reportType == KVX_SQL_ANY_REPORT_TYPE;
  std::string sql = SelectColumns(instants) + " WHERE " + kListedIds;
  if (!anyType) sql += " AND report_type = ?";
  // Newest first by the moment each report was made, whatever its id: a
  // row another writer planted with a high id does not push the newest
  // reports out of the page. Rows stored without their exact time (before
  // it was kept) come after those with it, by their date and time.
  if (instants)
    sql += " ORDER BY CASE WHEN report_instant > 0 THEN 1 ELSE 0 END DESC, report_instant DESC, report_date DESC, "
           "report_time DESC, report_id DESC";
  else
    sql += " ORDER BY report_date DESC, report_time DESC, report_id DESC";
  // Both values are unsigned integers, so only digits enter the text. Limit 50 with offset 100
  // gives rows 101 to 150 of the order above.
  sql += " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
  KVX_SqlStatement statement(manager);
  if (!statement.Prepare(sql.c_str()) || (!anyType && !statement.BindInt64(1, reportType)) || !statement.Execute())
    return 0;
  while (statement.Fetch())
    if (!ReadRow(&statement, instants)) return 0;
  return statement.IsFailed() ? 0 : 1;
}

int KVX_SqlReportList::LoadIds(KVX_SqlManager* manager, const std::vector<uint32_t>& ids) {
  if (manager == nullptr || !manager->IsConnected()) return 0;
  const int instants = manager->HasInstantColumn();
  constexpr size_t kIdsPerStatement = 100;
  // 250 ids take three statements, of 100, 100 and 50 placeholders; an empty vector runs none and
  // succeeds.
  for (size_t first = 0; first < ids.size(); first += kIdsPerStatement) {
    const size_t count = std::min(kIdsPerStatement, ids.size() - first);
    std::string sql = SelectColumns(instants) + " WHERE report_id IN (";
    for (size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ", ?";
    sql += ") ORDER BY report_id DESC";
    KVX_SqlStatement statement(manager);
    if (!statement.Prepare(sql.c_str())) return 0;
    // Parameters count from 1, and the group size keeps the index well within 16 bits.
    for (size_t i = 0; i < count; ++i)
      if (!statement.BindInt64(static_cast<uint16_t>(i + 1), ids[first + i])) return 0;
    if (!statement.Execute()) return 0;
    while (statement.Fetch())
      if (!ReadRow(&statement, instants)) return 0;
    if (statement.IsFailed()) return 0;
  }
  return 1;
}

int KVX_SqlReportList::CountRows(KVX_SqlManager* manager, uint32_t reportType, uint64_t* listed, uint64_t* ignored) {
  if (manager == nullptr || !manager->IsConnected()) return 0;
  // The first pass counts ids inside the listed range, the second those outside it. Each result is
  // set to 0 just before its own query, so when the first pass fails, ignored keeps the caller's
  // value.
  for (int pass = 0; pass < 2; ++pass) {
    uint64_t* out = pass == 0 ? listed : ignored;
    if (out == nullptr) continue;
    *out = 0;
    const bool anyType = reportType == KVX_SQL_ANY_REPORT_TYPE;
    std::string sql = std::string("SELECT COUNT(*) FROM " KVX_SQL_TABLE_REPORTS " WHERE ") +
                      (anyType ? "" : "report_type = ? AND ") + (pass == 0 ? "" : "NOT ") + "(" + kListedIds + ")";
    KVX_SqlStatement statement(manager);
    int64_t count = 0;
    if (!statement.Prepare(sql.c_str()) || (!anyType && !statement.BindInt64(1, reportType)) || !statement.Execute())
      return 0;
    if (statement.Fetch()) statement.GetInt64(1, &count);
    if (statement.IsFailed()) return 0;
    *out = count > 0 ? static_cast<uint64_t>(count) : 0;
  }
  return 1;
}

// The column name becomes part of the SQL text, as a name cannot be bound, so it must come from
// the code and never from input. The type is always bound as a plain number:
// KVX_SQL_ANY_REPORT_TYPE does not mean every type here.
int KVX_SqlReportList::ScanColumn(
    KVX_SqlManager* manager, uint32_t reportType, const char* column, int numeric,
    const std::function<int(uint32_t id, int64_t number, const char* text, const ListKey& key)>& visit) {
  if (manager == nullptr || !manager->IsConnected() || column == nullptr) return 0;
  constexpr uint32_t kBatch = 2000;
  const int instants = manager->HasInstantColumn();
  // By id, newest first, a batch at a time: what the driver holds at once
  // is one batch, whatever the table holds.
  int64_t below = static_cast<int64_t>(KVX_NO_ID);
  char text[KVX_NAME_SIZE];
  // Each round continues below the last id seen instead of using an offset, so rows deleted
  // meanwhile do not shift the next batch. 4500 rows come as 2000, 2000 and 500, and the short
  // batch ends the scan; exactly 4000 rows need a third, empty round.
  for (;;) {
    const std::string sql = std::string("SELECT report_id, ") + column + ", report_date, report_time" +
                            (instants ? ", report_instant" : "") + " FROM " KVX_SQL_TABLE_REPORTS +
                            " WHERE report_type = ? AND report_id >= 0 AND report_id < ? ORDER BY report_id DESC LIMIT " +
                            std::to_string(kBatch);
    KVX_SqlStatement statement(manager);
    if (!statement.Prepare(sql.c_str()) || !statement.BindInt64(1, reportType) || !statement.BindInt64(2, below) ||
        !statement.Execute())
      return 0;
    uint32_t rows = 0;
    while (statement.Fetch()) {
      int64_t id = 0, number = 0;
      text[0] = 0;
      statement.GetInt64(1, &id);
      if (numeric) statement.GetInt64(2, &number);
      else statement.GetText(2, text, sizeof(text));
      ListKey key;
      key.id = id;
      statement.GetInt64(3, &key.date);
      statement.GetInt64(4, &key.time);
      // Without a positive exact time both instant and hasInstant stay 0, so the key sorts below
      // every key that has one and is then ordered by date, time and id.
      if (instants) {
        statement.GetInt64(5, &key.instant);
        if (key.instant > 0) key.hasInstant = 1;
        else key.instant = 0;
      }
      if (statement.IsFailed()) return 0;
      ++rows;
      // This becomes the exclusive upper bound of the next round; it falls with each row, which is
      // what makes the loop end.
      below = id;
      // A stop asked for by visit returns the same 0 as a database error, so a caller that needs
      // to tell them apart must note it in visit.
      if (!visit(static_cast<uint32_t>(id), number, text, key)) return 0;
    }
    if (statement.IsFailed()) return 0;
    if (rows < kBatch) return 1;
  }
}

int KVX_SqlReportList::GroupColumn(KVX_SqlManager* manager, uint32_t reportType, const char* column, int numeric,
                                   uint32_t limit,
                                   const std::function<int(int64_t number, const char* text, uint64_t count)>& visit) {
  // ORDER BY 3 means the third selected column, MAX(report_id), so the order of the select list
  // matters. If one value is on ids 3 and 9 and another on id 7, the first comes first with a
  // count of 2. The limit cuts after this ordering, dropping the values whose highest id is
  // lowest.
  if (manager == nullptr || !manager->IsConnected() || column == nullptr) return 0;
  // The values of the newest reports first.
  const std::string sql = std::string("SELECT ") + column + ", COUNT(*), MAX(report_id) FROM " KVX_SQL_TABLE_REPORTS +
                          " WHERE report_type = ? AND " + kListedIds + " GROUP BY " + column +
                          " ORDER BY 3 DESC LIMIT " + std::to_string(limit);
  KVX_SqlStatement statement(manager);
  if (!statement.Prepare(sql.c_str()) || !statement.BindInt64(1, reportType) || !statement.Execute()) return 0;
  char text[KVX_NAME_SIZE];
  while (statement.Fetch()) {
    int64_t number = 0, count = 0;
    text[0] = 0;
    if (numeric) statement.GetInt64(1, &number);
    else statement.GetText(1, text, sizeof(text));
    statement.GetInt64(2, &count);
    if (statement.IsFailed()) return 0;
    if (!visit(number, text, count > 0 ? static_cast<uint64_t>(count) : 0)) return 0;
  }
  return statement.IsFailed() ? 0 : 1;
}
