#pragma once
// Background work of the web interface: a page that would take long (saving
// a report) hands it to a web task, a thread of its own listed by the web
// server (KVX_SizeWebSrvTasks), and sends the browser to the task's
// progress page, which follows it through the "wtask_status" feed.
//
// Threads: what the creating page sets is set before StartProcess and only
// read afterwards; the status and the report id change on the task's thread
// and are read by the pages through atomics.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"

class KVP_Config;
class KVX_ConfigObj;
class KVX_QuorvellaCtrl;
class KVX_SizeConfigUser;
class KVX_SizeReport;
struct tagKVX_HTTP_WEB_DATA;

// Task types.
constexpr uint32_t KVX_WEB_TASK_SAVE_FILE = 0;
constexpr uint32_t KVX_WEB_TASK_SAVE_SQL = 1;
constexpr uint32_t KVX_WEB_TASK_LOAD_SQL = 2;
// Task states: new and running as the thread object's, then done or failed.
constexpr uint32_t KVX_WEB_TASK_FAILED = 0;
constexpr uint32_t KVX_WEB_TASK_DONE = 1;
constexpr uint32_t KVX_WEB_TASK_IDLE = 10;
constexpr uint32_t KVX_WEB_TASK_RUNNING = 11;

// 1 when name is one of the file names the web's exports are written under,
// which the "reports/" route serves beside the store's report files:
// "quorvella_report_<id>_<yyyymmdd>_<hhmmss>.<ext>" of a saved report (ext
// one of its document formats), "<prefix>_<hosts|users|history>_report_
// <yyyymmdd>_<hhmmss>.pdf" of an analysis of many reports; a later save in
// the same second has "-<n>" after its time.
int KVX_IsWebExportFileName(const char* name, const char* prefix);

// The documents the web interface wrote into the reports folder while it
// runs, each by its name and by the very file written (device and inode of
// the descriptor it was written through): the "reports/" route serves a
// document name only while that file is at it, never what another put
// there. The newest kMaxDocuments are kept. Safe from any thread.
class KVX_WebDocuments {
 public:
  static constexpr size_t kMaxDocuments = 1000;
  void Note(const std::string& name, const struct stat& file);
  // 1 when name was written here and file (opened at it) is that file.
  int IsMade(const std::string& name, const struct stat& file) const;
  // 1 when name was written here, whatever file is at it now.
  int WasMade(const std::string& name) const;

 private:
  mutable std::mutex m_lock;
  std::map<std::string, std::pair<dev_t, ino_t>> m_made;
  std::deque<std::string> m_order;
};

class KVX_WebTask : public KVX_ThreadObj {
 public:
  KVX_WebTask(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options, KVX_QuorvellaCtrl* ctrl,
              uint32_t type);
  ~KVX_WebTask() override;

  uint32_t GetId() const { return m_id; }
  void SetId(uint32_t id) { m_id = id; }
  uint32_t GetType() const { return m_type; }
  uint32_t GetTaskStatus() const { return m_status.load(); }
  // 1 once the work has ended, well or not.
  int IsFinished() const {
    const uint32_t status = m_status.load();
    return status == KVX_WEB_TASK_DONE || status == KVX_WEB_TASK_FAILED;
  }

  virtual int StartProcess() = 0;
  // Asks a running task to stop; 1.
  virtual int StopProcess();
  // The page title of the task ("" for none).
  virtual std::string GetTitle() const = 0;
  // The text of the task's state and the link it offers ("" for none).
  virtual void GetStatus(std::string* text, std::string* link) const = 0;
  // The buttons of the progress page.
  virtual uint32_t GetButtonCount(tagKVX_HTTP_WEB_DATA*) const { return 0; }
  virtual int GetButton(tagKVX_HTTP_WEB_DATA*, uint32_t, std::string*, std::string*) const { return 0; }

 protected:
  void SetTaskStatus(uint32_t status) { m_status.store(status); }

  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_QuorvellaCtrl* m_ctrl;
  uint32_t m_id = KVX_NO_ID;
  uint32_t m_type;

 private:
  std::atomic<uint32_t> m_status{KVX_WEB_TASK_IDLE};
};

// Saves one stored report: as a file in a document format into the reports
// folder, or (local reports) into the reports database. The task reads its
// own copy of the report, so the store's small cache may drop its copy while
// the export runs. A file is written under a hidden temporary name and
// renamed when whole: two saves that share a name leave one whole file.
class KVX_WebTaskReport : public KVX_WebTask {
 public:
  KVX_WebTaskReport(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options, KVX_QuorvellaCtrl* ctrl,
                    uint32_t type);
  ~KVX_WebTaskReport() override;

  // ---- set by the creating page before StartProcess
  uint32_t GetReportId() const { return m_reportId.load(); }
  void SetReportId(uint32_t id) { m_reportId.store(id); }
  uint32_t GetReportsMode() const { return m_reportsMode; }
  void SetReportsMode(uint32_t mode) { m_reportsMode = mode; }
  uint32_t GetReportFormat() const { return m_reportFormat; }
  void SetReportFormat(uint32_t format) { m_reportFormat = format; }
  uint32_t GetReportLevels() const { return m_reportLevels; }
  void SetReportLevels(uint32_t levels) { m_reportLevels = levels; }
  uint32_t GetFilesPerDir() const { return m_filesPerDir; }
  void SetFilesPerDir(uint32_t files) { m_filesPerDir = files; }
  const std::string& GetReportTitle() const { return m_reportTitle; }
  void SetReportTitle(const char* title) { m_reportTitle = title != nullptr ? title : ""; }
  // The name of the file in the reports folder (no folder part).
  const std::string& GetExportFileName() const { return m_exportFileName; }
  void SetExportFileName(const char* name) { m_exportFileName = name != nullptr ? name : ""; }

  // Where a saved document is noted for the "reports/" route.
  void SetDocuments(std::shared_ptr<KVX_WebDocuments> documents) { m_documents = std::move(documents); }

  // Idle to running, and the thread started; 0 (logged) otherwise.
  int StartProcess() override;
  std::string GetTitle() const override;
  void GetStatus(std::string* text, std::string* link) const override;
  // One button: "Close", back to the report list of the task's store.
  uint32_t GetButtonCount(tagKVX_HTTP_WEB_DATA*) const override { return 1; }
  int GetButton(tagKVX_HTTP_WEB_DATA* webData, uint32_t index, std::string* label,
                std::string* link) const override;

  void ThreadFunc() override;

 protected:
  int SaveReportFile();
  int SaveDatabaseReport();
  // The task's own copy of the report; 0 (logged by member) when it cannot be read.
  int LoadOwnReport(const char* member, uint32_t mode, KVX_SizeReport* report);
  // Why the task failed, for its page; 0. Set before the status says failed.
  int Failed(const std::string& why);

 private:
  std::atomic<uint32_t> m_reportId{KVX_NO_ID};
  uint32_t m_reportsMode = 0;
  uint32_t m_reportFormat = 0;
  uint32_t m_reportLevels = 1000000;
  uint32_t m_filesPerDir = 1000000;
  std::string m_reportTitle = "Disk Space Analysis Report";
  std::string m_exportFileName;
  // A database save that found the report there already stores nothing.
  std::atomic<int> m_alreadyStored{0};
  std::string m_why;
  std::shared_ptr<KVX_WebDocuments> m_documents;
};
