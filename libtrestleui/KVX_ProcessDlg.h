#pragma once
// Modal window that follows a file-operation engine running on its own thread:
// one row per item of the engine's default status list (name, icon, value),
// the engine's status line and, when the engine reports it, a progress bar.
// Values are read every 250 ms. Pause and Continue hold and release the
// engine, Stop asks it to end without waiting for it; the window closes once
// a later tick finds the engine ended.
//
// When the engine ends the window stays open with Close, unless
// m_closeWhenDone is 1 and the engine ended ready (status 1) without a single
// error in its process log; a run with errors shows their count and offers the
// process log.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVP_MainWindow;
class KVP_ProcManager;
class KVX_ConfigObj;
class KVX_ProgressBar;
class KVX_StatusLabel;
class KVX_ToolButton;
class QCloseEvent;
class QKeyEvent;
class QTimerEvent;
class QTreeWidget;

class QVG_EXPORT KVX_ProcessDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // engine: started, borrowed; it must outlive the window. height: the
  // window's height in pixels (282 for six rows up to 340 for ten).
  KVX_ProcessDlg(QWidget* parent, Qt::WindowFlags flags, KVP_MainWindow* mainWindow, KVP_Config* config,
                 KVP_ConfigUser* user, KVX_ConfigObj* options, KVP_ProcManager* engine, const char* title,
                 int height);
  ~KVX_ProcessDlg() override;

  // Builds the rows and starts following the engine; 0 without an engine or
  // a timer.
  int StartProcess();

  // 1: close by itself when the engine ends with status 1 and no errors.
  int m_closeWhenDone = 0;

  // The engine's status when the window last looked (the value it had when
  // it ended, once it has).
  uint32_t GetLastStatus() const { return m_lastStatus; }
  int IsFinished() const { return m_finished; }
  QTreeWidget* GetStatusView() { return m_statusView; }
  KVX_StatusLabel* GetStatusLabel() { return m_statusLabel; }
  KVX_ProgressBar* GetProgressBar() { return m_progressBar; }
  KVX_ToolButton* GetPauseButton() { return m_pauseButton; }
  KVX_ToolButton* GetStopButton() { return m_stopButton; }
  KVX_ToolButton* GetLogButton() { return m_logButton; }
  KVX_ToolButton* GetCloseButton() { return m_closeButton; }

 public slots:
  // Reads the engine once: values, status line, progress, and the end.
  void UpdateProcess();

 protected:
  void timerEvent(QTimerEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 protected slots:
  void PauseProcess();
  void StopProcess();
  void ShowLog();
  void CloseDialog();

 private:
  void UpdateValues();
  // Status line, pause button and progress of a running engine.
  void ShowRunning(uint32_t status);
  void Finish(uint32_t status);
  void StopTimer();

  KVP_MainWindow* m_mainWindow;
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVP_ProcManager* m_engine;
  QString m_title;
  int m_timer = 0;
  int m_finished = 0;
  int m_stopped = 0;
  uint32_t m_lastStatus = 0;
  std::vector<uint32_t> m_ids;
  KVX_StatusLabel* m_statusLabel = nullptr;
  QTreeWidget* m_statusView = nullptr;
  KVX_ProgressBar* m_progressBar = nullptr;
  KVX_ToolButton* m_pauseButton = nullptr;
  KVX_ToolButton* m_stopButton = nullptr;
  KVX_ToolButton* m_logButton = nullptr;
  KVX_ToolButton* m_closeButton = nullptr;
};
