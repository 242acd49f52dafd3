#pragma once
// The server's periodic jobs: item id = job id, item name = job name. The
// list owns its jobs and never hands out an id it has seen.
#include <cstddef>
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"

class KVX_ConfigObj;

class KVX_PeriodicJobs : public KVX_List<KVX_PeriodicJob*> {
 public:
  KVX_PeriodicJobs();
  ~KVX_PeriodicJobs() override;
  KVX_PeriodicJobs(const KVX_PeriodicJobs& other);
  KVX_PeriodicJobs& operator=(const KVX_PeriodicJobs& other);

  int GetJobA(uint32_t jobId, KVX_PeriodicJob** out) const { return GetItem(jobId, out); }
  // By exact item name; a null name finds nothing.
  int GetJobA(const char* name, KVX_PeriodicJob** out) const;
  int IsJobExists(const char* name) const { return GetJobA(name, nullptr); }

  // A new job with the defaults under the next id; 0 for a null or empty name.
  int AddJobA(const char* name, KVX_PeriodicJob** out);
  int DeleteJob(uint32_t jobId);
  // Empties the list; ids go on from where they were.
  int ClearAll();
  // 1 when a job schedules the command, with the first such job's name
  // copied (cut at a character boundary) when buffer is given.
  int IsCommandScheduled(uint32_t commandId, char* buffer, size_t length) const;

  // "NextId", then one "PeriodicJob" node per job.
  int Serialize(KVX_ConfigObj* object) const;
  // Replaces the jobs; the next id becomes max(stored, highest id + 1), and a
  // job without an id or with a taken one gets a fresh id.
  int Deserialize(const KVX_ConfigObj* object);

 private:
  void DestroyJobs();
  int CopyJobsFrom(const KVX_PeriodicJobs& other);
};
