/*
 * Tests a running server against a scan made without it: the scanner step learns the file count
 * and space of the inputs, and the later steps have the server analyze the same inputs and check
 * its report against those totals. InitTests fills the step list, which RunTests or RunSingleTest
 * then walks, handing the connected client to each step. The analysis, export and database steps
 * share RunAnalysis, which runs a temporary command on the server and leaves the checked report in
 * m_report. The expected totals are members, so the scanner has to run before any step that
 * compares with them.
 */
#include "quorvella/KVX_ServerTest.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/scan/KVP_ProcManager.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "quorvella/KVX_SizeTest.h"
#include "quorvella/KVX_SizeXml.h"

namespace {

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Each name is both the step's key in the list and what ClsTestReport passes to SelectReport to
// get format and mode, so a name SelectReport refuses makes its step fail. The order here is the
// running order.
const char* const kReportTests[] = {
    "Test HTML Report", "Test HTML Compact", "Test HTML Summary",  "Test Text Report",  "Test Text Compact",
    "Test Text Summary", "Test CSV Report",   "Test CSV Compact",   "Test CSV Summary",  "Test XML Report",
    "Test XML Compact",  "Test XML Summary",  "Test PDF Report",    "Test PDF Compact",  "Test PDF Summary",
    "Test Excel Report", "Test Excel Compact", "Test Excel Summary", "Test JSON Report", "Test JSON Compact",
    "Test JSON Summary", "Test QVR Report",
};

}  // namespace

KVX_ServerTest::KVX_ServerTest(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {}

KVX_ServerTest::~KVX_ServerTest() = default;

int KVX_ServerTest::AddTest(const char* name, KVX_ServerTestOp operation) { return m_tests.Add(name, operation); }

// The scanner goes first because RunAll runs the head of the list even when -start_test skips
// ahead. The list holds 25 steps: the scanner, the analysis, 22 reports and the database. The
// first failed add stops the rest, and a second call fails at once on the duplicate scanner name.
int KVX_ServerTest::InitTests() {
  int ok = AddTest("Test File Scanner", &KVX_ServerTest::TestFileScanner);
  ok = ok && AddTest("Test Analyze", &KVX_ServerTest::TestAnalyze);
  for (const char* name : kReportTests) ok = ok && AddTest(name, &KVX_ServerTest::ClsTestReport);
  ok = ok && AddTest("Test SQL Database", &KVX_ServerTest::TestSqlDatabase);
  return ok;
}

int KVX_ServerTest::RunTest(KVX_QuorvellaInterface* client, tagKVX_SRV_TEST_CMD* test, KVX_InputList* inputs,
                            const char* format, uint32_t position) {
  // A step stores a pointer to a member function, so the call needs this object as well as the
  // client. A position of 0 means the format takes the name alone.
  return m_tests.RunStep<tagKVX_SRV_TEST_CONTEXT>(
      test, inputs, format, position, [this, client](tagKVX_SRV_TEST_CMD* step, tagKVX_SRV_TEST_CONTEXT* context) {
        return (this->*(step->operation))(client, context);
      });
}

// The first failing step ends all iterations with 0. Skipped steps keep their numbers: with
// -start_test "Test Text Report" the scanner prints as 001 and the next line as 006.
int KVX_ServerTest::RunTests(KVX_QuorvellaInterface* client, KVX_InputList* inputs) {
  return m_tests.RunAll(m_options, [&](tagKVX_SRV_TEST_CMD* test, const char* format, uint32_t position) {
    return RunTest(client, test, inputs, format, position);
  });
}

int KVX_ServerTest::RunSingleTest(KVX_QuorvellaInterface* client, const char* name, KVX_InputList* inputs) {
  return m_tests.RunSingle(name, [&](tagKVX_SRV_TEST_CMD* test, const char* format, uint32_t position) {
    return RunTest(client, test, inputs, format, position);
  });
}

int KVX_ServerTest::TestFileScanner(KVX_QuorvellaInterface* /*client*/, tagKVX_SRV_TEST_CONTEXT* context) {
  // Cleared first, so that another iteration starts from zero and not from the previous totals.
  m_expectedFiles = 0;
  m_expectedSpace = 0;
  if (!KVX_SizeTest::ScanTotals(m_config, m_user, m_options, context->inputs, &m_expectedFiles, &m_expectedSpace))
    return 0;
  KVX_SizeTest::DescribeTotals(m_expectedFiles, m_expectedSpace, context->message, sizeof(context->message));
  return 1;
}

// Returns 1 only when the command completed, its report was read and the command was deleted
// again. The caller owns both command and report.
int KVX_ServerTest::ExecuteCommand(KVX_QuorvellaInterface* client, KVX_SizeCommand* command, KVX_SizeReport* report) {
  const char* name = command->GetName();
  uint32_t exists = 0;
  uint32_t id = KVX_NO_ID;
  if (!client->IsCommandExists(name, &exists, &id)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ServerTest::ExecuteCommand: cannot check if command exists - %s", name);
    return 0;
  }
  if (exists) {
    // Not ours: it stays.
    KVX_REPORT(KVX_LEVEL_ERROR, "%s - test command already exists", name);
    return 0;
  }
  if (!client->AddCommand(name, &id)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ServerTest::ExecuteCommand: cannot add test command - %s", name);
    return 0;
  }
  // From here every failure removes the command, so a failed run does not
  // make every later run fail at the check above.
  auto fail = [&](const char* text) {
    // The text is itself the format string, so each one passed in needs exactly one %s for the
    // name.
    KVX_REPORT(KVX_LEVEL_ERROR, text, name);
    client->DeleteCommand(id);
    return 0;
  };
  // AddCommand takes only a name, so the new command is read back, given the test's content and
  // stored again before it can start.
  KVX_SizeCommand added(m_user);
  if (!client->GetCommand(id, &added)) return fail("KVX_ServerTest::ExecuteCommand: cannot get test command - %s");
  if (!added.SetContent(command)) return fail("KVX_ServerTest::ExecuteCommand: cannot copy test command - %s");
  if (!client->SetCommand(id, &added)) return fail("KVX_ServerTest::ExecuteCommand: cannot set test command - %s");
  uint32_t taskId = 0;
  if (!client->StartCommand(id, 1, &taskId))
    return fail("KVX_ServerTest::ExecuteCommand: cannot start test command - %s");
  uint32_t status = KVX_PROC_RUNNING;
  uint32_t lastTask = 0;
  SleepMs(200);
  // Any status other than running ends the wait, and so does a failed query. A task of 500 ms is
  // seen to have ended at the third query, after about 600 ms.
  for (;;) {
    if (!client->GetCommandStatus(id, &status, &lastTask))
      return fail("KVX_ServerTest::ExecuteCommand: cannot get test command status - %s");
    if (status != KVX_PROC_RUNNING) break;
    SleepMs(200);
  }
  // Reported here and not through fail, because the message carries two numbers instead of the
  // name; the command still has to be deleted.
  if (status != KVX_PROC_COMPLETED) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_ServerTest::ExecuteCommand: invalid test command status: expected %" PRIu32 ", actual %" PRIu32,
               KVX_PROC_COMPLETED, status);
    client->DeleteCommand(id);
    return 0;
  }
  // The report is asked for by the command's id, so it is fetched before the delete.
  if (!client->GetCommandReport(id, report))
    return fail("KVX_ServerTest::ExecuteCommand: cannot get test command report - %s");
  if (!client->DeleteCommand(id)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ServerTest::ExecuteCommand: cannot delete test command - %s", name);
    return 0;
  }
  return 1;
}

int KVX_ServerTest::RunAnalysis(KVX_QuorvellaInterface* client, KVX_InputList* inputs) {
  KVX_SizeCommand command(m_user);
  KVX_SizeXml xml(m_config);
  // Close comes before ImportXml, which reads the file just written; the chain stops at the first
  // part that fails.
  if (!xml.IsReady() || !xml.AddDirectories(inputs) || !xml.AddOptions(1, 0, 0) || !xml.Close() ||
      !command.ImportXml(m_config, xml.GetFileName()))
    return 0;
  // Replaces the report of the step before, so no step sees an older one.
  m_report.reset(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
  if (!m_report || !ExecuteCommand(client, &command, m_report.get())) return 0;
  return KVX_SizeTest::CheckReportTotals(m_report.get(), m_expectedFiles, m_expectedSpace);
}

int KVX_ServerTest::TestAnalyze(KVX_QuorvellaInterface* client, tagKVX_SRV_TEST_CONTEXT* context) {
  if (!RunAnalysis(client, context->inputs)) return 0;
  KVX_SizeTest::DescribeTotals(m_expectedFiles, m_expectedSpace, context->message, sizeof(context->message));
  return 1;
}

int KVX_ServerTest::ClsTestReport(KVX_QuorvellaInterface* client, tagKVX_SRV_TEST_CONTEXT* context) {
  uint32_t format = 0;
  uint32_t mode = 0;
  const char* label = "";
  const char* extension = "";
  if (!KVX_SizeTest::SelectReport(context->testName, &format, &mode, &label, &extension)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ServerTest::ClsTestReport: invalid report format.");
    return 0;
  }
  // Name and path are settled before the analysis, so a bad name costs no run on the server. Each
  // report step then runs an analysis of its own.
  std::string path;
  if (!KVX_SizeTest::BuildReportPath("quorvella_server_test", mode, extension, &path)) return 0;
  if (!RunAnalysis(client, context->inputs)) return 0;
  KVX_SizeReporter reporter(m_config, m_user, m_options);
  reporter.SetCompress(0);
  reporter.SetFilterActive(0);
  // The export goes on after this call returns, so the report and the path stay in place until the
  // status leaves running.
  if (!reporter.StartExport(m_report.get(), format, mode, path.c_str())) return 0;
  while (reporter.GetProcessStatus() == KVX_PROC_RUNNING) SleepMs(200);
  if (reporter.GetProcessStatus() != KVX_PROC_COMPLETED) return 0;
  snprintf(context->message, sizeof(context->message), "%s Report Saved To: %s", label,
           KVX_GetFileName(path.c_str()));
  return 1;
}

int KVX_ServerTest::TestSqlDatabase(KVX_QuorvellaInterface* client, tagKVX_SRV_TEST_CONTEXT* context) {
  KVX_Field* field = nullptr;
  // Only the option's presence counts. Without it the step passes, since a 0 would end the whole
  // run.
  if (!m_options->GetFieldByName("test_database", &field)) {
    snprintf(context->message, sizeof(context->message), "SQL Database Test Disabled");
    return 1;
  }
  if (!m_user->GetEnableOdbc()) {
    snprintf(context->message, sizeof(context->message), "SQL Database is Disabled in User Configuration");
    return 0;
  }
  if (!RunAnalysis(client, context->inputs)) return 0;
  KVX_SqlManager manager(m_config, m_user, m_options);
  char reason[KVX_NAME_SIZE] = "";
  if (!manager.Connect(m_user->GetOdbcDataSource(), m_user->GetOdbcUser(), m_user->GetOdbcPassword(), reason,
                       sizeof(reason))) {
    snprintf(context->message, sizeof(context->message), "Unable to connect to the specified ODBC data source.");
    return 0;
  }
  KVX_SizeReporter reporter(m_config, m_user, m_options);
  if (!reporter.StartProcess(&manager, m_report.get(), KVX_NO_ID, KVX_REPORTER_MODE_SQL_STORE)) return 0;
  while (reporter.GetProcessStatus() == KVX_PROC_RUNNING) SleepMs(100);
  if (reporter.GetProcessStatus() != KVX_PROC_COMPLETED) return 0;
  // Takes the stored report out again by the id the reporter gave it, so that repeated runs don't
  // pile up test reports in the database.
  manager.DeleteReport(reporter.GetReportId());
  snprintf(context->message, sizeof(context->message), "Report Saved to the SQL Database");
  return 1;
}
