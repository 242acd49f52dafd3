/*
 * Shows the server's disk space monitors as rows and keeps them current with a one-second timer. A
 * full fill rebuilds the rows from the monitor list, while a tick normally just updates the
 * existing rows from a status object, matched by the id stored in the row. When the link is lost
 * the rows are blanked and a flag makes the next tick with a link do a full fill instead. The
 * slots that change monitors send the change and then fill the list again. A fill deletes the old
 * row items, so pointers to them must not be kept across it.
 */
#include "qvconsole/dialogs/KVX_SpaceMonitorsDlg.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QTimerEvent>
#include <algorithm>
#include <cstdio>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_SpaceMonChartDlg.h"
#include "libtrestleui/KVX_SpaceMonDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_NetWaitPump.h"

namespace {

// The icons are built on the first call, not at program start, because Qt needs its application
// object for pixmaps. Codes other than 1, 4 and 5, such as the 0 passed when the link is lost, get
// the idle icon.
const QIcon& RepStatusIcon(uint32_t repStatus) {
  static const QIcon ready(":/images/ready_16px.png");
  static const QIcon warning(":/images/warning_16px.png");
  static const QIcon error(":/images/error_16px.png");
  static const QIcon idle(":/images/idle_16px.png");
  switch (repStatus) {
    case 1: return ready;
    case 4: return warning;
    case 5: return error;
    default: return idle;
  }
}

// The Status cell: the server's text, or for a monitor that reported
// nothing the word for its state (a healthy monitor says so).
QString StatusText(uint32_t repStatus, const char* text) {
  // The server's own text wins whatever the code is; the words below stand in for a null or empty
  // one. Status 4 without text gives "Warning", status 7 an empty cell.
  if (text != nullptr && text[0] != 0) return QString::fromUtf8(text);
  switch (repStatus) {
    case 1: return "OK";
    case 4: return "Warning";
    case 5: return "Error";
    default: return QString();
  }
}

QString SizeText(uint64_t bytes) {
  char text[64] = {};
  return QString::fromUtf8(KVX_FormatSize(bytes, text, sizeof(text)));
}

QString PercentText(double percent) {
  char text[64] = {};
  // One decimal and a blank before the sign: 42.26 becomes "42.3 %". The sign is passed as an
  // argument because a lone one in the format would start a conversion.
  snprintf(text, sizeof(text), "%.1f %c", percent, '%');
  return QString::fromLatin1(text);
}

// The percentage comes as text so that a caller can pass "--" while the three sizes are known.
void SetSizes(QTreeWidgetItem* item, uint64_t total, uint64_t used, uint64_t free, const QString& percent) {
  item->setText(3, SizeText(total));
  item->setText(4, SizeText(used));
  item->setText(5, SizeText(free));
  item->setText(6, percent);
}

// Covers the same columns 3 to 6 that SetSizes writes, so the two have to change together.
void ClearSizes(QTreeWidgetItem* item) {
  for (int column = 3; column <= 6; ++column) item->setText(column, "--");
}

}  // namespace

KVX_SpaceMonitorsDlg::KVX_SpaceMonitorsDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* /*user*/,
                                           KVX_ConfigObj* /*options*/, const char* /*configName*/,
                                           KVX_QuorvellaInterface* iface, const char* /*hostName*/)
    : QDialog(parent), m_config(config), m_link(iface) {
  Qt::WindowFlags flags = windowFlags() | Qt::WindowMaximizeButtonHint;
  if (parent == nullptr) flags |= Qt::WindowMinimizeButtonHint;
  setWindowFlags(flags);
  setLayout(&m_layout);
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle("Disk Space Monitors");
  setMinimumSize(720, 380);
  resize(720, 380);

  m_status = KVX_ClnAddStatusLabel(this, &m_layout, 7, "No Active Disk Space Monitors");

  InitMonitorsView();

  KVX_ClnAddRule(this, &m_layout);

  auto* buttons = new QHBoxLayout();
  KVX_ClnAddEditButtons(this, buttons, &m_add, &m_edit, &m_delete);
  m_enableAll = new KVX_ToolButton(this, 68, "Enable All");
  m_disableAll = new KVX_ToolButton(this, 68, "Disable All");
  m_close = new KVX_ToolButton(this, 60, "Close");
  for (KVX_ToolButton* button : {m_enableAll, m_disableAll, m_close}) button->setFixedHeight(24);
  connect(m_add, &QToolButton::clicked, this, &KVX_SpaceMonitorsDlg::AddMonitor);
  connect(m_edit, &QToolButton::clicked, this, &KVX_SpaceMonitorsDlg::EditMonitor);
  connect(m_delete, &QToolButton::clicked, this, &KVX_SpaceMonitorsDlg::DeleteMonitor);
  connect(m_enableAll, &QToolButton::clicked, this, &KVX_SpaceMonitorsDlg::EnableAllMonitors);
  connect(m_disableAll, &QToolButton::clicked, this, &KVX_SpaceMonitorsDlg::DisableAllMonitors);
  connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
  buttons->addStretch();
  buttons->addWidget(m_enableAll);
  buttons->addWidget(m_disableAll);
  buttons->addStretch();
  buttons->addWidget(m_close);
  m_layout.addLayout(buttons);
  m_close->setFocus();
}

KVX_SpaceMonitorsDlg::~KVX_SpaceMonitorsDlg() {
  if (m_timerId != -1) killTimer(m_timerId);
}

// Rows carry two hidden values beside their texts, both under Qt::UserRole: the monitor id on
// column 0 and the last shown status code on column 1. Column 0 has no title because it shows just
// the icon.
void KVX_SpaceMonitorsDlg::InitMonitorsView() {
  m_monitors = new KVX_ClnListView(this, [this](QContextMenuEvent* event) { ContextMenuEvent(event); });
  KVX_ClnInitListView(m_monitors, "QTreeWidget");
  m_monitors->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_monitors->setColumnCount(7);
  m_monitors->setHeaderLabels({QString(), "Path", "Status", "Total", "Used", "Free", "Free (%)"});
  const int widths[] = {24, 100, 100, 90, 90, 90, 90};
  for (int column = 0; column < 7; ++column) m_monitors->setColumnWidth(column, widths[column]);
  connect(m_monitors, &QTreeWidget::itemDoubleClicked, this, &KVX_SpaceMonitorsDlg::ItemDoubleClicked);
  m_layout.addWidget(m_monitors);
}

// The timer starts only after a successful first fill, so a dialog whose fill failed gets no ticks
// and the caller learns of it from the 0.
int KVX_SpaceMonitorsDlg::FillDialog() {
  if (!FillMonitorsList()) return 0;
  m_timerId = startTimer(1000);
  return 1;
}

// The worst state wins: with 2 errors and 3 warnings the line reads "2 Disk Space Monitoring
// Errors" and the warnings are not mentioned. The plural s is left out for exactly 1.
void KVX_SpaceMonitorsDlg::UpdateStatusLine(long errors, long warnings, long active) {
  if (errors > 0)
    m_status->SetStatusStringEx(5, "%ld Disk Space Monitoring Error%s", errors, errors == 1 ? "" : "s");
  else if (warnings > 0)
    m_status->SetStatusStringEx(4, "%ld Disk Space Monitoring Warning%s", warnings, warnings == 1 ? "" : "s");
  else if (active > 0)
    m_status->SetStatusStringEx(3, "%ld Active Disk Space Monitor%s", active, active == 1 ? "" : "s");
  else
    m_status->SetStatusString(7, "No Active Disk Space Monitors");
}

int KVX_SpaceMonitorsDlg::FillMonitorsList() {
  KVX_QuorvellaInterface* iface = m_link.Get();
  KVX_SpaceMonList monitors;
  if (iface == nullptr) {
    // Before the timer runs this is the opening fill, and the 0 is enough for the caller; later
    // the rows are already on screen and have to show the loss.
    if (m_timerId != -1) ShowLinkLost();
    return 0;
  }
  m_monitors->clear();
  if (!iface->GetSpaceMonitorList(&monitors, 1)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get disk space monitor list");
    return 0;
  }
  return FillMonitorsFromList(&monitors);
}

// Keeps the paths and ids and blanks the rest, so the user still sees which monitors there were.
// The flag stays set until FillMonitorsFromList runs, so a fill that fails after a loss is tried
// again on the next tick.
void KVX_SpaceMonitorsDlg::ShowLinkLost() {
  m_linkLost = 1;
  for (int row = 0; row < m_monitors->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = m_monitors->topLevelItem(row);
    item->setIcon(0, RepStatusIcon(0));
    item->setData(1, Qt::UserRole, QVariant());
    for (int column = 2; column <= 6; ++column) item->setText(column, "--");
  }
  m_status->SetStatusString(5, "Connection to Quorvella Server lost");
}

int KVX_SpaceMonitorsDlg::FillMonitorsFromList(const KVX_SpaceMonList* monitors) {
  m_monitors->clear();
  m_linkLost = 0;
  long errors = 0, warnings = 0, active = 0;
  for (auto* entry = monitors->GetHead(); entry != nullptr; entry = entry->GetNext()) {
    const KVX_SpaceMon* monitor = entry->GetPayload();
    auto* item = new QTreeWidgetItem(m_monitors);
    item->setIcon(0, RepStatusIcon(monitor->GetRepStatus()));
    item->setData(0, Qt::UserRole, QVariant(static_cast<qulonglong>(monitor->GetMonitorId())));
    item->setText(1, QString::fromUtf8(monitor->GetPath()));
    item->setData(1, Qt::UserRole, QVariant(static_cast<qulonglong>(monitor->GetRepStatus())));
    item->setText(2, StatusText(monitor->GetRepStatus(), monitor->GetStatusString()));
    if (monitor->GetStatus() == 1) {
      // A disabled monitor or a total of 0 gets "--" in place of a percentage, while its sizes are
      // still written.
      const bool percent = monitor->IsEnabled() && monitor->GetTotalDiskSpace() != 0;
      SetSizes(item, monitor->GetTotalDiskSpace(), monitor->GetUsedDiskSpace(), monitor->GetFreeDiskSpace(),
               percent ? PercentText(monitor->GetFreeSpacePercent()) : QString("--"));
    } else {
      ClearSizes(item);
    }
    if (monitor->GetRepStatus() == 4) ++warnings;
    if (monitor->GetRepStatus() == 5) ++errors;
    if (monitor->IsEnabled()) ++active;
  }
  // The paths decide their column's width, never below its first one.
  m_monitors->resizeColumnToContents(1);
  if (m_monitors->columnWidth(1) < 100) m_monitors->setColumnWidth(1, 100);
  UpdateStatusLine(errors, warnings, active);
  return 1;
}

int KVX_SpaceMonitorsDlg::UpdateMonitorsList() {
  KVX_QuorvellaInterface* iface = m_link.Get();
  KVX_ConfigObj* status = nullptr;
  if (iface == nullptr) {
    ShowLinkLost();
    return 0;
  }
  // Back after a loss: monitors may have come or gone meanwhile.
  if (m_linkLost) return FillMonitorsList();
  if (!iface->GetSpaceMonitorsStatusObj(&status) || status == nullptr) {
    // The caller of GetSpaceMonitorsStatusObj has to release the object, so this is done on the
    // failure path too in case one was set.
    if (status != nullptr) status->Destroy();
    // Asks the link again, since the call may have failed because the connection went away during
    // it. If the link is still there, the rows keep their last values until a later tick.
    if (m_link.Get() == nullptr) ShowLinkLost();
    return 0;
  }
  UpdateMonitorsFromStatus(status);
  status->Destroy();
  return 1;
}

// Goes by the rows, not by the status object: a monitor without an entry keeps its row unchanged
// and is not counted, and a monitor with no row yet appears only at the next full fill.
int KVX_SpaceMonitorsDlg::UpdateMonitorsFromStatus(const KVX_ConfigObj* status) {
  long errors = 0, warnings = 0, active = 0;
  for (int row = 0; row < m_monitors->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = m_monitors->topLevelItem(row);
    char name[32];
    // Entries in the status object are looked up by the decimal id, so monitor 12 is found under
    // "12".
    snprintf(name, sizeof(name), "%lu", static_cast<unsigned long>(KVX_ClnRowId(item)));
    KVX_ConfigObj* monitor = nullptr;
    if (!status->GetConfigObj(name, &monitor) || monitor == nullptr) continue;
    // These values hold when a field is missing: state 10 is not 1, so the sizes become "--", and
    // status 7 counts neither as a warning nor as an error.
    uint32_t state = 10, repStatus = 7;
    char repString[260] = {};
    monitor->GetField("Status", &state);
    monitor->GetField("RepStatus", &repStatus);
    monitor->GetField("RepString", repString, sizeof(repString));
    if (item->data(1, Qt::UserRole).toULongLong() != repStatus) {
      item->setIcon(0, RepStatusIcon(repStatus));
      item->setText(2, StatusText(repStatus, repString));
      item->setData(1, Qt::UserRole, QVariant(static_cast<qulonglong>(repStatus)));
    }
    if (state == 1) {
      // The sizes are unsigned, so free is capped at total when used is worked out: a total of 100
      // with 120 free gives 0 used instead of wrapping round to a huge number.
      uint64_t total = 0, free = 0, used = 0;
      double percent = 0;
      monitor->GetField("Total", &total);
      monitor->GetField("Free", &free);
      // A server that sends no used size counted it as total - free.
      if (!monitor->GetField("Used", &used)) used = total - std::min(free, total);
      monitor->GetField("Percent", &percent);
      SetSizes(item, total, used, free, PercentText(percent));
      ++active;
    } else {
      ClearSizes(item);
    }
    if (repStatus == 4) ++warnings;
    if (repStatus == 5) ++errors;
  }
  UpdateStatusLine(errors, warnings, active);
  return 1;
}

// The skip protects the rows as well: a full fill in the middle of another method's server call
// would delete items that method may still be walking through.
void KVX_SpaceMonitorsDlg::timerEvent(QTimerEvent* event) {
  // A tick that comes while a call waits on the server is skipped.
  if (event->timerId() == m_timerId && !KVX_NetWaitPump::IsWaiting()) UpdateMonitorsList();
}

// With extended selection the current row can be deselected, for example by a Ctrl click, so being
// current is not enough.
QTreeWidgetItem* KVX_SpaceMonitorsDlg::SelectedMonitor() const {
  QTreeWidgetItem* item = m_monitors->currentItem();
  return item != nullptr && item->isSelected() ? item : nullptr;
}

// Gives the rows from top to bottom, whatever order the user picked them in.
QList<QTreeWidgetItem*> KVX_SpaceMonitorsDlg::SelectedMonitors() const {
  QList<QTreeWidgetItem*> items;
  for (int row = 0; row < m_monitors->topLevelItemCount(); ++row)
    if (m_monitors->topLevelItem(row)->isSelected()) items.append(m_monitors->topLevelItem(row));
  return items;
}

void KVX_SpaceMonitorsDlg::ContextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QIcon(":/images/plus_16px.png"), "Add Disk Space Monitor ...", this,
                 &KVX_SpaceMonitorsDlg::AddMonitor);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/chart_16px.png"), "View Disk Space Monitor ...", this,
                 &KVX_SpaceMonitorsDlg::ViewMonitor);
  menu.addAction(QIcon(":/images/options_16px.png"), "Edit Disk Space Monitor ...", this,
                 &KVX_SpaceMonitorsDlg::EditMonitor);
  menu.addSeparator();
  menu.addAction("Enable Monitor", this, &KVX_SpaceMonitorsDlg::EnableMonitor);
  menu.addAction("Disable Monitor", this, &KVX_SpaceMonitorsDlg::DisableMonitor);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/close_16px.png"), "Delete Monitor", this, &KVX_SpaceMonitorsDlg::DeleteMonitor);
  menu.exec(event->globalPos());
}

void KVX_SpaceMonitorsDlg::ItemDoubleClicked(QTreeWidgetItem* /*item*/, int /*column*/) { ViewMonitor(); }

void KVX_SpaceMonitorsDlg::AddMonitor() {
  KVX_SpaceMon monitor;
  {
    KVX_SpaceMonDlg dialog(this, m_config);
    dialog.FillDialog(&monitor);
    // The same dialog runs again when the server cannot be reached, so the input is not lost;
    // cancelling it ends the loop.
    do {
      if (KVX_DialogRunner::Run(dialog) != 1 || !dialog.UpdateMonitor(&monitor)) return;
    } while (m_link.ForChange(this, "The space monitor was not added") == nullptr);
  }
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (iface != nullptr && iface->AddSpaceMonitor(&monitor)) FillMonitorsList();
}

void KVX_SpaceMonitorsDlg::ViewMonitor() {
  QTreeWidgetItem* item = m_monitors->currentItem();
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (item == nullptr || iface == nullptr) return;
  KVX_SpaceMon monitor;
  if (!iface->GetSpaceMonitor(KVX_ClnRowId(item), 1, &monitor)) return;
  KVX_SpaceMonChartDlg dialog(this, m_config, &monitor);
  if (dialog.FillDialog()) KVX_DialogRunner::Run(dialog);
}

void KVX_SpaceMonitorsDlg::EditMonitor() {
  QTreeWidgetItem* item = SelectedMonitor();
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (item == nullptr || iface == nullptr) return;
  // Read before the dialog opens: ticks may go on behind it, and a full fill after a lost link
  // would delete the item.
  const uint32_t id = KVX_ClnRowId(item);
  KVX_SpaceMon monitor;
  if (!iface->GetSpaceMonitor(id, 0, &monitor)) return;
  {
    KVX_SpaceMonDlg dialog(this, m_config);
    dialog.FillDialog(&monitor);
    // A server that restarted meanwhile gets the monitor on a new
    // connection; one still away leaves the dialog open with it.
    do {
      if (KVX_DialogRunner::Run(dialog) != 1 || !dialog.UpdateMonitor(&monitor)) return;
    } while (m_link.ForChange(this, "The space monitor was not saved") == nullptr);
  }
  // The interface fetched at the top may belong to a connection that has since been replaced, so
  // it is asked for again.
  iface = m_link.Get();
  if (iface == nullptr) return;
  if (iface->SetSpaceMonitor(id, &monitor))
    FillMonitorsList();
  else
    KVX_ClnTellChangeRefused(this, "The space monitor was not saved", iface);
}

// Stops at the first refusal: with three rows and the second refused, the first is changed, the
// third is not tried and the list is not refilled here.
void KVX_SpaceMonitorsDlg::SetSelectedEnabled(uint32_t state) {
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (SelectedMonitor() == nullptr || iface == nullptr) return;
  for (QTreeWidgetItem* item : SelectedMonitors()) {
    const uint32_t id = KVX_ClnRowId(item);
    if (iface->EnableSpaceMonitor(id, state)) continue;
    if (state)
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SpaceMonitorsDlg::EnableMonitor: Cannot enable disk space monitor - %ld",
                 static_cast<long>(id));
    else
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SpaceMonitorsDlg::DisableMonitor: Cannot disable disk space monitor - %ld",
                 static_cast<long>(id));
    return;
  }
  FillMonitorsList();
}

void KVX_SpaceMonitorsDlg::EnableMonitor() { SetSelectedEnabled(1); }

void KVX_SpaceMonitorsDlg::DisableMonitor() { SetSelectedEnabled(0); }

// The fill runs even with no link; once the timer has started it then marks the rows as lost.
void KVX_SpaceMonitorsDlg::EnableAllMonitors() {
  uint32_t count = 0;
  if (KVX_QuorvellaInterface* iface = m_link.Get()) iface->EnableAllSpaceMonitors(1, &count);
  FillMonitorsList();
}

void KVX_SpaceMonitorsDlg::DisableAllMonitors() {
  uint32_t count = 0;
  if (KVX_QuorvellaInterface* iface = m_link.Get()) iface->EnableAllSpaceMonitors(0, &count);
  FillMonitorsList();
}

void KVX_SpaceMonitorsDlg::DeleteMonitor() {
  if (SelectedMonitor() == nullptr) return;
  if (KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning",
                            "Are you sure you want to delete selected monitors?", QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  // Taken after the question because the link may change while it is open; the selected rows are
  // read again below, as a fill in between would have replaced them.
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (iface == nullptr) return;
  for (QTreeWidgetItem* item : SelectedMonitors()) {
    const uint32_t id = KVX_ClnRowId(item);
    if (iface->DeleteSpaceMonitor(id)) continue;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SpaceMonitorsDlg::DeleteMonitor: cannot delete disk space monitor - %ld",
               static_cast<long>(id));
    return;
  }
  FillMonitorsList();
}

// Deletes without a question, unlike DeleteMonitor, and refills the list whether or not there was
// a link.
void KVX_SpaceMonitorsDlg::DeleteAllMonitors() {
  if (KVX_QuorvellaInterface* iface = m_link.Get()) iface->DeleteAllSpaceMonitors();
  FillMonitorsList();
}
