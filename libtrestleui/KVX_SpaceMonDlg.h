#pragma once
// Edits the definition of one disk space monitor: the disk or directory it
// watches, whether it is on, how often it checks and how many failed checks
// switch it off. Its actions are listed and kept as they are.
#include <QDialog>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVX_SpaceMon;
class QCheckBox;
class QLineEdit;
class QSpinBox;
class QTreeWidget;

class QVG_EXPORT KVX_SpaceMonDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  KVX_SpaceMonDlg(QWidget* parent, KVP_Config* config);
  ~KVX_SpaceMonDlg() override;

  // Shows the monitor's definition; 0 for null.
  int FillDialog(KVX_SpaceMon* monitor);
  // Writes the definition into the monitor; 0 (monitor unchanged) when the
  // settings are not valid: no path, or a frequency of 0.
  int UpdateMonitor(KVX_SpaceMon* monitor);

 public slots:
  // Refuses to close with settings UpdateMonitor would refuse, and says why.
  void accept() override;

 private:
  KVP_Config* m_config;
  QLineEdit* m_path = nullptr;
  QCheckBox* m_enabled = nullptr;
  QSpinBox* m_frequency = nullptr;
  QCheckBox* m_autoDisable = nullptr;
  QSpinBox* m_maxErrors = nullptr;
  QTreeWidget* m_actions = nullptr;
};
