#pragma once
// The ODBC driver manager (the reports database), opened at its first use: see
// libplinth/KVX_DlLibrary.h. Types come from the library's own header;
// calls go through the table.
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "libplinth/KVX_DlLibrary.h"

#define KVX_DL_ODBC_FUNCTIONS(X) \
  X(SQLAllocHandle)              \
  X(SQLBindParameter)            \
  X(SQLCancel)                   \
  X(SQLCloseCursor)              \
  X(SQLConnect)                  \
  X(SQLDisconnect)               \
  X(SQLEndTran)                  \
  X(SQLExecute)                  \
  X(SQLFetch)                    \
  X(SQLFreeHandle)               \
  X(SQLFreeStmt)                 \
  X(SQLGetData)                  \
  X(SQLGetDiagRec)               \
  X(SQLGetInfo)                  \
  X(SQLGetTypeInfo)              \
  X(SQLNumResultCols)            \
  X(SQLParamData)                \
  X(SQLPrepare)                  \
  X(SQLPutData)                  \
  X(SQLRowCount)                 \
  X(SQLSetConnectAttr)           \
  X(SQLSetEnvAttr)               \
  X(SQLSetStmtAttr)              \
  X(SQLTables)

struct tagKVX_DL_ODBC {
  KVX_DL_ODBC_FUNCTIONS(KVX_DL_MEMBER)
};

// The table, the library opened at the first call; null when it cannot
// be (*error, may be null, says why: "ODBC library cannot be loaded: ...").
const tagKVX_DL_ODBC* KVX_LoadOdbc(std::string* error = nullptr);
// The table for code that already holds an object of the library, which
// only a successful KVX_LoadOdbc gives.
const tagKVX_DL_ODBC& KVX_Odbc();
