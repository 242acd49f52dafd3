#include "libtrestle/sql/KVX_SqlReportList.h"

#include <memory>
#include <string>

#include "libplinth/KVX_Report.h"
#include "libplinth/sql/KVX_SqlStatement.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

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
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) item->GetPayload()->Destroy();
  return Clear();
}

int KVX_SqlReportList::SortNewestFirst() { return SortItems(NewestFirst); }

int KVX_SqlReportList::Load(KVX_SqlManager* manager, uint32_t reportType, uint32_t ascending, int clear) {
  if (clear) ClearAll();
  if (manager == nullptr || !manager->IsConnected()) return 0;
  KVX_SqlStatement statement(manager);
  const bool anyType = reportType == KVX_SQL_ANY_REPORT_TYPE;
  std::string sql =
      "SELECT report_id, report_type, report_status, report_date, report_time, host_name, user_name, report_title, "
      "label, input_signature, input_description, total_files, total_space";
  // A table without the exact time column (one that could not take it) is read without it.
  const int instants = manager->HasInstantColumn();
  if (instants) sql += ", report_instant";
  sql += " FROM " KVX_SQL_TABLE_REPORTS;
  if (!anyType) sql += " WHERE report_type = ?";
  sql += ascending ? " ORDER BY report_id ASC" : " ORDER BY report_id DESC";
  if (!statement.Prepare(sql.c_str()) || (!anyType && !statement.BindInt64(1, reportType)) || !statement.Execute())
    return 0;
  char text[KVX_NAME_SIZE];
  while (statement.Fetch()) {
    int64_t id = 0, type = 0, status = 0, date = 0, time = 0, files = 0, space = 0;
    statement.GetInt64(1, &id);
    if (id < 0 || id >= static_cast<int64_t>(KVX_NO_ID)) {
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SqlReportList::Load: invalid report id - %lld", static_cast<long long>(id));
      continue;
    }
    auto row = std::make_unique<KVX_SqlReportInfo>();
    row->SetReportId(static_cast<uint32_t>(id));
    statement.GetInt64(2, &type);
    row->SetReportType(static_cast<uint32_t>(type));
    statement.GetInt64(3, &status);
    row->SetReportStatus(static_cast<uint32_t>(status));
    statement.GetInt64(4, &date);
    tagKVX_DATE d;
    KVX_SqlManager::NumberToDate(date, &d);
    row->SetDate(&d);
    statement.GetInt64(5, &time);
    tagKVX_TIME t;
    KVX_SqlManager::NumberToTime(time, &t);
    row->SetTime(&t);
    statement.GetText(6, text, sizeof(text));
    row->SetHostName(text);
    statement.GetText(7, text, sizeof(text));
    row->SetUserName(text);
    statement.GetText(8, text, sizeof(text));
    row->SetReportTitle(text);
    statement.GetText(9, text, sizeof(text));
    row->SetLabel(text);
    statement.GetText(10, text, sizeof(text));
    row->SetInputSignature(text);
    statement.GetText(11, text, sizeof(text));
    row->SetInputDescription(text);
    statement.GetInt64(12, &files);
    row->SetTotalFiles(files < 0 ? 0 : files > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(files));
    statement.GetInt64(13, &space);
    row->SetTotalSpace(space < 0 ? 0 : static_cast<uint64_t>(space));
    int64_t instant = 0;
    if (instants) statement.GetInt64(14, &instant);
    row->SetInstant(instant > 0 ? static_cast<uint64_t>(instant) : 0);
    if (statement.IsFailed()) return 0;
    if (!AddItemToTail(row.get(), row->GetReportId())) return 0;
    row.release();
  }
  return statement.IsFailed() ? 0 : 1;
}
