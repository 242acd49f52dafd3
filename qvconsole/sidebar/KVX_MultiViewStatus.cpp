/*
 * Turns a server status object into text on side bar panes. Each constructor builds its list or
 * label once; after that an UpdateStatus call reads fields by name and overwrites what is shown,
 * so a pane's text is that of its latest call. The counters pane shows zeros when it gets no
 * status, while the system and disk panes show dashes and a loading line. Clear is a separate
 * state: blank counters, or dashes with "Disconnected". The tasks pane only sets up its list here
 * and takes no status.
 */
#include "qvconsole/sidebar/KVX_MultiViewStatus.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cinttypes>
#include <cstdio>

#include "libplinth/KVX_ConfigObj.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusList.h"

namespace {

const char* const kTreeStyle =
    "QTreeView { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0.0 #b0c8d8, stop: 0.06 #dae8f4, stop: 0.87 #dae8f4, stop: 1.0 #b0c8d8); }";

// The process rows: label, icon and the field of the server status shown.
struct StatusRow {
  const char* label;
  const char* icon;
  const char* field;
};

// The order is part of the contract: the index here is also the index in m_rows, kRunningRow
// points at the fifth entry, and UpdateStatus takes the last entry for the "Left Behind" tip. A
// new row needs kRowCount raised, and must go before the last one, with kRunningRow moved if it
// lands above "Running".
const StatusRow kRows[KVX_MultiViewStatus::kRowCount] = {
    {"Commands", ":/images/file_attr_16px.png", "CommandCount"},
    {"Reports", ":/images/file_attr_16px.png", "Reports"},
    {"Jobs", ":/images/file_attr_16px.png", "Jobs"},
    {"Tasks", ":/images/file_attr_16px.png", "TaskCount"},
    {"Running", ":/images/file_process_16px.png", "RunningTasks"},
    {"Pending", ":/images/file_pending_16px.png", "PendingTasks"},
    {"Completed", ":/images/file_ready_16px.png", "CompletedTasks"},
    {"Failed Tasks", ":/images/file_action_16px.png", "ErrorTasks"},
    {"Analysis Errors", ":/images/file_action_16px.png", "TotalErrors"},
    // Stopped runs whose threads the system still holds (the server's words
    // are the row's tip).
    {"Left Behind", ":/images/file_pending_16px.png", "RunsLeftBehind"},
};

// The row of "RunningTasks" in kRows.
constexpr int kRunningRow = 4;

const char* const kDiskTitles[3] = {"Disk Activity Monitor", "Disk Transfer Rate", "Disk IOPS Monitor"};

// The value starts at 0, so a null status reads as 0.
double ReadDouble(KVX_ConfigObj* status, const char* name) {
  double value = 0;
  if (status != nullptr) status->GetField(name, &value);
  return value;
}

// Constructing the layout with the pane installs it there, so callers may ignore the returned
// pointer. Zero margins and stretch 1 let the content fill the whole pane.
QVBoxLayout* PaneLayout(QWidget* pane, QWidget* content) {
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content, 1);
  return layout;
}

}  // namespace

KVX_SystemStatusLabel::KVX_SystemStatusLabel(KVX_MultiViewTool* pane, const char* title, uint32_t level,
                                             uint32_t lines, uint32_t maxChars)
    : KVX_DataLabelEx(pane, title, level, lines, maxChars), m_pane(pane) {}

// The base handler is deliberately not called, and the event is not ignored, so Qt does not pass
// the double click on to the parent widget either.
void KVX_SystemStatusLabel::mouseDoubleClickEvent(QMouseEvent* event) { Q_UNUSED(event); }

void KVX_SystemStatusLabel::contextMenuEvent(QContextMenuEvent* event) { Q_UNUSED(event); }

KVX_DiskStatusLabel::KVX_DiskStatusLabel(KVX_MultiViewTool* pane, const char* title, uint32_t level, uint32_t lines,
                                         uint32_t maxChars)
    : KVX_DataLabelEx(pane, title, level, lines, maxChars), m_pane(pane) {}

void KVX_DiskStatusLabel::mouseDoubleClickEvent(QMouseEvent* event) { Q_UNUSED(event); }

void KVX_DiskStatusLabel::contextMenuEvent(QContextMenuEvent* event) { Q_UNUSED(event); }

KVX_MultiViewStatus::KVX_MultiViewStatus(KVX_MultiView* pane) : KVX_MultiViewTool(pane) {
  m_list = new KVX_StatusList(this, 80, 1, "Status");
  m_list->setStyleSheet(kTreeStyle);
  m_list->setHeaderHidden(true);
  // The values are short numbers: a narrow side bar needs no sideways scrolling.
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // ClearTree and UpdateStatus use these pointers without a null check, so every row must be made
  // here and must stay in the list as long as the pane is used.
  for (int k = 0; k < kRowCount; ++k) m_rows[k] = m_list->AddStatusItem(kRows[k].icon, kRows[k].label);
  PaneLayout(this, m_list);
}

KVX_MultiViewStatus::~KVX_MultiViewStatus() = default;

int KVX_MultiViewStatus::Init() { return 1; }

int KVX_MultiViewStatus::Clear() { return ClearTree(); }

int KVX_MultiViewStatus::ClearTree() {
  // Only the text of column 2 goes; the rows with their icons and labels stay. A cleared pane is
  // therefore blank, unlike one updated with a null status, which shows "0" in each row.
  for (QTreeWidgetItem* row : m_rows) row->setText(2, QString());
  return 1;
}

int KVX_MultiViewStatus::UpdateStatus(KVX_ConfigObj* serverStatus) {
  // The largest value, 4294967295, takes 10 digits and a terminator, so 16 bytes always suffice.
  char text[16];
  for (int k = 0; k < kRowCount; ++k) {
    // Set anew for each row, so a number read for one row cannot carry over into the next.
    uint32_t value = 0;
    if (serverStatus != nullptr) serverStatus->GetField(kRows[k].field, &value);
    snprintf(text, sizeof(text), "%" PRIu32, value);
    m_rows[k]->setText(2, QString::fromLatin1(text));
  }
  // Starts empty, so a null status also removes the tip an earlier update left.
  char words[256] = "";
  if (serverStatus != nullptr) serverStatus->GetField("RunsLeftBehindText", words, sizeof(words));
  // kRowCount - 1 is 9, the "Left Behind" row.
  m_rows[kRowCount - 1]->setToolTip(2, QString::fromUtf8(words));
  // The runs whose report waits on its reports disk, in the server's words,
  // are the "Running" row's tip.
  char waiting[4096] = "";
  if (serverStatus != nullptr) serverStatus->GetField("ReportStoresWaiting", waiting, sizeof(waiting));
  m_rows[kRunningRow]->setToolTip(2, QString::fromUtf8(waiting));
  return 1;
}

KVX_MultiViewSystem::KVX_MultiViewSystem(KVX_MultiView* pane) : KVX_MultiViewTool(pane) {
  m_label = new KVX_SystemStatusLabel(this, "System Status", 0, 3, 0xFFFFFFFFu);
  PaneLayout(this, m_label);
}

KVX_MultiViewSystem::~KVX_MultiViewSystem() = default;

int KVX_MultiViewSystem::Init() { return 1; }

int KVX_MultiViewSystem::Clear() {
  m_label->SetValueString(7, "---");
  m_label->GetStats()->SetStatsString("Disconnected");
  return 1;
}

int KVX_MultiViewSystem::UpdateStatus(KVX_ConfigObj* serverStatus) {
  // The presence of "SysStatus" tells whether the status carries system values at all. The null
  // test must come first, since the second test uses the pointer.
  if (serverStatus == nullptr || !serverStatus->IsFieldExists("SysStatus")) {
    m_label->SetValueString(7, "---");
    m_label->GetStats()->SetStatsString("Loading, Please Wait ...");
    return 1;
  }
  uint32_t level = 0;
  serverStatus->GetField("SysStatus", &level);
  // The percent sign is passed as a character argument, as a bare one in the format would start a
  // conversion: a CpuUsage of 12.5 gives "CPU  12.5 %". The label's level is the server's
  // "SysStatus" value.
  m_label->SetValueString(level, "CPU  %.1f %c", ReadDouble(serverStatus, "CpuUsage"), '%');
  m_label->GetStats()->SetStatsString("Memory Usage: %.1f %c   Free: %.1f MB", ReadDouble(serverStatus, "MemUsage"),
                                      '%', ReadDouble(serverStatus, "MemFree"));
  return 1;
}

KVX_MultiViewDisk::KVX_MultiViewDisk(KVX_MultiView* pane, uint32_t kind)
    : KVX_MultiViewTool(pane), m_kind(kind), m_title(kDiskTitles[kind < 3 ? kind : 0]) {
  m_label = new KVX_DiskStatusLabel(this, m_title, 0, 3, 0xFFFFFFFFu);
  PaneLayout(this, m_label);
}

KVX_MultiViewDisk::~KVX_MultiViewDisk() = default;

int KVX_MultiViewDisk::Init() { return 1; }

int KVX_MultiViewDisk::Clear() {
  m_label->SetValueString(7, "---");
  m_label->GetStats()->SetStatsString("Disconnected");
  return 1;
}

int KVX_MultiViewDisk::UpdateStatus(KVX_ConfigObj* serverStatus) {
  // "SysStatus" serves here only as the sign that values have arrived; its value is not read, and
  // the label's level stays 0 below.
  if (serverStatus == nullptr || !serverStatus->IsFieldExists("SysStatus")) {
    m_label->SetValueString(7, "---");
    m_label->GetStats()->SetStatsString("Loading, Please Wait ...");
    return 1;
  }
  KVX_DataLabelStats* stats = m_label->GetStats();
  // The kind picks both the fields and the format. Rates and activity keep one decimal, operations
  // none: a DiskIops of 1234.6 shows as "1235 IOPS".
  switch (m_kind) {
    case 1:
      stats->SetStatsString("Read: %.1f MB/Sec   Write: %.1f MB/Sec", ReadDouble(serverStatus, "ReadRate"),
                            ReadDouble(serverStatus, "WriteRate"));
      m_label->SetValueString(0, "%.1f MB/Sec", ReadDouble(serverStatus, "DiskRate"));
      break;
    case 2:
      stats->SetStatsString("Read: %.0f IOPS   Write: %.0f IOPS", ReadDouble(serverStatus, "ReadIops"),
                            ReadDouble(serverStatus, "WriteIops"));
      m_label->SetValueString(0, "%.0f IOPS", ReadDouble(serverStatus, "DiskIops"));
      break;
    // Kind 0 and any kind above 2 show activity in percent.
    default:
      stats->SetStatsString("Read: %.1f %c   Write: %.1f %c", ReadDouble(serverStatus, "ReadAct"), '%',
                            ReadDouble(serverStatus, "WriteAct"), '%');
      m_label->SetValueString(0, "%.1f %c", ReadDouble(serverStatus, "DiskAct"), '%');
      break;
  }
  return 1;
}

KVX_MultiViewTasksView::KVX_MultiViewTasksView(QWidget* parent) : QTreeWidget(parent) { KVX_ShowTextsVisibly(this); }

void KVX_MultiViewTasksView::contextMenuEvent(QContextMenuEvent* event) { Q_UNUSED(event); }

KVX_MultiViewTasks::KVX_MultiViewTasks(KVX_MultiView* pane) : KVX_MultiViewTool(pane) {
  m_view = new KVX_MultiViewTasksView(this);
  m_view->setStyleSheet(kTreeStyle);
  m_view->setHeaderHidden(true);
  // Lets Qt measure one row and use its height for all, so rows added here must be equally tall.
  m_view->setUniformRowHeights(true);
  m_view->setSortingEnabled(false);
  m_view->setRootIsDecorated(false);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setAcceptDrops(true);
  m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_view->setSelectionMode(QAbstractItemView::SingleSelection);
  // The column count comes before the widths: a new tree widget has one column, and a width set
  // for a column that does not exist is dropped.
  m_view->setColumnCount(2);
  m_view->setColumnWidth(0, 20);
  m_view->setColumnWidth(1, 100);
  // ItemSelected answers a single click and ItemClicked a double click. Qt reports the first click
  // of a double click too, so ItemSelected runs before ItemClicked.
  connect(m_view, &QTreeWidget::itemClicked, this, &KVX_MultiViewTasks::ItemSelected);
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KVX_MultiViewTasks::ItemClicked);
  PaneLayout(this, m_view);
}

KVX_MultiViewTasks::~KVX_MultiViewTasks() = default;

int KVX_MultiViewTasks::Init() { return 1; }

// Leaves the list as it is and reports success.
int KVX_MultiViewTasks::Clear() { return 1; }

void KVX_MultiViewTasks::ItemSelected(QTreeWidgetItem* item, int column) {
  Q_UNUSED(item);
  Q_UNUSED(column);
}

void KVX_MultiViewTasks::ItemClicked(QTreeWidgetItem* item, int column) {
  Q_UNUSED(item);
  Q_UNUSED(column);
}

void KVX_MultiViewTasks::DeleteTask() {}
