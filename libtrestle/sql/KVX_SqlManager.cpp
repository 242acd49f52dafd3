/*
 * Keeps analysis reports in a SQL database: for each report a row of header fields, a row with the
 * body and a table of owners. Connect makes the tables and tries to add two later columns and an
 * index; the flags it sets for those columns choose the SQL used afterwards. InsertReport picks an
 * id and stores a report in one transaction, trying again after a lost race. The load methods read
 * a body back, and the delete and trim methods all end in DeleteReport, one transaction per
 * report. A stop request is looked at between steps.
 */
#include "libtrestle/sql/KVX_SqlManager.h"

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/sql/KVX_SqlStatement.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"
#include "libqvmodel/base/KVX_UserInfo.h"
#include "libqvmodel/base/KVX_UserList.h"

namespace {

// A writer that lost the race for an id (or met a lock) tries again.
constexpr int kInsertAttempts = 20;

// Texts of the store hold up to 259 bytes.
constexpr int kTextColumn = 260;

// Owner rows one INSERT carries: 400 parameters, below the smallest limit
// of the databases the store serves (SQLite's 999).
constexpr size_t kOwnerRowsPerInsert = 100;

// Collects the runs of digits in text and treats every other character as a separator, so
// "2024-03-09" gives 2024, 3, 9 with digit counts 4, 2, 2. Returns how many runs were found; 0
// also stands for a null text, a run too long or more runs than wanted.
int ParseNumbers(const char* text, int64_t* numbers, int* digits, int wanted) {
  if (text == nullptr) return 0;
  int count = 0;
  const char* p = text;
  while (*p != 0) {
    if (*p < '0' || *p > '9') {
      ++p;
      continue;
    }
    // One number too many refuses the whole text, which also keeps the writes below inside the
    // caller's arrays of wanted entries.
    if (count == wanted) return 0;
    int64_t value = 0;
    int n = 0;
    while (*p >= '0' && *p <= '9') {
      // Nine digits at most keep a value below 1000000000, so the callers can range check it
      // without any overflow on the way.
      if (n >= 9) return 0;
      value = value * 10 + (*p - '0');
      ++n;
      ++p;
    }
    numbers[count] = value;
    digits[count] = n;
    ++count;
  }
  return count;
}

// A lost race for an id, or a lock the driver gave up waiting for.
int IsTransientFailure(const KVX_SqlInterface* db) {
  // SQLSTATE class 23 is an integrity violation, here an id another writer took first; 40001 is a
  // serialization failure and 40P01 is PostgreSQL's deadlock.
  const char* state = db->GetSqlState();
  if (strncmp(state, "23", 2) == 0 || strcmp(state, "40001") == 0 || strcmp(state, "40P01") == 0) return 1;
  // Some drivers report a lock or a duplicate key under a general state, so the message text is
  // searched as well. The search is case sensitive.
  const char* text = db->GetErrorText();
  return (strstr(text, "locked") != nullptr || strstr(text, "busy") != nullptr ||
          strstr(text, "UNIQUE constraint") != nullptr)
             ? 1
             : 0;
}

// The report ids a statement's rows give in their first column.
int FetchReportIds(KVX_SqlStatement* statement, std::vector<uint32_t>* ids) {
  // Rows whose id cannot be read or lies outside 0 to KVX_NO_ID - 1 are passed over, since the
  // cast to 32 bits would turn them into the id of some other report.
  while (statement->Fetch()) {
    int64_t id = 0;
    if (statement->GetInt64(1, &id) && id >= 0 && id < static_cast<int64_t>(KVX_NO_ID))
      ids->push_back(static_cast<uint32_t>(id));
  }
  // Fetch ends the loop at the last row and on an error alike; IsFailed tells the two apart, so a
  // list cut short is not taken for a full one.
  return statement->IsFailed() ? 0 : 1;
}

}  // namespace

KVX_SqlManager::KVX_SqlManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options), m_tableSchemas("TableSchemas") {}

KVX_SqlManager::~KVX_SqlManager() = default;

const char* KVX_SqlManager::GetAutoIncrement() const {
  switch (GetServerType()) {
    case KVX_SQL_SERVER_MSSQL: return "IDENTITY(1,1)";
    case KVX_SQL_SERVER_MYSQL: return "AUTO_INCREMENT";
    default: return "";
  }
}

// Never returns null: an unknown name is reported and gives an empty text, which the callers can
// still append to their CREATE TABLE statement.
const char* KVX_SqlManager::GetTableSchema(const char* name) {
  KVX_Field* field = nullptr;
  if (name == nullptr || !m_tableSchemas.GetFieldByName(name, &field) || field == nullptr ||
      field->GetType() != KVX_FIELD_TYPE_LEAF) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Invalid SQL table schema name - %s", name != nullptr ? name : "");
    return "";
  }
  return field->GetValue();
}

// Builds the column lists from the type names the connected database gives, with common names to
// fall back on. It has to run before CreateMissingTable and the two column checks, which use the
// schemas and the kept type names.
int KVX_SqlManager::BuildSchemas() {
  char number[64], text[64], binary[64];
  if (!GetTypeName(SQL_BIGINT, number, sizeof(number))) KVX_StrnCpy(number, "BIGINT", sizeof(number));
  if (!GetTypeName(SQL_VARCHAR, text, sizeof(text))) KVX_StrnCpy(text, "VARCHAR", sizeof(text));
  if (!GetTypeName(SQL_LONGVARBINARY, binary, sizeof(binary))) KVX_StrnCpy(binary, "BLOB", sizeof(binary));
  // A type lookup that failed has its fallback by now. Its error must not stay, because Connect
  // looks for an empty error text to decide whether to supply its own.
  ClearError();

  char varchar[96];
  snprintf(varchar, sizeof(varchar), "%s(%d)", text, kTextColumn);
  std::string reports = std::string("(report_id ") + number + " NOT NULL PRIMARY KEY, report_type " + number +
                        " NOT NULL, report_status " + number + ", report_date " + number + ", report_time " + number +
                        ", host_name " + varchar + ", user_name " + varchar + ", report_title " + varchar +
                        ", label " + varchar + ", input_signature " + varchar + ", input_description " + varchar +
                        ", total_files " + number + ", total_space " + number + ", report_instant " + number +
                        ", made_by " + varchar + ")";
  // Kept for the ALTER TABLE statements, so that a column added later has the same type as in a
  // table made new.
  m_varcharType = varchar;
  m_numberType = number;
  std::string data = std::string("(report_id ") + number + " NOT NULL PRIMARY KEY, report_body " + binary + ")";
  std::string users = std::string("(user_id ") + number + " NOT NULL PRIMARY KEY, user_name " + varchar +
                      ", total_files " + number + ", total_space " + number + ")";
  // Starts from an empty list because Connect can run again, perhaps against a database with other
  // type names.
  m_tableSchemas.Clear();
  return m_tableSchemas.AddField(KVX_SQL_TABLE_REPORTS, reports.c_str(), 1) &&
         m_tableSchemas.AddField(KVX_SQL_TABLE_REPORT_DATA, data.c_str(), 1) &&
         m_tableSchemas.AddField(KVX_SQL_TABLE_USERS, users.c_str(), 1);
}

// Looks first and creates only when the table is absent, so the SQL also works where CREATE TABLE
// has no IF NOT EXISTS. Answers 1 when the table is there at the end, whoever made it.
int KVX_SqlManager::CreateMissingTable(const char* table, const char* schemaName) {
  int exists = 0;
  if (!IsTableExists(table, &exists)) return 0;
  if (exists) return 1;
  std::string sql = std::string("CREATE TABLE ") + table + " " + GetTableSchema(schemaName);
  if (ExecuteSql(sql.c_str())) return 1;
  // Another connection may have made it meanwhile.
  std::string error = GetErrorText();
  if (IsTableExists(table, &exists) && exists) {
    ClearError();
    return 1;
  }
  // Puts back the error of the CREATE, which was copied before the second lookup could replace it.
  SetErrorText("KVX_SqlManager::Connect", error.c_str());
  return 0;
}

// Opens the connection, then makes it fit for the store. Without the reports and report data
// tables the connect fails and is undone; the columns and the index after them are optional, and
// the store works without them.
int KVX_SqlManager::Connect(const char* dataSource, const char* user, const char* password, char* errorText,
                            uint32_t errorSize) {
  if (!KVX_SqlInterface::Connect(dataSource, user, password, errorText, errorSize)) return 0;
  // Given up while the database kept the connect waiting: nothing is made.
  if (IsStopped()) {
    SetErrorText(nullptr, "Operation stopped");
    // The caller's buffer is filled before Disconnect, while the error text is certain to be this
    // one.
    if (errorText != nullptr && errorSize > 0) KVX_StrnCpy(errorText, GetErrorText(), errorSize);
    Disconnect();
    return 0;
  }
  // Noted before the table is created, because afterwards it exists either way.
  // EnsureReportKeyIndex needs to know whether this connect made it.
  int reportsExisted = 0;
  if (!BuildSchemas() || !IsTableExists(KVX_SQL_TABLE_REPORTS, &reportsExisted) ||
      !CreateMissingTable(KVX_SQL_TABLE_REPORTS, KVX_SQL_TABLE_REPORTS) ||
      !CreateMissingTable(KVX_SQL_TABLE_REPORT_DATA, KVX_SQL_TABLE_REPORT_DATA)) {
    // A step can fail without leaving a text, for example when a schema could not be added to the
    // list; the caller still gets a reason.
    if (GetErrorText()[0] == 0) SetErrorText("KVX_SqlManager::Connect", "cannot create the report tables");
    if (errorText != nullptr && errorSize > 0) KVX_StrnCpy(errorText, GetErrorText(), errorSize);
    Disconnect();
    return 0;
  }
  // These three come after the tables exist, and none returns a result: each clears its error, so
  // a successful Connect leaves no stale text behind.
  EnsureInstantColumn(dataSource);
  EnsureMakerColumn();
  EnsureReportKeyIndex(dataSource, !reportsExisted);
  return 1;
}

// An empty mark means that InsertReportOnce writes none and TrimReports goes by the time of the
// reports instead of by maker.
void KVX_SqlManager::SetMaker(const char* mark) {
  m_maker = mark != nullptr ? mark : "";
  // The cut at 255 bytes keeps the mark within its column and within the 256 byte buffer
  // TrimByMaker reads marks into. A longer stored mark would come back shortened and match no row.
  if (m_maker.size() > 255) m_maker.resize(255);
}

// Finds out whether the reports table has the made_by column, adds it to an older table when it
// can, and leaves the answer in m_makerColumn for InsertReportOnce and TrimByMaker.
void KVX_SqlManager::EnsureMakerColumn() {
  // WHERE 1 = 0 returns no rows, so the probe costs little on a large table, yet it fails when the
  // column is unknown.
  static const char* const kProbe = "SELECT made_by FROM " KVX_SQL_TABLE_REPORTS " WHERE 1 = 0";
  m_makerColumn = ExecuteSql(kProbe) ? 1 : 0;
  if (!m_makerColumn) {
    // Another connection may add it at the same moment: the probe decides.
    const std::string sql = "ALTER TABLE " KVX_SQL_TABLE_REPORTS " ADD made_by " + m_varcharType;
    if (!ExecuteSql(sql.c_str()))
      KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_SqlManager::Connect: made_by column not added - %s", GetErrorText());
    m_makerColumn = ExecuteSql(kProbe) ? 1 : 0;
  }
  // A failed probe or ALTER is an expected outcome here, not an error of the connection.
  ClearError();
}

// Works like EnsureMakerColumn for the exact time of a report. m_instantColumn then decides which
// INSERT is used, how TrimReports finds the oldest rows and whether IsReportExists can compare
// exact times.
void KVX_SqlManager::EnsureInstantColumn(const char* dataSource) {
  static const char* const kProbe = "SELECT report_instant FROM " KVX_SQL_TABLE_REPORTS " WHERE 1 = 0";
  m_instantColumn = ExecuteSql(kProbe) ? 1 : 0;
  if (!m_instantColumn) {
    // Another connection may add it at the same moment: the probe decides.
    const std::string sql = "ALTER TABLE " KVX_SQL_TABLE_REPORTS " ADD report_instant " + m_numberType;
    if (!ExecuteSql(sql.c_str()))
      KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_SqlManager::Connect: report time column not added - %s", GetErrorText());
    m_instantColumn = ExecuteSql(kProbe) ? 1 : 0;
    // Said once per data source and process, not at every connection.
    static std::mutex lock;
    // Shared by all managers of the process, hence the lock around the insert below. The second
    // member of the insert's result is true only for a data source not seen before.
    static std::set<std::string> told;
    bool first = false;
    if (!m_instantColumn) {
      std::lock_guard<std::mutex> hold(lock);
      first = told.insert(dataSource != nullptr ? dataSource : "").second;
    }
    if (first)
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "The reports database table " KVX_SQL_TABLE_REPORTS
                 " has no report_instant column and cannot take one: reports are ordered by their date and time, and two "
                 "reports made in one second by their ids");
  }
  ClearError();
}

// Indexes the columns IsReportExists compares, apart from the report type and the exact time, so
// that its search need not read the whole table.
void KVX_SqlManager::EnsureReportKeyIndex(const char* dataSource, int tableMade) {
  // Once per data source and process, and again for a reports table made
  // anew: databases made before the index get it at their next connection.
  static std::mutex lock;
  static std::set<std::string> done;
  const std::string source = dataSource != nullptr ? dataSource : "";
  {
    // The lock covers only the lookup and is not held while SQL runs, so a slow database does not
    // hold up connections to others. Two connections may then both try, which does no harm, as the
    // loser merely finds the index present.
    std::lock_guard<std::mutex> hold(lock);
    if (!tableMade && done.count(source) != 0) return;
  }
  static const char* const kColumns =
      " ON " KVX_SQL_TABLE_REPORTS " (report_date, report_time, host_name, input_signature, label)";
  // Servers without IF NOT EXISTS refuse the first form; the second then
  // fails only where the index is there already. Either way the store works,
  // the duplicate check only reads more rows.
  const std::string guarded = std::string("CREATE INDEX IF NOT EXISTS " KVX_SQL_REPORT_KEY_INDEX) + kColumns;
  const std::string plain = std::string("CREATE INDEX " KVX_SQL_REPORT_KEY_INDEX) + kColumns;
  // The plain form runs only when the guarded one was refused.
  if (!ExecuteSql(guarded.c_str()) && !ExecuteSql(plain.c_str()))
    KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_SqlManager::Connect: report key index not made - %s", GetErrorText());
  ClearError();
  std::lock_guard<std::mutex> hold(lock);
  // Remembered after a failure too, so a database that refuses the index is not asked again at
  // each connection of this process.
  done.insert(source);
}

// Report 7 gets "rp_7_users". A name that does not fit the buffer counts as a failure, because a
// shortened one could name the table of another report.
int KVX_SqlManager::BuildUserTableName(uint32_t reportId, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0 || reportId == KVX_NO_ID) return 0;
  int n = snprintf(buffer, size, "rp_%" PRIu32 "_users", reportId);
  return (n > 0 && static_cast<size_t>(n) < size) ? 1 : 0;
}

// The reverse of BuildUserTableName: "rp_7_users" gives 7. A name that differs in any way from
// what that method would write is refused, and reportId is then left untouched.
int KVX_SqlManager::ParseUserTableName(const char* table, uint32_t* reportId) {
  if (table == nullptr || strncmp(table, "rp_", 3) != 0) return 0;
  const char* p = table + 3;
  uint64_t id = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    id = id * 10 + static_cast<uint64_t>(*p - '0');
    // Checked after each digit, so id never grows past 32 bits by more than one step and cannot
    // overflow however long the digits run. The value KVX_NO_ID itself is refused as well.
    if (id >= KVX_NO_ID) return 0;
    ++digits;
    ++p;
  }
  if (digits == 0 || strcmp(p, "_users") != 0) return 0;
  // One spelling per id: "rp_007_users" is not the table of report 7.
  char canonical[64];
  if (!BuildUserTableName(static_cast<uint32_t>(id), canonical, sizeof(canonical)) || strcmp(canonical, table) != 0)
    return 0;
  if (reportId != nullptr) *reportId = static_cast<uint32_t>(id);
  return 1;
}

// Packs a date into one number that sorts in date order: "2024-03-09" gives 2024 * 10000 + 3 * 100
// + 9 = 20240309. The year has to come first with four digits, so a text that starts with the day
// is refused.
int KVX_SqlManager::DateToNumber(const char* text, int64_t* out) {
  int64_t n[3];
  int digits[3];
  if (ParseNumbers(text, n, digits, 3) != 3 || digits[0] != 4) return 0;
  if (n[1] < 1 || n[1] > 12 || n[2] < 1 || n[2] > 31) return 0;
  if (out != nullptr) *out = n[0] * 10000 + n[1] * 100 + n[2];
  return 1;
}

// Packs a time the same way, down to the millisecond: "14:05:09.250" gives 140000000 + 500000 +
// 9000 + 250 = 140509250. Hours and minutes are required.
int KVX_SqlManager::TimeToNumber(const char* text, int64_t* out) {
  // Zeroed because ParseNumbers fills only what it finds: for "14:05" the seconds and milliseconds
  // stay 0 and the result is 140500000.
  int64_t n[4] = {};
  int digits[4] = {};
  int count = ParseNumbers(text, n, digits, 4);
  // Second 60 is let through for a leap second.
  if (count < 2 || n[0] > 23 || n[1] > 59 || n[2] > 60 || n[3] > 999) return 0;
  if (out != nullptr) *out = n[0] * 10000000 + n[1] * 100000 + n[2] * 1000 + n[3];
  return 1;
}

// Takes a packed date apart: 20240309 gives year 2024, month 3, day 9. A number outside the range,
// which a row of another writer may hold, gives 0 in all three fields.
void KVX_SqlManager::NumberToDate(int64_t value, tagKVX_DATE* date) {
  if (date == nullptr) return;
  if (value < 0 || value > 99991231) value = 0;
  date->year = static_cast<uint16_t>(value / 10000);
  date->month = static_cast<uint16_t>(value / 100 % 100);
  date->day = static_cast<uint16_t>(value % 100);
}

// Takes a packed time apart: for 140509250 the hour is 14, 1405 % 100 gives minute 5, 140509 % 100
// gives second 9, and 250 milliseconds remain. A number out of range gives midnight.
void KVX_SqlManager::NumberToTime(int64_t value, tagKVX_TIME* time) {
  if (time == nullptr) return;
  if (value < 0 || value > 235960999) value = 0;
  time->hour = static_cast<uint16_t>(value / 10000000);
  time->minute = static_cast<uint16_t>(value / 100000 % 100);
  time->second = static_cast<uint16_t>(value / 1000 % 100);
  time->millisecond = static_cast<uint16_t>(value % 1000);
}

// Gives the id after which the next report goes; InsertReport adds 1 to it. Usually that is the
// highest id in the table. Nothing is reserved, so another writer can still take the same id
// first.
int KVX_SqlManager::GetHighestReportId(int64_t* out) {
  *out = 0;
  // Only ids a server can give count: a row another writer planted at the
  // top of the range (or past it) leaves the ids below it usable.
  {
    KVX_SqlStatement statement(this);
    if (!statement.ExecuteDirect("SELECT MAX(report_id) FROM " KVX_SQL_TABLE_REPORTS
                                 " WHERE report_id >= 0 AND report_id < 4294967295"))
      return 0;
    if (statement.Fetch()) statement.GetInt64(1, out);
    if (statement.IsFailed()) return 0;
  }
  // Below 4294967294 there is still room above the highest id, and the search for a gap is not
  // needed.
  if (*out < static_cast<int64_t>(KVX_NO_ID) - 1) return 1;
  // The top id is taken: the id before the lowest free one (0 when id 1 is free).
  KVX_SqlStatement statement(this);
  // The gap search below looks for a taken id whose successor is free, so it cannot see that id 1
  // itself is free. That case is asked for on its own.
  if (!statement.ExecuteDirect("SELECT COUNT(*) FROM " KVX_SQL_TABLE_REPORTS " WHERE report_id = 1")) return 0;
  int64_t taken = 0;
  if (statement.Fetch()) statement.GetInt64(1, &taken);
  if (statement.IsFailed()) return 0;
  if (taken == 0) {
    *out = 0;
    return 1;
  }
  // The cursor of the previous query has to be closed before the same statement can execute
  // another one.
  statement.CloseCursor();
  // With ids 1, 2, 3, 5 and 4294967294 taken, 3 and 5 have no successor; MIN gives 3 and the next
  // report gets id 4. The top id is left out because the number after it is KVX_NO_ID, which no
  // report may have.
  if (!statement.ExecuteDirect("SELECT MIN(r.report_id) FROM " KVX_SQL_TABLE_REPORTS
                               " r WHERE r.report_id >= 1 AND r.report_id < 4294967294 AND NOT EXISTS (SELECT 1 FROM "
                               KVX_SQL_TABLE_REPORTS " s WHERE s.report_id = r.report_id + 1)"))
    return 0;
  // MIN over no rows is NULL. That has to be told from a real id, and the answer then is the top
  // id, which InsertReport turns into "no report id left".
  int isNull = 0;
  int64_t below = 0;
  if (statement.Fetch()) statement.GetInt64(1, &below, &isNull);
  if (statement.IsFailed()) return 0;
  // No gap at all: every id is taken.
  *out = isNull ? static_cast<int64_t>(KVX_NO_ID) - 1 : below;
  return 1;
}

// Makes the owner table of one report and fills it. InsertReportOnce calls it inside its
// transaction and rolls back when it answers 0, so it does not clean up after itself.
int KVX_SqlManager::WriteUserTable(const KVX_UserList* users, uint32_t reportId) {
  char table[64];
  if (!BuildUserTableName(reportId, table, sizeof(table))) return 0;
  int exists = 0;
  if (!IsTableExists(table, &exists)) return 0;
  if (exists && !DropUserTable(reportId)) return 0;  // left by an earlier report of this id
  std::string sql = std::string("CREATE TABLE ") + table + " " + GetTableSchema(KVX_SQL_TABLE_USERS);
  if (!ExecuteSql(sql.c_str())) return 0;
  // Without a list the table still exists, only empty.
  if (users == nullptr) return 1;
  // Holds pointers into the caller's list, which therefore must not change until the last batch is
  // written. Entries without a payload are left out here, so the batch sizes below count real
  // rows.
  std::vector<std::pair<uint32_t, const KVX_UserInfo*>> rows;
  for (auto* item = users->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) rows.emplace_back(item->GetId(), item->GetPayload());
  // One statement per batch of rows: a database across the network answers
  // each statement, and a report of a file server has hundreds of owners.
  KVX_SqlStatement statement(this);
  size_t prepared = 0;  // rows of the statement prepared
  for (size_t first = 0; first < rows.size(); first += kOwnerRowsPerInsert) {
    const size_t count = std::min(kOwnerRowsPerInsert, rows.size() - first);
    // The statement is prepared anew only when the number of rows changes. 250 owners go as 100,
    // 100 and 50: the second batch reuses the first one's statement with its parameters reset, and
    // the third needs a shorter text.
    if (count != prepared) {
      sql = std::string("INSERT INTO ") + table + " (user_id, user_name, total_files, total_space) VALUES ";
      for (size_t i = 0; i < count; ++i) sql += i == 0 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
      if (!statement.Prepare(sql.c_str())) return 0;
      prepared = count;
    } else if (!statement.ResetParams()) {
      return 0;
    }
    for (size_t i = 0; i < count; ++i) {
      const KVX_UserInfo* user = rows[first + i].second;
      // Parameters are numbered from 1, four to a row: the third row of a batch (i = 2) has at = 8
      // and takes 9 to 12. The last row of a full batch ends at 400.
      const uint16_t at = static_cast<uint16_t>(i * 4);
      if (!statement.BindInt64(at + 1, rows[first + i].first) || !statement.BindText(at + 2, user->GetUserName()) ||
          !statement.BindInt64(at + 3, user->GetTotalFiles()) ||
          !statement.BindInt64(at + 4, KVX_SatInt64(user->GetTotalSpace())))
        return 0;
    }
    if (!statement.Execute()) return 0;
  }
  return 1;
}

// A table that is not there counts as dropped, so a report whose owner table is missing can still
// be deleted.
int KVX_SqlManager::DropUserTable(uint32_t reportId) {
  char table[64];
  if (!BuildUserTableName(reportId, table, sizeof(table))) return 0;
  int exists = 0;
  if (!IsTableExists(table, &exists)) return 0;
  if (!exists) return 1;
  std::string sql = std::string("DROP TABLE ") + table;
  return ExecuteSql(sql.c_str());
}

// One attempt to store a report under a given id: header row, maker's mark, body and owner table
// in a single transaction. On failure it rolls back and answers 0 with the error text for
// InsertReport to judge.
int KVX_SqlManager::InsertReportOnce(const KVX_SqlReportInfo* row, const KVX_UserList* users, const void* body,
                                     uint64_t bodySize, uint32_t id) {
  if (!BeginTransaction()) return 0;
  // Packed exactly as DateToNumber and TimeToNumber do it. IsReportExists compares these numbers
  // for equality, so the two sides must change together.
  int64_t date = int64_t(row->GetDate()->year) * 10000 + row->GetDate()->month * 100 + row->GetDate()->day;
  const tagKVX_TIME* t = row->GetTime();
  int64_t time = int64_t(t->hour) * 10000000 + int64_t(t->minute) * 100000 + int64_t(t->second) * 1000 + t->millisecond;
  KVX_SqlStatement statement(this);
  // The two texts differ only in report_instant, the last column. It stays last so that parameters
  // 1 to 13 have the same numbers in both.
  const char* insert = m_instantColumn
                           ? "INSERT INTO " KVX_SQL_TABLE_REPORTS
                             " (report_id, report_type, report_status, report_date, report_time, host_name, "
                             "user_name, report_title, label, input_signature, input_description, total_files, "
                             "total_space, report_instant) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                           : "INSERT INTO " KVX_SQL_TABLE_REPORTS
                             " (report_id, report_type, report_status, report_date, report_time, host_name, "
                             "user_name, report_title, label, input_signature, input_description, total_files, "
                             "total_space) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  // The conditions are joined by &&, so the first step that fails skips everything after it, here
  // and in the statements below, and leads to the rollback.
  int ok = statement.Prepare(insert) &&
           statement.BindInt64(1, id) && statement.BindInt64(2, row->GetReportType()) &&
           statement.BindInt64(3, row->GetReportStatus()) && statement.BindInt64(4, date) &&
           statement.BindInt64(5, time) && statement.BindText(6, row->GetHostName()) &&
           statement.BindText(7, row->GetUserName()) && statement.BindText(8, row->GetReportTitle()) &&
           statement.BindText(9, row->GetLabel()) && statement.BindText(10, row->GetInputSignature()) &&
           statement.BindText(11, row->GetInputDescription()) && statement.BindInt64(12, row->GetTotalFiles()) &&
           statement.BindInt64(13, KVX_SatInt64(row->GetTotalSpace())) &&
           (!m_instantColumn || statement.BindInt64(14, static_cast<int64_t>(row->GetInstant()))) &&
           statement.Execute();
  // The mark of the server whose run stores it, in the same transaction.
  ok = ok && (m_maker.empty() || !m_makerColumn ||
              (statement.Prepare("UPDATE " KVX_SQL_TABLE_REPORTS " SET made_by = ? WHERE report_id = ?") &&
               statement.BindText(1, m_maker.c_str()) && statement.BindInt64(2, id) && statement.Execute()));
  // The body goes into a table of its own, so queries that list, count or trim reports do not
  // touch the large values.
  ok = ok && statement.Prepare("INSERT INTO " KVX_SQL_TABLE_REPORT_DATA " (report_id, report_body) VALUES (?, ?)") &&
       statement.BindInt64(1, id) && statement.BindBinary(2, body, bodySize) && statement.Execute();
  ok = ok && WriteUserTable(users, id);
  // Given up while the database kept the store waiting: nothing is
  // committed. Otherwise the gate says a commit is under way.
  int gate = kGateOpen;
  // The exchange succeeds only while the gate is still open, and it does the test and the change
  // in one step. A stop request therefore lands either before it, and nothing is committed, or
  // after it, when the gate already shows the commit.
  if (ok && m_stop != nullptr && !m_stop->compare_exchange_strong(gate, kGateCommitting)) {
    SetErrorText(nullptr, "Operation stopped");
    ok = 0;
  }
  ok = ok && Commit();
  if (!ok) {
    // Also reached when Commit itself failed. The rollback comes before the gate is opened again,
    // so an open gate means that no part of this attempt is pending.
    Rollback();
    // Nothing committed: the store may be given up again.
    gate = kGateCommitting;
    // Changes the gate only if it still says committing; a stop request that closed it earlier
    // keeps its value and is seen by InsertReport.
    if (m_stop != nullptr) m_stop->compare_exchange_strong(gate, kGateOpen);
  }
  return ok;
}

// Stores a report under requestedId, or under the next free id when that is KVX_NO_ID, and hands
// the id back through outId. outId is written on success only.
int KVX_SqlManager::InsertReport(const KVX_SqlReportInfo* row, const KVX_UserList* users, const void* body,
                                 uint64_t bodySize, uint32_t requestedId, uint32_t* outId) {
  // A null body is accepted only together with size 0.
  if (row == nullptr || (body == nullptr && bodySize != 0) || !IsConnected()) return 0;
  for (int attempt = 0; attempt < kInsertAttempts; ++attempt) {
    if (IsStopped()) {
      SetErrorText(nullptr, "Operation stopped");
      return 0;
    }
    uint32_t id = requestedId;
    if (id == KVX_NO_ID) {
      // Taken outside the transaction, so the transaction starts by writing:
      // two writers never both hold a read lock they need to upgrade.
      int64_t highest = 0;
      if (!GetHighestReportId(&highest)) return 0;
      // GetHighestReportId answers KVX_NO_ID - 1 only when it found no gap either, so adding 1
      // would give KVX_NO_ID.
      if (highest < 0 || highest >= static_cast<int64_t>(KVX_NO_ID) - 1) {
        SetErrorText("KVX_SqlManager::InsertReport", "no report id left");
        return 0;
      }
      id = static_cast<uint32_t>(highest + 1);
    }
    if (InsertReportOnce(row, users, body, bodySize, id)) {
      if (outId != nullptr) *outId = id;
      return 1;
    }
    // Only an id chosen here is worth another try, since the next round reads a new highest id. A
    // requested id would meet the same row again, and an error that is not transient would simply
    // repeat.
    if (requestedId != KVX_NO_ID || IsStopped() || !IsTransientFailure(this)) return 0;
    // The wait grows from 1 ms to 96 ms over the 20 attempts, 970 ms in all, so that writers that
    // collided drift apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt * 5));
  }
  return 0;
}

// Leaves the statement on the row of the body, so the caller can read column 1 whole or in pieces.
// No row and no failure means that the id is unknown, and only then is the error text set here.
int KVX_SqlManager::FetchBodyRow(KVX_SqlStatement* statement, uint32_t reportId) {
  if (!statement->Prepare("SELECT report_body FROM " KVX_SQL_TABLE_REPORT_DATA " WHERE report_id = ?") ||
      !statement->BindInt64(1, reportId) || !statement->Execute())
    return 0;
  if (!statement->Fetch()) {
    if (!statement->IsFailed()) SetErrorText("KVX_SqlManager::LoadReportBody", "no such report");
    return 0;
  }
  return 1;
}

// The body is emptied first, so an early failure does not leave an earlier report's bytes in it.
int KVX_SqlManager::LoadReportBody(uint32_t reportId, std::string* body) {
  if (body == nullptr) return 0;
  body->clear();
  KVX_SqlStatement statement(this);
  // Held whole in memory: bounded as a body read to a file is.
  return FetchBodyRow(&statement, reportId) && statement.GetBinary(1, body, m_bodyLimit);
}

// Writes a body to fd in pieces without holding it whole. It asks for the length, then reads
// slices of known size, or the whole value when the length is unknown. fd stays open and belongs
// to the caller. On a failure while copying, outSize tells how many bytes are already in the file.
int KVX_SqlManager::LoadReportBodyToFile(uint32_t reportId, int fd, uint64_t* outSize, const BodyProgress& progress) {
  if (outSize != nullptr) *outSize = 0;
  if (fd < 0) return 0;
  char text[160];
  // The length first: a body past the bound is refused unread. -1 when the
  // database cannot tell it.
  int64_t length = -1;
  {
    KVX_SqlStatement statement(this);
    if (statement.Prepare("SELECT LENGTH(report_body) FROM " KVX_SQL_TABLE_REPORT_DATA " WHERE report_id = ?") &&
        statement.BindInt64(1, reportId) && statement.Execute()) {
      // Only a fetch that found no row without failing means that there is no such report. After a
      // failed one length stays -1 and the body is read whole instead.
      if (!statement.Fetch()) {
        if (!statement.IsFailed()) {
          SetErrorText("KVX_SqlManager::LoadReportBody", "no such report");
          return 0;
        }
      } else {
        int isNull = 0;
        // A NULL body counts as length 0: no slice is read and the result is an empty file.
        if (!statement.GetInt64(1, &length, &isNull) || isNull) length = isNull ? 0 : -1;
        if (length > 0 && static_cast<uint64_t>(length) > m_bodyLimit) {
          snprintf(text, sizeof(text),
                   "report body of %" PRId64 " bytes, larger than any report a server stores (%" PRIu64 " bytes)",
                   length, m_bodyLimit);
          SetErrorText("KVX_SqlManager::LoadReportBody", text);
          return 0;
        }
      }
    }
    // A database may refuse the length query. That error must not be taken for one of the copy,
    // because the code below checks whether the text is empty and searches it.
    ClearError();
  }
  uint64_t written = 0;
  int writeFailed = 0;
  // Receives each piece from GetBinaryPieces and answers 0 when the file cannot be written. write
  // may take only part of a piece, so the loop goes on with the rest, and a call interrupted by a
  // signal is repeated.
  auto sink = [&](const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Must not stay 0, since the code after the copy uses it to tell a file error from a
        // database error. EIO stands in when write gave no errno.
        writeFailed = errno != 0 ? errno : EIO;
        return 0;
      }
      data += n;
      size -= static_cast<size_t>(n);
      written += static_cast<uint64_t>(n);
    }
    // Called only when the length is known, because there is no total to measure against
    // otherwise.
    if (progress && length > 0) progress(written, static_cast<uint64_t>(length));
    return 1;
  };
  int ok = 1;
  if (length >= 0) {
    // A slice at a time: a driver that fetches a whole value before it
    // hands out the first piece (PostgreSQL's) holds one slice, not the body.
    constexpr uint64_t kSlice = 4u << 20;
    // A body of 10000000 bytes is read in three slices of 4194304 bytes or less, starting at 0,
    // 4194304 and 8388608; the last one holds 1611392 bytes. SUBSTR counts from 1, hence from + 1.
    for (uint64_t from = 0; ok && from < static_cast<uint64_t>(length); from += kSlice) {
      const std::string sql = "SELECT SUBSTR(report_body, " + std::to_string(from + 1) + ", " +
                              std::to_string(kSlice) + ") FROM " KVX_SQL_TABLE_REPORT_DATA " WHERE report_id = ?";
      KVX_SqlStatement statement(this);
      // The bound shrinks by what is already written, so the slices together stay within
      // m_bodyLimit.
      ok = statement.Prepare(sql.c_str()) && statement.BindInt64(1, reportId) && statement.Execute() &&
           statement.Fetch() && statement.GetBinaryPieces(1, m_bodyLimit - written, sink);
      // Each slice is a query of its own, so another connection can delete the report between two
      // of them. The fetch then finds no row and leaves no error text, which this message makes up
      // for.
      if (!ok && GetErrorText()[0] == 0 && writeFailed == 0)
        SetErrorText("KVX_SqlManager::LoadReportBody", "the report went while it was read");
    }
  } else {
    // A database that cannot tell the length: read whole, up to the bound.
    KVX_SqlStatement statement(this);
    if (!FetchBodyRow(&statement, reportId)) return 0;
    ok = statement.GetBinaryPieces(1, m_bodyLimit, sink);
  }
  if (outSize != nullptr) *outSize = written;
  if (ok) return 1;
  // Checked first, because a failed write also ends the read and may leave a database text that
  // hides the real cause.
  if (writeFailed != 0) {
    SetErrorText("KVX_SqlManager::LoadReportBody", (std::string("cannot write the report file: ") +
                                                    strerror(writeFailed)).c_str());
  } else if (strstr(GetErrorText(), "longer than allowed") != nullptr) {
    // The refusal is recognized by the words "longer than allowed" in the error text, so this
    // branch depends on that wording.
    snprintf(text, sizeof(text), "report body larger than any report a server stores (%" PRIu64 " bytes)",
             m_bodyLimit);
    SetErrorText("KVX_SqlManager::LoadReportBody", text);
  }
  return 0;
}

// Removes the header row, the body and the owner table in one transaction, so that no report is
// left half deleted. The trim and bulk delete methods rely on this to stop after any report.
int KVX_SqlManager::DeleteReport(uint32_t reportId) {
  if (!IsConnected() || reportId == KVX_NO_ID) return 0;
  if (!BeginTransaction()) return 0;
  KVX_SqlStatement statement(this);
  int ok = statement.Prepare("DELETE FROM " KVX_SQL_TABLE_REPORTS " WHERE report_id = ?") &&
           statement.BindInt64(1, reportId) && statement.Execute() &&
           statement.Prepare("DELETE FROM " KVX_SQL_TABLE_REPORT_DATA " WHERE report_id = ?") &&
           statement.BindInt64(1, reportId) && statement.Execute() && DropUserTable(reportId) && Commit();
  // A failed Commit ends here too, not just a failed statement.
  if (!ok) Rollback();
  return ok;
}

// Deletes the reports of one type that match the given host, label and title. A null value or "*"
// leaves that column out of the test, so with all three left out every report of the type goes.
int KVX_SqlManager::DeleteReports(uint32_t reportType, const char* hostName, const char* label, const char* title,
                                  uint32_t* outCount) {
  if (outCount != nullptr) *outCount = 0;
  if (!IsConnected()) return 0;
  struct Filter {
    const char* column;
    const char* value;
  } filters[] = {{"host_name", hostName}, {"label", label}, {"report_title", title}};
  std::string sql = "SELECT report_id FROM " KVX_SQL_TABLE_REPORTS " WHERE report_type = ?";
  for (const Filter& f : filters)
    if (f.value != nullptr && strcmp(f.value, "*") != 0) sql += std::string(" AND ") + f.column + " = ?";
  // The ids are gathered first and the statement is destroyed with its block, so no cursor is open
  // on the table when DeleteReport starts its transactions.
  std::vector<uint32_t> ids;
  {
    KVX_SqlStatement statement(this);
    if (!statement.Prepare(sql.c_str()) || !statement.BindInt64(1, reportType)) return 0;
    uint16_t index = 2;
    // The same test in the same order as when the text was built, so each value meets its own "?".
    // The type is parameter 1; with only label and title given, they are 2 and 3.
    for (const Filter& f : filters)
      if (f.value != nullptr && strcmp(f.value, "*") != 0 && !statement.BindText(index++, f.value)) return 0;
    if (!statement.Execute()) return 0;
    if (!FetchReportIds(&statement, &ids)) return 0;
  }
  return DeleteReportIds(ids, outCount);
}

// Each report goes in a transaction of its own. The first failure ends the run, the reports before
// it stay deleted, and outCount tells how many those were.
int KVX_SqlManager::DeleteReportIds(const std::vector<uint32_t>& ids, uint32_t* outCount) {
  uint32_t count = 0;
  for (uint32_t id : ids) {
    if (!DeleteReport(id)) {
      if (outCount != nullptr) *outCount = count;
      return 0;
    }
    ++count;
  }
  if (outCount != nullptr) *outCount = count;
  return 1;
}

namespace {

// The reports a server lists: ids 0 to KVX_NO_ID - 1 (another writer's rows
// outside it are never trimmed).
#define KVX_SQL_LISTED_IDS "report_id >= 0 AND report_id < 4294967295"

// Rows of the type, keepId left out, counted with one query.
int CountTrimRows(KVX_SqlManager* manager, uint32_t reportType, uint32_t keepId, const char* where, int64_t* count) {
  // where must contain exactly one "?", which is bound to keepId as the second parameter. The
  // callers pass a test for all rows but keepId, or for keepId alone.
  KVX_SqlStatement statement(manager);
  const std::string sql = std::string("SELECT COUNT(*) FROM " KVX_SQL_TABLE_REPORTS
                                      " WHERE report_type = ? AND " KVX_SQL_LISTED_IDS " AND ") + where;
  *count = 0;
  if (!statement.Prepare(sql.c_str()) || !statement.BindInt64(1, reportType) ||
      !statement.BindInt64(2, keepId) || !statement.Execute() || !statement.Fetch())
    return 0;
  return statement.GetInt64(1, count) ? 1 : 0;
}

// The sort key of a row to trim: both ways of reading a row's time are brought to one instant, so
// rows of either kind can be compared.
struct TrimRow {
  uint64_t instant;
  uint32_t id;
};

}  // namespace

// Deletes the oldest reports of a type until keep of them remain, never keepId, which is typically
// the one just stored. outCount and progress follow each deletion, so they are right after a stop
// or a failure too.
int KVX_SqlManager::TrimReports(uint32_t reportType, uint32_t keep, uint32_t keepId, uint32_t* outCount,
                                const std::atomic<int>* stop, std::atomic<uint32_t>* progress) {
  if (outCount != nullptr) *outCount = 0;
  if (!IsConnected()) return 0;
  // keep 0 means no limit, not an empty table.
  if (keep == 0) return 1;
  // A server's store goes by the order the database stored the rows (ids),
  // with the column that tells whose they are or without it.
  if (!m_maker.empty()) return TrimByMaker(reportType, keep, keepId, outCount, stop, progress);
  // How many go is counted first; then they go the oldest first, a batch at
  // a time, each batch read by queries that return no more rows than it
  // deletes: a table of a million rows is never read whole.
  int64_t others = 0, held = 0;
  if (!CountTrimRows(this, reportType, keepId, "report_id <> ?", &others) ||
      !CountTrimRows(this, reportType, keepId, "report_id = ?", &held))
    return 0;
  // keepId takes one of the places when the table holds it.
  const int64_t places = held > 0 ? static_cast<int64_t>(keep) - 1 : static_cast<int64_t>(keep);
  // With keep 10, keepId in the table and 14 other rows, places is 9 and the 5 oldest others go.
  // Without keepId's row places is 10 and 4 go. The number is fixed here; reports added during the
  // trim do not raise it.
  int64_t excess = others > places ? others - places : 0;
  uint32_t count = 0;
  // Two ways to be stopped: through the manager itself, or through the flag of the caller, which
  // may be null.
  auto stopped = [&] { return IsStopped() || (stop != nullptr && stop->load() != 0); };
  auto fail = [&] {
    if (outCount != nullptr) *outCount = count;
    return 0;
  };
  while (excess > 0) {
    if (stopped()) {
      SetErrorText(nullptr, "Operation stopped");
      if (outCount != nullptr) *outCount = count;
      return 0;
    }
    const int64_t batch = std::min<int64_t>(excess, kTrimBatch);
    // The oldest by the moment each was made: rows with their exact time by
    // it, rows stored without it by their date and time (local time, as
    // every list reads them); the two are merged here. Ties by id.
    std::vector<TrimRow> rows;
    const std::string limit = " LIMIT " + std::to_string(batch);
    // Appends up to one batch to rows. With exact set, the second column is already the instant;
    // otherwise the second and third columns are a packed date and time that KVX_SqlReportInfo
    // turns into one.
    auto read = [&](const char* sql, int exact) {
      KVX_SqlStatement statement(this);
      if (!statement.Prepare((std::string(sql) + limit).c_str()) || !statement.BindInt64(1, reportType) ||
          !statement.BindInt64(2, keepId) || !statement.Execute())
        return 0;
      while (statement.Fetch()) {
        int64_t id = 0, first = 0, second = 0;
        // A row without a usable id cannot be deleted by id, so it is passed over and does not
        // count towards the batch.
        if (!statement.GetInt64(1, &id) || id < 0 || id >= static_cast<int64_t>(KVX_NO_ID)) continue;
        statement.GetInt64(2, &first);
        if (!exact) statement.GetInt64(3, &second);
        KVX_SqlReportInfo row;
        if (exact) {
          row.SetInstant(static_cast<uint64_t>(first));
        } else {
          tagKVX_DATE d;
          tagKVX_TIME t;
          NumberToDate(first, &d);
          NumberToTime(second, &t);
          row.SetDate(&d);
          row.SetTime(&t);
        }
        rows.push_back({row.GetReportInstant(), static_cast<uint32_t>(id)});
      }
      return statement.IsFailed() ? 0 : 1;
    };
    // Both queries may return a full batch, since the oldest rows may all be of one kind. With a
    // batch of 3, up to 6 rows are read, sorted together and cut back to 3. report_instant > 0
    // here and its opposite below keep a row from being read twice.
    if (m_instantColumn &&
        !read("SELECT report_id, report_instant FROM " KVX_SQL_TABLE_REPORTS " WHERE report_type = ? AND "
              KVX_SQL_LISTED_IDS " AND report_id <> ? AND report_instant > 0 ORDER BY report_instant, report_id",
              1))
      return fail();
    if (!read(m_instantColumn
                  ? "SELECT report_id, report_date, report_time FROM " KVX_SQL_TABLE_REPORTS " WHERE report_type = ? "
                    "AND " KVX_SQL_LISTED_IDS " AND report_id <> ? AND (report_instant IS NULL OR report_instant <= 0)"
                    " ORDER BY report_date, report_time, report_id"
                  : "SELECT report_id, report_date, report_time FROM " KVX_SQL_TABLE_REPORTS " WHERE report_type = ? "
                    "AND " KVX_SQL_LISTED_IDS " AND report_id <> ? ORDER BY report_date, report_time, report_id",
              0))
      return fail();
    if (rows.empty()) break;  // another writer deleted them meanwhile
    std::sort(rows.begin(), rows.end(), [](const TrimRow& a, const TrimRow& b) {
      return a.instant != b.instant ? a.instant < b.instant : a.id < b.id;
    });
    // What is cut off here is not lost: a later round reads it again if it still has to go.
    if (rows.size() > static_cast<size_t>(batch)) rows.resize(static_cast<size_t>(batch));
    for (const TrimRow& row : rows) {
      if (stopped()) {
        SetErrorText(nullptr, "Operation stopped");
        if (outCount != nullptr) *outCount = count;
        return 0;
      }
      if (!DeleteReport(row.id)) {
        if (outCount != nullptr) *outCount = count;
        return 0;
      }
      ++count;
      if (progress != nullptr) progress->store(count);
    }
    // Counts the rows really handled, which may be fewer than the batch; the next round then asks
    // for the rest.
    excess -= static_cast<int64_t>(rows.size());
  }
  if (outCount != nullptr) *outCount = count;
  return 1;
}

// Splits the reports of a type into pools by who made them and trims each to keep on its own, so
// that a busy source cannot push out the reports of another.
int KVX_SqlManager::TrimByMaker(uint32_t reportType, uint32_t keep, uint32_t keepId, uint32_t* outCount,
                                const std::atomic<int>* stop, std::atomic<uint32_t>* progress) {
  // Runs over all pools, and finish hands it out on every way back, failures included.
  uint32_t deleted = 0;
  auto finish = [&](int ok) {
    if (outCount != nullptr) *outCount = deleted;
    return ok;
  };
  auto stopped = [&] { return IsStopped() || (stop != nullptr && stop->load() != 0); };
  // One pool is trimmed to keep by store order (ids), never keepId: test
  // picks its rows, bound to mark when it takes one.
  auto trimPool = [&](const std::string& test, const std::string* mark) {
    // Serves the counts and the list alike, so each query has to keep this order: type, keepId,
    // then the mark.
    auto bind = [&](KVX_SqlStatement* statement) {
      return statement->BindInt64(1, reportType) && statement->BindInt64(2, keepId) &&
             (mark == nullptr || statement->BindText(3, mark->c_str()));
    };
    auto count = [&](const char* idTest, int64_t* out) {
      KVX_SqlStatement statement(this);
      const std::string sql = std::string("SELECT COUNT(*) FROM " KVX_SQL_TABLE_REPORTS
                                          " WHERE report_type = ? AND " KVX_SQL_LISTED_IDS " AND ") +
                              idTest + " AND " + test;
      *out = 0;
      return statement.Prepare(sql.c_str()) && bind(&statement) && statement.Execute() && statement.Fetch() &&
                     statement.GetInt64(1, out)
                 ? 1
                 : 0;
    };
    int64_t others = 0, held = 0;
    // keepId's row is counted within this pool only, so it takes a place in the pool it belongs to
    // and the others keep their full number.
    if (!count("report_id <> ?", &others) || !count("report_id = ?", &held)) return 0;
    const int64_t places = held > 0 ? static_cast<int64_t>(keep) - 1 : static_cast<int64_t>(keep);
    int64_t excess = others > places ? others - places : 0;
    while (excess > 0) {
      if (stopped()) {
        SetErrorText(nullptr, "Operation stopped");
        return 0;
      }
      // The lowest ids go first, whatever date the reports carry. An imported old report with a
      // new id therefore stays longer than its date suggests.
      const std::string sql = "SELECT report_id FROM " KVX_SQL_TABLE_REPORTS " WHERE report_type = ? AND "
                              KVX_SQL_LISTED_IDS " AND report_id <> ? AND " + test +
                              " ORDER BY report_id LIMIT " + std::to_string(std::min<int64_t>(excess, kTrimBatch));
      std::vector<uint32_t> ids;
      KVX_SqlStatement statement(this);
      if (!statement.Prepare(sql.c_str()) || !bind(&statement) || !statement.Execute()) return 0;
      while (statement.Fetch()) {
        int64_t id = 0;
        if (statement.GetInt64(1, &id) && id >= 0 && id < static_cast<int64_t>(KVX_NO_ID))
          ids.push_back(static_cast<uint32_t>(id));
      }
      if (statement.IsFailed()) return 0;
      if (ids.empty()) break;  // another writer deleted them meanwhile
      for (uint32_t id : ids) {
        if (stopped()) {
          SetErrorText(nullptr, "Operation stopped");
          return 0;
        }
        if (!DeleteReport(id)) return 0;
        ++deleted;
        if (progress != nullptr) progress->store(deleted);
      }
      // Lowered by the rows deleted, so the loop ends once the pool is down to its places or a
      // query finds nothing more.
      excess -= static_cast<int64_t>(ids.size());
    }
    return 1;
  };
  // A table that cannot take the column cannot tell whose a row is: every
  // row is one pool, by the order stored; said once.
  if (!m_makerColumn) {
    static std::atomic<bool> said{false};
    // exchange returns the earlier value, so only the first caller in the process gets false and
    // writes the warning, even with several threads here.
    if (!said.exchange(true))
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "Report Store: the reports database has no made_by column and cannot take one: \"Keep Last "
                 "Database Reports\" counts every row of it by the order stored, another server's runs and what "
                 "accounts that may not delete reports added among them.");
    // The test that is always true keeps the SQL in its usual shape and needs no mark.
    return finish(trimPool("1 = 1", nullptr));
  }
  // This server's runs and what was brought in by accounts that may delete
  // reports, by the order the database stored them; another server's runs
  // are its own to trim.
  if (!trimPool("(made_by IS NULL OR made_by = '' OR made_by = ?)", &m_maker)) return finish(0);
  // What each account that may not delete reports added, among its own adds.
  std::vector<std::string> accounts;
  {
    KVX_SqlStatement statement(this);
    // Marks that begin with "+" are those of accounts. The names are read to the end before any
    // pool is trimmed, so the deletions do not disturb this query.
    if (!statement.Prepare("SELECT DISTINCT made_by FROM " KVX_SQL_TABLE_REPORTS
                           " WHERE report_type = ? AND made_by LIKE '+%' ORDER BY made_by") ||
        !statement.BindInt64(1, reportType) || !statement.Execute())
      return finish(0);
    char text[256];
    while (statement.Fetch())
      if (statement.GetText(1, text, sizeof(text))) accounts.emplace_back(text);
    if (statement.IsFailed()) return finish(0);
  }
  // Each account has its own keep places: with keep 10, two accounts with 12 reports each lose 2
  // apiece.
  for (const std::string& account : accounts)
    if (!trimPool("made_by = ?", &account)) return finish(0);
  return finish(1);
}

// Looks for a stored report with the same type, date, time, host, label and input signature, and
// hands back its id. 0 means not found, but also an unreadable date or time or a failed query, so
// a caller that needs the difference has to look at the error text.
int KVX_SqlManager::IsReportExists(uint32_t reportType, const char* date, const char* time, const char* hostName,
                                   const char* label, const char* inputSignature, uint64_t instant,
                                   uint32_t* outId) {
  int64_t dateNumber = 0, timeNumber = 0;
  if (!IsConnected() || !DateToNumber(date, &dateNumber) || !TimeToNumber(time, &timeNumber)) return 0;
  // Two runs in one second differ in their exact time; a row without one
  // (stored before it was kept) is the same report on the rest.
  const bool exact = instant != 0 && instant <= static_cast<uint64_t>(INT64_MAX) && m_instantColumn;
  std::string sql = "SELECT report_id FROM " KVX_SQL_TABLE_REPORTS
                    " WHERE report_type = ? AND report_date = ? AND report_time = ? AND host_name = ?"
                    " AND label = ? AND input_signature = ?";
  // Adds the seventh parameter, which is bound below under the same flag; the two conditions must
  // stay alike.
  if (exact) sql += " AND (report_instant = ? OR report_instant IS NULL OR report_instant = 0)";
  // When several rows match, the one with the lowest id is the answer, so repeated calls agree.
  sql += " ORDER BY report_id";
  KVX_SqlStatement statement(this);
  if (!statement.Prepare(sql.c_str()) || !statement.BindInt64(1, reportType) || !statement.BindInt64(2, dateNumber) ||
      !statement.BindInt64(3, timeNumber) || !statement.BindText(4, hostName != nullptr ? hostName : "") ||
      !statement.BindText(5, label != nullptr ? label : "") ||
      !statement.BindText(6, inputSignature != nullptr ? inputSignature : "") ||
      (exact && !statement.BindInt64(7, static_cast<int64_t>(instant))) || !statement.Execute() ||
      !statement.Fetch())
    return 0;
  int64_t id = 0;
  // An id outside the range of reports counts as no match, since it could not be loaded or deleted
  // by that number.
  if (!statement.GetInt64(1, &id) || id < 0 || id >= static_cast<int64_t>(KVX_NO_ID)) return 0;
  if (outId != nullptr) *outId = static_cast<uint32_t>(id);
  return 1;
}
