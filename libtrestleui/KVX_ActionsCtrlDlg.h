#pragma once
// Modal window that follows the post-analysis actions running on their
// controller's thread: the controller's status line and progress, read every
// 200 ms. Stop ends the running actions (the controller waits for the running
// command) and the window stays with Close; once the actions ended it shows
// how they went and offers Close.
#include <QDialog>
#include <QVBoxLayout>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_ActionsCtrl;
class KVX_ProgressBar;
class KVX_StatusLabel;
class KVX_ToolButton;
class QCloseEvent;
class QKeyEvent;
class QShowEvent;
class QTimerEvent;

class QVG_EXPORT KVX_ActionsCtrlDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // controller: started, borrowed; it must outlive the window. flags: 1
  // closes the window by itself when every action succeeded.
  KVX_ActionsCtrlDlg(QWidget* parent, KVX_ActionsCtrl* controller, uint32_t flags);
  ~KVX_ActionsCtrlDlg() override;

  // Starts following the controller; 0 without one or without a timer.
  // Run starts it when the caller did not.
  int StartProcess();
  int IsFinished() const { return m_finished; }
  KVX_StatusLabel* GetStatusLabel() { return m_statusLabel; }
  KVX_ProgressBar* GetProgressBar() { return m_progressBar; }
  KVX_ToolButton* GetButton() { return m_button; }

 public slots:
  // Reads the controller once: status line, progress, and the end.
  void UpdateProcess();

 protected:
  void showEvent(QShowEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 protected slots:
  void ButtonClicked();

 private:
  void StopTimer();

  KVX_ActionsCtrl* m_controller;
  uint32_t m_flags;
  int m_timer = 0;
  int m_finished = 0;
  QVBoxLayout m_layout;
  KVX_StatusLabel* m_statusLabel = nullptr;
  KVX_ProgressBar* m_progressBar = nullptr;
  KVX_ToolButton* m_button = nullptr;
};
