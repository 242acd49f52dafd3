#pragma once
// What the report loader (a server's reports) and the report worker (a local
// store) share: one operation per start on a thread of their own, polled
// through the progress interface, and the analysis modes that read one report
// after another and hand each to a consumer. How a report is read is the
// subclass's (FetchReport).
//
// The polling thread reads numbers and texts while the operation writes them:
// numbers are atomic, the two status texts are guarded and read as copies.
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"

class KVP_Config;
class KVX_ChartList;
class KVX_ConfigObj;
class KVX_SearchRuleList;
class KVX_SizeClassifier;
class KVX_SizeConfigUser;
class KVX_SizeReport;
class KVX_SizeReportInfo;
class KVX_SizeDirList;
class KVX_SizeFileList;
class KVX_SearchCommand;
class KVX_SearchReport;
class KVX_SizeUserLoader;

// Summary chart bits that need the owners of the files.
constexpr uint32_t KVX_CHART_FLAGS_USERS = 0x400 | 0x800;
// Classification mode of the file owner.
constexpr uint32_t KVX_CLS_MODE_USER = 103;

class KVX_SizeReportProcess : public KVX_ProgressObj, public KVX_ThreadObj {
 public:
  // className begins every message ("KVX_SizeReportLoader").
  KVX_SizeReportProcess(const char* className, KVP_Config* config, KVX_SizeConfigUser* user,
                        KVX_ConfigObj* options);
  // Subclasses stop and join the thread in their own destructor (StopAndJoin).
  ~KVX_SizeReportProcess() override;

  // Progress interface.
  // While an owner lookup runs, its progress.
  uint32_t GetProgress() override;
  void SetProgress(uint32_t progress) override { m_progress.store(progress); }
  uint32_t GetProcessStatus() override { return m_status.load(); }
  void SetProcessStatus(uint32_t status) override { m_status.store(status); }
  // Copies owned by the calling thread, valid until its next call of the same member.
  const char* GetStatusString() override;
  const char* GetStatusStringEx() override;
  // printf-style. The interface's one-text slot keeps its default: a
  // changer reporting through the interface does not overwrite this text.
  void SetStatusString(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Destroy() override { delete this; }
  uint64_t GetStartTime() override { return m_startTime.load(); }
  uint32_t GetTotalFiles() override { return m_totalFiles.load(); }
  uint64_t GetTotalSpace() override { return m_totalSpace.load(); }
  int IsReady() override { return GetProcessStatus() == 1 ? 1 : 0; }
  // A download under way ends when the thread is asked to stop.
  int IsCancelRequested() override { return IsStopRequested(); }
  // What a download of one of many reports is given: it ends on the stop,
  // and leaves the whole operation's progress as it is.
  KVX_ProgressObj* StopOnly() { return &m_stopOnly; }
  // 1 -> 1, 10 -> 3, 11 -> 4, anything else 5.
  uint32_t GetRepStatus() override;

  uint32_t GetStatusCode() const { return m_statusCode.load(); }
  void SetStatusCode(uint32_t code) { m_statusCode.store(code); }
  uint64_t GetUserFileCount() const { return m_userFileCount.load(); }
  // Import: the files of the last run whose report the store held already
  // (not added again).
  uint32_t GetAlreadyStoredCount() const { return m_alreadyStored.load(); }
  // Import: the files of the last run that could not be read as reports.
  std::vector<std::string> GetUnreadFiles() const;
  // Import: the files of the last run whose reports were made ahead of the
  // server's clock, each with how far ahead ("2 days 3 hours").
  std::vector<std::pair<std::string, std::string>> GetAheadFiles() const;
  // Import: how many reports past the server's "Keep Last Database Reports"
  // (*keep) the next run deletes of what the last run's reports count with,
  // as the server answered the last of them; 0 when none is past it (or the
  // server does not say).
  uint32_t GetPastKeep(uint32_t* keep) const;
  uint32_t GetProcessMode() const { return m_processMode; }
  // Export and archive: the reports of the last run that were not written
  // because the name of their file held another file, which is kept as it
  // is; each with what was there. An archived report kept this way stays
  // on the server.
  std::vector<std::pair<uint32_t, std::string>> GetKeptReports() const;
  // Archive: the reports of the last run written to the folder and taken
  // off the server, each with its file there, so a run that fails part way
  // can say which are gone from the server and where they went.
  std::vector<std::pair<uint32_t, std::string>> GetArchivedReports() const;
  // Export and archive: how many reports of the last run were found in the
  // folder already, written there before (the same bytes at their name).
  uint32_t GetAlreadyThereCount() const { return m_alreadyThere.load(); }

  // How PlaceFile ended.
  enum PlaceResult { kPlaceFailed = 0, kPlaceWritten = 1, kPlaceAlreadyThere = 2, kPlaceKept = 3 };
  // Puts the private file staged at target, a name made up for an export or
  // an archive, and never replaces what is there: a free name takes the
  // file, written through this process's own descriptor and linked (or made
  // with O_EXCL) only where nothing is, then synced with its folder and read
  // back (kPlaceWritten). A name that holds this user's regular file
  // with the same bytes was written before: that file and its folder are
  // synced (kPlaceAlreadyThere). Anything else there is kept as it is
  // (kPlaceKept, *why saying what is there). kPlaceFailed with *why.
  static int PlaceFile(const char* staged, const std::string& target, std::string* why);
  // A new empty file "<pid>_<id>.<unique>.<ext>" in the private temporary
  // folder, made exclusively; its path in *path.
  static int MakeTempCopy(uint32_t reportId, const char* ext, std::string* path);

  // Entry points the loader and the worker share: 1 started, 0 refused
  // (logged) or not started. Item names of files are paths of local report files.
  int ExportReports(KVX_List<KVX_SizeReportInfo*>* reports, uint32_t format, const char* directory);
  int ImportReports(KVX_List<uint32_t>* files);
  int DeleteReports(KVX_List<KVX_SizeReportInfo*>* reports);
  int SaveSummaryReport(KVX_List<KVX_SizeReportInfo*>* reports, const char* file, uint32_t format,
                        uint32_t chartFlags, uint32_t days);
  int SaveConsReport(KVX_List<KVX_SizeReportInfo*>* reports, KVX_List<uint32_t>* modes, const char* file,
                     uint32_t format, uint32_t maxCategories, const char* title);
  int BuildTopDirList(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeDirList* list);
  int BuildTopFileList(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeFileList* list);
  int SearchFiles(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SearchCommand* command, KVX_SearchReport* results);
  int LoadUsers(KVX_SizeReport* report);

  // Runs the stored mode on the thread; 0 (status unchanged) while running.
  int StartProcess();
  // Asks a running operation to stop and sets the status to idle; 1.
  int StopAll();

  void ThreadFunc() override;

 protected:
  // The mode's member; 1 success, 0 failure. Unknown modes: RunUnknownMode.
  virtual int RunMode(uint32_t mode) = 0;
  int RunUnknownMode(uint32_t mode);
  // Ready to read reports (the loader's temporary folder); logs failures as
  // "<class>::<member>: <failText>".
  virtual int PrepareFetch(const char* member, const char* failText) = 0;
  // Reads the report of record into report; loadingText is the secondary
  // status of the load. Logs its own failures (the loader's a refused
  // download too, once, by report and server); the callers add none.
  virtual int FetchReport(const char* member, KVX_SizeReportInfo* record, KVX_SizeReport* report,
                          const char* loadingText, uint32_t* error) = 0;
  // Drops what FetchReport left behind (the loader's temporary copy).
  virtual void ReleaseFetch() {}
  // Why the run failed, in plain words for its status ("Operation Failed:
  // <reason>"); "" when there is nothing more to say than that it failed.
  virtual std::string FailureReason() { return std::string(); }

  // While an operation runs its arguments stay as they are: an entry point
  // checks this before it stores anything (logged as a start while running).
  int IsBusy();
  void SetStatusStringEx(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Fail(const char* member, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void StopAndJoin();
  // Waits up to 100 ms on the stop event; 1 when it is signalled.
  int PollStop();
  // The stop event without waiting.
  int IsStopRequested();
  void SetListProgress(uint32_t done, uint32_t count);
  void AddTotals(uint32_t files, uint64_t space);
  // Import: a file passed over because it is not a readable report.
  void AddUnreadFile(const char* path);
  void AddArchivedReport(uint32_t reportId, const std::string& file);
  // Import: a stored file whose report lies aheadSeconds ahead of the server's clock.
  void AddAheadFile(const char* path, uint32_t aheadSeconds);
  // Import: the server's keep number and how many past it, as it answered a
  // stored report; kept when past is not 0.
  void NotePastKeep(uint32_t keep, uint32_t past);
  // One file of an export or an archive of report reportId at target:
  // produce writes it to a private file whose path it is given (0 after
  // saying why); PlaceFile then puts it at target. A report whose name
  // holds another file is kept in GetKeptReports, for the caller to tell;
  // one written before is counted. The result of PlaceFile, kPlaceFailed after
  // saying why.
  int PlaceExport(const char* member, uint32_t reportId, const std::string& target,
                  const std::function<int(const char* path)>& produce);
  void SetTotals(uint32_t files, uint64_t space);
  // Entry point helpers: a list is valid when it holds an item; a path when
  // it fits 4095 bytes.
  static int IsListValid(const void* list, uint32_t count) { return list != nullptr && count != 0; }
  static int CopyPath(const char* path, char* out);
  static void CopyTitle(const char* title, char* out);
  // An entry point over reports may start: not busy, reports holds an item
  // and others (the other arguments are valid); logs "<member>: report list
  // is invalid" otherwise.
  int CanStartOn(KVX_List<KVX_SizeReportInfo*>* reports, const char* member, bool others);
  // Stores an existing directory for the run; otherwise reports why, naming
  // the folder (member is kept for the callers).
  int SetDirectory(const char* directory, const char* member);
  // The entry points whose mode number or arguments differ between loader and worker.
  int StartClassify(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeClassifier* classifier, uint32_t mode,
                    KVX_SearchRuleList* rules);
  int StartChartList(KVX_SizeReport* report, KVX_List<uint32_t>* modes, KVX_ChartList* charts, uint32_t mode);
  // "<dir>/<name>" normalised; 0 when it does not fit a path buffer.
  static int BuildPath(const char* dir, const char* name, std::string* out);
  // "<dir>/quorvella_report_<6-digit id>.<ext>".
  static int ExportPath(const char* dir, uint32_t reportId, const char* ext, std::string* out);
  // The extension of an export format; null for formats that do not export.
  static const char* ExportExtension(uint32_t format);

  // Modes shared by loader and worker.
  int DoSaveSummaryReport();
  int DoClassifyReports();
  int DoSaveConsReport();
  int DoBuildChartList();
  int DoBuildTopDirList();
  int DoBuildTopFileList();
  int DoSearchFiles();
  // Owner names of m_report's files; 1 when looked up (or stopped).
  int DoLoadUsers();
  // Walks list for an operation on its reports: the status "Please Wait,
  // <verb> Report <n> of <count> ...", step(item) (0 fails the operation),
  // then the list progress and a stop check. The next item is taken before
  // the step, which may remove the item it is given.
  template <typename T, typename Step>
  int WalkList(KVX_List<T>* list, const char* verb, Step step) {
    const uint32_t count = list->Count();
    uint32_t number = 0;
    for (auto *item = list->GetHead(), *next = item ? item->GetNext() : nullptr; item != nullptr;
         item = next, next = item ? item->GetNext() : nullptr) {
      ++number;
      SetStatusString("Please Wait, %s Report %" PRIu32 " of %" PRIu32 " ...", verb, number, count);
      if (!step(item)) return 0;
      SetListProgress(number, count);
      if (PollStop()) break;
    }
    return 1;
  }
  // How one step of FetchEach ends: go on (list progress, then stop if
  // asked), fail the operation, end the walk after the progress, or end it
  // without touching the progress.
  enum FetchStep { kFetchFail = 0, kFetchNext = 1, kFetchStopped = 2, kFetchQuit = 3 };
  // Reads the reports of m_reportList one after another into report and
  // hands each to step (with whether it is the last); the fetched copy is
  // released after every step. listProgress: the list position drives the
  // progress unless an owner lookup does. 1 when the walk ended without failure.
  int FetchEach(const char* member, KVX_SizeReport* report, const char* loadingText, bool listProgress,
                const std::function<int(KVX_SizeReportInfo*, bool)>& step);
  // Runs the owner lookup on report for a mode that needs it, once per
  // report; 0 when the lookup failed. Stops the per-report progress.
  int LoadUsersFor(KVX_SizeReport* report);

  const char* m_className;
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ConfigObj* m_options;

  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_status{10};
  std::atomic<uint32_t> m_statusCode{0};
  std::atomic<uint64_t> m_startTime{0};
  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint64_t> m_userFileCount{0};
  std::atomic<uint32_t> m_alreadyStored{0};
  std::atomic<uint32_t> m_alreadyThere{0};
  uint32_t m_keepLast = 0;  // under m_textLock
  uint32_t m_pastKeep = 0;  // under m_textLock
  std::vector<std::pair<uint32_t, std::string>> m_keptReports;  // under m_textLock
  std::vector<std::pair<uint32_t, std::string>> m_archivedReports;  // under m_textLock
  std::vector<std::string> m_unreadFiles;  // under m_textLock
  std::vector<std::pair<std::string, std::string>> m_aheadFiles;  // under m_textLock
  // Set once a user-name load ran: the lookup drives the progress from then on.
  bool m_userProgress = false;

  uint32_t m_processMode = KVX_NO_ID;
  uint32_t m_reportId = KVX_NO_ID;
  char m_directory[KVX_PATH_SIZE] = {};
  char m_fileName[KVX_PATH_SIZE] = {};
  char m_reportTitle[KVX_NAME_SIZE] = {};
  uint32_t m_reportFormat = 0;
  uint32_t m_chartFlags = 0;
  uint32_t m_days = 30;
  uint32_t m_maxCategories = 45;
  KVX_List<KVX_SizeReportInfo*>* m_reportList = nullptr;
  KVX_List<uint32_t>* m_fileList = nullptr;
  KVX_List<uint32_t>* m_clsModes = nullptr;
  KVX_SizeReport* m_report = nullptr;
  KVX_SizeClassifier* m_classifier = nullptr;
  uint32_t m_clsMode = 0;
  KVX_SearchRuleList* m_ruleList = nullptr;
  KVX_ChartList* m_chartList = nullptr;
  KVX_SizeDirList* m_dirList = nullptr;
  KVX_SizeFileList* m_fileListTop = nullptr;
  KVX_SearchCommand* m_searchCommand = nullptr;
  KVX_SearchReport* m_searchReport = nullptr;

 private:
  class StopWatch : public KVX_ProgressObj {
   public:
    explicit StopWatch(KVX_SizeReportProcess* process) : m_process(process) {}
    uint32_t GetProgress() override { return 0; }
    void SetProgress(uint32_t) override {}
    uint32_t GetProcessStatus() override { return 0; }
    const char* GetStatusString() override { return ""; }
    void Destroy() override {}
    int IsCancelRequested() override { return m_process->IsStopRequested(); }

   private:
    KVX_SizeReportProcess* m_process;
  };
  StopWatch m_stopOnly{this};

  template <typename Writer>
  int SaveSummary(Writer* writer, const char* member, int json, int pdf);
  void SetText(char* buffer, const char* format, va_list args);

  std::mutex m_userLock;
  KVX_SizeUserLoader* m_userLoader = nullptr;
  mutable std::mutex m_textLock;
  char m_statusString[KVX_NAME_SIZE] = {};
  char m_statusStringEx[KVX_NAME_SIZE] = {};
};
