#pragma once
// Lists the changes a comparison of two reports found, in the order they
// were recorded, with the two report times and the change count, and saves
// them as an HTML, PDF, Excel, text or CSV document. The change report is
// the caller's; the dialog only reads it and asks it to save itself.
#include <QDialog>
#include <QTreeWidget>
#include <cstdint>

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SizeChangeReport;
class KVX_SizeChangeReportDlg;
class KVX_StatusLabel;
class QContextMenuEvent;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

// The change list; its right click opens the dialog's save menu.
class KVX_SizeChangeView : public QTreeWidget {
  Q_OBJECT

 public:
  KVX_SizeChangeView(KVX_SizeChangeReportDlg* dialog, QWidget* parent);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeChangeReportDlg* m_dialog;
};

class KVX_SizeChangeReportDlg : public QDialog {
  Q_OBJECT

 public:
  KVX_SizeChangeReportDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* userConfig, KVX_ConfigObj* options,
                          KVX_SizeChangeReport* report);
  ~KVX_SizeChangeReportDlg() override;

  // The time and count labels and one row per change. 1.
  int FillDialog();
  // Asks for a file and writes the report in format (0 HTML, 1 text, 2 CSV,
  // 5 XML, 6 PDF, 9 Excel): 1 when written; 0 when cancelled, refused or
  // failed (logged).
  int SaveReport(unsigned long format);
  // The context menu of the change view at a global position.
  void ShowContextMenu(const QPoint& globalPos);

 protected slots:
  void ChangeClicked(QTreeWidgetItem* item, int column);
  void ChangeProperties();
  void CopyToClipboard();
  void SaveHtmlReport();
  void SavePdfReport();
  void SaveExcelReport();
  void SaveTextReport();
  void SaveCsvReport();

 private:
  int FillChangeView();
  // The five save entries, for the context menu and the Save button.
  void AddSaveActions(QMenu* menu, const char* prefix);

  KVP_Config* m_config;
  KVP_ConfigUser* m_userConfig;
  KVX_ConfigObj* m_options;
  KVX_SizeChangeReport* m_report;
  KVX_StatusLabel* m_status = nullptr;
  KVX_SizeChangeView* m_view = nullptr;
  QToolButton* m_saveButton = nullptr;
  QLabel* m_fromTime = nullptr;
  QLabel* m_toTime = nullptr;
  QLabel* m_changeCount = nullptr;
  QToolButton* m_closeButton = nullptr;
  QVBoxLayout* m_layout = nullptr;
  QHBoxLayout* m_buttons = nullptr;
};
