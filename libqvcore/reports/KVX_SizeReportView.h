#pragma once
// A report view: copies of the records a filter selected from the report
// index, and the results of one of three analyses over them (hosts with
// their inputs, file owners, history charts). A server's view travels to
// clients as "ViewObj" (Serialize, Deserialize).
//
// On a server several connections may reach the same view: the view's own
// lock serialises analyses, serialisation and reading back. The report
// store shares ownership of its views, so a view deleted during a long
// analysis is freed after it.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeHistoryChart.h"
#include "libqvcore/reports/KVX_SizeReportHost.h"
#include "libqvcore/reports/KVX_SizeReportUser.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_CatList;
class KVX_ConfigObj;
class KVX_PdfDocument;
class KVX_SizeReportManager;
class KVX_SqlManager;

// One distinct input signature of a view.
struct tagKVX_SIZE_INPUT_INFO {
  uint32_t id;
  uint32_t reports;  // records of the view with this signature
  int selected;
  char signature[KVX_NAME_SIZE];
  char description[KVX_NAME_SIZE];
};

// One distinct report label of a view.
struct tagKVX_SIZE_LABEL_INFO {
  uint32_t id;
  uint32_t reports;
  int selected;
  char value[KVX_NAME_SIZE];
};

// Analyses of AnalyzeReports.
constexpr uint32_t KVX_VIEW_ANALYSIS_HOSTS = 0;
constexpr uint32_t KVX_VIEW_ANALYSIS_USERS = 1;
constexpr uint32_t KVX_VIEW_ANALYSIS_HISTORY = 2;

class KVX_SizeReportView : public KVX_Object {
 public:
  typedef std::unique_lock<std::recursive_mutex> Guard;

  // manager may be null in a view that only reads a "ViewObj".
  KVX_SizeReportView(KVX_SizeReportManager* manager, uint32_t reportsMode);
  ~KVX_SizeReportView() override;
  KVX_SizeReportView(const KVX_SizeReportView&) = delete;
  KVX_SizeReportView& operator=(const KVX_SizeReportView&) = delete;

  // The view's lock, for readers of its lists while other threads may analyse.
  Guard GetGuard() const { return Guard(m_lock); }

  int IsValid() const { return m_valid; }
  KVX_SizeReportManager* GetManager() const { return m_manager; }
  uint32_t GetViewId() const { return m_viewId; }
  void SetViewId(uint32_t id) { m_viewId = id; }
  uint32_t GetReportsMode() const { return m_reportsMode; }
  void SetReportsMode(uint32_t mode) { m_reportsMode = mode; }
  // How many reports of the database the view's selection held when it was
  // made; the view takes the newest of them that one answer holds.
  uint64_t GetSelectedInStore() const { return m_selectedInStore; }
  void SetSelectedInStore(uint64_t count) { m_selectedInStore = count; }

  // The view's own record copies; item id = report id.
  KVX_List<KVX_SizeReportInfo*>* GetReports() { return &m_reports; }
  int GetReport(uint32_t id, KVX_SizeReportInfo** out) { return m_reports.GetItem(id, out); }
  KVX_List<KVX_SizeReportHost*>* GetHosts() { return &m_hosts; }
  KVX_List<KVX_SizeReportUser*>* GetUsers() { return &m_users; }
  KVX_List<tagKVX_SIZE_INPUT_INFO*>* GetInputs() { return &m_inputs; }
  KVX_List<tagKVX_SIZE_LABEL_INFO*>* GetLabels() { return &m_labels; }
  KVX_List<KVX_SizeHistoryChart*>* GetHistoryCharts() { return &m_charts; }

  // Destroys the records and the results.
  int ClearAll();
  // 0 hosts, 1 users, 2 history; each replaces the previous results. In
  // reports mode 1 the users analysis reads owners through sqlManager, or
  // through a connection of its own made from the user configuration.
  int AnalyzeReports(KVX_SqlManager* sqlManager, uint32_t analysis);
  int SelectHistoryCharts();
  uint32_t GetSelectedInputCount() const;
  uint32_t GetSelectedLabelCount() const;
  int BuildHistoryCharts(KVX_SqlManager* sqlManager);

  int Serialize(KVX_ConfigObj* parent);
  int Deserialize(KVX_ConfigObj* parent);

  // What the analyses show: only selected hosts, users, inputs, labels and
  // charts count. Value modes: 0 disk space, 1 share of disk space, 2 file
  // count, 3 share of files.
  int ShowHosts();
  int ShowUsers();
  int IsHostsReportValid();
  int IsUsersReportValid();
  int BuildChartDataHosts(uint32_t valueMode, KVX_List<uint64_t>* out, uint64_t* outTotal);
  int BuildChartDataUsers(uint32_t valueMode, KVX_List<uint64_t>* out, uint64_t* outTotal);
  // analysis 0 hosts, 1 users; values are percentages, names the labels.
  int BuildChartData(uint32_t analysis, uint32_t valueMode, KVX_List<double>* out);
  // buffer must hold 260 bytes.
  int BuildChartLabel(const char* name, uint32_t valueMode, uint64_t value, double percent, char* buffer,
                      uint32_t size);
  // Space values are in units of 2^20 bytes.
  int BuildChartDataHistory(uint32_t chartId, uint32_t files, KVX_List<double>* out, double* outMin,
                            double* outMax, double* outAverage, char* title, uint32_t titleSize);
  int AddHistoryLineChart(uint32_t chartId, uint32_t files, const char* suffix, KVX_PdfDocument* doc);
  // The other names under which the command of the history chart that
  // BuildChartDataHistory draws made reports of the same host and inputs
  // before the chart's first (it was renamed, so those reports chart apart),
  // oldest first; none for reports without a command id.
  int GetOtherCommandNames(uint32_t chartId, std::vector<std::string>* names);
  int SaveHostsReport(KVP_Config* config, KVP_ConfigUser* userConfig, const char* path);
  int SaveUsersReport(KVP_Config* config, KVP_ConfigUser* userConfig, const char* path);
  int SaveHistoryReport(KVP_Config* config, KVP_ConfigUser* userConfig, uint32_t chartId, const char* path);

  // The one selection of the hosts and users analyses, for their pictures
  // and their documents alike. SumSelectedHost: 0 for a host that is not
  // selected; else 1, with the totals of the last report of each counted
  // input of host where that report's label counts. SumSelectedUsers sets
  // every user's selected totals.
  int SumSelectedHost(KVX_SizeReportHost* host, uint64_t* files, uint64_t* space);
  int SumSelectedUsers();
  // Reports of the view without a label: no analysis counts them.
  uint32_t GetUnlabelledReportCount();

 protected:
  int BuildHostList(KVX_CatList* out);
  int BuildUserList(KVX_CatList* out);
  int IsInputCounted(const char* signature);
  int IsLabelCounted(const char* label);
  int SaveCategoryReport(KVP_Config* config, KVP_ConfigUser* userConfig, const char* path, int users);
  // Chart chartId where it is selected, else the first selected one; null
  // when none is.
  KVX_SizeHistoryChart* FindShownHistoryChart(uint32_t chartId);

  int ClearState();
  int ClearHistoryCharts();
  int BuildUniqueHostList();
  int BuildUniqueUserList(KVX_SqlManager* sqlManager);
  int AddInput(KVX_SizeReportInfo* record);
  int AddLabel(KVX_SizeReportInfo* record);
  int AnalyzeHosts();
  int AnalyzeUsers(KVX_SqlManager* sqlManager);
  int AnalyzeHistory(KVX_SqlManager* sqlManager);

  int SerializeReports(KVX_ConfigObj* node);
  int SerializeHosts(KVX_ConfigObj* node);
  int SerializeUsers(KVX_ConfigObj* node);
  int SerializeInputs(KVX_ConfigObj* node);
  int SerializeLabels(KVX_ConfigObj* node);
  int SerializeCharts(KVX_ConfigObj* node);
  int DeserializeReports(KVX_ConfigObj* node);
  int DeserializeHosts(KVX_ConfigObj* node);
  int DeserializeUsers(KVX_ConfigObj* node);
  int DeserializeInputs(KVX_ConfigObj* node);
  int DeserializeLabels(KVX_ConfigObj* node);
  int DeserializeCharts(KVX_ConfigObj* node);

 private:

  int m_valid = 1;
  KVX_SizeReportManager* m_manager;
  uint32_t m_viewId = KVX_NO_ID;
  uint32_t m_reportsMode;
  uint64_t m_selectedInStore = 0;
  KVX_List<KVX_SizeReportInfo*> m_reports;
  KVX_List<KVX_SizeReportHost*> m_hosts;
  KVX_List<KVX_SizeReportUser*> m_users;
  KVX_List<tagKVX_SIZE_INPUT_INFO*> m_inputs;
  KVX_List<tagKVX_SIZE_LABEL_INFO*> m_labels;
  KVX_List<KVX_SizeHistoryChart*> m_charts;
  mutable std::recursive_mutex m_lock;
};
