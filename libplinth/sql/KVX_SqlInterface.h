#pragma once
// One ODBC connection (unixODBC, loaded when the first object is made). The
// data source, user and password go to SQLConnect as they are: no connection
// string is ever built from them, and the password is never written into an
// error text or a log line. Values of statements are always bound
// (KVX_SqlStatement), never pasted into SQL.
// An object is used by one thread at a time; objects of different threads
// connect and work at once (no lock of the process is held over a connect).
// Every connect and every statement has a bound: a database host that
// accepts and never answers, or a table another writer keeps locked, ends
// the wait with an error instead of holding the caller for good.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

// Server types: they pick the auto-increment clause of table schemas.
constexpr uint32_t KVX_SQL_SERVER_MSSQL = 0;
constexpr uint32_t KVX_SQL_SERVER_MYSQL = 1;
constexpr uint32_t KVX_SQL_SERVER_OTHER = 2;

class KVX_SqlStatement;

// The bound of a connect (the driver's login timeout; the PostgreSQL driver
// makes it the connect_timeout of its connection) and of one statement (its
// query timeout; the PostgreSQL driver makes it the statement_timeout).
constexpr uint32_t KVX_SQL_LOGIN_TIMEOUT_S = 10;
constexpr uint32_t KVX_SQL_QUERY_TIMEOUT_S = 120;

// Gives a new statement handle its bound (KVX_SQL_QUERY_TIMEOUT_S).
void KVX_SqlBoundStatement(void* stmt);

// ODBC's own limit of a data source name (SQL_MAX_DSN_LENGTH, in bytes): a
// longer name reaches no driver, so it is refused as too long, never tried.
constexpr size_t KVX_SQL_MAX_DSN_BYTES = 32;
// "ODBC data source name is too long: ..." for a name over that limit.
std::string KVX_SqlDataSourceTooLong(const char* dataSource);

// A data source set up without a user name: taken only when its driver
// connects without one (SQLite takes no login). 1 when it does; else 0 with
// the driver's reason in reason (cut to size). password may be empty.
int KVX_SqlConnectsWithoutUser(const char* dataSource, const char* password, char* reason, uint32_t size,
                               int* noSuchSource = nullptr);

class KVX_SqlInterface : public KVX_Object {
 public:
  KVX_SqlInterface();
  ~KVX_SqlInterface() override;
  KVX_SqlInterface(const KVX_SqlInterface&) = delete;
  KVX_SqlInterface& operator=(const KVX_SqlInterface&) = delete;

  int IsValid() const { return m_valid; }

  // Connects (a connected object first disconnects). On failure errorText
  // (may be null) receives the driver's diagnostics, cut to errorSize, and,
  // for a source whose database is a file (SQLite), why that file or its
  // folder cannot be opened.
  // Driver, DBMS name and version and the server type are read on success.
  virtual int Connect(const char* dataSource, const char* user, const char* password, char* errorText,
                      uint32_t errorSize);
  int Disconnect();
  int IsConnected() const { return m_dbc != nullptr ? 1 : 0; }

  uint32_t GetServerType() const { return m_serverType; }
  void SetServerType(uint32_t type) { m_serverType = type; }
  const char* GetDriverName() const { return m_driverName; }
  void SetDriverName(const char* name);
  const char* GetDbmsName() const { return m_dbmsName; }
  void SetDbmsName(const char* name);
  // The character that quotes identifiers ("" when the driver has none).
  const char* GetIdentifierQuote() const { return m_identifierQuote; }
  void SetIdentifierQuote(const char* quote);
  const char* GetDbmsVersion() const { return m_dbmsVersion; }
  void SetDbmsVersion(const char* version);
  // When set, failures are also reported at level 5 (always with the text of
  // the last error).
  int GetReportErrors() const { return m_reportErrors; }
  void SetReportErrors(int report) { m_reportErrors = report; }

  // Runs one statement that takes no values and returns no rows (DDL).
  int ExecuteSql(const char* sql);
  // Autocommit is on outside transactions; Begin turns it off until Commit
  // or Rollback.
  int BeginTransaction();
  int Commit();
  int Rollback();
  int IsInTransaction() const { return m_inTransaction; }
  // *exists 1 when a table of that exact name is there (SQLTables).
  int IsTableExists(const char* table, int* exists);
  // The driver's name for an ODBC SQL type (SQLGetTypeInfo, first row).
  // 0 when the driver has none.
  int GetTypeName(int16_t sqlType, char* buffer, uint32_t size);

  // The diagnostics of the last failure ("" when none).
  const char* GetErrorText() const { return m_errorText.c_str(); }
  void ClearError() { m_errorText.clear(); m_sqlState[0] = 0; }
  // SQLSTATE of the last failure's first record ("" when none).
  const char* GetSqlState() const { return m_sqlState; }

 protected:
  friend class KVX_SqlStatement;

  // Takes the diagnostic records of handle (SQL_HANDLE_DBC, SQL_HANDLE_STMT)
  // as the error text: "what: [state] message; ...".
  void SetError(const char* what, int16_t handleType, void* handle);
  // what names who failed, for a failure of the code ("what: text"); null
  // for what is no failure of a function, such as a stop (text alone).
  void SetErrorText(const char* what, const char* text);
  void* GetConnection() const { return m_dbc; }

 private:
  int m_valid = 0;
  std::string m_loadError;  // why the ODBC library could not be loaded
  void* m_env = nullptr;
  void* m_dbc = nullptr;
  int m_inTransaction = 0;
  uint32_t m_serverType = KVX_SQL_SERVER_OTHER;
  char m_driverName[KVX_NAME_SIZE] = {};
  char m_dbmsName[KVX_NAME_SIZE] = {};
  char m_dbmsVersion[KVX_NAME_SIZE] = {};
  char m_identifierQuote[4] = "\"";
  int m_reportErrors = 0;
  std::string m_errorText;
  char m_sqlState[6] = {};
};
