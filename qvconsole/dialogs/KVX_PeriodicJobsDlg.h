#pragma once
// The server's periodic jobs: one row each with its state and next start,
// refreshed every second; jobs are added, edited and deleted on the server
// at once.
#include <QDialog>
#include <QVBoxLayout>

#include "qvconsole/dialogs/KVX_ClnDialogs.h"

class KVX_QuorvellaInterface;
class KVX_SizeConfigUser;
class KVX_StatusLabel;
class KVX_ToolButton;
class QContextMenuEvent;
class QTreeWidgetItem;

class KVX_PeriodicJobsDlg : public QDialog {
  Q_OBJECT

 public:
  // user and iface are borrowed; no server call until FillDialog.
  KVX_PeriodicJobsDlg(QWidget* parent, KVX_SizeConfigUser* user, KVX_QuorvellaInterface* iface);
  ~KVX_PeriodicJobsDlg() override;

  // The window's connection, found again before every call.
  void SetLink(KVX_ClnLink link) { m_link = std::move(link); }

  // The list, then the refresh timer; 0 (no timer) when the list cannot be
  // read.
  int FillDialog();
  // Rebuilds the rows from the server; 0 when the jobs cannot be read.
  int FillJobList();
  // Rewrites the state columns of the rows in place; 0 when the jobs cannot
  // be read.
  int UpdateJobList();
  void ContextMenuEvent(QContextMenuEvent* event);

  KVX_StatusLabel* GetStatusLabel() const { return m_status; }
  QTreeWidget* GetJobsView() const { return m_jobs; }
  int GetTimerId() const { return m_timerId; }

 protected slots:
  void ItemClicked(QTreeWidgetItem* item, int column);
  void AddJob();
  void EditJob();
  void DeleteJob();
  void DeleteAllJobs();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void InitJobsView();
  void SetJobsStatus(long active);
  QTreeWidgetItem* SelectedJob() const;

  KVX_ClnLink m_link;
  KVX_SizeConfigUser* m_user;
  int m_timerId = -1;
  KVX_StatusLabel* m_status = nullptr;
  KVX_ClnListView* m_jobs = nullptr;
  KVX_ToolButton* m_add = nullptr;
  KVX_ToolButton* m_edit = nullptr;
  KVX_ToolButton* m_delete = nullptr;
  KVX_ToolButton* m_hide = nullptr;
  QVBoxLayout m_layout;
};
