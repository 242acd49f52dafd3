#pragma once
// The results of a file search: one "Result" node per matching file (path,
// size, dates, owner, matching rule and data), the owners met, and the run's
// record.
#include <cstdint>
#include <memory>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVP_PathHash.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SearchFilePool.h"
#include "libqvmodel/report/KVX_SearchReportInfo.h"

class KVX_FileTask;
class KVX_SearchCommand;
struct tagKVX_SEARCH_RESULT;

constexpr uint32_t KVX_SEARCH_REPORT_TYPE = 208;
// AddResult's code when the report takes no further result.
constexpr uint32_t KVX_ERROR_SEARCH_LIMIT = 100191;

class KVX_SearchReport : public KVX_SearchReportInfo {
 public:
  KVX_SearchReport();
  ~KVX_SearchReport() override;
  KVX_SearchReport(const KVX_SearchReport&) = delete;
  KVX_SearchReport& operator=(const KVX_SearchReport&) = delete;

  uint32_t GetType() const { return KVX_SEARCH_REPORT_TYPE; }
  int IsSaved() const { return m_saved; }
  void SetSaved(int v) { m_saved = v; }
  int IsLoaded() const { return m_loaded; }
  void SetLoaded(int v) { m_loaded = v; }
  int IsPersistent() const { return m_saved || m_loaded ? 1 : 0; }
  const char* GetVersion() const { return m_version; }
  void SetVersion(const char* text);
  const char* GetComment() const { return m_comment; }
  void SetComment(const char* text);
  uint32_t GetSearchFlags() const { return m_searchFlags; }
  void SetSearchFlags(uint32_t v) { m_searchFlags = v; }
  uint32_t GetMaxDisplayResult() const { return m_maxDisplayResult; }
  void SetMaxDisplayResult(uint32_t v) { m_maxDisplayResult = v; }
  KVX_ConfigObj* GetResults() { return &m_results; }
  KVX_List<uint32_t>* GetInputs() { return &m_inputs; }
  KVX_SearchFilePool* GetFilePool() { return m_filePool.get(); }
  KVP_PathHash* GetPathHash() { return &m_pathHash; }
  KVX_UserList* GetUserList() { return &m_owners; }
  int GetShowUsers() const { return m_showUsers; }
  void SetShowUsers(int v) { m_showUsers = v; }

  // Stores one match. 0 with *error KVX_ERROR_SEARCH_LIMIT once the
  // command's maximum of search results (when not 0) is reached, or with
  // ENOMEM when the result cannot be kept.
  int AddResult(KVX_SearchCommand* command, KVX_FileTask* task, const char* owner, tagKVX_SEARCH_RESULT* result,
                uint32_t* error);
  // Drops the results and owners.
  int ClearResults();
  // Records a finished search of a loaded report: the command's name,
  // title and flags, this host, now, the totals searched and the speed;
  // process status 1. flags: none defined yet (0).
  int UpdateResults(KVX_SearchCommand* command, uint32_t flags, uint32_t files, uint64_t space, uint64_t processTime,
                    double filesPerSec);

 private:
  int m_saved = 0;
  int m_loaded = 0;
  uint64_t m_engineValues[3] = {};
  char m_version[KVX_DATE_SIZE] = {};
  char m_comment[KVX_PATH_SIZE] = {};
  uint32_t m_searchFlags = 0;
  uint32_t m_maxDisplayResult = 0;
  KVX_ConfigObj m_results;
  KVX_List<uint32_t> m_inputs;
  std::unique_ptr<KVX_SearchFilePool> m_filePool;
  KVP_PathHash m_pathHash;
  KVX_UserList m_owners;
  uint64_t m_moreEngineValues[5] = {};
  int m_showUsers = 0;
};
