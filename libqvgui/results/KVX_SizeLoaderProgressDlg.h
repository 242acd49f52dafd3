#pragma once
// The small modal window that follows one long operation of a worker on its
// own thread: status line, operation, totals, elapsed time and progress. It
// neither starts nor stops the worker; it polls it every 200 ms and closes by
// itself once the worker is done and ready, or when its button is pressed.
#include <QDialog>
#include <QVBoxLayout>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_ProgressObj;
class KVX_StatusLabel;
class KVX_ProgressBar;
class QToolButton;
class QTimerEvent;
class QTreeWidget;

class QVG_EXPORT KVX_SizeLoaderProgressDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // worker is already running and must outlive the dialog.
  KVX_SizeLoaderProgressDlg(QWidget* parent, KVX_ProgressObj* worker);
  ~KVX_SizeLoaderProgressDlg() override;

  // Fills the rows and starts the 200 ms timer; 0 when the timer cannot start.
  int StartProcess();

 protected:
  int InitStatusView();
  int UpdateStatusView();
  int AddStatusItem(uint32_t id, const char* icon, const char* label);
  void timerEvent(QTimerEvent* event) override;

 protected slots:
  void CloseDialog();

 private:
  void StopTimer();

  int m_timer = 0;
  KVX_ProgressObj* m_worker;
  QVBoxLayout m_layout;
  KVX_StatusLabel* m_statusLabel = nullptr;
  QTreeWidget* m_statusView = nullptr;
  KVX_ProgressBar* m_progressBar = nullptr;
  QToolButton* m_button = nullptr;
};
