/*
 * Shows the server's disk space monitors in two side bar panes: one sums the free space of the
 * enabled monitors into a label, the other lists the monitors in a tree. Both take their data from
 * the status objects passed to UpdateServer. The list pane rebuilds its rows when the status id
 * differs from the one it kept, and otherwise refreshes them in place. Menu commands go to the
 * server through the window's interface and leave the rows alone, so their effect appears with a
 * later update. The monitor id stored in a row links it to both the status objects and the
 * commands.
 */
#include "qvconsole/sidebar/KVX_MultiViewMonitors.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Volumes.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_SpaceMonChartDlg.h"
#include "libtrestleui/KVX_SpaceMonDlg.h"
#include "qvconsole/dialogs/KVX_ClnDialogs.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"

namespace {

const char* const kTreeStyle =
    "QTreeWidget { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0.0 #b0c8d8, stop: 0.06 #dae8f4, stop: 0.87 #dae8f4, stop: 1.0 #b0c8d8); }";

QVBoxLayout* PaneLayout(QWidget* pane, QWidget* content) {
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content, 1);
  return layout;
}

// The monitor's child of a status object: the one after the previous match
// when it carries the id (the rows stand in the server's order), else a
// search by name.
KVX_ConfigObj* FindMonitor(KVX_ConfigObj* monitorsStatus, uint32_t id, KVX_Field** hint) {
  // Children are named by their decimal id. The largest, 4294967295, needs 10 digits and the
  // terminator, so 16 bytes are enough.
  char name[16];
  snprintf(name, sizeof(name), "%" PRIu32, id);
  KVX_Field* field = *hint;
  // With rows 3, 5, 9 and children 3, 9, row 3 matches and moves the hint to 9. Row 5 fails the
  // comparison, the search finds nothing and the hint becomes null; row 9 is then found by name. A
  // miss costs a search but never yields a wrong monitor.
  if (field == nullptr || field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), name) != 0) {
    KVX_ConfigObj* node = nullptr;
    monitorsStatus->GetConfigObj(name, &node);
    field = node;
  }
  *hint = field != nullptr ? field->GetNext() : nullptr;
  // The cast holds on both paths: the hint was checked to be a node, and the search yields a
  // KVX_ConfigObj or null.
  return static_cast<KVX_ConfigObj*>(field);
}

}  // namespace

KVX_DiskSpaceLabel::KVX_DiskSpaceLabel(KVX_MultiViewSpace* pane, const char* title, uint32_t level, uint32_t lines,
                                       uint32_t maxChars)
    : KVX_DataLabelEx(pane, title, level, lines, maxChars), m_pane(pane) {}

void KVX_DiskSpaceLabel::BuildMenu(QMenu* menu) {
  QAction* action = menu->addAction(QIcon(":/images/chart_16px.png"), "View Disk Space Monitors ...");
  connect(action, &QAction::triggered, m_pane, &KVX_MultiViewSpace::ViewMonitors);
}

void KVX_DiskSpaceLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  Q_UNUSED(event);
  m_pane->ViewMonitors();
}

void KVX_DiskSpaceLabel::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  BuildMenu(&menu);
  menu.exec(event->globalPos());
}

KVX_MultiViewSpace::KVX_MultiViewSpace(KVX_MultiView* pane) : KVX_MultiViewTool(pane), m_window(pane->GetWindow()) {
  m_label = new KVX_DiskSpaceLabel(this, "Free Disk Space", 0, 3, 0xFFFFFFFFu);
  PaneLayout(this, m_label);
}

KVX_MultiViewSpace::~KVX_MultiViewSpace() = default;

int KVX_MultiViewSpace::Init() { return 1; }

int KVX_MultiViewSpace::Clear() {
  m_label->SetValueString(7, "---");
  m_label->GetStats()->SetStatsString("Disconnected");
  return 1;
}

// Adds up the enabled monitors and shows the most serious report status among them. A null
// monitorsStatus skips the loop and ends in the text for no active monitors.
int KVX_MultiViewSpace::UpdateServer(KVX_ConfigObj* serverStatus, KVX_ConfigObj* monitorsStatus) {
  Q_UNUSED(serverStatus);
  uint32_t count = 0;
  uint64_t totalSum = 0, freeSum = 0, usedSum = 0;
  int warning = 0, error = 0;
  std::set<uint64_t> devices;
  for (KVX_Field* field = monitorsStatus != nullptr ? monitorsStatus->GetHead() : nullptr; field != nullptr;
       field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    auto* monitor = static_cast<KVX_ConfigObj*>(field);
    int enabled = 0;
    // A monitor that has no "Enabled" field is treated as disabled.
    if (!monitor->GetField("Enabled", &enabled) || enabled == 0) continue;
    // When "Used" is absent it is derived from the other two, held at 0 if free exceeds total,
    // because the unsigned subtraction would otherwise wrap to a huge number.
    uint64_t total = 0, free = 0, used = 0;
    uint32_t repStatus = 7;
    monitor->GetField("Total", &total);
    monitor->GetField("Free", &free);
    // Free is what users may still write; the blocks kept for root are
    // neither used nor free, as df counts them.
    if (!monitor->GetField("Used", &used)) used = total > free ? total - free : 0;
    monitor->GetField("RepStatus", &repStatus);
    // Counting and the status flags come before the device check, so a second monitor on the same
    // file system can still raise a warning or error although its sizes are left out.
    ++count;
    if (repStatus == 4) warning = 1;
    if (repStatus == 5) error = 1;
    // A file system watched by several monitors counts once (a server
    // that names no device counts each).
    uint64_t device = 0;
    // insert reports false in second for a device already in the set. Two monitors on one device
    // of 100 GB thus give a total of 100 GB, not 200. Device 0 never enters the set, so such
    // monitors are all added.
    if (monitor->GetField("Device", &device) && device != 0 && !devices.insert(device).second) continue;
    totalSum += total;
    freeSum += free;
    usedSum += used;
  }
  // Enabled monitors whose totals add up to 0 also take the else branch, so no percentage is
  // worked out from empty sums.
  if (count != 0 && totalSum != 0) {
    char freeText[64], totalText[64];
    KVX_FormatSize(freeSum, freeText, sizeof(freeText));
    KVX_FormatSize(totalSum, totalText, sizeof(totalText));
    // Error outranks warning: with one monitor at status 4 and another at 5, the label gets level
    // 5.
    m_label->SetValueString(error ? 5 : (warning ? 4 : 7), "%s", freeText);
    // The percent the monitors window, its chart and df show.
    m_label->GetStats()->SetStatsString("Total: %s - Free: %.1f %c", totalText,
                                        static_cast<double>(KVX_DiskFreePercent(usedSum, freeSum)), '%');
  } else {
    m_label->SetValueString(7, "---");
    m_label->GetStats()->SetStatsString("No Active Disk Space Monitors");
  }
  return 1;
}

void KVX_MultiViewSpace::ViewMonitors() {
  if (m_window != nullptr) m_window->ManageSpaceMonitors();
}

KVX_MonitorsViewWidget::KVX_MonitorsViewWidget(KVX_MultiViewMonitors* pane, QWidget* parent)
    : QTreeWidget(parent), m_pane(pane) { KVX_ShowTextsVisibly(this); }

void KVX_MonitorsViewWidget::contextMenuEvent(QContextMenuEvent* event) { m_pane->ShowMenu(event->globalPos()); }

void KVX_MonitorsViewWidget::SetEmptyText(const QString& text) {
  // FillMonitorsList sets the same text on each rebuild; the early return saves a needless
  // repaint.
  if (text == m_emptyText) return;
  m_emptyText = text;
  viewport()->update();
}

// The base class paints first, so the text lands on top of the finished background. The painter
// must open on the viewport, since that is the widget a scroll area paints during this event.
void KVX_MonitorsViewWidget::paintEvent(QPaintEvent* event) {
  QTreeWidget::paintEvent(event);
  if (topLevelItemCount() != 0 || m_emptyText.isEmpty()) return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
  painter.drawText(viewport()->rect().adjusted(6, 6, -6, -6), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   m_emptyText);
}

const char* KVX_MultiViewMonitors::GetStatusIcon(uint32_t repStatus) {
  switch (repStatus) {
    case 1: return ":/images/ready_16px.png";
    case 4: return ":/images/warning_16px.png";
    case 5: return ":/images/error_16px.png";
    default: return ":/images/idle_16px.png";
  }
}

KVX_MultiViewMonitors::KVX_MultiViewMonitors(KVX_MultiView* pane)
    : KVX_MultiViewTool(pane),
      m_window(pane->GetWindow()),
      m_config(pane->GetWindow() != nullptr ? pane->GetWindow()->GetProductConfig() : nullptr) {
  m_tree = new KVX_MonitorsViewWidget(this, this);
  m_tree->setStyleSheet(kTreeStyle);
  m_tree->setRootIsDecorated(false);
  m_tree->setUniformRowHeights(true);
  // Rows must keep the server's order: FindMonitor's hint depends on it for speed, and moving a
  // monitor up or down would mean nothing in a sorted list.
  m_tree->setSortingEnabled(false);
  m_tree->setItemsExpandable(false);
  m_tree->setAllColumnsShowFocus(true);
  m_tree->setIconSize(QSize(16, 16));
  m_tree->header()->setSectionsMovable(false);
  m_tree->setColumnCount(4);
  m_tree->setHeaderLabels({"", "Disk", "Total", "Free"});
  m_tree->setColumnWidth(0, 24);
  m_tree->setColumnWidth(1, 64);
  m_tree->setColumnWidth(2, 72);
  m_tree->setColumnWidth(3, 20);
  // The last column takes up the remaining width, so the 20 set for "Free" is only a starting
  // value.
  m_tree->header()->setStretchLastSection(true);
  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KVX_MultiViewMonitors::MonitorClicked);
  PaneLayout(this, m_tree);
}

KVX_MultiViewMonitors::~KVX_MultiViewMonitors() = default;

int KVX_MultiViewMonitors::Init() { return 1; }

int KVX_MultiViewMonitors::Clear() {
  // A new connection's first poll rebuilds the list even when the server's
  // monitor list did not change meanwhile.
  m_lastStatusId = 0xFFFFFFFFu;
  return ClearTree();
}

// Removes the empty text as well, so a disconnected pane stays blank and does not claim that the
// server has no monitors.
int KVX_MultiViewMonitors::ClearTree() {
  m_tree->clear();
  m_tree->SetEmptyText(QString());
  return 1;
}

int KVX_MultiViewMonitors::UpdateServer(KVX_ConfigObj* serverStatus, KVX_ConfigObj* monitorsStatus) {
  uint32_t statusId = 0;
  if (serverStatus != nullptr) serverStatus->GetField("MonitorsStatusId", &statusId);
  // An empty object takes the place of a null one, so the fill and refresh methods need no null
  // checks of their own.
  KVX_ConfigObj empty("MonitorsStatus");
  KVX_ConfigObj* monitors = monitorsStatus != nullptr ? monitorsStatus : &empty;
  // If the kept id is 4, another 4 refreshes the rows and a 5 rebuilds them. The kept id starts as
  // 0xFFFFFFFF, so the first update with any other id fills the list.
  if (statusId == m_lastStatusId)
    UpdateMonitorsList(monitors);
  else
    FillMonitorsList(monitors);
  m_lastStatusId = statusId;
  return 1;
}

// Clearing the tree also drops the current row and the selection, which is why an unchanged id
// goes to UpdateMonitorsList instead.
int KVX_MultiViewMonitors::FillMonitorsList(KVX_ConfigObj* monitorsStatus) {
  m_tree->clear();
  char path[4096];
  for (KVX_Field* field = monitorsStatus->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    auto* monitor = static_cast<KVX_ConfigObj*>(field);
    uint32_t id = 0;
    // The buffer is shared by all passes; without this reset a monitor lacking a path could show
    // the previous monitor's.
    path[0] = 0;
    monitor->GetField("Id", &id);
    monitor->GetField("Path", path, sizeof(path));
    auto* item = new QTreeWidgetItem(m_tree);
    item->setText(1, QString::fromUtf8(path));
    // The 1 forces the icon to be set. A new item's stored status reads as 0, so a monitor
    // reporting 0 would otherwise look unchanged and get no icon.
    UpdateMonitorItem(item, monitor, 1);
    item->setData(0, Qt::UserRole, id);
  }
  // A server without monitors (a fresh one) shows how to add one.
  m_tree->SetEmptyText(QStringLiteral("No disk space monitors on this server.\nRight-click to add one."));
  return 1;
}

// Walks the rows, not the monitors: a monitor without a row is not added, and a row whose monitor
// is gone keeps its last values until the next rebuild.
int KVX_MultiViewMonitors::UpdateMonitorsList(KVX_ConfigObj* monitorsStatus) {
  KVX_Field* hint = monitorsStatus->GetHead();
  const int rows = m_tree->topLevelItemCount();
  for (int k = 0; k < rows; ++k) {
    QTreeWidgetItem* item = m_tree->topLevelItem(k);
    KVX_ConfigObj* monitor = FindMonitor(monitorsStatus, item->data(0, Qt::UserRole).toUInt(), &hint);
    if (monitor != nullptr) UpdateMonitorItem(item, monitor, 0);
  }
  return 1;
}

int KVX_MultiViewMonitors::UpdateMonitorItem(QTreeWidgetItem* item, KVX_ConfigObj* monitor, int newItem) {
  // These starting values lead to dashes for the sizes and to the idle icon.
  uint32_t status = 10, repStatus = 7;
  monitor->GetField("Status", &status);
  monitor->GetField("RepStatus", &repStatus);
  if (status == 1) {
    uint64_t total = 0, free = 0;
    char text[64];
    monitor->GetField("Total", &total);
    monitor->GetField("Free", &free);
    // fromLatin1 copies the characters, so the next line can reuse the same buffer.
    item->setText(2, QString::fromLatin1(KVX_FormatSize(total, text, sizeof(text))));
    item->setText(3, QString::fromLatin1(KVX_FormatSize(free, text, sizeof(text))));
  } else {
    item->setText(2, QStringLiteral("--"));
    item->setText(3, QStringLiteral("--"));
  }
  // The status last shown is kept in column 1, so a row going from 4 to 4 stops here, while 4 to 5
  // loads the error icon. The sizes above are written in either case.
  if (!newItem && item->data(1, Qt::UserRole).toUInt() == repStatus) return 1;
  item->setIcon(0, QIcon(GetStatusIcon(repStatus)));
  item->setData(1, Qt::UserRole, repStatus);
  return 1;
}

void KVX_MultiViewMonitors::BuildMenu(QMenu* menu) {
  struct Entry {
    const char* text;
    const char* icon;
    void (KVX_MultiViewMonitors::*slot)();
  };
  static const Entry kEntries[] = {
      {"Add Monitor ...", ":/images/add_blue_16px.png", &KVX_MultiViewMonitors::AddMonitor},
      {nullptr, nullptr, nullptr},
      {"View Monitor ...", ":/images/chart_16px.png", &KVX_MultiViewMonitors::ViewMonitor},
      {"Edit Monitor ...", ":/images/options_16px.png", &KVX_MultiViewMonitors::EditMonitor},
      {nullptr, nullptr, nullptr},
      {"Move Monitor Up", ":/images/move_up_16px.png", &KVX_MultiViewMonitors::MoveMonitorUp},
      {"Move Monitor Down", ":/images/move_down_16px.png", &KVX_MultiViewMonitors::MoveMonitorDown},
      {nullptr, nullptr, nullptr},
      {"Delete Monitor", ":/images/close_16px.png", &KVX_MultiViewMonitors::DeleteMonitor},
      {"Delete All Monitors", nullptr, &KVX_MultiViewMonitors::DeleteAllMonitors},
  };
  // An entry without text becomes a separator, and one without an icon a plain text action. The
  // slot is a member pointer, so a new command needs only a table row and a matching method.
  for (const Entry& entry : kEntries) {
    if (entry.text == nullptr) {
      menu->addSeparator();
      continue;
    }
    QAction* action = entry.icon != nullptr ? menu->addAction(QIcon(entry.icon), entry.text)
                                            : menu->addAction(entry.text);
    connect(action, &QAction::triggered, this, entry.slot);
  }
}

void KVX_MultiViewMonitors::ShowMenu(const QPoint& globalPos) {
  QMenu menu(this);
  BuildMenu(&menu);
  menu.exec(globalPos);
}

// Qt can keep a current row that is not selected. Asking for both keeps edit, move and delete from
// acting on a row the user does not see highlighted. On 0 the id is left untouched.
int KVX_MultiViewMonitors::SelectedMonitor(uint32_t* id) const {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (item == nullptr || !item->isSelected()) return 0;
  *id = item->data(0, Qt::UserRole).toUInt();
  return 1;
}

void KVX_MultiViewMonitors::MonitorClicked(QTreeWidgetItem* item, int column) {
  Q_UNUSED(item);
  Q_UNUSED(column);
  // The double click has already made its row the current one, which is the row ViewMonitor reads.
  ViewMonitor();
}

// The sequences below take no update lock: the window's polls go on while
// their dialogs are open, and a failed poll may end the connection
// meanwhile. So each reads the interface anew after a dialog and ends
// quietly without one.

void KVX_MultiViewMonitors::AddMonitor() {
  if (m_window == nullptr || !m_window->CheckConnected()) return;
  KVX_SpaceMon monitor;
  KVX_SpaceMonDlg dialog(this, m_config);
  dialog.FillDialog(&monitor);
  // Both must succeed before anything is sent: the dialog has to end with 1, and UpdateMonitor has
  // to accept its entries.
  if (KVX_DialogRunner::Run(dialog) != 1 || !dialog.UpdateMonitor(&monitor)) return;
  KVX_QuorvellaInterface* connection = m_window->GetInterface();
  if (connection != nullptr) connection->AddSpaceMonitor(&monitor);
}

// Unlike the changing commands, this one is content with the current row, selected or not, and
// returns quietly without a connection. The monitor is fetched before the dialog is built, so a
// failed read opens no chart.
void KVX_MultiViewMonitors::ViewMonitor() {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (item == nullptr || m_window == nullptr) return;
  const uint32_t id = item->data(0, Qt::UserRole).toUInt();
  KVX_QuorvellaInterface* connection = m_window->GetInterface();
  if (connection == nullptr) return;
  KVX_SpaceMon monitor;
  if (!connection->GetSpaceMonitor(id, 1, &monitor)) return;
  KVX_SpaceMonChartDlg dialog(this, m_config, &monitor);
  if (dialog.FillDialog()) KVX_DialogRunner::Run(dialog);
}

void KVX_MultiViewMonitors::EditMonitor() {
  // The id is read once, before the dialog opens. An update may rebuild the list and drop the
  // selection meanwhile, yet the save below still goes to the monitor that was edited.
  uint32_t id = 0;
  if (!SelectedMonitor(&id) || m_window == nullptr || !m_window->CheckConnected()) return;
  KVX_SpaceMon monitor;
  if (!m_window->GetInterface()->GetSpaceMonitor(id, 0, &monitor)) return;
  KVX_SpaceMonDlg dialog(this, m_config);
  dialog.FillDialog(&monitor);
  if (KVX_DialogRunner::Run(dialog) != 1 || !dialog.UpdateMonitor(&monitor)) return;
  KVX_QuorvellaInterface* connection = m_window->GetInterface();
  if (connection != nullptr && !connection->SetSpaceMonitor(id, &monitor))
    KVX_ClnTellChangeRefused(this, "The space monitor was not saved", connection);
}

// No dialog runs here, so one read of the interface is enough. If the server refuses, the kept
// status id stays and no rebuild is forced.
int KVX_MultiViewMonitors::MoveMonitor(int up) {
  uint32_t id = 0;
  if (!SelectedMonitor(&id) || m_window == nullptr || !m_window->CheckConnected()) return 0;
  KVX_QuorvellaInterface* connection = m_window->GetInterface();
  if (!(up ? connection->MoveSpaceMonitorUp(id) : connection->MoveSpaceMonitorDown(id))) return 0;
  // A move leaves the server's change counter as it was: the next poll
  // rebuilds the list in the new order only this way.
  m_lastStatusId = 0xFFFFFFFFu;
  return 1;
}

void KVX_MultiViewMonitors::MoveMonitorUp() { MoveMonitor(1); }

void KVX_MultiViewMonitors::MoveMonitorDown() { MoveMonitor(0); }

// Sends the deletion at once, without the question DeleteAllMonitors asks. The row is not removed
// here; it goes when the list is next rebuilt.
void KVX_MultiViewMonitors::DeleteMonitor() {
  uint32_t id = 0;
  if (!SelectedMonitor(&id) || m_window == nullptr || !m_window->CheckConnected()) return;
  m_window->GetInterface()->DeleteSpaceMonitor(id);
}

void KVX_MultiViewMonitors::DeleteAllMonitors() {
  if (m_window == nullptr || !m_window->CheckConnected()) return;
  // Any answer other than Yes ends the command, including closing the box.
  if (KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                            "Are you sure you want to delete all monitors?", QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  KVX_QuorvellaInterface* connection = m_window->GetInterface();
  if (connection != nullptr) connection->DeleteAllSpaceMonitors();
}
