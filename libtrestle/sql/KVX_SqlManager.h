#pragma once
// The reports database over one ODBC connection: its tables, and storing,
// finding, loading and deleting reports in it.
//
// Tables (made by Connect when missing, column types as the driver names them):
//   qv_reports      one row per report: id, type, status, date, time, texts, totals,
//                   the exact time (report_instant, added to a table made
//                   before it at the first connection; NULL or 0 in rows
//                   stored without it)
//                   and who stored it (made_by: the mark of the server
//                   whose run stored it; NULL or "" for a report brought
//                   in, and in rows stored before the column was added)
//   qv_report_data  the report file bytes of each report
//   rp_<id>_users   the file owners of report <id>
// and the index qv_reports_key on the duplicate check's columns.
// Table names are only ever built from numeric ids.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/sql/KVX_SqlInterface.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_SqlReportInfo;
class KVX_SqlStatement;
class KVX_UserList;

// Schema names of the tables ("rp_users" is the form of every owners table).
#define KVX_SQL_TABLE_REPORTS "qv_reports"
#define KVX_SQL_TABLE_REPORT_DATA "qv_report_data"
#define KVX_SQL_TABLE_USERS "rp_users"
// The index of qv_reports on what makes a report the same one (IsReportExists).
#define KVX_SQL_REPORT_KEY_INDEX "qv_reports_key"

// The largest report body a server stores: the most one value of either
// database the store runs on takes (PostgreSQL's bytea holds under 1 GiB,
// SQLite's default blob 10^9 bytes). A longer body is not a server's report.
constexpr uint64_t KVX_SQL_MAX_REPORT_BODY = 1ull << 30;

class KVX_SqlManager : public KVX_SqlInterface {
 public:
  KVX_SqlManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SqlManager() override;

  // Connects, then makes the tables that are missing. errorText as the base's.
  int Connect(const char* dataSource, const char* user, const char* password, char* errorText,
              uint32_t errorSize) override;

  KVP_Config* GetConfig() const { return m_config; }
  KVP_ConfigUser* GetUserConfig() const { return m_user; }
  KVX_ConfigObj* GetParams() const { return m_options; }

  uint32_t GetCurrentStatementId() const { return m_currentStatementId; }
  void SetCurrentStatementId(uint32_t id) { m_currentStatementId = id; }
  // Each returns the counter, then raises it by one.
  uint32_t GetNextGroupId() { return m_nextGroupId++; }
  uint32_t GetNextClassId() { return m_nextClassId++; }
  uint32_t GetNextSetId() { return m_nextSetId++; }
  uint32_t GetNextDirId() { return m_nextDirId++; }
  void SetNextGroupId(uint32_t id) { m_nextGroupId = id; }
  void SetNextClassId(uint32_t id) { m_nextClassId = id; }
  void SetNextSetId(uint32_t id) { m_nextSetId = id; }
  void SetNextDirId(uint32_t id) { m_nextDirId = id; }

  // The column list of a table ("" with a level 5 message for an unknown name).
  const char* GetTableSchema(const char* name);
  // The auto-increment clause of the server type ("" for other servers).
  const char* GetAutoIncrement() const;

  // Stores one report in one transaction: the row, the owners table and the
  // file bytes. requestedId KVX_NO_ID takes the highest id + 1, or the lowest
  // free id once the last one is taken (retried when another writer took it
  // first); another id must be free.
  int InsertReport(const KVX_SqlReportInfo* row, const KVX_UserList* users, const void* body, uint64_t bodySize,
                   uint32_t requestedId, uint32_t* outId);
  // The report file bytes of a report; 0 when there is no such report.
  int LoadReportBody(uint32_t reportId, std::string* body);
  // Writes the report file bytes of a report to fd a piece at a time, at
  // most KVX_SQL_MAX_REPORT_BODY of them: a longer body (another writer's)
  // is refused, before it is read where the database tells its length.
  // *outSize (may be null) is the bytes written. progress (when given) is
  // told, on the reading thread after each piece, the bytes written so far
  // and the length the database declared (never called when it tells none).
  using BodyProgress = std::function<void(uint64_t written, uint64_t length)>;
  int LoadReportBodyToFile(uint32_t reportId, int fd, uint64_t* outSize, const BodyProgress& progress = {});
  // The bound LoadReportBodyToFile holds (KVX_SQL_MAX_REPORT_BODY unless set).
  void SetReportBodyLimit(uint64_t limit) { m_bodyLimit = limit; }
  // 1 when the row, the bytes and the owners table of the report are gone
  // (also when there was no such report).
  int DeleteReport(uint32_t reportId);
  // Deletes every report of the type whose host name, label and report title
  // equal the given texts; "*" (or null) matches any value.
  int DeleteReports(uint32_t reportType, const char* hostName, const char* label, const char* title,
                    uint32_t* outCount);
  // Deletes reports of the type until keep are left, never keepId (the
  // report just stored); keep 0 keeps every report. With a maker mark set
  // (SetMaker), rows go by the order the database stored them (ids),
  // whatever the wall clock stamped on them, pool by pool: this server's
  // runs with the rows brought in by accounts that may delete reports; each
  // account that may not ("+<account>") among its own rows; another
  // server's runs are neither counted nor deleted. A table without the
  // made_by column tells no pools: every row counts, by id (said once in
  // the log). Without a mark every row counts and goes by the moment it
  // was made. They
  // go kTrimBatch at a time, each batch read by queries that return no more
  // rows than it deletes; stop (when given) nonzero, or the gate given up,
  // ends the work between two deletions ("Operation stopped"). *outCount
  // (when given) tells how many went, also when it fails or stops; progress
  // (when given) counts them as they go, for another thread to read. Each
  // deletion commits on its own.
  static constexpr int64_t kTrimBatch = 500;
  int TrimReports(uint32_t reportType, uint32_t keep, uint32_t keepId, uint32_t* outCount,
                  const std::atomic<int>* stop = nullptr, std::atomic<uint32_t>* progress = nullptr);
  // 1 with the first id of a report of the type with this date, time, host,
  // label and input signature, made at instant (the report's exact time; 0
  // when unknown): what makes a report the same one in a server's report
  // index too, so two analyses of different inputs (or labels), or two runs
  // in one second, are two reports. A row stored without its exact time
  // matches on the rest alone.
  int IsReportExists(uint32_t reportType, const char* date, const char* time, const char* hostName,
                     const char* label, const char* inputSignature, uint64_t instant, uint32_t* outId);
  // 1 when the reports table holds the exact time column (Connect adds it).
  int HasInstantColumn() const { return m_instantColumn; }
  // The mark of the server whose runs this connection stores (a text of at
  // most 255 bytes, cut to fit): InsertReport writes it to made_by and
  // TrimReports tells this server's runs by it. "" (the default): reports
  // stored are brought in.
  void SetMaker(const char* mark);
  // 1 when the reports table holds the made_by column (Connect adds it).
  int HasMakerColumn() const { return m_makerColumn; }
  // A gate another thread closes to give up a store: 0 open, 1 given up,
  // 2 committing. Given up (1), no transaction commits and no further
  // attempt starts (the error text says "Operation stopped"). A store's
  // commit takes the gate from 0 to 2 first and opens it again when the
  // commit fails, so the thread that gives up (by taking it from 0 to 1)
  // knows whether a commit was under way. Null, the default, never stops.
  static constexpr int kGateOpen = 0;
  static constexpr int kGateGivenUp = 1;
  static constexpr int kGateCommitting = 2;
  void SetStopFlag(std::atomic<int>* stop) { m_stop = stop; }
  int IsStopped() const { return m_stop != nullptr && m_stop->load() == kGateGivenUp ? 1 : 0; }

  // "rp_<id>_users"; the only way owners table names are made.
  static int BuildUserTableName(uint32_t reportId, char* buffer, size_t size);
  // 1 when table has exactly that form, with the id.
  static int ParseUserTableName(const char* table, uint32_t* reportId);
  // Date and time texts of a report ("2024/05/01" or "2024-05-01"; "13:05:09")
  // as the stored numbers: yyyymmdd and hhmmssmmm. 0 when they do not parse.
  static int DateToNumber(const char* text, int64_t* out);
  static int TimeToNumber(const char* text, int64_t* out);
  static void NumberToDate(int64_t value, tagKVX_DATE* date);
  static void NumberToTime(int64_t value, tagKVX_TIME* time);

 protected:
  int BuildSchemas();
  int CreateMissingTable(const char* table, const char* schemaName);
  // The index of the duplicate check's key; a database that cannot make it
  // still works (logged at debug level).
  void EnsureReportKeyIndex(const char* dataSource, int tableMade);
  // Adds the exact time column to a reports table made before it; a table
  // that cannot take it is still used, without exact times.
  void EnsureInstantColumn(const char* dataSource);
  void EnsureMakerColumn();
  // The trim of a server's store (a mark set), by ids, pool by pool; one
  // pool of every row when the table has no made_by column.
  int TrimByMaker(uint32_t reportType, uint32_t keep, uint32_t keepId, uint32_t* outCount,
                  const std::atomic<int>* stop, std::atomic<uint32_t>* progress);
  int InsertReportOnce(const KVX_SqlReportInfo* row, const KVX_UserList* users, const void* body, uint64_t bodySize,
                       uint32_t id);
  int WriteUserTable(const KVX_UserList* users, uint32_t reportId);
  int DropUserTable(uint32_t reportId);
  // Deletes each report; *outCount (when given) tells how many went.
  int DeleteReportIds(const std::vector<uint32_t>& ids, uint32_t* outCount);
  // The id the next report follows: the highest stored id a server can
  // give (0 for none), or, when that is the last one (another writer's row
  // may hold it), the id before the lowest free one.
  int GetHighestReportId(int64_t* out);

 private:
  // Executes the query of a report's body and fetches its row; 0 with
  // "no such report" when there is none.
  int FetchBodyRow(KVX_SqlStatement* statement, uint32_t reportId);
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  uint32_t m_currentStatementId = 0;
  uint32_t m_nextGroupId = 0;
  uint32_t m_nextClassId = 0;
  uint32_t m_nextSetId = 0;
  uint32_t m_nextDirId = 0;
  KVX_ConfigObj m_tableSchemas;
  int m_instantColumn = 0;
  int m_makerColumn = 0;
  std::string m_maker;
  std::string m_varcharType = "VARCHAR(260)";
  std::atomic<int>* m_stop = nullptr;
  uint64_t m_bodyLimit = KVX_SQL_MAX_REPORT_BODY;
  std::string m_numberType = "BIGINT";  // the driver's name of a 64-bit number
};
