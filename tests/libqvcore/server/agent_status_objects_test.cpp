// The status objects with the server's state set up by hand: a stopped
// system monitor, periodic jobs scheduling commands, finished tasks, a
// report held while it is stored.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_port.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/server/KVX_AgentStatusOps.h"
#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "server_fixture.h"

namespace {

// Owns the object that a status request hands back, so a test that leaves early through a failed
// ASSERT still destroys it. Pass it by pointer: a copy would share the object, and both
// destructors would call Destroy().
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
    // The argv pointers go straight into the strings of words, so words must be complete before
    // this loop and stay unchanged until Init has returned.
    for (std::string& word : words) argv.push_back(word.data());
    uint32_t code = 0;
    m_ready = m_ctrl.Init(static_cast<int>(argv.size()), argv.data(), &code) == 1 && m_ctrl.StartProcess() == 1;
    // Polls for state 11 for at most 400 x 25 ms = 10 seconds, and not at all when Init or
    // StartProcess failed. The line after the loop reads the state again, so running out of time
    // leaves m_ready false.
    for (int i = 0; m_ready && i < 400 && m_ctrl.GetTaskManager()->GetState() != 11; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    m_ready = m_ready && m_ctrl.GetTaskManager()->GetState() == 11;
    m_agent = std::make_unique<KVX_QuorvellaAgent>(m_ctrl.GetConfig(), m_ctrl.GetUserConfig(), m_ctrl.GetDebugLog(),
                                                   nullptr, nullptr, nullptr, &m_ctrl);
    m_ops = std::make_unique<KVX_AgentStatusOps>(*m_agent);
  }
  // Takes things down in the reverse order of their making: the operations were built on the
  // agent, and the agent was given the address of m_ctrl, so both go before the server stops.
  ~StatusServer() {
    m_ops.reset();
    m_agent.reset();
    m_ctrl.StopProcess();
  }

  bool Ready() const { return m_ready; }
  KVX_QuorvellaCtrl* Ctrl() { return &m_ctrl; }
  std::string Dir(const std::string& name) const { return m_home.File(name); }

  // The three slots are filled in a fixed order: server values, command rows, monitor rows. The
  // result is -1 when Serve did not take the operation as its own, which keeps that apart from a
  // request that was served and failed.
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
    // The list owns the command once it is added; a refused one is still ours to delete. An empty
    // input leaves the command without any input folder.
    if (!m_ctrl.GetUserConfig()->GetCommandList()->AddCommand(command, &id)) delete command;
    return id;
  }
  // Says nothing when the job cannot be added; a test notices it by the job count or the row of
  // the command.
  void Schedule(const char* job, uint32_t commandId) {
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    KVX_PeriodicJob* added = nullptr;
    if (m_ctrl.GetUserConfig()->GetPeriodicJobs()->AddJobA(job, &added) && added != nullptr)
      added->AddCommand(commandId);
  }
  // Runs a command to its end through the task manager; its final status.
  int Run(uint32_t commandId) { return WaitEnd(Start(commandId)); }
  // Starts a command through the task manager; its task id.
  uint32_t Start(uint32_t commandId) {
    KVX_SizeTaskManager* manager = m_ctrl.GetTaskManager();
    std::shared_ptr<KVX_SizeTaskData> record;
    // The wait of up to 60 seconds is for the manager's answer to the start request, not for the
    // end of the run; WaitEnd does that. Any failure on the way gives KVX_NO_ID, which WaitEnd
    // turns into -1.
    if (!manager->GetTaskData(1, &record) || !manager->StartTask(commandId, record) ||
        record->Wait(60000) != KVX_WAIT_OK || record->GetResult() != 1)
      return KVX_NO_ID;
    return record->GetTaskId();
  }
  // The final status of a task; -1 when there is none.
  int WaitEnd(uint32_t taskId) {
    KVX_SizeTaskManager* manager = m_ctrl.GetTaskManager();
    // At most 3000 x 20 ms = 60 seconds. The lock is taken anew for each look and dropped before
    // the sleep, so other threads can take it in between, and the task pointer is not used outside
    // it.
    for (int i = 0; taskId != KVX_NO_ID && i < 3000; ++i) {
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

// The start value 0xDEAD makes a field that was not read fail a comparison with a small expected
// number, where 0 could pass for a real value.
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

// Holds the thread that reports a message holding text until released;
// every other message passes.
class MessageHold {
 public:
  // The callback gets the address of this object and may be called from another thread at once, so
  // it is set in the body, after every member is constructed. The same address is why copying is
  // deleted.
  explicit MessageHold(std::string text) : m_text(std::move(text)) { KVX_SetErrorCallback(&Collect, this); }
  ~MessageHold() {
    // Lets a held thread go first: it waits on this object's own condition variable, and it must
    // be able to finish when a test ends early.
    Release();
    KVX_SetErrorCallback(nullptr, nullptr);
  }
  MessageHold(const MessageHold&) = delete;
  MessageHold& operator=(const MessageHold&) = delete;

  bool WaitHeld() {
    std::unique_lock<std::mutex> hold(m_lock);
    // The predicate also covers a message that arrived before this call. False means that none
    // came within 60 seconds.
    return m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return m_held; });
  }
  void Release() {
    {
      // Setting the flag under the lock keeps Collect from missing the wake-up between its check
      // of the flag and its sleep.
      std::lock_guard<std::mutex> hold(m_lock);
      m_released = true;
    }
    m_changed.notify_all();
  }

 private:
  static int Collect(tagKVX_ERROR_DESCR* message, void* context) {
    auto* self = static_cast<MessageHold*>(context);
    // Read without the lock, which is fine because m_text is const. Messages without the text
    // return here and are never delayed.
    if (std::string(message->text).find(self->m_text) == std::string::npos) return 1;
    std::unique_lock<std::mutex> hold(self->m_lock);
    self->m_held = true;
    self->m_changed.notify_all();
    // Blocks the reporting thread itself, which is what stops the store halfway. m_released is
    // never reset, so later messages with the text pass straight through.
    self->m_changed.wait(hold, [&] { return self->m_released; });
    return 1;
  }

  const std::string m_text;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_held = false;
  bool m_released = false;
};

// A run's end shows once its report is stored, and status requests are
// answered while the store writes: here the index cannot be replaced, and
// the run is held where the store says so.
TEST(AgentStatusObjects, StatusAnswersWhileAReportIsStored) {
  StatusServer server;
  ASSERT_TRUE(server.Ready());
  const std::string tree = server.Dir("tree");
  ASSERT_TRUE(QvMakeTree(tree, 2, 2));
  const uint32_t id = server.AddCommand("Stored", tree);
  std::string reports;
  {
    std::lock_guard<std::mutex> hold(*server.Ctrl()->GetStateLock());
    reports = server.Ctrl()->GetUserConfig()->GetReportsDirectory();
  }
  const std::string index = reports + "/report_index.qvx";
  std::error_code ignored;
  std::filesystem::remove(index, ignored);
  // A directory with an entry in it stands where the index file belongs, so no file can be written
  // or renamed over that path.
  ASSERT_TRUE(std::filesystem::create_directories(index + "/in-the-way"));

  // Must be in place before the start, or the message could go by unheld. Being declared after the
  // server, it is also destroyed before it, so the server never stops with a thread still held.
  MessageHold held("Cannot save report index file");
  const uint32_t taskId = server.Start(id);
  ASSERT_NE(taskId, KVX_NO_ID);
  ASSERT_TRUE(held.WaitHeld());
  Reply status, commands, monitors;
  std::future<int> answer =
      std::async(std::launch::async, [&] { return server.StatusEx(&status, &commands, &monitors); });
  const bool answered = answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Comes before the ASSERTs on purpose. A failed one returns from the test, and the destructor of
  // the future then waits for the status thread, which could itself be waiting for the held store.
  held.Release();
  ASSERT_TRUE(answered) << "the status waited for the report store";
  ASSERT_EQ(answer.get(), 1);
  // The report file is stored and listed; the run is not shown ended yet.
  EXPECT_EQ(U32(status.object, "Reports"), 1u);
  EXPECT_EQ(U32(status.object, "RunningTasks"), 1u);
  KVX_ConfigObj* row = nullptr;
  // Command rows are keyed by the command id written as decimal text.
  ASSERT_EQ(commands.object->GetConfigObj(std::to_string(id).c_str(), &row), 1);
  EXPECT_EQ(U32(row, "Status"), static_cast<uint32_t>(KVX_TASK_RUNNING));

  // The listed report is the run's, and it opens.
  EXPECT_EQ(server.WaitEnd(taskId), KVX_TASK_COMPLETED_ERRORS);
  uint32_t reportId = KVX_NO_ID;
  {
    std::lock_guard<std::mutex> hold(*server.Ctrl()->GetStateLock());
    KVX_SizeCommand* command = nullptr;
    ASSERT_TRUE(server.Ctrl()->GetUserConfig()->GetCommand(id, &command));
    reportId = command->GetLastReportId();
  }
  ASSERT_NE(reportId, KVX_NO_ID);
  KVX_SizeReport report(server.Ctrl()->GetConfig(), server.Ctrl()->GetUserConfig(), nullptr);
  EXPECT_EQ(server.Ctrl()->GetReportManager()->LoadReport(0, reportId, &report, nullptr), 1);
  EXPECT_EQ(report.GetTotalFiles(), 4u);
}

TEST(AgentStatusObjects, SystemMonitorValuesOnlyWhileItRuns) {
  StatusServer server;
  ASSERT_TRUE(server.Ready());
  {
    Reply status, commands, monitors;
    ASSERT_EQ(server.StatusEx(&status, &commands, &monitors), 1);
    // The counterpart to the checks below: with the monitor running, its values follow the
    // server's own, so their absence later is due to StopAll().
    EXPECT_EQ(LastFieldName(status.object), "WriteIops");
  }
  server.Ctrl()->GetSystemMonitor()->StopAll();
  Reply status, commands, monitors;
  ASSERT_EQ(server.StatusEx(&status, &commands, &monitors), 1);
  // The server's own values end with the runs whose report waits on its disk.
  EXPECT_EQ(LastFieldName(status.object), "ReportStoresWaiting");
  EXPECT_FALSE(status.object->IsFieldExists("SysStatus"));
  EXPECT_FALSE(status.object->IsFieldExists("WriteIops"));
}

TEST(AgentStatusObjects, ScheduledCommandsShowTheirJob) {
  StatusServer server;
  ASSERT_TRUE(server.Ready());
  const std::string tree = server.Dir("tree");
  ASSERT_TRUE(QvMakeTree(tree, 2, 2));
  const uint32_t idle = server.AddCommand("Idle one", "");
  const uint32_t scheduled = server.AddCommand("Scheduled", "");
  const uint32_t ran = server.AddCommand("Ran", tree);
  // The folder does not exist, so this run ends in an error.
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
  // Two tasks for four commands, because a task comes from a run and only "Ran" and "Failed" were
  // started.
  EXPECT_EQ(U32(status.object, "TaskCount"), 2u);
  // What one command row must show. For example, "Scheduled" has never run, so it keeps status 10
  // and "NA" but shows code 50 and its job's name, while "Failed" shows code 0 and "Failed"
  // although "Weekly" schedules it.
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
