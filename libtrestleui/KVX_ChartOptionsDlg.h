#pragma once
// Edits the header and footer lines of a chart.
#include <QDialog>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_ChartData;
class QLineEdit;

class QVG_EXPORT KVX_ChartOptionsDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  explicit KVX_ChartOptionsDlg(QWidget* parent);
  ~KVX_ChartOptionsDlg() override;

  // Header from the chart's title, footer from its footer; 0 for null.
  int FillDialog(KVX_ChartData* chart);
  // Writes both back into the chart; 0 for null.
  int UpdateChartData(KVX_ChartData* chart);
  // Refuses by name, with the window kept open, a line longer than the
  // chart keeps.
  void accept() override;

 private:
  QLineEdit* m_header = nullptr;
  QLineEdit* m_footer = nullptr;
};
