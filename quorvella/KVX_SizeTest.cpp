/*
 * Proves the local analysis by repetition: one plain file scan gives reference totals, and later
 * steps run the analysis engine over the same inputs and must reproduce them. Steps share state
 * through the object, so their order counts: TestFileScanner sets the totals and clears both tree
 * signatures, and each single-threaded-numbered run stores the signature its HP partner compares
 * with. An analysis travels as a command file through KVX_SizeXml and ImportXml into m_command,
 * then through m_engine, whose report the checks and exports read. The static helpers need no
 * object and take all they use as arguments.
 */
#include "quorvella/KVX_SizeTest.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/sys/KVX_Keyboard.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/scan/KVP_ProcManager.h"
#include "libtrestle/scan/KVX_FileScout.h"
#include "libtrestle/scan/KVX_SizeManager.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "quorvella/KVX_SizeXml.h"

namespace {

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads the whole pending input instead of stopping at ESC, so an ESC typed behind other keys is
// found and no key is left for the next poll. A pending interrupt counts as ESC.
int EscPressed() {
  int esc = 0;
  while (KVX_KbHit())
    if (KVX_GetChar() == KVX_KEY_ESC) esc = 1;
  return esc || KVX_Keyboard::IsInterrupted();
}

// One exportable combination: format and mode go to StartExport as they are, while label both
// names the test and finds this row again.
struct ReportKind {
  const char* label;
  uint32_t format;
  uint32_t mode;
  const char* extension;
};

// The first label a test's name holds decides.
const ReportKind kReportKinds[] = {
    {"HTML Report", 0, 5, "html"},   {"HTML Compact", 0, 1, "html"},  {"HTML Summary", 0, 0, "html"},
    {"Text Report", 1, 5, "txt"},    {"Text Compact", 1, 1, "txt"},   {"Text Summary", 1, 0, "txt"},
    {"CSV Report", 2, 5, "csv"},     {"CSV Compact", 2, 1, "csv"},    {"CSV Summary", 2, 0, "csv"},
    {"XML Report", 5, 5, "xml"},     {"XML Compact", 5, 1, "xml"},    {"XML Summary", 5, 0, "xml"},
    {"PDF Report", 6, 5, "pdf"},     {"PDF Compact", 6, 1, "pdf"},    {"PDF Summary", 6, 0, "pdf"},
    {"Excel Report", 9, 5, "xlsx"},  {"Excel Compact", 9, 1, "xlsx"}, {"Excel Summary", 9, 0, "xlsx"},
    {"JSON Report", 14, 5, "json"},  {"JSON Compact", 14, 1, "json"}, {"JSON Summary", 14, 0, "json"},
    {"QVR Report", 3, 5, "qvr"},
};

}  // namespace

// The three pointers are kept but not owned: nothing here deletes them, so they must outlive the
// object.
KVX_SizeTest::KVX_SizeTest(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {}

// Defined here because the header only forward-declares KVX_SizeManager and KVX_SizeCommand, and
// unique_ptr needs the complete types to delete them.
KVX_SizeTest::~KVX_SizeTest() = default;

int KVX_SizeTest::AddTest(const char* name, KVX_SizeTestOp operation) { return m_tests.Add(name, operation); }

// The order of registration follows the dependencies: the scanner gives the totals, and each
// analysis comes before the HP one that compares with its signature.
int KVX_SizeTest::InitTests() {
  AddTest("Test File Scanner", &KVX_SizeTest::TestFileScanner);
  AddTest("Test Analyze", &KVX_SizeTest::TestAnalyze);
  AddTest("Test Analyze HP", &KVX_SizeTest::TestAnalyzeHP);
  AddTest("Test Analyze Users", &KVX_SizeTest::TestAnalyzeUsers);
  AddTest("Test Analyze Users HP", &KVX_SizeTest::TestAnalyzeUsersHP);
  for (const ReportKind& kind : kReportKinds) {
    // The label becomes part of the name, which is all ClsTestReport has to go by: "Test CSV
    // Compact" leads SelectReport back to format 2, mode 1.
    const std::string name = std::string("Test ") + kind.label;
    AddTest(name.c_str(), &KVX_SizeTest::ClsTestReport);
  }
  AddTest("Test SQL Database", &KVX_SizeTest::TestSqlDatabase);
  return 1;
}

int KVX_SizeTest::RunTest(tagKVX_SIZE_TEST_CMD* test, KVX_InputList* inputs, const char* format, uint32_t position) {
  return m_tests.RunStep<tagKVX_SIZE_TEST_CONTEXT>(
      test, inputs, format, position, [this](tagKVX_SIZE_TEST_CMD* step, tagKVX_SIZE_TEST_CONTEXT* context) {
        // The list template knows only the record type, so the call through the member pointer,
        // which needs this object, is made here.
        return (this->*(step->operation))(context);
      });
}

int KVX_SizeTest::RunTests(KVX_InputList* inputs) {
  return m_tests.RunAll(m_options, [&](tagKVX_SIZE_TEST_CMD* test, const char* format, uint32_t position) {
    return RunTest(test, inputs, format, position);
  });
}

int KVX_SizeTest::RunSingleTest(const char* name, KVX_InputList* inputs) {
  return m_tests.RunSingle(name, [&](tagKVX_SIZE_TEST_CMD* test, const char* format, uint32_t position) {
    return RunTest(test, inputs, format, position);
  });
}

// Polls until the engine leaves the running state or the user cancels; a key press is noticed
// after at most about one pollMs sleep. StopProcess is called in both cases, with 1 only for a
// cancel, and the status is read after it, so callers judge the state the engine ended in.
uint32_t KVX_SizeTest::WaitForProcess(KVP_ProcManager* engine, uint32_t pollMs) {
  int canceled = 0;
  {
    // Lives only in this block, so the keyboard object is gone before StopProcess is called.
    KVX_Keyboard keyboard;
    while (engine->GetProcessStatus() == KVX_PROC_RUNNING) {
      SleepMs(pollMs);
      if (EscPressed()) {
        canceled = 1;
        break;
      }
    }
    // Clears the interrupt that may have ended this wait; left set, it would make EscPressed
    // cancel the next step at its first poll.
    KVX_Keyboard::ClearInterrupt();
  }
  engine->StopProcess(canceled);
  return engine->GetProcessStatus();
}

int KVX_SizeTest::ScanTotals(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options, KVX_InputList* inputs,
                             uint32_t* files, uint64_t* space) {
  KVX_FileScout scout(config, user);
  if (!scout.Init(inputs, options) || !scout.StartProcess()) return 0;
  // Stricter than RunAnalysis: a scan that completed with errors gives no reference totals. The
  // outputs are written only after this check, so on failure the caller's values stay as they
  // were.
  if (WaitForProcess(&scout, 200) != KVX_PROC_COMPLETED) return 0;
  *files = scout.GetTotalFiles();
  *space = scout.GetTotalSpace();
  return 1;
}

void KVX_SizeTest::DescribeTotals(uint32_t files, uint64_t space, char* message, size_t size) {
  char text[64];
  snprintf(message, size, "Files: %" PRIu32 ", Space: %s", files, KVX_FormatSize(space, text, sizeof(text)));
}

// Compares exact values, the space to the byte, since two different sizes can look alike once
// formatted. The first mismatch ends the check, so a wrong count hides a wrong space.
int KVX_SizeTest::CheckReportTotals(const KVX_SizeReport* report, uint32_t files, uint64_t space) {
  if (report->GetTotalFiles() != files) {
    printf("The total file count mismatch: expected=%" PRIu32 ", actual=%" PRIu32 "\n", files,
           report->GetTotalFiles());
    return 0;
  }
  if (report->GetTotalSpace() != space) {
    printf("The total disk space mismatch: expected=%" PRIu64 ", actual=%" PRIu64 "\n", space,
           report->GetTotalSpace());
    return 0;
  }
  return 1;
}

int KVX_SizeTest::TestFileScanner(tagKVX_SIZE_TEST_CONTEXT* context) {
  // Cleared before the scan because ScanTotals leaves them alone on failure; otherwise later steps
  // would compare with an earlier run. The signatures belong to the old totals and go with them.
  m_expectedFiles = 0;
  m_expectedSpace = 0;
  m_signature[0] = 0;
  m_usersSignature[0] = 0;
  if (!ScanTotals(m_config, m_user, m_options, context->inputs, &m_expectedFiles, &m_expectedSpace)) return 0;
  DescribeTotals(m_expectedFiles, m_expectedSpace, context->message, sizeof(context->message));
  return 1;
}

// Leaves the command in m_command and the result in m_engine for the caller to read after a return
// of 1. The next call replaces both, so a step must take what it needs before another analysis
// runs.
int KVX_SizeTest::RunAnalysis(KVX_InputList* inputs, uint32_t scanners, uint32_t scanMode, int withOwners) {
  m_command.reset(new (std::nothrow) KVX_SizeCommand(m_user));
  if (!m_command) return 0;
  KVX_SizeXml xml(m_config);
  // The chain depends on its order: Close saves the file that ImportXml then reads, and any
  // failure before that keeps an incomplete file from being imported.
  if (!xml.IsReady() || !xml.AddDirectories(inputs) || !xml.AddOptions(scanners, scanMode, withOwners) ||
      !xml.Close() || !m_command->ImportXml(m_config, xml.GetFileName()))
    return 0;
  // Created once and initialized again with each new command, so all analysis steps share one
  // engine.
  if (!m_engine) m_engine.reset(new (std::nothrow) KVX_SizeManager(m_config, m_user, m_options));
  if (!m_engine || !m_engine->Init(m_command.get()) || !m_engine->StartProcess()) return 0;
  const uint32_t status = WaitForProcess(m_engine.get(), 200);
  // Completion with errors is accepted here; whether the result is good enough is left to
  // CheckTotals.
  if (status != KVX_PROC_COMPLETED && status != KVX_PROC_COMPLETED_ERRORS) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unexpected CLS Manager Process Status: %" PRIu32, status);
    return 0;
  }
  return 1;
}

// Call only after RunAnalysis returned 1, as the || in the callers ensures: before the first run
// m_engine is null.
int KVX_SizeTest::CheckTotals() {
  return CheckReportTotals(m_engine->GetSizeReport(), m_expectedFiles, m_expectedSpace);
}

int KVX_SizeTest::TestAnalyze(tagKVX_SIZE_TEST_CONTEXT* context) {
  if (!RunAnalysis(context->inputs, 1, 0, 0) || !CheckTotals()) return 0;
  // Taken only after the totals matched, so TestAnalyzeHP never compares with the tree of a failed
  // run.
  m_engine->GetSizeTree()->BuildSignature(m_signature, sizeof(m_signature));
  DescribeTotals(m_expectedFiles, m_expectedSpace, context->message, sizeof(context->message));
  return 1;
}

// Repeats TestAnalyze with scanners 2 and scan mode 1. Equal totals could still hide files counted
// under the wrong folder, so the tree signature must match as well; TestAnalyze has to run first
// to fill it.
int KVX_SizeTest::TestAnalyzeHP(tagKVX_SIZE_TEST_CONTEXT* context) {
  if (!RunAnalysis(context->inputs, 2, 1, 0) || !CheckTotals()) return 0;
  char signature[KVX_NAME_SIZE] = "";
  m_engine->GetSizeTree()->BuildSignature(signature, sizeof(signature));
  if (strcmp(signature, m_signature) != 0) {
    printf("The size tree signature mismatch.\n");
    return 0;
  }
  char size[64];
  // The scan mode and thread count come from the imported command, not from the arguments above:
  // mode 1 with 4 threads reads "Scan: HPx4".
  snprintf(context->message, sizeof(context->message), "Files: %" PRIu32 ", Space: %s, Scan: %sx%" PRIu32,
           m_expectedFiles, KVX_FormatSize(m_expectedSpace, size, sizeof(size)),
           m_command->GetDirScanMode() == 1 ? "HP" : "FT", m_command->GetMaxScanThreads());
  return 1;
}

int KVX_SizeTest::TestAnalyzeUsers(tagKVX_SIZE_TEST_CONTEXT* context) {
  if (!RunAnalysis(context->inputs, 1, 0, 1) || !CheckTotals()) return 0;
  // Kept apart from m_signature, so runs with owners are compared only with each other.
  m_engine->GetSizeTree()->BuildSignature(m_usersSignature, sizeof(m_usersSignature));
  char size[64];
  snprintf(context->message, sizeof(context->message), "Files: %" PRIu32 ", Space: %s, Users: %" PRIu32,
           m_expectedFiles, KVX_FormatSize(m_expectedSpace, size, sizeof(size)),
           m_engine->GetSizeReport()->GetUserList()->Count());
  return 1;
}

// The counterpart of TestAnalyzeUsers, which must have filled m_usersSignature since the last file
// scan cleared it.
int KVX_SizeTest::TestAnalyzeUsersHP(tagKVX_SIZE_TEST_CONTEXT* context) {
  if (!RunAnalysis(context->inputs, 2, 1, 1) || !CheckTotals()) return 0;
  char signature[KVX_NAME_SIZE] = "";
  m_engine->GetSizeTree()->BuildSignature(signature, sizeof(signature));
  if (strcmp(signature, m_usersSignature) != 0) {
    printf("The size tree signature mismatch.\n");
    return 0;
  }
  char size[64];
  snprintf(context->message, sizeof(context->message),
           "Files: %" PRIu32 ", Space: %s, Users: %" PRIu32 ", Scan: %sx%" PRIu32, m_expectedFiles,
           KVX_FormatSize(m_expectedSpace, size, sizeof(size)), m_engine->GetSizeReport()->GetUserList()->Count(),
           m_command->GetDirScanMode() == 1 ? "HP" : "FT", m_command->GetMaxScanThreads());
  return 1;
}

int KVX_SizeTest::SelectReport(const char* testName, uint32_t* format, uint32_t* mode, const char** label,
                               const char** extension) {
  for (const ReportKind& kind : kReportKinds) {
    // A case-sensitive search anywhere in the name, so the "Test " prefix does no harm. Without a
    // match the outputs keep the caller's values.
    if (strstr(testName, kind.label) == nullptr) continue;
    *format = kind.format;
    *mode = kind.mode;
    *label = kind.label;
    *extension = kind.extension;
    return 1;
  }
  return 0;
}

int KVX_SizeTest::BuildReportPath(const char* prefix, uint32_t mode, const char* extension, std::string* path) {
  char home[KVX_PATH_SIZE];
  if (!KVX_GetUserDir(home, sizeof(home))) return 0;
  // Any mode but 0 and 1 is named "report", which covers mode 5. Prefix "quorvella_test", mode 1
  // and "html" give "quorvella_test_compact.html"; no two rows of the table share a name.
  const char* kind = mode == 0 ? "summary" : mode == 1 ? "compact" : "report";
  const std::string full = std::string(home) + "/" + prefix + "_" + kind + "." + extension;
  char normal[KVX_PATH_SIZE];
  if (!KVX_NormalizePath(full.c_str(), normal, sizeof(normal))) return 0;
  *path = normal;
  return 1;
}

int KVX_SizeTest::ClsTestReport(tagKVX_SIZE_TEST_CONTEXT* context) {
  uint32_t format = 0;
  uint32_t mode = 0;
  const char* label = "";
  const char* extension = "";
  // Name and path are settled before the analysis, so an unknown report name fails without a scan.
  if (!SelectReport(context->testName, &format, &mode, &label, &extension)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeTest::ClsTestReport: invalid report format.");
    return 0;
  }
  std::string path;
  if (!BuildReportPath("quorvella_test", mode, extension, &path)) return 0;
  if (!RunAnalysis(context->inputs, 1, 0, 0) || !CheckTotals()) return 0;
  KVX_SizeReporter reporter(m_config, m_user, m_options);
  reporter.SetCompress(0);
  reporter.SetFilterActive(0);
  // The export goes on after this call returns, so its state is polled below; reporter and the
  // engine's report must stay in place until it ends.
  if (!reporter.StartExport(m_engine->GetSizeReport(), format, mode, path.c_str())) return 0;
  while (reporter.GetProcessStatus() == KVX_PROC_RUNNING) SleepMs(200);
  if (reporter.GetProcessStatus() != KVX_PROC_COMPLETED) return 0;
  snprintf(context->message, sizeof(context->message), "%s Saved To: %s", label, KVX_GetFileName(path.c_str()));
  return 1;
}

int KVX_SizeTest::TestSqlDatabase(tagKVX_SIZE_TEST_CONTEXT* context) {
  KVX_Field* field = nullptr;
  // The database step runs only on request: without the option it passes and says so in its
  // message. With the option, ODBC switched off in the user's configuration is a failure.
  if (!m_options->GetFieldByName("test_database", &field)) {
    snprintf(context->message, sizeof(context->message), "SQL Database Test Disabled");
    return 1;
  }
  if (!m_user->GetEnableOdbc()) {
    snprintf(context->message, sizeof(context->message), "SQL Database is Disabled in User Configuration");
    return 0;
  }
  if (!RunAnalysis(context->inputs, 1, 0, 0) || !CheckTotals()) return 0;
  // Declared before the reporter that is given its address, so it is destroyed after it.
  KVX_SqlManager manager(m_config, m_user, m_options);
  char reason[KVX_NAME_SIZE] = "";
  if (!manager.Connect(m_user->GetOdbcDataSource(), m_user->GetOdbcUser(), m_user->GetOdbcPassword(), reason,
                       sizeof(reason))) {
    snprintf(context->message, sizeof(context->message), "Unable to connect to the specified ODBC data source.");
    return 0;
  }
  KVX_SizeReporter reporter(m_config, m_user, m_options);
  if (!reporter.StartProcess(&manager, m_engine->GetSizeReport(), KVX_NO_ID, KVX_REPORTER_MODE_SQL_STORE)) return 0;
  while (reporter.GetProcessStatus() == KVX_PROC_RUNNING) SleepMs(100);
  if (reporter.GetProcessStatus() != KVX_PROC_COMPLETED) return 0;
  // The report was stored only to prove that storing works, so its deletion is requested once the
  // store has completed.
  manager.DeleteReport(reporter.GetReportId());
  snprintf(context->message, sizeof(context->message), "Report Saved to the SQL Database");
  return 1;
}
