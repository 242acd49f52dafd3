#pragma once
// In-process server parts for tests: a message capture that threads may
// report into, and a task manager on a private data root with the real scan
// engine and report store, plus the caller's side of a request.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/make_tree.h"
#include "common/profile_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"

// Every reported message while it lives; any thread may report.
class ServerLog {
 public:
  ServerLog() { KVX_SetErrorCallback(&Collect, this); }
  ~ServerLog() { KVX_SetErrorCallback(nullptr, nullptr); }
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;

  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_texts;
  }
  size_t Count(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<size_t>(std::count_if(m_texts.begin(), m_texts.end(), [&](const std::string& t) {
      return t.find(text) != std::string::npos;
    }));
  }
  bool Contains(const std::string& text) { return Count(text) > 0; }
  // Position of the first message holding text; -1 when none.
  long IndexOf(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (size_t i = 0; i < m_texts.size(); ++i)
      if (m_texts[i].find(text) != std::string::npos) return static_cast<long>(i);
    return -1;
  }
  bool WaitFor(const std::string& text, size_t count = 1, uint32_t ms = 30000) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] {
      return static_cast<size_t>(std::count_if(m_texts.begin(), m_texts.end(), [&](const std::string& t) {
               return t.find(text) != std::string::npos;
             })) >= count;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_texts.clear();
  }

 private:
  static int Collect(tagKVX_ERROR_DESCR* message, void* context) {
    auto* self = static_cast<ServerLog*>(context);
    {
      std::lock_guard<std::mutex> hold(self->m_lock);
      self->m_texts.push_back(message->text);
    }
    self->m_changed.notify_all();
    return 1;
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::string> m_texts;
};

// What a caller got back for one request.
struct TaskAnswer {
  int posted = 0;
  uint32_t wait = 0;  // 1 answered, 15 timed out
  int result = -1;
  uint32_t taskId = KVX_NO_ID;
  std::unique_ptr<KVX_ConfigObj> output;
};

// A task manager over a private data root, started.
class TaskBench {
 public:
  TaskBench() : m_config(135), m_user(&m_config, &m_params) {
    uint32_t error = 0;
    m_config.Init("quorvl", &error);
    m_user.Init(&m_config, nullptr, &error);
    m_user.InitDefConfig(&m_config);
    m_reports.reset(new KVX_SizeReportManager(&m_config, &m_user, &m_params));
    m_reports->Init();
    m_manager.reset(new KVX_SizeTaskManager(&m_config, &m_user, &m_params, nullptr, m_reports.get(), &m_state));
    m_manager->Start();
  }
  ~TaskBench() {
    m_manager.reset();
    m_reports.reset();
  }
  TaskBench(const TaskBench&) = delete;
  TaskBench& operator=(const TaskBench&) = delete;

  const std::string& Home() const { return m_home.Path(); }
  std::string Dir(const std::string& name) const { return m_home.Path() + "/" + name; }
  KVP_Config* Config() { return &m_config; }
  KVX_SizeConfigUser* User() { return &m_user; }
  KVX_SizeReportManager* Reports() { return m_reports.get(); }
  KVX_SizeTaskManager* Manager() { return m_manager.get(); }
  std::mutex* State() { return &m_state; }

  // A command over inputs; perf mode 2 with one scan thread makes a scan
  // slow enough to pause or stop.
  uint32_t AddCommand(const std::string& name, const std::vector<std::string>& inputs, uint32_t perfMode = 0) {
    std::lock_guard<std::mutex> hold(m_state);
    auto* command = new KVX_SizeCommand(&m_user);
    command->SetName(name.c_str());
    for (const std::string& input : inputs) command->AddInputDir(input.c_str());
    command->SetPerfMode(perfMode);
    if (perfMode != 0) command->SetMaxScanThreads(1);
    uint32_t id = KVX_NO_ID;
    if (!m_user.GetCommandList()->AddCommand(command, &id)) delete command;
    return id;
  }

  // The caller's side of one request.
  TaskAnswer Request(uint32_t code, uint32_t value, int startNow = 0, bool withOutput = false,
                     uint32_t timeoutMs = 60000, uint32_t callerId = 7) {
    TaskAnswer answer;
    std::shared_ptr<KVX_SizeTaskData> record;
    if (!m_manager->GetTaskData(callerId, &record)) return answer;
    record->SetStartNow(startNow);
    if (withOutput) record->SetOutputObj(new KVX_ConfigObj("ResultsObj"));
    answer.posted = m_manager->SendCommand(code, value, record);
    if (!answer.posted) return answer;
    answer.wait = record->Wait(timeoutMs);
    if (answer.wait != KVX_WAIT_OK) return answer;
    answer.result = record->GetResult();
    answer.taskId = record->GetTaskId();
    if (answer.result == 1) answer.output.reset(record->TakeOutputObj());
    return answer;
  }

  // Status of a task (-1 when it is not listed).
  int TaskStatus(uint32_t taskId) {
    std::lock_guard<std::mutex> hold(m_state);
    KVX_SizeTask* task = m_manager->GetTask(taskId);
    return task != nullptr ? task->GetStatus() : -1;
  }
  uint32_t TaskReportId(uint32_t taskId) {
    std::lock_guard<std::mutex> hold(m_state);
    KVX_SizeTask* task = m_manager->GetTask(taskId);
    return task != nullptr ? task->GetReportId() : KVX_NO_ID;
  }
  uint32_t ScannedFiles(uint32_t taskId) {
    std::lock_guard<std::mutex> hold(m_state);
    KVX_SizeTask* task = m_manager->GetTask(taskId);
    return task != nullptr ? task->GetSizeManager()->GetTotalFiles() : 0;
  }
  // Waits (bounded) until the task has status; false on time-out.
  bool WaitStatus(uint32_t taskId, int status, uint32_t ms = 60000) {
    for (uint32_t waited = 0; waited < ms; waited += 20) {
      if (TaskStatus(taskId) == status) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return TaskStatus(taskId) == status;
  }
  // Waits until the scan of a task has counted at least one file.
  bool WaitFiles(uint32_t taskId, uint32_t ms = 30000) {
    for (uint32_t waited = 0; waited < ms; waited += 10) {
      if (ScannedFiles(taskId) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  KVX_SizeCommand* Command(uint32_t id) {
    KVX_SizeCommand* command = nullptr;
    m_user.GetCommand(id, &command);
    return command;
  }

 private:
  QvTempHome m_home;
  KVX_ConfigObj m_params{"Params"};
  KVP_Config m_config;
  KVX_SizeConfigUser m_user;
  std::mutex m_state;
  std::unique_ptr<KVX_SizeReportManager> m_reports;
  std::unique_ptr<KVX_SizeTaskManager> m_manager;
};
