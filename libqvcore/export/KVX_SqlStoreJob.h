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
#include <string>

class KVX_SizeReport;

class KVX_SqlStoreJob {
 public:
  struct Source {
    std::string dataSource;
    std::string user;
    std::string password;
  };

  // Stores report (the caller may change or free it once this returns) and
  // keeps the newest keepReports reports of the database (0: every one).
  // 1 with the new id in *outId; 0 with the reason in *why, which is
  // "Operation stopped" when stop was set before the store ended.
  static int Store(const Source& source, KVX_SizeReport* report, uint32_t keepReports, const std::atomic<int>* stop,
                   uint32_t* outId, std::string* why);
  // Joins the jobs given up by their callers, once each has ended. The
  // server calls it as it stops; a job that ended is also joined by the
  // next store.
  static void WaitForAll();
};
