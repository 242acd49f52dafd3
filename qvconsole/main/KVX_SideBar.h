#pragma once
// The side bar at the main window's left: a vertical splitter of status panes
// that the window feeds from each status poll. The panes come later; until
// then the splitter stands empty and its settings are kept as they are.
#include <QSplitter>

class KVX_ConfigObj;
class KVX_QuorvellaCln;

class KVX_SideBar : public QSplitter {
  Q_OBJECT
 public:
  KVX_SideBar(KVX_QuorvellaCln* window, QWidget* parent);
  ~KVX_SideBar() override;

  // Reads and writes the "SideBar" child of the profile's custom settings. 1.
  int LoadConfig(KVX_ConfigObj* customConfigs);
  int SaveConfig(KVX_ConfigObj* customConfigs);
  // The panes take the server's and the monitors' status of one poll. 1.
  int UpdateViews(KVX_ConfigObj* serverStatus, KVX_ConfigObj* monitorsStatus);
  // Empties the panes after a disconnection. 1.
  int ClearViews();

 private:
  KVX_QuorvellaCln* m_window;
};
