/*
 * Keeps one search's settings, inputs, actions and run state together in a single object. The
 * inline accessors touch the members directly, with no range checks and no locking, so callers on
 * several threads must do their own synchronization. Two settings are linked: SetPerfMode rewrites
 * both delays. The lists, e-mail options and trend are handed out as pointers to members, which
 * stay valid only as long as the command exists.
 */
#pragma once
// A file search over loaded reports: its rules (the base's search rules),
// inputs, limits, output settings and the totals of its last run.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_EmailOptions.h"
#include "libqvmodel/classes/KVP_ValueTrend.h"
#include "libqvmodel/commands/KVP_Command.h"
#include "libqvmodel/commands/KVX_SearchActionList.h"
#include "libqvmodel/commands/KVX_SearchTotals.h"

// Used only through a pointer in Init, so a declaration is enough here.
class KVP_Config;

// Separate bits of the search flags, combined with |. For example 2 | 8 = 10 shows user names and
// matching data but not the matching rule. A new flag needs a bit of its own.
constexpr uint32_t KVX_SEARCH_SHOW_USER_NAMES = 2;
constexpr uint32_t KVX_SEARCH_SHOW_MATCHING_RULE = 4;
constexpr uint32_t KVX_SEARCH_SHOW_MATCHING_DATA = 8;

class KVX_SearchCommand : public KVP_Command, public KVX_SearchTotals {
 public:
  explicit KVX_SearchCommand(KVP_ConfigUser* user);
  ~KVX_SearchCommand() override;
  // Copying is ruled out because the action list owns its actions through pointers; two commands
  // holding the same pointers would both destroy them.
  KVX_SearchCommand(const KVX_SearchCommand&) = delete;
  KVX_SearchCommand& operator=(const KVX_SearchCommand&) = delete;

  int Serialize(KVX_ConfigObj* object) override;
  int Deserialize(KVX_ConfigObj* object) override;
  // 1 file delay 5, block delay 1; 2: 50 and 20; others 0 and 0.
  void SetPerfMode(uint32_t mode) override;
  uint32_t GetPerfMode() const override { return m_perfMode; }
  uint32_t GetFileDelay() const override { return m_fileDelay; }
  uint32_t GetBlockDelay() const override { return m_blockDelay; }
  // Lasts until the next SetPerfMode or Deserialize, as both set the delays from the mode again.
  void SetFileDelay(uint32_t delay) { m_fileDelay = delay; }
  void SetBlockDelay(uint32_t delay) { m_blockDelay = delay; }

  // Prepares the rules for a search: 0 when they cannot judge a file.
  int Init(KVP_Config* config, KVP_ConfigUser* userConfig, KVX_ConfigObj* options);
  // At least one rule and one input.
  int IsReadyForStart();
  // The type becomes the item's payload and the path its name. Returns 0 for a null or empty path.
  int AddInput(uint32_t type, const char* path);
  // Type 0 is the directory kind, the same payload the file operation commands use.
  int AddInputDir(const char* path) { return AddInput(0, path); }
  // Gives the live list, so items added through it bypass the empty-path check in AddInput.
  KVX_List<uint32_t>* GetInputs() { return &m_inputs; }

  const char* GetLastSearchDate() const { return m_lastSearchDate; }
  void SetLastSearchDate(const char* text);
  const char* GetLastSearchTime() const { return m_lastSearchTime; }
  void SetLastSearchTime(const char* text);
  uint32_t GetSearchMode() const { return m_searchMode; }
  void SetSearchMode(uint32_t v) { m_searchMode = v; }
  uint32_t GetSearchFlags() const { return m_searchFlags; }
  // Replaces the whole value, which makes it the way to clear a bit; AddSearchFlags can only set
  // them.
  void SetSearchFlags(uint32_t v) { m_searchFlags = v; }
  // Keeps the bits already set: flags 2 with 4 added become 6, and adding 4 again changes nothing.
  void AddSearchFlags(uint32_t bits) { m_searchFlags |= bits; }
  // The comparison turns the masked bit into 0 or 1, so flags 10 give 1 here and not 2.
  int GetShowUserNames() const { return (m_searchFlags & KVX_SEARCH_SHOW_USER_NAMES) != 0; }
  int GetShowMatchingRule() const { return (m_searchFlags & KVX_SEARCH_SHOW_MATCHING_RULE) != 0; }
  int GetShowMatchingData() const { return (m_searchFlags & KVX_SEARCH_SHOW_MATCHING_DATA) != 0; }
  uint32_t GetMaxSearchResult() const { return m_maxSearchResult; }
  void SetMaxSearchResult(uint32_t v) { m_maxSearchResult = v; }
  uint32_t GetMaxDisplayResult() const { return m_maxDisplayResult; }
  void SetMaxDisplayResult(uint32_t v) { m_maxDisplayResult = v; }
  uint32_t GetDirScanThreads() const { return m_dirScanThreads; }
  void SetDirScanThreads(uint32_t v) { m_dirScanThreads = v; }
  uint32_t GetDirScanMode() const { return m_dirScanMode; }
  void SetDirScanMode(uint32_t v) { m_dirScanMode = v; }
  uint32_t GetStreamCount() const { return m_streamCount; }
  void SetStreamCount(uint32_t v) { m_streamCount = v; }
  const char* GetReportTitle() const { return m_reportTitle; }
  void SetReportTitle(const char* text);
  const char* GetHostName() const { return m_hostName; }
  void SetHostName(const char* text);
  int GetSaveReport() const { return m_saveReport; }
  void SetSaveReport(int v) { m_saveReport = v; }
  uint32_t GetSaveReportFormat() const { return m_saveReportFormat; }
  void SetSaveReportFormat(uint32_t v) { m_saveReportFormat = v; }
  uint32_t GetSaveReportMode() const { return m_saveReportMode; }
  void SetSaveReportMode(uint32_t v) { m_saveReportMode = v; }
  const char* GetSaveReportFile() const { return m_saveReportFile; }
  void SetSaveReportFile(const char* text);
  int GetSendReport() const { return m_sendReport; }
  void SetSendReport(int v) { m_sendReport = v; }
  uint32_t GetSendReportFormat() const { return m_sendReportFormat; }
  void SetSendReportFormat(uint32_t v) { m_sendReportFormat = v; }
  uint32_t GetSendReportMode() const { return m_sendReportMode; }
  void SetSendReportMode(uint32_t v) { m_sendReportMode = v; }
  const char* GetSendReportAddress() const { return m_sendReportAddress; }
  void SetSendReportAddress(const char* text);
  KVX_EmailOptions* GetSendReportOptions() { return &m_sendReportOptions; }
  // The command keeps ownership: its destructor destroys the actions in this list, so callers must
  // not keep pointers to them beyond that.
  KVX_SearchActionList* GetActionList() { return &m_actions; }
  // A plain marker that only SetRunning changes. Init and IsReadyForStart neither set nor test it,
  // so a caller that must not start twice has to ask here.
  int IsRunning() const { return m_running; }
  void SetRunning(int v) { m_running = v; }
  uint32_t GetSessionId() const { return m_sessionId; }
  // Starts from 0 and goes up by one on each call. Being unsigned it wraps from 4294967295 to 0,
  // so compare ids for equality, not for order.
  void UpdateSessionId() { ++m_sessionId; }
  void* GetUserData() const { return m_userData; }
  // Stored and handed back untouched. The destructor does not free it, so its lifetime is the
  // caller's business.
  void SetUserData(void* data) { m_userData = data; }
  KVP_ValueTrend* GetSpaceTrend() { return &m_spaceTrend; }
  uint32_t GetLastTaskId() const { return m_lastTaskId; }
  void SetLastTaskId(uint32_t v) { m_lastTaskId = v; }
  uint32_t GetLastReportId() const { return m_lastReportId; }
  void SetLastReportId(uint32_t v) { m_lastReportId = v; }

 private:
  // The empty initializers make each text array a valid empty string, so Serialize can write it
  // even if no setter has run.
  char m_lastSearchDate[KVX_NAME_SIZE] = {};
  char m_lastSearchTime[KVX_NAME_SIZE] = {};
  uint32_t m_searchMode = 0;
  uint32_t m_searchFlags = 0;
  uint32_t m_maxSearchResult = 0;
  uint32_t m_maxDisplayResult = 0;
  uint32_t m_dirScanThreads = 0;
  uint32_t m_dirScanMode = 0;
  // The mode and both delays start at what SetPerfMode(0) would give, which is why the constructor
  // need not call it.
  uint32_t m_perfMode = 0;
  uint32_t m_fileDelay = 0;
  uint32_t m_blockDelay = 0;
  uint32_t m_streamCount = 0;
  char m_reportTitle[KVX_NAME_SIZE] = {};
  char m_hostName[KVX_NAME_SIZE] = {};
  int m_saveReport = 0;
  uint32_t m_saveReportFormat = 0;
  uint32_t m_saveReportMode = 0;
  char m_saveReportFile[KVX_PATH_SIZE] = {};
  int m_sendReport = 0;
  uint32_t m_sendReportFormat = 0;
  uint32_t m_sendReportMode = 0;
  char m_sendReportAddress[KVX_NAME_SIZE] = {};
  KVX_EmailOptions m_sendReportOptions;
  KVX_SearchActionList m_actions;
  int m_running = 0;
  uint32_t m_sessionId = 0;
  void* m_userData = nullptr;
  KVP_ValueTrend m_spaceTrend;
  // Each item's payload is the input type and its name the path.
  KVX_List<uint32_t> m_inputs;
  // Both ids start at the marker for "none" that the report commands also use, so a search that
  // has not run differs from one with id 0.
  uint32_t m_lastTaskId = KVX_NO_ID;
  uint32_t m_lastReportId = KVX_NO_ID;
};
