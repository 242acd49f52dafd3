#pragma once
// Web pages of the stored reports: list, properties, saving, deleting, analysis and the report browser.
// Reached through KVX_SizeWebSrv's table; a page not built yet answers 0, so
// its name is taken and the browser gets 404.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class KVX_SizeReport;
class KVX_SizeReportView;
class KVX_SizeTree;
struct tagKVX_SIZE_LIST_ITEM;
class KVX_SizeWebSrv;
struct tagKVX_HTTP_WEB_DATA;

class KVX_SizeWebSrvReports {
 public:
  explicit KVX_SizeWebSrvReports(KVX_SizeWebSrv& web) : m_web(web) {}
  KVX_SizeWebSrvReports(const KVX_SizeWebSrvReports&) = delete;
  KVX_SizeWebSrvReports& operator=(const KVX_SizeWebSrvReports&) = delete;

  int ShowCommandResults(tagKVX_HTTP_WEB_DATA* webData);
  int ViewReports(tagKVX_HTTP_WEB_DATA* webData);
  int ViewReport(tagKVX_HTTP_WEB_DATA* webData);
  int ShowReportDetails(tagKVX_HTTP_WEB_DATA* webData);
  int SaveReport(tagKVX_HTTP_WEB_DATA* webData);
  int DeleteReport(tagKVX_HTTP_WEB_DATA* webData);
  int DeleteReports(tagKVX_HTTP_WEB_DATA* webData);
  int AnalyzeReports(tagKVX_HTTP_WEB_DATA* webData);

  // ---- report browser and report analysis pages
  // Where the analysis documents go and their fonts, read under the state
  // lock before the store's guard is taken.
  struct DocumentSettings {
    std::string folder;
    std::string defaultFont;
    std::string captionFont;
  };
  // The analysis form, opened from the report list with its store and filter.
  int ShowAnalyzeReportsForm(tagKVX_HTTP_WEB_DATA* webData, uint32_t reportsMode, int filterActive,
                             uint32_t filterMode, const char* filterValue);
  // The hidden table of the browser's chart: a slice per entry of the
  // directory in its order (label, share in percent), by files in chart
  // modes 2 and 3, else by space; nothing for an empty directory. restRow:
  // the entries are one page of the directory, and one more slice holds
  // what the other pages hold.
  static void AppendDirChartData(const std::vector<tagKVX_SIZE_LIST_ITEM*>& entries, uint64_t totalSpace,
                                 uint32_t totalFiles, uint32_t chartMode, std::string* out, int restRow = 0);
  // text shortened to chars characters (start, "...", end).
  static std::string ShortText(const char* text, uint32_t chars);
  // "<prefix>_<kind>_report_YYYYMMDD_HHMMSS.pdf" at absTime, local time.
  static std::string AnalysisFileName(const char* prefix, const char* kind, uint64_t absTime);
  // The clock that names the analysis documents (tests fix it).
  void SetAnalysisClock(std::function<uint64_t()> clock) { m_clock = std::move(clock); }

 private:
  // ---- report list, properties, saving and deleting pages
  // The 'Delete All' confirmation of the list's store and filter.
  int ShowDeleteReportsForm(tagKVX_HTTP_WEB_DATA* webData, uint32_t reportsMode, int filterActive,
                            uint32_t filterMode, const char* filterValue);
  // Commands whose last report is one of these (local) reports forget it.
  void ForgetLastReports(const std::vector<uint32_t>& reportIds);

  // ---- report browser and report analysis pages
  // The browser page of one loaded report; the store's guard is held.
  int ShowReportPage(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReport* report, uint32_t reportId, uint32_t reportsMode,
                     const char* ref);
  // The hosts (type 0) or users (type 1) page of a view.
  int AnalyzeCategories(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view, uint32_t type, uint32_t chartMode);
  int AnalyzeHistory(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view, uint32_t chartMode);
  // The form every analysis page posts back with.
  void OpenAnalysisForm(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view, uint32_t type);
  void AddAnalysisFilters(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view, int withHosts);
  void AddAnalysisHostsTable(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view, uint32_t height);
  void AddAnalysisUsersTable(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view);
  // 'Save' of an analysis page: the document and the page that links it.
  int SaveAnalysisReport(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view, uint32_t type,
                         const DocumentSettings& settings);
  int DoSaveCategoryReport(KVX_SizeReportView* view, uint32_t type, const DocumentSettings& settings,
                           const char* path);
  int DoSaveHistoryReport(tagKVX_HTTP_WEB_DATA* webData, KVX_SizeReportView* view, const DocumentSettings& settings,
                          const char* path);
  std::function<uint64_t()> m_clock;

  KVX_SizeWebSrv& m_web;
};
