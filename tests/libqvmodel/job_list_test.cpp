/*
 * Checks the list of periodic jobs: how it gives out ids, finds jobs and commands, stores and
 * reloads itself, and copies its contents. Adding a job returns a pointer to the entry inside the
 * list, and the tests configure the job through that pointer. The id counter belongs to the list
 * and is stored with it, so ids keep rising after deletions and after a reload. Reading a stored
 * list and reading into a job already in a list follow different rules for ids and names, and both
 * are covered.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/model_codec.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"

namespace {

TEST(PeriodicJobs, AddersGiveIdsThatAreNeverReused) {
  KVX_PeriodicJobs jobs;
  KVX_PeriodicJob* first = nullptr;
  KVX_PeriodicJob* second = nullptr;
  ASSERT_EQ(jobs.AddJobA("Nightly", &first), 1);
  ASSERT_EQ(jobs.AddJobA("Weekly", &second), 1);
  EXPECT_EQ(first->GetJobId(), 0u);
  EXPECT_EQ(second->GetJobId(), 1u);
  // A refused name must not use up an id. The job added at the end of this test gets 2, which
  // shows that these two calls left the counter alone.
  EXPECT_EQ(jobs.AddJobA("", nullptr), 0);
  EXPECT_EQ(jobs.AddJobA(nullptr, nullptr), 0);

  KVX_PeriodicJob* found = nullptr;
  EXPECT_EQ(jobs.GetJobA("Weekly", &found), 1);
  EXPECT_EQ(found, second);
  // The suffix matters: a plain 0 would convert equally well to a null name and to an id, and the
  // call would be ambiguous.
  EXPECT_EQ(jobs.GetJobA(0u, &found), 1);
  EXPECT_EQ(found, first);
  EXPECT_EQ(jobs.IsJobExists("weekly"), 0);  // names are case-sensitive
  EXPECT_EQ(jobs.IsJobExists(nullptr), 0);

  EXPECT_EQ(jobs.DeleteJob(1), 1);
  EXPECT_EQ(jobs.DeleteJob(1), 0);
  // This empties the list but does not rewind the counter, so ids 0 and 1 are not given out again.
  EXPECT_EQ(jobs.ClearAll(), 1);
  EXPECT_EQ(jobs.Count(), 0u);
  ASSERT_EQ(jobs.AddJobA("Again", &first), 1);
  EXPECT_EQ(first->GetJobId(), 2u);
}

TEST(PeriodicJobs, ScheduledCommandLookupNamesTheJob) {
  KVX_PeriodicJobs jobs;
  KVX_PeriodicJob* job = nullptr;
  ASSERT_EQ(jobs.AddJobA("Nightly", &job), 1);
  job->AddCommand(5);
  ASSERT_EQ(jobs.AddJobA("Ünïcode job", &job), 1);
  job->AddCommand(7);
  char name[260] = "x";
  EXPECT_EQ(jobs.IsCommandScheduled(7, name, sizeof(name)), 1);
  EXPECT_STREQ(name, "Ünïcode job");
  // Four bytes leave room for three and the terminator. The first letter takes two bytes and "n"
  // one; the next letter needs two more.
  char small[4];
  EXPECT_EQ(jobs.IsCommandScheduled(7, small, sizeof(small)), 1);
  EXPECT_STREQ(small, "\xC3\x9Cn");  // cut before a split character
  EXPECT_EQ(jobs.IsCommandScheduled(6, name, sizeof(name)), 0);
  // The name buffer is optional: with null and size 0 only the answer is returned.
  EXPECT_EQ(jobs.IsCommandScheduled(5, nullptr, 0), 1);
}

TEST(PeriodicJobs, RoundTripKeepsJobsCommandsAndNextStarts) {
  KVX_PeriodicJobs jobs;
  KVX_PeriodicJob* job = nullptr;
  ASSERT_EQ(jobs.AddJobA("Hourly", &job), 1);
  job->SetTimeUnits(KVX_JOB_HOURS);
  job->SetTimeValue(6);
  job->SetStartMode(1);
  job->SetStartNow(1);
  job->AddCommand(3);
  job->AddCommand(1);
  // A fixed time keeps the computed next starts, and with them the stored bytes, independent of
  // the clock.
  const uint64_t now = KVX_UnixToAbsTime(1750000000, 0);
  ASSERT_EQ(job->Reset(now), 1);
  ASSERT_EQ(jobs.AddJobA("Weekly <&>", &job), 1);
  job->SetTimeUnits(KVX_JOB_WEEKS);
  job->SetDayOfWeek(7);
  job->SetTimeOfDay("23:59");
  job->SetEnabled(0);
  // Deleting the first job leaves a gap, so the stored list holds ids 1 and 2 while its counter
  // stands at 3. A reload that renumbered jobs from 0 would fail the checks below.
  ASSERT_EQ(jobs.DeleteJob(0), 1);
  ASSERT_EQ(jobs.AddJobA("Third", &job), 1);

  std::string bytes = QvEncodeWith([&](KVX_ConfigObj* o) { return jobs.Serialize(o); });
  KVX_PeriodicJobs loaded;
  ASSERT_EQ(loaded.Deserialize(QvDecode(bytes).get()), 1);
  // Encoding the loaded list again must give identical bytes. That also covers stored fields that
  // have no check of their own here.
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return loaded.Serialize(o); }), bytes);
  ASSERT_EQ(loaded.Count(), 2u);
  KVX_PeriodicJob* weekly = nullptr;
  ASSERT_EQ(loaded.GetJobA("Weekly <&>", &weekly), 1);
  EXPECT_EQ(weekly->GetJobId(), 1u);
  EXPECT_EQ(weekly->GetDayOfWeek(), 7u);
  EXPECT_STREQ(weekly->GetTimeOfDay(), "23:59");
  EXPECT_EQ(weekly->IsEnabled(), 0);
  // Ids go on above everything the stored list handed out.
  ASSERT_EQ(loaded.AddJobA("New", &job), 1);
  EXPECT_EQ(job->GetJobId(), 3u);

  // The hourly job, deleted above, survives in a fresh round trip of its own.
  KVX_PeriodicJob hourly("Hourly");
  hourly.SetTimeUnits(KVX_JOB_HOURS);
  hourly.AddCommand(3);
  ASSERT_EQ(hourly.Reset(now), 1);
  std::string one = QvEncodeWith([&](KVX_ConfigObj* o) { return hourly.Serialize(o); });
  KVX_PeriodicJob copy;
  ASSERT_EQ(copy.Deserialize(QvDecode(one).get()), 1);
  uint64_t left = 0;
  ASSERT_EQ(copy.CalcTimeLeft(&left, now), 1);
  // The time value is left at its default, which makes one hour, or 3,600,000 milliseconds. The
  // start was computed before storing and is measured against the same time, so nothing of the
  // hour has passed.
  EXPECT_EQ(left, 3600u * 1000u);
  EXPECT_EQ(copy.IsCommandScheduled(3), 1);
  EXPECT_STREQ(copy.GetJobName(), "Hourly");
}

TEST(PeriodicJobs, StoredIdsAreRepairedAndNeverTakenFromAReceivedObject) {
  KVX_ConfigObj stored("PeriodicJobs");
  // The stored counter is deliberately too low for the ids that follow. It has to be raised above
  // the highest one, 9, so the next fresh id is 10.
  stored.AddField("NextId", 3u, 0);
  for (uint32_t id : {0u, 5u, 9u, 5u}) {
    KVX_ConfigObj* node = stored.AddConfigObj("PeriodicJob");
    node->AddField("JobId", id, 0);
    node->AddField("JobName", ("job " + std::to_string(id)).c_str(), 0);
  }
  KVX_PeriodicJobs jobs;
  ASSERT_EQ(jobs.Deserialize(&stored), 1);
  // This has to stop the test on any other count, because the loop below writes into an array of
  // exactly four ids.
  ASSERT_EQ(jobs.Count(), 4u);
  uint32_t ids[4];
  uint32_t n = 0;
  for (auto* item = jobs.GetHead(); item != nullptr; item = item->GetNext(), ++n) {
    ids[n] = item->GetId();
    // The id of the list entry and the id inside the job must still agree after a duplicate was
    // renumbered.
    EXPECT_EQ(item->GetPayload()->GetJobId(), item->GetId());
  }
  EXPECT_EQ(ids[0], 0u);
  EXPECT_EQ(ids[1], 5u);
  EXPECT_EQ(ids[2], 9u);
  EXPECT_EQ(ids[3], 10u);  // the duplicate 5 takes a fresh id

  // A job of the list reading a client's object keeps its own id and name.
  KVX_PeriodicJob* job = nullptr;
  ASSERT_EQ(jobs.GetJobA(9u, &job), 1);
  KVX_ConfigObj received("PeriodicJob");
  received.AddField("JobId", 0u, 0);
  received.AddField("JobName", "job 0", 0);
  received.AddField("TimeValue", 4u, 0);
  // The object carries the id and name of another job in the list. Taking them over would create a
  // duplicate, so only the time value is accepted. A job outside a list does take the stored name,
  // as the hourly copy in the round trip test shows.
  ASSERT_EQ(job->Deserialize(&received), 1);
  EXPECT_EQ(job->GetJobId(), 9u);
  EXPECT_STREQ(job->GetJobName(), "job 9");
  EXPECT_EQ(job->GetTimeValue(), 4u);
}

TEST(PeriodicJobs, CopiesShareNothing) {
  KVX_PeriodicJobs jobs;
  KVX_PeriodicJob* job = nullptr;
  ASSERT_EQ(jobs.AddJobA("Original", &job), 1);
  job->AddCommand(1);
  KVX_PeriodicJobs copy(jobs);
  KVX_PeriodicJob* copied = nullptr;
  ASSERT_EQ(copy.GetJobA("Original", &copied), 1);
  EXPECT_NE(copied, job);
  copied->AddCommand(2);
  // Both changes are made on the copy, and the original must show neither the new command nor the
  // new name.
  copied->SetJobName("Changed");
  EXPECT_EQ(job->IsCommandScheduled(2), 0);
  EXPECT_STREQ(job->GetJobName(), "Original");
  KVX_PeriodicJobs assigned;
  assigned = copy;
  EXPECT_EQ(assigned.Count(), 1u);
  KVX_PeriodicJob* added = nullptr;
  ASSERT_EQ(assigned.AddJobA("Next", &added), 1);
  // The copied job has id 0, so the assigned list has to continue with 1 and not start again at 0.
  EXPECT_EQ(added->GetJobId(), 1u);

  KVX_PeriodicJob content("Target");
  // SetContent takes over the scheduled commands but leaves the target its own name.
  ASSERT_EQ(content.SetContent(job), 1);
  EXPECT_STREQ(content.GetJobName(), "Target");
  EXPECT_EQ(content.IsCommandScheduled(1), 1);
}

}  // namespace
