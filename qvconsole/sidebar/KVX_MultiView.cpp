/*
 * Builds a side bar pane whose content can be exchanged at run time. A choice in the header's menu
 * comes back to the pane as a mode number; the pane then deletes its content, creates the tool for
 * that mode and lets it load a configuration, if there is one, before Init. Polls, Clear and
 * saving go on to whichever tool is current, and the tool base class answers the optional calls a
 * tool does not override. One table, indexed by the mode, supplies the titles and icons of both
 * menu and header.
 */
#include "qvconsole/sidebar/KVX_MultiView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include "libplinth/KVX_ConfigObj.h"
#include "qvconsole/sidebar/KVX_MultiViewMonitors.h"
#include "qvconsole/sidebar/KVX_MultiViewStatus.h"

namespace {

struct ViewMode {
  const char* title;
  const char* icon;
  bool inMenu;
};

// The row index is the mode number, which SaveConfig writes as "ViewMode" and SetViewMode switches
// on. Inserting or moving a row would change the meaning of layouts already saved; Tasks therefore
// keeps row 2 although the menu leaves it out.
const ViewMode kModes[] = {
    {"Process Status", ":/images/options_16px.png", true},
    {"Disk Space Monitor", ":/images/chart_16px.png", true},
    {"Tasks", ":/images/morvlax_16px.png", false},
    {"System Status Monitor", ":/images/performance_16px.png", true},
    {"Disks and Network Shares", ":/images/hard_disk_16px.png", true},
    {"Disk Activity Monitor", ":/images/disk_activity_16px.png", true},
    {"Disk Transfer Rate", ":/images/disk_transfer_16px.png", true},
    {"Disk IOPS Monitor", ":/images/disk_iops_16px.png", true},
};
constexpr uint32_t kModeCount = sizeof(kModes) / sizeof(kModes[0]);

const char* const kViewButtonStyle =
    "QToolButton { border: 1px solid #88A4B8; border-radius: 2px; background-color: qlineargradient(x1: 0, y1: 0, "
    "x2: 0, y2: 1, stop: 0.0 #f8fdff, stop: 0.3 #d8dddf, stop: 0.7 #d8dddf, stop: 1.0 #f8fdff); } "
    "QToolButton:hover { background-color: #f4f8fd; } QToolButton::menu-indicator { background: none; }";

}  // namespace

// The mode is unsigned, so one comparison is enough: a -1 cast to uint32_t is 4294967295 and gets
// the fallback title.
const char* KVX_MultiView::GetViewModeTitle(uint32_t mode) { return mode < kModeCount ? kModes[mode].title : "INV View Mode"; }

const char* KVX_MultiView::GetViewModeIcon(uint32_t mode) {
  return mode < kModeCount ? kModes[mode].icon : ":/images/minus_16px.png";
}

KVX_MultiViewTool::KVX_MultiViewTool(KVX_MultiView* pane) : QWidget(pane), m_pane(pane) {}

KVX_MultiViewTool::~KVX_MultiViewTool() = default;

// The defaults return 1, so a tool with nothing to save does not turn the pane's SaveConfig into a
// failure.
int KVX_MultiViewTool::SaveConfig(KVX_ConfigObj* config) {
  Q_UNUSED(config);
  return 1;
}

int KVX_MultiViewTool::LoadConfig(KVX_ConfigObj* config) {
  Q_UNUSED(config);
  return 1;
}

int KVX_MultiViewTool::UpdateStatus(KVX_ConfigObj* serverStatus) {
  Q_UNUSED(serverStatus);
  return 1;
}

int KVX_MultiViewTool::UpdateServer(KVX_ConfigObj* serverStatus, KVX_ConfigObj* monitorsStatus) {
  Q_UNUSED(serverStatus);
  Q_UNUSED(monitorsStatus);
  return 1;
}

KVX_MultiViewHeader::KVX_MultiViewHeader(KVX_MultiView* pane) : QFrame(pane), m_pane(pane) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setFixedHeight(26);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* inner = new QFrame(this);
  inner->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  outer->addWidget(inner);

  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 3, 0);
  row->setSpacing(1);
  m_icon = new QLabel(inner);
  m_icon->setFixedWidth(20);
  m_icon->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_title = new QLabel(inner);
  m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_button = new QToolButton(inner);
  m_button->setFixedSize(20, 15);
  m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_button->setIcon(QIcon(":/images/menu_down_12px.png"));
  m_button->setIconSize(QSize(16, 12));
  m_button->setToolTip("Select View Type");
  m_button->setPopupMode(QToolButton::InstantPopup);
  m_button->setStyleSheet(kViewButtonStyle);
  row->addWidget(m_icon, 0);
  row->addWidget(m_title, 0);
  row->addWidget(m_button, 0);

  m_menu = new QMenu(this);
  for (uint32_t mode = 0; mode < kModeCount; ++mode) {
    if (!kModes[mode].inMenu) continue;
    QAction* action = m_menu->addAction(QIcon(kModes[mode].icon), kModes[mode].title);
    // The action carries its mode because menu position and mode differ: with Tasks skipped, the
    // third entry is mode 3, not 2.
    action->setData(static_cast<int>(mode));
  }
  m_button->setMenu(m_menu);
  connect(m_menu, &QMenu::triggered, this, &KVX_MultiViewHeader::ViewSelected);
}

KVX_MultiViewHeader::~KVX_MultiViewHeader() = default;

int KVX_MultiViewHeader::SetViewMode(uint32_t mode) {
  m_icon->setPixmap(QPixmap(KVX_MultiView::GetViewModeIcon(mode)));
  m_title->setText(KVX_MultiView::GetViewModeTitle(mode));
  return 1;
}

void KVX_MultiViewHeader::ViewSelected(QAction* action) {
  if (action == nullptr) return;
  // A null config makes SetViewMode skip LoadConfig, so a view picked by hand starts with its
  // defaults.
  m_pane->SetViewMode(static_cast<uint32_t>(action->data().toInt()), nullptr);
}

// The mode is only remembered here. The header stays blank and the pane has no content until
// SetViewMode is called.
KVX_MultiView::KVX_MultiView(QWidget* parent, KVX_QuorvellaCln* window, KVX_SideBar* sideBar, uint32_t mode)
    : QWidget(parent), m_window(window), m_sideBar(sideBar), m_mode(mode) {
  setMinimumWidth(140);
  // Below the side bar's share of 100 a pane's own content would raise its
  // minimum and the panes would no longer start with equal shares.
  setMinimumHeight(80);
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(4);
  m_header = new KVX_MultiViewHeader(this);
  m_layout->addWidget(m_header);
}

KVX_MultiView::~KVX_MultiView() {
  // Deleted here, the content goes while the pane's members still exist; left to the QWidget
  // destructor, it would go after them.
  delete m_content;
  m_content = nullptr;
}

int KVX_MultiView::SetViewMode(uint32_t mode, KVX_ConfigObj* config) {
  delete m_content;
  // The pointer must be null before the switch: an unknown mode assigns nothing, and the other
  // methods test it to see whether there is content. The unknown number still stays in m_mode and
  // is what SaveConfig writes.
  m_content = nullptr;
  m_mode = mode;
  m_header->SetViewMode(mode);
  switch (mode) {
    case 0: m_content = new KVX_MultiViewStatus(this); break;
    case 1: m_content = new KVX_MultiViewSpace(this); break;
    case 2: m_content = new KVX_MultiViewTasks(this); break;
    case 3: m_content = new KVX_MultiViewSystem(this); break;
    case 4: m_content = new KVX_MultiViewMonitors(this); break;
    case 5:
    case 6:
    // One class serves three modes; 5, 6 and 7 become its kinds 0, 1 and 2.
    case 7: m_content = new KVX_MultiViewDisk(this, mode - 5); break;
    default: return 0;
  }
  m_layout->addWidget(m_content, 1);
  // Loading comes before Init, so Init can already work with the saved settings.
  if (config != nullptr) m_content->LoadConfig(config);
  m_content->Init();
  return 1;
}

int KVX_MultiView::SaveConfig(KVX_ConfigObj* config) {
  if (config == nullptr) return 0;
  config->AddField("ViewMode", m_mode, 0);
  config->AddField("ViewWidth", width(), 0);
  config->AddField("ViewHeight", height(), 0);
  return m_content != nullptr ? m_content->SaveConfig(config) : 1;
}

int KVX_MultiView::Clear() { return m_content != nullptr ? m_content->Clear() : 0; }

int KVX_MultiView::UpdateStatus(KVX_ConfigObj* serverStatus) {
  return m_content != nullptr ? m_content->UpdateStatus(serverStatus) : 0;
}

int KVX_MultiView::UpdateServer(KVX_ConfigObj* serverStatus, KVX_ConfigObj* monitorsStatus) {
  return m_content != nullptr ? m_content->UpdateServer(serverStatus, monitorsStatus) : 0;
}
