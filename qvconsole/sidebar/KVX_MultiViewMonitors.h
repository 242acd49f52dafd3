#pragma once
// The panes over the server's disk space monitors: the free space summed over
// the enabled monitors, and the list of monitors with their sizes, from which
// the user adds, views, edits, moves and deletes them on the server.
#include <QTreeWidget>
#include <cstdint>

#include "libtrestleui/KVX_DataLabelEx.h"
#include "qvconsole/sidebar/KVX_MultiView.h"

class KVP_Config;
class KVX_Field;
class KVX_MultiViewMonitors;
class KVX_MultiViewSpace;
class QContextMenuEvent;
class QMenu;
class QMouseEvent;

// The space pane's value label: a double click or its menu opens the space
// monitors dialog.
class KVX_DiskSpaceLabel : public KVX_DataLabelEx {
  Q_OBJECT
 public:
  KVX_DiskSpaceLabel(KVX_MultiViewSpace* pane, const char* title, uint32_t level, uint32_t lines, uint32_t maxChars);

  // The entries of the context menu.
  void BuildMenu(QMenu* menu);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_MultiViewSpace* m_pane;
};

// Mode 1: free and total space over the enabled monitors.
class KVX_MultiViewSpace : public KVX_MultiViewTool {
  Q_OBJECT
 public:
  explicit KVX_MultiViewSpace(KVX_MultiView* pane);
  ~KVX_MultiViewSpace() override;

  int Init() override;
  int Clear() override;
  int UpdateServer(KVX_ConfigObj* serverStatus, KVX_ConfigObj* monitorsStatus) override;

  KVX_DiskSpaceLabel* GetLabel() const { return m_label; }

 public slots:
  void ViewMonitors();

 private:
  KVX_QuorvellaCln* m_window;
  KVX_DiskSpaceLabel* m_label = nullptr;
};

class KVX_MonitorsViewWidget : public QTreeWidget {
  Q_OBJECT
 public:
  KVX_MonitorsViewWidget(KVX_MultiViewMonitors* pane, QWidget* parent);
  // What an empty list says (a server without monitors); none when empty.
  void SetEmptyText(const QString& text);
  const QString& GetEmptyText() const { return m_emptyText; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  KVX_MultiViewMonitors* m_pane;
  QString m_emptyText;
};

// Mode 4: the monitors, one row each: report status icon (column 0, the
// monitor id as its data), path (the report status last shown as its
// data), total and free space.
class KVX_MultiViewMonitors : public KVX_MultiViewTool {
  Q_OBJECT
 public:
  explicit KVX_MultiViewMonitors(KVX_MultiView* pane);
  ~KVX_MultiViewMonitors() override;

  int Init() override;
  // Empties the list; the next poll rebuilds it.
  int Clear() override;
  // Rebuilds the list when the server's "MonitorsStatusId" changed, else
  // refreshes its rows in place.
  int UpdateServer(KVX_ConfigObj* serverStatus, KVX_ConfigObj* monitorsStatus) override;
  virtual int ClearTree();
  int FillMonitorsList(KVX_ConfigObj* monitorsStatus);
  int UpdateMonitorsList(KVX_ConfigObj* monitorsStatus);
  int UpdateMonitorItem(QTreeWidgetItem* item, KVX_ConfigObj* monitor, int newItem);

  // The entries of the context menu, and the menu run at a global position.
  void BuildMenu(QMenu* menu);
  void ShowMenu(const QPoint& globalPos);

  // The report status icons (1 ready, 4 warning, 5 error, any other idle).
  static const char* GetStatusIcon(uint32_t repStatus);

  KVX_MonitorsViewWidget* GetTree() const { return m_tree; }
  uint32_t GetLastStatusId() const { return m_lastStatusId; }

 public slots:
  void MonitorClicked(QTreeWidgetItem* item, int column);
  void AddMonitor();
  void ViewMonitor();
  void EditMonitor();
  void MoveMonitorUp();
  void MoveMonitorDown();
  void DeleteMonitor();
  void DeleteAllMonitors();

 private:
  // The id of the current row when it is selected; 0 without one.
  int SelectedMonitor(uint32_t* id) const;
  int MoveMonitor(int up);

  KVX_QuorvellaCln* m_window;
  KVP_Config* m_config;
  uint32_t m_lastStatusId = 0xFFFFFFFFu;
  KVX_MonitorsViewWidget* m_tree = nullptr;
};
