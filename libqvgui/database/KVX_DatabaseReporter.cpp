#include "libqvgui/database/KVX_DatabaseReporter.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestleui/KVX_DatabaseWait.h"

namespace {

// What a database job and the reporter's thread share. The gate comes
// before the manager: a manager left to the job's thread goes first, while
// the gate its stop flag names is still there.
struct Job {
  std::atomic<int> gate{KVX_SqlManager::kGateOpen};
  std::shared_ptr<KVX_SqlManager> manager;
  std::function<void(KVX_SqlManager&)> work;
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
};

}  // namespace

KVX_DatabaseReporter::KVX_DatabaseReporter(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                                           std::shared_ptr<KVX_SqlManager> manager)
    : KVX_SizeReporter(config, user, options), m_database(std::move(manager)) {}

KVX_DatabaseReporter::~KVX_DatabaseReporter() {
  // The reporter's thread runs DoProcess: it ends before this class goes.
  StopProcess();
}

int KVX_DatabaseReporter::DoProcess() {
  if (m_database == nullptr || m_database.get() != m_manager) return KVX_SizeReporter::DoProcess();
  if (m_mode == KVX_REPORTER_MODE_SQL_STORE) return StoreReport();
  if (m_mode == KVX_REPORTER_MODE_SQL_LOAD) return LoadReport();
  return KVX_SizeReporter::DoProcess();
}

int KVX_DatabaseReporter::WaitOnDatabase(std::function<void(KVX_SqlManager&)> work, const std::function<void()>& tick) {
  auto job = std::make_shared<Job>();
  job->manager = m_database;
  job->work = std::move(work);
  m_database->SetStopFlag(&job->gate);
  try {
    std::thread([job] {
      job->work(*job->manager);
      job->work = nullptr;  // what it captured goes on this thread
      std::lock_guard<std::mutex> hold(job->lock);
      job->done = true;
      job->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    m_database->SetStopFlag(nullptr);
    SetStatusString("Operation Failed");
    return -1;
  }
  std::unique_lock<std::mutex> hold(job->lock);
  while (!job->ended.wait_for(hold, std::chrono::milliseconds(100), [&] { return job->done; })) {
    if (tick) tick();
    if (GetStopEvent()->Wait(0) != KVX_WAIT_OK) continue;
    SetStatusString(KVX_DatabaseWait::GiveUp(&job->gate));
    return 0;
  }
  m_database->SetStopFlag(nullptr);
  return 1;
}

int KVX_DatabaseReporter::StoreReport() {
  // Copies of what the insert writes: the report may go once it is given up.
  struct Insert {
    KVX_SqlReportInfo row;
    std::string bytes;
    std::unique_ptr<KVX_UserList> users;
    int ok = 0;
    uint32_t id = KVX_NO_ID;
    std::string error;
  };
  SetStatusString("Exporting Report To the Database ...");
  auto insert = std::make_shared<Insert>();
  std::string why;
  if (!PrepareSqlStore(m_report, this, &insert->row, &insert->bytes, &why)) return Fail("%s", why.c_str());
  if (m_report->GetUserList() != nullptr) insert->users.reset(m_report->GetUserList()->Clone());
  SetProgress(50);
  const uint32_t requested = m_requestedId;
  if (WaitOnDatabase([insert, requested](KVX_SqlManager& db) {
        insert->ok = db.InsertReport(&insert->row, insert->users.get(), insert->bytes.data(), insert->bytes.size(),
                                     requested, &insert->id);
        if (!insert->ok) insert->error = db.GetErrorText();
      }) != 1)
    return 0;
  if (!insert->ok)
    return Fail("KVX_SizeReporter::StoreSqlReport: cannot store report in the SQL database - %s",
                insert->error.c_str());
  m_reportId.store(insert->id);
  return 1;
}

int KVX_DatabaseReporter::LoadReport() {
  SetStatusString("Loading Report From the Database ...");
  char dir[KVX_PATH_SIZE];
  char path[KVX_PATH_SIZE];
  if (!KVX_GetTempDir(dir, sizeof(dir)) || !KVX_JoinPath(dir, "sqlreport-XXXXXX.qvr", path, sizeof(path)))
    return Fail("KVX_SizeReporter::LoadSqlReport: cannot write a temporary report file");
  // The body goes into a file the fetching thread owns (its descriptor);
  // the name is this thread's, gone whatever happens.
  const int fd = mkostemps(path, 4, O_CLOEXEC);
  if (fd < 0) return Fail("KVX_SizeReporter::LoadSqlReport: cannot write a temporary report file");
  struct Unlink {
    const char* path;
    ~Unlink() { unlink(path); }
  } gone{path};
  struct Fetch {
    int fd;
    int ok = 0;
    int written = 1;
    std::string error;
    // The bytes read so far and the length the database declared, for the
    // progress this thread shows: the read is the first half of the load.
    std::atomic<uint64_t> read{0};
    std::atomic<uint64_t> length{0};
  };
  auto fetch = std::make_shared<Fetch>();
  fetch->fd = fd;
  const uint32_t id = m_requestedId;
  const int waited = WaitOnDatabase(
      [fetch, id](KVX_SqlManager& db) {
        fetch->ok = db.LoadReportBodyToFile(id, fetch->fd, nullptr, [&fetch](uint64_t written, uint64_t length) {
          fetch->length.store(length);
          fetch->read.store(written);
        });
        if (!fetch->ok) fetch->error = db.GetErrorText();
        fetch->written = close(fetch->fd) == 0 ? 1 : 0;
      },
      [this, &fetch] { SetProgress(CalcProgress(fetch->read.load(), fetch->length.load()) / 2); });
  if (waited < 0) close(fd);  // the job never ran
  if (waited != 1) return 0;
  if (fetch->ok && !fetch->written) return Fail("KVX_SizeReporter::LoadSqlReport: cannot write a temporary report file");
  if (!fetch->ok)
    return Fail("KVX_SizeReporter::LoadSqlReport: cannot load SQL database report %" PRIu32 " - %s", id,
                fetch->error.c_str());
  SetProgress(50);
  uint32_t error = 0;
  if (!m_report->Load(path, 1, nullptr, &error))
    return Fail("KVX_SizeReporter::LoadSqlReport: invalid SQL database report - %" PRIu32, id);
  m_report->SetReportId(id);
  m_reportId.store(id);
  return 1;
}
