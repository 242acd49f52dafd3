// Task logs: the daily tasks log and the errors log of a task, written when a
// task finishes, their names, content and rotation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server_fixture.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::vector<std::string> lines;
  std::string text = all.str();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> Files(const std::string& dir, const std::string& part) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(part) != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Today() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char text[16];
  strftime(text, sizeof(text), "%Y%m%d", &local);
  return text;
}

class TaskLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_logs = m_bench.Dir("logs");
    ASSERT_EQ(mkdir(m_logs.c_str(), 0755), 0);
    std::lock_guard<std::mutex> hold(*m_bench.State());
    m_bench.User()->SetTaskLogDirectory(m_logs.c_str());
    m_bench.User()->SetSaveTaskLog(1);
    m_bench.User()->SetSaveErrorLog(1);
  }

  // Runs a command over a small tree and `missing` inputs that do not exist;
  // returns its task id once it has finished.
  uint32_t Run(const std::string& name, int missing, bool withTree = true) {
    std::vector<std::string> inputs;
    if (withTree) {
      inputs.push_back(m_bench.Dir(name));
      EXPECT_TRUE(QvMakeTree(inputs.back(), 2, 3));
    }
    for (int i = 0; i < missing; ++i) inputs.push_back(m_bench.Dir(name + "-missing" + std::to_string(i)));
    const uint32_t id = m_bench.AddCommand(name, inputs);
    TaskAnswer start = m_bench.Request(KVX_TASK_CMD_START, id);
    EXPECT_EQ(start.result, 1);
    for (int waited = 0; waited < 3000; ++waited) {
      const int status = m_bench.TaskStatus(start.taskId);
      if (status != KVX_TASK_RUNNING && status != KVX_TASK_PENDING) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return start.taskId;
  }

  ServerLog m_log;
  TaskBench m_bench;
  std::string m_logs;
};

TEST_F(TaskLogTest, BlocksAndErrorLogsFollowTheTask) {
  struct Case {
    const char* name;
    int missing;
    bool tree;
    const char* countLine;  // of the errors log; null: no errors log
    const char* statusLine;
    bool stored;
  };
  const Case cases[] = {
      {"Clean", 0, true, nullptr, "Task Status     Completed", true},
      {"OneError", 1, true, "1 Error:", "Task Status     Completed With Errors", true},
      {"ThreeErrors", 3, true, "3 Errors:", "Task Status     Completed With Errors", true},
      {"Nothing", 1, false, "1 Error:", "Task Status     Error", false},
  };
  const std::string tasksLog = m_logs + "/quorvella_tasks_" + Today() + ".txt";
  size_t blockStart = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t taskId = Run(c.name, c.missing, c.tree);
    const uint32_t reportId = m_bench.TaskReportId(taskId);
    EXPECT_EQ(reportId != KVX_NO_ID, c.stored);

    // Each task appends one block to the day's log.
    const std::vector<std::string> lines = Lines(tasksLog);
    ASSERT_GT(lines.size(), blockStart + 5);
    EXPECT_EQ(lines[blockStart], std::string(40, '-'));
    EXPECT_EQ(lines[blockStart + 1], std::string("Command Name    ") + c.name);
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    const std::vector<std::string> expected = {
        "Error Count     " + std::to_string(c.missing),
        "Report Id       " + std::to_string(reportId),
        "Task Id         " + std::to_string(taskId),
        c.statusLine,
    };
    EXPECT_EQ(tail, expected);
    const std::vector<std::string> block(lines.begin() + static_cast<long>(blockStart) + 1, lines.end());
    blockStart = lines.size();

    const std::vector<std::string> errorLogs = Files(m_logs, "_errors_");
    if (c.countLine == nullptr) {
      EXPECT_TRUE(errorLogs.empty());
      continue;
    }
    ASSERT_FALSE(errorLogs.empty());
    // The newest errors log is this task's: the block without the rule,
    // the count and the errors themselves.
    std::vector<std::string> errors;
    for (const std::string& name : errorLogs) {
      std::vector<std::string> candidate = Lines(m_logs + "/" + name);
      if (!candidate.empty() && candidate[0] == block[0]) errors = candidate;
    }
    ASSERT_EQ(errors.size(), block.size() + 3 + static_cast<size_t>(c.missing));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), errors.begin()));
    EXPECT_EQ(errors[block.size()], "");
    EXPECT_EQ(errors[block.size() + 1], c.countLine);
    EXPECT_EQ(errors[block.size() + 2], "");
    EXPECT_NE(errors.back().find("-missing"), std::string::npos);
  }
  EXPECT_EQ(Lines(tasksLog)[blockStart - 3], "Report Id       4294967295");
}

TEST_F(TaskLogTest, TheTenNewestLogsOfEachKindStay) {
  // Ten older days of tasks logs, the oldest first.
  for (int day = 1; day <= 10; ++day) {
    const std::string path = m_logs + "/quorvella_tasks_200001" + (day < 10 ? "0" : "") + std::to_string(day) + ".txt";
    ASSERT_TRUE(QvWriteBytes(path, "old\r\n"));
    struct utimbuf times = {946684800 + day * 86400, 946684800 + day * 86400};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  ASSERT_TRUE(QvWriteBytes(m_logs + "/other.txt", "kept"));
  Run("Today", 0);
  const std::vector<std::string> logs = Files(m_logs, "_tasks_");
  ASSERT_EQ(logs.size(), 10u);
  EXPECT_EQ(logs.front(), "quorvella_tasks_20000102.txt");  // the oldest went
  EXPECT_EQ(logs.back(), "quorvella_tasks_" + Today() + ".txt");
  EXPECT_TRUE(std::filesystem::exists(m_logs + "/other.txt"));
}

// Ten logs written while the wall clock ran a year ahead (dated and named
// so): the log a run writes after the clock came back is the one written
// last, and stays; the first of the ahead ones goes.
TEST_F(TaskLogTest, LogsRotateByTheOrderTheyWereWrittenNotByTheirTimes) {
  const time_t ahead = time(nullptr) + 366 * 86400;
  for (int day = 1; day <= 10; ++day) {
    const std::string path = m_logs + "/quorvella_tasks_209901" + (day < 10 ? "0" : "") + std::to_string(day) + ".txt";
    ASSERT_TRUE(QvWriteBytes(path, "ahead\r\n"));
    struct utimbuf times = {ahead + day, ahead + day};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  Run("Today", 0);
  const std::string today = "quorvella_tasks_" + Today() + ".txt";
  std::vector<std::string> logs = Files(m_logs, "_tasks_");
  ASSERT_EQ(logs.size(), 10u);
  EXPECT_NE(std::find(logs.begin(), logs.end(), today), logs.end());
  EXPECT_EQ(std::find(logs.begin(), logs.end(), "quorvella_tasks_20990101.txt"), logs.end());
}

TEST_F(TaskLogTest, AnEmptyDirectorySettingWritesNothing) {
  {
    std::lock_guard<std::mutex> hold(*m_bench.State());
    m_bench.User()->SetTaskLogDirectory("");
  }
  Run("NoLog", 1);
  // Said once for the tasks and the errors log: the folder is judged once a run.
  EXPECT_EQ(m_log.Count("Invalid tasks log directory - "), 1u);
  EXPECT_TRUE(m_log.Contains("Invalid tasks log directory - "));
  EXPECT_TRUE(Files(m_logs, "quorvella_").empty());
}

TEST_F(TaskLogTest, TwoErrorsLogsInOneSecondAreTwoFiles) {
  const uint32_t first = Run("First", 1);
  const uint32_t second = Run("Second", 1);
  for (const std::string& name : Files(m_logs, "_errors_")) std::filesystem::remove(m_logs + "/" + name);
  std::lock_guard<std::mutex> hold(*m_bench.State());
  KVX_SizeTask* a = m_bench.Manager()->GetTask(first);
  KVX_SizeTask* b = m_bench.Manager()->GetTask(second);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  // Back to back, mostly in one second; a second that turned in between
  // gives two plain names, which is fine too.
  EXPECT_EQ(m_bench.Manager()->WriteErrorsLog(a, KVX_TASK_COMPLETED_ERRORS), 1);
  EXPECT_EQ(m_bench.Manager()->WriteErrorsLog(b, KVX_TASK_COMPLETED_ERRORS), 1);
  const std::vector<std::string> logs = Files(m_logs, "_errors_");
  ASSERT_EQ(logs.size(), 2u);
  const std::string stamp = logs[0].substr(0, logs[0].size() - 4);
  if (logs[1].rfind(stamp, 0) == 0) {
    EXPECT_EQ(logs[1], stamp + "_" + std::to_string(second) + ".txt");
  }
}

}  // namespace
