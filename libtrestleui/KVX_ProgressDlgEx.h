#pragma once
// Modal window that follows a worker running on its own thread: its status
// line, operation, totals, elapsed time and progress. It polls the worker
// every 200 ms and never stops it: the caller reads the worker's status
// after Run (still 11: the user closed the window while it ran).
//
// closeWhenDone: the window closes by itself when the worker ends ready
// (status 1). allowCancel: a Cancel button while the worker runs; without it
// the window can be closed only once the worker has left 11.
#include <QDialog>
#include <QVBoxLayout>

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

class QVG_EXPORT KVX_ProgressDlgEx : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  KVX_ProgressDlgEx(QWidget* parent, KVX_ProgressObj* worker, int closeWhenDone, int allowCancel);
  ~KVX_ProgressDlgEx() override;

  // Fills the rows and starts polling; 0 without a worker or a timer.
  int StartProcess();
  // For a worker that counts no files (a wait, a download of one report):
  // no Total Files and Total Space rows, which would read 0 at the end.
  // Before StartProcess.
  void HideTotals() { m_hideTotals = 1; }
  // 1 once the worker has ended (the window then offers Close).
  int IsFinished() const { return m_finished; }

 protected:
  void timerEvent(QTimerEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void UpdateStatusView();

 protected slots:
  void CloseDialog();

 private:
  void StopTimer();
  void Finish(const char* title, int progress);
  // The worker's status in the status line, which grows to hold it.
  void ShowStatus();

  static constexpr int kWidth = 420;
  static constexpr int kHeight = 240;
  static constexpr int kStatusHeight = 48;
  static constexpr int kMostStatusHeight = 240;

  int m_timer = 0;
  KVX_ProgressObj* m_worker;
  int m_closeWhenDone;
  int m_allowCancel;
  int m_finished = 0;
  int m_hideTotals = 0;
  QVBoxLayout m_layout;
  KVX_StatusLabel* m_statusLabel = nullptr;
  QTreeWidget* m_statusView = nullptr;
  KVX_ProgressBar* m_progressBar = nullptr;
  QToolButton* m_button = nullptr;
};
