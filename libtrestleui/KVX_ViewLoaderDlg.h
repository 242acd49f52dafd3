#pragma once
// Modal window over a loader that builds a view's rows on its own thread and
// hands them over through a queue: the window moves the queued rows into the
// view on the GUI thread and follows the loader's progress and status text
// until the loader leaves 11. Cancel stops the loader (its stop event) and
// waits for its thread to return before the window closes, so no row is made
// after the caller clears the queue.
#include <QDialog>

#include "libplinth/KVX_DataQueue.h"
#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_ProgressObj;
class KVX_ProgressBar;
class KVX_StatusLabel;
class QCloseEvent;
class QKeyEvent;
class QTimerEvent;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class QVG_EXPORT KVX_ViewLoaderDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // loader: running, and a KVX_ThreadObj too when it is to be stoppable.
  // closeWhenDone: close by itself when the loader completes (1);
  // allowCancel: offer Cancel while it runs.
  KVX_ViewLoaderDlg(QWidget* parent, KVX_ProgressObj* loader, QTreeWidget* view,
                    KVX_DataQueue<QTreeWidgetItem*>* queue, int closeWhenDone, int allowCancel);
  ~KVX_ViewLoaderDlg() override;

  // Starts polling; 0 without loader, view, queue or timer.
  int StartProcess();
  // Rows moved into the view so far.
  uint32_t GetRowCount() const { return m_rows; }

 public slots:
  // Every way out that is not an accept stops the loader first.
  void reject() override;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 protected slots:
  void CloseDialog();

 private:
  // Moves queued rows into the view; with budgetMs 0, every one.
  void Drain(int budgetMs);
  void StopLoader();
  void StopTimer();
  void Finish(const char* title, int progress);

  int m_timer = 0;
  KVX_ProgressObj* m_loader;
  QTreeWidget* m_view;
  KVX_DataQueue<QTreeWidgetItem*>* m_queue;
  int m_closeWhenDone;
  int m_allowCancel;
  int m_finished = 0;
  uint32_t m_rows = 0;
  KVX_StatusLabel* m_statusLabel = nullptr;
  KVX_ProgressBar* m_progressBar = nullptr;
  QToolButton* m_button = nullptr;
};
