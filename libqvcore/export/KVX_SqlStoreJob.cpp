#include "libqvcore/export/KVX_SqlStoreJob.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <set>
#include <string>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

// How often a caller looks at its stop flag while the job works: the flag
// has no event of its own to wait on.
constexpr auto kStopCheck = std::chrono::milliseconds(50);

std::atomic<int> g_stopWaiting{0};
// When the server's stop first asked stores to end, and the time it gives
// each (steady clock, ns).
std::atomic<int64_t> g_stopAsked{0};
std::atomic<int64_t> g_stopBound{0};
// How long a store given up while its commit is under way waits for the
// commit to end: its outcome is then what the store says.
constexpr int64_t kCommitWaitNs = 1000000000;

int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The server's stop gives each store its bound from the later of the stop
// and the store's own start: a run that ends while the server stops has the
// whole bound for its store.
int PastStopBound(int64_t started) {
  return g_stopWaiting.load() && SteadyNow() >= std::max(g_stopAsked.load(), started) + g_stopBound.load();
}

std::string NotFinishedText() {
  char text[KVX_NAME_SIZE];
  snprintf(text, sizeof(text),
           "the store in the reports database did not finish within the %.1f s the server's stop gives it; nothing "
           "was stored",
           static_cast<double>(g_stopBound.load()) / 1e9);
  return text;
}

struct Job {
  KVX_SqlStoreJob::Source source;
  uint32_t keep = 0;
  KVX_SqlReportInfo row;
  std::unique_ptr<KVX_UserList> users;
  std::string bytes;
  // The manager's gate (KVX_SqlManager::SetStopFlag): closed when the caller
  // gives the job up, so nothing commits after it.
  std::atomic<int> gate{KVX_SqlManager::kGateOpen};
  // Set when the caller has gone on without the job.
  std::atomic<int> givenUp{0};
  std::mutex lock;
  std::condition_variable ended;
  int finished = 0;
  int inserted = 0;  // the report is committed; older ones may still be trimmed
  // Older reports deleted so far by the trimming after the store (each
  // deletion commits on its own).
  std::atomic<uint32_t> trimmed{0};
  int ok = 0;
  uint32_t id = KVX_NO_ID;
  std::string why;
};

struct Waiting {
  std::shared_ptr<Job> job;
  std::thread thread;
  int told = 0;  // the server's end has said it leaves the job
};

// Never destroyed: a job given up may still run while the program ends.
std::mutex& RegistryLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::list<Waiting>& Registry() {
  static std::list<Waiting>* waiting = new std::list<Waiting>;
  return *waiting;
}

// The data sources a job trims now.
std::mutex& TrimLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::set<std::string>& Trimming() {
  static std::set<std::string>* sources = new std::set<std::string>;
  return *sources;
}
int TakeTrim(const std::string& source) {
  std::lock_guard<std::mutex> hold(TrimLock());
  return Trimming().insert(source).second ? 1 : 0;
}
void LeaveTrim(const std::string& source) {
  std::lock_guard<std::mutex> hold(TrimLock());
  Trimming().erase(source);
}

void RunJob(const std::shared_ptr<Job>& job) {
  KVX_SqlManager manager(nullptr, nullptr, nullptr);
  manager.SetStopFlag(&job->gate);
  manager.SetMaker(job->source.maker.c_str());
  char reason[KVX_NAME_SIZE] = "";
  int ok = 0;
  uint32_t id = KVX_NO_ID;
  std::string why;
  if (!manager.Connect(job->source.dataSource.c_str(), job->source.user.c_str(), job->source.password.c_str(), reason,
                       sizeof(reason))) {
    why = manager.IsStopped() ? std::string("Operation stopped")
                              : std::string("Unable to connect to the specified ODBC data source. ") + reason;
  } else if (!manager.InsertReport(&job->row, job->users.get(), job->bytes.data(), job->bytes.size(), KVX_NO_ID,
                                   &id)) {
    why = std::string("cannot store report in the SQL database - ") + manager.GetErrorText();
  } else {
    ok = 1;
    {
      std::lock_guard<std::mutex> hold(job->lock);
      job->inserted = 1;
      job->id = id;
      job->ended.notify_all();
    }
    // The caller has gone on with the id: the trimming is no part of the
    // run. One trimming of a database at a time; a store meanwhile leaves
    // its share to the next one. The server's stop ends it between two
    // deletions.
    if (!job->givenUp.load() && job->keep != 0 && TakeTrim(job->source.dataSource)) {
      uint32_t trimmed = 0;
      const int done = manager.TrimReports(KVX_SQL_REPORT_DISK_SPACE, job->keep, id, &trimmed, &g_stopWaiting,
                                           &job->trimmed);
      if (!done && strcmp(manager.GetErrorText(), "Operation stopped") == 0)
        KVX_REPORT(KVX_LEVEL_WARNING,
                   "KVX_SqlStoreJob: the server's stop ended the trimming of the SQL database reports (Keep Last "
                   "%" PRIu32 ") after %" PRIu32 " older report%s deleted; report %" PRIu32 " and those deletions "
                   "are committed, and the next store deletes the rest",
                   job->keep, trimmed, trimmed == 1 ? " was" : "s were", id);
      else if (!done)
        KVX_REPORT(KVX_LEVEL_WARNING,
                   "KVX_SqlStoreJob: the SQL database reports were trimmed only in part (%" PRIu32
                   " older reports deleted after report %" PRIu32 ") - %s",
                   trimmed, id, manager.GetErrorText());
      else if (trimmed != 0)
        KVX_REPORT(KVX_LEVEL_INFO,
                   "KVX_SqlStoreJob: Keep Last %" PRIu32 " deleted %" PRIu32 " older report%s of the SQL database "
                   "after report %" PRIu32,
                   job->keep, trimmed, trimmed == 1 ? "" : "s", id);
      LeaveTrim(job->source.dataSource);
    }
  }
  manager.Disconnect();
  // The caller may have gone on long ago: the log tells how it ended.
  if (job->givenUp.load()) {
    if (ok)
      KVX_REPORT(KVX_LEVEL_INFO, "KVX_SqlStoreJob: a database store given up by a stop has ended, report %" PRIu32
                 " stored - %s", id, job->source.dataSource.c_str());
    else
      KVX_REPORT(KVX_LEVEL_INFO, "KVX_SqlStoreJob: a database store given up by a stop has ended, nothing stored - %s",
                 job->source.dataSource.c_str());
  }
  std::lock_guard<std::mutex> hold(job->lock);
  job->ok = ok;
  job->id = id;
  job->why = why;
  job->finished = 1;
  job->ended.notify_all();
}

int IsFinished(const std::shared_ptr<Job>& job) {
  std::lock_guard<std::mutex> hold(job->lock);
  return job->finished;
}

// Joins the jobs given up that have ended; with all, waits for the others too.
void Reap(int all) {
  std::list<Waiting> done;
  {
    std::lock_guard<std::mutex> hold(RegistryLock());
    for (auto it = Registry().begin(); it != Registry().end();) {
      if (all || IsFinished(it->job)) {
        done.push_back(std::move(*it));
        it = Registry().erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Waiting& item : done)
    if (item.thread.joinable()) item.thread.join();
}

}  // namespace

// The given-up jobs that still wait.
uint32_t CountWaiting() {
  std::lock_guard<std::mutex> hold(RegistryLock());
  uint32_t count = 0;
  for (const Waiting& item : Registry())
    if (!IsFinished(item.job)) ++count;
  return count;
}

// The given-up stores that still wait; a job trimming after its store
// holds no store.
uint32_t CountStoresWaiting() {
  std::lock_guard<std::mutex> hold(RegistryLock());
  uint32_t count = 0;
  for (const Waiting& item : Registry()) {
    std::lock_guard<std::mutex> state(item.job->lock);
    if (!item.job->finished && !item.job->inserted) ++count;
  }
  return count;
}

std::string KVX_SqlStoreJob::ServerMark(const KVP_ConfigUser* user) {
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) host[0] = 0;
  return std::string(host) + ":" + (user != nullptr ? user->GetConfigFileName() : "");
}

int KVX_SqlStoreJob::StoreForUser(KVP_ConfigUser* user, std::mutex* lock, KVX_SizeReport* report,
                                  const std::atomic<int>* stop, uint32_t* outId, std::string* why) {
  Source source;
  uint32_t keep = 0;
  {
    std::unique_lock<std::mutex> hold;
    if (lock != nullptr) hold = std::unique_lock<std::mutex>(*lock);
    if (user == nullptr || !user->GetEnableOdbc()) {
      *why = "the ODBC database interface is not configured";
      return 0;
    }
    source.dataSource = user->GetOdbcDataSource();
    source.user = user->GetOdbcUser();
    source.password = user->GetOdbcPassword();
    keep = user->GetMaxReportsInDatabase();
    source.maker = ServerMark(user);
  }
  return Store(source, report, keep, stop, outId, why);
}

int KVX_SqlStoreJob::Store(const Source& source, KVX_SizeReport* report, uint32_t keepReports,
                           const std::atomic<int>* stop, uint32_t* outId, std::string* why) {
  Reap(0);
  // Each stop of a store the database holds leaves its thread waiting: their
  // number is bounded, a store beyond it never starts.
  const uint32_t waiting = CountStoresWaiting();
  if (waiting >= kMaxGivenUp) {
    *why = "the reports database still keeps " + std::to_string(waiting) +
           " stores given up earlier waiting; this store was not started";
    return 0;
  }
  auto job = std::make_shared<Job>();
  job->source = source;
  job->keep = keepReports;
  if (!KVX_SizeReporter::PrepareSqlStore(report, nullptr, &job->row, &job->bytes, why)) return 0;
  job->users.reset(report->GetUserList()->Clone());
  if (!job->users) {
    *why = "cannot copy the report's owners";
    return 0;
  }
  // The store's own start: the server's stop gives it its bound from here
  // when the stop came first.
  const int64_t started = SteadyNow();
  std::thread thread;
  try {
    thread = std::thread([job] { RunJob(job); });
  } catch (const std::system_error&) {
    *why = "cannot start the database store";
    return 0;
  }
  // Given up: the job ends by itself; a later store or the server's end joins it.
  auto leave = [&](std::unique_lock<std::mutex>* hold) {
    hold->unlock();
    std::lock_guard<std::mutex> keep(RegistryLock());
    Registry().push_back(Waiting{job, std::move(thread)});
  };
  {
    std::unique_lock<std::mutex> hold(job->lock);
    int64_t commitSeen = 0;
    while (!job->finished) {
      // Stored: the run goes on with its id, and the job trims older reports
      // on its own.
      if (job->inserted) {
        const uint32_t id = job->id;
        leave(&hold);
        if (outId != nullptr) *outId = id;
        return 1;
      }
      const int ownStop = stop != nullptr && stop->load() != 0;
      if (!ownStop && !PastStopBound(started)) {
        job->ended.wait_for(hold, kStopCheck);
        continue;
      }
      int gate = KVX_SqlManager::kGateOpen;
      if (job->gate.compare_exchange_strong(gate, KVX_SqlManager::kGateGivenUp)) {
        job->givenUp.store(1);
        leave(&hold);
        *why = ownStop ? "Operation stopped" : NotFinishedText();
        return 0;
      }
      // Its commit is under way: how it ends is what the store says, unless
      // the database keeps the commit waiting too.
      if (commitSeen == 0) commitSeen = SteadyNow();
      if (SteadyNow() - commitSeen >= kCommitWaitNs) {
        job->givenUp.store(1);
        leave(&hold);
        *why = ownStop ? "Operation stopped while the report was being committed; the log says whether it was stored"
                       : "the store in the reports database was committing the report when the server's stop gave up "
                         "waiting for it; the log says whether it was stored";
        return 0;
      }
      job->ended.wait_for(hold, kStopCheck);
    }
  }
  thread.join();
  if (!job->ok) {
    *why = job->why;
    return 0;
  }
  if (outId != nullptr) *outId = job->id;
  return 1;
}

void KVX_SqlStoreJob::StopWaiting(uint32_t ms) {
  // The first call sets the bound: a later one never moves it on.
  if (g_stopWaiting.load()) return;
  g_stopAsked.store(SteadyNow());
  g_stopBound.store(static_cast<int64_t>(ms) * 1000000);
  g_stopWaiting.store(1);
}

void KVX_SqlStoreJob::WaitForAll() { Reap(1); }

uint32_t KVX_SqlStoreJob::LeaveAtEnd(uint32_t ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    Reap(0);
    if (CountWaiting() == 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kStopCheck);
  }
  Reap(0);
  std::lock_guard<std::mutex> hold(RegistryLock());
  for (Waiting& item : Registry()) {
    if (item.told) continue;
    item.told = 1;
    int inserted = 0;
    uint32_t id = KVX_NO_ID;
    {
      std::lock_guard<std::mutex> state(item.job->lock);
      inserted = item.job->inserted;
      id = item.job->id;
    }
    // What is committed is said: the report, and the older reports deleted
    // one by one after it.
    if (inserted)
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "KVX_SqlStoreJob: the trimming of %s after report %" PRIu32 " was stored still waits on the "
                 "database; the server ends without it (report %" PRIu32 " and the %" PRIu32
                 " older reports deleted so far are committed; the deletion under way is not)",
                 item.job->source.dataSource.c_str(), id, id, item.job->trimmed.load());
    else
      KVX_REPORT(KVX_LEVEL_WARNING,
                 "KVX_SqlStoreJob: a database store given up by a stop still waits on %s; the server ends without it "
                 "(nothing of it is committed)",
                 item.job->source.dataSource.c_str());
  }
  return static_cast<uint32_t>(Registry().size());
}

uint32_t KVX_SqlStoreJob::GetLeftCount() {
  std::lock_guard<std::mutex> hold(RegistryLock());
  return static_cast<uint32_t>(Registry().size());
}

