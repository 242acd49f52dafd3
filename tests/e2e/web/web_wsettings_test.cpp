// The settings pages in a real browser (see web_browser_fixture.h): the
// e-mail server against an SMTP sink on loopback, the SQL database against
// the SQLite ODBC driver, and a backup restored across a restart.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "common/deep_path.h"
#include "common/smtp_sink.h"
#include "e2e/web/web_browser_fixture.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace {

// Longer than the e-mail form once kept: the sink takes only the whole.
constexpr const char* kSmtpUser = "mailer-of-the-disk-space-reports@mail.qv.test";
constexpr const char* kSmtpPassword = "Smtp-secret-9 and a passphrase of sixty-three characters long";
constexpr const char* kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

using WebSettingsTest = WebBrowserTest;

TEST_F(WebSettingsTest, EmailServerTest) {
  SmtpSink sink;
  ASSERT_TRUE(sink.Start(kSmtpUser, kSmtpPassword));
  m_info["smtp"] = {{"port", sink.Port()},
                    {"closed", SmtpSink::LoopbackFreePort()},
                    {"user", kSmtpUser},
                    {"password", kSmtpPassword}};
  Browse("web_wsettings_cases:case_smtp");
}

// Ports and report counts that are none are refused by name; nothing is
// saved and no restart offered (the profile keeps its control port).
TEST_F(WebSettingsTest, NumbersOutOfRangeAreRefusedByName) {
  Browse("web_wsettings_cases:case_numbers");
}

// "Keep Last Database Reports" 0 typed in the form: the profile keeps 0,
// which stores read as no trimming.
TEST_F(WebSettingsTest, KeepLastDatabaseReportsZeroIsNoTrimming) {
  Browse("web_wsettings_cases:case_keep_every_database_report");
  if (IsSkipped()) return;
  KVX_ConfigObj params("Params");
  KVP_Config product(135);
  KVX_SizeConfigUser copy(&product, &params);
  ASSERT_EQ(m_client->GetUserConfig(&product, &copy), 1);
  EXPECT_EQ(copy.GetMaxReportsInDatabase(), 0u);
}

// The default account gets a new name and password: the browser goes on
// under a new session, the old one is refused on the web and on the
// control port, the new one logs in on both. The new name mixes scripts
// (a Cyrillic "о"), which the pages mark.
TEST_F(WebSettingsTest, DefaultAccountChange) {
  const std::string name = "b\xD0\xBEss";
  // A passphrase longer than the login forms once took: typed whole in
  // both, it logs in on both doors.
  const std::string password = "New boss pw 5, a passphrase of a hundred characters typed whole in each of the forms";
  ASSERT_GT(password.size(), 64u);
  m_info["new_login"] = {{"user", name}, {"password", password}};
  Browse("web_wsettings_cases:case_login");
  if (IsSkipped()) return;
  EXPECT_NE(m_server.Login(name.c_str(), password.c_str()), nullptr);
  EXPECT_EQ(m_server.Login(kQvAdminUser, kQvAdminPassword), nullptr);
}

// The server reads its data sources from a private odbc.ini.
class WebOdbcTest : public WebBrowserTest {
 protected:
  void SetUp() override {
    if (!Exists(kSqliteDriver)) GTEST_SKIP() << "SQLite ODBC driver missing: " << kSqliteDriver;
    const char* old = getenv("ODBCINI");
    m_hadIni = old != nullptr;
    if (old != nullptr) m_oldIni = old;
    const std::string ini = m_server.Home().File("odbc.ini");
    std::ofstream file(ini);
    file << "[QvWebLite]\nDriver=" << kSqliteDriver << "\nDatabase=" << m_server.Home().File("lite.db") << "\n";
    // A source whose driver is not there: the driver manager's text names it.
    file << "[QvWebBroken]\nDriver=" << m_server.Home().File("<b>driver.so") << "\n";
    // A database in a folder that was never made: the test names the folder.
    file << "[QvWebNoFolder]\nDriver=" << kSqliteDriver << "\nDatabase=" << m_server.Home().File("never/reports.db")
         << "\n";
    file.close();
    // The source a checkout's install-deps registers, in the server's data
    // folder, added to the same file.
    const std::string command = "ODBCINI='" + ini + "' QUORVELLA_HOME='" + m_server.Home().Path() + "' '" +
                                QV_SOURCE_DIR + "/scripts/install-deps' --reports-dsn >/dev/null";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    // Only for the server started now: it inherits the environment.
    setenv("ODBCINI", ini.c_str(), 1);
    WebBrowserTest::SetUp();
    if (m_hadIni)
      setenv("ODBCINI", m_oldIni.c_str(), 1);
    else
      unsetenv("ODBCINI");
  }

  bool m_hadIni = false;
  std::string m_oldIni;
};

TEST_F(WebOdbcTest, SqlDatabaseTest) {
  m_info["odbc"] = {{"source", "QvWebLite"},
                    {"unknown", "NoSuchSource"},
                    {"broken", "QvWebBroken"},
                    {"no_folder", "QvWebNoFolder"},
                    {"no_folder_path", m_server.Home().File("never")},
                    {"checkout", "Quorvella"},
                    {"checkout_db", m_server.Home().File("reports.db")}};
  Browse("web_wsettings_cases:case_odbc");
}

TEST_F(WebOdbcTest, SqlDatabaseNameTooLong) { Browse("web_wsettings_cases:case_odbc_name_too_long"); }

// A reports folder typed in the browser: one the store could make no file
// in is refused when saved; a deep one is saved whole, and the server's
// profile holds it whole.
TEST_F(WebSettingsTest, DeepReportsFolder) {
  const std::string base = m_server.Home().File("deep");
  const std::string taken = QvDeepPath(base, 3000);
  m_info["deep"] = {{"taken", taken}, {"refused", QvDeepPath(base, 4040)}};
  Browse("web_wsettings_cases:case_deep_reports");
  if (IsSkipped()) return;
  KVX_ConfigObj params("Params");
  KVP_Config product(135);
  KVX_SizeConfigUser copy(&product, &params);
  ASSERT_EQ(m_client->GetUserConfig(&product, &copy), 1);
  EXPECT_EQ(std::string(copy.GetConfiguredReportsDirectory()), taken);
}

// Backup, a command deleted, the backup restored, the server restarted:
// the same browser session sees the command again, and so does a client.
TEST_F(WebSettingsTest, BackupRestoredAcrossRestart) {
  // The web comes back after the restart only when the profile has it on;
  // the backup then carries that too.
  {
    KVX_ConfigObj params("Params");
    KVP_Config product(135);
    KVX_SizeConfigUser copy(&product, &params);
    ASSERT_EQ(m_client->GetUserConfig(&product, &copy), 1);
    copy.SetEnableWebServer(1);
    ASSERT_EQ(m_client->SetUserConfig(&copy, KVX_CFG_PART_SERVER), 1);
  }
  uint32_t status = 0;
  ASSERT_EQ(m_client->SetupSmtpServer("127.0.0.1", kSmtpUser, kSmtpPassword, "qv@qv.test", 25, 0, 0, 1, 0, &status), 1);
  const uint32_t id = m_info["commands"]["data"]["id"];
  const std::string work = m_server.Home().File("browser");
  m_info["restore"] = {{"downloads", m_server.Home().File("web-downloads")}, {"secret", kSmtpPassword}};

  // What the browser cannot do itself: delete the command once the backup
  // is taken, and say when the restarted server serves again. Each step
  // waits on a file or on the server's output.
  bool deleted = false;
  bool restarted = false;
  std::thread helper([&] {
    if (!QvWaitUntil([&] { return Exists(work + "/backup-taken"); }, 240000)) return;
    deleted = m_client->DeleteCommand(id) == 1;
    QvWriteBytes(work + "/command-deleted", deleted ? "1" : "0");
    if (!m_server.Process().WaitFor("------------ SERVER RESTART COMMAND ------------", 240000)) return;
    restarted = QvWaitUntil(
        [&] {
          const std::string& text = m_server.Process().Output();
          const size_t at = text.find("------------ SERVER RESTART COMMAND ------------");
          return text.find("Initialization Completed", at) != std::string::npos;
        },
        120000);
    QvWriteBytes(work + "/server-restarted", restarted ? "1" : "0");
  });
  Browse("web_wsettings_cases:case_restore");
  // A failed case may leave the helper waiting: the files end its waits.
  QvWriteBytes(work + "/backup-taken", "");
  helper.join();
  if (IsSkipped()) return;
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(restarted);
  auto client = m_server.Login();
  ASSERT_NE(client, nullptr);
  KVX_SizeCommand command(nullptr);
  ASSERT_EQ(client->GetCommand(id, &command), 1);
  EXPECT_STREQ(command.GetName(), "Data");
}

}  // namespace
