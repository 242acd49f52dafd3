#include "libtrestleui/KVX_DatabaseWait.h"

#include <QTimer>

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "libplinth/KVX_ProgressObjEx.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ProgressDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"

namespace {

// The wait object's status: 11 while the step runs, 22 once it has returned.
constexpr uint32_t kStepRunning = 11;
constexpr uint32_t kStepEnded = 22;

// What the step's thread and the window share. The gate comes before the
// manager: a manager left to the thread goes first, while the gate its stop
// flag names is still there.
class Shared : public KVX_DatabaseWait::Step {
 public:
  // The wait window closes by itself once the step has left 11.
  // The wait window's rows: what kind of step, and how long it has waited.
  class Wait : public KVX_ProgressObjEx {
   public:
    int IsReady() override { return GetProcessStatus() != kStepRunning || Overdue() ? 1 : 0; }
    // A connect's bound, kept here: a host that took the login and went
    // silent holds the driver past its own login timeout.
    bool Overdue() const { return deadline != Clock::time_point() && Clock::now() >= deadline; }
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline;
    const char* GetStatusStringEx() override { return operation; }
    uint64_t GetStartTime() override { return start; }
    const char* operation = "";
    uint64_t start = 0;
  };

  int IsGivenUp() const override { return gate.load() == KVX_SqlManager::kGateGivenUp ? 1 : 0; }
  int TakeCommit() override {
    int open = KVX_SqlManager::kGateOpen;
    return gate.compare_exchange_strong(open, KVX_SqlManager::kGateCommitting) ||
                   open == KVX_SqlManager::kGateCommitting
               ? 1
               : 0;
  }
  void SetProgress(uint32_t percent) override { progress.SetProgress(percent > 100 ? 100 : percent); }

  std::atomic<int> gate{KVX_SqlManager::kGateOpen};
  std::shared_ptr<KVX_SqlManager> manager;
  KVX_DatabaseWait::Work work;
  Wait progress;
  int result = 0;  // written before the status leaves 11
};

}  // namespace

const char* KVX_DatabaseWait::GiveUp(std::atomic<int>* gate) {
  int open = KVX_SqlManager::kGateOpen;
  if (!gate->compare_exchange_strong(open, KVX_SqlManager::kGateGivenUp) && open == KVX_SqlManager::kGateCommitting)
    return kCanceledWhileCommitting;
  return "Operation Canceled";
}

std::string KVX_DatabaseWait::OverdueText(const std::string& what) {
  return what + ": the database host did not answer within " + std::to_string(KVX_SQL_LOGIN_TIMEOUT_S) +
         " seconds, and the connect was given up.";
}

std::string KVX_DatabaseWait::WaitText(const std::string& what, Bound bound) {
  if (bound == kConnect)
    return what + "; a database that does not answer is given up after " + std::to_string(KVX_SQL_LOGIN_TIMEOUT_S) +
           " seconds ...";
  return what + "; the database gives a statement up after " + std::to_string(KVX_SQL_QUERY_TIMEOUT_S) +
         " seconds, and Cancel gives it up at once ...";
}

KVX_DatabaseWait::Outcome KVX_DatabaseWait::Run(QWidget* parent, const std::shared_ptr<KVX_SqlManager>& manager,
                                                const std::string& what, Bound bound, Work work, int* result) {
  if (result != nullptr) *result = 0;
  if (manager == nullptr || !work) return kNotStarted;
  auto shared = std::make_shared<Shared>();
  shared->manager = manager;
  shared->work = std::move(work);
  shared->progress.SetProcessStatus(kStepRunning);
  shared->progress.SetStatusString(WaitText(what, bound).c_str());
  shared->progress.operation = bound == kConnect ? "Database Connect" : "Database Statement";
  shared->progress.start = KVX_GetAbsTime();
  if (bound == kConnect)
    shared->progress.deadline = Shared::Wait::Clock::now() + std::chrono::seconds(KVX_SQL_LOGIN_TIMEOUT_S);
  // Set before the thread exists; the thread never sets it.
  manager->SetStopFlag(&shared->gate);
  try {
    std::thread([shared] {
      const int value = shared->work(*shared->manager, *shared);
      // What the step captured goes here, on this thread: a statement or a
      // transaction it holds ends on the connection it belongs to.
      shared->work = nullptr;
      shared->result = value;
      shared->progress.SetProcessStatus(kStepEnded);
    }).detach();
  } catch (const std::system_error&) {
    manager->SetStopFlag(nullptr);
    KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Critical, "Error", "Cannot start the database operation.");
    return kNotStarted;
  }
  {
    KVX_ProgressDlg wait(parent, &shared->progress, 1, 1);
    // The wait and its bound take more than one line.
    if (auto* label = wait.findChild<KVX_StatusLabel*>()) label->SetWordWrap(1);
    // The window closes itself once the step has ended, and at the bound
    // while the step still runs (a host that took the login and went
    // silent holds the driver without end).
    QTimer bound;
    if (shared->progress.deadline != Shared::Wait::Clock::time_point()) {
      QObject::connect(&bound, &QTimer::timeout, &wait, [&wait, shared] {
        if (shared->progress.Overdue()) wait.reject();
      });
      bound.start(100);
    }
    if (wait.StartProcess()) KVX_DialogRunner::Run(wait);
  }
  if (shared->progress.GetProcessStatus() == kStepRunning) {
    // Closed while the step waited, or past its bound: nothing it does from
    // now on commits, and the manager is the thread's alone.
    const bool overdue = shared->progress.Overdue();
    const char* said = GiveUp(&shared->gate);
    if (overdue && said != kCanceledWhileCommitting)
      KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Warning, "Message", QString::fromStdString(OverdueText(what)));
    else
      KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message", said);
    return kGivenUp;
  }
  manager->SetStopFlag(nullptr);
  if (result != nullptr) *result = shared->result;
  return kEnded;
}

KVX_DatabaseWait::Outcome KVX_DatabaseWait::Connect(QWidget* parent, const std::shared_ptr<KVX_SqlManager>& manager,
                                                    const std::string& what, const std::string& source,
                                                    const std::string& user, const std::string& password,
                                                    int* connected, std::string* error) {
  *connected = 0;
  error->clear();
  // The step's words outlive this call when the wait is given up.
  auto words = std::make_shared<std::string>();
  const Outcome outcome = Run(
      parent, manager, what, kConnect,
      [source, user, password, words](KVX_SqlManager& db, Step&) {
        char text[4096] = {};
        const int ok = db.Connect(source.c_str(), user.c_str(), password.c_str(), text, sizeof(text));
        if (!ok) *words = text;
        return ok;
      },
      connected);
  if (outcome == kEnded) *error = *words;
  return outcome;
}
