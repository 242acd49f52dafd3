/*
 * Runs one size analysis from a command to a finished report. Init checks and copies the command,
 * readies the report and leaves the engine idle; StartProcess hands everything to the scanner and
 * starts the engine's thread. ThreadFunc follows the walk, samples its counters, ends the workers,
 * adds up the tree and writes the results before it publishes the final status. Pause, Continue
 * and the stop calls come from other threads and meet it through atomics, m_timeLock for the run's
 * clock and m_counterLock for the samples. Each run needs its own Init.
 */
#include "libtrestle/scan/KVX_SizeManager.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "libplinth/KVX_Cipher.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/net/KVX_NetDrive.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

namespace {

// Milliseconds of the monotonic clock, for durations: a step of the wall clock does not touch
// them.
uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Long names of a run's final status, as task logs and results show them.
const char* FinalStatusName(uint32_t status) {
  switch (status) {
    case KVX_PROC_FAILED: return "Error";
    case KVX_PROC_COMPLETED: return "Completed";
    case KVX_PROC_CANCELED: return "Canceled";
    case KVX_PROC_COMPLETED_ERRORS: return "Completed With Errors";
    case KVX_PROC_COMPLETED_CHANGES: return "Completed With Changes";
    case KVX_PROC_ABORTED: return "Aborted";
    default: return "INV";
  }
}

// The inputs as the report names them: absolute and normalised.
std::string InputName(const char* location) {
  std::string path = location != nullptr ? location : "";
  if (path.empty()) return path;
  // A share in either form is named "//host/share".
  char share[KVX_PATH_SIZE];
  if (KVX_IsNetworkShareName(location) && KVX_NormalizeShareName(location, share, sizeof(share))) return share;
  // With the working directory "/srv", the input "data" becomes "/srv/data". If the directory
  // cannot be read the name stays relative.
  if (path[0] != '/') {
    char cwd[KVX_PATH_SIZE];
    if (getcwd(cwd, sizeof(cwd)) != nullptr) path = std::string(cwd) + "/" + path;
  }
  std::vector<char> normal(path.size() + 2);
  // Names that still begin with "//" skip the normalising and lose just their trailing slashes:
  // "//host/" becomes "//host". The size test keeps "//" itself whole.
  if (path.compare(0, 2, "//") == 0) {
    while (path.size() > 2 && path.back() == '/') path.pop_back();
    return path;
  }
  return KVX_NormalizePath(path.c_str(), normal.data(), normal.size()) ? std::string(normal.data()) : path;
}

}  // namespace

KVX_SizeManager::KVX_SizeManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options), m_report(config, user, options), m_scanner(user) {
  // The scanner works straight into this engine's report and its log, so both must outlive every
  // walk; the destructor therefore stops the run first.
  m_scanner.SetParams(options);
  m_scanner.SetProcessLog(m_report.GetProcessLog());
  m_scanner.SetSizeReport(&m_report);
}

KVX_SizeManager::~KVX_SizeManager() {
  // Paused runs too: nothing may outlive the engine.
  StopProcess(1);
  Unlock("KVX_SizeManager::~KVX_SizeManager");
  Wait(KVX_INFINITE);
}

// Returns 0 while a run is active or paused, and for a command without inputs or with invalid
// parts. The command, the rules and the report are replaced only after the last check that can
// fail.
int KVX_SizeManager::Init(KVX_SizeCommand* command) {
  const uint32_t status = m_processStatus.load();
  if (status == KVX_PROC_RUNNING || status == KVX_PROC_PAUSED) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeManager::Init: an analysis is running");
    return 0;
  }
  if (command == nullptr) return 0;
  if (command->GetInputs()->Count() == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeManager::Init: no input directories specified for command - %s",
               command->GetName());
    return 0;
  }
  // The last run's threads are done; collect them before anything changes.
  Wait(KVX_INFINITE);
  // The run works on its own copy, so tidying the inputs below leaves the caller's command as it
  // is.
  std::unique_ptr<KVX_SizeCommand> copy(command->Clone());
  if (!copy) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeManager::Init: cannot copy command - %s", command->GetName());
    return 0;
  }
  // Each place is scanned once, however often or nested it was given.
  if (!KVP_Command::TidyInputs(copy->GetInputs())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeManager::Init: invalid inputs of command - %s", copy->GetName());
    return 0;
  }
  if (!m_scanner.GetExcludeDirs()->Init(copy->GetExcludeDirs())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeManager::Init: invalid exclude directories of command - %s",
               copy->GetName());
    return 0;
  }
  std::unique_ptr<KVX_SearchRuleList> rules;
  if (copy->GetSearchRules()->GetRuleCount() > 0) {
    rules.reset(new (std::nothrow) KVX_SearchRuleList(m_user));
    if (rules) {
      rules->SetReadsAsOthers(m_rulesReadAsOthers);
      rules->SetReadsPerSetter(m_rulesReadPerSetter);
    }
    // Checked here; readied (pattern files read, expressions compiled) on
    // the run's own thread: a pattern file on a file system that does not
    // answer then holds that run alone, never the caller (the server's
    // task manager, under its lock).
    char message[KVX_NAME_SIZE] = "";
    if (!rules || !rules->SetContent(copy->GetSearchRules()) || !rules->IsValid(message, sizeof(message))) {
      // The rule's own reason goes first when IsValid gave one; the line after it names the
      // command.
      if (message[0] != 0) KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: %s", message);
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeManager::Init: invalid rules of command - %s", copy->GetName());
      return 0;
    }
  }

  // Folders set below the administrator are read as others by every rule;
  // when only some are, those folders meet a second list of the same rules.
  std::unique_ptr<KVX_SearchRuleList> rulesAsOthers;
  std::set<std::string> asOthersInputs;
  // A second list is needed only when folders may differ: if all rules already read as others, the
  // first list serves every folder.
  if (rules && m_rulesReadPerFolder && !m_rulesReadAsOthers) {
    for (auto* item = copy->GetInputs()->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetName() != nullptr && copy->InputReadsAsOthers(item->GetName()))
        asOthersInputs.insert(item->GetName());
    if (!asOthersInputs.empty()) {
      rulesAsOthers.reset(new (std::nothrow) KVX_SearchRuleList(m_user));
      // The content is the one that just passed IsValid, so it is not checked a second time.
      if (rulesAsOthers) rulesAsOthers->SetReadsAsOthers(1);
      if (!rulesAsOthers || !rulesAsOthers->SetContent(copy->GetSearchRules())) {
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeManager::Init: invalid rules of command - %s", copy->GetName());
        return 0;
      }
    }
  }

  m_report.ClearAll();
  m_report.SetCommandId(copy->GetId());
  m_report.SetCommandName(copy->GetName());
  char host[KVX_NAME_SIZE] = "";
  // A host name set in the command goes before the name of this machine.
  if (copy->GetHostName()[0] != 0)
    KVX_StrnCpy(host, copy->GetHostName(), sizeof(host));
  else
    KVX_GetHostName(host, sizeof(host));
  m_report.SetHostName(host);
  char user[KVX_NAME_SIZE] = "";
  KVX_GetUserName(user, sizeof(user));
  m_report.SetUserName(user);
  m_report.SetReportTitle(copy->GetReportTitle());
  m_report.SetReportLevels(copy->GetReportLevels());
  m_report.SetFilesPerDir(copy->GetFilesPerDir());
  m_report.SetShowUsers(copy->GetShowUsers());
  m_report.SetExportLevels(copy->GetExportLevels());
  m_report.SetExportPerLevel(copy->GetExportPerLevel());
  m_report.SetSortingMode(copy->GetSortingMode());
  m_report.SetDscMode(copy->GetDscMode());
  // The signature of the data analysed: the inputs' names, each with its
  // terminator, as the tree's root signs them.
  std::string names;
  for (auto* item = copy->GetInputs()->GetHead(); item != nullptr; item = item->GetNext()) {
    const std::string name = InputName(item->GetName());
    if (name.empty()) continue;
    // The extra byte takes in the terminator: "/a" and "/bc" add seven bytes. It keeps the borders
    // between names, so "/a", "/bc" and "/a/", "bc" give different data.
    names.append(name.c_str(), name.size() + 1);
    m_report.GetInputs()->AddItemToTail(item->GetPayload(), name.c_str());
  }
  char signature[80] = "";
  if (KVX_Sha256Hex(names.data(), names.size(), signature, sizeof(signature))) {
    // Of the 64 hex digits of the SHA-256 the first 32 are kept.
    signature[32] = 0;
    m_report.SetInputSignature(signature);
  }
  char description[KVX_NAME_SIZE] = "";
  KVP_Command::BuildInputDescription(copy->GetInputs(), 3, description, sizeof(description));
  m_report.SetInputDescription(description);
  m_report.SetProcessStatus(KVX_PROC_IDLE);

  // Nothing below can fail: the checked copies become the engine's own, and the former command and
  // rules are released.
  m_command = std::move(copy);
  m_rules = std::move(rules);
  m_rulesAsOthers = std::move(rulesAsOthers);
  m_asOthersInputs = std::move(asOthersInputs);
  m_perfMode = m_command->GetPerfMode();
  m_stopRequested = 0;
  m_statusString[0] = 0;
  // StartProcess does not reset these counters, which is one reason why a finished engine has to
  // come through Init again.
  m_totalDirs = 0;
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_processedDirs = 0;
  m_processedFiles = 0;
  m_processedSpace = 0;
  m_excludedDirs = 0;
  m_excludedFiles = 0;
  m_excludedSpace = 0;
  m_startTime = 0;
  m_stopTime = 0;
  m_processTime = 0;
  m_filesPerSec = 0;
  m_fileLimitHit = 0;
  m_spaceLimitHit = 0;
  m_skippedFiles = 0;
  m_canceled = 0;
  // Idle is the one status StartProcess accepts, so it is set after everything else is ready.
  m_processStatus = KVX_PROC_IDLE;
  return 1;
}

// A command's 0, or no command, means one thread per CPU, and the engine's limit caps either: 0 on
// 8 CPUs with a limit of 4 gives 4.
uint32_t KVX_SizeManager::GetScanThreads() const {
  uint32_t threads = m_command ? m_command->GetMaxScanThreads() : 0;
  if (threads == 0) threads = KVX_GetCpuCount();
  return std::min(threads, KVP_GetMaxProcThreads(0));
}

// Of 8 threads medium leaves 4 active and low 1; other modes keep all. With a single thread medium
// would halve to 0, so it is raised to 1.
void KVX_SizeManager::ApplyPerfMode() {
  const uint32_t threads = GetScanThreads();
  const uint32_t mode = m_perfMode.load();
  uint32_t active = threads;
  if (mode == KVX_PERF_MEDIUM) active = std::max<uint32_t>(1, threads / 2);
  if (mode == KVX_PERF_LOW) active = 1;
  m_scanner.SetActiveThreads(active);
}

// May be called during a run: it changes how many threads are active, not the number the run was
// set up with.
void KVX_SizeManager::SetPerfMode(uint32_t mode) {
  m_perfMode = mode;
  // The command's delays follow the mode; the scanner reads them per run.
  if (m_command) {
    m_command->SetPerfMode(mode);
    m_scanner.SetDelays(m_command->GetFileDelay(), m_command->GetBlockDelay());
  }
  ApplyPerfMode();
}

// Kept here and passed on by StartProcess, so a callback set during a run is not used before the
// next one.
void KVX_SizeManager::SetFileCallback(KVX_ScanFileCallback callback, void* context) {
  m_fileCallback = callback;
  m_fileContext = context;
}

int KVX_SizeManager::StartProcess() {
  const uint32_t status = m_processStatus.load();
  if (!m_command || status == KVX_PROC_RUNNING || status == KVX_PROC_PAUSED) return 0;
  // A finished run's thread is collected; the report starts again empty.
  Wait(KVX_INFINITE);
  if (status != KVX_PROC_IDLE) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeManager::StartProcess: the engine needs Init before another run");
    return 0;
  }
  m_stopRequested = 0;
  // Pause may have held the scanner just as the last run ended; without this the hold would carry
  // over to the new workers.
  m_scanner.Resume();
  m_scanner.SetCommand(m_command.get());
  m_scanner.SetDirScanThreads(GetScanThreads());
  // Following the machine, the scan may also keep the disk busy: workers up
  // to the engine's limit wait for a cold cache.
  m_scanner.SetIoThreads(m_command->GetMaxScanThreads() == 0 ? KVP_GetMaxProcThreads(0) : 0);
  m_scanner.SetDirScanMode(m_command->GetDirScanMode());
  m_scanner.SetDscMode(m_command->GetDscMode());
  m_scanner.SetUpdateUserNames(m_command->GetShowUsers());
  // Init may have replaced both lists, so the scanner gets their pointers anew before each run.
  m_scanner.SetRules(m_rules.get());
  m_scanner.SetRulesAsOthers(m_rulesAsOthers.get(), m_asOthersInputs);
  m_scanner.SetFileCallback(m_fileCallback, m_fileContext);
  ApplyPerfMode();
  {
    // Other threads read these three through ElapsedMs, so they change together under the lock.
    std::lock_guard<std::mutex> guard(m_timeLock);
    m_startedAt = SteadyMs();
    m_pausedAt = 0;
    m_pausedMs = 0;
  }
  m_startTime = KVX_GetAbsTime();
  // Set before the thread exists. A short run could otherwise store its final status first and
  // have it overwritten by RUNNING.
  m_processStatus = KVX_PROC_RUNNING;
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeManager::StartProcess: cannot start process thread (ERR:%" PRIu32 ")",
               error);
    m_processStatus = KVX_PROC_FAILED;
    return 0;
  }
  return 1;
}

int KVX_SizeManager::Pause() {
  if (m_processStatus.load() != KVX_PROC_RUNNING) return 0;
  m_scanner.Pause(2000);
  {
    std::lock_guard<std::mutex> guard(m_timeLock);
    // From here ElapsedMs stands still. The test keeps the first moment if two callers pause at
    // once.
    if (m_pausedAt == 0) m_pausedAt = SteadyMs();
  }
  // The held workers' counts, at once: nothing changes them until Continue.
  TakeCounters(0);
  // The run may have ended since the check above. The exchange then fails and the final status
  // stays, instead of turning into a pause nobody ends.
  uint32_t running = KVX_PROC_RUNNING;
  m_processStatus.compare_exchange_strong(running, KVX_PROC_PAUSED);
  return 1;
}

int KVX_SizeManager::Continue() {
  uint32_t paused = KVX_PROC_PAUSED;
  // The exchange lets a single caller through, so the time of a pause is added once even if two
  // continue together.
  if (!m_processStatus.compare_exchange_strong(paused, KVX_PROC_RUNNING)) return 0;
  {
    std::lock_guard<std::mutex> guard(m_timeLock);
    // The pause is closed before the workers go on, so their work falls into counted time.
    if (m_pausedAt != 0) m_pausedMs += SteadyMs() - m_pausedAt;
    m_pausedAt = 0;
  }
  m_scanner.Resume();
  return 1;
}

// Asks for the end without waiting for it; StopProcess adds the wait. Without an active run it
// does nothing and still returns 1.
int KVX_SizeManager::RequestStop(int stopped) {
  const uint32_t status = m_processStatus.load();
  if (status == KVX_PROC_RUNNING || status == KVX_PROC_PAUSED) {
    // The first ask says how the run ends.
    if (!m_stopRequested.exchange(1)) m_canceled = stopped ? 1 : 0;
    Unlock("KVX_SizeManager::StopProcess");
    // Workers held by a pause have to move again to reach their end. The status stays PAUSED until
    // ThreadFunc stores the final one.
    m_scanner.Resume();
  }
  return 1;
}

int KVX_SizeManager::StopProcess(int stopped) {
  RequestStop(stopped);
  Wait(KVX_INFINITE);
  return 1;
}

// The engine thread comes first, then the scanner's workers, parted by "; ". Empty when neither
// has anything to tell.
std::string KVX_SizeManager::DescribeWaits() {
  std::string text;
  // The stored texts are literals, so the pointer stays good even when the thread moves on to its
  // next phase meanwhile.
  const char* doing = m_doing.load();
  if (doing != nullptr && !HasEnded()) {
    const int id = m_threadId.load();
    text = "engine thread " + std::to_string(id) + " " + doing;
    const std::string channel = KVX_ThreadWaitChannel(id);
    if (!channel.empty()) text += " (kernel wait: " + channel + ")";
  }
  const std::string workers = m_scanner.DescribeWaits();
  if (!workers.empty()) text += (text.empty() ? "" : "; ") + workers;
  return text;
}

// The run's time without its pauses. Started at 1000, paused at 5000 after earlier pauses of 1500
// ms, it gives 4000 - 1500 = 2500 however long the present pause lasts. 0 before the first start.
uint64_t KVX_SizeManager::ElapsedMs() {
  std::lock_guard<std::mutex> guard(m_timeLock);
  if (m_startedAt == 0) return 0;
  const uint64_t now = m_pausedAt != 0 ? m_pausedAt : SteadyMs();
  const uint64_t total = now - m_startedAt;
  return total > m_pausedMs ? total - m_pausedMs : 0;
}

// Absolute times count in steps of 100 ns, hence the factor: 1500 ms add 15000000. It reads
// m_processTime, so the last TakeCounters has to come before it.
uint64_t KVX_SizeManager::StopTimeNow() const {
  const uint64_t now = KVX_GetAbsTime();
  const uint64_t start = m_startTime.load();
  // A wall clock stepped back during the run would stop it before it
  // started: the stop is then the start and the time measured.
  return now >= start ? now : start + m_processTime.load() * 10000;
}

// Called by the engine's thread while it follows the walk and by whoever calls Pause. A final
// sample also settles the speed when no time has passed.
void KVX_SizeManager::TakeCounters(int final) {
  // Whole, so a sample taken before a pause cannot land after the pause's own.
  std::lock_guard<std::mutex> guard(m_counterLock);
  // The status and the report take 32 bits, so a larger count stays at 4294967295 instead of
  // wrapping to a small one.
  const uint64_t files = std::min<uint64_t>(m_scanner.GetTotalFiles(), UINT32_MAX);
  m_totalDirs = m_scanner.GetTotalDirs();
  m_totalFiles = static_cast<uint32_t>(files);
  m_totalSpace = m_scanner.GetTotalSpace();
  m_excludedDirs = m_scanner.GetExcludedDirs();
  m_excludedFiles = m_scanner.GetExcludedFiles();
  m_excludedSpace = m_scanner.GetExcludedSpace();
  // Processed means counted plus excluded. The space is added with saturation, so a huge sum does
  // not wrap round.
  m_processedDirs = m_totalDirs.load() + m_excludedDirs.load();
  m_processedFiles = m_totalFiles.load() + m_excludedFiles.load();
  m_processedSpace = KVX_SatAdd(m_totalSpace.load(), m_excludedSpace.load());
  m_fileLimitHit = m_scanner.IsFileLimitHit();
  // Takes m_timeLock inside m_counterLock. Code that holds m_timeLock must therefore not call
  // TakeCounters; Pause and ThreadFunc release it first.
  const uint64_t ms = ElapsedMs();
  m_processTime = ms;
  // 3000 files in 1500 ms give 2000 per second. With no time elapsed a running sample leaves the
  // old speed, while the final one writes 0.
  if (final || ms > 0) m_filesPerSec = ms > 0 ? static_cast<double>(files) * 1000.0 / static_cast<double>(ms) : 0;
}

// The whole run on the engine's thread: ready the rules, start the walk, follow it, end the
// workers, add up the tree, fill the report, then publish the status. m_doing names the phase, so
// DescribeWaits can tell where a stuck run hangs.
void KVX_SizeManager::ThreadFunc() {
  // The kernel's id of this thread, by which DescribeWaits looks up the wait channel.
  m_threadId.store(static_cast<int>(gettid()));
  m_doing.store("starting the walk of its inputs");
  m_report.SetStartTime(m_startTime.load());
  m_report.SetAbsTime(m_startTime.load());
  {
    // The monotonic start beside the wall-clock one: a store tells a step of
    // the wall clock from two runs begun close together by the pair.
    std::lock_guard<std::mutex> guard(m_timeLock);
    m_report.SetStartSteadyMs(m_startedAt);
  }
  char text[KVX_DATE_SIZE];
  m_report.SetDate(KVX_GetDateString(text, sizeof(text)));
  m_report.SetTime(KVX_GetTimeString(text, sizeof(text)));
  m_report.SetProcessStatus(KVX_PROC_RUNNING);

  uint32_t error = 0;
  bool started = true;
  if (m_rules) {
    m_doing.store("reading the pattern files of its rules");
    // Both lists have to be ready; the second exists only when some folders are read as others,
    // and is tried only after the first succeeded.
    started = m_rules->Init(m_config, m_user, m_options) != 0 &&
              (!m_rulesAsOthers || m_rulesAsOthers->Init(m_config, m_user, m_options) != 0);
    if (!started)
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeManager::Init: invalid rules of command - %s", m_command->GetName());
    m_doing.store("starting the walk of its inputs");
  }
  if (started && !m_scanner.Start(m_command->GetInputs(), &error)) {
    char reason[KVX_NAME_SIZE];
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeManager::ThreadFunc: cannot start the scan (%s)",
               KVX_GetErrorDescr(error, reason, sizeof(reason)));
    started = false;
  }
  // A failed start skips the walk but still fills the results, stores a final status and calls the
  // done callback, so an owner waiting for the run hears of its end.
  if (!started) {
    m_stopTime = StopTimeNow();
    FillResults(KVX_PROC_FAILED);
    m_processStatus = KVX_PROC_FAILED;
    m_doing.store(nullptr);
    if (m_doneCallback != nullptr) m_doneCallback(m_doneContext);
    return;
  }
  m_doing.store("following the walk");
  KVX_Event* stop = GetStopEvent();
  // Wakes at least every 50 ms to look for a stop, either the engine's own flag or the thread's
  // stop event, and to take a fresh sample.
  while (m_scanner.WaitDone(50) != KVX_WAIT_OK) {
    if (m_stopRequested.load() || (stop != nullptr && stop->Wait(0) == KVX_WAIT_OK)) break;
    TakeCounters(0);
  }
  // Whether done or told to stop: the workers end here.
  m_doing.store("waiting for the walking threads to end");
  m_scanner.Stop();
  m_doing.store("adding up the tree");
  // Runs after Stop, when no worker adds to the tree any more.
  m_scanner.Finish();
  // Patterns given up at their limits: the first was named as it happened.
  const uint32_t givenUp = m_rules ? m_rules->GetCost()->givenUp.load() : 0;
  if (givenUp > 1)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "%s - %" PRIu32 " regular expressions of its rules reached their limits and were given up for this run",
               m_command->GetName(), givenUp);
  // As with the rules, a single pattern given up gets no summary here.
  const uint32_t excludesGivenUp = m_scanner.GetExcludeDirs()->GetGivenUpCount();
  if (excludesGivenUp > 1)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "%s - %" PRIu32 " exclude patterns reached their match limits and were given up for this run",
               m_command->GetName(), excludesGivenUp);
  {
    std::lock_guard<std::mutex> guard(m_timeLock);
    // A stop during a pause arrives with the pause still open, because RequestStop frees the
    // workers without closing it. Its time is taken out here, so the run is not charged for it.
    if (m_pausedAt != 0) {
      m_pausedMs += SteadyMs() - m_pausedAt;
      m_pausedAt = 0;
    }
  }
  // The last sample, after the workers have ended and the tree is added up. The stop time below
  // may be worked out from the process time it stores.
  TakeCounters(1);
  m_stopTime = StopTimeNow();

  // The order of the tests is the rank of the outcomes: an abort goes before a cancel, a cancel
  // before unreadable inputs, and those before logged errors. A canceled run with errors is thus
  // reported as canceled.
  uint32_t status = KVX_PROC_COMPLETED;
  if (m_scanner.IsAborted()) {
    status = KVX_PROC_ABORTED;
    if (m_scanner.IsFileLimitHit())
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeManager::ThreadFunc: file limit reached - %s", m_command->GetName());
    else
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeManager::ThreadFunc: out of memory - %s", m_command->GetName());
  } else if (m_stopRequested.load()) {
    // Both kinds of stop end with this status; how it was asked for is kept in m_canceled.
    status = KVX_PROC_CANCELED;
  } else if (m_scanner.GetReadableInputs() == 0) {
    status = KVX_PROC_FAILED;
  } else if (m_report.GetProcessLog()->GetErrorCount() > 0) {
    status = KVX_PROC_COMPLETED_ERRORS;
  }
  FillResults(status);
  UpdateStatusString();
  // Last: a poller that sees the final status finds everything in place.
  m_doing.store(nullptr);
  m_processStatus = status;
  // Runs on the engine's own thread, which has not ended yet, and after the final status is
  // stored, so the callback can read it.
  if (m_doneCallback != nullptr) m_doneCallback(m_doneContext);
}

// Copies the counters into the report and lists them again as named result fields. The counters
// and the stop time have to be final before the call.
void KVX_SizeManager::FillResults(uint32_t status) {
  m_report.SetStopTime(m_stopTime.load());
  m_report.SetProcessTime(m_processTime.load());
  m_report.SetFilesPerSec(m_filesPerSec.load());
  m_report.SetTotalDirs(m_totalDirs.load());
  m_report.SetTotalFiles(m_totalFiles.load());
  m_report.SetTotalSpace(m_totalSpace.load());
  m_report.SetProcessedDirs(m_processedDirs.load());
  m_report.SetProcessedFiles(m_processedFiles.load());
  m_report.SetProcessedSpace(m_processedSpace.load());
  m_report.SetExcludedDirs(m_excludedDirs.load());
  m_report.SetExcludedFiles(m_excludedFiles.load());
  m_report.SetExcludedSpace(m_excludedSpace.load());
  // Read once, so the report's count and the "Errors" field agree.
  const uint32_t errors = m_report.GetProcessLog()->GetErrorCount();
  m_report.SetErrorCount(errors);
  m_report.SetProcessStatus(status);
  char line[KVX_NAME_SIZE];
  // The line is built from the report, so its totals and status are set before this.
  m_report.BuildStatusString(nullptr, line, sizeof(line));
  m_report.SetStatusString(line);

  KVX_ConfigObj* results = m_report.GetResults();
  // Emptied first, so filling again replaces the fields instead of adding them twice.
  results->Clear();
  char text[KVX_NAME_SIZE];
  results->AddField("Command Name", m_report.GetCommandName(), 0);
  results->AddField("Host Name", m_report.GetHostName(), 0);
  results->AddField("Start Time", KVX_FormatAbsTime(m_startTime.load(), text, sizeof(text)), 0);
  results->AddField("Stop Time", KVX_FormatAbsTime(m_stopTime.load(), text, sizeof(text)), 0);
  results->AddField("Process Time", KVX_FormatTime(m_processTime.load(), text, sizeof(text)), 0);
  results->AddField("Total Dirs", m_totalDirs.load(), 0);
  results->AddField("Total Files", m_totalFiles.load(), 0);
  results->AddField("Total Space", KVX_FormatSize(m_totalSpace.load(), text, sizeof(text)), 0);
  results->AddField("Excluded Dirs", m_excludedDirs.load(), 0);
  results->AddField("Excluded Files", m_excludedFiles.load(), 0);
  results->AddField("Excluded Space", KVX_FormatSize(m_excludedSpace.load(), text, sizeof(text)), 0);
  snprintf(text, sizeof(text), "%.0f Files/Sec", m_filesPerSec.load());
  results->AddField("Performance", text, 0);
  results->AddField("Errors", errors, 0);
  // This field appears only when some sum ran into its limit; ordinary results do not carry it.
  if (m_scanner.GetSaturated() != 0)
    results->AddField(KVX_SAT_FIELD, KVX_DescribeSaturated(m_scanner.GetSaturated()).c_str(), 0);
  results->AddField("Status", FinalStatusName(status), 0);
}

void KVX_SizeManager::SetStatusString(const char* text) { KVX_StrnCpy(m_statusString, text, sizeof(m_statusString)); }

// Uses the last sample and takes no new one, so during a run the text is as old as the latest
// TakeCounters.
int KVX_SizeManager::UpdateStatusString() {
  char size[KVX_NAME_SIZE];
  char line[KVX_NAME_SIZE];
  snprintf(line, sizeof(line), "Total: %s, Files: %" PRIu32, KVX_FormatSize(m_totalSpace.load(), size, sizeof(size)),
           m_totalFiles.load());
  SetStatusString(line);
  return 1;
}

uint32_t KVX_SizeManager::GetDefaultStatusList(uint32_t* ids, uint32_t /*capacity*/) {
  static const uint32_t kDefault[] = {KVX_STATUS_TOTAL_DIRS,     KVX_STATUS_TOTAL_FILES,     KVX_STATUS_TOTAL_SPACE,
                                      KVX_STATUS_EXCLUDED_DIRS,  KVX_STATUS_EXCLUDED_FILES,  KVX_STATUS_EXCLUDED_SPACE,
                                      KVX_STATUS_PROCESS_TIME,   KVX_STATUS_PERFORMANCE,     KVX_STATUS_ERRORS};
  const uint32_t count = sizeof(kDefault) / sizeof(kDefault[0]);
  // A null array still returns the count, so a caller can ask how much room it needs.
  if (ids != nullptr)
    for (uint32_t i = 0; i < count; ++i) ids[i] = kDefault[i];
  return count;
}

const char* KVX_SizeManager::GetStatusName(uint32_t id) {
  // Ids are bits, and all bits of the id must be supported. With a mask of 12, id 4 passes since 4
  // & 12 is 4, while 16 & 12 is 0 and gives "NA".
  return (id & GetSupportedStatuses()) == id ? KVP_ProcManager::GetItemName(id) : "NA";
}

const char* KVX_SizeManager::GetStatusIcon(uint32_t id) {
  return (id & GetSupportedStatuses()) == id ? KVP_ProcManager::GetItemIcon(id) : "ask_16px.png";
}

// Returns 1 for a known id. An unknown one writes "NA" and returns 0, as does a null or
// zero-length buffer, which gets no text.
int KVX_SizeManager::GetStatusValue(uint32_t id, char* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  // Counts go through snprintf and sizes through the formatters, both bound
  // by the caller's length.
  const size_t size = length;
  switch (id) {
    case KVX_STATUS_CURRENT_DIR: {
      char path[KVX_PATH_SIZE];
      m_scanner.CopyCurrentDir(path, sizeof(path));
      // The path takes at most half of the caller's buffer: 130 of 260 bytes. The lower bound of 1
      // leaves room for the terminator when the length is 1 and half of it would be 0.
      KVX_StrnCpy(buffer, path, std::max<size_t>(1, size / 2));
      return 1;
    }
    case KVX_STATUS_TOTAL_DIRS: snprintf(buffer, size, "%" PRIu32, m_totalDirs.load()); return 1;
    case KVX_STATUS_TOTAL_FILES: snprintf(buffer, size, "%" PRIu32, m_totalFiles.load()); return 1;
    case KVX_STATUS_TOTAL_SPACE: KVX_FormatSize(m_totalSpace.load(), buffer, size); return 1;
    case KVX_STATUS_PROCESSED_DIRS: snprintf(buffer, size, "%" PRIu32, m_processedDirs.load()); return 1;
    case KVX_STATUS_PROCESSED_FILES: snprintf(buffer, size, "%" PRIu32, m_processedFiles.load()); return 1;
    case KVX_STATUS_PROCESSED_SPACE: KVX_FormatSize(m_processedSpace.load(), buffer, size); return 1;
    case KVX_STATUS_PROCESS_TIME: KVX_FormatTime(m_processTime.load(), buffer, size); return 1;
    case KVX_STATUS_PERFORMANCE: snprintf(buffer, size, "%.0f Files/Sec", m_filesPerSec.load()); return 1;
    case KVX_STATUS_EXCLUDED_DIRS: snprintf(buffer, size, "%" PRIu32, m_excludedDirs.load()); return 1;
    case KVX_STATUS_EXCLUDED_FILES: snprintf(buffer, size, "%" PRIu32, m_excludedFiles.load()); return 1;
    case KVX_STATUS_EXCLUDED_SPACE: KVX_FormatSize(m_excludedSpace.load(), buffer, size); return 1;
    case KVX_STATUS_ERRORS:
      // Read from the log itself, because the report's own error count is not filled in until the
      // run ends.
      snprintf(buffer, size, "%" PRIu32, m_report.GetProcessLog()->GetErrorCount());
      return 1;
    case KVX_STATUS_LIMIT_FILES: snprintf(buffer, size, "%d", m_fileLimitHit.load()); return 1;
    case KVX_STATUS_LIMIT_SPACE: snprintf(buffer, size, "%d", m_spaceLimitHit.load()); return 1;
    default:
      KVX_StrnCpy(buffer, "NA", size);
      return 0;
  }
}

// A snapshot for diagnosis. The values are read one after another without a common lock, so during
// a run they may belong to slightly different moments.
int KVX_SizeManager::GetDebugStatus(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  object->AddField("ProcessStatus", m_processStatus.load(), 0);
  object->AddField("PerfMode", m_perfMode.load(), 0);
  object->AddField("Threads", m_scanner.GetScannerList()->Count(), 0);
  object->AddField("ActiveThreads", m_scanner.GetActiveThreads(), 0);
  object->AddField("IoBoost", m_scanner.IsIoBoosted(), 0);
  object->AddField("ScanMode", m_scanner.GetDirScanMode(), 0);
  object->AddField("DirsRead", m_scanner.GetScanTasks(), 0);
  object->AddField("DirsFailed", m_scanner.GetErrorTasks(), 0);
  object->AddField("QueuedJobs", m_scanner.GetQueuedJobs(), 0);
  object->AddField("OpenDirs", m_scanner.GetOpenDirs(), 0);
  object->AddField("WorkerTasks", m_scanner.GetTaskCount(), 0);
  object->AddField("HardLinks", m_scanner.GetHardLinkCount(), 0);
  object->AddField("TreeBytes", m_report.GetTreeBytes(), 0);
  return 1;
}
