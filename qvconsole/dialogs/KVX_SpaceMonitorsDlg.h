#pragma once
// The server's disk space monitors with their status, sizes and free share,
// refreshed every second; monitors are added, viewed, edited, switched on or
// off and deleted on the server at once.
#include <QDialog>
#include <QVBoxLayout>
#include <cstdint>

#include "qvconsole/dialogs/KVX_ClnDialogs.h"

class KVP_Config;
class KVX_ConfigObj;
class KVX_QuorvellaInterface;
class KVX_SizeConfigUser;
class KVX_SpaceMonList;
class KVX_StatusLabel;
class KVX_ToolButton;
class QContextMenuEvent;
class QTreeWidgetItem;

class KVX_SpaceMonitorsDlg : public QDialog {
  Q_OBJECT

 public:
  // Without a parent (the monitors-only run) the window gets minimise and
  // maximise buttons. config and iface are borrowed; user, options,
  // configName and hostName are accepted for the openers and not used.
  KVX_SpaceMonitorsDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                       const char* configName, KVX_QuorvellaInterface* iface, const char* hostName);
  ~KVX_SpaceMonitorsDlg() override;

  // The window's connection, found again before every call.
  void SetLink(KVX_ClnLink link) { m_link = std::move(link); }

  // The list, then the refresh timer; 0 (no timer) when the list cannot be
  // read.
  int FillDialog();
  // Rebuilds the rows from the server's monitors; 0 when they cannot be read.
  int FillMonitorsList();
  // The rows from a list of monitors with their run-time data.
  int FillMonitorsFromList(const KVX_SpaceMonList* monitors);
  // One refresh: the server's monitors status into the rows; 0 when it
  // cannot be read (nothing changes then). Without a connection the rows
  // show no sizes and the status line says the connection is lost; once it
  // is back the list is read again whole.
  int UpdateMonitorsList();
  // The rows from a monitors status object, in place: rows are neither added
  // nor removed.
  int UpdateMonitorsFromStatus(const KVX_ConfigObj* status);
  void UpdateStatusLine(long errors, long warnings, long active);
  void ContextMenuEvent(QContextMenuEvent* event);

  KVX_StatusLabel* GetStatusLabel() const { return m_status; }
  QTreeWidget* GetMonitorsView() const { return m_monitors; }
  int GetTimerId() const { return m_timerId; }

 protected slots:
  void ItemDoubleClicked(QTreeWidgetItem* item, int column);
  void AddMonitor();
  void ViewMonitor();
  void EditMonitor();
  void EnableMonitor();
  void DisableMonitor();
  void EnableAllMonitors();
  void DisableAllMonitors();
  void DeleteMonitor();
  void DeleteAllMonitors();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void InitMonitorsView();
  QTreeWidgetItem* SelectedMonitor() const;
  QList<QTreeWidgetItem*> SelectedMonitors() const;
  // Enables (1) or disables (0) the selected monitors, stopping at the first
  // the server refuses.
  void SetSelectedEnabled(uint32_t state);
  // The rows without the values of a server that is gone, and the status
  // line saying so.
  void ShowLinkLost();

  KVP_Config* m_config;
  KVX_ClnLink m_link;
  KVX_StatusLabel* m_status = nullptr;
  KVX_ClnListView* m_monitors = nullptr;
  KVX_ToolButton* m_add = nullptr;
  KVX_ToolButton* m_edit = nullptr;
  KVX_ToolButton* m_delete = nullptr;
  KVX_ToolButton* m_enableAll = nullptr;
  KVX_ToolButton* m_disableAll = nullptr;
  KVX_ToolButton* m_close = nullptr;
  int m_timerId = -1;
  // The rows show no server values: the connection was lost.
  int m_linkLost = 0;
  QVBoxLayout m_layout;
};
