#include "qvconsole/main/KVX_SideBar.h"

#include "libplinth/KVX_ConfigObj.h"

KVX_SideBar::KVX_SideBar(KVX_QuorvellaCln* window, QWidget* parent) : QSplitter(Qt::Vertical, parent), m_window(window) {
  setObjectName("SideBar");
  setChildrenCollapsible(false);
}

KVX_SideBar::~KVX_SideBar() = default;

int KVX_SideBar::LoadConfig(KVX_ConfigObj* customConfigs) {
  Q_UNUSED(customConfigs);
  return 1;
}

int KVX_SideBar::SaveConfig(KVX_ConfigObj* customConfigs) {
  Q_UNUSED(customConfigs);
  return 1;
}

int KVX_SideBar::UpdateViews(KVX_ConfigObj* serverStatus, KVX_ConfigObj* monitorsStatus) {
  Q_UNUSED(serverStatus);
  Q_UNUSED(monitorsStatus);
  return 1;
}

int KVX_SideBar::ClearViews() { return 1; }
