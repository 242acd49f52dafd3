#pragma once
// One pane of the side bar: a small header (the view's icon, its title and a
// button whose menu switches the view) above one content widget. The view
// mode picks the content:
//   0 process status, 1 disk space, 2 tasks (only from a saved layout),
//   3 system status, 4 disks and network shares, 5-7 disk activity,
//   transfer rate and operations per second. Any other mode leaves the pane
//   with the "INV View Mode" header and no content.
#include <QFrame>
#include <QWidget>
#include <cstdint>

#include "libplinth/KVX_Object.h"

class KVX_ConfigObj;
class KVX_MultiView;
class KVX_QuorvellaCln;
class KVX_SideBar;
class QAction;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

// The common base of a pane's contents. The pane is its parent widget.
class KVX_MultiViewTool : public QWidget, public KVX_Object {
  Q_OBJECT
 public:
  explicit KVX_MultiViewTool(KVX_MultiView* pane);
  ~KVX_MultiViewTool() override;

  virtual int Init() = 0;
  // The connection is gone.
  virtual int Clear() = 0;
  virtual int SaveConfig(KVX_ConfigObj* config);
  virtual int LoadConfig(KVX_ConfigObj* config);
  // One poll's "ServerStatus" (modes 0, 3, 5, 6, 7).
  virtual int UpdateStatus(KVX_ConfigObj* serverStatus);
  // One poll's "ServerStatus" and "MonitorsStatus" (modes 1 and 4).
  virtual int UpdateServer(KVX_ConfigObj* serverStatus, KVX_ConfigObj* monitorsStatus);

  KVX_MultiView* GetPane() const { return m_pane; }

 protected:
  KVX_MultiView* m_pane;
};

class KVX_MultiViewHeader : public QFrame {
  Q_OBJECT
 public:
  explicit KVX_MultiViewHeader(KVX_MultiView* pane);
  ~KVX_MultiViewHeader() override;

  // Shows the mode's icon and title. 1.
  int SetViewMode(uint32_t mode);

  QLabel* GetIconLabel() const { return m_icon; }
  QLabel* GetTitleLabel() const { return m_title; }
  QToolButton* GetViewButton() const { return m_button; }
  QMenu* GetViewMenu() const { return m_menu; }

 public slots:
  // The action's data is the mode to show.
  void ViewSelected(QAction* action);

 private:
  KVX_MultiView* m_pane;
  QLabel* m_icon = nullptr;
  QLabel* m_title = nullptr;
  QToolButton* m_button = nullptr;
  QMenu* m_menu = nullptr;
};

class KVX_MultiView : public QWidget {
  Q_OBJECT
 public:
  KVX_MultiView(QWidget* parent, KVX_QuorvellaCln* window, KVX_SideBar* sideBar, uint32_t mode);
  ~KVX_MultiView() override;

  // Replaces the content by a fresh one of that mode; config (may be null)
  // is handed to its LoadConfig. 0 for a mode outside the table (the pane
  // then has no content), else 1.
  int SetViewMode(uint32_t mode, KVX_ConfigObj* config);
  // "ViewMode", "ViewWidth", "ViewHeight", then the content's own fields.
  int SaveConfig(KVX_ConfigObj* config);
  // The content's Clear; 0 without content.
  int Clear();
  virtual int UpdateStatus(KVX_ConfigObj* serverStatus);
  virtual int UpdateServer(KVX_ConfigObj* serverStatus, KVX_ConfigObj* monitorsStatus);

  // Titles and icons of the view modes; "INV View Mode" and the minus icon
  // for a mode outside the table.
  static const char* GetViewModeTitle(uint32_t mode);
  static const char* GetViewModeIcon(uint32_t mode);

  uint32_t GetId() const { return m_id; }
  void SetId(uint32_t id) { m_id = id; }
  uint32_t GetViewMode() const { return m_mode; }
  KVX_MultiViewHeader* GetHeader() const { return m_header; }
  KVX_MultiViewTool* GetContent() const { return m_content; }
  KVX_QuorvellaCln* GetWindow() const { return m_window; }
  KVX_SideBar* GetSideBar() const { return m_sideBar; }

 private:
  KVX_QuorvellaCln* m_window;
  KVX_SideBar* m_sideBar;
  uint32_t m_id = 0;
  uint32_t m_mode;
  QVBoxLayout* m_layout = nullptr;
  KVX_MultiViewHeader* m_header = nullptr;
  KVX_MultiViewTool* m_content = nullptr;
};
