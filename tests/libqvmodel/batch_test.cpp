/*
 * Drives batch commands through the states the task manager gives them and checks the counts, ids
 * and statuses they show on the way. Start builds one task per host and puts the command into its
 * running state; Finish then settles one task at a time until the command takes its final status.
 * A test therefore calls Start first and derives the task ids for Finish from the counter it
 * passed in. The remaining tests cover names as keys, index rows for clients, storing and
 * reloading, lists that only point at tasks, and deep copies.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/model_codec.h"
#include "libqvmodel/jobs/KVX_BatchCommandList.h"

namespace {

// What the task manager does to start a batch command: one task per host.
void Start(KVX_BatchCommand* command, uint32_t* nextTaskId) {
  // Tasks of an earlier run have to go first, or the submitted count taken below would include
  // them. A failed ASSERT_EQ leaves only this helper, so the calling test still goes on.
  ASSERT_EQ(command->ClearTasks(), 1);
  for (auto* host = command->GetHostList()->GetHead(); host != nullptr; host = host->GetNext()) {
    KVX_BatchTask* task = nullptr;
    // Ids come from the test's counter and run on across starts: two hosts get 0 and 1 in the
    // first run, 2 and 3 in the second.
    ASSERT_EQ(command->GetTaskList()->AddTask((*nextTaskId)++, command->GetCommandId(), 7, "Analyze",
                                              host->GetPayload()->GetHostId(), host->GetPayload()->GetHostName(),
                                              &task),
              1);
  }
  command->SetSubmittedTasks(command->GetTaskList()->Count());
  // Moves the session id on by one for each start; two starts take a new command from 0 to 2.
  command->UpdateSessionId();
  command->UpdateTasksStatus();
  // Without hosts there are no tasks, so no Finish would follow to move the command on from 11; it
  // gets 10 instead.
  command->SetProcessStatus(command->GetTaskList()->Count() > 0 ? 11 : 10);
}

// Reports the end of one task. Status 0 is a failure and raises both the completed and the error
// count. The task's status and the counters are set before the two updates, because the command is
// settled from them: with two tasks, 1 and 1 end in 1, 0 and 1 end in 22, and one still open
// leaves 11.
void Finish(KVX_BatchCommand* command, uint32_t taskId, uint32_t status) {
  KVX_BatchTask* task = nullptr;
  ASSERT_EQ(command->GetTaskList()->GetTask(taskId, &task), 1);
  task->SetProcessStatus(status);
  command->AddCompletedTask();
  if (status == 0) command->AddErrorTask();
  command->UpdateTasksStatus();
  command->UpdateProcessStatus();
}

TEST(BatchCommand, EachRunSettlesOnItsOwnTasks) {
  KVX_BatchCommandList list;
  KVX_BatchCommand* command = nullptr;
  ASSERT_EQ(list.AddCommand("Nightly", &command), 1);
  ASSERT_EQ(command->AddHost("alpha", nullptr), 1);
  ASSERT_EQ(command->AddHost("beta", nullptr), 1);
  uint32_t nextTaskId = 0;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Start(command, &nextTaskId);
    EXPECT_EQ(command->GetProcessStatus(), 11u);
    // Start has no line of its own that zeroes these counts, so in the second run the checks show
    // that the two completions of the first did not carry over.
    EXPECT_EQ(command->GetCompletedTasks(), 0u);
    EXPECT_EQ(command->GetErrorTasks(), 0u);
    // The first host's task: the counter stands at 2 after the first Start, giving task 0, and at
    // 4 after the second, giving task 2.
    Finish(command, nextTaskId - 2, 1);
    EXPECT_EQ(command->GetProcessStatus(), 11u);  // one of two done
    Finish(command, nextTaskId - 1, 1);
    EXPECT_EQ(command->GetProcessStatus(), 1u);
  }
  EXPECT_EQ(command->GetSessionId(), 2u);
  // A run with one failed task of two.
  Start(command, &nextTaskId);
  // The failure comes before the success, so the final 22 shows that a later good task does not
  // hide it.
  Finish(command, nextTaskId - 2, 0);
  Finish(command, nextTaskId - 1, 1);
  EXPECT_EQ(command->GetProcessStatus(), 22u);
}

TEST(BatchCommand, NewTaskIsPendingWithoutAProcessTask) {
  KVX_BatchTaskList tasks;
  KVX_BatchTask* task = nullptr;
  ASSERT_EQ(tasks.AddTask(12, 3, 7, "Analyze Shares", 1, "alpha", &task), 1);
  EXPECT_EQ(task->GetProcessStatus(), 14u);
  // The largest uint32_t value marks a task that has no process task yet.
  EXPECT_EQ(task->GetProcessTaskId(), 4294967295u);
  EXPECT_EQ(task->GetBatchTaskId(), 12u);
  EXPECT_EQ(task->IsCompleted(), 0);
  // Preset to 99 so that the 0 checked below must have been written by AddShare.
  uint32_t shareId = 99;
  EXPECT_EQ(task->AddShare("//alpha/docs", &shareId), 1);
  EXPECT_EQ(shareId, 0u);
  EXPECT_EQ(task->AddShare("//alpha/home", nullptr), 1);
  EXPECT_EQ(task->AddShare("", nullptr), 0);
  EXPECT_EQ(task->GetShareCount(), 2u);
  KVX_BatchTask* found = nullptr;
  EXPECT_EQ(tasks.GetTask(12, &found), 1);
  EXPECT_EQ(found, task);
}

TEST(BatchCommand, NamesAreKeys) {
  KVX_BatchCommandList list;
  KVX_BatchCommand* first = nullptr;
  ASSERT_EQ(list.AddCommand("Shares", &first), 1);
  EXPECT_EQ(list.AddCommand("Shares", nullptr), 0);
  EXPECT_EQ(list.AddCommand("", nullptr), 0);
  EXPECT_EQ(list.AddCommand(nullptr, nullptr), 0);
  // A name cut to the buffer is the key it is stored under.
  std::string longName(300, 'n');
  KVX_BatchCommand* cut = nullptr;
  ASSERT_EQ(list.AddCommand(longName.c_str(), &cut), 1);
  EXPECT_EQ(std::string(cut->GetCommandName()).size(), 259u);
  // The full 300 characters are passed again. The refusal shows that a name is cut to 259 before
  // it is looked up, since the uncut text would match no stored key.
  EXPECT_EQ(list.AddCommand(longName.c_str(), nullptr), 0);
  EXPECT_EQ(list.IsCommandExists("shares"), 0);
  EXPECT_EQ(list.DeleteCommand("Shares"), 1);
  EXPECT_EQ(list.DeleteCommand("Shares"), 0);
  // "Shares" had id 0 and the long name took 1. The refused adds used up no id and the deletion
  // gave none back, so the next is 2.
  KVX_BatchCommand* again = nullptr;
  ASSERT_EQ(list.AddCommand("Shares", &again), 1);
  EXPECT_EQ(again->GetCommandId(), 2u);  // ids are not reused
}

TEST(BatchCommand, IndexRowsForClients) {
  KVX_BatchCommandList list;
  KVX_BatchCommand* command = nullptr;
  ASSERT_EQ(list.AddCommand("Weekly", &command), 1);
  KVX_BatchHost* host = nullptr;
  ASSERT_EQ(command->AddHost("alpha", &host), 1);
  host->AddShare("//alpha/a");
  host->AddShare("//alpha/b");
  ASSERT_EQ(command->AddHost("beta", &host), 1);
  host->AddShare("//beta/c");
  command->AddCommand(4, "Analyze");
  // Status and counters are set by hand, without any tasks, so the row has to report the stored
  // values rather than work them out from the task list.
  command->SetProcessStatus(22);
  command->SetSubmittedTasks(3);
  command->SetCompletedTasks(3);
  command->SetErrorTasks(1);
  EXPECT_EQ(command->GetShareCount(), 3u);

  KVX_ConfigObj index("BatchCommands");
  ASSERT_EQ(list.GetCommandsInfo(&index), 1);
  KVX_ConfigObj* row = nullptr;
  // Each row is filed under the command's name, which works because names are unique within the
  // list.
  ASSERT_EQ(index.GetConfigObj("Weekly", &row), 1);
  struct Field {
    const char* name;
    uint32_t value;
  } fields[] = {{"CommandId", 0},     {"HostCount", 2},      {"ShareCount", 3},     {"CommandCount", 1},
                {"ProcessStatus", 22}, {"SessionId", 0},     {"SubmittedTasks", 3}, {"CompletedTasks", 3},
                {"ErrorTasks", 1}};
  for (const Field& field : fields) {
    // Some fields are expected to be 0, so the variable starts at a value none of them has; a
    // field that was not written cannot pass by chance.
    uint32_t value = 12345;
    EXPECT_EQ(row->GetField(field.name, &value), 1) << field.name;
    EXPECT_EQ(value, field.value) << field.name;
  }
  char name[260];
  ASSERT_EQ(row->GetField("CommandName", name, sizeof(name)), 1);
  EXPECT_STREQ(name, "Weekly");
}

TEST(BatchCommand, RoundTripWithHostsAndTasks) {
  KVX_BatchCommandList list;
  KVX_BatchCommand* command = nullptr;
  ASSERT_EQ(list.AddCommand("Per share", &command), 1);
  command->SetProcessMode(1);
  command->AddCommand(4, "Analyze <all>");
  command->AddCommand(9, "Find Duplicates");
  KVX_BatchHost* host = nullptr;
  ASSERT_EQ(command->AddHost("alpha", &host), 1);
  host->AddShare("//alpha/docs");
  ASSERT_EQ(command->AddHost("beta", &host), 1);
  uint32_t nextTaskId = 40;
  Start(command, &nextTaskId);
  KVX_BatchTask* task = nullptr;
  ASSERT_EQ(command->GetTaskList()->GetTask(40, &task), 1);
  task->AddShare("//alpha/docs", nullptr);
  task->SetProcessTaskId(3);
  task->SetReportId(8);
  ASSERT_EQ(list.AddCommand("Second", nullptr), 1);

  std::string bytes = QvEncodeWith([&](KVX_ConfigObj* o) { return list.Serialize(o); });
  KVX_BatchCommandList loaded;
  ASSERT_EQ(loaded.Deserialize(QvDecode(bytes).get()), 1);
  // Equal bytes prove that reading and writing agree, but a field that Serialize left out would go
  // unnoticed here. The getters below catch that case.
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return loaded.Serialize(o); }), bytes);
  KVX_BatchCommand* copy = nullptr;
  ASSERT_EQ(loaded.GetCommand("Per share", &copy), 1);
  EXPECT_EQ(copy->GetProcessMode(), 1u);
  EXPECT_EQ(copy->GetCommandList()->Count(), 2u);
  EXPECT_STREQ(copy->GetCommandList()->GetItemNameById(9), "Find Duplicates");
  KVX_BatchHost* alpha = nullptr;
  ASSERT_EQ(copy->GetHost("alpha", &alpha), 1);
  EXPECT_EQ(copy->IsHostExists("Alpha"), 0);
  EXPECT_EQ(alpha->GetShareList()->Count(), 1u);
  ASSERT_EQ(copy->GetTaskList()->GetTask(40, &task), 1);
  EXPECT_EQ(task->GetShareCount(), 1u);
  EXPECT_EQ(task->GetReportId(), 8u);
  EXPECT_EQ(copy->GetProcessStatus(), 11u);
  KVX_BatchHost* added = nullptr;
  // Alpha and beta hold ids 0 and 1, so getting 2 shows that a reloaded command numbers new hosts
  // above the stored ones.
  ASSERT_EQ(copy->AddHost("gamma", &added), 1);
  EXPECT_EQ(added->GetHostId(), 2u);

  // What a client is sent on start: counts, no share names.
  KVX_ConfigObj sent("TaskList");
  ASSERT_EQ(copy->GetTaskList()->Serialize(&sent, 0), 1);
  KVX_BatchTaskList received;
  ASSERT_EQ(received.Deserialize(&sent), 1);
  ASSERT_EQ(received.GetTask(40, &task), 1);
  // The share count travels as a value of its own, so it stays 1 although the received list of
  // names is empty.
  EXPECT_EQ(task->GetShareCount(), 1u);
  EXPECT_EQ(task->GetShareList()->Count(), 0u);
}

TEST(BatchCommand, TaskManagerListsPointAtTheCommandsTasks) {
  KVX_BatchCommand command("Batch");
  command.AddHost("alpha", nullptr);
  command.AddHost("beta", nullptr);
  uint32_t nextTaskId = 0;
  Start(&command, &nextTaskId);
  // The argument 0 makes a list that only points at tasks. It can take over pointers from a
  // command's list, but it refuses to create a task and does not delete one it drops.
  KVX_BatchTaskList pending(0);
  ASSERT_EQ(pending.AddTasksToTail(command.GetTaskList()), 1);
  ASSERT_EQ(pending.Count(), 2u);
  EXPECT_EQ(pending.AddTask(5, 0, 0, "x", 0, "y", nullptr), 0);  // nobody would own it
  KVX_BatchTask* mine = nullptr;
  KVX_BatchTask* pointed = nullptr;
  ASSERT_EQ(command.GetTaskList()->GetTask(1, &mine), 1);
  ASSERT_EQ(pending.GetTask(1, &pointed), 1);
  EXPECT_EQ(mine, pointed);
  EXPECT_EQ(pending.DeleteTask(0), 1);  // leaves the task to its command
  ASSERT_EQ(command.GetTaskList()->GetTask(0, &mine), 1);
  EXPECT_EQ(mine->GetProcessStatus(), 14u);

  // A client's copy of the command read while it runs keeps the live tasks.
  KVX_ConfigObj received("BatchCommand");
  KVX_BatchCommand other("Batch");
  ASSERT_EQ(other.Serialize(&received), 1);
  // The other command has no hosts and no tasks. Reading it replaces the host list but must leave
  // the task objects at their addresses, because the pending list still points at task 1.
  ASSERT_EQ(command.Deserialize(&received), 1);
  ASSERT_EQ(command.GetTaskList()->GetTask(1, &mine), 1);
  EXPECT_EQ(mine, pointed);
  EXPECT_EQ(command.GetSubmittedTasks(), 2u);
  EXPECT_EQ(command.GetHostList()->Count(), 0u);  // the definition did change
}

TEST(BatchCommand, CopiesShareNothing) {
  KVX_BatchCommandList list;
  KVX_BatchCommand* command = nullptr;
  ASSERT_EQ(list.AddCommand("Original", &command), 1);
  KVX_BatchHost* host = nullptr;
  command->AddHost("alpha", &host);
  host->AddShare("//alpha/x");
  command->AddCommand(1, "Analyze");
  uint32_t nextTaskId = 0;
  Start(command, &nextTaskId);

  KVX_BatchCommandList copy(list);
  KVX_BatchCommand* copied = nullptr;
  ASSERT_EQ(copy.GetCommand("Original", &copied), 1);
  ASSERT_NE(copied, command);
  KVX_BatchHost* copiedHost = nullptr;
  ASSERT_EQ(copied->GetHost("alpha", &copiedHost), 1);
  EXPECT_NE(copiedHost, host);
  // Changing the copy's host is a stronger check than comparing addresses: a share list common to
  // both would now show 2 shares in the original.
  copiedHost->AddShare("//alpha/y");
  EXPECT_EQ(host->GetShareList()->Count(), 1u);
  KVX_BatchTask* task = nullptr;
  KVX_BatchTask* copiedTask = nullptr;
  ASSERT_EQ(command->GetTaskList()->GetTask(0, &task), 1);
  ASSERT_EQ(copied->GetTaskList()->GetTask(0, &copiedTask), 1);
  EXPECT_NE(task, copiedTask);
  KVX_BatchCommand assigned;
  assigned = *command;
  EXPECT_EQ(assigned.GetHostList()->Count(), 1u);
  EXPECT_EQ(assigned.IsValid(), 1);
}

}  // namespace
