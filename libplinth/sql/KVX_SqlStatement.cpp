/*
 * Drives one ODBC statement handle through prepare, bind, execute, fetch and column reads. Bound
 * values sit in heap-allocated bindings owned by the statement, since the driver takes only their
 * addresses and reads them at execution. Binary parameters are streamed to the driver inside
 * Execute, and binary columns come back piece by piece through a sink. Execute sets m_cursorOpen
 * when the result has columns, and Fetch depends on it. Fail marks the statement failed and hands
 * its diagnostics to the connection, which is held as a plain pointer and so must outlive the
 * statement.
 */
#include "libplinth/sql/KVX_SqlStatement.h"

#include <algorithm>
#include <cstring>

#include "libplinth/KVX_DlOdbc.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/sql/KVX_SqlInterface.h"

namespace {

// Long values move in pieces of this size, so neither side needs one buffer
// of the whole value inside the driver call.
constexpr size_t kChunkSize = 64 * 1024;

// SQL_NO_DATA and SQL_NEED_DATA do not count as success, so callers for which they are normal
// outcomes test them separately.
int Succeeded(SQLRETURN rc) { return (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) ? 1 : 0; }

}  // namespace

// Storage the driver reads at SQLExecute, not at bind time. It is held through unique_ptr so that
// its address stays the same when m_bindings grows and moves its elements.
struct KVX_SqlStatement::Binding {
  int64_t number = 0;
  double real = 0;
  std::string text;
  const void* data = nullptr;  // binary value sent at execution
  uint64_t size = 0;
  // Text length in bytes, 0 for numbers, SQL_NULL_DATA for NULL, or the data-at-execution code for
  // binary values.
  SQLLEN indicator = 0;
};

// On failure m_stmt stays null, which IsValid reports and the other methods check before they
// touch the driver.
KVX_SqlStatement::KVX_SqlStatement(KVX_SqlInterface* connection) : m_connection(connection) {
  if (connection == nullptr || connection->GetConnection() == nullptr) return;
  SQLHSTMT stmt = nullptr;
  if (!Succeeded(KVX_Odbc().SQLAllocHandle(SQL_HANDLE_STMT, connection->GetConnection(), &stmt))) {
    // No statement handle exists yet, so the diagnostics are read from the connection handle.
    connection->SetError("KVX_SqlStatement", SQL_HANDLE_DBC, connection->GetConnection());
    return;
  }
  KVX_SqlBoundStatement(stmt);
  m_stmt = stmt;
}

KVX_SqlStatement::~KVX_SqlStatement() {
  if (m_stmt != nullptr) KVX_Odbc().SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
}

// Returns 0 so that a caller can record the failure and leave in one return statement.
int KVX_SqlStatement::Fail(const char* what) {
  m_failed = 1;
  if (m_connection != nullptr && m_stmt != nullptr) m_connection->SetError(what, SQL_HANDLE_STMT, m_stmt);
  return 0;
}

void KVX_SqlStatement::DropBindings() {
  if (m_stmt == nullptr) return;
  if (m_cursorOpen) KVX_Odbc().SQLCloseCursor(m_stmt);
  m_cursorOpen = 0;
  // The driver must forget the parameter addresses before the bindings are freed, or it would keep
  // pointers into released memory.
  KVX_Odbc().SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
  m_bindings.clear();
}

int KVX_SqlStatement::Prepare(const char* sql) {
  if (m_stmt == nullptr || sql == nullptr) return 0;
  DropBindings();
  m_failed = 0;
  if (!Succeeded(KVX_Odbc().SQLPrepare(m_stmt, (SQLCHAR*)sql, SQL_NTS))) return Fail("KVX_SqlStatement::Prepare");
  return 1;
}

int KVX_SqlStatement::BindInt64(uint16_t index, int64_t value) {
  if (m_stmt == nullptr || index == 0) return 0;
  auto binding = std::make_unique<Binding>();
  binding->number = value;
  binding->indicator = 0;
  SQLRETURN rc = KVX_Odbc().SQLBindParameter(m_stmt, index, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                             &binding->number, 0, &binding->indicator);
  if (!Succeeded(rc)) return Fail("KVX_SqlStatement::BindInt64");
  // Kept only once the driver has accepted the address. Binding the same index again adds a second
  // entry; the older one stays until ResetParams or Prepare.
  m_bindings.push_back(std::move(binding));
  return 1;
}

int KVX_SqlStatement::BindDouble(uint16_t index, double value) {
  if (m_stmt == nullptr || index == 0) return 0;
  auto binding = std::make_unique<Binding>();
  binding->real = value;
  binding->indicator = 0;
  SQLRETURN rc = KVX_Odbc().SQLBindParameter(m_stmt, index, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                             &binding->real, 0, &binding->indicator);
  if (!Succeeded(rc)) return Fail("KVX_SqlStatement::BindDouble");
  m_bindings.push_back(std::move(binding));
  return 1;
}

int KVX_SqlStatement::BindNull(uint16_t index, NullType type) {
  if (m_stmt == nullptr || index == 0) return 0;
  auto binding = std::make_unique<Binding>();
  binding->indicator = SQL_NULL_DATA;
  SQLSMALLINT valueType = SQL_C_CHAR;
  SQLSMALLINT sqlType = SQL_VARCHAR;
  // A character parameter needs a nonzero column size even though no text is sent; the numeric
  // types ignore it and pass 0.
  SQLULEN columnSize = 1;
  void* value = &binding->number;
  if (type == kNullInteger) {
    valueType = SQL_C_SBIGINT;
    sqlType = SQL_BIGINT;
    columnSize = 0;
  } else if (type == kNullReal) {
    valueType = SQL_C_DOUBLE;
    sqlType = SQL_DOUBLE;
    columnSize = 0;
    value = &binding->real;
  }
  SQLRETURN rc = KVX_Odbc().SQLBindParameter(m_stmt, index, SQL_PARAM_INPUT, valueType, sqlType, columnSize, 0, value,
                                             0, &binding->indicator);
  if (!Succeeded(rc)) return Fail("KVX_SqlStatement::BindNull");
  m_bindings.push_back(std::move(binding));
  return 1;
}

// Unlike DropBindings this leaves an open cursor alone; Execute closes it before the next run.
int KVX_SqlStatement::ResetParams() {
  if (m_stmt == nullptr) return 0;
  KVX_Odbc().SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
  m_bindings.clear();
  return 1;
}

int KVX_SqlStatement::BindText(uint16_t index, const char* text) {
  if (m_stmt == nullptr || index == 0) return 0;
  auto binding = std::make_unique<Binding>();
  // A null pointer is stored as the empty string, not as SQL NULL; BindNull is the way to send
  // NULL.
  binding->text = text != nullptr ? text : "";
  binding->indicator = static_cast<SQLLEN>(binding->text.size());
  // For "abc" the indicator is 3, the column size 3 and the buffer length 4 with the terminator.
  // For "" they are 0, 1 and 1, as a column size of 0 may be refused.
  SQLULEN columnSize = std::max<SQLULEN>(binding->text.size(), 1);
  SQLRETURN rc = KVX_Odbc().SQLBindParameter(m_stmt, index, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, columnSize, 0,
                                             binding->text.data(), static_cast<SQLLEN>(binding->text.size() + 1),
                                             &binding->indicator);
  if (!Succeeded(rc)) return Fail("KVX_SqlStatement::BindText");
  m_bindings.push_back(std::move(binding));
  return 1;
}

int KVX_SqlStatement::BindBinary(uint16_t index, const void* data, uint64_t size) {
  if (m_stmt == nullptr || index == 0 || (data == nullptr && size != 0)) return 0;
  auto binding = std::make_unique<Binding>();
  binding->data = data;
  binding->size = size;
  // Encodes the size as a negative code that makes SQLExecute ask for the bytes later instead of
  // reading them from a bound buffer.
  binding->indicator = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(size));
  // The parameter's value pointer is the token SQLParamData hands back.
  SQLRETURN rc = KVX_Odbc().SQLBindParameter(m_stmt, index, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                             std::max<SQLULEN>(size, 1), 0, binding.get(), 0, &binding->indicator);
  if (!Succeeded(rc)) return Fail("KVX_SqlStatement::BindBinary");
  m_bindings.push_back(std::move(binding));
  return 1;
}

int KVX_SqlStatement::Execute() {
  if (m_stmt == nullptr) return 0;
  // ODBC refuses to execute a statement again while its cursor is open.
  if (m_cursorOpen) {
    KVX_Odbc().SQLCloseCursor(m_stmt);
    m_cursorOpen = 0;
  }
  m_failed = 0;
  SQLRETURN rc = KVX_Odbc().SQLExecute(m_stmt);
  // With binary parameters SQLExecute answers SQL_NEED_DATA. Each SQLParamData call then either
  // names the next parameter to send or, once all are sent, runs the statement and returns its
  // final result, which is checked after the loop.
  while (rc == SQL_NEED_DATA) {
    SQLPOINTER token = nullptr;
    rc = KVX_Odbc().SQLParamData(m_stmt, &token);
    if (rc != SQL_NEED_DATA) break;
    const Binding* binding = static_cast<const Binding*>(token);
    const char* bytes = static_cast<const char*>(binding->data);
    uint64_t left = binding->size;
    // An empty value still needs one SQLPutData call of length 0, so that the driver gets an empty
    // value for the parameter.
    if (left == 0) {
      if (!Succeeded(KVX_Odbc().SQLPutData(m_stmt, const_cast<char*>(""), 0))) return Fail("KVX_SqlStatement::Execute");
    }
    while (left > 0) {
      // A value of 150000 bytes goes out as 65536, 65536 and 18928.
      size_t piece = static_cast<size_t>(std::min<uint64_t>(left, kChunkSize));
      if (!Succeeded(KVX_Odbc().SQLPutData(m_stmt, const_cast<char*>(bytes), static_cast<SQLLEN>(piece)))) {
        KVX_Odbc().SQLCancel(m_stmt);
        return Fail("KVX_SqlStatement::Execute");
      }
      bytes += piece;
      left -= piece;
    }
  }
  // SQL_NO_DATA: a searched UPDATE or DELETE that touched no row.
  if (!Succeeded(rc) && rc != SQL_NO_DATA) return Fail("KVX_SqlStatement::Execute");
  SQLSMALLINT columns = 0;
  // An UPDATE or DDL statement has no result columns, so no cursor is marked open and Fetch
  // returns 0 without calling the driver.
  if (Succeeded(KVX_Odbc().SQLNumResultCols(m_stmt, &columns)) && columns > 0) m_cursorOpen = 1;
  return 1;
}

int KVX_SqlStatement::ExecuteDirect(const char* sql) {
  if (!Prepare(sql)) return 0;
  return Execute();
}

int KVX_SqlStatement::Fetch() {
  if (m_stmt == nullptr || !m_cursorOpen) return 0;
  SQLRETURN rc = KVX_Odbc().SQLFetch(m_stmt);
  // The end of the rows leaves m_failed as it was, which lets a caller tell it from an error
  // through IsFailed.
  if (rc == SQL_NO_DATA) return 0;
  if (!Succeeded(rc)) return Fail("KVX_SqlStatement::Fetch");
  return 1;
}

int KVX_SqlStatement::GetInt64(uint16_t column, int64_t* value, int* isNull) {
  // Outputs are cleared first, so a failed read leaves 0 in them and not the value of an earlier
  // row.
  if (value != nullptr) *value = 0;
  if (isNull != nullptr) *isNull = 0;
  if (m_stmt == nullptr) return 0;
  SQLBIGINT number = 0;
  SQLLEN indicator = 0;
  if (!Succeeded(KVX_Odbc().SQLGetData(m_stmt, column, SQL_C_SBIGINT, &number, sizeof(number), &indicator)))
    return Fail("KVX_SqlStatement::GetInt64");
  if (indicator == SQL_NULL_DATA) {
    if (isNull != nullptr) *isNull = 1;
    return 1;
  }
  if (value != nullptr) *value = number;
  return 1;
}

int KVX_SqlStatement::GetText(uint16_t column, char* buffer, size_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  if (m_stmt == nullptr || buffer == nullptr || size == 0) return 0;
  // Read whole (texts of the store are short), then cut at a character
  // boundary: the driver would cut in the middle of one.
  std::string text;
  // Each piece holds up to 1023 bytes and a terminator: a text of 2500 bytes arrives as 1023, 1023
  // and 454. With size 100 the loop ends after the first piece.
  char piece[1024];
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = KVX_Odbc().SQLGetData(m_stmt, column, SQL_C_CHAR, piece, sizeof(piece), &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) return Fail("KVX_SqlStatement::GetText");
    if (indicator == SQL_NULL_DATA) break;
    // The indicator may give the length still to come, which can exceed this piece, so the bytes
    // are counted up to the terminator.
    size_t got = strnlen(piece, sizeof(piece));
    text.append(piece, got);
    if (rc == SQL_SUCCESS) break;
    if (text.size() > size + 4) break;  // enough to cut at a boundary
  }
  KVX_StrnCpy(buffer, text.c_str(), size);
  return 1;
}

int KVX_SqlStatement::GetBinary(uint16_t column, std::string* out, uint64_t limit) {
  if (out == nullptr) return 0;
  out->clear();
  const int ok = GetBinaryPieces(column, limit, [out](const char* data, size_t size) {
    out->append(data, size);
    return 1;
  });
  // A failure midway may have appended some pieces already; the caller gets an empty string, not a
  // partial value.
  if (!ok) out->clear();
  return ok;
}

int KVX_SqlStatement::GetBinaryPieces(uint16_t column, uint64_t limit,
                                      const std::function<int(const char* data, size_t size)>& sink) {
  if (m_stmt == nullptr) return 0;
  std::vector<char> piece(kChunkSize);
  uint64_t total = 0;
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = KVX_Odbc().SQLGetData(m_stmt, column, SQL_C_BINARY, piece.data(), static_cast<SQLLEN>(piece.size()),
                                         &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) return Fail("KVX_SqlStatement::GetBinary");
    if (indicator == SQL_NULL_DATA) break;
    // The indicator is the length left before this call, not the bytes delivered. For 150000 bytes
    // it reads 150000, 84464 and 18928, while got is 65536, 65536 and 18928.
    size_t got = (indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(piece.size()))
                     ? piece.size()
                     : static_cast<size_t>(indicator);
    // A value the driver says is longer than allowed is refused before
    // any more of it is read.
    if (total + got > limit || (indicator != SQL_NO_TOTAL && static_cast<uint64_t>(indicator) > limit - total)) {
      // With a limit of 100000, a value announced as 150000 bytes stops here before sink sees
      // anything. If the driver gives no total, sink gets the first 65536 bytes and the second
      // piece is refused.
      m_failed = 1;
      m_connection->SetErrorText("KVX_SqlStatement::GetBinary", "value longer than allowed");
      return 0;
    }
    // The check above keeps total within limit, so limit - total cannot wrap below zero.
    total += got;
    // A stop by sink marks the statement failed but writes no error text here. For a NULL column
    // sink is not called and the result is still 1.
    if (!sink(piece.data(), got)) {
      m_failed = 1;
      return 0;
    }
    if (rc == SQL_SUCCESS) break;
  }
  return 1;
}

int64_t KVX_SqlStatement::GetRowCount() {
  if (m_stmt == nullptr) return -1;
  SQLLEN rows = -1;
  if (!Succeeded(KVX_Odbc().SQLRowCount(m_stmt, &rows))) return -1;
  return rows;
}

// Keeps the prepared statement and its bindings, so Execute can run again. Calling it with no open
// cursor does nothing and returns 1.
int KVX_SqlStatement::CloseCursor() {
  if (m_stmt == nullptr) return 0;
  if (m_cursorOpen) KVX_Odbc().SQLCloseCursor(m_stmt);
  m_cursorOpen = 0;
  return 1;
}
