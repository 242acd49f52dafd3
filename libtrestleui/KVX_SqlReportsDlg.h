#pragma once
// The reports kept in the ODBC reports database, one row each (id, type,
// date, time, host, label, files), newest first. "Open" closes the window
// with the chosen record (result flag 0); "Delete" removes the selected
// records and lists again; closing without a choice leaves the result flag
// at 1. Listing and deleting run off the window's thread under a wait
// window: closing it gives the database up, and the dialog then lists
// nothing more (the manager is left to the thread that waits on it). The
// manager comes connected; the reporter only tells whether Delete is
// offered.
#include <QDialog>
#include <cstdint>
#include <memory>

#include "libplinth/KVX_Object.h"
#include "libtrestle/sql/KVX_SqlReportList.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SqlManager;
class KVX_SqlReportInfo;
class KVX_SqlReporter;
class KVX_StatusLabel;
class KVX_ToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class QVG_EXPORT KVX_SqlReportsDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // reportType: the type the caller opens; its newest record is made
  // current. Records of every type are listed.
  KVX_SqlReportsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                    std::shared_ptr<KVX_SqlManager> manager, KVX_SqlReporter* reporter, uint32_t reportType);
  // A manager the caller keeps for as long as the process runs.
  KVX_SqlReportsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                    KVX_SqlManager* manager, KVX_SqlReporter* reporter, uint32_t reportType);
  ~KVX_SqlReportsDlg() override;
  KVX_SqlReportsDlg(const KVX_SqlReportsDlg&) = delete;
  KVX_SqlReportsDlg& operator=(const KVX_SqlReportsDlg&) = delete;

  // Lists the database's records; 0 (logged) when they cannot be read, 0
  // (said) when the wait was closed.
  int FillDialog();
  // The record chosen with "Open" (valid while the dialog lives), else null.
  const KVX_SqlReportInfo* GetReportInfo() const { return m_chosen; }
  // 0 after "Open", 1 otherwise.
  uint32_t GetResultFlag() const { return m_resultFlag; }

  QTreeWidget* GetReportsView() const { return m_view; }

 protected slots:
  void OpenReport();
  void DeleteReports();
  void SelectionChanged();

 private:
  QTreeWidgetItem* SelectedCurrentRow() const;
  const KVX_SqlReportInfo* RowRecord(const QTreeWidgetItem* row) const;

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  // Null once a wait on it was given up.
  std::shared_ptr<KVX_SqlManager> m_manager;
  KVX_SqlReporter* m_reporter;
  uint32_t m_reportType;
  std::shared_ptr<KVX_SqlReportList> m_reports;
  const KVX_SqlReportInfo* m_chosen = nullptr;
  uint32_t m_resultFlag = 1;
  KVX_StatusLabel* m_statusLabel = nullptr;
  QTreeWidget* m_view = nullptr;
  KVX_ToolButton* m_open = nullptr;
  KVX_ToolButton* m_delete = nullptr;
  KVX_ToolButton* m_close = nullptr;
};
