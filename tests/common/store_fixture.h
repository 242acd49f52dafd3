#pragma once
// Helpers for the report store tests: small reports with owners, a store
// configuration on a private folder, and the reports database backends
// (SQLite in a private odbc.ini, PostgreSQL when QV_TEST_PG_DSN names a data
// source).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVX_SizeConfigUser;
class KVX_SizeReport;
class KVX_SizeReportManager;

struct QvReportSpec {
  std::string host = "srv-01";
  std::string label = "nightly";
  std::string signature = "sig-a";
  std::string description = "/data";
  std::string command = "Nightly";
  std::string title = "Disk Space Analysis Report";
  std::string date = "2024/05/01";
  std::string time = "10:00:00";
  uint64_t absTime = 0;
  // Owners with their file counts; each owner gets that many 100-byte files.
  std::vector<std::pair<std::string, uint32_t>> owners = {{"alice", 2}, {"bob", 1}};
};

// A report with a small tree whose files belong to the owners listed in spec.
void QvMakeReport(KVX_SizeReport* report, const QvReportSpec& spec);

// Stores a report made from spec through AddReport; its id, or 4294967295.
uint32_t QvAddReport(KVX_SizeReportManager* manager, const QvReportSpec& spec = QvReportSpec());

// A user configuration whose reports folder is <folder>/reports.
class QvStoreConfig {
 public:
  explicit QvStoreConfig(const std::string& folder);
  ~QvStoreConfig();
  QvStoreConfig(const QvStoreConfig&) = delete;
  QvStoreConfig& operator=(const QvStoreConfig&) = delete;
  KVX_SizeConfigUser* User() { return m_user.get(); }
  std::string ReportsDir() const;

 private:
  std::unique_ptr<KVX_SizeConfigUser> m_user;
};

// One reports database for a test. SQLite: a private odbc.ini with the data
// source "QvTestLite<n>" on <folder>/reports.db and ODBCINI pointing at it.
// PostgreSQL: the data source of QV_TEST_PG_DSN with the environment's
// ODBCINI, held by one test at a time across processes. ODBCINI comes back
// afterwards.
class QvSqlBackend {
 public:
  enum Kind { kSqlite, kPostgres };
  QvSqlBackend(Kind kind, const std::string& folder);
  ~QvSqlBackend();
  QvSqlBackend(const QvSqlBackend&) = delete;
  QvSqlBackend& operator=(const QvSqlBackend&) = delete;

  const std::string& Dsn() const { return m_dsn; }
  const char* User() const { return m_user.c_str(); }
  const char* Password() const { return m_password.c_str(); }
  // Points the configuration's ODBC settings at this database and enables it.
  void Configure(KVX_SizeConfigUser* user) const;
  // Drops every table the store made (PostgreSQL keeps its database).
  void DropStoreTables();
  // Rows written with SQL alone, as another writer of a shared database
  // would (the store's tables must exist): count report rows of the disk
  // space type from firstId up, all with that label, and a body of size
  // bytes (not a report) for the report of an id.
  bool PlantReportRows(int64_t firstId, uint32_t count, const std::string& label = "planted") const;
  bool PlantReportBody(int64_t id, uint64_t size) const;

  // "" when the backend can run, else why the test is skipped.
  static std::string SkipReason(Kind kind);
  static const char* Name(Kind kind) { return kind == kSqlite ? "SQLite" : "PostgreSQL"; }

 private:
  Kind m_kind;
  std::string m_dsn;
  std::string m_user;
  std::string m_password;
  std::string m_oldIni;
  bool m_hadIni = false;
  int m_lockFd = -1;
};
