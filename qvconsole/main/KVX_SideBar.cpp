/*
 * Stacks view panes in a vertical splitter and keeps them in a list that sets their order for
 * saving, updating and lookup. AddView is the one way in: restored, default and extra panes all
 * pass through it, and it hands out their ids. LoadConfig rebuilds the panes from the
 * configuration that SaveConfig writes, and UpdateViews passes status data to the panes according
 * to their modes.
 */
#include "qvconsole/main/KVX_SideBar.h"

#include <cinttypes>
#include <new>
#include <cstdio>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "qvconsole/sidebar/KVX_MultiView.h"

KVX_SideBar::KVX_SideBar(KVX_QuorvellaCln* window, QWidget* parent) : QSplitter(Qt::Vertical, parent), m_window(window) {
  setObjectName("SideBar");
  setChildrenCollapsible(false);
  setMinimumWidth(240);
}

KVX_SideBar::~KVX_SideBar() { m_views.Clear(); }

int KVX_SideBar::LoadConfig(KVX_ConfigObj* customConfigs) {
  KVX_ConfigObj* saved = nullptr;
  if (customConfigs != nullptr && customConfigs->GetConfigObj("SideBar", &saved)) {
    for (KVX_Field* field = saved->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
      auto* child = static_cast<KVX_ConfigObj*>(field);
      uint32_t mode = 0;
      if (!child->GetField("ViewMode", &mode)) continue;
      AddView(mode, child, nullptr);
    }
  }
  if (m_viewCount == 0) AddDefaultViews();
  // A restored set is topped up by one pane only: two saved panes become three, one becomes two.
  // The defaults already make three, so they get no extra.
  if (m_viewCount < 3) AddView(4, nullptr, nullptr);
  // Equal values give the panes equal shares, as QSplitter scales the sizes to the height it has.
  setSizes(QList<int>(static_cast<int>(m_viewCount), 100));
  return 1;
}

int KVX_SideBar::SaveConfig(KVX_ConfigObj* customConfigs) {
  KVX_ConfigObj* saved = nullptr;
  if (customConfigs == nullptr ||
      (!customConfigs->GetConfigObj("SideBar", &saved) && (saved = customConfigs->AddConfigObj("SideBar")) == nullptr)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SideBar::SaveConfig: cannot add side bar config object");
    return 0;
  }
  // Drops the entries of the last save, so panes that are gone do not come back on the next load.
  saved->Clear();
  char name[16];
  for (auto* item = m_views.GetHead(); item != nullptr; item = item->GetNext()) {
    // The id only keeps the node names apart; on load the mode is read from the node and AddView
    // gives the pane a new id.
    snprintf(name, sizeof(name), "%" PRIu32, item->GetPayload()->GetId());
    KVX_ConfigObj* child = saved->AddConfigObj(name);
    if (child == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SideBar::SaveConfig: cannot add side bar view config object");
      return 0;
    }
    item->GetPayload()->SaveConfig(child);
  }
  return 1;
}

int KVX_SideBar::AddView(uint32_t mode, KVX_ConfigObj* config, KVX_MultiView** out) {
  auto* view = new (std::nothrow) KVX_MultiView(this, m_window, this, mode);
  if (view == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SideBar::AddView: cannot create multi-view object");
    return 0;
  }
  addWidget(view);
  m_views.AddItemToTail(view, m_nextViewId);
  view->SetId(m_nextViewId);
  ++m_nextViewId;
  ++m_viewCount;
  // A mode outside the table leaves a pane without content, kept and saved.
  view->SetViewMode(mode, config);
  if (out != nullptr) *out = view;
  return 1;
}

int KVX_SideBar::AddDefaultViews() {
  AddView(0, nullptr, nullptr);
  AddView(1, nullptr, nullptr);
  AddView(4, nullptr, nullptr);
  return 1;
}

int KVX_SideBar::UpdateViews(KVX_ConfigObj* serverStatus, KVX_ConfigObj* monitorsStatus) {
  for (auto* item = m_views.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_MultiView* view = item->GetPayload();
    switch (view->GetViewMode()) {
      case 0:
      case 3:
      case 5:
      case 6:
      case 7: view->UpdateStatus(serverStatus); break;
      case 1:
      case 4: view->UpdateServer(serverStatus, monitorsStatus); break;
      default: break;
    }
  }
  return 1;
}

int KVX_SideBar::ClearViews() {
  for (auto* item = m_views.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Clear();
  return 1;
}

// The position counts along the list and is not the view's id. Returns null when the list has no
// item there.
KVX_MultiView* KVX_SideBar::GetView(uint32_t position) const {
  KVX_MultiView* view = nullptr;
  return m_views.GetItemByPos(position, &view) ? view : nullptr;
}
