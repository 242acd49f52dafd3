#pragma once
// How disk space or file count split over the hosts of a set of stored
// reports: a pie or bars chart with a legend over the last report of each
// chosen input and label, with a list of the hosts to chart. Works only on
// the local report view it is given; no server call. Host choices and
// display names live in that view and end with it.
#include <QDialog>
#include <QTreeWidget>
#include <cstdint>

#include "libtrestle/cls/KVX_ChartData.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_SizeHostsDlg;
class KVX_SizeReportHost;
class KVX_SizeReportView;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

class KVX_SizeHostsView : public QTreeWidget {
  Q_OBJECT

 public:
  KVX_SizeHostsView(KVX_SizeHostsDlg* dialog, QWidget* parent);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeHostsDlg* m_dialog;
};

class KVX_SizeHostsDlg : public QDialog {
  Q_OBJECT

 public:
  KVX_SizeHostsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* userConfig, KVX_SizeReportView* view);
  ~KVX_SizeHostsDlg() override;

  // Fills the host list and the chart and draws it. 1.
  int FillDialog();
  // Rebuilds the list and the chart values first with refill; redraws the
  // picture when the label has room for it.
  void UpdateChart(int refill);
  void FillHostsView();
  virtual void FillChartData();
  // Sets the chosen rows' (all rows' with all) hosts to select. 1.
  int SelectHostItems(int select, int all);
  void ShowHostsMenu(QContextMenuEvent* event);
  // The picture at width x height, pie or bars as the type box shows.
  int DrawChart(QPainter* painter, uint32_t width, uint32_t height, const QColor& background);
  KVX_ChartData* GetChartData() { return &m_chart; }

 public slots:
  void HostClicked(QTreeWidgetItem* item, int column);
  void HostSelected(QTreeWidgetItem* item, int column);
  void SelectHosts();
  void UnselectHosts();
  void SelectAllHosts();
  void UnselectAllHosts();
  void SetHostDisplayName();
  void ChartOptions();
  void CopyToClipboard();
  void PrintChart();
  void SaveReport();
  void ChartModeChanged(int index);
  void ChartTypeChanged(int index);
  void SelectInputs();
  void SelectLabels();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The lists a refill rebuilds before the chart values.
  virtual void FillLists();
  // Writes the PDF report of the view at path; 1 when written.
  virtual int WriteReport(const char* path);
  // Clears the chart data and sets its title, header, footer and mode from
  // the mode box; the window takes the title. Returns the mode.
  uint32_t StartChartData(const char* spaceTitle, const char* filesTitle);

  // What differs between the hosts and the users charts.
  const char* m_reportName = "Quorvella Hosts Report";
  const char* m_savedMessage = "Quorvella hosts report saved.";
  const char* m_hostNameMessage = "Please, specify a valid host display name.";
  QVBoxLayout* m_rightColumn = nullptr;

 private:
  KVX_SizeReportHost* FindHost(QTreeWidgetItem* row);
  void ToggleHost(QTreeWidgetItem* row);
  // The inputs and labels texts from the view's selections.
  void UpdateSelectionTexts();

  int m_ready = 0;

 protected:
  KVX_ChartData m_chart;
  KVP_Config* m_config;
  KVP_ConfigUser* m_userConfig;
  KVX_SizeReportView* m_view;

 private:
  QVBoxLayout* m_layout = nullptr;
  QLabel* m_chartLabel = nullptr;
  KVX_SizeHostsView* m_hosts = nullptr;
  QToolButton* m_optionsButton = nullptr;
  QToolButton* m_printButton = nullptr;
  QToolButton* m_copyButton = nullptr;
  QToolButton* m_saveButton = nullptr;
  QToolButton* m_closeButton = nullptr;
  QLineEdit* m_inputsText = nullptr;
  QToolButton* m_inputsButton = nullptr;
  QLineEdit* m_labelsText = nullptr;
  QToolButton* m_labelsButton = nullptr;
  QComboBox* m_modeBox = nullptr;
  QComboBox* m_typeBox = nullptr;
};
