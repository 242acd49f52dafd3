/*
 * Wraps one ODBC environment and at most one connection in it. The constructor loads the driver
 * manager and makes the environment, Connect opens a connection after dropping any earlier one,
 * and the other methods work on m_dbc. A transaction is autocommit switched off, tracked in
 * m_inTransaction. Failures leave their text in m_errorText and, where a driver gave one, the
 * SQLSTATE in m_sqlState. For a failed connect, helpers read the odbc.ini files and test the
 * database file, to add a cause the driver may not name.
 */
#include "libplinth/sql/KVX_SqlInterface.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "libplinth/KVX_DlOdbc.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/sql/KVX_SqlStatement.h"

namespace {

// SQLConnect takes SQLSMALLINT lengths; longer names cannot be passed whole.
constexpr size_t kMaxConnectText = 32767;

// SQL_SUCCESS_WITH_INFO means the call worked and left a notice, such as a text cut to the buffer,
// so it counts as success.
int Succeeded(SQLRETURN rc) { return (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) ? 1 : 0; }

void CopyError(char* errorText, uint32_t errorSize, const char* text) {
  if (errorText != nullptr && errorSize > 0) KVX_StrnCpy(errorText, text, errorSize);
}

// The driver's name for the database: case-insensitive prefix test.
int StartsWithNoCase(const char* text, const char* prefix) {
  // A text shorter than the prefix needs no length check: its terminating zero differs from the
  // prefix character and ends the loop. Letters are folded for ASCII only, so the locale has no
  // say.
  for (; *prefix != 0; ++text, ++prefix) {
    char a = *text, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return 0;
  }
  return 1;
}

std::string Trim(const std::string& text) {
  // "\r" is in the set for files with Windows line ends; getline has already taken the "\n".
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

int EqualNoCase(const std::string& a, const std::string& b) {
  // With equal lengths, the prefix test compares the whole text.
  return a.size() == b.size() && StartsWithNoCase(a.c_str(), b.c_str());
}

// The value of key in section of an ini file ("" when missing).
std::string IniValue(const std::string& file, const std::string& section, const std::string& key) {
  // A file that cannot be opened makes the first getline fail, so it gives "" like a missing key.
  std::ifstream in(file);
  std::string line;
  int inSection = 0;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t end = line.find(']');
      // For "[name]" end is 5 and substr(1, 4) gives "name". A header without "]" ends the section
      // before it, so its keys are not read as part of that one.
      inSection = end != std::string::npos && EqualNoCase(Trim(line.substr(1, end - 1)), section);
      continue;
    }
    // Splits at the first "=", so a value may contain more of them. The first matching key wins,
    // even with an empty value.
    const size_t equal = line.find('=');
    if (inSection && equal != std::string::npos && EqualNoCase(Trim(line.substr(0, equal)), key))
      return Trim(line.substr(equal + 1));
  }
  return {};
}

// The file a data source keeps its database in, as the driver manager looks
// the source up (the user's sources, then the system's); "" when it names
// no file.
std::string DatabaseFile(const char* dataSource) {
  std::string userIni;
  // ODBCINI names a file, while ODBCSYSINI below names a folder. An empty variable counts as not
  // set.
  if (const char* ini = getenv("ODBCINI"); ini != nullptr && ini[0] != 0) {
    userIni = ini;
  } else {
    // The driver manager takes the account's home, not $HOME.
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    // If the account lookup fails, userIni stays empty and the loop below skips it.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
      userIni = std::string(found->pw_dir) + "/.odbc.ini";
  }
  const char* sys = getenv("ODBCSYSINI");
  const std::string systemIni = std::string(sys != nullptr && sys[0] != 0 ? sys : "/etc") + "/odbc.ini";
  for (const std::string& file : {userIni, systemIni}) {
    if (file.empty()) continue;
    const std::string database = IniValue(file, dataSource, "Database");
    // The first file with a Database entry decides. A value such as "sales" does not start with
    // "/", so it is taken as no file, and the system file is not asked any more.
    if (!database.empty()) return database[0] == '/' ? database : std::string();
  }
  return {};
}

// Why the database file of a source cannot be opened ("" when it can, or
// the source names no file): the file, or the folder it would be made in.
std::string DatabaseFileProblem(const char* dataSource) {
  const std::string file = DatabaseFile(dataSource);
  if (file.empty()) return {};
  // Without O_CREAT the test makes no file. O_RDWR asks for reading and writing at once, and
  // O_NONBLOCK keeps the open from waiting on something like a pipe.
  const int fd = open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return {};
  }
  // A missing file is not yet a problem, since it could still be made; the folder decides that
  // below. Any other error is the answer.
  if (errno != ENOENT) return "the database file " + file + " cannot be opened (" + strerror(errno) + ")";
  // For "/var/x.db" this gives "/var". For "/x.db" the last slash is at 0, and a length of 1 keeps
  // "/" instead of an empty name. The path starts with "/", so a slash is always found.
  const std::string folder = file.substr(0, file.rfind('/') == 0 ? 1 : file.rfind('/'));
  struct stat st;
  if (stat(folder.c_str(), &st) != 0)
    return "the folder " + folder + " of the database file " + file + " cannot be opened (" + strerror(errno) + ")";
  if (!S_ISDIR(st.st_mode))
    return "the folder " + folder + " of the database file " + file + " is not a folder";
  // Making a file needs write and search rights on the folder. AT_EACCESS tests with the effective
  // user, the one that open uses.
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "the database file " + file + " cannot be made in the folder " + folder + " (" + strerror(errno) + ")";
  return {};
}

}  // namespace

// Call it between allocating the statement and running it. The timeout is passed as a number in
// the pointer argument, not as an address.
void KVX_SqlBoundStatement(void* stmt) {
  // Drivers that cannot bound a statement say so; it runs unbounded there
  // (a database file of this machine, not a host that may go silent).
  KVX_Odbc().SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                            reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(KVX_SQL_QUERY_TIMEOUT_S)), 0);
}

// The 32 is written into the text, while Connect tests KVX_SQL_MAX_DSN_BYTES; change them
// together.
std::string KVX_SqlDataSourceTooLong(const char* dataSource) {
  return "ODBC data source name is too long: " + std::to_string(dataSource != nullptr ? strlen(dataSource) : 0) +
         " bytes, where ODBC takes at most 32.";
}

// Finds out by really connecting with an empty user name, on an object of its own, so no
// connection of the caller is touched. On failure reason gets the error text. noSuchSource may be
// null.
int KVX_SqlConnectsWithoutUser(const char* dataSource, const char* password, char* reason, uint32_t size,
                               int* noSuchSource) {
  KVX_SqlInterface probe;
  if (noSuchSource != nullptr) *noSuchSource = 0;
  if (!probe.Connect(dataSource, "", password, reason, size)) {
    // IM002: the driver manager knows no data source of that name.
    if (noSuchSource != nullptr) *noSuchSource = strcmp(probe.GetSqlState(), "IM002") == 0;
    return 0;
  }
  probe.Disconnect();
  return 1;
}

// m_valid is set after every step has worked, and Connect refuses without it. If the library does
// not load, Connect reports m_loadError.
KVX_SqlInterface::KVX_SqlInterface() {
  const tagKVX_DL_ODBC* odbc = KVX_LoadOdbc(&m_loadError);
  if (odbc == nullptr) return;
  SQLHENV env = SQL_NULL_HENV;
  if (!Succeeded(odbc->SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return;
  // ODBC wants the version set before a connection handle is made. On failure env is freed here,
  // because the destructor frees just m_env, which is not set yet.
  if (!Succeeded(odbc->SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
    odbc->SQLFreeHandle(SQL_HANDLE_ENV, env);
    return;
  }
  m_env = env;
  m_valid = 1;
}

KVX_SqlInterface::~KVX_SqlInterface() {
  // The connection goes before the environment it belongs to; ODBC does not free an environment
  // that still has connections.
  Disconnect();
  if (m_env != nullptr) KVX_Odbc().SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

void KVX_SqlInterface::SetDriverName(const char* name) { KVX_StrnCpy(m_driverName, name, sizeof(m_driverName)); }
void KVX_SqlInterface::SetDbmsName(const char* name) { KVX_StrnCpy(m_dbmsName, name, sizeof(m_dbmsName)); }
void KVX_SqlInterface::SetDbmsVersion(const char* version) {
  KVX_StrnCpy(m_dbmsVersion, version, sizeof(m_dbmsVersion));
}

void KVX_SqlInterface::SetIdentifierQuote(const char* quote) {
  // A driver without identifier quoting answers with a space.
  const char* value = (quote == nullptr || quote[0] == ' ') ? "" : quote;
  KVX_StrnCpy(m_identifierQuote, value, sizeof(m_identifierQuote));
}

// An earlier connection is closed even if the new one then fails. Each failure returns 0 with its
// text in both m_errorText and errorText; on success errorText is "".
int KVX_SqlInterface::Connect(const char* dataSource, const char* user, const char* password, char* errorText,
                              uint32_t errorSize) {
  CopyError(errorText, errorSize, "");
  ClearError();
  Disconnect();
  if (!m_valid) {
    SetErrorText("KVX_SqlInterface::Connect",
                 m_loadError.empty() ? "ODBC environment cannot be created" : m_loadError.c_str());
    CopyError(errorText, errorSize, GetErrorText());
    return 0;
  }
  if (dataSource == nullptr || dataSource[0] == 0) {
    SetErrorText("KVX_SqlInterface::Connect", "no ODBC data source given");
    CopyError(errorText, errorSize, GetErrorText());
    return 0;
  }
  if (strlen(dataSource) > KVX_SQL_MAX_DSN_BYTES) {
    SetErrorText("KVX_SqlInterface::Connect", KVX_SqlDataSourceTooLong(dataSource).c_str());
    CopyError(errorText, errorSize, GetErrorText());
    return 0;
  }
  if (user == nullptr) user = "";
  if (password == nullptr) password = "";
  // The lengths are cast to a 16-bit signed type below, where 32768 would turn into -32768.
  if (strlen(dataSource) > kMaxConnectText || strlen(user) > kMaxConnectText ||
      strlen(password) > kMaxConnectText) {
    SetErrorText("KVX_SqlInterface::Connect", "data source, user or password too long");
    CopyError(errorText, errorSize, GetErrorText());
    return 0;
  }
  // Kept local until the connect succeeds, so m_dbc is either null or a live connection.
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!Succeeded(KVX_Odbc().SQLAllocHandle(SQL_HANDLE_DBC, m_env, &dbc))) {
    SetErrorText("KVX_SqlInterface::Connect", "ODBC connection handle cannot be created");
    CopyError(errorText, errorSize, GetErrorText());
    return 0;
  }
  // A host that accepts and never answers ends the connect at its bound.
  // Drivers that take no login timeout (a database file) say so; that is no
  // failure of the connect.
  KVX_Odbc().SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                               reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(KVX_SQL_LOGIN_TIMEOUT_S)), 0);
  // No lock is held over the connect: the driver manager serialises only
  // its own tables, and the one driver we ship that touches the process
  // locale while connecting (PostgreSQL's: setlocale(LC_CTYPE, "") to read
  // the encoding, after the server answered) sets it to the same value every
  // time, which frees no name another caller holds.
  const auto started = std::chrono::steady_clock::now();
  const SQLRETURN rc = KVX_Odbc().SQLConnect(
      dbc, (SQLCHAR*)dataSource, static_cast<SQLSMALLINT>(strlen(dataSource)), (SQLCHAR*)user,
      static_cast<SQLSMALLINT>(strlen(user)), (SQLCHAR*)password, static_cast<SQLSMALLINT>(strlen(password)));
  // The time tells a silent host from a quick refusal. With a bound of, say, 10 seconds, a failure
  // after 8.5 seconds or more gets the added text.
  const auto waited = std::chrono::steady_clock::now() - started;
  if (!Succeeded(rc)) {
    // Reads the driver's messages from dbc, so it must come before the handle is freed. It also
    // makes the report, so the additions below reach m_errorText and errorText but not that
    // report.
    SetError("KVX_SqlInterface::Connect", SQL_HANDLE_DBC, dbc);
    if (m_errorText.empty()) SetErrorText("KVX_SqlInterface::Connect", "cannot connect");
    // Drivers count the bound in whole seconds from the second they began:
    // one may end up to a second early.
    if (waited + std::chrono::milliseconds(1500) >= std::chrono::seconds(KVX_SQL_LOGIN_TIMEOUT_S))
      m_errorText += "; the database host did not answer within " + std::to_string(KVX_SQL_LOGIN_TIMEOUT_S) +
                     " seconds";
    // A driver that only says "connect failed" does not name the file.
    const std::string problem = DatabaseFileProblem(dataSource);
    if (!problem.empty()) m_errorText += "; " + problem;
    CopyError(errorText, errorSize, GetErrorText());
    KVX_Odbc().SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return 0;
  }
  m_dbc = dbc;
  m_inTransaction = 0;

  char text[KVX_NAME_SIZE];
  SQLSMALLINT length = 0;
  // None of these answers is required: a call that fails leaves its name as it was, and the
  // connect still counts.
  if (Succeeded(KVX_Odbc().SQLGetInfo(dbc, SQL_DRIVER_NAME, text, sizeof(text), &length))) SetDriverName(text);
  if (Succeeded(KVX_Odbc().SQLGetInfo(dbc, SQL_DBMS_NAME, text, sizeof(text), &length))) SetDbmsName(text);
  if (Succeeded(KVX_Odbc().SQLGetInfo(dbc, SQL_DBMS_VER, text, sizeof(text), &length))) SetDbmsVersion(text);
  // The double quote stands in when the driver does not answer; an answer of a space replaces it
  // with no quoting.
  SetIdentifierQuote("\"");
  if (Succeeded(KVX_Odbc().SQLGetInfo(dbc, SQL_IDENTIFIER_QUOTE_CHAR, text, sizeof(text), &length)))
    SetIdentifierQuote(text);
  // Prefixes, so text after the product name does not matter. Any other name, "MariaDB" for
  // example, gives KVX_SQL_SERVER_OTHER.
  if (StartsWithNoCase(m_dbmsName, "Microsoft SQL Server")) m_serverType = KVX_SQL_SERVER_MSSQL;
  else if (StartsWithNoCase(m_dbmsName, "MySQL")) m_serverType = KVX_SQL_SERVER_MYSQL;
  else m_serverType = KVX_SQL_SERVER_OTHER;
  return 1;
}

int KVX_SqlInterface::Disconnect() {
  if (m_dbc == nullptr) return 1;
  // ODBC refuses to disconnect while a transaction is open, so it is rolled back first. The order
  // is then disconnect, free the handle, clear m_dbc.
  if (m_inTransaction) Rollback();
  KVX_Odbc().SQLDisconnect(m_dbc);
  KVX_Odbc().SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
  m_dbc = nullptr;
  m_inTransaction = 0;
  return 1;
}

// For failures found here rather than by a driver. The SQLSTATE is cleared, so that an older one
// is not read together with the new text.
void KVX_SqlInterface::SetErrorText(const char* what, const char* text) {
  m_errorText = what != nullptr ? std::string(what) + ": " : std::string();
  m_errorText += text;
  m_sqlState[0] = 0;
  if (m_reportErrors) KVX_REPORT(KVX_LEVEL_ERROR, "%s", m_errorText.c_str());
}

// Call it right after the failed call, since the next call on the same handle replaces its
// messages. The result reads like "what: [08001] message; [state] message", or just "what" when
// the driver left none.
void KVX_SqlInterface::SetError(const char* what, int16_t handleType, void* handle) {
  m_errorText = what;
  m_sqlState[0] = 0;
  std::string records;
  // Records count from 1. At most 8 are read, and the loop ends earlier when there are no more.
  for (SQLSMALLINT record = 1; record <= 8; ++record) {
    // Five characters of SQLSTATE and the terminating zero.
    SQLCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc =
        KVX_Odbc().SQLGetDiagRec(handleType, handle, record, state, &nativeError, message, sizeof(message), &length);
    if (!Succeeded(rc)) break;
    // The first record's state is the one kept for callers such as KVX_SqlConnectsWithoutUser.
    if (record == 1) KVX_StrnCpy(m_sqlState, reinterpret_cast<char*>(state), sizeof(m_sqlState));
    if (!records.empty()) records += "; ";
    records += "[";
    records += reinterpret_cast<char*>(state);
    records += "] ";
    records += reinterpret_cast<char*>(message);
  }
  if (!records.empty()) {
    m_errorText += ": ";
    m_errorText += records;
  }
  if (m_reportErrors) KVX_REPORT(KVX_LEVEL_ERROR, "%s", m_errorText.c_str());
}

int KVX_SqlInterface::ExecuteSql(const char* sql) {
  // The statement lives for this one call.
  KVX_SqlStatement statement(this);
  return statement.ExecuteDirect(sql);
}

int KVX_SqlInterface::BeginTransaction() {
  if (m_dbc == nullptr) {
    SetErrorText("KVX_SqlInterface::BeginTransaction", "not connected");
    return 0;
  }
  // Transactions do not nest and are not counted: a second Begin returns 1, and the first Commit
  // ends the whole.
  if (m_inTransaction) return 1;
  SQLRETURN rc =
      KVX_Odbc().SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  if (!Succeeded(rc)) {
    SetError("KVX_SqlInterface::BeginTransaction", SQL_HANDLE_DBC, m_dbc);
    return 0;
  }
  m_inTransaction = 1;
  return 1;
}

// When the commit fails, m_inTransaction stays 1 and autocommit stays off, so the caller can still
// roll back; Disconnect would do so too. Without a transaction it returns 0 and sets no error
// text.
int KVX_SqlInterface::Commit() {
  if (m_dbc == nullptr || !m_inTransaction) return 0;
  SQLRETURN rc = KVX_Odbc().SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT);
  if (!Succeeded(rc)) {
    SetError("KVX_SqlInterface::Commit", SQL_HANDLE_DBC, m_dbc);
    return 0;
  }
  KVX_Odbc().SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  m_inTransaction = 0;
  return 1;
}

int KVX_SqlInterface::Rollback() {
  if (m_dbc == nullptr || !m_inTransaction) return 0;
  // Keep the failure that made the caller roll back as the error text.
  std::string error = m_errorText;
  char state[sizeof(m_sqlState)];
  memcpy(state, m_sqlState, sizeof(state));
  // Must come before autocommit is switched on, as ODBC commits open work at that switch.
  SQLRETURN rc = KVX_Odbc().SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
  KVX_Odbc().SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  // Unlike in Commit, the transaction counts as ended even if the driver reported a failure; the
  // return value carries that.
  m_inTransaction = 0;
  m_errorText = error;
  memcpy(m_sqlState, state, sizeof(state));
  return Succeeded(rc);
}

// The return value says whether the lookup worked, *exists what it found. A missing or empty name,
// one over 255 bytes or no connection returns 0 without a new error text.
int KVX_SqlInterface::IsTableExists(const char* table, int* exists) {
  if (exists != nullptr) *exists = 0;
  if (table == nullptr || table[0] == 0 || strlen(table) > 255) return 0;
  if (m_dbc == nullptr) return 0;
  SQLHSTMT stmt = nullptr;
  if (!Succeeded(KVX_Odbc().SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt))) {
    SetError("KVX_SqlInterface::IsTableExists", SQL_HANDLE_DBC, m_dbc);
    return 0;
  }
  KVX_SqlBoundStatement(stmt);
  SQLRETURN rc = KVX_Odbc().SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)table,
                                      static_cast<SQLSMALLINT>(strlen(table)), (SQLCHAR*)"TABLE", SQL_NTS);
  int result = 0;
  if (!Succeeded(rc)) {
    SetError("KVX_SqlInterface::IsTableExists", SQL_HANDLE_STMT, stmt);
  } else {
    result = 1;
    // Drivers may take the name as a pattern ("_" matches any character):
    // only an exact name counts.
    for (;;) {
      // Reads on to the last row even after a match. If a later fetch fails, the result is 0 while
      // *exists may already be 1, so look at the return value first.
      rc = KVX_Odbc().SQLFetch(stmt);
      if (rc == SQL_NO_DATA) break;
      if (!Succeeded(rc)) {
        SetError("KVX_SqlInterface::IsTableExists", SQL_HANDLE_STMT, stmt);
        result = 0;
        break;
      }
      char name[KVX_NAME_SIZE] = {};
      SQLLEN indicator = 0;
      // Column 3 of SQLTables is the table name. The comparison is case-sensitive, so "Users" does
      // not count as "users".
      if (Succeeded(KVX_Odbc().SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof(name), &indicator)) &&
          indicator != SQL_NULL_DATA && strcmp(name, table) == 0) {
        if (exists != nullptr) *exists = 1;
      }
    }
  }
  // Reached on success and failure alike, after SetError has read the messages from this handle.
  KVX_Odbc().SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return result;
}

// Gives the driver's own name for an ODBC type, from the first row of SQLGetTypeInfo. The buffer
// is emptied first, so it holds "" whenever 0 is returned. A type the driver does not list returns
// 0 without an error text.
int KVX_SqlInterface::GetTypeName(int16_t sqlType, char* buffer, uint32_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  if (m_dbc == nullptr || buffer == nullptr || size == 0) return 0;
  SQLHSTMT stmt = nullptr;
  if (!Succeeded(KVX_Odbc().SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt))) {
    SetError("KVX_SqlInterface::GetTypeName", SQL_HANDLE_DBC, m_dbc);
    return 0;
  }
  KVX_SqlBoundStatement(stmt);
  int result = 0;
  if (Succeeded(KVX_Odbc().SQLGetTypeInfo(stmt, sqlType)) && Succeeded(KVX_Odbc().SQLFetch(stmt))) {
    char name[KVX_NAME_SIZE] = {};
    SQLLEN indicator = 0;
    // Column 1 is the type name. A null or empty name counts as not found.
    if (Succeeded(KVX_Odbc().SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof(name), &indicator)) &&
        indicator != SQL_NULL_DATA && name[0] != 0) {
      KVX_StrnCpy(buffer, name, size);
      result = 1;
    }
  }
  KVX_Odbc().SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return result;
}
