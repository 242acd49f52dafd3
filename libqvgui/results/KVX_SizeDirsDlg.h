#pragma once
// "Top Directories": the largest directories, by disk space, of one report
// (or a subtree of it), of a server's stored reports or of a local store's
// reports. The twin of the top files window without rules, mode title,
// icons or file operations; each row's share is of the whole space walked,
// so nested directories may add up to more than 100 %.
#include <QBoxLayout>
#include <QDialog>
#include <QTreeWidget>
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libqvcore/reports/KVX_SizeDirList.h"
#include "libqvgui/results/KVX_TopListUtil.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVX_ConfigObj;
class KVX_ProgressBar;
class KVX_QuorvellaClient;
class KVX_SizeConfigUser;
class KVX_SizeDirsDlg;
class KVX_SizeReport;
class KVX_SizeReportInfo;
class KVX_SizeReportManager;
class KVX_SizeTree;
class KVX_StatusLabel;
class QComboBox;
class QContextMenuEvent;
class QTimerEvent;
class QToolButton;

class QVG_EXPORT KVX_SizeDirsView : public QTreeWidget {
 public:
  explicit KVX_SizeDirsView(KVX_SizeDirsDlg* dialog);
  ~KVX_SizeDirsView() override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeDirsDlg* m_dialog;
};

class QVG_EXPORT KVX_SizeDirsDlg : public QDialog {
  Q_OBJECT

 public:
  KVX_SizeDirsDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeDirsDlg() override;

  // Each source starts the search at once and returns 1; the objects stay
  // the caller's and must outlive the window. tree null: the whole report.
  int Init(KVX_SizeReport* report, KVX_SizeTree* tree);
  int Init(KVX_QuorvellaClient* client, KVX_List<KVX_SizeReportInfo*>* reports);
  int Init(KVX_SizeReportManager* manager, KVX_List<KVX_SizeReportInfo*>* reports);

  int DirsContextEvent(QContextMenuEvent* event);

  // ---- read by tests and the screenshot program ----
  KVX_SizeDirsView* GetView() const { return m_view; }
  KVX_StatusLabel* GetStatusLabel() const { return m_status; }
  QComboBox* GetMaxDirsBox() const { return m_maxDirs; }
  KVX_SizeDirList* GetWorker() { return &m_worker; }
  int IsUpdating() const { return m_poll.IsPolling(); }

 public slots:
  void MaxDirsChanged(int index);
  void OpenInExplorer();
  void ViewProperties();
  void SaveReportPdf();
  void SaveReportHtml();
  void SaveReportText();
  void SaveReportCsv();
  void SaveReportXls();
  void ExportToDatabase();
  void CopyToClipboard();

 protected:
  int StartUpdate();
  int UpdateDirsView();
  int SaveReportFile(uint32_t format, const char* extension);
  void timerEvent(QTimerEvent* event) override;

 private:
  QTreeWidgetItem* SelectedCurrentRow() const;
  // The selected current row's directory, normalized; 0 after telling the
  // user when it is gone, or without such a row.
  int SelectedDirectory(char* path, size_t size);
  void SetControlsEnabled(bool enabled);

  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_SizeTree* m_tree = nullptr;
  KVX_SizeReport* m_report = nullptr;
  KVX_SizeReportManager* m_manager = nullptr;
  KVX_QuorvellaClient* m_client = nullptr;
  KVX_List<KVX_SizeReportInfo*>* m_reports = nullptr;
  KVX_SizeDirList m_worker;
  QVBoxLayout m_layout;
  KVX_StatusLabel* m_status = nullptr;
  KVX_SizeDirsView* m_view = nullptr;
  KVX_ProgressBar* m_progress = nullptr;
  QToolButton* m_btnExport = nullptr;
  QComboBox* m_maxDirs = nullptr;
  QToolButton* m_btnClose = nullptr;
  KVX_TopListPoll m_poll;
};
