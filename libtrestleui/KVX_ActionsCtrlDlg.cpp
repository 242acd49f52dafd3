/*
 * Follows a controller's run in a modal window by polling it. Showing the window calls
 * StartProcess, which reads the controller once and starts a timer; each tick runs UpdateProcess
 * until the status is no longer 11. Then m_finished is set for good, the timer stops and the
 * button changes from Stop to Close. Before that, Escape and the window's close request do
 * nothing.
 */
#include "libtrestleui/KVX_ActionsCtrlDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTimerEvent>

#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Report.h"
#include "libtrestle/scan/KVX_ActionsCtrl.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

KVX_ActionsCtrlDlg::KVX_ActionsCtrlDlg(QWidget* parent, KVX_ActionsCtrl* controller, uint32_t flags)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      m_controller(controller),
      m_flags(flags),
      m_layout(this) {
  setModal(true);
  setWindowTitle("Executing Disk Space Analysis Actions");
  m_layout.setSpacing(8);

  m_statusLabel = new KVX_StatusLabel(this);
  m_statusLabel->setObjectName("actionsStatus");
  m_statusLabel->setFixedHeight(48);
  m_statusLabel->SetStatusString(4, "Executing Actions ...");
  m_layout.addWidget(m_statusLabel);

  m_progressBar = new KVX_ProgressBar(this);
  m_progressBar->setFixedHeight(12);
  m_progressBar->setRange(0, 100);
  m_progressBar->setValue(0);
  m_layout.addWidget(m_progressBar);
  m_layout.addStretch(1);

  auto* row = new QHBoxLayout();
  row->addStretch();
  m_button = new KVX_ToolButton(this, 60, "Stop");
  m_button->SetIcon(":/images/stop_16px.png");
  connect(m_button, &QToolButton::clicked, this, &KVX_ActionsCtrlDlg::ButtonClicked);
  row->addWidget(m_button);
  row->addStretch();
  m_layout.addLayout(row);

  setFixedSize(420, 150);
}

KVX_ActionsCtrlDlg::~KVX_ActionsCtrlDlg() { StopTimer(); }

int KVX_ActionsCtrlDlg::StartProcess() {
  if (m_controller == nullptr) return 0;
  // A caller may start the dialog before showing it; the showEvent call then finds the timer and
  // adds no second one.
  if (m_timer != 0) return 1;
  UpdateProcess();
  // The run may have ended before the first read. A timer started now would tick to no purpose, as
  // UpdateProcess returns at once when finished.
  if (m_finished) return 1;
  m_timer = startTimer(200);
  if (m_timer == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ActionsCtrlDlg::StartProcess: Cannot start update timer");
    return 0;
  }
  return 1;
}

void KVX_ActionsCtrlDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!m_finished) StartProcess();
}

void KVX_ActionsCtrlDlg::StopTimer() {
  if (m_timer != 0) {
    killTimer(m_timer);
    m_timer = 0;
  }
}

void KVX_ActionsCtrlDlg::UpdateProcess() {
  if (m_controller == nullptr || m_finished) return;
  const uint32_t status = m_controller->GetProcessStatus();
  const char* text = m_controller->GetStatusString();
  if (status == 11) {
    m_statusLabel->SetStatusString(4, text != nullptr && text[0] != 0 ? text : "Executing Actions ...");
    m_progressBar->SetProgress(m_controller->GetProgress());
    return;
  }
  // Ended: 1 every action ran, 22 one failed or the run was stopped.
  m_finished = 1;
  StopTimer();
  m_statusLabel->SetStatusString(KVX_ProgressObj::RepStatusOf(status), text != nullptr ? text : "");
  // A run that did not fully succeed keeps the controller's last progress, so the bar shows how
  // far it got.
  m_progressBar->SetProgress(status == 1 ? 100 : m_controller->GetProgress());
  setWindowTitle(status == 1 ? "Ready" : "Disk Space Analysis Actions");
  m_button->setText("Close");
  m_button->SetIcon(":/images/close_16px.png");
  m_button->setFocus();
  // Only full success closes the window by itself; after status 22 it stays open so the text can
  // be read.
  if ((m_flags & 1) != 0 && status == 1) accept();
}

void KVX_ActionsCtrlDlg::timerEvent(QTimerEvent* event) {
  if (m_timer == 0 || event->timerId() != m_timer) {
    QDialog::timerEvent(event);
    return;
  }
  UpdateProcess();
}

void KVX_ActionsCtrlDlg::ButtonClicked() {
  if (!m_finished) {
    // The button is off while StopAll waits for the running command. The direct UpdateProcess call
    // then shows the result without waiting for the next tick.
    m_button->setEnabled(false);
    m_statusLabel->SetStatusString(4, "Stopping Actions ...");
    m_controller->StopAll();
    m_button->setEnabled(true);
    UpdateProcess();
    return;
  }
  accept();
}

void KVX_ActionsCtrlDlg::keyPressEvent(QKeyEvent* event) {
  // QDialog's own Escape handling would reject and close the window while actions still run, so
  // the key does not reach it.
  if (event->key() == Qt::Key_Escape) {
    if (m_finished) accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void KVX_ActionsCtrlDlg::closeEvent(QCloseEvent* event) {
  // The event is refused in both cases; a finished window leaves through accept instead, so its
  // result is Accepted.
  event->ignore();
  if (m_finished) accept();
}
