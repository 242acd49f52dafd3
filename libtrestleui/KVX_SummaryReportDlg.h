#pragma once
// Asks what a summary document over many reports holds: which charts (each
// classification by disk space and by number of files) and how many days the
// history charts look back.
#include <QDialog>
#include <cstdint>
#include <vector>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_CheckBox;
class QSpinBox;

class QVG_EXPORT KVX_SummaryReportDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  explicit KVX_SummaryReportDlg(QWidget* parent);
  ~KVX_SummaryReportDlg() override;

  // One chart the dialog offers: its bit in the chart flags, its row and
  // column (0 disk space, 1 number of files) and whether it looks back over
  // the history days.
  struct Chart {
    uint32_t flag;
    uint32_t row;
    uint32_t column;
    int history;
  };
  static const std::vector<Chart>& Charts();

  // Checks the charts whose bits are set in flags; the days stay as they are
  // (30 at first). 1.
  int UpdateDialog(uint32_t flags);
  // The checked charts' bits and the history days (1 to 3650). 0 for a null
  // argument.
  int GetReportData(uint32_t* flags, uint32_t* days) const;

  KVX_CheckBox* GetChartBox(uint32_t flag) const;
  QSpinBox* GetDaysBox() const { return m_days; }

 private slots:
  void UpdateControls();

 private:
  std::vector<KVX_CheckBox*> m_boxes;  // in the order of Charts()
  QSpinBox* m_days = nullptr;
};
