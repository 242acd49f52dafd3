/*
 * Starts a control object with its web server object for a test, and drives the two past HTTP
 * where a test needs it. The constructor's steps depend on each other and their combined outcome
 * is what Ready() tells, so a test checks that first. AddCommand edits the configuration under the
 * state lock, while Request goes through the task manager.
 */
#include "common/web_in_process.h"

#include <gtest/gtest.h>

#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_SizeTaskData.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "libqvcore/server/server_fixture.h"

QvWebServer::QvWebServer(const std::string& adminPassword, Start start)
    : m_log(std::make_unique<ServerLog>()), m_adminPassword(adminPassword), m_start(start) {
  const std::string file = m_home.File("admin.pw");
  QvWriteBytes(file, adminPassword + "\n");
  std::vector<std::string> words = {"qvserver", "-console", "-admin_password_file", file};
  // Holds pointers into the strings of words, which must neither grow nor change until Init
  // returns.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  uint32_t code = 0;
  // Stops at the first failure. With kReportStore the report manager is initialised and the last
  // test passes without starting tasks.
  m_ready = m_ctrl.Init(static_cast<int>(argv.size()), argv.data(), &code) &&
            (start == kControlOnly || m_ctrl.GetReportManager()->Init()) &&
            (start != kReportStoreAndTasks || m_ctrl.GetTaskManager()->Start());
  // Built even after a failed start, so Web() is not null; only its commands are then left out.
  m_web = std::make_unique<KVX_SizeWebSrv>(&m_ctrl);
  m_ready = m_ready && m_web->IsConstructed() && m_web->InitWebCommands();
}

QvWebServer::~QvWebServer() {
  // The web object holds a pointer to m_ctrl, so it goes before the tasks stop.
  m_web.reset();
  if (m_start != kControlOnly) m_ctrl.GetTaskManager()->Stop();
}

QvWebSession QvWebServer::Admin() {
  QvWebSession session;
  // A failure does not end the test: the session comes back without a cookie.
  EXPECT_TRUE(Login(kAdmin, m_adminPassword, &session));
  return session;
}

uint32_t QvWebServer::AddCommand(const std::string& name, const std::vector<std::string>& inputs, bool slow) {
  // Not recursive: a caller already holding State() would deadlock here.
  std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
  auto* command = new KVX_SizeCommand(m_ctrl.GetUserConfig());
  command->SetName(name.c_str());
  for (const std::string& input : inputs) command->AddInputDir(input.c_str());
  if (slow) {
    command->SetPerfMode(2);
    command->SetMaxScanThreads(1);
  }
  uint32_t id = KVX_NO_ID;
  // The list owns the command once it takes it; a refused one is still ours to delete.
  if (!m_ctrl.GetUserConfig()->GetCommandList()->AddCommand(command, &id)) delete command;
  return id;
}

int QvWebServer::Request(uint32_t code, uint32_t value, int startNow) {
  std::shared_ptr<KVX_SizeTaskData> record;
  KVX_SizeTaskManager* manager = m_ctrl.GetTaskManager();
  if (!manager->GetTaskData(7, &record)) return 0;
  record->SetStartNow(startNow);
  if (!manager->SendCommand(code, value, record)) return 0;
  // A 0 may also mean the wait ran out, with the request perhaps still under way.
  return record->Wait(60000) == KVX_WAIT_OK && record->GetResult() == 1;
}
