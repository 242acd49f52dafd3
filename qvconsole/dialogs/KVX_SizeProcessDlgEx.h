#pragma once
// The progress window of one analysis command running on the server: the
// state of the run, its totals and status values, Start, Pause and Stop, the
// command's performance mode, its error list and Close. It polls the server
// every 200 ms and, when asked to, closes itself after a run that completed
// with files, so that the caller can show the results.
#include <QDialog>
#include <cstdint>

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_DataLabelEx;
class KVX_QuorvellaInterface;
class KVX_StatusLabelEx;
class KVX_StatusList;
class KVX_ToolButton;
class QBoxLayout;
class QCloseEvent;
class QComboBox;
class QGridLayout;
class QKeyEvent;
class QShowEvent;
class QTimerEvent;

class KVX_SizeProcessDlgEx : public QDialog {
  Q_OBJECT

 public:
  // Everything is borrowed. closeOnSuccess 1: the window closes itself when
  // the run ends with status 1 and at least one file. title is UTF-8. Makes
  // no server call.
  KVX_SizeProcessDlgEx(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                       KVX_QuorvellaInterface* client, unsigned long commandId, int closeOnSuccess, const char* title);
  ~KVX_SizeProcessDlgEx() override;

  // The first poll; when it worked, the 200 ms poll starts. Its result.
  int FillDialog();
  // One poll of the command; 0 when the server could not be asked (the
  // window then closes after the error box).
  int UpdateStatus();
  // Rebuilds the status rows from the labels of the task; 1 or 0.
  int InitStatusList(unsigned long taskId);
  void UpdateStatusValues(KVX_ConfigObj* values);
  // The Errors row shows at least the command's own error count.
  void ShowErrorCount(uint32_t errorCount);
  // Stops polling and closes; reportError 1 shows the error box first. A
  // window not shown yet closes as soon as it is shown.
  void EndDialog(int reportError);
  static const char* GetStatusDescription(unsigned long status);
  // Level of the status line for a status.
  static uint32_t GetStatusLevel(unsigned long status);
  // The resource of a status row's icon: the server's file name when it is a
  // plain "name.png", else the idle picture.
  static QString GetStatusIconResource(const char* fileName);

  int GetTimerId() const { return m_timerId; }
  uint32_t GetShownTaskId() const { return m_taskId; }
  uint32_t GetShownStatus() const { return m_status; }
  KVX_StatusLabelEx* GetStatusLabel() const { return m_statusLabel; }
  KVX_DataLabelEx* GetTotalDirs() const { return m_totalDirs; }
  KVX_DataLabelEx* GetTotalFiles() const { return m_totalFiles; }
  KVX_DataLabelEx* GetTotalSpace() const { return m_totalSpace; }
  KVX_StatusList* GetStatusList() const { return m_statusList; }
  KVX_ToolButton* GetStartButton() const { return m_start; }
  KVX_ToolButton* GetPauseButton() const { return m_pause; }
  KVX_ToolButton* GetStopButton() const { return m_stop; }
  KVX_ToolButton* GetErrorsButton() const { return m_errors; }
  KVX_ToolButton* GetCloseButton() const { return m_close; }
  QComboBox* GetPerfCombo() const { return m_perf; }

 public slots:
  void StartProcess();
  void PauseProcess();
  void StopProcess();
  void PerfModeChanged(int index);
  void ShowErrors();
  void CloseDialog();

 protected:
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Every key is ignored: Escape and Enter do not close the window.
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void KillTimer();

  int m_timerId = -1;
  uint32_t m_taskId = 0xFFFFFFFFu;
  uint32_t m_status = 0xFFFFFFFFu;
  int m_updating = 0;
  int m_closeOnSuccess;
  // An end that came before the window was shown; taken when it is.
  int m_closePending = 0;
  QBoxLayout* m_layout = nullptr;
  QWidget* m_parent;
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_QuorvellaInterface* m_client;
  uint32_t m_commandId;
  KVX_StatusLabelEx* m_statusLabel = nullptr;
  QGridLayout* m_totals = nullptr;
  KVX_DataLabelEx* m_totalDirs = nullptr;
  KVX_DataLabelEx* m_totalFiles = nullptr;
  KVX_DataLabelEx* m_totalSpace = nullptr;
  KVX_StatusList* m_statusList = nullptr;
  KVX_ToolButton* m_start = nullptr;
  KVX_ToolButton* m_pause = nullptr;
  KVX_ToolButton* m_stop = nullptr;
  KVX_ToolButton* m_errors = nullptr;
  KVX_ToolButton* m_close = nullptr;
  QComboBox* m_perf = nullptr;
};
