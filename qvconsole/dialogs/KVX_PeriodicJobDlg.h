#pragma once
// Edits one periodic job in place: its schedule, whether it is on, how its
// commands start and which analysis commands it starts. The schedule reaches
// the job only through UpdateJob (after an accepted run); the command list
// changes the job at once. No server call.
#include <QDialog>
#include <QVBoxLayout>

class KVX_CheckBox;
class KVX_ClnListView;
class KVX_PeriodicJob;
class KVX_SizeConfigUser;
class KVX_ToolButton;
class QComboBox;
class QContextMenuEvent;
class QLabel;
class QSpinBox;
class QTimeEdit;
class QTreeWidgetItem;

class KVX_PeriodicJobDlg : public QDialog {
  Q_OBJECT

 public:
  // user names the commands and fills the picker; both it and job are
  // borrowed. title is UTF-8.
  KVX_PeriodicJobDlg(QWidget* parent, KVX_SizeConfigUser* user, KVX_PeriodicJob* job, const char* title);
  ~KVX_PeriodicJobDlg() override;

  // Job to widgets; 1.
  int FillDialog();
  // Widgets to job; 1.
  int UpdateJob();
  int UpdateCommandsView();
  // Day of week only for weeks, time of day for days and weeks; a unit the
  // box does not hold leaves both as they are.
  int UpdateTimeControls();
  void ContextMenuEvent(QContextMenuEvent* event);

 protected slots:
  void TimeUnitsChanged(int index);
  void CommandClicked(QTreeWidgetItem* item, int column);
  void AddCommand();
  void EditCommand();
  void DeleteCommand();
  void DeleteAllCommands();
  void Accept();

 private:
  void InitCommandsView();
  QTreeWidgetItem* SelectedCommand() const;

  KVX_SizeConfigUser* m_user;
  KVX_PeriodicJob* m_job;
  KVX_CheckBox* m_enable = nullptr;
  QComboBox* m_startMode = nullptr;
  QLabel* m_periodLabel = nullptr;
  QSpinBox* m_timeValue = nullptr;
  QComboBox* m_timeUnits = nullptr;
  QLabel* m_dayLabel = nullptr;
  QComboBox* m_dayOfWeek = nullptr;
  QLabel* m_timeLabel = nullptr;
  QTimeEdit* m_timeOfDay = nullptr;
  KVX_ClnListView* m_commands = nullptr;
  KVX_ToolButton* m_addCommand = nullptr;
  KVX_ToolButton* m_editCommand = nullptr;
  KVX_ToolButton* m_deleteCommand = nullptr;
  KVX_ToolButton* m_save = nullptr;
  KVX_ToolButton* m_cancel = nullptr;
  QVBoxLayout m_layout;
};
