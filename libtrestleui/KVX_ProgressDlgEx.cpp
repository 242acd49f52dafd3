/*
 * Polls a worker from a window timer and mirrors its state in a status line, a view of rows and a
 * progress bar. The constructor builds the widgets, StartProcess adds the rows and starts the
 * timer, and timerEvent refreshes everything until the worker's status leaves 11. Finish is the
 * common end: it stops the timer, marks the window finished and offers Close. The button, Escape
 * and the window's own close all go through CloseDialog, whose result depends on whether the
 * worker is ready.
 */
#include "libtrestleui/KVX_ProgressDlgEx.h"

#include <algorithm>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QTimerEvent>
#include <QToolButton>
#include <QTreeWidget>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

KVX_ProgressDlgEx::KVX_ProgressDlgEx(QWidget* parent, KVX_ProgressObj* worker, int closeWhenDone, int allowCancel)
    : QDialog(parent, Qt::WindowTitleHint),
      m_worker(worker),
      m_closeWhenDone(closeWhenDone),
      m_allowCancel(allowCancel) {
  // The layout is a member, not a heap object: it is destroyed before the QDialog base deletes its
  // children, so it is not deleted twice.
  setLayout(&m_layout);
  setModal(true);
  setWindowTitle("Please Wait, Operation In Progress ...");
  m_layout.setSpacing(8);

  m_statusLabel = new KVX_StatusLabel(this);
  m_statusLabel->setFixedHeight(kStatusHeight);
  // A long status line takes a second line rather than being cut.
  m_statusLabel->SetWordWrap(1);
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
  // Without allowCancel the button exists but stays hidden until Finish shows it.
  m_button = new KVX_ToolButton(this, 60, m_allowCancel ? "Cancel" : "Close");
  m_button->setFixedHeight(24);
  m_button->setVisible(m_allowCancel != 0);
  m_button->setFocus();
  connect(m_button, SIGNAL(clicked()), this, SLOT(CloseDialog()));
  row->addWidget(m_button);
  row->addStretch();
  m_layout.addLayout(row);

  setFixedSize(kWidth, kHeight);
  ShowStatus();
}

void KVX_ProgressDlgEx::ShowStatus() {
  if (m_worker == nullptr) return;
  // The status as a person reads it: a failure's words without who found
  // it, and the control characters of a database's or a file's words as
  // their visible escapes.
  const QString text = KVX_VisibleQText(QString::fromUtf8(KVX_ReaderWords(m_worker->GetStatusString()).c_str()));
  const uint32_t kind = m_worker->GetRepStatus();
  // This runs on each timer tick, so an unchanged status stops here and costs no new layout.
  if (text == m_statusLabel->GetText() && kind == m_statusLabel->GetStatusKind()) return;
  m_statusLabel->SetStatusString(kind, text);
  // A status of more lines than the line holds (an error with the
  // database's words) makes the window taller rather than cutting its
  // first lines; past kMostStatusHeight it is read from its first line on.
  QLabel* label = m_statusLabel->GetTextLabel();
  const QMargins outer = m_layout.contentsMargins();
  const QMargins inner = m_statusLabel->layout()->contentsMargins();
  const int textWidth = kWidth - outer.left() - outer.right() - inner.left() - inner.right() - 16 -
                        m_statusLabel->layout()->spacing();
  // A text needing 90 gives a line of 90 and a window of 240 + 90 - 48 = 282. One needing 300 is
  // held at 240, is aligned to the top, and the window becomes 432 high.
  const int needed = label->heightForWidth(textWidth) + inner.top() + inner.bottom();
  const int height = std::clamp(needed, kStatusHeight, kMostStatusHeight);
  label->setAlignment(needed > kMostStatusHeight ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
  // setFixedHeight also sets the minimum height, so this compares with the height set last.
  if (height == m_statusLabel->minimumHeight()) return;
  m_statusLabel->setFixedHeight(height);
  setFixedSize(kWidth, kHeight + height - kStatusHeight);
}

KVX_ProgressDlgEx::~KVX_ProgressDlgEx() { StopTimer(); }

int KVX_ProgressDlgEx::StartProcess() {
  if (m_worker == nullptr) return 0;
  m_statusView->clear();
  KVX_AddStatusRow(m_statusView, 0, ":/images/bar_16px.png", "Operation:");
  if (!m_hideTotals) {
    KVX_AddStatusRow(m_statusView, 2, ":/images/file_attr_16px.png", "Total Files:");
    KVX_AddStatusRow(m_statusView, 3, ":/images/hard_disk_16px.png", "Total Space:");
  }
  KVX_AddStatusRow(m_statusView, 1, ":/images/time_16px.png", "Process Time:");
  // The labels take what they need; the values (a download's bytes) the rest.
  m_statusView->resizeColumnToContents(1);
  m_statusView->header()->resizeSection(1, m_statusView->header()->sectionSize(1) + 16);
  // Fills the values at once, so the rows are not blank until the first tick 200 ms later.
  UpdateStatusView();
  m_timer = startTimer(200);
  if (m_timer == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ProgressDlgEx::StartProcess: Cannot start update timer");
    return 0;
  }
  return 1;
}

void KVX_ProgressDlgEx::UpdateStatusView() {
  KVX_UpdateWorkerStatusRows(m_statusView, m_worker);
}

// Can be called repeatedly, as Finish and the destructor may both do: the id goes back to 0 after
// the kill.
void KVX_ProgressDlgEx::StopTimer() {
  if (m_timer != 0) {
    killTimer(m_timer);
    m_timer = 0;
  }
}

void KVX_ProgressDlgEx::Finish(const char* title, int progress) {
  m_finished = 1;
  setWindowTitle(KVX_VisibleQText(title));
  StopTimer();
  m_progressBar->setValue(progress);
  m_button->setText("Close");
  m_button->setVisible(true);
  m_button->setFocus();
}

void KVX_ProgressDlgEx::timerEvent(QTimerEvent* event) {
  // Other timer ids belong to the base class and are passed on to it.
  if (m_timer == 0 || event->timerId() != m_timer) {
    QDialog::timerEvent(event);
    return;
  }
  UpdateStatusView();
  // Taken before ShowStatus reads the text, so once an end is seen here the text shown was read
  // after it.
  uint32_t status = m_worker->GetProcessStatus();
  ShowStatus();
  switch (status) {
    case 11:
      m_progressBar->setValue(static_cast<int>(m_worker->GetProgress()));
      break;
    case 1:
    case 22:
      Finish("Ready", 100);
      // Both end codes show Ready, but the window closes by itself only if the worker also reports
      // ready.
      if (m_closeWhenDone && m_worker->IsReady() != 0) accept();
      break;
    case 0:
      Finish("Error", 0);
      break;
    default:
      // Stopped (17) or idle again (10): nothing more will come.
      Finish("Canceled", m_progressBar->value());
      break;
  }
}

void KVX_ProgressDlgEx::CloseDialog() {
  if (m_worker != nullptr && m_worker->IsReady() != 0)
    accept();
  else
    reject();
}

// Escape is handled here because QDialog would reject on it at once, even while the window may not
// be closed.
void KVX_ProgressDlgEx::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (m_finished || m_allowCancel) CloseDialog();
    return;
  }
  QDialog::keyPressEvent(event);
}

void KVX_ProgressDlgEx::closeEvent(QCloseEvent* event) {
  // The event is refused in each case; if closing is allowed, CloseDialog ends the dialog with a
  // proper result code.
  event->ignore();
  if (m_finished || m_allowCancel) CloseDialog();
}
