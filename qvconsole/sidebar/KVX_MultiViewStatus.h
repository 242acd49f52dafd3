#pragma once
// The panes that show the server status of each poll: the process counters,
// the system load, the disk activity (activity, transfer rate or operations
// per second) and the tasks list that no poll feeds.
#include <QTreeWidget>
#include <cstdint>

#include "libtrestleui/KVX_DataLabelEx.h"
#include "qvconsole/sidebar/KVX_MultiView.h"

class KVX_StatusList;
class QContextMenuEvent;
class QMouseEvent;

// The value labels of the system and disk panes; clicks on them do nothing.
class KVX_SystemStatusLabel : public KVX_DataLabelEx {
  Q_OBJECT
 public:
  KVX_SystemStatusLabel(KVX_MultiViewTool* pane, const char* title, uint32_t level, uint32_t lines,
                        uint32_t maxChars);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_MultiViewTool* m_pane;
};

class KVX_DiskStatusLabel : public KVX_DataLabelEx {
  Q_OBJECT
 public:
  KVX_DiskStatusLabel(KVX_MultiViewTool* pane, const char* title, uint32_t level, uint32_t lines,
                      uint32_t maxChars);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_MultiViewTool* m_pane;
};

// Mode 0: the server's counters, one row each.
class KVX_MultiViewStatus : public KVX_MultiViewTool {
  Q_OBJECT
 public:
  // The process rows the side bar shows.
  static constexpr int kRowCount = 10;

  explicit KVX_MultiViewStatus(KVX_MultiView* pane);
  ~KVX_MultiViewStatus() override;

  int Init() override;
  int Clear() override;
  int UpdateStatus(KVX_ConfigObj* serverStatus) override;
  // Empties the values.
  virtual int ClearTree();

  KVX_StatusList* GetList() const { return m_list; }

 private:
  KVX_StatusList* m_list = nullptr;
  QTreeWidgetItem* m_rows[kRowCount] = {};
};

// Mode 3: CPU and memory use of the server machine.
class KVX_MultiViewSystem : public KVX_MultiViewTool {
  Q_OBJECT
 public:
  explicit KVX_MultiViewSystem(KVX_MultiView* pane);
  ~KVX_MultiViewSystem() override;

  int Init() override;
  int Clear() override;
  int UpdateStatus(KVX_ConfigObj* serverStatus) override;

  KVX_SystemStatusLabel* GetLabel() const { return m_label; }

 private:
  KVX_SystemStatusLabel* m_label = nullptr;
};

// Modes 5, 6, 7: kind 0 disk activity, 1 transfer rate, 2 operations per
// second.
class KVX_MultiViewDisk : public KVX_MultiViewTool {
  Q_OBJECT
 public:
  KVX_MultiViewDisk(KVX_MultiView* pane, uint32_t kind);
  ~KVX_MultiViewDisk() override;

  int Init() override;
  int Clear() override;
  int UpdateStatus(KVX_ConfigObj* serverStatus) override;

  uint32_t GetKind() const { return m_kind; }
  const char* GetTitle() const { return m_title; }
  KVX_DiskStatusLabel* GetLabel() const { return m_label; }

 private:
  uint32_t m_kind;
  const char* m_title;
  KVX_DiskStatusLabel* m_label = nullptr;
};

class KVX_MultiViewTasksView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit KVX_MultiViewTasksView(QWidget* parent);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};

// Mode 2: an empty list, kept for layouts that hold it.
class KVX_MultiViewTasks : public KVX_MultiViewTool {
  Q_OBJECT
 public:
  explicit KVX_MultiViewTasks(KVX_MultiView* pane);
  ~KVX_MultiViewTasks() override;

  int Init() override;
  int Clear() override;

  KVX_MultiViewTasksView* GetView() const { return m_view; }

 public slots:
  void ItemSelected(QTreeWidgetItem* item, int column);
  void ItemClicked(QTreeWidgetItem* item, int column);
  void DeleteTask();

 private:
  KVX_MultiViewTasksView* m_view = nullptr;
};
