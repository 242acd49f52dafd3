#pragma once
// Writes one exported report per rule list of a rule set from one loaded
// analysis report: each file holds only the report's files that pass that
// list. Runs on a thread of its own, polled through the progress interface;
// once finished it starts again only after StopAll.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/KVX_Types.h"

class KVP_Config;
class KVX_ConfigObj;
class KVX_SearchRuleList;
class KVX_SearchRuleSet;
class KVX_SizeConfigUser;
class KVX_SizeReport;

class KVX_SizeBatchReporter : public KVX_ProgressObj, public KVX_ThreadObj {
 public:
  KVX_SizeBatchReporter(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options);
  // Stops a running series and waits for its thread.
  ~KVX_SizeBatchReporter() override;

  uint32_t GetProgress() override { return m_progress.load(); }
  void SetProgress(uint32_t progress) override { m_progress.store(progress); }
  uint32_t GetProcessStatus() override { return m_status.load(); }
  void SetProcessStatus(uint32_t status) override { m_status.store(status); }
  // A copy owned by the calling thread, valid until its next call here.
  const char* GetStatusString() override;
  void SetStatusString(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Destroy() override { delete this; }
  // 1 -> 1, 10 -> 3, 11 -> 4, anything else 5.
  uint32_t GetRepStatus() override;
  uint32_t GetStatusCode() const { return m_statusCode.load(); }
  // What the progress window shows: the operation, the files and space of
  // the reports written so far (a file in two of them counts twice) and
  // when the series started (absolute time).
  const char* GetStatusStringEx() override { return "Export Reports"; }
  uint32_t GetTotalFiles() override { return m_doneFiles.load(); }
  uint64_t GetTotalSpace() override { return m_doneSpace.load(); }
  uint64_t GetStartTime() override { return m_startTime.load(); }
  void SetStatusCode(uint32_t code) { m_statusCode.store(code); }

  // Files "<family> Report <list name>.<ext>" in directory, one per rule list
  // in the set's order. detailLevel 0, 1, 2 sets the exported levels and
  // files per level (3/10, 5/20, all); other values keep the exporter's.
  // 1 when the series started.
  int SaveReports(KVX_SizeReport* report, uint32_t format, uint32_t detailLevel, KVX_SearchRuleSet* rules,
                  const char* directory);
  // Stops a running series and goes back to idle (10); 1.
  int StopAll();

  void ThreadFunc() override;

 protected:
  int StartProcess();
  int DoSaveReports();
  int DoSaveReport(const char* file, KVX_SearchRuleList* rules);
  // Called on the series' thread as report number (from 1) begins, after the
  // reports before it are in place.
  virtual void OnReportStart(uint32_t number) { (void)number; }

 private:
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ConfigObj* m_options;
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_status{10};
  std::atomic<uint32_t> m_statusCode{0};
  std::atomic<uint32_t> m_doneFiles{0};
  std::atomic<uint64_t> m_doneSpace{0};
  std::atomic<uint64_t> m_startTime{0};
  std::mutex m_textLock;
  char m_statusString[KVX_NAME_SIZE] = {};
  KVX_SizeReport* m_report = nullptr;
  uint32_t m_reportFormat = 0;
  uint32_t m_detailLevel = 0;
  char m_directory[KVX_PATH_SIZE] = {};
  KVX_SearchRuleSet* m_rules = nullptr;
};
