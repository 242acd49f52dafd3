/*
 * Polls a background loader from a GUI timer and moves the rows it queues into a tree widget.
 * StartProcess arms the timer; each tick reads the loader's status, drains the queue, refreshes
 * the status text and then either advances the bar or calls Finish, which ends the polling and
 * turns the button into Close. The button, and Escape or the close box where they are allowed,
 * lead to CloseDialog, which accepts if the loader is ready and otherwise rejects. The loader,
 * view and queue belong to the caller and are not deleted here.
 */
#include "libtrestleui/KVX_ViewLoaderDlg.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QList>
#include <QTimerEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {
// Rows are moved in batches: one insertion into the view per batch.
constexpr int kBatch = 512;
// A tick moves rows for at most this long, so the window stays responsive.
constexpr int kTickBudgetMs = 40;
}  // namespace

KVX_ViewLoaderDlg::KVX_ViewLoaderDlg(QWidget* parent, KVX_ProgressObj* loader, QTreeWidget* view,
                                     KVX_DataQueue<QTreeWidgetItem*>* queue, int closeWhenDone, int allowCancel)
    : QDialog(parent, Qt::WindowTitleHint),
      m_loader(loader),
      m_view(view),
      m_queue(queue),
      m_closeWhenDone(closeWhenDone),
      m_allowCancel(allowCancel) {
  setWindowTitle("Please Wait, Operation In Progress ...");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);
  m_statusLabel = new KVX_StatusLabel(this);
  m_statusLabel->setFixedHeight(48);
  if (m_loader != nullptr) m_statusLabel->SetStatusString(m_loader->GetRepStatus(), m_loader->GetStatusString());
  layout->addWidget(m_statusLabel);
  m_progressBar = new KVX_ProgressBar(this);
  m_progressBar->setFixedHeight(12);
  m_progressBar->setRange(0, 100);
  m_progressBar->setValue(0);
  layout->addWidget(m_progressBar);
  layout->addStretch();
  auto* row = new QHBoxLayout();
  row->addStretch();
  m_button = new KVX_ToolButton(this, 60, m_allowCancel ? "Cancel" : "Close");
  m_button->setFixedHeight(24);
  // Without Cancel the button stays hidden until Finish shows it as Close.
  m_button->setVisible(m_allowCancel != 0);
  connect(m_button, SIGNAL(clicked()), this, SLOT(CloseDialog()));
  row->addWidget(m_button);
  row->addStretch();
  layout->addLayout(row);
  setFixedSize(420, 140);
}

KVX_ViewLoaderDlg::~KVX_ViewLoaderDlg() { StopTimer(); }

int KVX_ViewLoaderDlg::StartProcess() {
  // Past this check timerEvent and Drain can use the three pointers without testing them again.
  if (m_loader == nullptr || m_view == nullptr || m_queue == nullptr || !m_queue->IsValid()) return 0;
  m_timer = startTimer(10);
  if (m_timer == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ViewLoaderDlg::StartProcess: Cannot start update timer");
    return 0;
  }
  return 1;
}

void KVX_ViewLoaderDlg::Drain(int budgetMs) {
  QElapsedTimer clock;
  clock.start();
  QList<QTreeWidgetItem*> batch;
  batch.reserve(kBatch);
  for (;;) {
    QTreeWidgetItem* item = nullptr;
    bool empty = m_queue->Get(&item, 0) != KVX_WAIT_OK;
    if (!empty && item != nullptr) batch.append(item);
    // A batch goes in when it is full or when the queue runs dry: 1300 queued rows arrive as 512,
    // 512 and 276. The clock is read only after an insertion, and rows still queued when the
    // budget is spent wait for the next tick.
    if (batch.size() >= kBatch || (empty && !batch.isEmpty())) {
      m_view->addTopLevelItems(batch);
      m_rows += static_cast<uint32_t>(batch.size());
      batch.clear();
      if (budgetMs > 0 && clock.elapsed() >= budgetMs) break;
    }
    if (empty) break;
  }
}

void KVX_ViewLoaderDlg::StopTimer() {
  if (m_timer != 0) {
    killTimer(m_timer);
    // Zero means no timer, so Finish, reject and the destructor can each call this in turn.
    m_timer = 0;
  }
}

void KVX_ViewLoaderDlg::Finish(const char* title, int progress) {
  // From here Escape and the close box work even if Cancel was not allowed.
  m_finished = 1;
  setWindowTitle(KVX_VisibleQText(title));
  StopTimer();
  m_progressBar->setValue(progress);
  m_button->setText("Close");
  m_button->setVisible(true);
}

void KVX_ViewLoaderDlg::timerEvent(QTimerEvent* event) {
  if (m_timer == 0 || event->timerId() != m_timer) {
    QDialog::timerEvent(event);
    return;
  }
  // The status first: a loader that has left 11 has queued its last row, so
  // draining after the read moves every one.
  uint32_t status = m_loader->GetProcessStatus();
  // No tick follows Finish, so once the loader has left 11 the queue has to be emptied in this
  // one.
  Drain(status == 11 ? kTickBudgetMs : 0);
  m_statusLabel->SetStatusString(m_loader->GetRepStatus(), m_loader->GetStatusString());
  switch (status) {
    case 11:
      m_progressBar->setValue(static_cast<int>(m_loader->GetProgress()));
      break;
    case 1:
    case 22:
      Finish("Ready", 100);
      if (m_closeWhenDone && m_loader->IsReady() != 0) accept();
      break;
    case 0:
      Finish("Error", 0);
      break;
    default:
      Finish("Canceled", m_progressBar->value());
      break;
  }
}

// Acts only on a loader that is at 11 and is also a KVX_ThreadObj. Unlock comes before Wait,
// because the wait has no time limit and holds the GUI thread until the loader's thread is done.
void KVX_ViewLoaderDlg::StopLoader() {
  if (m_loader == nullptr || m_loader->GetProcessStatus() != 11) return;
  auto* thread = dynamic_cast<KVX_ThreadObj*>(m_loader);
  if (thread == nullptr) return;
  thread->Unlock("KVX_ViewLoaderDlg::CloseDialog");
  thread->Wait(KVX_INFINITE);
}

void KVX_ViewLoaderDlg::CloseDialog() {
  // A loader that is already ready counts as success, even if the button still read Cancel when it
  // was pressed.
  if (m_loader != nullptr && m_loader->IsReady() != 0) {
    accept();
    return;
  }
  reject();
}

void KVX_ViewLoaderDlg::reject() {
  StopTimer();
  StopLoader();
  QDialog::reject();
}

void KVX_ViewLoaderDlg::keyPressEvent(QKeyEvent* event) {
  // QDialog would reject on Escape by itself, so the key is caught here and swallowed while
  // leaving is not allowed.
  if (event->key() == Qt::Key_Escape) {
    if (m_finished || m_allowCancel) CloseDialog();
    return;
  }
  QDialog::keyPressEvent(event);
}

void KVX_ViewLoaderDlg::closeEvent(QCloseEvent* event) {
  // The event is refused so that Qt does not hide the window itself; CloseDialog decides between
  // accept and reject.
  event->ignore();
  if (m_finished || m_allowCancel) CloseDialog();
}
