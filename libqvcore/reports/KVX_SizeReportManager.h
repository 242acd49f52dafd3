#pragma once
// The report store of a server (and of the command line tool's local
// reports): report files "report_<id>.qvr" in the reports folder with the
// index "report_index.qvx" in step, trimming, uploads and imports, a small
// cache of loaded reports per reports mode, report displays and views.
//
// Threads: every member takes the store lock (GetGuard, recursive; the
// index's lock) but GetReportCount, which status requests read without it.
// No report is read, written or compressed under that lock, nor a database
// reached: a member takes what it needs under it, works without it and
// publishes under it again. A loaded report is handed out pinned (ReportRef):
// the cache may let it go, the report lives while a reference does, and its
// readers take its own lock, so one page of a large report holds up no
// other report and no login. A new report's file is written before its id
// is indexed, LoadReport reads outside the lock, and views are shared-owned,
// so an analysis runs on its own reference (GetReportView with a shared
// pointer) while the store goes on. Pointers handed out by GetReportView,
// GetReportInfo, GetReportDisplay and AddReportView are used under a guard
// held from before the call until the last use. Taken after the
// server-state mutex, never before it.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportDisplay.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportView.h"

class KVP_Config;
class KVX_ConfigObj;
class KVX_ProgressObj;
class KVX_SizeCommand;
class KVX_SizeConfigUser;
class KVX_SizeReport;
class KVX_UserList;

#define KVX_REPORT_UPLOAD_FOLDER ".upload"

class KVX_SizeReportManager : public KVX_List<KVX_SizeReportInfo*> {
 public:
  typedef KVX_SizeReportIndex::Guard Guard;
  typedef std::shared_ptr<KVX_SizeReportView> ViewRef;
  // A loaded report and the lock its readers take while they read it.
  struct LoadedReport {
    explicit LoadedReport(KVX_SizeReport* loaded) : report(loaded) {}
    ~LoadedReport();
    LoadedReport(const LoadedReport&) = delete;
    LoadedReport& operator=(const LoadedReport&) = delete;
    KVX_SizeReport* const report;
    std::mutex use;
  };
  typedef std::shared_ptr<LoadedReport> ReportRef;

  KVX_SizeReportManager(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeReportManager() override;
  KVX_SizeReportManager(const KVX_SizeReportManager&) = delete;
  KVX_SizeReportManager& operator=(const KVX_SizeReportManager&) = delete;

  Guard GetGuard() const { return m_index.GetGuard(); }
  Guard GetGuard(std::defer_lock_t) const { return m_index.GetGuard(std::defer_lock); }

  // The longest name the store makes in its folder, with room: an upload
  // ".upload/<connection>/upload-XXXXXX.qvr" (37 bytes) or a damaged report
  // kept aside, "report_4294967294.qvr.corrupt-YYYYmmdd-HHMMSS-1000" (50).
  static constexpr size_t kLongestStoreName = 64;

  // Creates the reports folder when missing, removes what killed saves and
  // old uploads left, and loads the index. A record whose file is missing is
  // dropped; one whose file is no report is dropped and its file kept aside
  // as "<file>.corrupt-<time>". A report file the index does not list is
  // added back when it is whole, else kept aside. Each is reported at level 4.
  int Init();
  // "<reports folder>/report_%06u.qvr".
  int BuildReportFileName(uint32_t id, char* buffer, uint32_t size) const;
  // Stores a finished analysis under a new id, then trims the store to keep
  // reports (0: no limit; the no-id value: the configured number, read from
  // the profile: callers that do not hold the server-state mutex pass what
  // they read under it); the new report is never trimmed. progress may be
  // null. On failure *outError (when given) holds the cause of a failed
  // report file save, or with *outId set of the index save after it (0 when
  // there is none to tell). stored (when given) is set to 1 once the report
  // file is stored whole, before the trimming and the index save.
  int AddReport(KVX_SizeCommand* command, KVX_SizeReport* report, uint32_t* outId, KVX_ProgressObj* progress,
                uint32_t* outError = nullptr, uint32_t keep = KVX_NO_ID, std::atomic<int>* stored = nullptr);
  // Stores a report object in the store of mode (0 the report files, 1 the
  // reports database) under a new id, without trimming. A report that store
  // holds already (the index's IsReportExists, on the report labelled as it
  // would be stored) is not stored again: 0 with *outError
  // KVX_ERR_REPORT_EXISTS and *outId the stored report's id. Other modes
  // are refused, and so is a report whose date or time is none
  // (KVX_SizeReportInfo::JudgeDateTime): 0 with *why (when given) the reason.
  // addedBy names the account that adds it when that account may not delete
  // reports (null or "": a run's or an administrator's add): the store trims
  // what it added only among its own adds.
  // connectionId: the connection that brings it in (a keep number passed
  // is logged once for it).
  int AddReportEx(uint32_t mode, KVX_SizeReport* report, uint32_t* outId, uint32_t* outError = nullptr,
                  std::string* why = nullptr, const char* addedBy = nullptr, uint32_t connectionId = KVX_NO_ID);

  // A fresh file name in the connection's staging folder
  // "<reports folder>/.upload/<connection id>/" for a client's upload; the
  // store remembers it for that connection.
  int GetUploadFileName(uint32_t connectionId, char* buffer, uint32_t size);
  // Stores an uploaded report in the store of mode as AddReportEx does: only
  // a name GetUploadFileName gave this connection, naming a regular file in
  // the connection's own staging folder (error 13 otherwise), that loads as a
  // report (100144). Into the report files it is renamed to the new id's
  // report file name (100137 when the index refuses it). A report already
  // stored gives KVX_ERR_REPORT_EXISTS with its id and the upload is
  // removed. A name is imported once. A report whose date or time is none
  // is refused as AddReportEx refuses it.
  // addedBy as AddReportEx takes it.
  int ImportReport(uint32_t mode, uint32_t connectionId, const char* path, uint32_t* outError, uint32_t* outId,
                   std::string* why = nullptr, const char* addedBy = nullptr);
  // What the reports being imported at once (uploads and reports sent in a
  // message) may decode to together: as much as one report may. An import
  // holds the most its file of fileSize bytes may decode to
  // (KVX_QvrDecodeBound) from before its load until it is done.
  class ImportShare {
   public:
    explicit ImportShare(uint64_t fileSize);
    ~ImportShare();
    ImportShare(const ImportShare&) = delete;
    ImportShare& operator=(const ImportShare&) = delete;
    int Taken() const { return m_taken; }
    // Logs the refusal of what and gives the peer's words.
    static std::string Refusal(const char* member, const char* what);

   private:
    uint64_t m_bytes;
    int m_taken = 0;
  };
  // Removes a connection's staging folder and forgets the names it was given.
  int ClearUploads(uint32_t connectionId);

  // The cached or newly loaded report (2 kept per mode), pinned. It is read
  // (from its file or the reports database) without the store lock; a
  // second caller of a report being read waits for that read, not for the
  // lock. When a report cannot be had, *why (when given) says why, for the
  // peer.
  int GetReport(uint32_t mode, uint32_t id, ReportRef* out, std::string* why = nullptr);
  // As above, for a caller holding the guard: the pointer is the cache's,
  // valid while the guard is held and the report cached.
  int GetReport(uint32_t mode, uint32_t id, KVX_SizeReport** out, std::string* why = nullptr);
  // Called with the id of each report read for the cache, before the read,
  // without the store lock (tests hold a read in progress with it).
  static void SetReadHook(std::function<void(uint32_t mode, uint32_t id)> hook);
  // Loads into the caller's report; nothing is cached.
  int LoadReport(uint32_t mode, uint32_t id, KVX_SizeReport* report, KVX_ProgressObj* progress);
  int UnloadReport(uint32_t mode, uint32_t id);
  // A local delete that is refused sets *why (when given) to the reason.
  int DeleteReport(uint32_t mode, uint32_t id, int saveIndex, std::string* why = nullptr);
  // Deletes local reports: their records, cached reports and displays, and
  // their files once the index is saved without them. When that save fails
  // (a full disk) nothing is deleted: 0 with *outError the cause. A delete
  // with saveIndex 1 is one of these. *why (when given) is the reason of a
  // refusal.
  int DeleteReports(const std::vector<uint32_t>& ids, uint32_t* outError, std::string* why = nullptr);
  // Deletes every local report as DeleteReports does; next id, status and
  // views stay.
  int DeleteAllReports();
  int IsReportExists(uint32_t mode, uint32_t id);
  int GetReportInfo(uint32_t mode, uint32_t id, KVX_SizeReportInfo** out);

  int GetReportDisplay(uint32_t id, KVX_SizeReportDisplay** out);
  int DeleteReportDisplay(uint32_t id);

  // A view belongs to its maker: a control connection (its id, with the
  // account it logged in as), a web session (its id, with its account) or
  // the server itself (kServerViews). Only its maker reaches it; a
  // connection's views end with it (DeleteReportViews), a session's with it
  // (DeleteSessionViews).
  static constexpr uint32_t kServerViews = KVX_NO_ID;
  // Views a connection or a session may hold at once, and all the
  // connections and sessions of one account: a client works on one at a
  // time.
  static constexpr uint32_t kViewsPerConnection = 8;
  static constexpr uint32_t kViewsPerAccount = 32;
  // Past a cap the view is not made: 0 with *why (when given) the reason.
  int AddReportView(uint32_t mode, int active, uint32_t field, uint32_t match, const char* value,
                    KVX_SizeReportView** out, uint32_t owner = kServerViews, const char* account = "",
                    std::string* why = nullptr);
  int GetReportView(uint32_t viewId, KVX_SizeReportView** out, uint32_t owner = kServerViews);
  // A reference that keeps the view alive after DeleteReportView or ClearAll.
  int GetReportView(uint32_t viewId, ViewRef* out, uint32_t owner = kServerViews);
  int DeleteReportView(uint32_t viewId, uint32_t owner = kServerViews);
  // Frees every view of owner: a connection's at its end.
  int DeleteReportViews(uint32_t owner);
  // A web session's view. A page cannot delete one, so a session at a cap
  // lets its own oldest view go for the new one; a session holding none is
  // refused past its account's cap (0 with *why).
  int AddSessionView(uint32_t mode, int active, uint32_t field, const char* value, const char* session,
                     const char* account, ViewRef* out, std::string* why);
  // Only the session's own views; another's reads as one never made.
  int GetSessionView(uint32_t viewId, const char* session, ViewRef* out);
  int DeleteSessionViews(const char* session);

  // Gives a command's report the command's name as its label when it has
  // none (the report's own command name when command is null), before it is
  // stored, mailed or written to the database.
  static void LabelReport(KVX_SizeCommand* command, KVX_SizeReport* report);

  // A report made on this machine without owner names holds each owner's
  // number as its name: the numbers this machine's account database knows
  // become names, so an owner reads the same in every report. Numbers of
  // other machines' reports are left as they are; madeHere says the report
  // was made on this machine whatever host name it was given.
  static void NameOwners(const KVX_SizeReportInfo* report, KVX_UserList* owners, int madeHere = 0);
  // The same for the owners' groups, by this machine's group database.
  static void NameGroups(const KVX_SizeReportInfo* report, KVX_UserList* groups, int madeHere = 0);

  // The one judge of every read of a store file (load, export, delete, the
  // downloads of both ports): 1 when its folder is one the store may save
  // in now (the store's save judge: a reports folder made writable by
  // others while the server runs refuses) and the file at path is nothing
  // or the store's own regular file. Another user's file, a link or a FIFO
  // is refused and never read, handed out or deleted. A refusal is
  // reported under member with the reason; *outError (when given) is
  // KVX_ERR_FOLDER_REFUSED or KVX_ERR_NOT_OWNER, *why (when given) the reason.
  static int IsOwnStoreFile(const char* member, const char* path, uint32_t* outError = nullptr,
                            std::string* why = nullptr);

  // Saves the index when it changed since its last save (one that failed),
  // and says so; 1 when there was nothing to save or it was saved.
  int SaveChangedIndex();
  // Frees cached reports, displays and views and empties the in-memory index;
  // an index that changed since its last save is saved first
  // (SaveChangedIndex). The store is then closed until the next Init: a
  // report stored later is refused (KVX_ERR_STOPPED, said), and the
  // index file keeps listing every file.
  int ClearAll();
  int IsClosed() const { return m_index.IsClosed(); }

  KVP_Config* GetConfig() const { return m_config; }
  KVX_SizeConfigUser* GetUserConfig() const { return m_user; }
  KVX_ConfigObj* GetParams() const { return m_options; }
  KVX_SizeReportIndex* GetReportIndex() { return &m_index; }
  // The number of local reports, without the store lock.
  uint32_t GetReportCount() const;

 protected:
  // Reads the report of id for the cache, without the store lock; mayWait:
  // a read of it already in progress is waited for (never by a caller that
  // may hold the guard).
  int GetReportRef(uint32_t mode, uint32_t id, ReportRef* out, std::string* why, int mayWait);
  int ReadReportLocal(uint32_t id, KVX_SizeReport* report, std::string* why);
  int LoadReportLocal(uint32_t id, KVX_SizeReport* report, KVX_ProgressObj* progress);
  int LoadReportSql(uint32_t id, KVX_SizeReport* report);
  int DeleteReportLocal(uint32_t id, int saveIndex, std::string* why = nullptr);
  // 1 after saying so when the store has closed (*outError, when given,
  // KVX_ERR_STOPPED); else 0.
  int RefuseClosed(uint32_t* outError);
  // After a failed load of the listed report id from file: a file that is
  // not whole (a damaged section) is kept aside as "<file>.corrupt-<time>"
  // and its record dropped, once, said at level 5 under member's name.
  void SetAsideIfDamaged(const char* member, uint32_t id, std::string file);
  // The file the record of id names, else the file of that id.
  std::string ReportFileOf(uint32_t id);
  int DeleteReportSql(uint32_t id);

  // Loads a report of the database through the reporter (mode 8); member
  // names the caller in the messages.
  // why (may be null) gets the reason a load failed in plain words.
  int LoadSqlDatabaseReport(const char* member, uint32_t id, KVX_SizeReport* report, std::string* why = nullptr);
  // Saves report under a reserved id (the file written without the lock)
  // and indexes it; 0 leaves no file. With existingId, a same report listed
  // meanwhile is kept instead: 0 with its id there and *outError
  // KVX_ERR_REPORT_EXISTS.
  // The report file holds what the index marks (a run of command, or what
  // addedBy brought in), so an index rebuilt from the files keeps it.
  int StoreNewReport(KVX_SizeCommand* command, KVX_SizeReport* report, KVX_ProgressObj* progress, int messages,
                     uint32_t* outId, uint32_t* outError = nullptr, uint32_t* existingId = nullptr,
                     const char* addedBy = nullptr);
  // Deletes the local reports that go first by store order
  // (KVX_SizeReportIndex::CompareStoreOrder) until limit are left (0: no
  // limit), never keepId, and logs which; the index is not saved. Runs and
  // what accounts that may delete brought in are one pool; what each
  // account that may not delete added is a pool of its own, trimmed alone.
  void TrimReports(uint32_t limit, uint32_t keepId);
  // Logs a run begun after the run begun before it by the monotonic clock
  // and before it by the wall clock (the wall clock stepped back).
  void NoteClockStep(uint32_t id);
  // How far two run starts may disagree between the two clocks before it
  // counts as a step (the time a start takes, a loaded machine).
  static constexpr int64_t kClockStepMs = 5000;
  // Logs, once per connection, a report brought in to a pool past its keep
  // number.
  void NoteOverKeep(uint32_t id, uint32_t connectionId);

 public:
  // How many reports the pool of the local report id (the runs with what
  // accounts that may delete brought in, or one account's adds) holds past
  // "Keep Last Database Reports" (*keep when given): what the next run
  // deletes of it, those stored first. 0 without a keep number.
  uint32_t CountPastKeep(uint32_t id, uint32_t* keep = nullptr);

 private:
  // Names the numbers of a list of owners or groups by lookUp (NameOwners).
  static void NameIds(const KVX_SizeReportInfo* report, KVX_UserList* owners, int madeHere,
                      int (*lookUp)(uint32_t, char*, size_t, uint32_t*));
  // Connects sql to the reports database of the user configuration; member
  // names the caller in the messages.
  int ConnectSql(KVX_SqlManager* sql, const char* member);
  // Writes report into the connected database as a new report; its id there.
  int StoreSqlReport(KVX_SqlManager* sql, KVX_SizeReport* report, uint32_t* outId);
  // The database's mark of what addedBy brought in ("" for none).
  static std::string SqlAddedMark(const char* addedBy);
  // After a report file was stored under id by an upload or an import:
  // saves the index, or on failure takes the record and its file back and
  // gives the cause in *outError (the id is not given out again).
  int SaveOrTakeBack(uint32_t id, uint32_t* outError);
  // 1 when report's date or time is none: refused under member, *outError
  // KVX_ERR_BAD_CONTENT and *why (each when given) the reason.
  static int RefuseDateTime(const char* member, const KVX_SizeReport* report, uint32_t* outError, std::string* why);
  // AddReportEx into the reports database.
  int AddSqlReport(KVX_SizeReport* report, uint32_t* outId, uint32_t* outError, const char* addedBy = nullptr);
  // Under the guard: keeps report in the cache of mode; the reports it lets
  // go are handed to released, to be freed after the guard.
  void CacheReport(uint32_t mode, uint32_t id, const ReportRef& report, std::vector<ReportRef>* released);
  // A loaded report without label or global id takes its record's.
  static void FillFromRecord(const KVX_SizeReportInfo* record, KVX_SizeReport* report);
  int IsUploadedFile(uint32_t connectionId, const char* path);
  // Under the guard: 1 when path is a name given to the connection.
  int IsUploadName(uint32_t connectionId, const char* path) const;
  int GetUploadRoot(char* buffer, uint32_t size) const;
  void RemoveLeftovers();
  // Index and folder in step after a save or a delete that stopped half way,
  // or an index save that failed or an index removed: the server user's own
  // regular report files the index does not list are added back, the next
  // id moved past them (givenOut: the next id the index read had, to say
  // so). Not added: another user's file, a link, a FIFO, a second name of a
  // file the store holds, an id that would leave no id to give out. More
  // names elsewhere (a backup made with hard links) do not matter. What is
  // left alone is named.
  void ReconcileReportFiles(uint32_t givenOut);
  // Whether an unlisted report file may be added back; "" when it may,
  // else why not. held: the files the store holds, by device and inode.
  static std::string JudgeUnlistedFile(int dirFd, const char* name, uint32_t id,
                                       const std::map<std::pair<dev_t, ino_t>, std::string>& held);
  // Drops the records whose file is missing, and those whose file is no
  // report (kept aside); 1 when one went.
  int DropUnreadableRecords();

 private:
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_SizeReportIndex m_index;
  // Cached reports of each mode, oldest first.
  std::vector<std::pair<uint32_t, ReportRef>> m_loaded[2];
  // Reads for the cache in progress, by mode and id; their readers wait on
  // m_readDone (with m_readLock, never the store lock).
  struct Reading {
    bool done = false;
    int ok = 0;
    ReportRef report;
    std::string why;
  };
  std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<Reading>> m_reading;
  std::mutex m_readLock;
  std::condition_variable m_readDone;
  // Moves on with every unload, delete and clear: a read that began before
  // is handed to its caller but not cached.
  uint64_t m_cacheEpoch = 0;
  KVX_List<KVX_SizeReportDisplay*> m_displays;
  KVX_List<ViewRef> m_views;
  struct ViewOwner {
    uint32_t connection;
    std::string account;
    // The web session's id; "" for a connection's view or the server's.
    std::string session;
    // Order of making, so a session lets its oldest go.
    uint64_t made = 0;
    bool SameMaker(const ViewOwner& other) const {
      return connection == other.connection && session == other.session;
    }
    // Counted against its account's cap: a connection's or a session's.
    bool Counted() const { return connection != kServerViews || !session.empty(); }
  };
  // The maker of each view, by view id.
  std::map<uint32_t, ViewOwner> m_viewOwners;
  uint64_t m_viewsMade = 0;
  int AddView(uint32_t mode, int active, uint32_t field, uint32_t match, const char* value, ViewOwner owner,
              int makeRoom, ViewRef* out, std::string* why);
  int FindView(uint32_t viewId, const ViewOwner& maker, ViewRef* out);
  // Upload names given out, by connection id.
  std::map<uint32_t, std::set<std::string>> m_uploadNames;
  // Under the guard: the connections told their imports pass a keep number.
  std::set<uint32_t> m_overKeepSaid;
  // One check-and-store into the reports database at a time, without
  // holding the store lock over the database's work; taken once the
  // connection is made, never over a connect.
  std::mutex m_sqlStoreLock;
  // Init succeeded: the index in memory is the store's (under the guard).
  bool m_ready = false;
};
