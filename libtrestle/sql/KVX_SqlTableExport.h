#pragma once
// Rows appended to a table the user names, over one ODBC connection: the
// table is made when missing (an integer key the database fills, or, where
// the database has no such key, the highest id + 1), and every value travels
// as a bound parameter of one prepared INSERT reused for each row. The table
// name is checked and quoted; nothing runs for a name that fails the check.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVX_SqlInterface;
class KVX_SqlStatement;

// Column kinds: their SQL types follow the database.
enum KVX_SqlColumnKind : uint32_t {
  KVX_SQL_COL_TEXT = 0,  // VARCHAR(size)
  KVX_SQL_COL_DATETIME,  // "YYYY-MM-DD HH:MM:SS"
  KVX_SQL_COL_INT,
  KVX_SQL_COL_BIGINT,
  KVX_SQL_COL_FLOAT,
};

struct KVX_SqlColumn {
  const char* name;
  KVX_SqlColumnKind kind;
  uint32_t size;  // VARCHAR length of text columns
};

class KVX_SqlTableExport {
 public:
  // Why Open failed.
  enum Failure { kNone = 0, kBadName, kCreate, kPrepare };

  explicit KVX_SqlTableExport(KVX_SqlInterface* connection);
  ~KVX_SqlTableExport();
  KVX_SqlTableExport(const KVX_SqlTableExport&) = delete;
  KVX_SqlTableExport& operator=(const KVX_SqlTableExport&) = delete;

  // 1 for [A-Za-z_][A-Za-z0-9_]{0,127}.
  static int IsValidTableName(const char* name);

  // Checks the name, makes the table when missing and prepares the INSERT of
  // the columns (names are the caller's constants). Rows go into one
  // transaction that Finish commits.
  int Open(const char* table, const std::vector<KVX_SqlColumn>& columns);
  Failure GetFailure() const { return m_failure; }
  // The CREATE TABLE statement Open runs for a missing table.
  std::string BuildCreateSql(const char* table, const std::vector<KVX_SqlColumn>& columns) const;

  // Values of the current row, columns counted from 0 in Open's order.
  int SetText(uint32_t column, const char* text);
  int SetInt(uint32_t column, int64_t value);
  int SetDouble(uint32_t column, double value);
  // SQL NULL, typed as the column.
  int SetNull(uint32_t column);
  // An absolute time (100 ns since 1601) as "YYYY-MM-DD HH:MM:SS".
  int SetDateTime(uint32_t column, uint64_t absTime);
  // Inserts the current row and starts the next; 0 when the INSERT failed
  // (the connection's error text tells why).
  int AddRow();
  // Commits the rows; without it (or after a failed row) the destructor
  // rolls them back.
  int Finish();
  uint64_t GetRowCount() const { return m_rows; }

 private:
  enum KeyForm { kKeySqlServer, kKeyMySql, kKeySqlite, kKeyPostgres, kKeyPlain };
  KeyForm GetKeyForm() const;
  std::string Quote(const char* name) const;
  int StartRow();

  KVX_SqlInterface* m_connection;
  std::unique_ptr<KVX_SqlStatement> m_insert;
  std::vector<KVX_SqlColumnKind> m_kinds;  // of the open INSERT's columns
  Failure m_failure = kNone;
  uint32_t m_firstParam = 1;  // 2 when the id is bound
  int64_t m_nextId = 0;
  uint64_t m_rows = 0;
  int m_rowStarted = 0;
  int m_open = 0;
};
