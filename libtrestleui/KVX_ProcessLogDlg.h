#pragma once
// Shows the error log of a command run: one row per entry (date, time, file
// or operation, reason), its count in the status line, and saves it as text.
#include <QDialog>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_ProcessLog;
class KVX_StatusLabel;
class QTreeWidget;

class QVG_EXPORT KVX_ProcessLogDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // log is borrowed and must outlive the dialog.
  KVX_ProcessLogDlg(QWidget* parent, KVX_ProcessLog* log);
  ~KVX_ProcessLogDlg() override;

  // Refills the rows from the log; 0 without a log.
  int UpdateLogView();

 protected slots:
  void SaveLog();

 private:
  KVX_ProcessLog* m_log;
  KVX_StatusLabel* m_statusLabel = nullptr;
  QTreeWidget* m_view = nullptr;
};
