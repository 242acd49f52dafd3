/*
 * Follows a running engine by polling it from a GUI timer. StartProcess builds one row per status
 * id and starts the timer; each tick goes through UpdateProcess, which refreshes the values and
 * then either shows the running state or calls Finish. The buttons send requests to the engine and
 * run the same update at once. The finished flag ends the polling, and the stopped flag makes
 * Finish close the window by itself when there were no errors. Closing the window while the engine
 * runs is turned into a stop request.
 */
#include "libtrestleui/KVX_ProcessDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libplinth/KVX_Report.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libtrestle/scan/KVP_ProcManager.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ProcessLogDlg.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {
constexpr int kRefreshMs = 250;
constexpr uint32_t kMaxRows = 24;
constexpr uint32_t kValueSize = 260;
constexpr int kWidth = 460;

// A paused or idle engine still counts as running. A status outside these three is taken as the
// end and leads to Finish.
bool IsRunning(uint32_t status) {
  return status == KVX_PROC_RUNNING || status == KVX_PROC_PAUSED || status == KVX_PROC_IDLE;
}
}  // namespace

KVX_ProcessDlg::KVX_ProcessDlg(QWidget* parent, Qt::WindowFlags flags, KVP_MainWindow* mainWindow,
                               KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                               KVP_ProcManager* engine, const char* title, int height)
    : QDialog(parent, flags),
      m_mainWindow(mainWindow),
      m_config(config),
      m_user(user),
      m_options(options),
      m_engine(engine),
      m_title(QString::fromUtf8(title != nullptr ? title : "")) {
  setModal(true);
  setWindowTitle(KVX_VisibleQText(m_title));
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(6);
  layout->setContentsMargins(9, 9, 9, 9);

  m_statusLabel = new KVX_StatusLabel(this);
  m_statusLabel->setFixedHeight(40);
  // Status lines of fast engines run longer than the window is wide.
  m_statusLabel->SetWordWrap(1);
  m_statusLabel->SetStatusString(3, "Please Wait, Operation In Progress ...");
  layout->addWidget(m_statusLabel);

  m_statusView = KVX_CreateStatusView(this);
  m_statusView->setColumnWidth(1, 150);
  m_statusView->setSelectionMode(QAbstractItemView::NoSelection);
  m_statusView->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(m_statusView, 1);

  m_progressBar = new KVX_ProgressBar(this);
  m_progressBar->setFixedHeight(12);
  m_progressBar->setValue(0);
  m_progressBar->setVisible(false);
  layout->addWidget(m_progressBar);

  auto* row = new QHBoxLayout();
  m_pauseButton = new KVX_ToolButton(this, 90, "Pause");
  m_pauseButton->SetIcon(":/images/pause_16px.png");
  connect(m_pauseButton, &QToolButton::clicked, this, &KVX_ProcessDlg::PauseProcess);
  row->addWidget(m_pauseButton);
  m_stopButton = new KVX_ToolButton(this, 90, "Stop");
  m_stopButton->SetIcon(":/images/stop_16px.png");
  connect(m_stopButton, &QToolButton::clicked, this, &KVX_ProcessDlg::StopProcess);
  row->addWidget(m_stopButton);
  m_logButton = new KVX_ToolButton(this, 90, "Process Log");
  m_logButton->SetIcon(":/images/errors_16px.png");
  m_logButton->setVisible(false);
  connect(m_logButton, &QToolButton::clicked, this, &KVX_ProcessDlg::ShowLog);
  row->addWidget(m_logButton);
  row->addStretch();
  m_closeButton = new KVX_ToolButton(this, 90, "Close");
  m_closeButton->SetIcon(":/images/close_16px.png");
  m_closeButton->setEnabled(false);
  connect(m_closeButton, &QToolButton::clicked, this, &KVX_ProcessDlg::CloseDialog);
  row->addWidget(m_closeButton);
  layout->addLayout(row);

  // The size is fixed; a height of 0 or less falls back to 282 pixels.
  setFixedSize(kWidth, height > 0 ? height : 282);
}

KVX_ProcessDlg::~KVX_ProcessDlg() { StopTimer(); }

// Must be called after construction, since the constructor starts no timer and adds no rows. The
// ids are copied, and their order ties each row to its value in UpdateValues.
int KVX_ProcessDlg::StartProcess() {
  if (m_engine == nullptr) return 0;
  uint32_t ids[kMaxRows] = {};
  uint32_t count = m_engine->GetDefaultStatusList(ids, kMaxRows);
  // The returned count may not exceed the array, or the copy below would read past its end.
  if (count > kMaxRows) count = kMaxRows;
  m_ids.assign(ids, ids + count);
  m_statusView->clear();
  for (uint32_t id : m_ids) {
    auto* item = new QTreeWidgetItem(m_statusView);
    item->setIcon(0, QIcon(QStringLiteral(":/images/") + QString::fromUtf8(m_engine->GetStatusIcon(id))));
    item->setText(1, QString::fromUtf8(m_engine->GetStatusName(id)));
  }
  // Decided once here; ShowRunning and Finish later look at whether the bar is hidden instead of
  // asking the engine again.
  m_progressBar->setVisible(m_engine->IsProgressReported() != 0);
  m_finished = 0;
  m_stopped = 0;
  // The end, even one that came already, is taken by the first tick, inside
  // the window's own loop: closing before it runs would leave it open.
  UpdateValues();
  const uint32_t status = m_engine->GetProcessStatus();
  if (IsRunning(status)) ShowRunning(status);
  m_timer = startTimer(kRefreshMs);
  if (m_timer == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ProcessDlg::StartProcess: cannot start the update timer");
    return 0;
  }
  return 1;
}

void KVX_ProcessDlg::UpdateValues() {
  char buffer[kValueSize];
  for (int i = 0; i < m_statusView->topLevelItemCount() && i < static_cast<int>(m_ids.size()); ++i) {
    // The buffer is shared by the rows, so it is emptied before each call: a value left unwritten
    // shows as blank and not as the previous row's text. The last byte is set to zero afterwards
    // so that the text ends inside the buffer.
    buffer[0] = 0;
    m_engine->GetStatusValue(m_ids[i], buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = 0;
    m_statusView->topLevelItem(i)->setText(2, QString::fromUtf8(buffer));
  }
}

// The single path for ticks and button clicks. The status is read before the values, so when it
// reports the end, the values shown were read after that end and are not a tick behind.
void KVX_ProcessDlg::UpdateProcess() {
  if (m_engine == nullptr || m_finished) return;
  const uint32_t status = m_engine->GetProcessStatus();
  m_lastStatus = status;
  UpdateValues();
  if (!IsRunning(status)) {
    Finish(status);
    return;
  }
  ShowRunning(status);
}

void KVX_ProcessDlg::ShowRunning(uint32_t status) {
  // isHidden tells whether the bar itself was hidden. isVisible would also be false before the
  // window is shown, and the first call comes from StartProcess, possibly before that.
  if (!m_progressBar->isHidden()) m_progressBar->SetProgress(m_engine->GetProgress());
  // A requested stop outranks what the engine reports: until it ends it may still say running or
  // paused, and the line must not go back to that.
  if (m_stopped) {
    m_statusLabel->SetStatusString(4, "Stopping ...");
  } else if (status == KVX_PROC_PAUSED) {
    m_statusLabel->SetStatusString(4, "Paused");
    m_pauseButton->setText("Continue");
    m_pauseButton->SetIcon(":/images/play_16px.png");
  } else {
    m_engine->UpdateStatusString();
    const char* text = m_engine->GetStatusString();
    m_statusLabel->SetStatusString(3, text != nullptr && text[0] != 0 ? text : "Please Wait, Operation In Progress ...");
    m_pauseButton->setText("Pause");
    m_pauseButton->SetIcon(":/images/pause_16px.png");
  }
}

// Runs once per run: it sets the flag that UpdateProcess checks and stops the timer before
// anything else. Then it settles the buttons, picks the final status line and decides whether the
// window closes by itself.
void KVX_ProcessDlg::Finish(uint32_t status) {
  m_finished = 1;
  StopTimer();
  m_lastStatus = status;
  m_engine->UpdateStatusString();
  // The progress is not read again at the end, so the bar could stay at the last tick's figure,
  // say 97. A completed run sets it to 100; a cancelled or failed one leaves it where it stood.
  if (!m_progressBar->isHidden() && (status == KVX_PROC_COMPLETED || status == KVX_PROC_COMPLETED_ERRORS))
    m_progressBar->SetProgress(100);
  m_pauseButton->setEnabled(false);
  m_stopButton->setEnabled(false);
  m_closeButton->setEnabled(true);
  m_closeButton->setFocus();

  KVX_ProcessLog* log = m_engine->GetProcessLog();
  const uint32_t errors = log != nullptr ? log->GetErrorCount() : 0;
  const uint32_t skipped = log != nullptr ? log->GetSkippedCount() : 0;
  // Files passed over on purpose are listed in the log, but they are no error.
  if (skipped != 0) m_logButton->setVisible(true);
  // Errors come before the status: a cancelled run with 3 errors reads "3 Errors, See The Process
  // Log", not "Operation Canceled".
  if (errors != 0) {
    m_statusLabel->SetStatusStringEx(5, "%lu Error%s, See The Process Log", static_cast<unsigned long>(errors),
                                     errors == 1 ? "" : "s");
    m_logButton->setVisible(true);
  } else if (status == KVX_PROC_CANCELED) {
    m_statusLabel->SetStatusString(4, "Operation Canceled");
  } else if (status == KVX_PROC_COMPLETED || status == KVX_PROC_COMPLETED_ERRORS) {
    const char* text = m_engine->GetStatusString();
    QString line = QString::fromUtf8(text != nullptr && text[0] != 0 ? text : "Operation Completed");
    if (skipped != 0) line += QString(", %1 Skipped").arg(skipped);
    m_statusLabel->SetStatusString(1, line);
  } else {
    m_statusLabel->SetStatusString(5, "Operation Failed");
  }

  // With errors the window stays open even after a stop, so that the log can be opened. Without
  // them a stopped run closes as rejected, whatever its final status, and closing on completion
  // needs KVX_PROC_COMPLETED itself.
  if (errors != 0) return;
  if (m_stopped)
    reject();
  else if (m_closeWhenDone == 1 && status == KVX_PROC_COMPLETED)
    accept();
}

void KVX_ProcessDlg::StopTimer() {
  if (m_timer != 0) {
    killTimer(m_timer);
    m_timer = 0;
  }
}

void KVX_ProcessDlg::timerEvent(QTimerEvent* event) {
  // Timers other than the window's own belong to the base class and are passed on.
  if (m_timer == 0 || event->timerId() != m_timer) {
    QDialog::timerEvent(event);
    return;
  }
  UpdateProcess();
}

void KVX_ProcessDlg::PauseProcess() {
  if (m_engine == nullptr || m_finished) return;
  // One button does both jobs, so the engine's present status decides, not the button's text.
  if (m_engine->GetProcessStatus() == KVX_PROC_PAUSED)
    m_engine->Continue();
  else
    m_engine->Pause();
  // Shows the new state now rather than up to 250 ms later.
  UpdateProcess();
}

void KVX_ProcessDlg::StopProcess() {
  if (m_engine == nullptr || m_finished) return;
  // Set before the update below, because that update may already find the engine ended, and Finish
  // needs to know the stop was asked for.
  m_stopped = 1;
  m_pauseButton->setEnabled(false);
  m_stopButton->setEnabled(false);
  m_statusLabel->SetStatusString(4, "Stopping ...");
  // Only asked for: the window sees the end on a later tick, so the GUI
  // thread never waits for the engine's threads.
  m_engine->RequestStop(1);
  UpdateProcess();
}

void KVX_ProcessDlg::ShowLog() {
  if (m_engine == nullptr || m_engine->GetProcessLog() == nullptr) return;
  KVX_ProcessLogDlg dialog(this, m_engine->GetProcessLog());
  dialog.UpdateLogView();
  KVX_DialogRunner::Run(dialog);
}

// Shared by the Close button, Escape and the window's own close request. While the engine runs it
// only asks for a stop, and Finish closes the window later. After the end the result tells the
// caller whether the run completed, with or without errors.
void KVX_ProcessDlg::CloseDialog() {
  if (!m_finished) {
    StopProcess();
    return;
  }
  if (m_lastStatus == KVX_PROC_COMPLETED || m_lastStatus == KVX_PROC_COMPLETED_ERRORS)
    accept();
  else
    reject();
}

void KVX_ProcessDlg::keyPressEvent(QKeyEvent* event) {
  // QDialog would reject on Escape and leave the engine running without its window, so the key
  // goes through CloseDialog instead.
  if (event->key() == Qt::Key_Escape) {
    CloseDialog();
    return;
  }
  QDialog::keyPressEvent(event);
}

void KVX_ProcessDlg::closeEvent(QCloseEvent* event) {
  // Ignored so that the request does not close the window directly; CloseDialog decides what
  // happens.
  event->ignore();
  CloseDialog();
}
