#pragma once
// Shows one disk space monitor: a pie of used and free space beside its
// figures (disk, total, used, free, last check, status).
#include <QDialog>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVX_SpaceMon;
class KVX_StatusLabel;
class QTreeWidget;
class QWidget;

class QVG_EXPORT KVX_SpaceMonChartDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // monitor is borrowed and must outlive the dialog.
  KVX_SpaceMonChartDlg(QWidget* parent, KVP_Config* config, KVX_SpaceMon* monitor);
  ~KVX_SpaceMonChartDlg() override;

  // Fills the figures and the chart; 0 without a monitor.
  int FillDialog();

 private:
  KVP_Config* m_config;
  KVX_SpaceMon* m_monitor;
  KVX_StatusLabel* m_statusLabel = nullptr;
  QWidget* m_chart = nullptr;
  QTreeWidget* m_values = nullptr;
};
