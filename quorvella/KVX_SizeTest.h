#pragma once
// Self-test of the local analysis and the report exports: the file scanner
// learns the test directories' totals, then every analysis must find the
// same totals and size tree, and the result is exported in every format and
// mode, and into the reports database when asked.
#include <cstdint>
#include <memory>
#include <string>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVP_Command.h"
#include "quorvella/KVX_SelfTestList.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVP_ProcManager;
class KVX_SizeCommand;
class KVX_SizeManager;
class KVX_SizeReport;
class KVX_SizeTest;

// What a test operation gets, and the message it leaves for its line.
struct tagKVX_SIZE_TEST_CONTEXT {
  KVX_InputList* inputs;
  const char* testName;
  char message[KVX_NAME_SIZE];
};

typedef int (KVX_SizeTest::*KVX_SizeTestOp)(tagKVX_SIZE_TEST_CONTEXT* context);

struct tagKVX_SIZE_TEST_CMD {
  char name[KVX_NAME_SIZE];
  KVX_SizeTestOp operation;
};

class KVX_SizeTest : public KVX_Object {
 public:
  KVX_SizeTest(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeTest() override;

  int InitTests();
  int AddTest(const char* name, KVX_SizeTestOp operation);
  int RunTests(KVX_InputList* inputs);
  int RunSingleTest(const char* name, KVX_InputList* inputs);

  int TestFileScanner(tagKVX_SIZE_TEST_CONTEXT* context);
  int TestAnalyze(tagKVX_SIZE_TEST_CONTEXT* context);
  int TestAnalyzeHP(tagKVX_SIZE_TEST_CONTEXT* context);
  int TestAnalyzeUsers(tagKVX_SIZE_TEST_CONTEXT* context);
  int TestAnalyzeUsersHP(tagKVX_SIZE_TEST_CONTEXT* context);
  int ClsTestReport(tagKVX_SIZE_TEST_CONTEXT* context);
  int TestSqlDatabase(tagKVX_SIZE_TEST_CONTEXT* context);

  // The format, mode, label and extension a report test's name selects; 0
  // for a name that selects none.
  static int SelectReport(const char* testName, uint32_t* format, uint32_t* mode, const char** label,
                          const char** extension);
  // "%s/<prefix>_<summary|compact|report>.<extension>" in the user's folder.
  static int BuildReportPath(const char* prefix, uint32_t mode, const char* extension, std::string* path);
  // Waits for a scan-like engine; ESC cancels. Returns the final status.
  static uint32_t WaitForProcess(KVP_ProcManager* engine, uint32_t pollMs);
  // The file scanner's totals of inputs, which every analysis must find;
  // 0 when the scan fails or is cancelled.
  static int ScanTotals(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options, KVX_InputList* inputs,
                        uint32_t* files, uint64_t* space);
  // "Files: <count>, Space: <size>" into a step's message.
  static void DescribeTotals(uint32_t files, uint64_t space, char* message, size_t size);
  // A report's totals against the scanner's; a mismatch is printed.
  static int CheckReportTotals(const KVX_SizeReport* report, uint32_t files, uint64_t space);

 private:
  // Writes and imports the command file, runs the engine; 1 when the run
  // completed (with or without errors).
  int RunAnalysis(KVX_InputList* inputs, uint32_t scanners, uint32_t scanMode, int withOwners);
  // The totals of the last analysis against the scanner's.
  int CheckTotals();
  int RunTest(tagKVX_SIZE_TEST_CMD* test, KVX_InputList* inputs, const char* format, uint32_t position);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  uint32_t m_expectedFiles = 0;
  uint64_t m_expectedSpace = 0;
  char m_signature[KVX_NAME_SIZE] = {};
  char m_usersSignature[KVX_NAME_SIZE] = {};
  KVX_SelfTestList<tagKVX_SIZE_TEST_CMD> m_tests{"KVX_SizeTest"};
  std::unique_ptr<KVX_SizeManager> m_engine;
  std::unique_ptr<KVX_SizeCommand> m_command;
};
