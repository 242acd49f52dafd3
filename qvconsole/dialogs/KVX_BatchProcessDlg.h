#pragma once
// Runs and follows one batch command of the server: its state, the counts of
// submitted, completed and failed tasks and one row per task, read once a
// second; only what changed is redrawn.
#include <QDialog>
#include <QVBoxLayout>
#include <cstdint>

#include "qvconsole/dialogs/KVX_ClnDialogs.h"

class KVP_Config;
class KVX_QuorvellaInterface;
class KVX_SizeConfigUser;
class KVX_StatusLabel;
class KVX_ToolButton;
class QLabel;
class QTreeWidgetItem;

class KVX_BatchProcessDlg : public QDialog {
  Q_OBJECT

 public:
  // name (UTF-8) addresses the batch command in every call and is the
  // title. Everything is borrowed; no server call until FillDialog.
  KVX_BatchProcessDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* user, KVX_QuorvellaInterface* iface,
                      const char* name);
  ~KVX_BatchProcessDlg() override;

  // The first status read, then the refresh timer; 0 (no timer, the dialog
  // rejected) when the read fails.
  int FillDialog();
  // One status read: the state, the buttons, the counters and the task rows
  // as far as they changed. 0 (the dialog rejected) when the read fails.
  int UpdateStatus();
  int FillTasksView();
  int UpdateTasksView();

  KVX_StatusLabel* GetStatusLabel() const { return m_status; }
  QTreeWidget* GetTasksView() const { return m_tasks; }
  int GetTimerId() const { return m_timerId; }

 protected slots:
  void ItemClicked(QTreeWidgetItem* item, int column);
  void StartProcess();
  void StopProcess();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void InitTasksView();

  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ClnLink m_link;
  char m_name[260] = {};
  KVX_StatusLabel* m_status = nullptr;
  KVX_ClnListView* m_tasks = nullptr;
  KVX_ToolButton* m_start = nullptr;
  KVX_ToolButton* m_stop = nullptr;
  QLabel* m_taskCount = nullptr;
  QLabel* m_readyCount = nullptr;
  QLabel* m_errorCount = nullptr;
  KVX_ToolButton* m_close = nullptr;
  int m_timerId = -1;
  uint32_t m_sessionId = 0xFFFFFFFFu;
  uint32_t m_tasksStatus = 0xFFFFFFFFu;
  QVBoxLayout m_layout;
};
