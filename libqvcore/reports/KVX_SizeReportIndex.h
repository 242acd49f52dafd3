#pragma once
// The index of a server's stored reports: one header record per report, kept
// in "report_index.qvx" in the reports folder, plus (reports mode 1) the
// records of the reports database as last loaded.
//
// Every member takes the index's lock, which is also the report store's lock
// (KVX_SizeReportManager::GetGuard), but the two counters status requests
// read: the store may hold its lock across disk work, and a status never
// waits for it. Pointers the index hands out (records of GetReportInfo,
// FilterReports, FindReports) stay valid only while the caller holds that
// guard.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libtrestle/sql/KVX_SqlReportList.h"

class KVP_Config;
class KVX_ConfigObj;
class KVX_SizeCommand;
class KVX_SizeConfigUser;
class KVX_SizeReport;
class KVX_SqlManager;
class KVX_SqlReportInfo;
class KVX_QvrReader;

// Record fields a filter compares.
constexpr uint32_t KVX_FILTER_LABEL = 1;
constexpr uint32_t KVX_FILTER_TITLE = 2;
constexpr uint32_t KVX_FILTER_HOST = 3;
constexpr uint32_t KVX_FILTER_DATE = 4;
constexpr uint32_t KVX_FILTER_TIME = 5;
constexpr uint32_t KVX_FILTER_INPUT = 6;
constexpr uint32_t KVX_FILTER_GLOBAL_ID = 7;
// Match modes; any other value means "contains".
constexpr uint32_t KVX_MATCH_STARTS = 1;
constexpr uint32_t KVX_MATCH_ENDS = 2;
constexpr uint32_t KVX_MATCH_EQUALS = 3;

#define KVX_REPORT_INDEX_FILE "report_index.qvx"
#define KVX_REPORT_INDEX_JOURNAL "report_index.qvx.journal"

// The store lock: recursive, and it knows how often the thread that holds it
// took it, so a save can tell whether its caller holds it too.
class KVX_StoreMutex {
 public:
  void lock() {
    m_mutex.lock();
    ++m_depth;
  }
  bool try_lock() {
    if (!m_mutex.try_lock()) return false;
    ++m_depth;
    return true;
  }
  void unlock() {
    --m_depth;
    m_mutex.unlock();
  }
  // How often the holder took it; asked by the holder only.
  uint32_t HeldTimes() const { return m_depth; }

 private:
  std::recursive_mutex m_mutex;
  uint32_t m_depth = 0;  // under m_mutex
};

class KVX_SizeReportIndex : public KVX_List<KVX_SizeReportInfo*> {
 public:
  typedef std::unique_lock<KVX_StoreMutex> Guard;

  KVX_SizeReportIndex(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeReportIndex() override;
  KVX_SizeReportIndex(const KVX_SizeReportIndex&) = delete;
  KVX_SizeReportIndex& operator=(const KVX_SizeReportIndex&) = delete;

  // The store lock (recursive); not yet taken with std::defer_lock.
  Guard GetGuard() const { return Guard(m_lock); }
  Guard GetGuard(std::defer_lock_t) const { return Guard(m_lock, std::defer_lock); }

  // Destroys every record of both lists; next id and status back to 0 (the
  // index file keeps the next id for Load).
  int ClearAll();
  // As ClearAll, for a store that stops: until the next Load the index is
  // closed: Save, ReserveReportId and AddReportAs refuse (Save with
  // KVX_ERR_STOPPED),
  // so nothing written after the stop makes the file list less than the
  // folder holds.
  int Close();
  int IsClosed() const;
  // Reads the index file with its next id; a missing file is an empty index. A file that
  // cannot be read is kept aside as "report_index.qvx.corrupt-<time>" and
  // the index is rebuilt from the report files' headers, then saved.
  int Load();
  // Writes the local records and the next id atomically, then removes the
  // files given to RemoveFileAfterSave. On failure *outError (when given)
  // holds the cause. The index is read under the store lock, but written and
  // synced without it when the caller does not hold it: a reports disk that
  // does not answer holds up the saves alone, never the lists and views.
  // Saves reach the disk in the order their contents were read; one whose
  // contents a later save wrote already writes nothing.
  int Save(uint32_t* outError = nullptr) { return SaveRemoving({}, outError); }
  // Makes lasting what adding the local record of id changed (the record and
  // the next id) by appending it to the index's journal (KVX_REPORT_INDEX_
  // JOURNAL), which Load reads after the index: what one stored report writes
  // is its own record, not the whole index. Once the journal holds
  // kJournalMost records, when anything else changed (a record removed), or
  // when the journal cannot be written, the whole index is saved (Save) and
  // the journal goes.
  int SaveAdded(uint32_t id, uint32_t* outError = nullptr);
  static constexpr uint32_t kJournalMost = 256;
  // The most records one journal frame tells removed (a trim's batch); more
  // are told by a whole save.
  static constexpr uint32_t kJournalRemovedMost = 20000;
  // 1 when the local records or the next id changed since the index was
  // last read or saved: what a failed save (a full disk, a folder refused
  // while running) could not write. Every save writes the whole index, so
  // the next one writes it; the store's stop saves it (SaveIfChanged).
  int IsChanged() const;
  // Saves the index when it changed since it was last read or saved; 1 when
  // there was nothing to save or it was saved.
  int SaveIfChanged(uint32_t* outError = nullptr);
  // Deletes the local records of ids (ids not listed are passed over) and
  // makes that lasting: the index is saved without them, then files go. When
  // the save fails every record is back in its place and no file goes: 0
  // with *outError the cause.
  int RemoveReports(const std::vector<uint32_t>& ids, const std::vector<std::string>& files, uint32_t* outError);
  // The file of a record just deleted goes once a Save has written the index
  // without it: a crash in between leaves a file the saved index names as
  // removed, which the next start removes (WasRemovedBySave), never a
  // listed report without its file. ClearAll forgets it.
  void RemoveFileAfterSave(const char* path);
  // 1 when the index as last loaded says its save removed the report file
  // name (a name of the store's folder): a file still there was left by an
  // end between that save and its unlink, and is no report of the store.
  int WasRemovedBySave(const char* name) const;
  // One child "<id>" per record of the store (mode 0 local, else SQL).
  int Serialize(uint32_t mode, KVX_ConfigObj* parent);
  // Replaces the local records by parent's children; a repeated id (or the
  // no-id value) is skipped with a warning.
  int Deserialize(KVX_ConfigObj* parent);
  // Adds a record of report under the next id; command may be null. fileName
  // is the report file in the reports folder: the record keeps its name
  // alone, so a folder of any length the system takes fits the record.
  int AddReport(KVX_SizeCommand* command, KVX_SizeReport* report, const char* fileName, uint32_t* outId);
  // Takes an id for a report whose file is being written; AddReportAs then
  // adds its record. A reserved id is never given out again.
  int ReserveReportId(uint32_t* outId);
  int AddReportAs(KVX_SizeCommand* command, KVX_SizeReport* report, const char* fileName, uint32_t reportId);
  // Indexes a report file that the index does not list under the id its
  // name tells, in id order: only a whole file (header and every section
  // pass their checks) whose header holds a report record. 0 with why set
  // otherwise; *error is then 100144 for a file that is not whole, else the
  // errno code of why it could not be read.
  int AddReportFile(const char* path, uint32_t id, std::string* why, uint32_t* error);
  // 1 when the report file is whole: its header and every section pass their
  // checks. 0 with why and *error as for AddReportFile.
  static int CheckReportFile(KVX_QvrReader* reader, const char* path, std::string* why, uint32_t* error);
  // Removes and destroys the local record; files are not touched.
  int DeleteReport(uint32_t id);
  // Mode 0 the local records, else the SQL records as last loaded.
  int GetReportInfo(uint32_t mode, uint32_t id, KVX_SizeReportInfo** out);
  // Appends the local records of a command (the index's own pointers).
  int FindReports(uint32_t commandId, KVX_List<KVX_SizeReportInfo*>* out);
  // instant: the report's exact time (KVX_SizeReportInfo::GetAbsTime), 0
  // when the asker does not know it.
  int IsReportExists(uint32_t mode, const char* date, const char* time, const char* hostName, const char* label,
                     const char* inputSignature, uint64_t instant, uint32_t* outId);
  // The duplicate rule of every path that stores a report: a record of the
  // store (mode 0 the report files, 1 the reports database) with the same
  // date, time, host name, input signature and stored label
  // (KVX_SizeReportInfo::GetStoredLabel), made at the same exact time, is
  // the same report: two runs in one second are two. A record without its
  // exact time (or a question without one) is the same on the rest alone;
  // so is one whose time was only filled in from its date and time text
  // (HasExactTime).
  int IsReportExists(uint32_t mode, KVX_SizeReportInfo* record, uint32_t* outId);
  // 0 when the record's moment is unknown or only what its local date and
  // time text tell (a record made before reports kept the exact time, filled
  // in by FillReportInstant): a whole second equal to that text read here.
  static int HasExactTime(const KVX_SizeReportInfo* record);
  // The same rule asked of the reports database on a connection of the
  // caller's: one lookup of the key, never a read of the whole table.
  static int IsSqlReportExists(KVX_SqlManager* manager, KVX_SizeReportInfo* record, uint32_t* outId);
  // Runs work on a connection to the reports database: the one kept for
  // the duplicate checks and the stores when it is free, else a new one (one
  // is kept after). A connection is made again when the settings changed,
  // or once when work failed with a database error (a dropped connection).
  // No lock is held over the connect; workLock (may be null) is held over
  // work alone. 0 without a database set up, or when it cannot be reached
  // (why then holds the driver's reason, when asked).
  int UseSqlConnection(const std::function<int(KVX_SqlManager*)>& work, std::string* why = nullptr,
                       std::mutex* workLock = nullptr);
  // 1 when record is an "old" report: a run of this server of the same data
  // was stored after it (a higher id). A report brought in after the runs
  // is no old report, whatever its date.
  int IsNewerReportExists(KVX_SizeReportInfo* record);
  int IsNewerReportExists(uint32_t id);
  // The ids of the local old reports (IsNewerReportExists), in store
  // order: the one list the server hands the tool and the client.
  std::vector<uint32_t> GetOldReportIds();
  // Adds the ids of GetOldReportIds to parent, for a client's copy of the
  // index (Deserialize reads them).
  int AddOldReportIds(KVX_ConfigObj* parent);
  // 1 when record is old: in a copy the server sent, as the server named
  // them; otherwise as IsNewerReportExists judges.
  int IsOldReport(KVX_SizeReportInfo* record);
  // Appends the matching records (the index's own pointers).
  int FilterReports(uint32_t mode, int active, uint32_t field, uint32_t match, const char* value,
                    KVX_List<KVX_SizeReportInfo*>* out);
  // Appends copies of the matching records; the receiver owns them.
  int CopyReports(uint32_t mode, int active, uint32_t field, uint32_t match, const char* value,
                  KVX_List<KVX_SizeReportInfo*>* out);
  // One field per distinct value of the field (newest record first), valued
  // with its number of records; "Show All" first when asked.
  int FillFilterValues(uint32_t mode, uint32_t field, KVX_ConfigObj* out, int showAll);
  // Prints the local records, newest first.
  // databaseRecords: the records are rows of the reports database (label, no status).
  int Show(int databaseRecords = 0);

  uint32_t GetNextReportId() const;
  // Without the lock: changes with every local record added or removed.
  uint32_t GetReportsStatus() const { return m_reportsStatus.load(); }
  // Without the lock: the number of local records.
  uint32_t GetReportCount() const { return m_reportCount.load(); }
  // Ids at or above this are never given out (report files found on disk).
  void RaiseNextReportId(uint32_t id);
  // Raises the next id kept in the index file of folder, a store not in use
  // (made with no record when it has no index yet), so that a store opened
  // there later goes on from id. 1 when saved, else 0 with the error.
  static int RaiseStoredNextReportId(const char* folder, uint32_t id, uint32_t* outError);
  // The first id that folder, a store not in use, has not given out: past
  // the next id its index keeps and every report file there, kept-aside
  // ones too; 0 when it holds neither.
  static uint32_t ReadStoredNextReportId(const char* folder);
  // The records the journal beside the index file at indexPath adds, whole
  // frames only, as a start reads them. 0 when there is no journal of ours.
  static int ReadJournalRecords(const char* indexPath, std::vector<std::string>* records);
  // A reports folder the next start moves the store to ("" for none): every
  // save raises its stored next id too, so that a start there after a crash
  // goes on from the ids given out here.
  void SetCarryFolder(const std::string& folder);
  // The data folder whose record of the store keeps the next id ("" for
  // none), and the id it keeps now: every save that gives out more raises
  // it, so that a store made anew (its folder removed, or a way back with
  // -reset_folders) gives none of these ids out again.
  void SetRecordFolder(const std::string& root, uint32_t kept);

  // What a record read from an older store may lack, filled in memory (the
  // stored files stay as they are): the report of a command carries the
  // command's name as its label.
  static void CompleteRecord(KVX_SizeReportInfo* record);
  // Gives the record a new global id when it has none; 1 when it did.
  static int AssignGlobalId(KVX_SizeReportInfo* record);
  // A record made before reports kept the moment they were made (only a
  // local date and time) gets that moment once, read in this process's time
  // zone: the store that holds it decides, and every viewer, wherever it
  // is, gets the one order the store gives. 1 when it was filled.
  static int FillReportInstant(KVX_SizeReportInfo* record);
  // 0 when the last list of the reports database came from a table without
  // the exact time column: two reports made in one second cannot be told
  // apart there. Sent with the list, so a client can say so too.
  int HasExactSqlTimes() const { return m_sqlExactTimes.load(); }
  // Why the reports database could not be read last time, in plain words
  // ("" after a read that worked).
  std::string GetSqlFailure() const {
    Guard guard(m_lock);
    return m_sqlFailure;
  }
  // The reports database may hold any number of rows (other servers and
  // writers share it): a list of it is read a page at a time. The tool's and
  // the client's answer holds the newest kSqlAnswerReports of a selection,
  // a web page kSqlPageReports.
  static constexpr uint32_t kSqlAnswerReports = KVX_SQL_LIST_MOST;
  static constexpr uint32_t kSqlPageReports = 100;
  // Distinct values a filter offers at most (those of the newest reports).
  static constexpr uint32_t kSqlFilterValues = 500;
  // What a list of the reports database left out: reports of the selection
  // before and after the ones listed, and rows the server cannot list at all
  // (ids outside 0 to 4294967294, planted by another writer).
  struct SqlListCounts {
    uint64_t selected = 0;  // reports of the selection, listed or not
    uint64_t offset = 0;    // how many newer ones come before the list
    uint64_t ignored = 0;   // rows of ids the server does not use
  };
  // Copies (clones the caller destroys) of the reports database's records
  // of the selection (filter as FilterReports), newest first by report time
  // (whatever the ids) by page: limit records after the first offset. counts (may be null) says
  // what the list leaves out. 0 when the database cannot be read.
  int CopySqlReports(int active, uint32_t field, uint32_t match, const char* value, uint64_t offset, uint32_t limit,
                     KVX_List<KVX_SizeReportInfo*>* out, SqlListCounts* counts);
  // The counts of the last list of the reports database (a client: of the
  // answer it read).
  SqlListCounts GetSqlListCounts() const {
    Guard guard(m_lock);
    return m_sqlCounts;
  }
  // The lines a list of the reports database adds when it leaves reports
  // out ("" when it left nothing out); shown is how many it lists, perList
  // the most it lists at once.
  static std::string DescribeSqlListGaps(const SqlListCounts& counts, uint64_t shown,
                                         uint32_t perList = kSqlAnswerReports);
  static constexpr const char* kNoExactSqlTimes =
      "The reports database keeps no exact report times: two reports made in one second are listed by their ids.";
  // A date text in the store's one form, for comparing: "2026/12/14" (as
  // older records may hold it) reads "2026-12-14"; any other text is copied
  // unchanged.
  static void NormalizeDate(const char* date, char* buffer, uint32_t size);
  // The one order of reports by age, whatever their store ids (a report
  // archived and imported back, or uploaded later, has a higher id than
  // runs made after it) or the time zone each was made in: the moment each
  // was made (KVX_SizeReportInfo::GetReportInstant), then store id. Below 0
  // when a is older than b.
  static int CompareReportTimes(const KVX_SizeReportInfo* a, const KVX_SizeReportInfo* b);
  // Sorts list oldest first, or newest first (the exact reverse).
  static int SortByReportTime(KVX_List<KVX_SizeReportInfo*>* list, int newestFirst);
  // The current record of list: the one stored last (CompareStoreOrder),
  // whatever the wall clock stamped on it; null for an empty list.
  static KVX_SizeReportInfo* GetNewestReport(const KVX_List<KVX_SizeReportInfo*>& list);
  // Which of two reports a store keeps first, whatever the wall clock did
  // when each was stamped: the order they were stored in (ids only grow),
  // never the date they carry. Below 0 when a goes before b.
  static int CompareStoreOrder(const KVX_SizeReportInfo* a, const KVX_SizeReportInfo* b);
  // 1 with the id of the local record that goes first by CompareStoreOrder
  // among those added by addedBy (KVX_SizeReportInfo::GetAddedBy; "" for
  // the runs and what accounts that may delete brought in), but exceptId.
  // *outCount (when given) counts that pool.
  int GetOldestReportId(uint32_t exceptId, const char* addedBy, uint32_t* outId, uint32_t* outCount = nullptr);
  // The names of the accounts whose adds the store trims among themselves.
  std::vector<std::string> GetAddingAccounts();

  // Matching of one text (upper-cased, at most 259 bytes of each).
  static int FilterReport(uint32_t match, const char* value, const char* text);
  // 1 with the id for a report file name "report_<id, six digits at least>.qvr".
  static int ParseReportFileName(const char* name, uint32_t* id);
  // The path of a record's file: the name it holds, in the reports folder in
  // use; a record of an older store that holds a whole path gives that path.
  std::string GetReportFilePath(const KVX_SizeReportInfo* record) const;

 protected:
  int BuildIndexFileName(char* buffer, uint32_t size) const;
  // Replaces the loaded copy of the database's list by one page of a
  // selection (offset and limit as CopySqlReports).
  int LoadSqlReportIndex(int active = 0, uint32_t field = 0, uint32_t match = 0, const char* value = nullptr,
                         uint64_t offset = 0, uint32_t limit = kSqlAnswerReports);
  // The ids of one page of the selection, read a column at a time.
  int SelectSqlIds(KVX_SqlManager* manager, uint32_t field, uint32_t match, const char* value, uint64_t offset,
                   uint32_t limit, std::vector<uint32_t>* ids, uint64_t* selected);
  // FillFilterValues of the reports database.
  int FillSqlFilterValues(uint32_t field, KVX_ConfigObj* out, int showAll);
  // Loads one record of the database a list did not hold into the loaded copy.
  int LoadSqlReportInfo(uint32_t id);
  // IsReportExists of the reports database, on a connection of its own.
  int IsSqlReportExists(const char* date, const char* time, const char* hostName, const char* label,
                        const char* inputSignature, uint64_t instant, uint32_t* outId);
  int ClearSqlReportIndex();
  int AddSqlReportInfo(KVX_SqlReportInfo* sqlRecord);
  int RebuildFromReportFiles();
  // Moves the next id past every id a trace in the reports folder shows was
  // given out: a report file kept aside as damaged ("report_<id>.qvr.corrupt-
  // <time>") and an index kept aside as damaged ("report_index.qvx.corrupt-
  // <time>"), as far as its bytes still tell its next id and record ids.
  // Only the server user's own regular files are read.
  void RaiseFromKeptAside(const char* folder);
  static const char* GetFieldText(const KVX_SizeReportInfo* record, uint32_t field);
  int SelectReports(const char* member, uint32_t mode, int active, uint32_t field, uint32_t match,
                    const char* value, KVX_List<KVX_SizeReportInfo*>* out, int copy);
  static void DestroyRecords(KVX_List<KVX_SizeReportInfo*>* list);
  // Under the lock, after the local records changed: the counters follow.
  void Changed();

 private:
  // Drops the records whose file is not directly in the reports folder.
  void DropForeignRecords();
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ConfigObj* m_options;
  uint32_t m_nextReportId = 0;
  std::atomic<uint32_t> m_reportsStatus{0};
  std::atomic<uint32_t> m_reportCount{0};
  KVX_List<KVX_SizeReportInfo*> m_sqlList;
  std::atomic<int> m_sqlExactTimes{1};
  std::string m_sqlFailure;  // under m_lock
  SqlListCounts m_sqlCounts;  // under m_lock
  // Save, then the files given to RemoveFileAfterSave and removing go; the
  // index names them (and those of saves still removing theirs).
  int SaveRemoving(const std::vector<std::string>& removing, uint32_t* outError);
  std::vector<std::string> m_filesToRemove;
  // The report file names the loaded index says its save removed.
  std::set<std::string> m_removedAtLoad;
  // The report file names of saves whose unlinks have not ended yet.
  std::multiset<std::string> m_unlinking;
  // Changes of the local records or next id (under m_lock), and the saves:
  // the last one read (under m_lock) and the last one written, with its file
  // (under m_saveLock, which is never held while m_lock is taken).
  uint64_t m_version = 0;
  uint64_t m_readSaves = 0;
  uint64_t m_writtenSave = 0;
  std::string m_writtenPath;
  // The index file that save wrote: a journal extends only that file.
  dev_t m_writtenDevice = 0;
  ino_t m_writtenInode = 0;
  std::mutex m_saveLock;
  // Under m_saveLock: the journal's records, and the last save that
  // appended one (its number as m_readSaves counts).
  uint32_t m_journalRecords = 0;
  uint64_t m_journalSave = 0;
  // Under m_lock: a change since the last save that the journal cannot tell
  // (a record removed), so the next save is a whole one.
  bool m_removedSinceSave = false;
  // Under m_lock: the records DeleteReport removed since the last save or
  // journal frame; the next frame tells them.
  std::vector<uint32_t> m_journalRemoved;
  // Under m_lock: the old reports the server named in the copy it sent.
  std::optional<std::set<uint32_t>> m_namedOld;
  // Appends one journal frame telling the record of addedId (KVX_NO_ID: none)
  // added and removedIds with m_journalRemoved removed, synced; then the
  // files given and those of RemoveFileAfterSave go. 0 when the journal
  // cannot tell it (a whole save must): nothing is then taken.
  int JournalChange(uint32_t addedId, const std::vector<uint32_t>& removedIds,
                    const std::vector<std::string>& removedFiles);
  // The journal's frames after save (all with save 0), whole frames only;
  // *lastSave the highest save number among all.
  static int ReadJournal(const char* path, uint64_t after, std::string* kept, std::vector<std::string>* records,
                         uint64_t* lastSave);
  // Adds the records the journal of the index at indexPath holds that the
  // index does not. Under m_lock, at Load.
  void ReplayJournal(const char* indexPath);
  // After a whole save that read its contents as save: the journal keeps only
  // what later saves appended. Under m_saveLock.
  void TrimJournal(const char* indexPath, uint64_t save);
  void MarkChanged() {
    m_changed = true;
    ++m_version;
  }
  // Where a save keeps the next id beyond the index itself, read under the
  // lock and written without it.
  struct NextIdKeep {
    std::string carryFolder;
    std::string recordRoot;
  };
  NextIdKeep TakeNextIdKeep() const;
  void KeepNextId(const NextIdKeep& keep, uint32_t nextId, Guard* guard);
  std::string m_carryFolder;  // under m_lock
  std::string m_recordRoot;   // under m_lock
  uint32_t m_recordKept = 0;  // under m_lock
  bool m_changed = false;  // since the last read or save
  bool m_closed = false;   // Close, until the next Load
  std::mutex m_sqlConnectionLock;  // over taking and putting back, never a connect
  std::unique_ptr<KVX_SqlManager> m_sqlConnection;  // under m_sqlConnectionLock
  std::string m_sqlSettings;                         // what it was made with
  mutable KVX_StoreMutex m_lock;
};
