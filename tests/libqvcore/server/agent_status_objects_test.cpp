// The status objects with the server's state set up by hand: a stopped
// system monitor, periodic jobs scheduling commands, finished tasks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_port.h"
#include "libqvcore/model/jobs/KVX_PeriodicJob.h"
#include "libqvcore/server/KVX_AgentStatusOps.h"
#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "server_fixture.h"

namespace {

struct Reply {
  KVX_ConfigObj* object = nullptr;
  ~Reply() {
    if (object != nullptr) object->Destroy();
  }
};

// The whole server in process and the status operations of an agent of it.
class StatusServer {
 public:
  StatusServer() {
    const std::string file = m_home.File("admin-pw");
    QvWriteBytes(file, "admin secret\n");
    std::vector<std::string> words = {"qvserver",      "-console", "-listen_address", "127.0.0.1", "-control_port",
                                      std::to_string(FreePort()), "-admin_password_file", file};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    uint32_t code = 0;
    m_ready = m_ctrl.Init(static_cast<int>(argv.size()), argv.data(), &code) == 1 && m_ctrl.StartProcess() == 1;
    for (int i = 0; m_ready && i < 400 && m_ctrl.GetTaskManager()->GetState() != 11; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    m_ready = m_ready && m_ctrl.GetTaskManager()->GetState() == 11;
    m_agent = std::make_unique<KVX_QuorvellaAgent>(m_ctrl.GetConfig(), m_ctrl.GetUserConfig(), m_ctrl.GetDebugLog(),
                                                   nullptr, nullptr, nullptr, &m_ctrl);
    m_ops = std::make_unique<KVX_AgentStatusOps>(*m_agent);
  }
  ~StatusServer() {
    m_ops.reset();
    m_agent.reset();
    m_ctrl.StopProcess();
  }

  bool Ready() const { return m_ready; }
  KVX_QuorvellaCtrl* Ctrl() { return &m_ctrl; }
  std::string Dir(const std::string& name) const { return m_home.File(name); }

  int StatusEx(Reply* server, Reply* commands, Reply* monitors) {
    tagKVX_OP_ARG args[3];
    args[0].outObj = &server->object;
    args[1].outObj = &commands->object;
    args[2].outObj = &monitors->object;
    int served = 0;
    const int result = m_ops->Serve(KVX_OPID_GetStatusEx, args, &served);
    return served ? result : -1;
  }

  uint32_t AddCommand(const char* name, const std::string& input) {
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    auto* command = new KVX_SizeCommand(m_ctrl.GetUserConfig());
    command->SetName(name);
    if (!input.empty()) command->AddInputDir(input.c_str());
    uint32_t id = KVX_NO_ID;
    if (!m_ctrl.GetUserConfig()->GetCommandList()->AddCommand(command, &id)) delete command;
    return id;
  }
  void Schedule(const char* job, uint32_t commandId) {
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    KVX_PeriodicJob* added = nullptr;
    if (m_ctrl.GetUserConfig()->GetPeriodicJobs()->AddJobA(job, &added) && added != nullptr)
      added->AddCommand(commandId);
  }
  // Runs a command to its end through the task manager; its final status.
  int Run(uint32_t commandId) {
    KVX_SizeTaskManager* manager = m_ctrl.GetTaskManager();
    std::shared_ptr<KVX_SizeTaskData> record;
    if (!manager->GetTaskData(1, &record) || !manager->StartTask(commandId, record) ||
        record->Wait(60000) != KVX_WAIT_OK || record->GetResult() != 1)
      return -1;
    const uint32_t taskId = record->GetTaskId();
    for (int i = 0; i < 3000; ++i) {
      {
        std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
        KVX_SizeTask* task = manager->GetTask(taskId);
        if (task == nullptr) return -1;
        const int status = task->GetStatus();
        if (status != KVX_TASK_RUNNING && status != KVX_TASK_PENDING) return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  QvTempHome m_home;
  KVX_QuorvellaCtrl m_ctrl;
  std::unique_ptr<KVX_QuorvellaAgent> m_agent;
  std::unique_ptr<KVX_AgentStatusOps> m_ops;
  bool m_ready = false;
};

std::string LastFieldName(const KVX_ConfigObj* object) {
  std::string name;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) name = field->GetName();
  return name;
}

uint32_t U32(const KVX_ConfigObj* object, const char* name) {
  uint32_t value = 0xDEADu;
  object->GetField(name, &value);
  return value;
}

std::string Text(const KVX_ConfigObj* object, const char* name) {
  char text[4096] = {};
  object->GetField(name, text, sizeof text);
  return text;
}

TEST(AgentStatusObjects, SystemMonitorValuesOnlyWhileItRuns) {
  StatusServer server;
  ASSERT_TRUE(server.Ready());
  {
    Reply status, commands, monitors;
    ASSERT_EQ(server.StatusEx(&status, &commands, &monitors), 1);
    EXPECT_EQ(LastFieldName(status.object), "WriteIops");
  }
  server.Ctrl()->GetSystemMonitor()->StopAll();
  Reply status, commands, monitors;
  ASSERT_EQ(server.StatusEx(&status, &commands, &monitors), 1);
  EXPECT_EQ(LastFieldName(status.object), "Jobs");
  EXPECT_FALSE(status.object->IsFieldExists("SysStatus"));
}

TEST(AgentStatusObjects, ScheduledCommandsShowTheirJob) {
  StatusServer server;
  ASSERT_TRUE(server.Ready());
  const std::string tree = server.Dir("tree");
  ASSERT_TRUE(MakeTree(tree, 2, 2));
  const uint32_t idle = server.AddCommand("Idle one", "");
  const uint32_t scheduled = server.AddCommand("Scheduled", "");
  const uint32_t ran = server.AddCommand("Ran", tree);
  const uint32_t failed = server.AddCommand("Failed", tree + "-missing");
  server.Schedule("Nightly", scheduled);
  server.Schedule("Hourly", ran);
  server.Schedule("Weekly", failed);
  ASSERT_EQ(server.Run(ran), KVX_TASK_COMPLETED);
  ASSERT_EQ(server.Run(failed), KVX_TASK_ERROR);

  Reply status, commands, monitors;
  ASSERT_EQ(server.StatusEx(&status, &commands, &monitors), 1);
  EXPECT_EQ(U32(status.object, "Jobs"), 3u);
  EXPECT_EQ(U32(status.object, "CommandCount"), 4u);
  EXPECT_EQ(U32(status.object, "TaskCount"), 2u);
  struct Row {
    uint32_t id;
    uint32_t status;
    const char* performance;  // null: a measured rate
    uint32_t code;
    const char* text;
  };
  // A live state (failed) wins over a schedule; a finished run does not.
  const Row rows[] = {{idle, 10, "NA", 10, "Idle"},
                      {scheduled, 10, "NA", 50, "Nightly"},
                      {ran, 1, nullptr, 50, "Hourly"},
                      {failed, 0, nullptr, 0, "Failed"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    KVX_ConfigObj* row = nullptr;
    ASSERT_EQ(commands.object->GetConfigObj(std::to_string(r.id).c_str(), &row), 1);
    EXPECT_EQ(U32(row, "Status"), r.status);
    if (r.performance != nullptr)
      EXPECT_EQ(Text(row, "Performance"), r.performance);
    else
      EXPECT_NE(Text(row, "Performance").find(" Files/Sec"), std::string::npos);
    EXPECT_EQ(U32(row, "StatusCode"), r.code);
    EXPECT_EQ(Text(row, "StatusString"), r.text);
  }
}

}  // namespace
