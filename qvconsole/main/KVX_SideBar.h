#pragma once
// The side bar at the main window's left: a vertical splitter of status panes
// that the window feeds from each status poll. Which panes stand in what
// order is kept in the "SideBar" child of the profile's custom settings, one
// child per pane ("0", "1", ... in display order) holding "ViewMode",
// "ViewWidth" and "ViewHeight".
#include <QSplitter>
#include <cstdint>

#include "libplinth/KVX_List.h"

class KVX_ConfigObj;
class KVX_MultiView;
class KVX_QuorvellaCln;

class KVX_SideBar : public QSplitter {
  Q_OBJECT
 public:
  KVX_SideBar(KVX_QuorvellaCln* window, QWidget* parent);
  ~KVX_SideBar() override;

  // Builds the panes from the "SideBar" child of the profile's custom
  // settings; without saved panes the defaults, and never fewer than three
  // when it can help it (one "Disks and Network Shares" pane is added). 1.
  int LoadConfig(KVX_ConfigObj* customConfigs);
  // Writes the panes back; 1, or 0 after a logged failure.
  int SaveConfig(KVX_ConfigObj* customConfigs);
  // One pane at the bottom; 1, or 0 when it cannot be made. out may be null.
  int AddView(uint32_t mode, KVX_ConfigObj* config, KVX_MultiView** out);
  // "Process Status", "Disk Space Monitor", "Disks and Network Shares". 1.
  int AddDefaultViews();
  // The panes take the server's and the monitors' status of one poll. 1.
  int UpdateViews(KVX_ConfigObj* serverStatus, KVX_ConfigObj* monitorsStatus);
  // Tells the panes that the connection is gone. 1.
  int ClearViews();

  uint32_t GetViewCount() const { return m_viewCount; }
  // The pane at that display position, or null.
  KVX_MultiView* GetView(uint32_t position) const;

 private:
  KVX_QuorvellaCln* m_window;
  KVX_List<KVX_MultiView*> m_views;
  uint32_t m_nextViewId = 0;
  uint32_t m_viewCount = 0;
};
