/*
 * Keeps a modal window in step with a batch command that runs on the server. FillDialog makes the
 * first status read and starts a one-second timer; from then on timerEvent drives UpdateStatus,
 * which sets the status label, buttons and counters and decides by two remembered numbers,
 * m_sessionId and m_tasksStatus, whether the task rows are rebuilt, refreshed or left alone. Start
 * and Stop only send their request, and the next status read shows the outcome. The methods that
 * call the server ask m_link for the interface first, and a refused call closes the dialog through
 * reject().
 */
#include "qvconsole/dialogs/KVX_BatchProcessDlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QTimerEvent>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/jobs/KVX_BatchTask.h"
#include "libqvmodel/jobs/KVX_BatchTaskList.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_NetWaitPump.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

// Both pointers refer to string literals, so a look can be copied and returned freely.
struct TaskLook {
  const char* icon;
  const char* text;
};

// Maps a task's status number to its icon and text, for example 22 to the warning icon and
// "Completed With Errors". A number without a case still gets an icon and the text "INV", so the
// row is never left blank.
TaskLook TaskStatusLook(uint32_t status) {
  switch (status) {
    case 0: return {":/images/error_16px.png", "Failed"};
    case 1: return {":/images/ready_16px.png", "Completed"};
    case 10: return {":/images/idle_16px.png", "Idle"};
    case 11: return {":/images/gar_16px.png", "Running"};
    case 14: return {":/images/idle_16px.png", "Pending"};
    case 17: return {":/images/warning_16px.png", "Canceled"};
    case 22: return {":/images/warning_16px.png", "Completed With Errors"};
    case 24: return {":/images/error_16px.png", "Aborted"};
    default: return {":/images/errors_16px.png", "INV"};
  }
}

// Besides the visible icon and text, the raw number goes into the user data of column 1.
// UpdateTasksView compares against it to skip rows that did not change, so a status must be shown
// through this function or that comparison goes stale.
void ShowTaskStatus(QTreeWidgetItem* item, uint32_t status) {
  const TaskLook look = TaskStatusLook(status);
  item->setIcon(0, QIcon(look.icon));
  item->setText(4, look.text);
  item->setData(1, Qt::UserRole, QVariant(static_cast<qulonglong>(status)));
}

// Uses the same status numbers as TaskStatusLook, but for the batch command as a whole; a new
// status needs a case in both switches.
void ShowProcessStatus(KVX_StatusLabel* label, uint32_t status) {
  switch (status) {
    case 0: label->SetStatusString(5, "Batch Command Failed"); break;
    case 1: label->SetStatusString(1, "Batch Command Successfully Completed"); break;
    case 10: label->SetStatusString(7, "Press the 'Start' Button to Start Batch Command"); break;
    case 11: label->SetStatusString(4, "Please Wait, Batch Command is Running ..."); break;
    case 14: label->SetStatusString(0, "Please Wait, Batch Command is Pending ..."); break;
    case 17: label->SetStatusString(4, "Batch Command Canceled"); break;
    case 22: label->SetStatusString(4, "Batch Command Completed With Errors"); break;
    case 24: label->SetStatusString(5, "Batch Command Aborted"); break;
    default: label->SetStatusString(7, "Invalid Process Status"); break;
  }
}

QLabel* Counter(QWidget* parent, const char* text) {
  auto* label = new QLabel(text, parent);
  label->setFixedHeight(22);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  return label;
}

}  // namespace

// Builds the widgets only. The label says "Idle" and the counters have no numbers until FillDialog
// is called.
KVX_BatchProcessDlg::KVX_BatchProcessDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* user,
                                         KVX_QuorvellaInterface* iface, const char* name)
    : QDialog(parent), m_config(config), m_user(user), m_link(iface) {
  // A null name becomes an empty string. The copy is bounded by the size of m_name, and the dialog
  // does not depend on the caller's buffer afterwards.
  KVX_StrnCpy(m_name, name != nullptr ? name : "", sizeof(m_name));
  // The layout is a member, not a heap object: it is destroyed with the other members, before the
  // QDialog base deletes its children, and so is not deleted twice.
  setLayout(&m_layout);
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle(KVX_VisibleName(m_name));
  setMinimumSize(480, 244);
  resize(480, 244);

  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  m_status->SetStatusString(7, "Idle");
  m_layout.addWidget(m_status);

  InitTasksView();

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout.addWidget(line, 1);

  auto* bottom = new QHBoxLayout();
  m_start = new KVX_ToolButton(this, 60, "Start");
  m_start->SetIcon(":/images/play_16px.png");
  m_stop = new KVX_ToolButton(this, 60, "Stop");
  m_stop->SetIcon(":/images/stop_16px.png");
  m_close = new KVX_ToolButton(this, 60, "Close");
  for (KVX_ToolButton* button : {m_start, m_stop, m_close}) button->setFixedHeight(24);
  m_taskCount = Counter(this, "Tasks:");
  m_readyCount = Counter(this, "Ready:");
  m_errorCount = Counter(this, "Errors:");
  connect(m_start, &QToolButton::clicked, this, &KVX_BatchProcessDlg::StartProcess);
  connect(m_stop, &QToolButton::clicked, this, &KVX_BatchProcessDlg::StopProcess);
  connect(m_close, &QToolButton::clicked, this, &QDialog::accept);
  bottom->addWidget(m_start);
  bottom->addWidget(m_stop);
  bottom->addWidget(m_taskCount, 1);
  bottom->addWidget(m_readyCount, 1);
  bottom->addWidget(m_errorCount, 1);
  bottom->addWidget(m_close);
  m_layout.addLayout(bottom);
  m_close->setFocus();
}

// The id is still -1 when FillDialog was not called or its first read failed; then there is no
// timer to stop.
KVX_BatchProcessDlg::~KVX_BatchProcessDlg() {
  if (m_timerId != -1) killTimer(m_timerId);
}

void KVX_BatchProcessDlg::InitTasksView() {
  // No context menu on the tasks.
  m_tasks = new KVX_ClnListView(this, [](QContextMenuEvent*) {});
  KVX_ClnInitListView(m_tasks);
  m_tasks->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_tasks->setColumnCount(5);
  // The first column has no title: it shows the status icon and carries the task id as user data.
  m_tasks->setHeaderLabels({QString(), "Server", "Command", "Shares", "Status"});
  const int widths[] = {22, 100, 140, 60, 60};
  for (int column = 0; column < 5; ++column) m_tasks->setColumnWidth(column, widths[column]);
  connect(m_tasks, &QTreeWidget::itemDoubleClicked, this, &KVX_BatchProcessDlg::ItemClicked);
  m_layout.addWidget(m_tasks);
}

// The timer starts only after a good first read, so a dialog that was rejected at once does not go
// on polling.
int KVX_BatchProcessDlg::FillDialog() {
  if (!UpdateStatus()) return 0;
  m_timerId = startTimer(1000);
  return 1;
}

// The label, buttons and counters are set on each good read; the task list is fetched only when
// one of the two remembered numbers differs, which saves a second server call on quiet ticks.
int KVX_BatchProcessDlg::UpdateStatus() {
  KVX_QuorvellaInterface* iface = m_link.Get();
  uint32_t sessionId = 0, processStatus = 0, tasksStatus = 0, submitted = 0, completed = 0, failed = 0;
  if (iface == nullptr) {
    // Disconnected meanwhile: nothing to follow.
    reject();
    return 0;
  }
  if (!iface->GetBatchCommandStatus(m_name, &sessionId, &processStatus, &tasksStatus, &submitted, &completed, &failed)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchProcessDlg::UpdateStatus: Cannot get batch command status.");
    reject();
    return 0;
  }
  ShowProcessStatus(m_status, processStatus);
  // Start and Stop exclude each other: with status 11 (running) only Stop is enabled, with any
  // other status only Start.
  m_start->setEnabled(processStatus != 11);
  m_stop->setEnabled(processStatus == 11);
  m_taskCount->setText(QString("Tasks: %1").arg(submitted));
  m_readyCount->setText(QString("Ready: %1").arg(completed));
  m_errorCount->setText(QString("Errors: %1").arg(failed));
  // A new session id means a new set of tasks, so the rows are rebuilt. Example: the first read
  // gives session 7 and tasks status 3; 7 differs from the initial 0xFFFFFFFF, so the rows are
  // filled. m_tasksStatus is not set here, so the second read finds 3 against 0xFFFFFFFF and
  // refreshes the rows once. A third read with the same numbers leaves them alone.
  if (sessionId != m_sessionId) {
    m_sessionId = sessionId;
    FillTasksView();
  } else if (tasksStatus != m_tasksStatus) {
    m_tasksStatus = tasksStatus;
    UpdateTasksView();
  }
  return 1;
}

// Builds the rows anew. The old ones are removed before the server is asked, so the list stays
// empty when there is no connection or the call fails.
int KVX_BatchProcessDlg::FillTasksView() {
  m_tasks->clear();
  KVX_QuorvellaInterface* iface = m_link.Get();
  KVX_BatchTaskList tasks;
  if (iface == nullptr) return 0;
  if (!iface->GetBatchCommandTasks(m_name, &tasks)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchProcessDlg::FillTasksView: Cannot get batch command status.");
    reject();
    return 0;
  }
  for (auto* entry = tasks.GetHead(); entry != nullptr; entry = entry->GetNext()) {
    const KVX_BatchTask* task = entry->GetPayload();
    // Giving the view as parent appends the row and hands it over to the view. The row stores the
    // task's id and status, not the task pointer, because the task list is local to this call.
    auto* item = new QTreeWidgetItem(m_tasks);
    item->setData(0, Qt::UserRole, QVariant(static_cast<qulonglong>(task->GetBatchTaskId())));
    // A host or command name that is no UTF-8 reads as its escapes.
    KVX_SetShownCell(item, 1, task->GetHostName());
    KVX_SetShownCell(item, 2, task->GetParentCommandName());
    item->setText(3, QString::number(task->GetShareCount()));
    ShowTaskStatus(item, task->GetProcessStatus());
  }
  return 1;
}

// Refreshes the status of existing rows in place, which keeps selection and scroll position. It
// adds and removes no rows; that is left to FillTasksView.
int KVX_BatchProcessDlg::UpdateTasksView() {
  KVX_QuorvellaInterface* iface = m_link.Get();
  KVX_BatchTaskList tasks;
  if (iface == nullptr) return 0;
  if (!iface->GetBatchCommandTasks(m_name, &tasks)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchProcessDlg::UpdateTasksView: Cannot get batch command status.");
    reject();
    return 0;
  }
  for (int row = 0; row < m_tasks->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = m_tasks->topLevelItem(row);
    KVX_BatchTask* task = nullptr;
    // The row is matched by the task id in column 0, not by its position. A row whose task is not
    // in the new list keeps its last status.
    if (!tasks.GetTask(KVX_ClnRowId(item), &task) || task == nullptr) continue;
    if (item->data(1, Qt::UserRole).toULongLong() == task->GetProcessStatus()) continue;
    ShowTaskStatus(item, task->GetProcessStatus());
  }
  return 1;
}

// Only the dialog's own timer is acted on. A skipped tick is not made up for; the next one reads
// the current state anyway.
void KVX_BatchProcessDlg::timerEvent(QTimerEvent* event) {
  // A tick that comes while a call waits on the server is skipped.
  if (event->timerId() == m_timerId && !KVX_NetWaitPump::IsWaiting()) UpdateStatus();
}

// Double clicks on a task have no effect; InitTasksView connects the signal to this slot.
void KVX_BatchProcessDlg::ItemClicked(QTreeWidgetItem* /*item*/, int /*column*/) {}

// The task list filled by the call is not used here: the rows come from UpdateStatus, once it sees
// another session id.
void KVX_BatchProcessDlg::StartProcess() {
  KVX_QuorvellaInterface* iface = m_link.Get();
  KVX_BatchTaskList tasks;
  if (iface == nullptr) return;
  if (iface->StartBatchCommand(m_name, &tasks)) {
    // Blocks a second click until the next status read sets the button by the server's state.
    m_start->setEnabled(false);
    return;
  }
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchProcessDlg::StartProcess: Cannot start batch command - %s", m_name);
  reject();
}

// A successful call only means that the request was taken; the label and rows follow with the next
// status read. As with Start, a refused call is reported and closes the dialog.
void KVX_BatchProcessDlg::StopProcess() {
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (iface == nullptr) return;
  if (iface->StopBatchCommand(m_name)) {
    m_stop->setEnabled(false);
    return;
  }
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchProcessDlg::StopProcess: Cannot stop batch command - %s", m_name);
  reject();
}
