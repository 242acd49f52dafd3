// Analysis commands on a server through the client: the list's rules on
// names and ids, starting over a real tree, and what the task controls do in
// each state of a task.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin_server.h"
#include "common/make_tree.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"

namespace {

// The id value that stands for none. The tests expect it back for a name that is not in the list
// and as the last task and last report of a command that has never run.
constexpr uint32_t kNoId = 4294967295u;

// Owns one object handed back by the client and destroys it at the end of the scope. The
// destructor frees just the pointer held at that moment, so the cases use a fresh Reply for each
// call.
struct Reply {
  KVX_ConfigObj* object = nullptr;
  ~Reply() {
    if (object != nullptr) object->Destroy();
  }
};

// Wraps the client with the steps the cases repeat, and gives the plain client calls through the
// arrow operator, so c.Add is a helper and c->StartCommand goes to the server. It borrows both
// pointers, so the server and the client must outlive it. The cases share one instance and one
// server, which means a name used by one case is still taken in the next.
class Commands {
 public:
  Commands(AdminServer* server, KVX_QuorvellaInterface* client) : m_server(server), m_client(client) {}

  // A command over inputs; slow scans one thread at the low performance
  // mode, long enough to act on while it runs.
  uint32_t Add(const std::string& name, const std::vector<std::string>& inputs, bool slow = false) {
    uint32_t id = kNoId;
    if (!m_client->AddCommand(name.c_str(), &id)) return kNoId;
    if (inputs.empty() && !slow) return id;
    KVX_SizeCommand command(nullptr);
    // The command is read back before it is changed, so SetCommand sends what the server created
    // with just the inputs and the scan settings altered.
    if (!m_client->GetCommand(id, &command)) return kNoId;
    for (const std::string& input : inputs) command.AddInputDir(input.c_str());
    if (slow) {
      command.SetPerfMode(2);
      command.SetMaxScanThreads(1);
    }
    // When this save fails the caller gets kNoId, although the command itself was already added to
    // the server's list.
    return m_client->SetCommand(id, &command) ? id : kNoId;
  }
  // A failed call gives 0xDEAD, which no case expects as a status, so WaitStatus keeps polling and
  // a direct comparison fails.
  uint32_t Status(uint32_t id) {
    uint32_t status = 0, taskId = 0;
    return m_client->GetCommandStatus(id, &status, &taskId) ? status : 0xDEADu;
  }
  // Polls every 20 ms; the default of 60000 makes 3000 polls, and the time the calls take comes on
  // top. A state that passes between two polls is missed, so wait for states that last, such as 1,
  // 17 or 22.
  bool WaitStatus(uint32_t id, uint32_t status, uint32_t ms = 60000) {
    for (uint32_t waited = 0; waited < ms; waited += 20) {
      if (Status(id) == status) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool Logged(const std::string& text) { return m_server->Process().WaitFor(text, 10000); }
  // The status row of a command in the full status.
  std::unique_ptr<KVX_ConfigObj> Row(uint32_t id) {
    Reply server, commands, monitors;
    if (!m_client->GetStatusEx(&server.object, &commands.object, &monitors.object)) return nullptr;
    KVX_ConfigObj* row = nullptr;
    if (!commands.object->GetConfigObj(std::to_string(id).c_str(), &row)) return nullptr;
    // The row is part of the commands object, which is destroyed when this method returns, so the
    // caller gets a copy of its own.
    return std::make_unique<KVX_ConfigObj>(*row);
  }

  // The defaults of 2 and 3 make the 6 files that the tests count. An empty string means the tree
  // could not be made.
  std::string Tree(const std::string& name, uint32_t dirs = 2, uint32_t files = 3) {
    const std::string root = m_server->Home().File(name);
    return QvMakeTree(root, dirs, files) ? root : std::string();
  }

  KVX_QuorvellaInterface* operator->() { return m_client; }

 private:
  AdminServer* m_server;
  KVX_QuorvellaInterface* m_client;
};

uint32_t U32(const KVX_ConfigObj* object, const char* name) {
  // The preset value stays when the field is missing, so a comparison with a real status or count
  // fails instead of reading chance data.
  uint32_t value = 0xDEADu;
  object->GetField(name, &value);
  return value;
}
std::string Text(const KVX_ConfigObj* object, const char* name) {
  char text[4096] = {};
  object->GetField(name, text, sizeof text);
  return text;
}

// One named step of the single test below. The function returns nothing because a failed ASSERT
// leaves by a plain return: it ends that case alone, and the loop goes on to the next one.
struct Case {
  const char* name;
  std::function<void(Commands&)> run;
};

const Case kCases[] = {
    {"a taken name is refused, and so is a name differing only in case",
     [](Commands& c) {
       const uint32_t first = c.Add("Alpha", {});
       ASSERT_NE(first, kNoId);
       uint32_t id = 0;
       EXPECT_EQ(c->AddCommand("Alpha", &id), 0);
       EXPECT_TRUE(c.Logged("Duplicate command name - Alpha"));
       EXPECT_EQ(c->AddCommand("alpha", &id), 0);
       EXPECT_TRUE(c.Logged("command name \"alpha\" is refused: it reads as the command \"Alpha\""));
       uint32_t status = 0;
       // Adding compares names without regard to case, but looking up is exact: the call succeeds
       // and answers with status 0 and no id for both spellings.
       for (const char* other : {"alpha", "ALPHA"}) {
         ASSERT_EQ(c->IsCommandExists(other, &status, &id), 1);
         EXPECT_EQ(status, 0u) << other;
         EXPECT_EQ(id, kNoId) << other;
       }
       ASSERT_EQ(c->IsCommandExists("Alpha", &status, &id), 1);
       EXPECT_EQ(id, first);
     }},
    {"a command set from another's object keeps its own id and takes the new name",
     [](Commands& c) {
       const uint32_t target = c.Add("Target", {});
       const uint32_t other = c.Add("Other", {});
       KVX_SizeCommand command(nullptr);
       ASSERT_EQ(c->GetCommand(other, &command), 1);
       // The object carries the id of Other. Saving it under the id of Target must follow the id
       // given in the call, or Other would be overwritten.
       ASSERT_EQ(command.GetId(), other);
       command.SetName("Renamed");
       ASSERT_EQ(c->SetCommand(target, &command), 1);
       EXPECT_TRUE(c.Logged("Save Command: Renamed"));
       uint32_t status = 0, id = 0;
       ASSERT_EQ(c->IsCommandExists("Renamed", &status, &id), 1);
       EXPECT_EQ(id, target);
       ASSERT_EQ(c->IsCommandExists("Target", &status, &id), 1);
       EXPECT_EQ(status, 0u);
       KVX_SizeCommand untouched(nullptr);
       ASSERT_EQ(c->GetCommand(other, &untouched), 1);
       EXPECT_STREQ(untouched.GetName(), "Other");
     }},
    {"a copy is a new command; rename and moves change the list",
     [](Commands& c) {
       const uint32_t source = c.Add("Source", {});
       uint32_t copy = kNoId;
       ASSERT_EQ(c->CopyCommand(source, "Copy", &copy), 1);
       EXPECT_NE(copy, source);
       EXPECT_TRUE(c.Logged("Copy Command: 'Source' to 'Copy'"));
       ASSERT_EQ(c->RenameCommand(copy, "Renamed copy"), 1);
       uint32_t status = 0, id = 0;
       ASSERT_EQ(c->IsCommandExists("Renamed copy", &status, &id), 1);
       EXPECT_EQ(id, copy);
       uint32_t count = 0;
       ASSERT_EQ(c->GetCommandCount(&count), 1);
       char name[260] = {};
       // Indexes start at 0 and a new command goes to the end. The count is asked for because
       // earlier cases left commands behind: with 5 in the list the copy is at index 4, at 3 after
       // the move up and at 4 again after the move down.
       ASSERT_EQ(c->GetCommandInfo(count - 1, &id, name, &status), 1);
       EXPECT_EQ(id, copy);
       ASSERT_EQ(c->MoveCommandUp(copy), 1);
       ASSERT_EQ(c->GetCommandInfo(count - 2, &id, name, &status), 1);
       EXPECT_EQ(id, copy);
       EXPECT_STREQ(name, "Renamed copy");
       ASSERT_EQ(c->MoveCommandDown(copy), 1);
       ASSERT_EQ(c->GetCommandInfo(count - 1, &id, name, &status), 1);
       EXPECT_EQ(id, copy);
       EXPECT_EQ(c->CopyCommand(kNoId - 1, "None", &copy), 0);
     }},
    {"an index at the count is refused",
     [](Commands& c) {
       uint32_t count = 0;
       ASSERT_EQ(c->GetCommandCount(&count), 1);
       uint32_t id = 0, status = 0;
       char name[260] = {};
       EXPECT_EQ(c->GetCommandInfo(count, &id, name, &status), 0);
       EXPECT_TRUE(c.Logged("Invalid command index - " + std::to_string(count)));
       if (count > 0) {
         EXPECT_EQ(c->GetCommandInfo(count - 1, &id, name, &status), 1);
       }
     }},
    {"a command without inputs does not start",
     [](Commands& c) {
       const uint32_t id = c.Add("Empty", {});
       uint32_t taskId = 0;
       EXPECT_EQ(c->StartCommand(id, 0, &taskId), 0);
       EXPECT_TRUE(c.Logged("Cannot Start Command: Empty"));
       // The counters start at 9 so that the zeros expected below must have come from the reply.
       uint32_t status = 0, lastTask = 0, lastReport = 0, files = 9, errorCount = 9, perf = 9;
       Reply values;
       ASSERT_EQ(c->GetCommandStatusFull(id, &status, &lastTask, &lastReport, &files, &errorCount, &perf,
                                         &values.object),
                 1);
       // 10 is the state of a command that has no run, and the refused start must not have changed
       // it.
       EXPECT_EQ(status, 10u);
       EXPECT_EQ(lastTask, kNoId);
       EXPECT_EQ(lastReport, kNoId);
       EXPECT_EQ(errorCount, 0u);
       EXPECT_EQ(perf, 0u);
       EXPECT_EQ(values.object->GetFieldCount(), 0u);
     }},
    {"a start over a tree completes with results and status values",
     [](Commands& c) {
       const std::string tree = c.Tree("data", 2, 3);
       ASSERT_FALSE(tree.empty());
       const uint32_t id = c.Add("Data", {tree});
       uint32_t taskId = kNoId;
       ASSERT_EQ(c->StartCommand(id, 0, &taskId), 1);
       EXPECT_NE(taskId, kNoId);
       ASSERT_TRUE(c.WaitStatus(id, 1));
       Reply results;
       ASSERT_EQ(c->GetCommandResultsObj(id, &results.object), 1);
       EXPECT_GT(results.object->GetFieldCount(), 0u);
       Reply errors;
       ASSERT_EQ(c->GetCommandErrorsObj(id, &errors.object), 1);
       EXPECT_EQ(errors.object->GetFieldCount(), 0u);

       uint32_t status = 0, lastTask = 0, lastReport = 0, files = 0, errorCount = 9, perf = 9;
       Reply values;
       ASSERT_EQ(c->GetCommandStatusFull(id, &status, &lastTask, &lastReport, &files, &errorCount, &perf,
                                         &values.object),
                 1);
       EXPECT_EQ(status, 1u);
       EXPECT_EQ(lastTask, taskId);
       EXPECT_NE(lastReport, kNoId);
       EXPECT_EQ(files, 6u);
       EXPECT_EQ(errorCount, 0u);
       std::vector<std::string> names, expected;
       for (KVX_Field* f = values.object->GetHead(); f != nullptr; f = f->GetNext()) names.push_back(f->GetName());
       // The value fields are named after single bits in decimal, in rising order. The mask has 15
       // bits set, so the names run 1, 2, 4 up to 64, then 1024 to 16384, then 131072, 1048576 and
       // 2097152. Field 4 holds the file count, here 6.
       for (uint32_t bit = 0; bit < 32; ++bit)
         if (0x327C7Fu & (1u << bit)) expected.push_back(std::to_string(1u << bit));
       EXPECT_EQ(names, expected);
       EXPECT_EQ(Text(values.object, "4"), "6");

       Reply labels, chosen;
       ASSERT_EQ(c->GetTaskStatusLabels(taskId, &labels.object), 1);
       EXPECT_EQ(labels.object->GetFieldCount(), 9u);
       // Bits 2 and 4 are asked for together with the top bit. Two labels come back, each starting
       // with its bit number, so the top bit adds nothing and is no error.
       ASSERT_EQ(c->GetTaskStatusLabelsEx(taskId, 0x6u | 0x80000000u, &chosen.object), 1);
       names.clear();
       for (KVX_Field* f = chosen.object->GetHead(); f != nullptr; f = f->GetNext()) names.push_back(f->GetName());
       ASSERT_EQ(names.size(), 2u);
       EXPECT_EQ(names[0].rfind("2 ", 0), 0u);
       EXPECT_EQ(names[1].rfind("4 ", 0), 0u);

       std::unique_ptr<KVX_ConfigObj> row = c.Row(id);
       ASSERT_NE(row, nullptr);
       EXPECT_EQ(U32(row.get(), "StatusCode"), 1u);
       EXPECT_EQ(Text(row.get(), "StatusString"), "Completed");
       EXPECT_EQ(U32(row.get(), "TotalFiles"), 6u);
     }},
    {"running, paused and pending tasks under the controls",
     [](Commands& c) {
       const std::string big = c.Tree("big", 100, 200);
       ASSERT_FALSE(big.empty());
       const uint32_t slow = c.Add("Slow", {big}, true);
       const uint32_t second = c.Add("Second slow", {big}, true);
       const uint32_t waiting = c.Add("Waiting", {c.Tree("small")});
       uint32_t slowTask = kNoId, secondTask = kNoId, waitingTask = kNoId;
       ASSERT_EQ(c->StartCommand(slow, 0, &slowTask), 1);
       ASSERT_EQ(c.Status(slow), 11u);
       // Two run at once by default: the second fills the server.
       ASSERT_EQ(c->StartCommand(second, 1, &secondTask), 1);
       ASSERT_EQ(c.Status(second), 11u);

       Reply errors;
       ASSERT_EQ(c->GetCommandErrorsObj(slow, &errors.object), 1);
       EXPECT_EQ(errors.object->GetFieldCount(), 0u);
       EXPECT_EQ(c->DeleteCommand(slow), 0);
       EXPECT_TRUE(c.Logged("Cannot delete active command - Slow"));

       // Behind the running tasks a normal start waits.
       ASSERT_EQ(c->StartCommand(waiting, 0, &waitingTask), 1);
       ASSERT_EQ(c.Status(waiting), 14u);
       // Pausing a pending task is accepted but has no effect: the call returns 1 and the status
       // stays 14.
       EXPECT_EQ(c->PauseCommand(waiting), 1);
       EXPECT_EQ(c.Status(waiting), 14u);

       ASSERT_EQ(c->PauseCommand(slow), 1);
       EXPECT_EQ(c.Status(slow), 12u);
       std::unique_ptr<KVX_ConfigObj> row = c.Row(slow);
       ASSERT_NE(row, nullptr);
       EXPECT_EQ(U32(row.get(), "Status"), 12u);
       EXPECT_EQ(U32(row.get(), "StatusCode"), 12u);
       // The paused state has no text of its own in the status row, so both number fields say 12
       // while the string is INV.
       EXPECT_EQ(Text(row.get(), "StatusString"), "INV");
       EXPECT_EQ(c->DeleteCommand(slow), 0);
       // Starting it again resumes the same task and names it.
       uint32_t again = kNoId;
       ASSERT_EQ(c->StartCommand(slow, 0, &again), 1);
       EXPECT_EQ(again, slowTask);
       EXPECT_EQ(c.Status(slow), 11u);
       ASSERT_EQ(c->PauseCommand(slow), 1);

       // A pending task goes with its command.
       ASSERT_EQ(c->DeleteCommand(waiting), 1);
       uint32_t status = 9, id = 0;
       ASSERT_EQ(c->IsCommandExists("Waiting", &status, &id), 1);
       EXPECT_EQ(status, 0u);
       Reply labels;
       EXPECT_EQ(c->GetTaskStatusLabels(waitingTask, &labels.object), 0);
       EXPECT_TRUE(c.Logged("invalid task id - " + std::to_string(waitingTask)));

       ASSERT_EQ(c->StopTask(secondTask), 1);
       // The stop is a request, so the test waits for 17 instead of reading the status once. The
       // same holds for the slow command below, which can be deleted only after it has ended.
       EXPECT_TRUE(c.WaitStatus(second, 17));
       ASSERT_EQ(c->ResumeCommand(slow), 1);
       EXPECT_EQ(c.Status(slow), 11u);
       ASSERT_EQ(c->StopCommand(slow), 1);
       EXPECT_TRUE(c.WaitStatus(slow, 17));
       EXPECT_EQ(c->DeleteCommand(slow), 1);
     }},
    {"a run that completed with errors has the results of what it read",
     [](Commands& c) {
       const std::string tree = c.Tree("partly");
       // The second input is a folder that was never made, so the run has one input it can read
       // and one it cannot, which ends it in 22 instead of 1.
       const uint32_t id = c.Add("Partly", {tree, tree + "-missing"});
       uint32_t taskId = kNoId;
       ASSERT_EQ(c->StartCommand(id, 0, &taskId), 1);
       ASSERT_TRUE(c.WaitStatus(id, 22));
       Reply results;
       ASSERT_EQ(c->GetCommandResultsObj(id, &results.object), 1);
       char totalFiles[32] = {};
       EXPECT_TRUE(results.object->GetField("Total Files", totalFiles, sizeof(totalFiles)));
       EXPECT_STRNE(totalFiles, "");
       EXPECT_FALSE(c.Logged("Partly - command is not ready"));
       uint32_t status = 0, lastTask = 0, lastReport = 0, files = 0, errorCount = 0;
       ASSERT_EQ(c->GetCommandStatusEx(id, &status, &lastTask, &lastReport, &files, &errorCount), 1);
       // The number in the status and the text in the results must agree, which shows that both
       // describe the same partial run.
       EXPECT_EQ(std::to_string(files), totalFiles);
       EXPECT_EQ(status, 22u);
       EXPECT_GT(errorCount, 0u);
       Reply errors;
       ASSERT_EQ(c->GetCommandErrorsObj(id, &errors.object), 1);
       EXPECT_EQ(errors.object->GetFieldCount(), errorCount);
     }},
};

TEST(AgentCommands, ListRulesAndTaskControls) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  // One server serves all the cases in order, so they build on a growing list and must not reuse
  // each other's names.
  Commands commands(&server, client.get());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.run(commands);
  }
}

}  // namespace
