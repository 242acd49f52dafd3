/*
 * Follows one server command by polling it and turning each answer into status text, button
 * states, totals and rows. UpdateStatus is the path from server to screen: FillDialog, the timer
 * and the Start, Pause and Stop slots all go through it, so the buttons follow the status the
 * server reports, not the click. Status rows are built when a new task id appears, and later
 * values find their row by a bit number stored on it. FillDialog has to follow the constructor, as
 * it makes the first poll and starts the timer. EndDialog stops the polling and puts off a close
 * that comes before the window is shown.
 */
#include "qvconsole/dialogs/KVX_SizeProcessDlgEx.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTimerEvent>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libtrestleui/KVX_DataLabelEx.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ProcessLogDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_StatusList.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_NetWaitPump.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {

constexpr int kPollMs = 200;
// The same value the header gives m_taskId and m_status at the start, so the first real id and the
// first real status both count as a change.
constexpr uint32_t kNoId = 0xFFFFFFFFu;
// Status rows asked of the server: dirs, files and space being counted, the
// excluded totals, time, speed, errors and the current directory.
constexpr uint32_t kStatusMask = 162913;
// Role in column 0 under which a row keeps its status bit; UpdateStatusValues and ShowErrorCount
// find rows by it.
constexpr int kRoleData = 32;

// The statuses UpdateStatus treats specially. The numbers must agree with kStatusTexts; codes
// found only there, such as 10 or 14, just follow the general button rules.
constexpr uint32_t kFailed = 0;
constexpr uint32_t kCompleted = 1;
constexpr uint32_t kRunning = 11;
constexpr uint32_t kPaused = 12;
constexpr uint32_t kCanceled = 17;
constexpr uint32_t kCompletedErrors = 22;
// The status bit of the task's error count (its "Errors" row).
constexpr uint32_t kErrorsBit = 0x20000;

const char* const kListStyle =
    "QTreeView { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0.0 #b0c8d8, stop: 0.06 #dae8f4, stop: 0.87 #dae8f4, stop: 1.0 #b0c8d8); }";

struct StatusText {
  uint32_t status;
  const char* text;
  uint32_t level;
};
// GetStatusDescription and GetStatusLevel both search this table, so a new status needs one row
// here to get its text and its level.
const StatusText kStatusTexts[] = {
    {0, "Disk Space Analysis Failed", 5},
    {1, "Disk Space Analysis Successfully Completed", 1},
    {10, "Press the 'Start' Button to Begin Disk Space Analysis", 0},
    {11, "Please Wait, Disk Space Analysis In Progress ...", 4},
    {12, "Press the 'Start' Button to Resume Disk Space Analysis", 4},
    {14, "Disk Space Analysis is Pending", 4},
    {17, "Disk Space Analysis Canceled", 4},
    {22, "Disk Space Analysis Completed With Errors", 4},
    {24, "Disk Space Analysis Aborted", 5},
};

// The first field of that name, compared byte for byte.
const KVX_Field* FindField(const KVX_ConfigObj* object, const char* name) {
  for (const KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext())
    if (strcmp(field->GetName(), name) == 0) return field;
  // Null tells the caller to leave the shown value as it is, since an answer need not carry every
  // field.
  return nullptr;
}

KVX_ToolButton* MakeButton(QWidget* parent, const char* text, const char* icon, int width) {
  auto* button = new KVX_ToolButton(parent, width, text);
  if (icon != nullptr) button->SetIcon(icon);
  button->setFixedHeight(24);
  return button;
}

}  // namespace

KVX_SizeProcessDlgEx::KVX_SizeProcessDlgEx(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                           KVX_ConfigObj* options, KVX_QuorvellaInterface* client,
                                           unsigned long commandId, int closeOnSuccess, const char* title)
    : QDialog(parent),
      m_closeOnSuccess(closeOnSuccess),
      m_parent(parent),
      m_config(config),
      m_user(user),
      m_options(options),
      m_client(client),
      m_commandId(static_cast<uint32_t>(commandId)) {
  // Only widgets are built here. The window shows placeholders until FillDialog makes the first
  // poll.
  setModal(true);
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "")));
  m_layout = new QVBoxLayout(this);

  m_statusLabel = new KVX_StatusLabelEx(this);
  m_statusLabel->setFixedHeight(48);
  m_statusLabel->SetStatusString(0, "Please Wait, Updating Command Status ...");
  m_layout->addWidget(m_statusLabel, 0);

  m_totals = new QGridLayout();
  m_layout->addLayout(m_totals, 20);
  m_totalDirs = new KVX_DataLabelEx(this, "Total Dirs", 0, 1, 64);
  m_totalFiles = new KVX_DataLabelEx(this, "Total Files", 0, 1, 64);
  m_totalSpace = new KVX_DataLabelEx(this, "Total Space", 0, 1, 64);
  KVX_DataLabelEx* totals[] = {m_totalDirs, m_totalFiles, m_totalSpace};
  for (int column = 0; column < 3; ++column) {
    totals[column]->SetValueString(7, "0");
    m_totals->addWidget(totals[column], 0, column);
  }

  m_statusList = new KVX_StatusList(this, 153, 0, "Status");
  m_statusList->setStyleSheet(kListStyle);
  m_layout->addWidget(m_statusList, 48);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout->addWidget(line);

  auto* row = new QHBoxLayout();
  m_start = MakeButton(this, "Start", ":/images/play_16px.png", 60);
  m_pause = MakeButton(this, "Pause", ":/images/pause_16px.png", 66);
  m_stop = MakeButton(this, "Stop", ":/images/stop_32px.png", 60);
  m_perf = new QComboBox(this);
  m_perf->setFixedHeight(24);
  // The list is filled before its signal is connected below: adding the first item moves the index
  // from -1 to 0, which would otherwise reach PerfModeChanged and send a mode nobody chose.
  for (const char* mode : {"Full Speed", "Medium Speed", "Low Speed"}) m_perf->addItem(QIcon(), mode);
  m_errors = MakeButton(this, "Errors", ":/images/errors_16px.png", 68);
  m_close = MakeButton(this, "Close", nullptr, 60);
  // Nothing can be sent for the command until a poll has told its status; Close alone stays
  // usable. The casts give the list one element type.
  for (QWidget* widget : {static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_pause), static_cast<QWidget*>(m_stop),
                          static_cast<QWidget*>(m_perf), static_cast<QWidget*>(m_errors)})
    widget->setEnabled(false);
  row->addWidget(m_start);
  row->addWidget(m_pause);
  row->addWidget(m_stop);
  row->addWidget(m_perf, 1);
  row->addWidget(m_errors);
  row->addWidget(m_close);
  m_layout->addLayout(row);
  connect(m_start, &QToolButton::clicked, this, &KVX_SizeProcessDlgEx::StartProcess);
  connect(m_pause, &QToolButton::clicked, this, &KVX_SizeProcessDlgEx::PauseProcess);
  connect(m_stop, &QToolButton::clicked, this, &KVX_SizeProcessDlgEx::StopProcess);
  connect(m_perf, &QComboBox::currentIndexChanged, this, &KVX_SizeProcessDlgEx::PerfModeChanged);
  connect(m_errors, &QToolButton::clicked, this, &KVX_SizeProcessDlgEx::ShowErrors);
  connect(m_close, &QToolButton::clicked, this, &KVX_SizeProcessDlgEx::CloseDialog);

  setFixedSize(560, 380);
  m_close->setFocus();
}

KVX_SizeProcessDlgEx::~KVX_SizeProcessDlgEx() { KillTimer(); }

const char* KVX_SizeProcessDlgEx::GetStatusDescription(unsigned long status) {
  for (const StatusText& entry : kStatusTexts)
    if (entry.status == status) return entry.text;
  return "Invalid Task Status";
}

// A status missing from the table gets level 5, the same as a failed (0) or aborted (24) run.
uint32_t KVX_SizeProcessDlgEx::GetStatusLevel(unsigned long status) {
  for (const StatusText& entry : kStatusTexts)
    if (entry.status == status) return entry.level;
  return 5;
}

// "run.png" becomes ":/images/run.png", while "../run.png" fails on the slash and gives the idle
// picture. Null is taken as an empty name, which fails too.
QString KVX_SizeProcessDlgEx::GetStatusIconResource(const char* fileName) {
  // The name comes from the server: only a plain file name of the bundle
  // may reach the resource path.
  static const QRegularExpression kPlain("\\A[A-Za-z0-9_.-]+\\.png\\z");
  const QString name = QString::fromUtf8(fileName != nullptr ? fileName : "");
  if (!kPlain.match(name).hasMatch()) return ":/images/idle_16px.png";
  return ":/images/" + name;
}

int KVX_SizeProcessDlgEx::FillDialog() {
  const int updated = UpdateStatus();
  // The first poll may already have found a finished run and asked for the close. EndDialog had no
  // timer to stop then, so none may be started after it.
  if (updated == 1 && !m_closePending) m_timerId = startTimer(kPollMs);
  return updated;
}

// Text and buttons are touched only when the status changes, values also on each poll of a running
// task. A failed status is redrawn on every poll. The performance mode is compared each time,
// whatever the status.
int KVX_SizeProcessDlgEx::UpdateStatus() {
  uint32_t status = 0, taskId = kNoId, reportId = kNoId, files = 0, errorCount = 0, perfMode = 0;
  KVX_ConfigObj* values = nullptr;
  if (m_client == nullptr || !m_client->GetCommandStatusFull(m_commandId, &status, &taskId, &reportId, &files,
                                                             &errorCount, &perfMode, &values)) {
    // The answer object belongs to this method, so it is released on the failure path as well as
    // at the end.
    if (values != nullptr) values->Destroy();
    // A server that went away is told by the main window, once; a refusal
    // of a server still there is told here.
    EndDialog(m_client != nullptr && m_client->GetNetTransport()->IsConnected() ? 1 : 0);
    return 0;
  }
  // A command that has no task yet leaves kNoId here and the rows stay empty. A restart that
  // brings another task id rebuilds them, before the values below are written into them.
  if (taskId != kNoId && taskId != m_taskId) {
    InitStatusList(taskId);
    // Recorded whatever InitStatusList returned, so the labels are asked for once per task and not
    // on every tick.
    m_taskId = taskId;
  }
  if (status != m_status || status == kFailed) {
    m_status = status;
    m_statusLabel->SetStatusString(GetStatusLevel(status), GetStatusDescription(status));
    m_statusLabel->SetActive(status == kRunning);
    // Start is offered in every state but running, so it both resumes a paused command and runs a
    // finished one again.
    m_start->setEnabled(status != kRunning);
    m_pause->setEnabled(status == kRunning);
    m_stop->setEnabled(status == kRunning || status == kPaused);
    m_errors->setEnabled((status == kFailed || status == kCanceled || status == kCompletedErrors) && errorCount > 0);
    m_perf->setEnabled(status == kRunning || status == kPaused);
    if (values != nullptr) UpdateStatusValues(values);
    // Comes after UpdateStatusValues, which would otherwise overwrite the raised count with the
    // task's own lower one.
    ShowErrorCount(errorCount);
    // A completed run with no files stays open even when closing was asked for, as there is no
    // result to show. EndDialog only hides the window or marks the close, so the rest of the
    // method still runs.
    if (status == kCompleted && files > 0 && m_closeOnSuccess) EndDialog(0);
  } else if (status == kRunning) {
    if (values != nullptr) UpdateStatusValues(values);
  }
  if (m_perf->currentIndex() != static_cast<int>(perfMode)) {
    // Setting the index emits the same signal as a choice by the user. The flag makes
    // PerfModeChanged ignore it, so the server's mode is not sent back to it.
    m_updating = 1;
    m_perf->setCurrentIndex(static_cast<int>(perfMode));
    m_updating = 0;
  }
  if (values != nullptr) values->Destroy();
  return 1;
}

// Needs a client; UpdateStatus has checked it before the call. Old rows are cleared first, so a
// failed request leaves the list empty.
int KVX_SizeProcessDlgEx::InitStatusList(unsigned long taskId) {
  m_statusList->clear();
  KVX_ConfigObj* labels = nullptr;
  if (!m_client->GetTaskStatusLabelsEx(static_cast<uint32_t>(taskId), kStatusMask, &labels)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeProcessDlgEx::InitStatusList: Cannot get task status labels - %ld",
               static_cast<long>(taskId));
    if (labels != nullptr) labels->Destroy();
    return 0;
  }
  for (const KVX_Field* field = labels != nullptr ? labels->GetHead() : nullptr; field != nullptr;
       field = field->GetNext()) {
    auto* item = new QTreeWidgetItem(m_statusList);
    item->setIcon(0, QIcon(GetStatusIconResource(field->GetValue())));
    // "<bit> <label>": the bit, then the label after the spaces that follow it.
    const char* name = field->GetName();
    while (*name == ' ') ++name;
    // A field without a name keeps its row but gets no bit, which is why UpdateStatusValues tests
    // the stored value for validity.
    if (*name == 0) continue;
    const char* end = name;
    while (*end != 0 && *end != ' ') ++end;
    const std::string token(name, end);
    while (*end == ' ') ++end;
    item->setText(1, QString::fromUtf8(end));
    item->setText(2, "0");
    // For "131072 Errors" the token is "131072" and the label "Errors"; the stored number equals
    // kErrorsBit, so ShowErrorCount finds this row.
    item->setData(0, kRoleData, static_cast<qulonglong>(strtoul(token.c_str(), nullptr, 10)));
  }
  if (labels != nullptr) labels->Destroy();
  return 1;
}

// Fields are named by their bit in decimal: the three totals are "2", "4" and "8", and a row that
// stores 131072 looks for "131072". A field that is not in the answer leaves the old text.
void KVX_SizeProcessDlgEx::UpdateStatusValues(KVX_ConfigObj* values) {
  const struct {
    const char* name;
    KVX_DataLabelEx* label;
  } totals[] = {{"2", m_totalDirs}, {"4", m_totalFiles}, {"8", m_totalSpace}};
  // The value goes through "%s" because it comes from the server, and a percent sign in it must
  // not be read as a format.
  for (const auto& total : totals)
    if (const KVX_Field* field = FindField(values, total.name)) total.label->SetValueString(0, "%s", field->GetValue());
  char name[32];
  for (int i = 0; i < m_statusList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_statusList->topLevelItem(i);
    const QVariant bit = item->data(0, kRoleData);
    if (!bit.isValid()) continue;
    snprintf(name, sizeof(name), "%lu", static_cast<unsigned long>(bit.toULongLong()));
    if (const KVX_Field* field = FindField(values, name)) item->setText(2, QString::fromUtf8(field->GetValue()));
  }
}

void KVX_SizeProcessDlgEx::ShowErrorCount(uint32_t errorCount) {
  // The task counts the files it could not read; a run that failed before
  // it read any (a share that would not mount) has its errors only in the
  // command's log, which the Errors button opens: the row counts those too.
  for (int i = 0; i < m_statusList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_statusList->topLevelItem(i);
    if (item->data(0, kRoleData).toULongLong() != kErrorsBit) continue;
    // The count is only ever raised: a row showing 0 with 3 command errors becomes 3, while a row
    // showing 5 stays 5.
    if (item->text(2).toULongLong() < errorCount) item->setText(2, QString::number(errorCount));
  }
}

void KVX_SizeProcessDlgEx::EndDialog(int reportError) {
  // Polling stops before the box opens, so a tick handled while it is up cannot fail again and
  // open a second one.
  KillTimer();
  if (reportError)
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Critical, "Error", "Cannot communicate with the Quorvella Server.");
  if (!isVisible()) {
    // Closing a window that exec() has not shown yet would be undone when it
    // shows it: the close waits for the show.
    m_closePending = 1;
    return;
  }
  // Ends with the Rejected result even after a successful run, so a caller has to judge the
  // outcome by the shown status.
  reject();
}

void KVX_SizeProcessDlgEx::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_closePending) {
    m_closePending = 0;
    // Queued, so that the close runs from the event loop after the show is complete. The window is
    // visible by then and EndDialog goes on to reject(); any error box was already shown the first
    // time.
    QMetaObject::invokeMethod(this, &KVX_SizeProcessDlgEx::CloseDialog, Qt::QueuedConnection);
  }
}

void KVX_SizeProcessDlgEx::StartProcess() {
  uint32_t taskId = kNoId;
  if (!m_client->StartCommand(m_commandId, 1, &taskId))
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start command - %lu%s", static_cast<unsigned long>(m_commandId),
               m_client->GetRefusalSuffix().c_str());
  // Polls at once, whether the start worked or not, so the buttons do not wait for the next tick.
  // The task id returned above is not used: the poll reads it again and rebuilds the rows.
  UpdateStatus();
}

void KVX_SizeProcessDlgEx::PauseProcess() {
  if (!m_client->PauseCommand(m_commandId))
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot pause command - %lu%s", static_cast<unsigned long>(m_commandId),
               m_client->GetRefusalSuffix().c_str());
  UpdateStatus();
}

void KVX_SizeProcessDlgEx::StopProcess() {
  if (!m_client->StopCommand(m_commandId))
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot stop command - %lu%s", static_cast<unsigned long>(m_commandId),
               m_client->GetRefusalSuffix().c_str());
  UpdateStatus();
}

// Sends the user's choice. If the server keeps another mode, the next poll sets the list back to
// it.
void KVX_SizeProcessDlgEx::PerfModeChanged(int) {
  if (m_updating) return;
  if (!m_client->SetCommandPerfMode(m_commandId, static_cast<uint32_t>(m_perf->currentIndex())))
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot change performance mode for command - %lu",
               static_cast<unsigned long>(m_commandId));
}

void KVX_SizeProcessDlgEx::ShowErrors() {
  // Declared before the dialog that is given its address, so it is destroyed after it.
  KVX_ProcessLog log(m_config, m_user);
  if (!m_client->GetCommandErrors(m_commandId, &log)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get error log for command - %lu", static_cast<unsigned long>(m_commandId));
    return;
  }
  KVX_ProcessLogDlg dialog(this, &log);
  dialog.UpdateLogView();
  KVX_DialogRunner::Run(dialog);
}

void KVX_SizeProcessDlgEx::CloseDialog() { EndDialog(0); }

// May be called repeatedly: EndDialog, closeEvent and the destructor all use it, and -1 marks that
// no timer runs.
void KVX_SizeProcessDlgEx::KillTimer() {
  if (m_timerId != -1) {
    killTimer(m_timerId);
    m_timerId = -1;
  }
}

void KVX_SizeProcessDlgEx::timerEvent(QTimerEvent* event) {
  if (m_timerId != -1 && event->timerId() == m_timerId) {
    // A tick that comes while a call waits on the server is skipped.
    if (!KVX_NetWaitPump::IsWaiting()) UpdateStatus();
    return;
  }
  QDialog::timerEvent(event);
}

// Replaces QDialog's handler, which would call reject(). Accepting the event lets Qt hide the
// window, and the timer must not go on polling behind it.
void KVX_SizeProcessDlgEx::closeEvent(QCloseEvent* event) {
  KillTimer();
  event->accept();
}

// Does not call QDialog, which would reject on Escape. The event stays accepted, so it does not
// travel on to a parent either.
void KVX_SizeProcessDlgEx::keyPressEvent(QKeyEvent*) {}
