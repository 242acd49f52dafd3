#pragma once
// The result of comparing two analysis reports: what to look for, the two
// reports' identity and totals, the summary fields every document shows, and
// the changes found. SaveReport writes it in one of six document formats.
#include <cstdint>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/writers/KVX_SizeChangeList.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_SizeReport;

// Kinds of change the comparison looks for.
constexpr uint32_t KVX_CHANGE_FLAG_SPACE = 0x1;          // types 0 and 2
constexpr uint32_t KVX_CHANGE_FLAG_FILES = 0x2;          // types 1 and 3
constexpr uint32_t KVX_CHANGE_FLAG_NEW_DIRS = 0x4;       // type 5
constexpr uint32_t KVX_CHANGE_FLAG_DELETED_DIRS = 0x8;   // type 7
constexpr uint32_t KVX_CHANGE_FLAG_FILE_SIZE = 0x10;     // type 4
constexpr uint32_t KVX_CHANGE_FLAG_NEW_FILES = 0x20;     // type 6
constexpr uint32_t KVX_CHANGE_FLAG_DELETED_FILES = 0x40; // type 8

class KVX_SizeChangeReport : public KVX_Object {
 public:
  KVX_SizeChangeReport(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeChangeReport() override;
  KVX_SizeChangeReport(const KVX_SizeChangeReport&) = delete;
  KVX_SizeChangeReport& operator=(const KVX_SizeChangeReport&) = delete;

  int IsValid() const { return m_valid; }

  // Deletes the changes; totals, texts and results stay. 1.
  int ClearAll();
  // Takes the identity and totals of the two reports and rebuilds the results. 1.
  int UpdateResults(KVX_SizeReport* first, KVX_SizeReport* second);
  int UpdateResults();
  // Records one change with its percent (UpdateResults must have run). The
  // max changes limit is the comparison's to check.
  int AddChange(uint32_t type, const char* name, uint64_t value1, uint64_t value2);
  // format 0 HTML, 1 text, 2 CSV, 5 XML, 6 PDF, 9 XLSX.
  int SaveReport(uint32_t format, const char* file);
  int Show();

  KVX_ConfigObj* GetResults() { return &m_results; }
  KVX_SizeChangeList* GetChangeList() { return &m_changes; }
  uint32_t GetChangeCount() const { return m_changes.Count(); }
  const char* GetReportTitle() const { return m_reportTitle; }
  void SetReportTitle(const char* title);
  const char* GetCommandName() const { return m_commandName; }
  void SetCommandName(const char* name);
  const char* GetHostName() const { return m_hostName; }
  const char* GetUserName() const { return m_userName; }
  const char* GetInputDirs() const { return m_inputDirs; }
  uint32_t GetMaxChanges() const { return m_maxChanges; }
  void SetMaxChanges(uint32_t count) { m_maxChanges = count; }
  uint32_t GetChangeFlags() const { return m_changeFlags; }
  void SetChangeFlags(uint32_t flags) { m_changeFlags = flags; }
  int IsOptionSet(uint32_t bits) const { return (m_changeFlags & bits) != 0 ? 1 : 0; }
  uint64_t GetReportTime1() const { return m_reportTime1; }
  uint64_t GetReportTime2() const { return m_reportTime2; }
  uint64_t GetTotalSpace1() const { return m_totalSpace1; }
  uint64_t GetTotalSpace2() const { return m_totalSpace2; }
  uint64_t GetTotalFiles1() const { return m_totalFiles1; }
  uint64_t GetTotalFiles2() const { return m_totalFiles2; }
  uint32_t GetTotalDirs1() const { return m_totalDirs1; }
  uint32_t GetTotalDirs2() const { return m_totalDirs2; }
  // 1 when the two reports counted space differently (a file's bytes in one,
  // its blocks on the disk in the other): their sizes are not compared.
  int IsSpaceCountedApart() const { return m_dscMode1 != m_dscMode2 ? 1 : 0; }

  // Reproducible documents: the writers take this absolute time as "now"
  // (0: the clock).
  void SetFixedTime(uint64_t absTime) { m_fixedTime = absTime; }
  uint64_t GetFixedTime() const { return m_fixedTime; }

 private:
  int m_valid = 0;
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  uint64_t m_reportTime1 = 0;
  uint64_t m_reportTime2 = 0;
  uint64_t m_totalSpace1 = 0;
  uint64_t m_totalSpace2 = 0;
  uint64_t m_totalFiles1 = 0;
  uint64_t m_totalFiles2 = 0;
  uint32_t m_totalDirs1 = 0;
  uint32_t m_totalDirs2 = 0;
  uint32_t m_dscMode1 = 0;
  uint32_t m_dscMode2 = 0;
  std::string m_saturated1;  // each report's note of its totals that stopped at their top
  std::string m_saturated2;
  char m_reportTitle[KVX_NAME_SIZE] = {};
  char m_commandName[KVX_NAME_SIZE] = {};
  char m_hostName[KVX_NAME_SIZE] = {};
  char m_userName[KVX_NAME_SIZE] = {};
  char m_inputDirs[KVX_NAME_SIZE] = {};
  uint32_t m_maxChanges = 10000;
  uint32_t m_changeFlags = 15;
  uint64_t m_fixedTime = 0;
  KVX_ConfigObj m_results{"Results"};
  KVX_SizeChangeList m_changes;
};
