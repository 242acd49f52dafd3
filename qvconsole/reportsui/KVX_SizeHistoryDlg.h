#pragma once
// How the disk space or file count of one set of disks and directories
// changed over a series of reports: the history charts of a local report
// view, filtered by host, input and report label, the chosen chart drawn as
// a line chart with statistics, its texts edited, copied and printed. Works
// only on the local view; no server call.
#include <QDialog>
#include <QTreeWidget>
#include <cstdint>

class KVP_Config;
class KVX_SizeConfigUser;
class KVX_SizeHistoryChart;
class KVX_SizeHistoryDlg;
class KVX_SizeReportHost;
class KVX_SizeReportView;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPainter;
class QToolButton;

class KVX_SizeHistoryCharts : public QTreeWidget {
  Q_OBJECT

 public:
  KVX_SizeHistoryCharts(KVX_SizeHistoryDlg* dialog, QWidget* parent);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeHistoryDlg* m_dialog;
};

class KVX_SizeHistoryHosts : public QTreeWidget {
  Q_OBJECT

 public:
  KVX_SizeHistoryHosts(KVX_SizeHistoryDlg* dialog, QWidget* parent);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeHistoryDlg* m_dialog;
};

class KVX_SizeHistoryDlg : public QDialog {
  Q_OBJECT

 public:
  KVX_SizeHistoryDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* userConfig,
                     KVX_SizeReportView* view);
  ~KVX_SizeHistoryDlg() override;

  // Hosts, labels, inputs, then the chart list and picture. 1.
  int FillDialog();
  // The picture of the current chart row (the empty frame without one) at
  // width x height. 0 when the row's chart is not in the view or its values
  // could not be drawn.
  int DrawChart(QPainter* painter, uint32_t width, uint32_t height, const QColor& background);

 public slots:
  void ChartClicked(QTreeWidgetItem* item, int column);
  void ChartSelected(QTreeWidgetItem* item, int column);
  void HostClicked(QTreeWidgetItem* item, int column);
  void HostSelected(QTreeWidgetItem* item, int column);
  void SelectHosts();
  void UnselectHosts();
  void SelectAllHosts();
  void UnselectAllHosts();
  void ChartOptions();
  void CopyToClipboard();
  void PrintChart();
  void InputChanged(int index);
  void ReportLabelChanged(int index);
  void ChartModeChanged(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The chart follows its label's size: the layout sizes the label after the
  // window's own resize, at the first show as on every later change.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillHosts();
  void FillLabels();
  void FillInputs();
  void FillCharts();
  void UpdateView();
  void UpdateChart();
  // The chart of the chart list's current row when that row is selected.
  KVX_SizeHistoryChart* CurrentChart(int* rowWithoutChart = nullptr);
  KVX_SizeReportHost* FindHost(uint32_t hostId);
  // Flips the row's host and check box (only a selected row with needSelected).
  void ToggleHost(QTreeWidgetItem* row, int needSelected);
  void SetHosts(int all, int selected);

  int m_filled = 0;
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_userConfig;
  KVX_SizeReportView* m_view;
  QHBoxLayout* m_layout = nullptr;
  QLabel* m_chartLabel = nullptr;
  KVX_SizeHistoryCharts* m_charts = nullptr;
  KVX_SizeHistoryHosts* m_hosts = nullptr;
  QToolButton* m_copyButton = nullptr;
  QToolButton* m_optionsButton = nullptr;
  QToolButton* m_printButton = nullptr;
  QToolButton* m_closeButton = nullptr;
  QComboBox* m_inputCombo = nullptr;
  QComboBox* m_labelCombo = nullptr;
  QComboBox* m_modeCombo = nullptr;
};
