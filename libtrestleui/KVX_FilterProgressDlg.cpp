/*
 * Polls a classifier every 200 ms and shows its status as a moving bar, a closed window or a final
 * message. The constructor starts the timer, and timerEvent stops it at the first status other
 * than 11, which stands for work still going on. The caller learns the outcome from accept or
 * reject.
 */
#include "libtrestleui/KVX_FilterProgressDlg.h"

#include <QHBoxLayout>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "libtrestle/cls/KVX_ViewClassifier.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

KVX_FilterProgressDlg::KVX_FilterProgressDlg(QWidget* parent, KVX_ViewClassifier* classifier)
    : QDialog(parent, Qt::WindowTitleHint), m_classifier(classifier) {
  setWindowTitle("Please Wait, Operation In Progress ...");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);
  m_statusLabel = new KVX_StatusLabel(this);
  m_statusLabel->setFixedHeight(48);
  m_statusLabel->SetStatusString(4, "Please Wait, Processing Files ...");
  layout->addWidget(m_statusLabel);
  m_progressBar = new KVX_ProgressBar(this);
  m_progressBar->setFixedHeight(12);
  m_progressBar->setRange(0, 100);
  m_progressBar->setValue(0);
  layout->addWidget(m_progressBar);
  layout->addStretch();
  auto* row = new QHBoxLayout();
  row->addStretch();
  m_button = new KVX_ToolButton(this, 60, "Cancel");
  m_button->setFixedHeight(24);
  connect(m_button, SIGNAL(clicked()), this, SLOT(CloseDialog()));
  row->addWidget(m_button);
  row->addStretch();
  layout->addLayout(row);
  setFixedSize(380, 140);
  if (m_classifier != nullptr) m_timer = startTimer(200);
}

KVX_FilterProgressDlg::~KVX_FilterProgressDlg() { StopTimer(); }

// Starts nothing itself: it reports whether the constructor's timer is still running.
int KVX_FilterProgressDlg::StartProcess() { return m_timer != 0 ? 1 : 0; }

// Zero means no timer, so a second call, as from the destructor after timerEvent, does nothing.
void KVX_FilterProgressDlg::StopTimer() {
  if (m_timer != 0) {
    killTimer(m_timer);
    m_timer = 0;
  }
}

void KVX_FilterProgressDlg::timerEvent(QTimerEvent* event) {
  // Past this test m_classifier is not null, since the constructor starts the timer only with one.
  if (m_timer == 0 || event->timerId() != m_timer) {
    QDialog::timerEvent(event);
    return;
  }
  uint32_t status = m_classifier->GetProcessStatus();
  if (status == 11) {
    m_progressBar->setValue(static_cast<int>(m_classifier->GetProgress()));
    return;
  }
  // Stopped before the outcome is shown, so it is handled once. Success closes the window; the
  // other outcomes leave it open for the button, now "Close".
  StopTimer();
  m_button->setText("Close");
  if (status == 1) {
    m_progressBar->setValue(100);
    accept();
  } else if (status == 0) {
    setWindowTitle("Error");
    m_statusLabel->SetStatusString(5, "Cannot process files");
    m_progressBar->setValue(0);
  } else {
    // Stopped (17) or idle again (10): nothing more will come.
    setWindowTitle("Canceled");
    m_statusLabel->SetStatusString(4, "Operation Canceled");
  }
}

// Serves the button under both captions. The status is asked afresh, so work that finished since
// the last tick still counts as accepted.
void KVX_FilterProgressDlg::CloseDialog() {
  if (m_classifier != nullptr && m_classifier->GetProcessStatus() == 1)
    accept();
  else
    reject();
}
