#pragma once
// Self-test through a server: each analysis is added to the server as a
// command, started, waited for, its report downloaded and the command
// deleted; the totals must equal the file scanner's and the report must
// export in every format and mode, and into the reports database when asked.
#include <cstdint>
#include <memory>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVP_Command.h"
#include "quorvella/KVX_SelfTestList.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_QuorvellaInterface;
class KVX_ServerTest;
class KVX_SizeCommand;
class KVX_SizeReport;

struct tagKVX_SRV_TEST_CONTEXT {
  KVX_InputList* inputs;
  const char* testName;
  char message[KVX_NAME_SIZE];
};

typedef int (KVX_ServerTest::*KVX_ServerTestOp)(KVX_QuorvellaInterface* client, tagKVX_SRV_TEST_CONTEXT* context);

struct tagKVX_SRV_TEST_CMD {
  char name[KVX_NAME_SIZE];
  KVX_ServerTestOp operation;
};

class KVX_ServerTest : public KVX_Object {
 public:
  KVX_ServerTest(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_ServerTest() override;

  int InitTests();
  int AddTest(const char* name, KVX_ServerTestOp operation);
  int RunTests(KVX_QuorvellaInterface* client, KVX_InputList* inputs);
  int RunSingleTest(KVX_QuorvellaInterface* client, const char* name, KVX_InputList* inputs);
  // Runs command on the server and downloads its report. Once the command
  // was added, every failure deletes it again.
  int ExecuteCommand(KVX_QuorvellaInterface* client, KVX_SizeCommand* command, KVX_SizeReport* report);

  int TestFileScanner(KVX_QuorvellaInterface* client, tagKVX_SRV_TEST_CONTEXT* context);
  int TestAnalyze(KVX_QuorvellaInterface* client, tagKVX_SRV_TEST_CONTEXT* context);
  int ClsTestReport(KVX_QuorvellaInterface* client, tagKVX_SRV_TEST_CONTEXT* context);
  int TestSqlDatabase(KVX_QuorvellaInterface* client, tagKVX_SRV_TEST_CONTEXT* context);

 private:
  // The test command file written, imported and run on the server; the
  // report's totals checked against the scanner's.
  int RunAnalysis(KVX_QuorvellaInterface* client, KVX_InputList* inputs);
  int RunTest(KVX_QuorvellaInterface* client, tagKVX_SRV_TEST_CMD* test, KVX_InputList* inputs, const char* format,
              uint32_t position);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  uint32_t m_expectedFiles = 0;
  uint64_t m_expectedSpace = 0;
  KVX_SelfTestList<tagKVX_SRV_TEST_CMD> m_tests{"KVX_ServerTest"};
  std::unique_ptr<KVX_SizeReport> m_report;
};
