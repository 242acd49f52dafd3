#pragma once
// Edits the header (title) and footer of a history chart.
#include <QDialog>

class KVX_SizeHistoryChart;
class QLineEdit;

class KVX_SizeChartOptionsDlg : public QDialog {
  Q_OBJECT

 public:
  explicit KVX_SizeChartOptionsDlg(QWidget* parent);
  ~KVX_SizeChartOptionsDlg() override;

  // Header from the chart's title, footer from its footer. 1.
  int FillDialog(KVX_SizeHistoryChart* chart);
  // Both texts back into the chart, whole. 1.
  int UpdateChartData(KVX_SizeHistoryChart* chart);
  // Refuses by name, with the window kept open, a line past a chart line's
  // 8,191 bytes.
  void accept() override;

 private:
  QLineEdit* m_header = nullptr;
  QLineEdit* m_footer = nullptr;
};
