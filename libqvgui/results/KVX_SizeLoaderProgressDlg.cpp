/*
 * Follows a worker object in a modal window: a timer tick every 200 ms copies the worker's state
 * into the status line, the detail rows and the progress bar. Building the dialog only lays out
 * the controls, and StartProcess must be called to fill the rows and begin polling. The worker
 * must outlive the window, since both the ticks and the button handler read it. The tick that
 * finds an end state stops the timer, then either accepts the dialog or leaves it open with a
 * Close button.
 */
#include "libqvgui/results/KVX_SizeLoaderProgressDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QTimerEvent>
#include <QToolButton>
#include <QTreeWidget>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

KVX_SizeLoaderProgressDlg::KVX_SizeLoaderProgressDlg(QWidget* parent, KVX_ProgressObj* worker)
    : QDialog(parent, Qt::WindowTitleHint), m_worker(worker) {
  setLayout(&m_layout);
  setModal(true);
  setWindowTitle("Please Wait, Operation In Progress ...");
  m_layout.setSpacing(8);

  m_statusLabel = new KVX_StatusLabel(this);
  m_statusLabel->setFixedHeight(48);
  m_statusLabel->SetStatusString(m_worker->GetRepStatus(), m_worker->GetStatusString());
  m_layout.addWidget(m_statusLabel);

  m_statusView = KVX_CreateStatusView(this);
  m_layout.addWidget(m_statusView, 1);

  m_progressBar = new KVX_ProgressBar(this);
  m_progressBar->setFixedHeight(12);
  m_progressBar->setRange(0, 100);
  m_progressBar->setValue(0);
  m_layout.addWidget(m_progressBar);

  auto* row = new QHBoxLayout();
  row->addStretch();
  m_button = new KVX_ToolButton(this, 60, "Cancel");
  m_button->setMinimumWidth(60);
  m_button->setFixedHeight(24);
  m_button->setFocus();
  connect(m_button, SIGNAL(clicked()), this, SLOT(CloseDialog()));
  row->addWidget(m_button);
  row->addStretch();
  m_layout.addLayout(row);

  setFixedSize(420, 240);
}

KVX_SizeLoaderProgressDlg::~KVX_SizeLoaderProgressDlg() { StopTimer(); }

int KVX_SizeLoaderProgressDlg::StartProcess() {
  InitStatusView();
  m_timer = startTimer(200);
  // startTimer returns 0 on failure, which is why 0 in m_timer can also stand for "not polling".
  if (m_timer == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeLoaderProgressDlg::StartExport: Cannot start update timer");
    return 0;
  }
  return 1;
}

int KVX_SizeLoaderProgressDlg::InitStatusView() {
  // Clearing first keeps a repeated call from adding the four rows twice.
  m_statusView->clear();
  AddStatusItem(0, ":/images/bar_16px.png", "Operation:");
  AddStatusItem(2, ":/images/file_attr_16px.png", "Total Files:");
  AddStatusItem(3, ":/images/hard_disk_16px.png", "Total Space:");
  // Ids are independent of the display order: this row has id 1 but is added last.
  AddStatusItem(1, ":/images/time_16px.png", "Process Time:");
  UpdateStatusView();
  return 1;
}

int KVX_SizeLoaderProgressDlg::AddStatusItem(uint32_t id, const char* icon, const char* label) {
  KVX_AddStatusRow(m_statusView, id, icon, label);
  return 1;
}

int KVX_SizeLoaderProgressDlg::UpdateStatusView() {
  KVX_UpdateWorkerStatusRows(m_statusView, m_worker);
  return 1;
}

void KVX_SizeLoaderProgressDlg::StopTimer() {
  // The check makes a second call harmless, as when an end state has already stopped the timer and
  // the destructor calls this again.
  if (m_timer != 0) {
    killTimer(m_timer);
    m_timer = 0;
  }
}

void KVX_SizeLoaderProgressDlg::timerEvent(QTimerEvent* event) {
  if (m_timer == 0 || event->timerId() != m_timer) {
    QDialog::timerEvent(event);
    return;
  }
  UpdateStatusView();
  // Read once per tick, so the whole switch acts on one value even if the worker moves on
  // meanwhile.
  uint32_t status = m_worker->GetProcessStatus();
  m_statusLabel->SetStatusString(m_worker->GetRepStatus(), m_worker->GetStatusString());
  switch (status) {
    case 11:
      m_progressBar->setValue(static_cast<int>(m_worker->GetProgress()));
      break;
    case 1:
    case 22:
      setWindowTitle("Ready");
      StopTimer();
      m_progressBar->setValue(100);
      m_button->setText("Close");
      // Closes by itself only when the worker reports ready; otherwise the window stays up with
      // its last status until the user closes it.
      if (m_worker->IsReady() != 0) accept();
      break;
    case 0:
      setWindowTitle("Error");
      StopTimer();
      m_progressBar->setValue(0);
      m_button->setText("Close");
      break;
    default:
      // Stopped (17) or back to idle (10): nothing will change any more, so
      // polling on would keep the window open for good.
      setWindowTitle("Canceled");
      StopTimer();
      m_button->setText("Close");
      break;
  }
}

// One slot serves the button as both Cancel and Close. The worker's state, not the caption, picks
// the dialog result: after an error with IsReady at 0, Close still rejects.
void KVX_SizeLoaderProgressDlg::CloseDialog() {
  if (m_worker->IsReady() != 0)
    accept();
  else
    reject();
}
