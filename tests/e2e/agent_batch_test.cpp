// Batch commands over the control protocol: a run over hosts whose shares
// are local folders, its tasks and counters, and what stopping, deleting
// and killing the server in the middle of a run leave behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <dirent.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "job_server.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_BatchTaskList.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"

namespace {

struct Status {
  uint32_t session = 0, process = 0, tasks = 0, submitted = 0, completed = 0, errors = 0;
};

bool ReadStatus(KVX_QuorvellaInterface* client, const char* name, Status* out) {
  return client->GetBatchCommandStatus(name, &out->session, &out->process, &out->tasks, &out->submitted,
                                       &out->completed, &out->errors) == 1;
}

// Waits until the batch command has left running; its counters in *out.
bool WaitBatch(KVX_QuorvellaInterface* client, const char* name, Status* out) {
  return QvWaitUntil([&] { return ReadStatus(client, name, out) && out->process != 11; }, 120000);
}

KVX_BatchCommand Batch(const char* name, const char* command,
                       const std::vector<std::pair<std::string, std::vector<std::string>>>& hosts) {
  KVX_BatchCommand batch(name);
  batch.AddCommand(0, command);
  for (const auto& host : hosts) {
    KVX_BatchHost* added = nullptr;
    batch.AddHost(host.first.c_str(), &added);
    for (const std::string& share : host.second) added->AddShare(share.c_str());
  }
  return batch;
}

// The server's command names in list order.
std::vector<std::string> CommandNames(KVX_QuorvellaInterface* client) {
  KVX_List<uint32_t> commands;
  std::vector<std::string> names;
  if (!client->GetCommandInfoList(&commands)) return {"<no list>"};
  for (auto* item = commands.GetHead(); item != nullptr; item = item->GetNext())
    names.push_back(item->GetName() != nullptr ? item->GetName() : "");
  return names;
}

TEST(AgentBatch, RunsOverHostsAndCountsItsTasks) {
  AdminServer server;
  std::vector<std::string> shares;
  for (const char* name : {"a", "b", "c"}) {
    shares.push_back(server.Home().File(name));
    ASSERT_TRUE(QvMakeTree(shares.back(), 2, 3));
  }
  ASSERT_TRUE(QvSeedCommands({{"Data", {shares[0]}}}, nullptr));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);

  KVX_BatchCommand batch = Batch("Nightly", "Data", {{"hostA", {shares[0]}}, {"hostB", {shares[1]}}, {"hostC", {shares[2]}}});
  ASSERT_EQ(client->AddBatchCommand("Nightly", &batch), 1);
  EXPECT_EQ(client->AddBatchCommand("Nightly", &batch), 0);  // the name is taken
  KVX_BatchTaskList started;
  ASSERT_EQ(client->StartBatchCommand("Nightly", &started), 1);
  ASSERT_EQ(started.Count(), 3u);
  for (auto* item = started.GetHead(); item != nullptr; item = item->GetNext())
    EXPECT_EQ(item->GetPayload()->GetProcessStatus(), 14u);
  Status status;
  ASSERT_TRUE(ReadStatus(client.get(), "Nightly", &status));
  EXPECT_EQ(status.submitted, 3u);
  EXPECT_EQ(status.process, 11u);
  EXPECT_EQ(status.session, 1u);
  // An edit during the run changes the definition, not the run.
  KVX_BatchCommand edited = Batch("Nightly", "Data", {{"hostD", {shares[0]}}});
  ASSERT_EQ(client->SetBatchCommand("Nightly", &edited), 1);
  ASSERT_TRUE(ReadStatus(client.get(), "Nightly", &status));
  EXPECT_EQ(status.submitted, 3u);

  ASSERT_TRUE(server.Process().WaitFor("Start Command: Data - hostA (")) << server.Process().Output();
  ASSERT_TRUE(WaitBatch(client.get(), "Nightly", &status));
  EXPECT_EQ(status.process, 1u);
  EXPECT_EQ(status.completed, 3u);
  EXPECT_EQ(status.errors, 0u);
  KVX_BatchTaskList tasks;
  ASSERT_EQ(client->GetBatchCommandTasks("Nightly", &tasks), 1);
  ASSERT_EQ(tasks.Count(), 3u);
  for (auto* item = tasks.GetHead(); item != nullptr; item = item->GetNext()) {
    EXPECT_EQ(item->GetPayload()->GetProcessStatus(), 1u) << item->GetPayload()->GetHostName();
    EXPECT_NE(item->GetPayload()->GetReportId(), KVX_NO_ID) << item->GetPayload()->GetHostName();
  }
  KVX_BatchCommand read;
  ASSERT_EQ(client->GetBatchCommand("Nightly", &read), 1);
  EXPECT_EQ(read.IsHostExists("hostD"), 1);
  EXPECT_EQ(read.IsHostExists("hostA"), 0);

  KVX_ConfigObj* index = nullptr;
  ASSERT_EQ(client->GetBatchCommandsIndex(&index), 1);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->GetFieldCount(), 1u);
  index->Destroy();

  // Unknown names.
  EXPECT_EQ(client->StartBatchCommand("nightly", &started), 0);
  EXPECT_EQ(client->StopBatchCommand("nightly"), 0);
  EXPECT_FALSE(ReadStatus(client.get(), "nightly", &status));
  EXPECT_EQ(client->DeleteBatchCommand("nightly"), 1);
  uint32_t exists = 0;
  ASSERT_EQ(client->IsBatchCommandExists("Nightly", &exists), 1);
  EXPECT_EQ(exists, 1u);
  ASSERT_EQ(client->DeleteAllBatchCommands(), 1);
  ASSERT_EQ(client->IsBatchCommandExists("Nightly", &exists), 1);
  EXPECT_EQ(exists, 0u);
}

// "Stop all tasks" (also what the low-memory guard runs) stops the batches
// too: the running task and the pending ones end as stopped, none starts
// after it, and the batch says it was stopped.
TEST(AgentBatch, StopAllTasksStopsTheRunningBatches) {
  AdminServer server;
  const std::string slow = server.Home().File("slow");
  ASSERT_TRUE(QvMakeTree(slow, 100, 200));
  ASSERT_TRUE(QvSeedCommands({{"Slow", {slow}, 2}}, nullptr));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  KVX_BatchCommand batch = Batch("Three", "Slow", {{"hostA", {slow}}, {"hostB", {slow}}, {"hostC", {slow}}});
  ASSERT_EQ(client->AddBatchCommand("Three", &batch), 1);
  KVX_BatchTaskList tasks;
  ASSERT_EQ(client->StartBatchCommand("Three", &tasks), 1);
  ASSERT_TRUE(server.Process().WaitFor("Start Command: Slow - hostA (0)")) << server.Process().Output();

  ASSERT_EQ(client->StopAllTasks(), 1);
  Status status;
  ASSERT_TRUE(ReadStatus(client.get(), "Three", &status));
  EXPECT_EQ(status.process, 17u);
  EXPECT_EQ(status.completed, 3u);
  KVX_BatchTaskList after;
  ASSERT_EQ(client->GetBatchCommandTasks("Three", &after), 1);
  ASSERT_EQ(after.Count(), 3u);
  for (auto* item = after.GetHead(); item != nullptr; item = item->GetNext())
    EXPECT_EQ(item->GetPayload()->GetProcessStatus(), 17u) << item->GetPayload()->GetHostName();
  // Nothing is left to start: no temporary command, no pending task.
  EXPECT_EQ(CommandNames(client.get()), std::vector<std::string>{"Slow"});
}

TEST(AgentBatch, RunningBatchesRefuseAStartAndStopBeforeTheyGo) {
  AdminServer server;
  const std::string slow = server.Home().File("slow");
  ASSERT_TRUE(QvMakeTree(slow, 100, 200));
  ASSERT_TRUE(QvSeedCommands({{"Slow", {slow}, 2}}, nullptr));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);

  for (const char* name : {"First", "Second", "Third"}) {
    KVX_BatchCommand batch = Batch(name, "Slow", {{"hostA", {slow}}, {"hostB", {slow}}});
    ASSERT_EQ(client->AddBatchCommand(name, &batch), 1);
  }
  KVX_BatchTaskList tasks;
  ASSERT_EQ(client->StartBatchCommand("First", &tasks), 1);
  EXPECT_EQ(client->StartBatchCommand("First", &tasks), 0);
  EXPECT_TRUE(server.Process().WaitFor("batch command is already running - First"));

  // Stop: every unfinished task counts as completed.
  // Batch task ids run on from 0 over all runs: First has 0 and 1, Second 2 and 3, Third 4 and 5.
  ASSERT_TRUE(server.Process().WaitFor("Start Command: Slow - hostA (0)"));
  EXPECT_EQ(CommandNames(client.get()), (std::vector<std::string>{"Slow", "Slow - hostA (0)"}));
  ASSERT_EQ(client->StopBatchCommand("First"), 1);
  EXPECT_EQ(CommandNames(client.get()), std::vector<std::string>{"Slow"});
  Status status;
  ASSERT_TRUE(ReadStatus(client.get(), "First", &status));
  EXPECT_EQ(status.process, 17u);
  EXPECT_EQ(status.completed, 2u);
  ASSERT_EQ(client->StopBatchCommand("First"), 1);  // not running: nothing changes
  ASSERT_TRUE(ReadStatus(client.get(), "First", &status));
  EXPECT_EQ(status.completed, 2u);

  // Deleting a running batch command stops it first.
  ASSERT_EQ(client->StartBatchCommand("Second", &tasks), 1);
  ASSERT_EQ(client->StartBatchCommand("Third", &tasks), 1);
  ASSERT_TRUE(server.Process().WaitFor("Start Command: Slow - hostA (2)", 60000));
  ASSERT_EQ(client->DeleteBatchCommand("Second"), 1);
  uint32_t exists = 1;
  ASSERT_EQ(client->IsBatchCommandExists("Second", &exists), 1);
  EXPECT_EQ(exists, 0u);
  ASSERT_TRUE(server.Process().WaitFor("Start Command: Slow - hostB (5)", 60000));

  EXPECT_EQ(server.Process().Output().find("AddressSanitizer"), std::string::npos) << server.Process().Output();

  // Killed during a run after a save of the profile: no copy is left behind.
  KVX_PeriodicJob job("Saves the profile");
  ASSERT_EQ(client->AddPeriodicJob("Saves the profile", &job), 1);
  client.reset();
  server.Process().Signal(SIGKILL);
  server.Process().Wait();
  EXPECT_EQ(QvSavedCommandNames(), std::vector<std::string>{"Slow"});
  QvNextServer next;
  ASSERT_TRUE(next.Start(server)) << next.Process().Output();
  auto again = next.Login();
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(ReadStatus(again.get(), "Third", &status));
  EXPECT_EQ(status.process, 10u);  // runs are not kept
  ASSERT_EQ(again->DeleteAllBatchCommands(), 1);
}

// A share the server cannot mount fails its task with the reason; the
// batch's other task is analysed and the batch ends completed with errors.
TEST(AgentBatch, AShareThatCannotBeMountedFailsItsTask) {
  AdminServer server;
  const std::string local = server.Home().File("local");
  const std::string logs = server.Home().File("logs");
  ASSERT_TRUE(QvMakeTree(local, 2, 3));
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  ASSERT_TRUE(QvSeedCommands({{"Data", {local}}}, nullptr, [&](KVX_SizeConfigUser* user) {
    user->SetSaveErrorLog(1);
    user->SetTaskLogDirectory(logs.c_str());
  }));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  KVX_BatchCommand batch = Batch("Shares", "Data", {{"hostA", {"//127.0.0.1:9/data"}}, {"hostB", {local}}});
  ASSERT_EQ(client->AddBatchCommand("Shares", &batch), 1);
  KVX_BatchTaskList tasks;
  ASSERT_EQ(client->StartBatchCommand("Shares", &tasks), 1);
  Status status;
  ASSERT_TRUE(WaitBatch(client.get(), "Shares", &status));
  EXPECT_EQ(status.completed, 2u);
  EXPECT_EQ(status.errors, 1u);
  EXPECT_EQ(status.process, 22u);
  std::string errors;
  if (DIR* dir = opendir(logs.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name).find("_errors_") != std::string::npos)
        errors += QvReadBytes(logs + "/" + entry->d_name);
    closedir(dir);
  }
  EXPECT_NE(errors.find("//127.0.0.1:9/data - Network share is not mounted"), std::string::npos) << errors;
  if (geteuid() != 0) {
    EXPECT_NE(errors.find("Mounting network shares needs the server to run as root"), std::string::npos) << errors;
  }
}

}  // namespace
