#pragma once
// Edits the definition of one disk space monitor: the disk or directory it
// watches, whether it is on, how often it checks, how many failed checks
// switch it off, and its actions: what it reports, whom it mails and which
// analysis it starts when the space crosses a limit.
#include <QDialog>
#include <memory>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVX_SpaceMon;
class KVX_SpaceMonAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

// One action of a monitor: its condition (a limit on used or free space),
// the status it reports, and optionally an e-mail, an analysis command and
// a repeat while the condition holds.
class QVG_EXPORT KVX_SpaceMonActionDlg : public QDialog {
  Q_OBJECT

 public:
  KVX_SpaceMonActionDlg(QWidget* parent, const QString& title);

  void FillDialog(const KVX_SpaceMonAction* action);
  // Writes the settings into action; its id and trigger state stay.
  void UpdateAction(KVX_SpaceMonAction* action) const;

 public slots:
  // Refuses settings that cannot work (a percentage above 100, an e-mail
  // without an address) and says why.
  void accept() override;

 private:
  void UpdateEnabled();

  QComboBox* m_condition = nullptr;
  QSpinBox* m_value = nullptr;
  QComboBox* m_units = nullptr;
  QComboBox* m_status = nullptr;
  QLineEdit* m_statusText = nullptr;
  QCheckBox* m_sendEmail = nullptr;
  QLineEdit* m_address = nullptr;
  QCheckBox* m_runCommand = nullptr;
  QLineEdit* m_command = nullptr;
  QCheckBox* m_repeat = nullptr;
  QSpinBox* m_repeatValue = nullptr;
  QComboBox* m_repeatUnits = nullptr;
};

class QVG_EXPORT KVX_SpaceMonDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  KVX_SpaceMonDlg(QWidget* parent, KVP_Config* config);
  ~KVX_SpaceMonDlg() override;

  // Shows the monitor's definition and a copy of its actions; 0 for null.
  int FillDialog(KVX_SpaceMon* monitor);
  // Writes the definition and the actions as edited into the monitor; 0
  // (monitor unchanged) when the settings are not valid: no path, or a
  // frequency of 0.
  int UpdateMonitor(KVX_SpaceMon* monitor);

 public slots:
  // Refuses to close with settings UpdateMonitor would refuse, and says why.
  void accept() override;
  void AddAction();
  void EditAction();
  void DeleteAction();

 private:
  void FillActions();
  // The action of the current row; null when no row is current.
  KVX_SpaceMonAction* CurrentAction() const;

  KVP_Config* m_config;
  // The monitor as edited: its actions change here until UpdateMonitor.
  std::unique_ptr<KVX_SpaceMon> m_work;
  QLineEdit* m_path = nullptr;
  QCheckBox* m_enabled = nullptr;
  QSpinBox* m_frequency = nullptr;
  QCheckBox* m_autoDisable = nullptr;
  QSpinBox* m_maxErrors = nullptr;
  QTreeWidget* m_actions = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_edit = nullptr;
  QPushButton* m_delete = nullptr;
};
