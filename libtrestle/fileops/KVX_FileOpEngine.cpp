/*
 * Runs a file operation on a thread of its own and gives derived engines the shared parts: inputs,
 * rules, pause and stop, the directory walk, error log and rates. InitInputs and TakeListing
 * prepare a run, StartProcess resets the state and starts the thread, and ThreadFunc calls the
 * derived Run and settles the final status. A Run that uses the walk calls StartScan, then
 * NextFile until it returns 0. File tasks circulate between two queues: the scanner fills free
 * ones, NextFile copies what it needs and gives them back. m_runLock guards changes of run state,
 * and m_runWake wakes those waiting on them.
 */
#include "libtrestle/fileops/KVX_FileOpEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SafePath.h"
#include "libqvmodel/rules/KVX_FillFileTask.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

namespace {

constexpr uint32_t kQueueCapacity = 1024;
constexpr uint32_t kTasksPerWorker = 4;

// Makes a relative path absolute from the current directory, then normalizes it. If either step
// fails, the path goes on as it was before that step; an empty path gets no directory put in
// front.
std::string AbsoluteNormal(const char* path) {
  std::string location = path != nullptr ? path : "";
  if (!location.empty() && location[0] != '/') {
    char cwd[KVX_PATH_SIZE];
    if (getcwd(cwd, sizeof(cwd)) != nullptr) location = std::string(cwd) + "/" + location;
  }
  std::vector<char> normal(location.size() + 2);
  if (KVX_NormalizePath(location.c_str(), normal.data(), normal.size())) location = normal.data();
  return location;
}

}  // namespace

KVX_FileOpEngine::KVX_FileOpEngine(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config),
      m_user(user),
      m_options(options),
      m_results("Results"),
      m_log(config, user),
      m_freeTasks(kQueueCapacity),
      m_workTasks(kQueueCapacity),
      m_scanner(user) {}

KVX_FileOpEngine::~KVX_FileOpEngine() {
  // The engine's own destructor has stopped the run; this joins what is left.
  m_stopping = 1;
  m_runWake.notify_all();
  Unlock("~KVX_FileOpEngine");
  Wait(KVX_INFINITE);
  StopScan();
}

// A steady clock, so setting the system time during a run does not bend the durations. The values
// are only good for differences.
uint64_t KVX_FileOpEngine::NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// A paused run still counts as running: it cannot be started again, and WaitForEnd goes on waiting
// for it.
int KVX_FileOpEngine::IsRunning() const {
  const uint32_t status = m_processStatus.load();
  return status == KVX_PROC_RUNNING || status == KVX_PROC_PAUSED;
}

int KVX_FileOpEngine::InitInputs(KVX_FileOpCommand* command) {
  // Cleared first and not set again here, so StartProcess refuses to run on inputs that were only
  // half taken in.
  m_ready = 0;
  m_inputs.clear();
  m_inputIndex.clear();
  m_rules.reset();
  for (auto* item = command->GetInputs()->GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetName() == nullptr || item->GetName()[0] == 0) continue;
    Input input;
    input.path = AbsoluteNormal(item->GetName());
    // Its kind as the walk reaches it (its own name never followed); the
    // run reaches it again, compared with the listing, before acting on it.
    struct stat st;
    KVX_SafePath walk;
    input.isDir = walk.OpenParent(input.path.c_str()) &&
                  fstatat(walk.GetFd(), walk.GetName(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    input.listedFile = item->GetPayload() == KVX_INPUT_FILE;
    m_inputs.push_back(input);
    // The first of inputs named alike answers for them.
    m_inputIndex.emplace(input.path, static_cast<uint32_t>(m_inputs.size() - 1));
  }
  if (m_inputs.empty()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_FileOpEngine::Init: no input");
    return 0;
  }
  if (command->GetSearchRules() != nullptr && command->GetSearchRules()->GetRuleCount() > 0) {
    // Rules that cannot be set up refuse the whole command. Running without them would act on
    // files they were meant to leave out.
    m_rules.reset(new (std::nothrow) KVX_SearchRuleList(m_user));
    if (!m_rules || !m_rules->SetContent(command->GetSearchRules()) || !m_rules->Init(m_config, m_user, m_options)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_FileOpEngine::Init: the command's rules cannot be read");
      m_rules.reset();
      return 0;
    }
  }
  return 1;
}

int KVX_FileOpEngine::StartProcess() {
  if (IsRunning() || !m_ready) return 0;
  // The status leaves "running" shortly before the thread ends, so the thread is joined before the
  // state it shares is reset.
  Wait(KVX_INFINITE);  // the thread of an earlier run has ended
  StopScan();
  m_log.ClearAll();
  GetResults()->GetFieldList()->Clear();
  for (Input& input : m_inputs) input.failed = 0;
  m_totalDirs = 0;
  m_processTime = 0;
  m_mbPerSec = 0;
  m_filesPerSec = 0;
  m_errorFiles = 0;
  m_progress = 0;
  m_canceled = 0;
  m_stopping = 0;
  m_paused = 0;
  m_pausedMs = 0;
  SetStatusText("");
  ResetCounters();
  m_startMs = NowMs();
  m_stopMs = 0;
  // Set before Lock: a short run could store its final status at once, and setting "running" after
  // that would leave the engine looking busy for good.
  m_processStatus = KVX_PROC_RUNNING;
  uint32_t error = 0;
  if (!Lock(&error)) {
    m_processStatus = KVX_PROC_FAILED;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_FileOpEngine::StartProcess: cannot start the thread - %" PRIu32, error);
    return 0;
  }
  return 1;
}

void KVX_FileOpEngine::ThreadFunc() {
  const int ok = Run();
  StopScan();
  ComputeRates();
  uint32_t status;
  // The order decides: a cancel outranks a failed Run, and a failure outranks logged errors.
  if (m_canceled.load())
    status = KVX_PROC_CANCELED;
  else if (!ok)
    status = KVX_PROC_FAILED;
  else if (m_log.GetErrorCount() > 0)
    status = KVX_PROC_COMPLETED_ERRORS;
  else
    status = KVX_PROC_COMPLETED;
  // Only a run that reached its own end lists results and shows 100. One ended by RequestStop(0)
  // is not marked canceled, so it may finish as completed, but its results stay empty and its
  // progress stays where it was.
  if (ok && !m_stopping.load()) {
    FillResults();
    m_progress = 100;
  }
  UpdateStatusString();
  m_stopMs = NowMs();
  {
    // Changed under the lock so that WaitForEnd cannot test the old status, miss the notification
    // and then sleep on.
    std::lock_guard<std::mutex> guard(m_runLock);
    m_paused = 0;
    m_processStatus = status;
  }
  m_runWake.notify_all();
}

int KVX_FileOpEngine::Pause() {
  std::lock_guard<std::mutex> guard(m_runLock);
  // A second Pause is refused here, which also keeps it from moving m_pauseStartMs and losing part
  // of the pause.
  if (m_processStatus.load() != KVX_PROC_RUNNING) return 0;
  m_paused = 1;
  m_pauseStartMs = NowMs();
  m_processStatus = KVX_PROC_PAUSED;
  if (m_scanRunning.load()) m_scanner.Pause(0);
  return 1;
}

int KVX_FileOpEngine::Continue() {
  {
    std::lock_guard<std::mutex> guard(m_runLock);
    if (m_processStatus.load() != KVX_PROC_PAUSED) return 0;
    // Time spent paused is taken out of the rates: paused at 5000 and continued at 8000 adds 3000
    // ms.
    m_pausedMs += NowMs() - m_pauseStartMs;
    m_paused = 0;
    m_processStatus = KVX_PROC_RUNNING;
    if (m_scanRunning.load()) m_scanner.Resume();
  }
  m_runWake.notify_all();
  return 1;
}

// Asks for the end without waiting for it; StopProcess also joins the thread. A nonzero argument
// makes the final status "canceled". With nothing running it does nothing and returns 1.
int KVX_FileOpEngine::RequestStop(int stopped) {
  {
    std::lock_guard<std::mutex> guard(m_runLock);
    if (!IsRunning()) return 1;
    if (stopped) m_canceled = 1;
    m_stopping = 1;
    // A paused run has to be let go to see the stop. Its open pause is booked first, as in
    // Continue, so that it does not count as working time.
    if (m_paused.load()) {
      m_pausedMs += NowMs() - m_pauseStartMs;
      m_paused = 0;
      if (m_scanRunning.load()) m_scanner.Resume();
    }
    // The walk first: its workers may wait for file tasks nobody takes now.
    if (m_scanRunning.load()) {
      m_scanner.Cancel();
      m_scout.Unlock("KVX_FileOpEngine::RequestStop");
    }
  }
  m_runWake.notify_all();
  return 1;
}

int KVX_FileOpEngine::StopProcess(int stopped) {
  RequestStop(stopped);
  Wait(KVX_INFINITE);
  return 1;
}

// Returns 1 once the run has ended and 0 when the time ran out first. A status that has already
// changed returns at once.
int KVX_FileOpEngine::WaitForEnd(uint32_t ms) {
  std::unique_lock<std::mutex> guard(m_runLock);
  auto ended = [this] { return !IsRunning(); };
  if (ms == KVX_INFINITE) {
    m_runWake.wait(guard, ended);
    return 1;
  }
  return m_runWake.wait_for(guard, std::chrono::milliseconds(ms), ended) ? 1 : 0;
}

int KVX_FileOpEngine::WaitIfPaused() {
  // The usual case takes no lock, as this is asked for every file. 0 tells the caller to stop, 1
  // to go on.
  if (!m_paused.load()) return m_stopping.load() ? 0 : 1;
  std::unique_lock<std::mutex> guard(m_runLock);
  m_runWake.wait(guard, [this] { return !m_paused.load() || m_stopping.load(); });
  return m_stopping.load() ? 0 : 1;
}

void KVX_FileOpEngine::SleepFileDelay() {
  KVX_FileOpCommand* command = GetOpCommand();
  SleepFor(command != nullptr ? command->GetFileDelay() : 0);
}

void KVX_FileOpEngine::SleepBlockDelay() {
  KVX_FileOpCommand* command = GetOpCommand();
  SleepFor(command != nullptr ? command->GetBlockDelay() : 0);
}

void KVX_FileOpEngine::SleepFor(uint32_t ms) {
  if (ms == 0) return;
  std::unique_lock<std::mutex> guard(m_runLock);
  // Waits on m_runWake and not in a plain sleep, so a stop cuts a long delay short. Other
  // wake-ups, such as Continue, do not end it.
  m_runWake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return m_stopping.load() != 0; });
}

uint32_t KVX_FileOpEngine::FindInput(const char* path) const {
  // The longest input holding path: the path itself, then its parents.
  std::string location = path != nullptr ? path : "";
  const size_t whole = location.size();
  // With the directories "/a" and "/a/b" as inputs, "/a/b/c.txt" is looked up whole, then as
  // "/a/b", which answers before "/a" is tried. Cutting at slashes keeps "/ab/x" from matching
  // "/a". An input that is no directory matches only its own exact path.
  for (;;) {
    auto found = m_inputIndex.find(location);
    if (found != m_inputIndex.end() && (location.size() == whole || m_inputs[found->second].isDir))
      return found->second;
    if (location.size() <= 1) return UINT32_MAX;
    const size_t cut = location.rfind('/');
    if (cut == std::string::npos) return UINT32_MAX;
    // Keeps the slash when the cut is at the root, so that "/" itself is looked up before the
    // search gives up.
    location.resize(cut == 0 ? 1 : cut);
  }
}

int KVX_FileOpEngine::TakeListing(KVX_Listing&& listing, const std::vector<std::string>& more) {
  std::vector<std::string> paths = more;
  for (const Input& input : m_inputs) paths.push_back(input.path);
  // The listing must accept the inputs and the extra paths together. On refusal an empty one
  // replaces whatever an earlier call had stored.
  if (!listing.AcceptsRequest(paths)) {
    m_listing = KVX_Listing();
    return 0;
  }
  m_listing = std::move(listing);
  return 1;
}

void KVX_FileOpEngine::MarkInputFailed(uint32_t index) {
  // FindInput gives UINT32_MAX for a path under no input; the range check lets that pass without
  // effect.
  if (index < m_inputs.size()) m_inputs[index].failed = 1;
}

// Logs the failure, counts it and marks the input holding path as failed, which keeps that input
// out of FillResults. Code 0 adds no system reason to the text.
void KVX_FileOpEngine::AddError(const char* path, const char* what, uint32_t code) {
  char reason[KVX_NAME_SIZE] = "";
  std::string description = what != nullptr ? what : "";
  if (code != 0) description += std::string(" - ") + KVX_GetErrorDescr(code, reason, sizeof(reason));
  m_log.AddOperation(path != nullptr ? path : "", description.c_str());
  m_errorFiles.fetch_add(1);
  MarkInputFailed(FindInput(path));
}

// Makes the same log call as AddError, but neither counts an error file nor marks the input as
// failed.
void KVX_FileOpEngine::AddSkipped(const char* path, const char* what) {
  m_log.AddOperation(path != nullptr ? path : "", what != nullptr ? what : "");
}

void KVX_FileOpEngine::AddKept(const char* path, const char* what) {
  m_log.AddSkipped(path != nullptr ? path : "", what != nullptr ? what : "");
}

int KVX_FileOpEngine::StartScan() {
  KVX_FileTask* stale = nullptr;
  // Both queues are emptied before the pool is cleared: they carry bare pointers to tasks the pool
  // owns, and those left from an earlier run would dangle.
  while (m_freeTasks.Get(&stale, 0) == KVX_WAIT_OK) {
  }
  while (m_workTasks.Get(&stale, 0) == KVX_WAIT_OK) {
  }
  m_taskPool.clear();
  KVX_FileOpCommand* command = GetOpCommand();
  const uint32_t tasks = GetTaskPoolSize();
  for (uint32_t i = 0; i < tasks; ++i) {
    m_taskPool.emplace_back(new (std::nothrow) KVX_FileTask(KVX_TASK_CANCEL));
    if (!m_taskPool.back() || !m_freeTasks.Put(m_taskPool.back().get())) return 0;
  }
  // The scanner takes empty tasks from m_freeTasks and delivers filled ones to m_workTasks. The
  // pool's fixed size thus bounds how far the walk can run ahead of the workers.
  m_scanner.SetInputQueue(&m_freeTasks);
  m_scanner.SetOutputQueue(&m_workTasks);
  m_scanner.SetCommand(command);
  m_scanner.SetParams(m_options);
  m_scanner.SetProcessLog(&m_log);
  m_scanner.SetDirScanThreads(command->GetMaxScanThreads());
  KVX_List<uint32_t> inputs;
  for (const Input& input : m_inputs) inputs.AddItemToTail(KVX_INPUT_DIRECTORY, input.path.c_str());
  uint32_t error = 0;
  // Start only queues the inputs: it never waits for the file tasks this
  // thread gives back.
  if (!m_scanner.Start(&inputs, &error)) {
    AddError(m_inputs.front().path.c_str(), "Cannot start the scan", error);
    return 0;
  }
  m_scout.GetInputDirs()->Clear();
  for (const Input& input : m_inputs) m_scout.GetInputDirs()->AddItemToTail(KVX_INPUT_DIRECTORY, input.path.c_str());
  m_scout.Start();
  // Setting the flag and testing for a stop share the lock with RequestStop. Either that call sees
  // the scan running and cancels it, or the stop is seen here.
  std::lock_guard<std::mutex> guard(m_runLock);
  m_scanRunning = 1;
  // A stop asked for while the walk started ends it too.
  if (m_stopping.load()) {
    m_scanner.Cancel();
    m_scout.Unlock("KVX_FileOpEngine::StartScan");
  }
  return 1;
}

uint32_t KVX_FileOpEngine::GetTaskPoolSize() {
  if (m_poolSize != 0) return std::min<uint32_t>(m_poolSize, kQueueCapacity);
  KVX_FileOpCommand* command = GetOpCommand();
  const uint32_t workers = command == nullptr || command->GetStreamCount() == 0 ? 1 : command->GetStreamCount();
  // Four streams give 4 * 4 + 16 = 32 tasks, and a stream count of 0 is taken as one, giving 20.
  // The cap keeps the pool from outgrowing the queues.
  return std::min<uint32_t>(workers * kTasksPerWorker + 16, kQueueCapacity);
}

void KVX_FileOpEngine::StopScan() {
  {
    std::lock_guard<std::mutex> guard(m_runLock);
    // The exchange lets one caller through, so a repeated call, as from ThreadFunc and later the
    // destructor, does nothing.
    if (!m_scanRunning.exchange(0)) return;
  }
  m_scanner.Resume();
  m_scanner.Stop();
  // NextFile refreshes this only when it takes a task, so directories walked after the last file
  // are picked up here.
  m_totalDirs = std::max<uint32_t>(m_totalDirs.load(), m_scanner.GetTotalDirs());
  // A run that ended before its count did stops it; a whole count stays.
  m_scout.Unlock("KVX_FileOpEngine::StopScan");
  m_scout.Wait(KVX_INFINITE);
}

void KVX_FileOpEngine::FileItem::Release() {
  if (fd >= 0) close(fd);
  if (dirFd >= 0) close(dirFd);
  // Reset to -1 so that a second Release does not close a number the process may have reused by
  // then.
  fd = -1;
  dirFd = -1;
  name.clear();
}

// Hands the caller the next regular file that passes the rules, or returns 0 when the walk is used
// up or the run stops. Files that cannot be used are logged and passed over. The previous item's
// descriptors are closed on entry, so they must not be used after the next call. With read set,
// the file itself comes open too.
int KVX_FileOpEngine::NextFile(FileItem* item, int read) {
  item->Release();
  for (;;) {
    if (!WaitIfPaused()) return 0;
    KVX_FileTask* task = nullptr;
    // The wait is limited to 100 ms so that a stop, a pause or the end of the walk is noticed
    // while the queue is empty.
    if (m_workTasks.Get(&task, 100) != KVX_WAIT_OK || task == nullptr) {
      if (m_stopping.load()) return 0;
      // Once the walk is over, what is queued now is all there is.
      if (!m_scanner.IsDone()) continue;
      if (m_workTasks.Get(&task, 0) != KVX_WAIT_OK || task == nullptr) return 0;
    }
    if (m_totalDirs.load() < m_scanner.GetTotalDirs()) m_totalDirs = m_scanner.GetTotalDirs();
    item->path = task->GetFullName();
    item->size = task->GetSize();
    int passed = 1;
    if (m_rules) {
      uint32_t error = 0;
      passed = m_rules->Evaluate(task, GetStopEvent(), 0, &error);
      if (!passed && error != 0 && error != KVX_ERR_STOPPED) AddError(item->path.c_str(), "Cannot apply the rules", error);
    }
    if (passed && m_fileCallback != nullptr) m_fileCallback(task, m_fileContext);
    // Path and size were copied and the rules and callback are done with the task, since the
    // scanner may refill it from here on. It goes back even when the file is rejected, or the pool
    // would run dry.
    m_freeTasks.Put(task);
    if (!passed) continue;
    // The walk gives every entry that is no directory; only regular files
    // are worked on, and a link is never followed. Reached folder by folder,
    // each compared with the listing: a folder swapped in since the walk
    // listed it is refused here, and the file handed over is the one
    // compared (read through its descriptor, removed through its folder).
    struct stat st;
    KVX_SafePath walk(&m_listing);
    if (!walk.OpenParent(item->path.c_str()) || !walk.StatListed(item->path.c_str(), &st)) {
      AddError(item->path.c_str(), walk.GetRefusal().c_str(), walk.GetError());
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      AddSkipped(item->path.c_str(), "Symbolic link not followed");
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      AddSkipped(item->path.c_str(), "Device, socket or FIFO skipped");
      continue;
    }
    if (read) {
      item->fd = walk.OpenHeldListed(item->path.c_str(), O_RDONLY, &st);
      if (item->fd < 0) {
        AddError(item->path.c_str(), walk.GetRefusal().c_str(), walk.GetError());
        continue;
      }
    }
    // The walk lasts only for this pass of the loop, so the item gets its own duplicate of the
    // folder's descriptor. The flag keeps it from leaking into programs the process starts.
    item->dirFd = fcntl(walk.GetFd(), F_DUPFD_CLOEXEC, 0);
    if (item->dirFd < 0) {
      AddError(item->path.c_str(), "Cannot hold the folder", static_cast<uint32_t>(errno));
      item->Release();
      continue;
    }
    item->name = walk.GetName();
    item->st = st;
    // Replaces the size the scanner saw with the one just read, which belongs to the file handed
    // over.
    item->size = static_cast<uint64_t>(st.st_size);
    item->input = FindInput(item->path.c_str());
    return 1;
  }
}

int KVX_FileOpEngine::PassesRules(const char* dir, const char* name, const struct statx* st, KVX_FileTask* task) {
  // Without rules everything passes and task is not touched; otherwise the caller's task is reset
  // and refilled for this entry.
  if (!m_rules) return 1;
  const std::string path = std::string(dir) + "/" + name;
  uint32_t error = 0;
  task->Reset(KVX_TASK_SCAN);
  if (!KVX_FillFileTask(task, dir, name, st, &error)) {
    // Left alone: a file the rules cannot see is not acted on.
    AddError(path.c_str(), "Cannot apply the rules", error);
    return 0;
  }
  const int passed = m_rules->Evaluate(task, GetStopEvent(), 0, &error);
  if (!passed && error != 0 && error != KVX_ERR_STOPPED) AddError(path.c_str(), "Cannot apply the rules", error);
  // An input the rules left files of behind was not processed whole.
  if (!passed) MarkInputFailed(FindInput(path.c_str()));
  return passed;
}

void KVX_FileOpEngine::FillResults() {
  KVX_ConfigObj* results = GetResults();
  // Lists the inputs that no error or rule marked as failed, each by its path.
  for (const Input& input : m_inputs)
    if (!input.failed.load()) results->AddField(input.path.c_str(), "1", 0);
}

void KVX_FileOpEngine::ComputeRates() {
  const uint64_t start = m_startMs.load();
  if (start == 0) return;
  const uint64_t now = NowMs();
  // A pause still open is counted up to now, so the shown time stands still while the run is
  // paused. Example: start 10000, now 16000 and 1000 paused leave 5000 ms, and 50 files then make
  // 10 per second.
  const uint64_t paused = m_pausedMs.load() + (m_paused.load() ? now - m_pauseStartMs : 0);
  // The values are unsigned, so the comparison keeps a small difference from wrapping into a huge
  // time.
  const uint64_t elapsed = now > start + paused ? now - start - paused : 0;
  m_processTime = elapsed;
  const double seconds = elapsed > 0 ? static_cast<double>(elapsed) / 1000.0 : 0.0;
  m_filesPerSec = seconds > 0 ? static_cast<double>(GetRateFiles()) / seconds : 0.0;
  m_mbPerSec = seconds > 0 ? static_cast<double>(GetRateBytes()) / (1024.0 * 1024.0) / seconds : 0.0;
}

void KVX_FileOpEngine::SetStatusText(const char* text) {
  std::lock_guard<std::mutex> guard(m_textLock);
  CopyText(m_statusString, sizeof(m_statusString), text);
}

void KVX_FileOpEngine::CopyStatusString(char* buffer, uint32_t length) {
  // The text is copied out under the lock that SetStatusText writes under, so a reader does not
  // get half of two messages.
  std::lock_guard<std::mutex> guard(m_textLock);
  CopyText(buffer, length, m_statusString);
}

const char* KVX_FileOpEngine::GetStatusName(uint32_t id) {
  // id & (id - 1) is 0 only for a single bit: 4 & 3 = 0 passes, while 6 & 5 = 4 gives "NA". The
  // bit must also be among the named statuses.
  return id != 0 && (id & (id - 1)) == 0 && (GetNamedStatuses() & id) == id ? GetItemName(id) : "NA";
}

const char* KVX_FileOpEngine::GetStatusIcon(uint32_t id) {
  return id != 0 && (id & (id - 1)) == 0 && (GetNamedStatuses() & id) == id ? GetItemIcon(id) : "ask_16px.png";
}

int KVX_FileOpEngine::WriteCount(char* buffer, uint32_t length, uint64_t count) {
  char text[32];
  snprintf(text, sizeof(text), "%" PRIu64, count);
  return CopyText(buffer, length, text);
}

int KVX_FileOpEngine::WriteSize(char* buffer, uint32_t length, uint64_t bytes) {
  char text[KVX_NAME_SIZE];
  KVX_FormatSize(bytes, text, sizeof(text));
  return CopyText(buffer, length, text);
}

int KVX_FileOpEngine::WriteTime(char* buffer, uint32_t length) {
  // Worked out afresh only during a run; afterwards the figures ThreadFunc computed at the end
  // stay as they are.
  if (IsRunning()) ComputeRates();
  char text[KVX_NAME_SIZE];
  KVX_FormatTime(m_processTime.load(), text, sizeof(text));
  return CopyText(buffer, length, text);
}

int KVX_FileOpEngine::WriteRate(char* buffer, uint32_t length, int megabytes) {
  if (IsRunning()) ComputeRates();
  char text[KVX_NAME_SIZE];
  if (megabytes)
    snprintf(text, sizeof(text), "%.2f MB/Sec", m_mbPerSec.load());
  else
    snprintf(text, sizeof(text), "%.0f Files/Sec", m_filesPerSec.load());
  return CopyText(buffer, length, text);
}

// Writes the values the engines share. A null or empty buffer returns 0 untouched, and an id not
// handled here gets "NA".
int KVX_FileOpEngine::WriteCommonStatus(uint32_t id, char* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  switch (id) {
    case KVX_STATUS_TOTAL_DIRS:
      return WriteCount(buffer, length, m_totalDirs.load());
    case KVX_STATUS_TOTAL_FILES:
      return WriteCount(buffer, length, GetTotalFiles());
    case KVX_STATUS_TOTAL_SPACE:
      return WriteSize(buffer, length, GetTotalSpace());
    case KVX_STATUS_PROCESS_TIME:
      return WriteTime(buffer, length);
    case KVX_STATUS_PERFORMANCE:
      return WriteRate(buffer, length, m_rateInMB);
    case KVX_STATUS_ERRORS:
      return WriteCount(buffer, length, m_log.GetErrorCount());
    default:
      return WriteNA(buffer, length);
  }
}

int KVX_FileOpEngine::WriteNA(char* buffer, uint32_t length) {
  CopyText(buffer, length, "NA");
  // 0 tells the caller that no value was found, although the buffer holds a text that can be
  // shown.
  return 0;
}
