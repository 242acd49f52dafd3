#pragma once
// The browser over the report index of the connected server: one flat list
// of every stored report, a one-field filter, opening a report here or in a
// detached second client, and the jobs over many reports (summaries,
// consolidated documents, export, import, archive, delete, search, charts,
// top lists, hosts, users, history and the comparison of two reports).
// Every server call goes through the interface it is given; it never
// connects or logs in itself.
//
// Sources: KVX_SizeReportsDlg.cpp (the dialog, view, filter, menus, open),
// KVX_SizeReportsDlgJobs.cpp (the jobs), KVX_SizeReportsDlgCompare.cpp (the
// comparison).
#include <QDialog>
#include <QTreeWidget>
#include <cstdint>
#include <functional>

#include "libqvcore/reports/KVX_SizeReportIndex.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_QuorvellaInterface;
class KVX_SearchRuleList;
class KVX_SizeConfigUser;
class KVX_SizeReport;
class KVX_SizeReportLoader;
class KVX_SizeReportsDlg;
class QAction;
class QComboBox;
class QContextMenuEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;

class KVX_SizeReportsView : public QTreeWidget {
  Q_OBJECT

 public:
  KVX_SizeReportsView(KVX_SizeReportsDlg* dialog, QWidget* parent);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeReportsDlg* m_dialog;
};

class KVX_SizeReportsDlg : public QDialog {
  Q_OBJECT

 public:
  KVX_SizeReportsDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* userConfig,
                     KVP_ConfigUser* clientConfig, KVX_ConfigObj* options, const char* configName,
                     KVX_QuorvellaInterface* server, const char* serverName);
  ~KVX_SizeReportsDlg() override;

  // Fetches the index and fills the view: 1, or 0 (logged) when the server
  // cannot give it. Callers show the dialog only after 1.
  int FillDialog();
  // How the dialog's connection is made again when the server went away
  // (a restart) while it was open: 1 when it is up again. A dialog that
  // works on the window's own connection leaves that to the window.
  // It gives the connection to use from then on, or null.
  void SetReconnect(std::function<KVX_QuorvellaInterface*()> reconnect) { m_reconnect = std::move(reconnect); }
  // 1 when the connection is up, made again first where it was lost.
  int LinkUp();
  // "Cannot <action>: " and why the server did not answer: the connection is
  // lost, or the server did not send it.
  QString ServerFailure(const char* action) const;
  // A box with ServerFailure(action) and more, unless the server was named
  // already for the request that failed (it did not answer).
  void SayServerFailure(const char* action, const QString& more = QString());

  // ---- dialog, view, filter, menus, open (KVX_SizeReportsDlg.cpp) ----
  int InitReportsView();
  int FillReportsView();
  // Each column as wide as its header and texts, within the room there is;
  // the last one takes what is left.
  void FitColumns();
  int LoadReport(unsigned long reportId, unsigned long totalFiles, KVX_SizeReport* report);
  int OpenReportDetached(unsigned long screen);
  int ContextMenuEvent(QContextMenuEvent* event);
  // Fills menu with the list's context menu (the entries that open
  // detached follow the screens of the desktop); 1.
  int InitContextMenu(QMenu* menu);
  KVX_SizeReportsView* GetReportsView() { return m_view; }
  KVX_SizeReportIndex* GetReportIndex() { return &m_index; }

  // ---- jobs (KVX_SizeReportsDlgJobs.cpp) ----
  int SaveSummaryReport(uint32_t format);
  int SaveConsReport(uint32_t format);
  int ExportReports(uint32_t format);
  int DeleteReports();
  int ViewTopDirs();
  int ViewTopFiles(KVX_SearchRuleList* rules, uint32_t mode);
  int ViewDiskUsageChart(uint32_t mode, KVX_SearchRuleList* rules, const char* description);

 protected slots:
  // ---- dialog, view, filter, menus, open (KVX_SizeReportsDlg.cpp) ----
  void FilterModeChanged(int index);
  void FilterOperatorChanged(int index);
  void FilterReports();
  void SelectFilter();
  void ResetFilter();
  void ItemClicked(QTreeWidgetItem* item, int column);
  void OpenReport();
  void OpenReportDetached();
  void OpenReportDetached(QAction* action);
  void RefreshView();

  // ---- jobs (KVX_SizeReportsDlgJobs.cpp) ----
  void ExportReports(QAction* action);
  int ImportReports();
  void SaveSummaryReportPdf();
  void SaveSummaryReportHtml();
  void SaveSummaryReportExcel();
  void SaveSummaryReportText();
  void SaveSummaryReportJson();
  void SaveSummaryReportCsv();
  void SaveSummaryReportXml();
  void SaveConsReportPdf();
  void SaveConsReportHtml();
  void SaveConsReportExcel();
  void ViewChartExtensions();
  void ViewChartAttributes();
  void ViewChartFileSize();
  void ViewChartFileTypes();
  void ViewChartCreationYear();
  void ViewChartModificationYear();
  void ViewChartLastAccessYear();
  void ViewChartCreationWDay();
  void ViewChartModificationWDay();
  void ViewChartLastAccessWDay();
  void ViewChartCreationHour();
  void ViewChartModificationHour();
  void ViewChartLastAccessHour();
  void ViewChartUsers();
  void ViewChartGroups();
  void ViewCustomChart();
  void ViewSpaceByHostMenuTriggered(QAction* action);
  void ViewSpaceByShareMenuTriggered(QAction* action);
  void TopFilesMenuTriggered(QAction* action);
  int AnalyzeHosts();
  int AnalyzeUsers();
  int AnalyzeHistory();
  int SearchFiles();
  int ArchiveOldReports();
  int DeleteOldReports();
  void DeleteAllReports();

  // ---- comparison (KVX_SizeReportsDlgCompare.cpp) ----
  int CompareReports();

 private:
  QWidget* m_parent;
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_userConfig;
  KVP_ConfigUser* m_clientConfig;
  KVX_ConfigObj* m_options;
  KVX_QuorvellaInterface* m_server;
  std::function<KVX_QuorvellaInterface*()> m_reconnect;
  // The last RunLoaderJob ended by its progress window closed (already said).
  bool m_jobCanceled = false;
  char m_configName[260];
  KVX_SizeReportIndex m_index;
  QVBoxLayout* m_layout = nullptr;
  QComboBox* m_filterField = nullptr;
  QComboBox* m_filterOperator = nullptr;
  QLineEdit* m_filterValue = nullptr;
  QToolButton* m_selectFilterButton = nullptr;
  QToolButton* m_resetFilterButton = nullptr;
  KVX_SizeReportsView* m_view = nullptr;
  QToolButton* m_saveButton = nullptr;
  QToolButton* m_searchButton = nullptr;
  QToolButton* m_analyzeButton = nullptr;
  QToolButton* m_importButton = nullptr;
  QToolButton* m_exportButton = nullptr;
  QToolButton* m_deleteButton = nullptr;
  QLabel* m_reportsLabel = nullptr;
  QLabel* m_displayedLabel = nullptr;
  QToolButton* m_refreshButton = nullptr;
  QToolButton* m_closeButton = nullptr;

  // ---- jobs (KVX_SizeReportsDlgJobs.cpp) ----
  // Which rows a job takes: the selected ones, the selected ones that a newer
  // report of the same data makes old, or the selected ones when the current
  // row is selected and every shown row otherwise.
  enum JobRows { kSelectedRows = 0, kOldRows = 1, kSelectedOrAllRows = 2 };
  // The records of those rows in view order into list. noSelection: the
  // message when the current row is not selected (null: no such test). 0
  // when the job ends here (told or logged).
  int CollectReports(const char* member, const char* noSelection, JobRows rows, KVX_List<KVX_SizeReportInfo*>* list);
  // Runs one loader operation under its progress window (countsFiles: the
  // window shows the files and space the operation counted) and reacts to
  // how it ended; refresh refetches the list
  // after success or cancel; succeeded reads the loader after success. 1
  // when the operation succeeded.
  int RunLoaderJob(const char* member, const char* statusText, int countsFiles, int refresh,
                   const std::function<int(KVX_SizeReportLoader*)>& start, const char* startFailure,
                   const char* failure, const std::function<void(KVX_SizeReportLoader*)>& succeeded = nullptr);
  // Hosts (0), users (1) or history (2) of the reports the filter row picks;
  // a server that cannot be asked is said in a box.
  int AnalyzeReportView(uint32_t analysis);
};

// Menu builders of the dialog's buttons and context menu: each fills menu
// with actions aimed at receiver's slots and returns 1.
int InitChartsMenu(QObject* receiver, QMenu* menu);
int InitSpaceMenu(QObject* receiver, QMenu* menu);
int InitExportMenu(QObject* receiver, QMenu* menu);
int AddFilterAction(QObject* receiver, QMenu* menu, uint32_t filterMode);
