// Periodic jobs over the control protocol: reads need a login, edits are
// kept at once, and the server starts a job's commands when it is due.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>

#include "job_server.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"

namespace {

// Each job gets a period of 12 hours, so 12 is the value a later read shows unless a test has set
// another one. With startNow at 0 a job can be added or changed without asking for a start.
KVX_PeriodicJob Job(const char* name, const std::vector<uint32_t>& commands, int startNow, uint32_t startMode = 1) {
  KVX_PeriodicJob job(name);
  job.SetTimeUnits(KVX_JOB_HOURS);
  job.SetTimeValue(12);
  job.SetStartNow(startNow);
  job.SetStartMode(startMode);
  for (uint32_t id : commands) job.AddCommand(id);
  return job;
}

// The listed job of that name, as the server sends it; false when none.
bool FindJob(KVX_QuorvellaInterface* client, const char* name, KVX_PeriodicJob* out) {
  KVX_PeriodicJobs jobs;
  // A failed request also gives false, so a caller can't tell it from a job that isn't listed.
  if (!client->GetPeriodicJobs(&jobs)) return false;
  KVX_PeriodicJob* job = nullptr;
  // The job is assigned to out while the local list still exists, so the caller never holds a
  // pointer obtained from it.
  if (!jobs.GetJobA(name, &job)) return false;
  *out = *job;
  return true;
}

TEST(AgentJobs, ReadsNeedALogin) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  // Connect, not Login: the session stays without an account for the whole test.
  auto client = server.Connect();
  ASSERT_NE(client, nullptr);
  uint32_t status = 7, counter = 0;
  // Shared by the five object reads below. It starts as null, and the check at the end expects it
  // to be null still after those refusals.
  KVX_ConfigObj* object = nullptr;
  EXPECT_EQ(client->IsPeriodicJobExists("x", &status), 0);
  EXPECT_EQ(client->GetPeriodicJobsObj(&object), 0);
  EXPECT_EQ(client->GetPeriodicJobObj(0, &object), 0);
  EXPECT_EQ(client->GetBatchCommandsIndex(&object), 0);
  EXPECT_EQ(client->GetBatchCommandObj("x", &object), 0);
  EXPECT_EQ(client->GetBatchCommandTasks("x", &object), 0);
  EXPECT_EQ(client->IsBatchCommandExists("x", &status), 0);
  EXPECT_EQ(client->GetBatchCommandStatus("x", &counter, &counter, &counter, &counter, &counter, &counter), 0);
  EXPECT_EQ(object, nullptr);
}

TEST(AgentJobs, EditsStartsAndSurvivesAKill) {
  AdminServer server;
  const std::string data = server.Home().File("data");
  ASSERT_TRUE(QvMakeTree(data, 2, 3));
  std::map<std::string, uint32_t> ids;
  // The commands are seeded before the server starts, and ids gives the jobs below the number of
  // each command by its name.
  ASSERT_TRUE(QvSeedCommands({{"Data", {data}}, {"More", {data}}}, &ids));
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);

  // Start now, all at once: the next pass starts both commands.
  KVX_PeriodicJob sent = Job("Twice a day", {ids["Data"], ids["More"]}, 1);
  ASSERT_EQ(client->AddPeriodicJob("Twice a day", &sent), 1);
  ASSERT_TRUE(server.Process().WaitFor("Start Periodic Job: Twice a day")) << server.Process().Output();
  // Only the job's line is waited for, so both command lines have to be in the output by the time
  // it is seen.
  EXPECT_NE(server.Process().Output().find("Start Command: Data"), std::string::npos);
  EXPECT_NE(server.Process().Output().find("Start Command: More"), std::string::npos);
  uint32_t exists = 0;
  ASSERT_EQ(client->IsPeriodicJobExists("Twice a day", &exists), 1);
  EXPECT_EQ(exists, 1u);
  // The return value says the request was served, exists holds the answer. Names match by case:
  // the lower-case spelling is served but not found.
  ASSERT_EQ(client->IsPeriodicJobExists("twice a day", &exists), 1);
  EXPECT_EQ(exists, 0u);
  KVX_PeriodicJob listed;
  ASSERT_TRUE(FindJob(client.get(), "Twice a day", &listed));
  // Sent as 1, the flag reads 0 once the job has started, while the job stays enabled.
  EXPECT_EQ(listed.GetStartNow(), 0);
  EXPECT_EQ(listed.IsEnabled(), 1);
  const uint32_t jobId = listed.GetJobId();

  // No commands, or a command id the server does not know: disabled, nothing started.
  KVX_PeriodicJob empty = Job("Empty", {}, 1);
  ASSERT_EQ(client->AddPeriodicJob("Empty", &empty), 1);
  // One unknown id is enough: the valid Data command beside 4242 doesn't keep the job enabled.
  KVX_PeriodicJob unknown = Job("Unknown", {ids["Data"], 4242}, 1);
  ASSERT_EQ(client->AddPeriodicJob("Unknown", &unknown), 1);
  // Adding such a job succeeds, and it is disabled when the server comes to start it. Both
  // messages are therefore awaited before the enabled flags are read.
  ASSERT_TRUE(server.Process().WaitFor("No commands configured for periodic job - Empty"));
  ASSERT_TRUE(server.Process().WaitFor("Periodic Job: Unknown - invalid command ID - 4242"));
  for (const char* name : {"Empty", "Unknown"}) {
    KVX_PeriodicJob job;
    ASSERT_TRUE(FindJob(client.get(), name, &job)) << name;
    EXPECT_EQ(job.IsEnabled(), 0) << name;
  }
  EXPECT_EQ(server.Process().Output().find("Start Periodic Job: Unknown"), std::string::npos);

  // A change that carries another job's id changes the addressed job and keeps its id.
  KVX_PeriodicJob other;
  ASSERT_TRUE(FindJob(client.get(), "Empty", &other));
  KVX_PeriodicJob changed = Job("Twice a day", {ids["More"]}, 0);
  changed.SetJobId(other.GetJobId());
  changed.SetTimeValue(6);
  ASSERT_EQ(client->SetPeriodicJob(jobId, &changed), 1);
  KVX_PeriodicJob read;
  ASSERT_EQ(client->GetPeriodicJob(jobId, &read), 1);
  EXPECT_EQ(read.GetJobId(), jobId);
  EXPECT_EQ(read.GetTimeValue(), 6u);
  // The change replaces the command list instead of merging it: Data was in the job as added, but
  // the new list holds only More.
  EXPECT_EQ(read.IsCommandScheduled(ids["Data"]), 0);
  KVX_PeriodicJob untouched;  // a fresh one: a job keeps the name and id it holds
  ASSERT_EQ(client->GetPeriodicJob(other.GetJobId(), &untouched), 1);
  EXPECT_STREQ(untouched.GetJobName(), "Empty");
  // Still 12, not the 6 just sent: the id carried inside the change did not redirect it to this
  // job.
  EXPECT_EQ(untouched.GetTimeValue(), 12u);

  EXPECT_EQ(client->GetPeriodicJob(999, &read), 0);
  EXPECT_EQ(client->SetPeriodicJob(999, &changed), 0);
  ASSERT_EQ(client->DeletePeriodicJob(other.GetJobId()), 1);
  // Deleting an id that no job has counts as success, unlike reading or changing one.
  ASSERT_EQ(client->DeletePeriodicJob(999), 1);

  // Killed right after "OK": what was acknowledged is back after the restart.
  KVX_PeriodicJob kept = Job("Kept", {ids["Data"]}, 0);
  ASSERT_EQ(client->AddPeriodicJob("Kept", &kept), 1);
  KVX_BatchCommand batch("Batch kept");
  batch.AddCommand(0, "Data");
  ASSERT_EQ(batch.AddHost("hostA", nullptr), 1);
  ASSERT_EQ(client->AddBatchCommand("Batch kept", &batch), 1);
  client.reset();
  // SIGKILL can't be caught, so the server gets no chance to save on its way out. Only what it had
  // already stored can come back.
  server.Process().Signal(SIGKILL);
  server.Process().Wait();

  QvNextServer next;
  ASSERT_TRUE(next.Start(server)) << next.Process().Output();
  auto again = next.Login();
  ASSERT_NE(again, nullptr);
  KVX_PeriodicJobs jobs;
  ASSERT_EQ(again->GetPeriodicJobs(&jobs), 1);
  EXPECT_EQ(jobs.IsJobExists("Kept"), 1);
  EXPECT_EQ(jobs.IsJobExists("Twice a day"), 1);
  // Deletions have to survive too: Empty was removed before the kill and must not return.
  EXPECT_EQ(jobs.IsJobExists("Empty"), 0);
  KVX_BatchCommand back;
  ASSERT_EQ(again->GetBatchCommand("Batch kept", &back), 1);
  EXPECT_EQ(back.IsHostExists("hostA"), 1);
  EXPECT_EQ(back.GetProcessStatus(), 10u);

  ASSERT_EQ(again->DeleteAllPeriodicJobs(), 1);
  ASSERT_EQ(again->GetPeriodicJobs(&jobs), 1);
  // The list object still held the jobs of the earlier read, so 0 also shows that a new read
  // replaces its contents.
  EXPECT_EQ(jobs.Count(), 0u);
}

}  // namespace
