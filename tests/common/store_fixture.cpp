#include "store_fixture.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "libplinth/KVX_Time.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"

// The ODBC driver manager keeps its parsed odbc.ini for the life of the
// process, in a library the drivers load and unload, and the PostgreSQL
// driver keeps a block per process: neither is a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libodbcinst.so\n"
         "leak:libodbc.so\n"
         "leak:psqlodbcw.so\n";
}

namespace {

const char kSqliteDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// Keeps the driver manager's helper library mapped until exit, so the leak
// checker can name it.
void PinOdbcLibraries() {
  static const bool pinned = [] {
    dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    return true;
  }();
  (void)pinned;
}

void SaveEnv(const char* name, std::string* value, bool* had) {
  const char* v = getenv(name);
  *had = v != nullptr;
  if (v != nullptr) *value = v;
}

void RestoreEnv(const char* name, const std::string& value, bool had) {
  if (had) setenv(name, value.c_str(), 1);
  else unsetenv(name);
}

// The moment a report of that date and time was made, the texts read as
// UTC (2024-05-01 10:00:00 when they do not read as a time): its exact time
// orders it as its texts do.
uint64_t MadeAt(const std::string& date, const std::string& time) {
  struct tm parts = {};
  if (sscanf(date.c_str(), "%d%*c%d%*c%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday) != 3 ||
      sscanf(time.c_str(), "%d:%d:%d", &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 3)
    return KVX_UnixToAbsTime(1714557600, 0);
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return KVX_UnixToAbsTime(timegm(&parts), 0);
}

}  // namespace

void QvMakeReport(KVX_SizeReport* report, const QvReportSpec& spec) {
  report->ClearAll();
  report->SetHostName(spec.host.c_str());
  report->SetLabel(spec.label.c_str());
  report->SetInputSignature(spec.signature.c_str());
  report->SetInputDescription(spec.description.c_str());
  report->SetCommandName(spec.command.c_str());
  report->SetReportTitle(spec.title.c_str());
  report->SetDate(spec.date.c_str());
  report->SetTime(spec.time.c_str());
  report->SetAbsTime(spec.absTime != 0 ? spec.absTime : MadeAt(spec.date, spec.time));
  report->SetUserName("admin");
  report->SetProcessStatus(1);
  report->SetReportStatus(1);
  report->SetShowUsers(1);
  tagKVX_FILE_DATE dates = {report->GetAbsTime(), report->GetAbsTime(), report->GetAbsTime()};
  KVX_SizeTree* input = nullptr;
  report->AddTreeDir(nullptr, spec.description.empty() ? "/data" : spec.description.c_str(), &dates, 0x10, 0, 0,
                     &input);
  uint32_t files = 0;
  for (const auto& owner : spec.owners) {
    KVX_UserInfo* info = nullptr;
    report->GetUserList()->AddUser(owner.first.c_str(), &info);
    for (uint32_t i = 0; i < owner.second; ++i) {
      std::string name = owner.first + "-" + std::to_string(i) + ".dat";
      report->AddTreeFile(input, name.c_str(), 100, &dates, 0x20, info->GetUserId(), 0);
      info->AddFile(100);
      ++files;
    }
  }
  report->UpdateTotals();
  report->SetTotalDirs(1);
  report->SetTotalFiles(files);
  report->SetTotalSpace(uint64_t(files) * 100);
}

uint32_t QvAddReport(KVX_SizeReportManager* manager, const QvReportSpec& spec) {
  KVX_SizeReport report(manager->GetConfig(), manager->GetUserConfig(), manager->GetParams());
  QvMakeReport(&report, spec);
  uint32_t id = KVX_NO_ID;
  if (!manager->AddReport(nullptr, &report, &id, nullptr)) return KVX_NO_ID;
  return id;
}

QvStoreConfig::QvStoreConfig(const std::string& folder) : m_user(new KVX_SizeConfigUser(nullptr, nullptr)) {
  m_user->SetReportsDirectory((folder + "/reports").c_str());
  m_user->SetMaxReportsInDatabase(0);
  m_user->SetEnableOdbc(0);
}

QvStoreConfig::~QvStoreConfig() = default;

std::string QvStoreConfig::ReportsDir() const { return m_user->GetReportsDirectory(); }

std::string QvSqlBackend::SkipReason(Kind kind) {
  if (kind == kSqlite) {
    std::ifstream driver(kSqliteDriver);
    return driver.good() ? "" : std::string("SQLite ODBC driver missing: ") + kSqliteDriver;
  }
  const char* dsn = getenv("QV_TEST_PG_DSN");
  if (dsn == nullptr || dsn[0] == 0) return "QV_TEST_PG_DSN names no PostgreSQL data source";
  return "";
}

QvSqlBackend::QvSqlBackend(Kind kind, const std::string& folder) : m_kind(kind) {
  PinOdbcLibraries();
  SaveEnv("ODBCINI", &m_oldIni, &m_hadIni);
  if (kind == kSqlite) {
    // The driver manager keeps what it read of odbc.ini by data source name,
    // and the first ODBCSYSINI it saw, for the whole process: every backend
    // gets a data source name of its own and ODBCSYSINI is left alone (the
    // driver is named by its file, so no odbcinst.ini is needed).
    static int counter = 0;
    m_dsn = "QvTestLite" + std::to_string(++counter);
    std::ofstream ini(folder + "/odbc.ini");
    ini << "[" << m_dsn << "]\nDriver=" << kSqliteDriver << "\nDatabase=" << folder << "/reports.db\n"
        << "Timeout=100000\n";
    ini.close();
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    m_user = "";
    m_password = "";
  } else {
    // Test programs run side by side share the one database: each test
    // takes it whole, one after another.
    std::string lockPath = std::string(getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp") + "/qv-pg-tests.lock";
    m_lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_lockFd >= 0) flock(m_lockFd, LOCK_EX);
    m_dsn = getenv("QV_TEST_PG_DSN") != nullptr ? getenv("QV_TEST_PG_DSN") : "";
    const char* user = getenv("QV_TEST_PG_USER");
    const char* password = getenv("QV_TEST_PG_PASSWORD");
    m_user = user != nullptr ? user : "";
    m_password = password != nullptr ? password : "";
    DropStoreTables();
  }
}

QvSqlBackend::~QvSqlBackend() {
  if (m_kind == kPostgres) DropStoreTables();
  if (m_lockFd >= 0) close(m_lockFd);  // releases the database
  RestoreEnv("ODBCINI", m_oldIni, m_hadIni);
}

void QvSqlBackend::Configure(KVX_SizeConfigUser* user) const {
  user->SetEnableOdbc(1);
  user->SetOdbcDataSource(m_dsn.c_str());
  user->SetOdbcUser(m_user.c_str());
  user->SetOdbcPassword(m_password.c_str());
}

bool QvSqlBackend::PlantReportRows(int64_t firstId, uint32_t count, const std::string& label) const {
  KVX_SqlInterface db;
  if (count == 0 || label.find('\'') != std::string::npos ||
      !db.Connect(m_dsn.c_str(), m_user.c_str(), m_password.c_str(), nullptr, 0))
    return false;
  const std::string sql =
      "INSERT INTO qv_reports (report_id, report_type, report_status, report_date, report_time, host_name, "
      "user_name, report_title, label, input_signature, input_description, total_files, total_space) "
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
      std::to_string(count) + ") SELECT " + std::to_string(firstId) +
      " + i, 202, 1, 20240501, 100000000, 'planted-host', 'planter', 'Planted', '" + label +
      "', 'sig-planted', '/planted', 1, 100 FROM n";
  return db.ExecuteSql(sql.c_str()) != 0;
}

bool QvSqlBackend::PlantReportBody(int64_t id, uint64_t size) const {
  KVX_SqlInterface db;
  if (!db.Connect(m_dsn.c_str(), m_user.c_str(), m_password.c_str(), nullptr, 0)) return false;
  const std::string bytes = m_kind == kSqlite ? "zeroblob(" + std::to_string(size) + ")"
                                              : "convert_to(repeat('x', " + std::to_string(size) + "), 'UTF8')";
  const std::string sql = "INSERT INTO qv_report_data (report_id, report_body) VALUES (" + std::to_string(id) +
                          ", " + bytes + ")";
  return db.ExecuteSql(sql.c_str()) != 0;
}

void QvSqlBackend::DropStoreTables() {
  if (m_kind != kPostgres) return;
  KVX_SqlInterface db;
  if (!db.Connect(m_dsn.c_str(), m_user.c_str(), m_password.c_str(), nullptr, 0)) return;
  db.ExecuteSql("DROP SCHEMA public CASCADE");
  db.ExecuteSql("CREATE SCHEMA public");
}
