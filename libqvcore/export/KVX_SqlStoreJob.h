#pragma once
// Stores one report in the reports database on a thread of its own, from its
// own copy of the row, the owners and the report file's bytes. A database may
// keep a store waiting as long as another program holds it (a SQLite file in
// an exclusive transaction keeps the driver waiting where no cancel reaches
// it), so the caller waits for the job or for its own stop, whichever comes
// first: stopped, it goes on at once, and the job, left to itself, commits
// nothing and ends when the database lets it go.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class KVP_ConfigUser;
class KVX_SizeReport;

class KVX_SqlStoreJob {
 public:
  struct Source {
    std::string dataSource;
    std::string user;
    std::string password;
    // The mark of the server whose run stores the report ("" for a report
    // brought in): keeping the newest reports goes by it
    // (KVX_SqlManager::SetMaker).
    std::string maker;
  };

  // Stores report (the caller may change or free it once this returns) and
  // keeps the newest keepReports reports of the database (0: every one).
  // 1 with the new id in *outId (also when stop comes once the report is
  // committed: the job trims older reports on its own); 0 with the reason in
  // *why, which is "Operation stopped" when stop was set before the store
  // ended; refused at once while kMaxGivenUp stores given up earlier still
  // wait.
  static int Store(const Source& source, KVX_SizeReport* report, uint32_t keepReports, const std::atomic<int>* stop,
                   uint32_t* outId, std::string* why);
  // Store with the user configuration's data source and its "Keep Last
  // Database Reports", read under lock (may be null) as the settings pages
  // write them; "the ODBC database interface is not configured" without one.
  // The report is a run of this server, marked with ServerMark(user).
  static int StoreForUser(KVP_ConfigUser* user, std::mutex* lock, KVX_SizeReport* report,
                          const std::atomic<int>* stop, uint32_t* outId, std::string* why);
  // The server's stop: every store still under way, and every store started
  // from now on, has ms from the later of this first call and its own start
  // to finish; then it is given up as a stop of its own would give it up,
  // saying that it "did not finish within" that time. A store whose commit
  // is under way then is waited for a moment longer, and says how it ended.
  // A free database is written within that bound; one another program holds
  // may keep a store waiting far past it.
  // This server's mark in a shared database: its host name and profile
  // file.
  static std::string ServerMark(const KVP_ConfigUser* user);
  static void StopWaiting(uint32_t ms = kStopBoundMs);
  static constexpr uint32_t kStopBoundMs = 2000;
  // Joins the jobs given up by their callers, once each has ended. A job
  // that ended is also joined by the next store.
  static void WaitForAll();
  // The server's end: joins the jobs given up that end within ms and says
  // which it leaves (their transactions commit nothing and go with the
  // process). The number left.
  static uint32_t LeaveAtEnd(uint32_t ms);
  // Jobs given up that have not been joined (0 when the process may end
  // normally; otherwise it must end without running its exit handlers,
  // which the database driver those jobs are in may still need).
  static uint32_t GetLeftCount();
  // At most this many given-up jobs wait on databases at once: a store
  // beyond it is refused at once rather than adding another waiting thread.
  static constexpr uint32_t kMaxGivenUp = 4;
};
